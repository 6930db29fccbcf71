/*
 * MakeXmlSafeText swaps every byte that cannot stand in XML 1.0 character data for U+FFFD and
 * leaves everything else untouched, markup characters included. A table of named cases pins down
 * which bytes it replaces. A seeded random test then escapes the output and requires expat to
 * accept it through IsStrictXml, and requires a second pass to change nothing.
 */
#include <gtest/gtest.h>

#include <random>

#include "log_test_env.h"
#include "xml_text.h"

namespace quorin {

namespace {

// One replacement per rejected byte, not per sequence: a rejected three-byte sequence becomes
// three copies.
const std::string R = "\xEF\xBF\xBD";  // what each unusable byte becomes

struct SafeTextCase {
  const char* what;
  std::string input;
  std::string expected;
};

// Lets gtest print the case's description instead of its raw bytes.
void PrintTo(const SafeTextCase& c, std::ostream* os) { *os << c.what; }

class SafeText : public ::testing::TestWithParam<SafeTextCase> {};

TEST_P(SafeText, ReplacesExactlyWhatXmlCannotCarry) {
  EXPECT_EQ(MakeXmlSafeText(GetParam().input), GetParam().expected);
}

// Two bytes that open a three-byte sequence and are then cut off by 'z' give two replacements
// followed by 'z'. Overlong forms, surrogate halves, U+FFFE, U+FFFF and values above U+10FFFF are
// all rejected byte by byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, SafeText,
    ::testing::Values(
        SafeTextCase{"plain", "pc-07|kim", "pc-07|kim"},
        SafeTextCase{"markup characters are left to the serializer", "<a&b>\"'", "<a&b>\"'"},
        SafeTextCase{"Korean", "\xEA\xB9\x80\xEC\xB2\xA0\xEC\x88\x98", "\xEA\xB9\x80\xEC\xB2\xA0\xEC\x88\x98"},
        SafeTextCase{"four-byte character", "x\xF0\x9F\x98\x80y", "x\xF0\x9F\x98\x80y"},
        SafeTextCase{"tab and line feed stay", "a\tb\nc", "a\tb\nc"},
        SafeTextCase{"carriage return", "a\rb", "a" + R + "b"},
        SafeTextCase{"NUL and other C0 controls", std::string("a\0b\x01\x1F", 5), "a" + R + "b" + R + R},
        SafeTextCase{"DEL and C1 controls are XML characters", "\x7F\xC2\x85", "\x7F\xC2\x85"},
        SafeTextCase{"stray continuation byte", "a\x80z", "a" + R + "z"},
        SafeTextCase{"byte that never starts UTF-8", "\xFF\xFE", R + R},
        SafeTextCase{"sequence cut short at the end", "ab\xE2\x82", "ab" + R + R},
        SafeTextCase{"sequence cut short by ASCII", "\xE2\x82z", R + R + "z"},
        SafeTextCase{"overlong two-byte form", "\xC0\xAF", R + R},
        SafeTextCase{"overlong three-byte form", "\xE0\x80\xAF", R + R + R},
        SafeTextCase{"surrogate half", "\xED\xA0\x80", R + R + R},
        SafeTextCase{"U+FFFE and U+FFFF", "\xEF\xBF\xBE\xEF\xBF\xBF", R + R + R + R + R + R},
        SafeTextCase{"beyond U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
        SafeTextCase{"ANSI text (Latin-1 e acute)", "caf\xE9", "caf" + R}),
    [](const auto& info) {
      // gtest test names may contain only letters, digits and underscores, so every other
      // character of the description becomes '_'.
      std::string n;
      for (char c : std::string(info.param.what)) n += isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return n;
    });

// Whatever the network sends, the text is well-formed element content for a
// conforming parser once it is escaped.
TEST(SafeTextProperty, RandomBytesBecomeStrictlyWellFormedContent) {
  // The fixed seed makes any failing round repeat exactly.
  std::mt19937 rng(20240115);
  for (int round = 0; round < 2000; ++round) {
    // Strings of 0 to 39 bytes, each byte drawn at random.
    std::string bytes(rng() % 40, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    std::string safe = MakeXmlSafeText(bytes);
    std::string escaped;
    // Only '<' and '&' are escaped here.
    for (char c : safe) {
      if (c == '<') escaped += "&lt;";
      else if (c == '&') escaped += "&amp;";
      else escaped += c;
    }
    std::string error;
    // The round number and expat's message identify the failing input.
    ASSERT_TRUE(IsStrictXml("<USER>" + escaped + "</USER>", &error)) << error << " round " << round;
    ASSERT_EQ(MakeXmlSafeText(safe), safe) << "replacing must be idempotent";
  }
}

}  // namespace

}  // namespace quorin
