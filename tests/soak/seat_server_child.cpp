/*
 * Runs the SeatWarden program as a forked child whose environment points its files into the test
 * directory, and talks to it over loopback TCP as a workstation does. Start forks and execs, then
 * polls with U requests until the server answers. Running, WaitExit and Kill reap the child and
 * set pid_ to -1 once it is gone, so later calls return at once. SendWire carries one request and
 * collects the reply until the server closes; Ask adds the code and NUL and trims the reply.
 */
#include "seat_server_child.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace quorin {

// Created here so they exist before the program first runs in them.
SeatServerChild::SeatServerChild(std::string dir, int seats) : dir_(std::move(dir)), seats_(seats) {
  std::filesystem::create_directories(logDir());
  std::filesystem::create_directories(configDir());
}

SeatServerChild::~SeatServerChild() {
  // Kill also reaps the child, so no zombie is left behind.
  if (pid_ > 0) Kill(SIGKILL);
}

bool SeatServerChild::Start() {
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive a test that died
    setenv("SystemDrive", dir_.c_str(), 1);
    setenv("QUORIN_LOG_DIR", logDir().c_str(), 1);
    setenv("QUORIN_CONFIG_DIR", configDir().c_str(), 1);
    // Child side only. Standard error is appended, so output from a restarted server in the same
    // directory adds to the same file.
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    int err = open((dir_ + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(err, 2);
    std::string n = std::to_string(seats_);
    execl(SEATWARDEN_PATH, SEATWARDEN_PATH, "-debug", n.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails; Running then sees the exit, and Start returns false.
    _exit(127);
  }
  // Up to 500 tries, each allowing up to 1 s for the answer plus 10 ms of sleep; gives up early
  // once the child has exited.
  for (int i = 0; i < 500; ++i) {
    std::string text;
    if (Ask('U', "127.0.0.1", text, 1000)) return true;
    if (!Running()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool SeatServerChild::Running() {
  if (pid_ <= 0) return false;
  int status;
  // The exit status is discarded here; after this, WaitExit returns -1 because pid_ is reset.
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

int SeatServerChild::WaitExit(int timeoutMs) {
  if (pid_ <= 0) return -1;
  // Polls every 10 ms, timeoutMs / 10 + 1 times: 21 polls for 200 ms. A death by signal reports
  // 128 + signal, so SIGKILL gives 137.
  for (int waited = 0; waited <= timeoutMs; waited += 10) {
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

int SeatServerChild::Kill(int signal) {
  if (pid_ <= 0) return -1;
  kill(pid_, signal);
  // Waits 20 s for the given signal to work, then sends SIGKILL and waits 5 s more; -1 only if
  // even that fails.
  int rc = WaitExit(20000);
  if (rc < 0) {
    kill(pid_, SIGKILL);
    rc = WaitExit(5000);
  }
  return rc;
}

std::string SeatServerChild::DiagLog() const {
  std::ifstream in(dir_ + "/QuorinSeatWardenLog.txt", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool SendWire(const std::string& request, std::string& reply, int timeoutMs) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // 2500 ms becomes 2 s and 500000 µs. The limit applies to each send and each recv separately,
  // not to the whole exchange.
  timeval tv {timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in addr {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(41583);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                static_cast<ssize_t>(request.size()) &&
            shutdown(fd, SHUT_WR) == 0;
  reply.clear();
  char buf[65536];
  while (ok) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    // A zero-byte read is the server's close, the normal end of a reply.
    if (n == 0) break;
    if (n < 0) {
      ok = false;  // includes the receive time-out
      break;
    }
    reply.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return ok;
}

bool Ask(char code, const std::string& argument, std::string& text, int timeoutMs) {
  std::string request(1, code);
  request += argument;
  request.push_back('\0');
  if (!SendWire(request, text, timeoutMs)) return false;
  // Bytes after the first NUL are dropped; a reply with no NUL is kept whole, since find returns
  // npos.
  text = text.substr(0, text.find('\0'));
  return true;
}

std::string MakeTempDir(const char* prefix) {
  const char* base = std::getenv("TMPDIR");
  // mkdtemp replaces the trailing XXXXXX in place and creates the directory.
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + prefix + "XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

}  // namespace quorin
