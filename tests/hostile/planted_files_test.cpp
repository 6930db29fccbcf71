// Files a local account planted in the log folder before the server wrote
// there: symbolic links, FIFOs, links to /dev/zero. The server neither writes
// through them nor blocks on them nor reads them without end; it keeps
// serving and its own files end up regular files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <csignal>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "log_names.h"
#include "seat_server_process.h"
#include "system_time.h"

namespace quorin {

namespace {

std::string Nul(const std::string& s) { return s + std::string(1, '\0'); }

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool IsRegular(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The log folder a SeatServerProcess will use, made before it starts, so
// that the plant is there from the first moment.
struct Plant {
  const char* what;
  std::function<void(const std::string& logs, const std::string& victim)> make;
};

std::string Today() { return GetDateText(GetLocalTime()); }

TEST(PlantedFiles, LinksAndFifosAreNeverFollowedNorBlockTheServer) {
  const Plant plants[] = {
      {"day file's temporary file is a link to a file of someone else's",
       [](const std::string& logs, const std::string& victim) {
         symlink(victim.c_str(), (logs + "/SeatWardenLog" + Today() + ".xml.tmp").c_str());
         symlink(victim.c_str(), (logs + "/SeatWardenUsageLog" + Today() + ".xml.tmp").c_str());
       }},
      {"day file is a FIFO",
       [](const std::string& logs, const std::string&) {
         mkfifo((logs + "/SeatWardenLog" + Today() + ".xml").c_str(), 0666);
       }},
      {"day file's temporary file is a FIFO",
       [](const std::string& logs, const std::string&) {
         mkfifo((logs + "/SeatWardenLog" + Today() + ".xml.tmp").c_str(), 0666);
       }},
      {"day file is a link to /dev/zero",
       [](const std::string& logs, const std::string&) {
         symlink("/dev/zero", (logs + "/SeatWardenLog" + Today() + ".xml").c_str());
       }},
      {"insert journal is a FIFO",
       [](const std::string& logs, const std::string&) {
         mkfifo((logs + "/SeatWardenLog" + Today() + ".xml.journal").c_str(), 0666);
       }},
      {"insert journal is a link to /dev/zero",
       [](const std::string& logs, const std::string&) {
         symlink("/dev/zero", (logs + "/SeatWardenLog" + Today() + ".xml.journal").c_str());
       }},
      {"registry journal is a FIFO",
       [](const std::string& logs, const std::string&) {
         mkfifo((logs + "/SeatWardenRegistry.journal").c_str(), 0666);
       }},
      {"registry journal is a link to /dev/zero",
       [](const std::string& logs, const std::string&) {
         symlink("/dev/zero", (logs + "/SeatWardenRegistry.journal").c_str());
       }},
  };
  for (const Plant& plant : plants) {
    SCOPED_TRACE(plant.what);
    char tmpl[] = "/tmp/planted_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string base = tmpl;
    const std::string logs = base + "/Logs";
    const std::string victim = base + "/victim.txt";
    std::filesystem::create_directories(logs);
    std::ofstream(victim) << "precious";
    plant.make(logs, victim);
    {
      // Fails (throws) when the server never listens.
      SeatServerProcess server(2, {"QUORIN_LOG_DIR=" + logs});
      std::string reply;
      ASSERT_TRUE(Exchange(Nul("I10.4.0.1;ws|a"), reply));
      EXPECT_EQ(reply, Nul("1"));
      ASSERT_TRUE(Exchange(Nul("D10.4.0.1"), reply));
      EXPECT_EQ(reply, Nul("2"));
      ASSERT_TRUE(Exchange(Nul("U127.0.0.1"), reply)) << "the server stopped serving";
      EXPECT_EQ(reply, Nul("2|2"));
      EXPECT_TRUE(server.Running());
    }
    EXPECT_EQ(Read(victim), "precious") << "written through a planted link";
    const std::string day = logs + "/SeatWardenLog" + Today() + ".xml";
    EXPECT_TRUE(IsRegular(day));
    EXPECT_NE(Read(day).find("<IP>10.4.0.1</IP>"), std::string::npos) << "session not logged";
    std::filesystem::remove_all(base);
  }
}

// Names the server writes, occupied by what it never writes there: a second
// name of someone's file, a folder, a file far too large. Each is set aside
// with a diagnostic line, and writing goes on: every session is logged, the
// planted target is untouched.
TEST(PlantedFiles, OccupiedNamesAreSetAsideAndNoEntryIsLost) {
  const Plant plants[] = {
      {"diagnostic log is a hard link to someone's file",
       [](const std::string& logs, const std::string& victim) {
         link(victim.c_str(), (logs + "/../QuorinSeatWardenLog.txt").c_str());
       }},
      {"day file is a hard link to someone's file",
       [](const std::string& logs, const std::string& victim) {
         link(victim.c_str(), (logs + "/SeatWardenLog" + Today() + ".xml").c_str());
       }},
      {"insert journal is a folder",
       [](const std::string& logs, const std::string&) {
         mkdir((logs + "/SeatWardenLog" + Today() + ".xml.journal").c_str(), 0755);
       }},
      {"insert journal is a file over 256 MiB",
       [](const std::string& logs, const std::string&) {
         const std::string journal = logs + "/SeatWardenLog" + Today() + ".xml.journal";
         std::ofstream(journal) << "x";
         truncate(journal.c_str(), (off_t{257} << 20));  // sparse: no disk taken
       }},
      {"day file is a folder",
       [](const std::string& logs, const std::string&) {
         mkdir((logs + "/SeatWardenLog" + Today() + ".xml").c_str(), 0755);
       }},
  };
  for (const Plant& plant : plants) {
    SCOPED_TRACE(plant.what);
    char tmpl[] = "/tmp/planted_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string base = tmpl;
    const std::string logs = base + "/Logs";
    const std::string victim = base + "/victim.txt";
    std::filesystem::create_directories(logs);
    std::ofstream(victim) << "precious";
    plant.make(logs, victim);
    {
      SeatServerProcess server(2, {"QUORIN_LOG_DIR=" + logs, "SystemDrive=" + base});
      std::string reply;
      ASSERT_TRUE(Exchange(Nul("I10.4.0.1;ws|a"), reply));
      EXPECT_EQ(reply, Nul("1"));
      ASSERT_TRUE(Exchange(Nul("I10.4.0.2;ws|b"), reply));
      EXPECT_EQ(reply, Nul("0"));
      ASSERT_TRUE(Exchange(Nul("D10.4.0.1"), reply));
      EXPECT_EQ(reply, Nul("1"));
      EXPECT_TRUE(server.Running());
      EXPECT_EQ(server.StopWith(SIGINT), 0);  // ends 10.4.0.2 as E would
    }
    EXPECT_EQ(Read(victim), "precious") << "written through a planted name";
    const std::string day = logs + "/SeatWardenLog" + Today() + ".xml";
    EXPECT_TRUE(IsRegular(day));
    const std::string sessions = Read(day);
    for (const char* ip : {"<IP>10.4.0.1</IP>", "<IP>10.4.0.2</IP>"})
      EXPECT_NE(sessions.find(ip), std::string::npos) << ip << " not logged";
    const std::string diag = base + "/QuorinSeatWardenLog.txt";
    EXPECT_TRUE(IsRegular(diag));
    EXPECT_NE(Read(diag).find("kept as"), std::string::npos) << Read(diag);
    std::filesystem::remove_all(base);
  }
}

}  // namespace

}  // namespace quorin
