// The idle-time-out settings file is removed, garbled or replaced while the
// server runs: every keep-alive of a holder is still answered, with the
// stored value when it can be read and the default (60 minutes) otherwise.
#include <gtest/gtest.h>

#include <filesystem>

#include "fault_helpers.h"
#include "seat_server_child.h"

namespace quorin {

namespace {

struct SettingsCase {
  const char* name;
  std::string contents;  // "<dir>" puts a directory in the file's place; "<none>" removes it
  const char* reply;
};

const SettingsCase kCases[] = {
    {"Readable", "IdleTimeout=30\nEnableTimeout=1\n", "30"},
    {"SwitchedOff", "IdleTimeout=90\nEnableTimeout=0\n", "-1"},
    {"Removed", "<none>", "60"},
    {"NotANumber", "IdleTimeout=abc\n", "60"},
    {"Negative", "IdleTimeout=-5\n", "60"},
    {"TooLarge", "IdleTimeout=99999999999999999999\n", "60"},
    {"AboveSignedRange", "IdleTimeout=4294967295\n", "2147483647"},
    {"BinaryJunk", std::string("\x00\xff\xfe=\x01IdleTimeout\x00=7\n\x80", 20), "60"},
    {"NoNewlineHuge", std::string(1 << 20, 'x'), "60"},
    {"Truncated", "IdleTime", "60"},
    {"DirectoryInItsPlace", "<dir>", "60"},
    {"ReadableAgain", "IdleTimeout=45\n", "45"},
};

TEST(SettingsFaults, KeepAliveAnsweredWhateverTheFileHolds) {
  std::string dir = MakeTempDir("seatwarden_settings_");
  SeatServerChild server(dir, 5);
  ASSERT_TRUE(server.Start());
  std::string text;
  ASSERT_TRUE(Ask('I', "10.9.0.1;ws|settings", text));
  ASSERT_EQ(text, "4");
  std::string file = server.configDir() + "/security.conf";
  for (const SettingsCase& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(file);
    if (c.contents == "<dir>")
      std::filesystem::create_directory(file);
    else if (c.contents != "<none>")
      WriteFile(file, c.contents);
    ASSERT_TRUE(Ask('S', "10.9.0.1", text));
    EXPECT_EQ(text, c.reply);
  }
  ASSERT_TRUE(Ask('U', "127.0.0.1", text));
  EXPECT_EQ(text, "4|5");
  EXPECT_TRUE(server.Running());
  server.Kill(SIGKILL);
  if (!HasFailure()) std::filesystem::remove_all(dir);
}

}  // namespace

}  // namespace quorin
