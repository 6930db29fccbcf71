/*
 * Covers the seat capacity: the default, the settings file in QUORIN_CONFIG_DIR and the
 * command-line value, which wins. ResizeSeatPool changes capacity while keeping the seats in use,
 * and the reader accepts only a bare whole number from 0 to 100000. WriteSettingValues updates an
 * existing settings file in place and never creates one; ReadSettingValue reads a key back.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "paths.h"
#include "seat_capacity.h"
#include "temp_dir.h"

namespace quorin {

namespace {

TEST(SeatCapacity, Sources) {
  TempDir dir;
  setenv("QUORIN_CONFIG_DIR", dir.path().c_str(), 1);
  // Starts at -5 so the test can tell that the default really was stored.
  int32_t cap = -5;
  ASSERT_TRUE(ObtainSeatCapacity(nullptr, cap).ok());
  EXPECT_EQ(cap, 10) << "default without file";

  // A comment line, a lower-case key and spaces around the key, the '=' and the value are all
  // accepted.
  dir.Write("seatwarden.conf", "# seats\n seats = 25 \n");
  ASSERT_TRUE(ObtainSeatCapacity(nullptr, cap).ok());
  EXPECT_EQ(cap, 25) << "from the settings file";
  ASSERT_TRUE(ObtainSeatCapacity("7", cap).ok());
  EXPECT_EQ(cap, 7) << "the command line wins";
}

// A reload changes the capacity and keeps every holder: seats in use stay in
// use, and a capacity below them leaves `free` negative, so that no seat is
// lent until enough come back.
TEST(SeatCapacity, ResizeKeepsEveryHolder) {
  // Seats in use are capacity minus free before the resize, and the new free is the new capacity
  // minus that. For {10, 4}: 6 in use, so a capacity of 2 leaves 2 - 6 = -4. For {2, -1}: 3 in
  // use, so a capacity of 4 leaves 1.
  struct Case {
    SeatPool before;
    int32_t capacity;
    int32_t free;
    const char* line;
  } cases[] = {
      {{10, 7}, 20, 17, "Seat capacity re-read: 10 -> 20 seats, 3 in use, 17 free."},
      {{10, 7}, 3, 0, "Seat capacity re-read: 10 -> 3 seats, 3 in use, 0 free."},
      {{10, 4}, 2, -4,
       "Seat capacity re-read: 10 -> 2 seats, 6 in use; every holder keeps its seat, and no seat "
       "is lent until fewer than 2 are held."},
      {{5, 5}, 0, 0, "Seat capacity re-read: 5 -> 0 seats, 0 in use, 0 free."},
      {{2, -1}, 4, 1, "Seat capacity re-read: 2 -> 4 seats, 3 in use, 1 free."},
  };
  for (const Case& c : cases) {
    SeatPool pool = c.before;
    EXPECT_EQ(ResizeSeatPool(pool, c.capacity), c.line);
    EXPECT_EQ(pool.capacity, c.capacity);
    EXPECT_EQ(pool.free, c.free) << c.line;
  }
}

// Only unsigned digits from 0 to 100000 pass. A sign, a space, a decimal point, trailing letters,
// an empty string or a number too long for the type is refused with EINVAL, and the output keeps
// its -7.
TEST(SeatCapacity, RefusesAnythingButAWholeNumberInRange) {
  TempDir dir;
  setenv("QUORIN_CONFIG_DIR", dir.path().c_str(), 1);
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  } cases[] = {{"0", true, 0},        {"100000", true, 100000}, {"100001", false, 0},
               {"-1", false, 0},      {"", false, 0},           {"12abc", false, 0},
               {"1.5", false, 0},     {" 5", false, 0},         {"99999999999999999999", false, 0},
               {"+3", false, 0}};
  for (const auto& c : cases) {
    int32_t cap = -7;
    Status status = ObtainSeatCapacity(c.text, cap);
    EXPECT_EQ(status.ok(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(cap, c.value);
    } else {
      EXPECT_EQ(cap, -7);
      EXPECT_EQ(status.code(), EINVAL);
      EXPECT_NE(status.message().find("Invalid seat count"), std::string::npos);
    }
  }
  // A bad value read from the settings file is refused too, and the message names that file.
  dir.Write("seatwarden.conf", "Seats=lots\n");
  int32_t cap = 0;
  Status status = ObtainSeatCapacity(nullptr, cap);
  EXPECT_FALSE(status.ok());
  EXPECT_NE(status.message().find("seatwarden.conf"), std::string::npos) << status.message();
}

// A path that does not exist fails with ENOENT and a directory with EINVAL. The message names the
// path, and neither call leaves a file where none was.
TEST(SettingsFile, WriteKeepsOtherLinesAndNeverCreates) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() + "/folder.conf");
  struct Case {
    const char* name;
    int code;
  } refused[] = {{"none.conf", ENOENT}, {"folder.conf", EINVAL}};
  for (const Case& c : refused) {
    const std::string path = dir.path() + "/" + c.name;
    const bool existed = std::filesystem::exists(path);
    Status status = WriteSettingValues(path, {{"IdleTimeout", "30"}});
    EXPECT_EQ(status.code(), c.code) << c.name;
    EXPECT_NE(status.message().find(path), std::string::npos) << status.message();
    EXPECT_EQ(std::filesystem::exists(path), existed) << c.name;
  }

  std::string f = dir.Write("security.conf", "# comment\nidletimeout=60\nOther=keep\n");
  // The existing key is matched without regard to case and rewritten in place with the new
  // spelling. A key not yet in the file is appended at the end, and every other line is kept.
  ASSERT_TRUE(WriteSettingValues(f, {{"IdleTimeout", "90"}, {"EnableTimeout", "0"}}).ok());
  EXPECT_EQ(dir.Read("security.conf"), "# comment\nIdleTimeout=90\nOther=keep\nEnableTimeout=0\n");
  std::string v;
  ASSERT_TRUE(ReadSettingValue(f, "ENABLETIMEOUT", v));
  EXPECT_EQ(v, "0");
}

}  // namespace

}  // namespace quorin
