// The real SeatWarden run as systemd runs a service: with a notification
// socket of the test's own in NOTIFY_SOCKET, stopped by SIGTERM. Needs the
// seat port, so it runs in a network namespace of its own.
#include <gtest/gtest.h>

#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "send_request.h"
#include "test_support.h"

namespace quorin {

namespace {

// The receiving end of sd_notify.
class NotifySocket {
 public:
  explicit NotifySocket(const std::string& path) : path_(path) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  ~NotifySocket() { close(fd_); }
  const std::string& path() const { return path_; }

  // Collects messages until one holds `wanted` or `timeoutMs` passes.
  bool WaitFor(const std::string& wanted, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      for (const auto& m : messages)
        if (m.find(wanted) != std::string::npos) return true;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
      if (left <= 0) return false;
      pollfd p {fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buf[4096];
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n > 0) messages.emplace_back(buf, static_cast<size_t>(n));
    }
  }
  std::vector<std::string> messages;

 private:
  std::string path_;
  int fd_;
};

std::string Ask(const std::string& code, const std::string& argument) {
  std::string reply;
  SendRequestTo(code, argument, reply, RequestErrorSink(), 5000);
  return reply;
}

// True when a server takes connections on the seat port.
bool ServerAnswers() {
  std::string reply;
  return SendRequestTo("U", "", reply, RequestErrorSink(), 5000) != RequestOutcome::Unreachable;
}

// True once the server answers, within `timeoutMs`.
bool WaitForServer(int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 50) {
    if (ServerAnswers()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string SessionLogs(const std::string& folder) {
  std::string all;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name.rfind("SeatWardenLog", 0) == 0) all += ReadFile(folder + "/" + name);
    }
    closedir(d);
  }
  return all;
}

class ServiceModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseTestDirectories(dir_);
    mkdir((dir_ / "bin").c_str(), 0755);
    WriteFile(dir_ / "bin/ufw", "#!/bin/sh\nexit 0\n", true);  // a firewall that agrees
  }
  pid_t StartService(NotifySocket& notify) {
    return StartProgram({SEATWARDEN_BINARY},
                        {{"PATH", dir_ / "bin"}, {"NOTIFY_SOCKET", notify.path()}});
  }
  TempDir dir_;
};

const std::vector<std::string> kStartLines = {"", "Version: " QUORIN_VERSION_TEXT,
                                              "service_main::Starting service"};

TEST_F(ServiceModeTest, ServesUntilSigtermThenEndsEverySession) {
  NotifySocket notify(dir_ / "notify");
  pid_t pid = StartService(notify);
  ASSERT_TRUE(notify.WaitFor("READY=1", 10000)) << "no READY=1";
  EXPECT_EQ(notify.messages,
            (std::vector<std::string>{
                "STATUS=Start pending, check point 1, wait hint 5000 ms",
                "STATUS=Start pending, check point 2, wait hint 5000 ms",
                "STATUS=Start pending, check point 3, wait hint 5000 ms",
                "READY=1\nSTATUS=Running"}));

  EXPECT_EQ(Ask("I", "10.1.0.1;alpha"), "9");
  EXPECT_EQ(Ask("I", "10.1.0.2;beta"), "8");
  EXPECT_EQ(Ask("U", ""), "8|10");

  kill(pid, SIGTERM);
  EXPECT_EQ(WaitProgram(pid, 20000), 0);
  EXPECT_TRUE(notify.WaitFor("STATUS=Stopped", 1000));
  EXPECT_TRUE(notify.WaitFor("STOPPING=1", 0));

  std::vector<std::string> lines = kStartLines;
  lines.insert(lines.end(), {"ServiceStop", "service_main::Cleanup", "terminate", "end"});
  EXPECT_EQ(ReadDiagTexts(dir_), lines);
  std::string sessions = SessionLogs(dir_ / "Logs");
  EXPECT_NE(sessions.find("10.1.0.1"), std::string::npos) << sessions;
  EXPECT_NE(sessions.find("10.1.0.2"), std::string::npos) << sessions;
  EXPECT_FALSE(ServerAnswers());
}

// An end-all request that no stop sent (an administrator's seatctl, say)
// ends every session; the service listens again and lends every seat anew.
TEST_F(ServiceModeTest, EndAllWithoutAStopLeavesEverySeatFree) {
  NotifySocket notify(dir_ / "notify");
  pid_t pid = StartService(notify);
  ASSERT_TRUE(notify.WaitFor("READY=1", 10000));
  for (int i = 1; i <= 10; ++i) Ask("I", "10.3.0." + std::to_string(i) + ";ws|u");
  ASSERT_EQ(Ask("U", ""), "0|10");
  EXPECT_EQ(Ask("E", ""), "0");
  // The listener opens its socket anew: wait for an answer from the new one.
  std::string status = "(no connection)";
  for (int waited = 0; waited < 5000 && (status == "(no connection)" || status.empty());
       waited += 50) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    status = Ask("U", "");
  }
  EXPECT_EQ(status, "10|10");
  EXPECT_EQ(Ask("Q", ""), "");
  EXPECT_EQ(Ask("I", "10.3.0.99;ws|v"), "9");
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitProgram(pid, 20000), 0);
}

// A connection that sends nothing holds the listener, so the first E waits
// behind it; the stop still gets through.
TEST_F(ServiceModeTest, StopGetsPastAStalledClient) {
  NotifySocket notify(dir_ / "notify");
  pid_t pid = StartService(notify);
  ASSERT_TRUE(notify.WaitFor("READY=1", 10000));
  int stalled = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(kSeatPort);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(stalled, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitProgram(pid, 30000), 0);
  close(stalled);
  EXPECT_EQ(ReadDiagTexts(dir_).back(), "end");
}

// A service that cannot listen does not claim to run: it ends with a
// failure status, for systemd to restart it.
TEST_F(ServiceModeTest, ListenerSetupFailureEndsTheServiceWithAFailure) {
  int holder = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;  // earlier tests may leave the port in TIME_WAIT
  setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(kSeatPort);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(holder, 1), 0);

  NotifySocket notify(dir_ / "notify");
  pid_t pid = StartService(notify);
  EXPECT_EQ(WaitProgram(pid, 10000), 1);
  close(holder);
  notify.WaitFor("STATUS=Stopped", 1000);
  for (const auto& m : notify.messages) EXPECT_EQ(m.find("READY=1"), std::string::npos) << m;

  std::vector<std::string> lines = kStartLines;
  lines.insert(lines.end(),
               {"Binding socket failed. Error: 98",
                "service_main::No listening socket; the service ends with a failure.",
                "service_main::Cleanup", "terminate", "end"});
  EXPECT_EQ(ReadDiagTexts(dir_), lines);
}

TEST_F(ServiceModeTest, DebugModeServesInTheConsoleUntilCtrlC) {
  std::string output = dir_ / "stdout";
  pid_t pid = StartProgram({SEATWARDEN_BINARY, "-debug", "3"}, {{"PATH", dir_ / "bin"}}, output);
  ASSERT_TRUE(WaitForServer(10000));
  EXPECT_EQ(Ask("U", ""), "3|3");
  kill(pid, SIGINT);
  EXPECT_EQ(WaitProgram(pid, 20000), 0);
  std::string text = ReadFile(output);
  // The serving process never runs a firewall tool.
  EXPECT_EQ(text.rfind("action : -debug\n\nDebugging Quorin Network Licence Server.\n", 0), 0u)
      << text;
  EXPECT_NE(text.find("Stopping Quorin Network Licence Server.\n"), std::string::npos);
  EXPECT_EQ(ReadDiagTexts(dir_), (std::vector<std::string>{"ServiceStop", "-debug"}));
}

}  // namespace

}  // namespace quorin
