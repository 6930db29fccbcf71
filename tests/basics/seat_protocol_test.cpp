// The wire texts of the seat status and the listing, formatted and read back.
#include <gtest/gtest.h>

#include "seat_protocol.h"

namespace quorin {

namespace {

// The start time is 14:07 on 5 March 2024, a Tuesday, day of week 2; the end time is left at its
// default.
SessionRecord Record(const std::string& address, const std::string& name, int count, uint8_t status) {
  SessionRecord r;
  r.address = address;
  r.name = name;
  r.count = count;
  r.status = status;
  r.startTime.year = 2024;
  r.startTime.month = 3;
  r.startTime.day = 5;
  r.startTime.dayOfWeek = 2;
  r.startTime.hour = 14;
  r.startTime.minute = 7;
  return r;
}

// The status text is free, then capacity, joined by '|'; a negative free count is written as it
// is.
TEST(SeatProtocolTest, SeatStatusFormatsAndParsesStrictly) {
  EXPECT_EQ(FormatSeatStatus(7, 10), "7|10");
  EXPECT_EQ(FormatSeatStatus(-1, 0), "-1|0");
  SeatStatusReply s;
  ASSERT_TRUE(ParseSeatStatus("7|10", s));
  EXPECT_EQ(s.free, 7);
  EXPECT_EQ(s.capacity, 10);
  // Parsing refuses a missing field, an extra separator, a non-digit, a space and a number too
  // large, and then leaves the output as it was.
  for (const char* bad : {"", "7", "7|", "|10", "7|10|", "x|10", "7 |10", "99999999999|1"}) {
    SeatStatusReply untouched{1, 2};
    EXPECT_FALSE(ParseSeatStatus(bad, untouched)) << bad;
    EXPECT_EQ(untouched.free, 1) << bad;
  }
}

TEST(SeatProtocolTest, ListingRoundTripsAndKeepsFieldsInPlace) {
  SessionRecord a = Record("10.0.0.1", "ws1|alice", 2, Active);
  SessionRecord b = Record("10.0.0.2", "ws;2|bob", 1, Terminated);
  // One ';' separates both the fields and the records, with none at the end. A ';' inside a name
  // becomes ',', and the time is year:month:day:day-of-week:hour:minute with two-digit fields.
  // Active is written as 0 and Terminated as 2.
  std::string text = FormatListing({&a, &b});
  EXPECT_EQ(text,
            "10.0.0.1;ws1|alice;2;0;2024:03:05:02:14:07;"
            "10.0.0.2;ws,2|bob;1;2;2024:03:05:02:14:07");
  EXPECT_EQ(FormatListing({}), "");

  // Fields are grouped five to a record, so the altered name reads back with its ','.
  ParsedListing listing = ParseListing(text);
  EXPECT_TRUE(listing.whole);
  ASSERT_EQ(listing.records.size(), 2u);
  EXPECT_EQ(listing.records[0].name, "ws1|alice");
  EXPECT_EQ(listing.records[0].CountValue(), 2);
  EXPECT_EQ(listing.records[1].name, "ws,2|bob");
  EXPECT_EQ(listing.records[1].StatusValue(), Terminated);
  EXPECT_EQ(listing.records[1].StartTime(), FromLocalSystemTime(b.startTime));
}

// A cut-off record is still returned with however many fields it had, and whole becomes false when
// the last record has fewer than five. A trailing ';' counts as an empty fifth field, so ";;;;" is
// one whole record.
TEST(SeatProtocolTest, ListingCutShortKeepsTheRecordsItNames) {
  struct Case {
    const char* text;
    size_t records;
    size_t lastFields;
    bool whole;
  } cases[] = {
      {"", 0, 0, true},
      {"10.0.0.1", 1, 1, false},
      {"10.0.0.1;n;1;0;2024:03:05:02:14:07;10.0.0.2;m", 2, 2, false},
      {"10.0.0.1;n;1;0;", 1, 5, true},  // an empty time field is still a field
      {";;;;", 1, 5, true},
  };
  for (const Case& c : cases) {
    ParsedListing listing = ParseListing(c.text);
    EXPECT_EQ(listing.records.size(), c.records) << c.text;
    EXPECT_EQ(listing.whole, c.whole) << c.text;
    if (!listing.records.empty()) {
      EXPECT_EQ(listing.records.back().fields, c.lastFields) << c.text;
      EXPECT_EQ(listing.records.back().HasStart(), c.lastFields == 5) << c.text;
    }
  }
  // With no start field, StartTime is 0.
  EXPECT_EQ(ParseListing("10.0.0.1;n").records[0].StartTime(), 0);
}

TEST(SeatProtocolTest, OnlyConsoleAndServerCodesAreAdministrative) {
  for (char c : std::string("UQTE")) EXPECT_TRUE(IsAdministrativeCode(c)) << c;
  // The string spans five bytes, so NUL is tested as well.
  for (char c : std::string("ISDZ\0", 5)) EXPECT_FALSE(IsAdministrativeCode(c)) << c;
  EXPECT_EQ(CodeText(RequestCode::Acquire), "I");
}

}  // namespace

}  // namespace quorin
