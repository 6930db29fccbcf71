/*
 * Runs a SeatWarden server, or a launcher started in its place, as a child process in a temporary
 * directory of its own, and talks to it with single-request TCP exchanges on port 41583. The
 * constructor forks, sends the child's output into that directory, and polls with U requests until
 * one connects. The destructor kills and reaps the child and deletes the directory. Running and
 * WaitExit set pid_ to -1 once the child is reaped, so the destructor neither kills nor waits
 * again.
 */
#include "seat_server_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace quorin {

std::string Req(const std::string& text) { return text + std::string(1, '\0'); }

namespace {

// The exchange made by the program $QUORIN_TEST_LOOPBACK_EXCHANGE names,
// which takes the request in hex and prints the reply in hex
// (tests/windows/wine_exchange.cpp).
bool ExchangeThrough(const char* program, const std::string& bytes, std::string& reply) {
  // Builds "program hexbytes", with each byte as two lowercase hex digits, so the request "U" plus
  // its NUL becomes "5500".
  std::string command = std::string(program) + " ";
  char hex[3];
  for (unsigned char c : bytes) {
    std::snprintf(hex, sizeof hex, "%02x", c);
    command += hex;
  }
  FILE* out = popen(command.c_str(), "r");
  if (!out) return false;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, out)) > 0) text.append(buf, n);
  // A non-zero status from the relay counts as failure, and reply is then left untouched.
  if (pclose(out) != 0) return false;
  reply.clear();
  // Decodes hex pairs from the start of the output until the first non-hex character, such as a
  // trailing newline. An odd final digit is dropped.
  for (size_t i = 0; i + 1 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); i += 2)
    reply.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return true;
}

}  // namespace

bool Exchange(const std::string& bytes, std::string& reply, const std::string& host,
              const std::string& source) {
  // The Windows server under Wine learns the owner only of a Wine process's
  // connection, so administrative requests from this machine go through one.
  const char* relay = std::getenv("QUORIN_TEST_LOOPBACK_EXCHANGE");
  if (relay && *relay && host == "127.0.0.1" && source.empty() && !bytes.empty() &&
      std::string("UQTEJ").find(bytes[0]) != std::string::npos)
    return ExchangeThrough(relay, bytes, reply);
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  if (!source.empty()) {
    sockaddr_in src{};
    src.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &src.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) < 0) {
      close(fd);
      return false;
    }
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(41583);
  inet_pton(AF_INET, host.c_str(), &addr.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
    close(fd);
    return false;
  }
  // Empty bytes send nothing. The shutdown still tells the server the request is complete.
  if (!bytes.empty()) send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  shutdown(fd, SHUT_WR);
  reply.clear();
  char buf[65536];
  // Reads until the server closes or recv fails. Either way the reply holds what arrived, and the
  // result is true once connected, whatever the send did.
  for (;;) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    reply.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

SeatServerProcess::SeatServerProcess(int seats, std::vector<std::string> extraEnv) {
  char tmpl[] = "/tmp/seatwarden_test_XXXXXX";
  // mkdtemp fills in the XXXXXX in place, so tmpl then holds the created path.
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
  dir_ = tmpl;
  std::filesystem::create_directories(dir_ + "/Logs");
  std::filesystem::create_directories(dir_ + "/etc");
  pid_ = fork();
  if (pid_ == 0) {
    setenv("SystemDrive", dir_.c_str(), 1);
    setenv("QUORIN_LOG_DIR", (dir_ + "/Logs").c_str(), 1);
    setenv("QUORIN_CONFIG_DIR", (dir_ + "/etc").c_str(), 1);
    for (const auto& kv : extraEnv) {
      // Not an environment variable: the child's descriptor limit.
      if (kv.rfind("RLIMIT_NOFILE=", 0) == 0) {
        // 14 is the length of "RLIMIT_NOFILE=", so the number is parsed from just after the '='.
        rlim_t n = std::strtoul(kv.c_str() + 14, nullptr, 10);
        rlimit rl{n, n};
        setrlimit(RLIMIT_NOFILE, &rl);
        continue;
      }
      // putenv keeps the pointer it is given, so the entry is duplicated to outlive the loop's
      // element.
      putenv(strdup(kv.c_str()));
    }
    std::string out = dir_ + "/console.txt";
    // The redirection happens before exec, so the server's console and error output land in files
    // that Console and the tests read.
    freopen(out.c_str(), "w", stdout);
    freopen((dir_ + "/stderr.txt").c_str(), "w", stderr);
    std::string n = std::to_string(seats);
    // Another build of the server (the Windows one under Wine) is started
    // through the launcher the variable names, with the same arguments.
    const char* launcher = std::getenv("QUORIN_TEST_SERVER_LAUNCHER");
    const char* program = launcher && *launcher ? launcher : SEATWARDEN_PATH;
    execl(program, program, "-debug", n.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  const char* launcher = std::getenv("QUORIN_TEST_SERVER_LAUNCHER");
  // With 10 ms sleeps, 500 tries wait at least 5 s and 6000 at least 60 s.
  const int attempts = launcher && *launcher ? 6000 : 500;  // a launcher may start slowly
  for (int i = 0; i < attempts; ++i) {
    std::string r;
    // A successful connection is enough. The U reply is not checked.
    if (Exchange(Req("U"), r)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw std::runtime_error("SeatWarden did not start listening");
}

SeatServerProcess::~SeatServerProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  std::filesystem::remove_all(dir_);
}

bool SeatServerProcess::Running() {
  if (pid_ <= 0) return false;
  int status;
  pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

int SeatServerProcess::WaitExit(int timeoutMs) {
  // Polls every 10 ms, so a timeoutMs of 10000 allows about 1000 checks.
  for (int waited = 0; waited < timeoutMs; waited += 10) {
    int status;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      pid_ = -1;
      // A death by signal maps to 128 plus the signal number, so SIGKILL (9) gives 137.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

void SeatServerProcess::Pause() {
  if (pid_ > 0) kill(pid_, SIGSTOP);
}

void SeatServerProcess::Resume() {
  if (pid_ > 0) kill(pid_, SIGCONT);
}

int SeatServerProcess::StopWith(int signal) {
  kill(pid_, signal);
  // Gives the server 20 s to exit after the signal.
  return WaitExit(20000);
}

static std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string SeatServerProcess::DiagLog() const { return ReadAll(dir_ + "/QuorinSeatWardenLog.txt"); }
std::string SeatServerProcess::Console() const { return ReadAll(dir_ + "/console.txt"); }

}  // namespace quorin
