// The report's computation over real session logs in a temporary folder,
// and its table texts.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <cctype>

#include "../basics/temp_dir.h"
#include "report_fixture.h"
#include "log_values.h"
#include "report_table.h"
#include "system_time.h"
#include "usage_report.h"

namespace quorin {

namespace {

// The English table of report texts, which Rows uses to format every row so that the expected
// strings below can be English.
const ReportTexts& English() { return ReportTextsFor(ReportLanguage::English); }

// Runs a report over whole days: From at 00:00:00 and To at 23:59:59 local time. It appends "/" to
// the folder, so callers pass it without a trailing slash. It checks for ReportStatus::Ok, copies
// the computed report into keep when one is given, and returns the English row texts in the order
// of users.
std::vector<ReportRowText> Rows(const std::string& folder, std::vector<std::string> users,
                                const std::string& from, const std::string& to, UsageReport* keep = nullptr) {
  UsageReport report;
  // EXPECT rather than ASSERT, so a failed status is reported and the rows of whatever report came
  // back are still returned.
  EXPECT_EQ(ComputeUsageReport(folder + "/", users, LocalTime(from + " 00:00:00"),
                               LocalTime(to + " 23:59:59"), report),
            ReportStatus::Ok);
  if (keep) *keep = report;
  return FormatReportRows(report, English());
}

TEST(UsageReport, CountsAttemptsFailuresAndTime) {
  TempDir dir;
  WriteSessionLog(dir.path(), "20240115",
                  {{"10.0.0.5", "PC-07|kim", "2024-01-15 09:00", "2024-01-15 09:30", 0},
                   {"10.0.0.5", "PC-07|kim", "2024-01-15 11:00", "2024-01-15 11:00", 3},
                   {"10.0.0.5", "PC-07|kim", "2024-01-15 13:00", "2024-01-15 13:45", 1},
                   {"10.0.0.50", "PC-50", "2024-01-15 10:00", "2024-01-15 10:59", 2},
                   {"10.0.0.6", "PC-06|park", "2024-01-15 10:00", "2024-01-15 11:00", 0}});
  UsageReport report;
  // The rows follow the order of the requested addresses and leave out any address with no
  // session.
  auto rows = Rows(dir.path(), {"10.0.0.5", "10.0.0.50", "10.0.0.7"}, "2024-01-15", "2024-01-15", &report);
  ASSERT_EQ(rows.size(), 2u);  // 10.0.0.7 has no session: no row
  EXPECT_EQ(rows[0], (ReportRowText{"10.0.0.5", "kim", "1 Hours and 15 Minutes", "3", "1", "33.33"}));
  // A whole-text match: 10.0.0.5 does not take 10.0.0.50's session. A
  // terminated session adds its time; 59 minutes read 0 hours and 59.
  EXPECT_EQ(rows[1], (ReportRowText{"10.0.0.50", "PC-50", "0 Hours and 59 Minutes", "1", "0", "0.00"}));
  // Totals are summed over the rows: 3 + 1 attempts and 1 failure, so 1/4 gives "25.00" followed
  // by two blanks and "%".
  ReportTotalsText totals = FormatReportTotals(report);
  EXPECT_EQ(totals.attempts, "4");
  EXPECT_EQ(totals.failures, "1");
  EXPECT_EQ(totals.percentage, "25.00  %");
}

// Usage adds 1 h (first), 0 (late), 4 h (overnight, 22:00 to 02:00) and 192 h (week, eight days).
// That is 197 hours over four in-range starts, wherever each session was logged.
TEST(UsageReport, RangeIsDecidedByTheStartWhereverTheSessionWasLogged) {
  TempDir dir;
  // Logged on the From date, started the day before: out.
  WriteSessionLog(dir.path(), "20240110",
                  {{"10.0.0.1", "a|early", "2024-01-09 23:00", "2024-01-10 01:00", 0},
                   {"10.0.0.1", "a|first", "2024-01-10 08:00", "2024-01-10 09:00", 0}});
  // Started at 23:59 on the To date and ended the same day: in.
  WriteSessionLog(dir.path(), "20240111", {{"10.0.0.1", "a|late", "2024-01-11 23:59", "2024-01-11 23:59", 0}});
  // Started on the To date, logged in the next day's file: in. Started on
  // the next day: out.
  WriteSessionLog(dir.path(), "20240112",
                  {{"10.0.0.1", "a|overnight", "2024-01-11 22:00", "2024-01-12 02:00", 0},
                   {"10.0.0.1", "a|after", "2024-01-12 08:00", "2024-01-12 09:00", 0}});
  // Held for a week from the From date.
  WriteSessionLog(dir.path(), "20240118", {{"10.0.0.1", "a|week", "2024-01-10 12:00", "2024-01-18 12:00", 0}});
  // Logs of days after the range with only later days are not parsed.
  WriteSessionLog(dir.path(), "20240119", {{"10.0.0.1", "a|later", "2024-01-19 08:00", "2024-01-19 09:00", 0}});
  // Both later logs hold the same user text; neither may add a row, attempt or counted file.
  WriteSessionLog(dir.path(), "20240120", {{"10.0.0.1", "a|later", "2024-01-20 08:00", "2024-01-20 09:00", 0}});

  UsageReport report;
  auto rows = Rows(dir.path(), {"10.0.0.1"}, "2024-01-10", "2024-01-11", &report);
  ASSERT_EQ(rows.size(), 1u);
  // 1 h + 0 + 4 h + 192 h; the last user text in log order is the week's.
  EXPECT_EQ(rows[0], (ReportRowText{"10.0.0.1", "week", "197 Hours and 0 Minutes", "4", "0", "0.00"}));
  // Only the logs dated the 10th, 11th, 12th and 18th are counted as read; the 19th and 20th are
  // not.
  EXPECT_EQ(report.filesRead, 4u);

  // A From date after the To date: nothing.
  EXPECT_TRUE(Rows(dir.path(), {"10.0.0.1"}, "2024-01-11", "2024-01-10").empty());
}

// "Ws-A" matches both "WS-A" and "ws-a". The row shows the address and name as they appear in the
// last matching session, with 10 + 10 minutes over two attempts. In "h|x|y" only the first '|'
// splits, so the name is "x|y". The zero-length reason 3 session gives 1/1 = 100.00.
TEST(UsageReport, MatchesAddressesWithoutCaseAndNamesFromTheLastSession) {
  TempDir dir;
  WriteSessionLog(dir.path(), "20240301",
                  {{"WS-A", "host|first", "2024-03-01 08:00", "2024-03-01 08:10", 0},
                   {"ws-a", "plainname", "2024-03-01 09:00", "2024-03-01 09:10", 0},
                   {"ws-b", "h|x|y", "2024-03-01 09:00", "2024-03-01 09:00", 3}});
  auto rows = Rows(dir.path(), {"Ws-A", "WS-B"}, "2024-03-01", "2024-03-01");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (ReportRowText{"ws-a", "plainname", "0 Hours and 20 Minutes", "2", "0", "0.00"}));
  EXPECT_EQ(rows[1], (ReportRowText{"ws-b", "x|y", "0 Hours and 0 Minutes", "1", "1", "100.00"}));
}

// The non-XML log is skipped and counted in filesSkipped. The torn log still gives its whole
// session, so 1 h + 1 h = "2 Hours and 0 Minutes" from two files read. The usage log, the
// kept-aside copy and "SeatWardenLogX.xml" are counted neither as read nor as skipped.
TEST(UsageReport, SkipsUnreadableLogsAndKeepsTheRest) {
  TempDir dir;
  WriteSessionLog(dir.path(), "20240301", {{"10.0.0.1", "a|b", "2024-03-01 08:00", "2024-03-01 09:00", 0}});
  dir.Write("SeatWardenLog20240302.xml", "this is not xml");
  // A torn end is read up to its last whole session.
  std::string torn = SessionLogXml({{"10.0.0.1", "a|b", "2024-03-03 08:00", "2024-03-03 09:00", 0}});
  // Cuts the last 20 characters off a valid log and appends the start of a session that never
  // closes.
  dir.Write("SeatWardenLog20240303.xml", torn.substr(0, torn.size() - 20) + "<Session><IP>10.0");
  // Not session logs: usage logs, copies kept aside, other names.
  dir.Write("SeatWardenUsageLog20240301.xml", "<IPLog><Licences>5</Licences></IPLog>");
  dir.Write("SeatWardenLog20240301.xml.unreadable-20240301-101010", torn);
  dir.Write("SeatWardenLogX.xml", torn);
  UsageReport report;
  auto rows = Rows(dir.path(), {"10.0.0.1"}, "2024-03-01", "2024-03-03", &report);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][2], "2 Hours and 0 Minutes");
  EXPECT_EQ(report.filesRead, 2u);
  EXPECT_EQ(report.filesSkipped, 1u);

  // No folder at all: no rows, totals 0, 0 and "--".
  UsageReport none;
  // Rows expects Ok for this call too, so a missing folder is not an error. With no attempts the
  // percentage text is "--" instead of a division by zero.
  Rows(dir.path() + "/missing", {"10.0.0.1"}, "2024-03-01", "2024-03-03", &none);
  ReportTotalsText t = FormatReportTotals(none);
  EXPECT_EQ(t.attempts + "," + t.failures + "," + t.percentage, "0,0,--");
}

// The times are colon-separated fields with hour and minute last: 8:00 to 9:30 is 90 minutes, and
// 8:00 to 8:05 on the next day is 5 more, 95 minutes = "1 Hours and 35 Minutes". A leading blank
// and a zero-padded "03" are both accepted. The name comes from the later session.
TEST(UsageReport, ReadsEveryFormTheDocumentReaderAccepts) {
  TempDir dir;
  // Indented, with entities, CDATA, other letter case, extra children and a
  // comment: the same sessions as the server's own form.
  dir.Write("SeatWardenLog20240301.xml",
            "<IPLog>\n  <!-- kept by hand -->\n  <Log_2024_03_01>\n    <Session>\n      <ip>10.0.0.1</ip>\n"
            "      <User>PC|a &amp; b</User><Extra>x</Extra>\n      <STIME>2024:3:1:5:8:0</STIME>\n"
            "      <ETIME><![CDATA[2024:3:1:5:9:30]]></ETIME><REASON>1</REASON>\n    </Session>\n"
            "  </Log_2024_03_01>\n</IPLog>\n");
  dir.Write("SeatWardenLog20240302.xml",
            "<IPLog><Log_2024_03_02><Session><IP>10.0.0.1</IP><USER>PC|c</USER><STIME> 2024:3:2:6:8:0</STIME>"
            "<ETIME>2024:03:02:6:8:05</ETIME></Session></Log_2024_03_02></IPLog>");
  auto rows = Rows(dir.path(), {"10.0.0.1"}, "2024-03-01", "2024-03-02");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (ReportRowText{"10.0.0.1", "c", "1 Hours and 35 Minutes", "2", "0", "0.00"}));
  std::vector<std::string> all;
  // "ip" and "IP" children name the same address, so the full list holds it once.
  CollectLogAddresses(dir.path() + "/", false, all);
  EXPECT_EQ(all, (std::vector<std::string>{"10.0.0.1"}));
}

// Builds one session element in the server's form, with the reason child spelled "Reason".
std::string Entry(const std::string& ip, const std::string& user, const std::string& stime,
                  const std::string& etime, const std::string& reason) {
  return "<Session><IP>" + ip + "</IP><USER>" + user + "</USER><STIME>" + stime + "</STIME><ETIME>" + etime +
         "</ETIME><Reason>" + reason + "</Reason></Session>";
}

// Wraps sessions in the IPLog root and one day element, by default the day of the logs below.
std::string Log(const std::string& sessions, const std::string& day = "Log_2024_01_15") {
  return "<IPLog><" + day + ">" + sessions + "</" + day + "></IPLog>";
}

// a and b are 9:00 and 9:30 on 15 January 2024, so each plain session lasts 30 or 0 minutes. plain
// also holds a reason 2 session ending at 11:45.
TEST(UsageReport, ReadsHostileAndDamagedLogsAsTheDocumentReaderDoes) {
  // Every log below is read by the report (straight from its bytes when it
  // is in the server's form) and by the document reader; rows, totals, file
  // counts and both user lists must agree, for every address found in any
  // letter case, a prefix of one and addresses not there.
  const std::string a = "2024:1:15:1:9:0", b = "2024:1:15:1:9:30";
  const std::string plain = Entry("10.0.0.5", "PC-07|kim", a, b, "0") + Entry("10.0.0.50", "PC-50|lee", a, a, "3") +
                            Entry("WS-abcdefgh", "x", a, "2024:1:15:1:11:45", "2");
  // The length argument keeps the embedded NUL and the "x" after it; a plain literal would end the
  // string at the NUL.
  const std::string nul("10.0.0.6\0x", 10);
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::vector<Case> cases = {
      {"server form, addresses alike but for case, length or a prefix",
       Log(plain + Entry("ws-ABCDEFGH", "y|z", b, "2024:1:15:1:10:0", "1") + Entry("ws-abcdefg", "q", a, b, "0") +
           Entry("@x", "1", a, b, "0") + Entry("`x", "2", a, b, "3") + Entry("[x]", "3", a, b, "0") +
           Entry("{x}", "4", a, b, "0") + Entry(std::string(1000, 'A'), "long", a, b, "0") +
           Entry(std::string(1000, 'a'), "long too", a, b, "3"))},
      {"escaped entities", Log(plain + Entry("10.0.0.7", "PC|a &amp; b &lt;c&gt; &#x41;&quot;", a, b, "0"))},
      {"'<' inside a text", Log(plain + Entry("10.0.0.7", "PC|a<b", a, b, "0"))},
      {"'>', quotes and ']]>' inside a text", Log(plain + Entry("10.0.0.7", "PC|a>b\"c'd]]>e", a, b, "0"))},
      {"NUL inside an address", Log(plain + Entry(nul, "n", a, b, "0"))},
      {"NUL inside a name", Log(plain + Entry("10.0.0.7", std::string("PC|a\0b", 6), a, b, "0"))},
      {"CR LF between elements", Log(plain + "\r\n" + Entry("10.0.0.7", "c", a, b, "0") + "\r\n")},
      {"CR inside a text", Log(plain + Entry("10.0.0.7", "c\rd", a, b, "0"))},
      {"blanks everywhere", " \n<IPLog>\n\t<Log_2024_01_15>\n  <Session>\n    <IP>10.0.0.5</IP>\n    <USER> a </USER>"
                            "\n<STIME> 2024:1:15:1:8:0</STIME><ETIME>2024:1:15:1:8:5 </ETIME>\t<Reason> 0</Reason>"
                            "\n  </Session>\n </Log_2024_01_15>\n</IPLog>\n\n"},
      {"children in another order, repeated, in other case",
       Log(plain + "<Session><Reason>3</Reason><etime>" + b + "</etime><ip>10.0.0.9</ip><STIME>" + a +
           "</STIME><IP>10.0.0.5</IP><user>x</user><REASON>1</REASON></Session>")},
      {"missing, empty and blank children",
       Log(plain + "<Session><IP>10.0.0.5</IP></Session><Session><IP></IP><USER> </USER><STIME></STIME></Session>"
                   "<Session> </Session><Session></Session><Session><IP>10.0.0.5</IP><STIME>" + a +
           "</STIME></Session>")},
      {"an unknown child", Log(plain + "<Session><IP>10.0.0.5</IP><Note>x</Note><STIME>" + a + "</STIME></Session>")},
      {"another element in a day", Log(plain + "<Usage><Time>1:0</Time><Clients>2</Clients></Usage>")},
      {"an attribute", Log(plain + "<Session a=\"1\"><IP>10.0.0.5</IP></Session>")},
      {"a comment and CDATA", Log(plain + "<!-- x --><Session><IP><![CDATA[10.0.0.5]]></IP></Session>")},
      {"a day named with a digit first", Log(plain, "1")},
      {"a day named with a digit first, after a good one", "<IPLog><Log_1>" + plain + "</Log_1><2024>" + plain +
                                                               "</2024></IPLog>"},
      {"a day named with '-'", Log(plain, "Log-1")},
      {"a blank in a close tag", "<IPLog><Log_1>" + plain + "</Log_1 ></IPLog>"},
      {"two days of one name", "<IPLog><Log_1>" + plain + "</Log_1><Log_1>" + plain + "</Log_1></IPLog>"},
      {"a byte-order mark", "\xEF\xBB\xBF" + Log(plain)},
      {"a declaration", "<?xml version=\"1.0\"?>" + Log(plain)},
      {"text after the root", Log(plain) + "x"},
      {"a second root", Log(plain) + "<IPLog></IPLog>"},
      {"a NUL after the root", Log(plain) + std::string(1, '\0')},
      {"NULs in place of the end", Log(plain).substr(0, 200) + std::string(64, '\0')},
      {"empty", ""},
      {"blanks only", " \n "},
      {"an empty root", "<IPLog/>"},
      {"invalid UTF-8", Log(plain + Entry("10.0.0.7", "\xff\xfe\x80|\xc3", a, b, "0"))},
      {"huge values", Log(plain + Entry("10.0.0.7", std::string(1 << 20, 'n'), "2024:1:15:1:9:" + std::string(30, '9'),
                                       b, "99999999999999999999") +
                          Entry(std::string(100000, '7'), "u", a, b, "-99999999999"))},
      {"deep nesting", Log(plain + "<Session><IP>10.0.0.5</IP><USER>" + [] {
                             std::string s;
                             for (int i = 0; i < 5000; ++i) s += "<a>";
                             for (int i = 0; i < 5000; ++i) s += "</a>";
                             return s;
                           }() + "</USER></Session>")},
      {"times off the calendar and odd texts",
       Log(Entry("t1", "", "2024:2:29:4:23:59", "2024:3:1:5:0:1", "0") + Entry("t2", "", "2023:2:29:3:10:0", b, "0") +
           Entry("t3", "", "2024:12:31:2:23:59", "2025:1:1:3:0:1", "0") + Entry("t4", "", "2024:13:1:0:0:0", b, "0") +
           Entry("t5", "", "2024:1:0:0:24:0", "2024:1:15:1:10:60", "0") + Entry("t6", "", "2024:1:15:1:-1:30", b, "0") +
           Entry("t7", "", "2024:1:15:1:10:30:99", "2024:1:15", "0") + Entry("t8", "", "", b, "0") +
           Entry("t9", "", "70000:1:1:0:0:0", b, "0") + Entry("t10", "", "2024:01:015:1:010:030", b, "0") +
           Entry("t11", "", "2024:1:15:1:999999999:0", b, "0") + Entry("t12", "", "2024::15:1:9:0", b, "0") +
           Entry("t13", "", "+2024:1:15:1:9:0", "2024:1:15:1:9:0x", "0") + Entry("t14", "", b, a, "0") +
           Entry("t15", "", "2024:2:30:0:0:0", "2024:4:31:0:0:0", "0") + Entry("t16", "", "1900:1:1:0:0:0", b, "0"))},
  };
  // Torn at every byte, and every byte in turn replaced by one that matters
  // to a reader.
  const std::string whole = Log(Entry("10.0.0.5", "PC|a", a, b, "0") + Entry("10.0.0.50", "PC|b", a, b, "3"));
  // Every proper prefix of whole, from the empty string up to one byte short.
  for (size_t n = 0; n < whole.size(); ++n) cases.push_back({"torn", whole.substr(0, n)});
  // Five replacements for each byte position, so whole.size() × 5 further cases.
  for (size_t n = 0; n < whole.size(); ++n)
    for (char c : {'<', '>', '\0', '\r', '1'}) {
      std::string bytes = whole;
      bytes[n] = c;
      cases.push_back({"one byte replaced", bytes});
    }

  TempDir dir;
  const std::string folder = dir.path() + "/";
  // A range from 2023 through 2025 takes in every well-formed time the cases contain, so the range
  // decides nothing here.
  const std::time_t from = LocalTime("2023-01-01 00:00"), to = LocalTime("2025-12-31 23:59:59");
  // Counts cases that disagree; the loop stops after five so a broken reader does not flood the
  // output.
  int wrong = 0;
  for (size_t i = 0; i < cases.size() && wrong < 5; ++i) {
    const Case& c = cases[i];
    // Each case overwrites the one log file, so the folder never holds more than the current case.
    dir.Write("SeatWardenLog20240115.xml", c.bytes);
    std::vector<std::string> all, failed, wantAll, wantFailed;
    ASSERT_EQ(CollectLogAddresses(folder, false, all), ReportStatus::Ok);
    ASSERT_EQ(CollectLogAddresses(folder, true, failed), ReportStatus::Ok);
    std::vector<std::string> users = all;
    for (size_t k = 0, n = users.size(); k < n; ++k) {
      std::string upper = users[k], lower = users[k];
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      // The casts to unsigned char keep bytes above 0x7F from reaching toupper and tolower as
      // negative values.
      for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      users.insert(users.end(), {upper, lower, users[k] + " ", users[k].substr(0, users[k].size() / 2)});
    }
    // Adds an empty address, a duplicate request and an address no log holds.
    users.insert(users.end(), {"", "10.0.0.5", "10.0.0.5", "nobody"});
    UsageReport got;
    ASSERT_EQ(ComputeUsageReport(folder, users, from, to, got), ReportStatus::Ok);
    const UsageReport want = DocumentReport(folder, users, from, to, &wantAll, &wantFailed);
    // Both address lists and the full description of both reports must be equal; rows alone would
    // miss differences in counts or names.
    const bool same = all == wantAll && failed == wantFailed && DescribeReport(got) == DescribeReport(want);
    if (!same) {
      ++wrong;
      ADD_FAILURE() << c.what << " (case " << i << ")\n"
                    << c.bytes.substr(0, 400) << "\nreport: " << DescribeReport(got).substr(0, 2000)
                    << "\ndocument: " << DescribeReport(want).substr(0, 2000) << "\nlists " << all.size() << "/"
                    << wantAll.size() << " " << failed.size() << "/" << wantFailed.size();
    }
  }
}

// Whether the local time of a session time text is shown by two moments.
bool Repeated(const std::string& text) {
  // The local day, hour and minute of the moment the text parses to.
  const std::time_t t = ParseSessionTime(text);
  const SystemTime at = ToLocalSystemTime(t);
  // Reports a repeat when the moment 30 or 60 minutes before or after shows the same local day,
  // hour and minute, as happens in the hour a clock is set back.
  for (int shift : {-3600, -1800, 1800, 3600}) {
    const SystemTime other = ToLocalSystemTime(t + shift);
    if (other.day == at.day && other.hour == at.hour && other.minute == at.minute) return true;
  }
  return false;
}

TEST(UsageReport, TimesAroundAChangeOfClockReadAsTheSystemReadsThem) {
  // Every five minutes of the three days around a change of offset, the
  // change's missing hour included, ends one session of its own address
  // that began at noon two days before: its usage must be the difference the
  // system's own conversion gives. (A repeated local time names two moments,
  // and which one the system takes depends on what it converted before; those
  // times are left out.)
  struct Case {
    const char* tz;
    int year, month, day;  // the day of the change
  };
  const Case cases[] = {
      {"Europe/Berlin", 2024, 3, 31},       {"Europe/Berlin", 2024, 10, 27},
      {"America/Havana", 2024, 3, 10},      {"America/Havana", 2024, 11, 3},  // at midnight
      {"America/Santiago", 2024, 4, 6},     {"America/Santiago", 2024, 9, 8},  // at the day's end, at midnight
      {"Australia/Lord_Howe", 2024, 4, 7},  {"Australia/Lord_Howe", 2024, 10, 6},  // half an hour
  };
  // Copies TZ into a string before it is changed, since the pointer from getenv may not stay valid
  // after setenv.
  const char* saved = std::getenv("TZ");
  const std::string savedTz = saved ? saved : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tz) + " " + std::to_string(c.month) + "/" + std::to_string(c.day));
    setenv("TZ", c.tz, 1);
    // tzset makes the C library's local-time conversions use the new zone.
    tzset();
    // Builds a session time text for the change day plus dayOffset. Noon of that day is passed
    // through FromLocalSystemTime and back so that a day past the month's end carries into the
    // next month, e.g. 31 March + 1 becomes 1 April. The fourth field is always written as 0.
    auto text = [&](int dayOffset, int hour, int minute) {
      SystemTime st;
      st.year = static_cast<uint16_t>(c.year);
      st.month = static_cast<uint16_t>(c.month);
      st.day = static_cast<uint16_t>(c.day + dayOffset);  // the system carries a day past the month's end
      st.hour = 12;
      const SystemTime date = ToLocalSystemTime(FromLocalSystemTime(st));
      return std::to_string(date.year) + ":" + std::to_string(date.month) + ":" + std::to_string(date.day) +
             ":0:" + std::to_string(hour) + ":" + std::to_string(minute);
    };
    // The zone is there and its clock changes that day.
    ASSERT_NE(ParseSessionTime(text(1, 12, 0)) - ParseSessionTime(text(0, 12, 0)) +
                  (ParseSessionTime(text(0, 12, 0)) - ParseSessionTime(text(-1, 12, 0))),
              2 * 86400);
    const std::string start = text(-2, 12, 0);
    TempDir dir;
    std::string xml = "<IPLog><Log_1>";
    std::vector<std::string> users;
    std::vector<int64_t> expected;
    // 288 end times on each of three days, 864 in all, less any repeated local times.
    for (int d = -1; d <= 1; ++d)
      for (int minute = 0; minute < 24 * 60; minute += 5) {
        const std::string end = text(d, minute / 60, minute % 60);
        if (Repeated(end)) continue;
        users.push_back("10.0." + std::to_string(d + 1) + "." + std::to_string(minute));
        expected.push_back(static_cast<int64_t>(ParseSessionTime(end)) - ParseSessionTime(start));
        xml += "<Session><IP>" + users.back() + "</IP><USER>u</USER><STIME>" + start + "</STIME><ETIME>" + end +
               "</ETIME><Reason>0</Reason></Session>";
      }
    xml += "</Log_1></IPLog>";
    // The log is named after the start's date. sscanf reads the first three fields of the text as
    // year, month and day.
    const std::string fileDate = text(-2, 0, 0);
    int y = 0, m = 0, dd = 0;
    std::sscanf(fileDate.c_str(), "%d:%d:%d", &y, &m, &dd);
    char name[64];
    std::snprintf(name, sizeof name, "SeatWardenLog%04d%02d%02d.xml", y, m, dd);
    dir.Write(name, xml);
    UsageReport report;
    // The range runs from the start up to 23:59 two days after the change, so every session
    // counts.
    ASSERT_EQ(ComputeUsageReport(dir.path() + "/", users, ParseSessionTime(start),
                                 ParseSessionTime(text(2, 23, 59)), report),
              ReportStatus::Ok);
    // One row per address, in the order given, lets rows[i] be compared with expected[i].
    ASSERT_EQ(report.rows.size(), users.size());
    int wrong = 0;
    // Only the first five mismatches are printed, but wrong counts all of them.
    for (size_t i = 0; i < users.size(); ++i)
      if (report.rows[i].usage != expected[i] && ++wrong <= 5)
        ADD_FAILURE() << users[i] << ": " << report.rows[i].usage << " instead of " << expected[i];
    EXPECT_EQ(wrong, 0);
  }
  // Restores TZ, or removes it if it was unset, then calls tzset again so later tests convert
  // times as before.
  if (saved)
    setenv("TZ", savedTz.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(UsageReport, ProgressCountsFilesAndCancelStops) {
  TempDir dir;
  for (int d = 1; d <= 5; ++d)
    WriteSessionLog(dir.path(), "2024030" + std::to_string(d),
                    {{"10.0.0.1", "a|b", "2024-03-0" + std::to_string(d) + " 08:00",
                      "2024-03-0" + std::to_string(d) + " 09:00", 0}});
  std::vector<size_t> seen;
  UsageReport report;
  auto from = LocalTime("2024-03-01 00:00"), to = LocalTime("2024-03-05 23:59:59");
  // The callback receives files done and files in total. It is called once before the first file
  // (0) and once after each of the five.
  ASSERT_EQ(ComputeUsageReport(dir.path() + "/", {"10.0.0.1"}, from, to, report,
                               [&](size_t done, size_t total) {
                                 EXPECT_EQ(total, 5u);
                                 seen.push_back(done);
                                 return true;
                               }),
            ReportStatus::Ok);
  EXPECT_EQ(seen, (std::vector<size_t>{0, 1, 2, 3, 4, 5}));
  // Returning false when done reaches 2 cancels the run. The report filled by the first run ends
  // with no rows, so a cancelled run leaves no partial results.
  EXPECT_EQ(ComputeUsageReport(dir.path() + "/", {"10.0.0.1"}, from, to, report,
                               [&](size_t done, size_t) { return done < 2; }),
            ReportStatus::Cancelled);
  EXPECT_TRUE(report.rows.empty());
}

TEST(UserLists, AllFailedAndCurrent) {
  TempDir dir;
  WriteSessionLog(dir.path(), "20240101",
                  {{"10.0.0.9", "a", "2024-01-01 08:00", "2024-01-01 09:00", 0},
                   {"10.0.0.10", "b", "2024-01-01 08:00", "2024-01-01 08:00", 3},
                   {"WS-X", "c", "2024-01-01 08:00", "2024-01-01 09:00", 1}});
  WriteSessionLog(dir.path(), "20250101",
                  {{"ws-x", "c", "2025-01-01 08:00", "2025-01-01 08:00", 3},
                   {"10.0.0.9", "a", "2025-01-01 08:00", "2025-01-01 09:00", 2}});
  std::vector<std::string> all, failed;
  // With false, every address found in any log is listed.
  ASSERT_EQ(CollectLogAddresses(dir.path() + "/", false, all), ReportStatus::Ok);
  // Ordered as text: 10.0.0.10 before 10.0.0.9; each address once, case ignored.
  EXPECT_EQ(all, (std::vector<std::string>{"10.0.0.10", "10.0.0.9", "WS-X"}));
  ASSERT_EQ(CollectLogAddresses(dir.path() + "/", true, failed), ReportStatus::Ok);
  EXPECT_EQ(failed, (std::vector<std::string>{"10.0.0.10", "ws-x"}));  // as first refused

  // An empty listing still yields one entry, an empty address.
  EXPECT_EQ(ListingAddresses(""), (std::vector<std::string>{""}));
  // In this listing each entry is five ';'-separated fields; the first of each is taken with its
  // blanks trimmed.
  EXPECT_EQ(ListingAddresses(" 10.0.0.9 ;h|u;1;0;2024:01:01:01:08:00;10.0.0.10;h2|u;1;1;2024:01:01:01:08:00"),
            (std::vector<std::string>{"10.0.0.9", "10.0.0.10"}));
}

TEST(ReportTexts, FormatsWithoutTheProcessLocale) {
  // 3599 seconds is 59 whole minutes; the remaining 59 seconds are dropped.
  EXPECT_EQ(FormatUsageText("%ld Hours and %ld Minutes", 3599), "0 Hours and 59 Minutes");
  // 4500 seconds is 75 minutes: 1 hour and 15 minutes, with the Korean pattern used as given.
  EXPECT_EQ(FormatUsageText("%ld시간 %ld분", 4500), "1시간 15분");
  // 90061 seconds is 25 h 1 min 1 s; hours are not folded into days.
  EXPECT_EQ(FormatUsageText("%ld Hours and %ld Minutes", 90061), "25 Hours and 1 Minutes");
  EXPECT_EQ(FormatFixed2(100.0 / 3), "33.33");
  // 66.666… rounds up to "66.67".
  EXPECT_EQ(FormatFixed2(200.0 / 3), "66.67");
  // The inserted "a%s" stays literal; substituted texts are not read as patterns again.
  EXPECT_EQ(FormatWithTexts("Usage Report from %s to %s", {"a%s", "b"}), "Usage Report from a%s to b");
  const ReportTexts& ko = ReportTextsFor(ReportLanguage::Korean);
  EXPECT_EQ(ko.columns[0], "IP 주소");
  EXPECT_STREQ(FindReportText(ReportLanguage::Korean, 61206), "사용자 리포트 %s - %s");
  EXPECT_STREQ(FindReportText(ReportLanguage::English, 32796), "Connection Attempt");
  // An id with no text gives nullptr rather than an empty string.
  EXPECT_EQ(FindReportText(ReportLanguage::English, 32792), nullptr);
}

}  // namespace

}  // namespace quorin
