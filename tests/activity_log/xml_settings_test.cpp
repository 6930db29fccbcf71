/*
 * Each test writes XML into the fixture's temporary directory, loads it into a fresh CXMLSettings
 * with SetFile, then checks GetLoadState, the readers and, where it saves, the bytes left on disk.
 * Reading covers session and usage days in compact and indented form and lookups that miss.
 * Loading covers an absent file, an unparseable one that is set aside, and one whose tail was cut
 * off mid-append. A save into a folder that cannot be made must fail. The diagnostic log lives in
 * the same directory, so its lines, or its absence, are checked after loading and saving.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "diag_log.h"
#include "log_test_env.h"
#include "xml_settings.h"

namespace quorin {

namespace {

using XmlSettings = LogTestEnv;

// Time fields are year:month:day:day-of-week:hour:minute. The first session starts on the 14th and
// ends at 0:10 on the 15th, yet it is stored under the day it started. The third session has
// lower-case child names, an unknown Extra child and no Reason.
const char kCompactSessions[] =
    "<IPLog><Log_2024_01_14><Session><IP>10.0.0.9</IP><USER>pc9|lee</USER>"
    "<STIME>2024:1:14:0:23:50</STIME><ETIME>2024:1:15:1:0:10</ETIME><Reason>0</Reason></Session>"
    "</Log_2024_01_14><Log_2024_01_15><Session><IP>10.0.0.1</IP><USER>pc1|kim</USER>"
    "<STIME>2024:1:15:1:9:5</STIME><ETIME>2024:1:15:1:9:5</ETIME><Reason>3</Reason></Session>"
    "<Session><ip>10.0.0.2</ip><user>pc2|park</user><Extra>x</Extra>"
    "<STIME>2024:1:15:1:10:0</STIME><etime>2024:1:15:1:11:30</etime></Session>"
    "</Log_2024_01_15></IPLog>";

// The same three sessions with a declaration, CRLF line ends and indentation, so the whitespace
// text between elements must not change anything that is read.
const char kIndentedSessions[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<IPLog>\r\n"
    "  <Log_2024_01_14>\r\n"
    "    <Session>\r\n      <IP>10.0.0.9</IP>\r\n      <USER>pc9|lee</USER>\r\n"
    "      <STIME>2024:1:14:0:23:50</STIME>\r\n      <ETIME>2024:1:15:1:0:10</ETIME>\r\n"
    "      <Reason>0</Reason>\r\n    </Session>\r\n"
    "  </Log_2024_01_14>\r\n"
    "  <Log_2024_01_15>\r\n"
    "    <Session>\r\n      <IP>10.0.0.1</IP>\r\n      <USER>pc1|kim</USER>\r\n"
    "      <STIME>2024:1:15:1:9:5</STIME>\r\n      <ETIME>2024:1:15:1:9:5</ETIME>\r\n"
    "      <Reason>3</Reason>\r\n    </Session>\r\n"
    "    <Session>\r\n      <ip>10.0.0.2</ip>\r\n      <user>pc2|park</user>\r\n"
    "      <Extra>x</Extra>\r\n      <STIME>2024:1:15:1:10:0</STIME>\r\n"
    "      <etime>2024:1:15:1:11:30</etime>\r\n    </Session>\r\n"
    "  </Log_2024_01_15>\r\n"
    "</IPLog>\r\n";

// The console reads a file written without whitespace (as the server writes
// it) and one with indentation and a declaration in the same way.
TEST_F(XmlSettings, ReadsCompactAndIndentedFilesAlike) {
  // Expected values are local times converted in the fixture's fixed time zone; the day-of-week
  // field in the files is not compared.
  std::time_t t2350 = FromLocalSystemTime(MakeTime(2024, 1, 14, 23, 50));
  std::time_t t0010 = FromLocalSystemTime(MakeTime(2024, 1, 15, 0, 10));
  std::time_t t0905 = FromLocalSystemTime(MakeTime(2024, 1, 15, 9, 5));
  std::time_t t1000 = FromLocalSystemTime(MakeTime(2024, 1, 15, 10, 0));
  std::time_t t1130 = FromLocalSystemTime(MakeTime(2024, 1, 15, 11, 30));
  // Both texts go through identical assertions, and SCOPED_TRACE prints the text that failed.
  for (const char* text : {kCompactSessions, kIndentedSessions}) {
    SCOPED_TRACE(text);
    std::string path = dir_ + "/SeatWardenLog20240115.xml";
    WriteFileText(path, text);
    CXMLSettings xml;
    ASSERT_TRUE(xml.SetFile(path));

    // GetNodeNames appends and returns only the number of names it added: "kept" stays first, and
    // the count is 2, not 3.
    std::vector<std::string> names{"kept"};
    EXPECT_EQ(xml.GetNodeNames(names), 2);
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "Log_2024_01_14", "Log_2024_01_15"}));

    std::vector<Session> s;
    // ReadSessions appends as well, so after both calls s holds one session from the 14th followed
    // by two from the 15th, in file order.
    ASSERT_TRUE(xml.ReadSessions("Log_2024_01_14", s));
    ASSERT_TRUE(xml.ReadSessions("Log_2024_01_15", s));
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].address, "10.0.0.9");
    EXPECT_EQ(s[0].user, "pc9|lee");
    EXPECT_EQ(s[0].start, t2350);
    EXPECT_EQ(s[0].end, t0010);
    EXPECT_EQ(s[0].reason, 0);
    EXPECT_EQ(s[1].reason, 3);
    EXPECT_EQ(s[1].start, t0905);
    EXPECT_EQ(s[1].end, t0905);
    // Lower-case child names, an unknown child and no Reason.
    EXPECT_EQ(s[2].address, "10.0.0.2");
    EXPECT_EQ(s[2].user, "pc2|park");
    EXPECT_EQ(s[2].start, t1000);
    EXPECT_EQ(s[2].end, t1130);
    // Child names are matched without regard to case and Extra is skipped; a missing Reason reads
    // as -1.
    EXPECT_EQ(s[2].reason, -1);
  }
}

// A day that is absent, or named in the wrong case, must leave the vector exactly as it was,
// including its one prefilled entry.
TEST_F(XmlSettings, LookupsThatFindNothingLeaveTheirOutputAlone) {
  std::string path = dir_ + "/day.xml";
  WriteFileText(path, kCompactSessions);
  CXMLSettings xml;
  ASSERT_TRUE(xml.SetFile(path));
  std::vector<Session> sessions(1);
  sessions[0].address = "before";
  EXPECT_FALSE(xml.ReadSessions("Log_2024_01_16", sessions));
  EXPECT_FALSE(xml.ReadSessions("log_2024_01_15", sessions));  // day names are case-sensitive
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].address, "before");

  std::string text = "unchanged";
  // An empty first argument looks among the root's children, and this session file has no Licences
  // there.
  EXPECT_FALSE(xml.GetValue("", "Licences", text, " "));
  EXPECT_FALSE(xml.GetValue("Log_2024_01_16", "Session", text, " "));
  EXPECT_EQ(text, "unchanged");
  std::vector<Usage> samples;
  EXPECT_FALSE(xml.ReadUsage("Usage_2024_01_15", samples));
}

// A Usage entry with no Clients child still counts, with 0 clients.
TEST_F(XmlSettings, UsageAndLicencesReadBack) {
  std::string path = dir_ + "/usage.xml";
  WriteFileText(path,
                "<IPLog>\n <Licences>10</Licences>\n <Usage_2024_01_15>\n"
                "  <Usage><Time>9:5</Time><Clients>1</Clients></Usage>\n"
                "  <Usage><time>9:5</time></Usage>\n"
                "  <Usage><Time>14:30</Time><Clients>2</Clients></Usage>\n"
                " </Usage_2024_01_15>\n</IPLog>");
  CXMLSettings xml;
  ASSERT_TRUE(xml.SetFile(path));
  std::string licences;
  ASSERT_TRUE(xml.GetValue("", "Licences", licences, " "));
  EXPECT_EQ(licences, "10");
  std::vector<Usage> u;
  ASSERT_TRUE(xml.ReadUsage("Usage_2024_01_15", u));
  ASSERT_EQ(u.size(), 3u);
  EXPECT_EQ(u[0].time, "9:5");
  EXPECT_EQ(u[0].clients, 1);
  EXPECT_EQ(u[1].time, "9:5");
  EXPECT_EQ(u[1].clients, 0);
  EXPECT_EQ(u[2].time, "14:30");
  EXPECT_EQ(u[2].clients, 2);

  std::string times;
  // On a repeated element, GetValue joins each entry's text with the separator, and an entry's
  // text is its children's text run together: "9:5" plus "1" gives "9:51", the second entry gives
  // "9:5", and the third gives "14:30" plus "2", which is "14:302".
  ASSERT_TRUE(xml.GetValue("Usage_2024_01_15", "Usage", times, "|"));
  EXPECT_EQ(times, "9:51|9:5|14:302");
}

// An absent file is not an error worth logging: the document starts empty, and a save creates the
// file with no diagnostic line.
TEST_F(XmlSettings, MissingFileBeginsADocumentQuietly) {
  std::string path = dir_ + "/new.xml";
  CXMLSettings xml;
  EXPECT_FALSE(xml.SetFile(path));
  EXPECT_EQ(xml.GetLoadState(), CXMLSettings::LoadState::Missing);
  std::vector<std::string> names;
  EXPECT_EQ(xml.GetNodeNames(names), 0);
  ASSERT_TRUE(xml.AddValue("", "Licences", "4"));
  EXPECT_FALSE(xml.AddValue("Nowhere", "X", "1"));
  // AddNode on a name that already exists still returns true but leaves a single node, as the
  // saved text shows.
  ASSERT_TRUE(xml.AddNode("Usage_2024_01_15"));
  ASSERT_TRUE(xml.AddNode("Usage_2024_01_15"));  // already there: not added twice
  // With these arguments DumpUsage writes Time "0:0" and Clients 1.
  ASSERT_TRUE(xml.DumpUsage("Usage_2024_01_15", 0, 0, 1));
  EXPECT_TRUE(xml.Save());
  EXPECT_TRUE(xml.LastSaveSucceeded());
  EXPECT_EQ(ReadFileText(path),
            "<IPLog><Licences>4</Licences><Usage_2024_01_15><Usage><Time>0:0</Time>"
            "<Clients>1</Clients></Usage></Usage_2024_01_15></IPLog>");
  EXPECT_FALSE(FileExists(GetDiagLogPath()));
  // Only new.xml is left in the directory, so whatever Save writes on the way to the final name
  // does not remain beside it.
  EXPECT_EQ(ListDir(dir_), (std::vector<std::string>{"new.xml"}));  // no temporary file left
}

// A file that cannot be parsed is not overwritten: it gets a second name, a
// diagnostic line names both, and the new document takes the old name.
TEST_F(XmlSettings, UnreadableFileIsKeptAsideBeforeItIsReplaced) {
  // The garbage includes control bytes, so it cannot be parsed as XML.
  std::string path = dir_ + "/SeatWardenLog20240115.xml";
  const std::string garbage = "not xml at all \x01\x02";
  WriteFileText(path, garbage);
  CXMLSettings xml;
  EXPECT_FALSE(xml.SetFile(path));
  EXPECT_EQ(xml.GetLoadState(), CXMLSettings::LoadState::Unreadable);
  ASSERT_TRUE(xml.DumpSession("Log_2024_01_15", MakeRecord("1.2.3.4", "a|b", 0,
                                                           MakeTime(2024, 1, 15, 8, 0),
                                                           MakeTime(2024, 1, 15, 9, 0))));
  // The result is checked through LastSaveSucceeded, not through the return value.
  xml.Save();
  ASSERT_TRUE(xml.LastSaveSucceeded());

  std::vector<std::string> names = ListDir(dir_);
  std::string aside;
  // Only the prefix of the set-aside name is fixed, so it is found by scanning the directory.
  for (const auto& n : names)
    if (n.rfind("SeatWardenLog20240115.xml.unreadable-", 0) == 0) aside = dir_ + "/" + n;
  ASSERT_FALSE(aside.empty());
  EXPECT_EQ(ReadFileText(aside), garbage);
  // The set-aside name must not end in ".xml".
  EXPECT_NE(aside.substr(aside.size() - 4), ".xml");  // never listed as a log by the console
  // The diagnostic log must name both the original path and the path the file was moved to.
  std::string diag = ReadFileText(GetDiagLogPath());
  EXPECT_NE(diag.find(path), std::string::npos);
  EXPECT_NE(diag.find(aside), std::string::npos);

  // A fresh load of the replacement parses cleanly and holds just the one session dumped above.
  CXMLSettings again;
  ASSERT_TRUE(again.SetFile(path));
  std::vector<Session> s;
  ASSERT_TRUE(again.ReadSessions("Log_2024_01_15", s));
  EXPECT_EQ(s.size(), 1u);
}

// A crash in the middle of an in-place append leaves an unfinished entry at
// the end. Every whole entry before it is still read, by the console as by
// the server, which then rewrites the file without the fragment.
TEST_F(XmlSettings, TornEndIsReadUpToTheLastWholeEntry) {
  // Two whole Usage entries with every element still open, the state an in-place append leaves
  // before the closing tags are written again.
  const std::string whole =
      "<IPLog><Licences>8</Licences><Usage_2024_01_15>"
      "<Usage><Time>9:5</Time><Clients>1</Clients></Usage>"
      "<Usage><Time>9:6</Time><Clients>2</Clients></Usage>";
  // The tails are: a tag cut in two, a third entry without its end tag, a whole third entry
  // followed by a cut closing tag, 16 bytes of text padded with 6 NULs to 22, and nothing at all.
  // Even the empty tail loads as Repaired, because the root is never closed.
  const std::string tornEnds[] = {
      "<Usage><Time>9:7</Ti",
      "<Usage><Time>9:7</Time><Clients>3</Clients>",
      "<Usage><Time>9:7</Time><Clients>3</Clients></Usage></Usage_2024_0",
      std::string("<Usage><Time>9:7\0\0\0\0\0\0", 22),
      "",
  };
  for (const auto& end : tornEnds) {
    SCOPED_TRACE(end);
    std::string path = dir_ + "/torn.xml";
    WriteFileText(path, whole + end);
    CXMLSettings xml;
    ASSERT_TRUE(xml.SetFile(path));
    EXPECT_EQ(xml.GetLoadState(), CXMLSettings::LoadState::Repaired);
    std::vector<Usage> u;
    ASSERT_TRUE(xml.ReadUsage("Usage_2024_01_15", u));
    // A third entry survives only when its "</Usage>" was written, which holds for the third tail
    // alone; every other tail leaves 2.
    size_t expected = end.find("</Usage>") != std::string::npos ? 3 : 2;
    ASSERT_EQ(u.size(), expected);
    EXPECT_EQ(u[1].time, "9:6");
    std::string licences;
    // An empty separator works for a single value.
    ASSERT_TRUE(xml.GetValue("", "Licences", licences, ""));
    EXPECT_EQ(licences, "8");

    // The rewrite must drop the fragment and close every element, leaving XML that expat accepts.
    xml.Save();
    ASSERT_TRUE(xml.LastSaveSucceeded());
    std::string saved = ReadFileText(path);
    EXPECT_TRUE(IsStrictXml(saved));
    EXPECT_TRUE(saved.ends_with("</Usage></Usage_2024_01_15></IPLog>"));
  }
}

// A regular file sits where a folder is needed, so creating the folder fails with ENOTDIR.
TEST_F(XmlSettings, SaveIntoAFolderThatCannotExistFailsWithTheDiagnosticLines) {
  WriteFileText(dir_ + "/plainfile", "x");
  std::string path = dir_ + "/plainfile/Logs/day.xml";
  CXMLSettings xml;
  EXPECT_FALSE(xml.SetFile(path));
  Status saved = xml.Save();
  // The message is printed when the code differs.
  EXPECT_EQ(saved.code(), ENOTDIR) << saved.message();
  EXPECT_FALSE(xml.LastSaveSucceeded());
  std::string diag = ReadFileText(GetDiagLogPath());
  // The diagnostic lines follow the "[timestamp] text\r\n" format: one names the path and one
  // reads "Save failed!".
  EXPECT_NE(diag.find("] " + path + "\r\n"), std::string::npos);
  EXPECT_NE(diag.find("] Save failed!\r\n"), std::string::npos);
}

}  // namespace

}  // namespace quorin
