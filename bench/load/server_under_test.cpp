/*
 * Starts the servers a load run measures in forked child processes, waits until each answers on
 * its port, and ends and reaps them. Each constructor first points the log and settings folders at
 * `dir` (where it takes one), forks, and has the child serve. The parent records the child's pid
 * and port in ChildServer, then blocks in AwaitAnswer until a U request gets a reply. Stop, Kill
 * and AwaitAnswer set `pid_` to -1 once the child is reaped, and Stop and Kill return at once when
 * `pid_` is not positive. The destructor calls Stop, so a child ends with the object that started
 * it.
 */
#include "server_under_test.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "limit_server.h"
#include "listener.h"
#include "load_client.h"
#include "seat_protocol.h"
#include "send_request.h"

namespace quorin {

ChildServer::~ChildServer() { Stop(); }

void ChildServer::Stop() {
  // A non-positive pid means no child was started or it was already reaped, so repeated Stop or
  // Kill calls do nothing.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // 500 polls 10 ms apart give the child about five seconds to end after SIGTERM before it is
  // killed.
  for (int i = 0; i < 500; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid_, SIGKILL);
  // The blocking wait reaps the child so that no zombie is left behind.
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

void ChildServer::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

void UseDirectory(const std::string& dir) {
  std::filesystem::create_directories(dir + "/Logs");
  std::filesystem::create_directories(dir + "/etc");
  // The variables are set in this process before the fork, so the child inherits them.
  setenv("SystemDrive", dir.c_str(), 1);
  setenv("QUORIN_LOG_DIR", (dir + "/Logs").c_str(), 1);
  setenv("QUORIN_CONFIG_DIR", (dir + "/etc").c_str(), 1);
}

std::string ExitText(int status) {
  if (WIFEXITED(status)) return "exited with code " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "ended";
}

void ChildServer::RequireRunning(const std::string& what) const {
  int status = 0;
  // The wait is non-blocking: it reports a child that has already exited and never waits for a
  // running one.
  if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_)
    throw std::runtime_error(what + " " + ExitText(status) + " during the run");
}

namespace {

// The last line of a text file, or "" when there is none.
std::string LastLine(const std::string& path) {
  std::ifstream in(path);
  std::string line, last;
  while (std::getline(in, line))
    if (!line.empty()) last = line;
  return last;
}

}  // namespace

void ChildServer::AwaitAnswer(const std::string& what, const std::string& diagLog,
                              bool seatStatus, double seconds) {
  using Clock = std::chrono::steady_clock;
  // For example, `seconds` = 10 puts the deadline ten seconds after this call.
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(seconds));
  const LoadTarget t = LoopbackTarget(port_);
  std::string lastFailure = "no attempt";
  for (;;) {
    int status = 0;
    // The exit check comes before each attempt, so a child that died is reported with its exit
    // status rather than as a timeout.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      std::string why = what + " " + ExitText(status) + " before answering on port " +
                        std::to_string(port_);
      const std::string line = diagLog.empty() ? "" : LastLine(diagLog);
      if (!line.empty()) why += "; its diagnostic log ends with: " + line;
      throw std::runtime_error(why);
    }
    // Each attempt is one U request naming 127.0.0.1.
    Exchanged e = ExchangeOnce(t, WireRequest('U', "127.0.0.1"), 1000);
    SeatStatusReply parsed;
    // A reply that is no seat status (a connection that met itself while
    // nothing listened, say) is not an answer.
    if (e.ok && !e.reply.empty() && (!seatStatus || ParseSeatStatus(ReplyText(e.reply), parsed)))
      return;
    lastFailure = e.ok ? "a reply that is no seat status: \"" + ReplyText(e.reply) + "\""
                       : std::string(std::strerror(e.error));
    // The deadline is checked only after an attempt, so at least one request is always sent.
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw std::runtime_error(what + " (process " + std::to_string(pid_) +
                           ") did not answer on port " + std::to_string(port_) + " within " +
                           std::to_string(static_cast<int>(seconds)) +
                           " s; last attempt: " + lastFailure);
}

namespace {

void QuietStdout() {
  int null = open("/dev/null", O_WRONLY);
  // If /dev/null cannot be opened, standard output is left as it is.
  if (null >= 0) {
    dup2(null, 1);
    close(null);
  }
}

void ServiceChild(int capacity) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the load run
  QuietStdout();
  struct sigaction sa {};
  // SIGTERM asks the listener to stop, so ServeRequests returns and its result becomes the child's
  // exit code.
  sa.sa_handler = [](int) { RequestListenerStop(); };
  sigaction(SIGTERM, &sa, nullptr);
  SeatPool pool;
  pool.capacity = pool.free = capacity;
  ServeOptions options;
  options.console = false;
  // `_exit` ends the child without running the exit handlers it inherited from the parent.
  _exit(ServeRequests(pool, options));
}

}  // namespace

ServiceServer::ServiceServer(int capacity, const std::string& dir) {
  UseDirectory(dir);
  pid_ = fork();
  // ServiceChild never returns because it ends in `_exit`, so only the parent goes on past this
  // line.
  if (pid_ == 0) ServiceChild(capacity);
  port_ = kSeatPort;
  AwaitAnswer("the seat server", dir + "/QuorinSeatWardenLog.txt", true);
}

DebugBinaryServer::DebugBinaryServer(const std::string& binary, int capacity,
                                     const std::string& dir) {
  UseDirectory(dir);
  pid_ = fork();
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    QuietStdout();
    std::string n = std::to_string(capacity);
    execl(binary.c_str(), binary.c_str(), "-debug", n.c_str(), static_cast<char*>(nullptr));
    // Exit code 127 marks an exec that failed, and ExitText reports it as such.
    _exit(127);
  }
  port_ = kSeatPort;
  AwaitAnswer(binary, dir + "/QuorinSeatWardenLog.txt", true);
}

LimitServerProcess::LimitServerProcess() {
  int fds[2];
  // The pipe carries the port the limit server picked from the child to the parent.
  if (pipe(fds) < 0) throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    close(fds[0]);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    // SIGTERM is blocked before the server exists, so a stop request waits for `sigwait` instead
    // of ending the process at once.
    sigprocmask(SIG_BLOCK, &set, nullptr);
    {
      LimitServer server;
      uint16_t port = server.port();
      if (write(fds[1], &port, sizeof port) != sizeof port) _exit(1);
      int sig = 0;
      sigwait(&set, &sig);  // serve until told to stop
    }
    // The block ends first, so the server is destroyed before the child exits.
    _exit(0);
  }
  // With its write end closed here, the parent's read sees end of file if the child dies before
  // writing, and the constructor throws.
  close(fds[1]);
  uint16_t port = 0;
  ssize_t n = read(fds[0], &port, sizeof port);
  close(fds[0]);
  if (n != sizeof port) throw std::runtime_error("limit server did not start");
  port_ = port;
  // The limit server does not answer with a seat status, so any non-empty reply counts.
  AwaitAnswer("the limit server", "", false);
}

}  // namespace quorin
