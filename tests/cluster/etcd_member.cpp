/*
 * Runs a real etcd process for each test member. InitialCluster builds the shared
 * --initial-cluster value from all member specs. Start forks and execs etcd, placed after any
 * prefix command, with its own data folder and output files. Kill sends SIGKILL and reaps the
 * child. WaitReady polls each endpoint until it reports a revision. Because the data folder path
 * depends only on dataDir_ and the member name, a Start after Kill reuses the same data, and the
 * destructor kills any child still running.
 */
#include "etcd_member.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "etcd_client.h"

namespace quorin {

std::string InitialCluster(const std::vector<EtcdMemberSpec>& members) {
  std::string out;
  for (const EtcdMemberSpec& m : members) {
    if (!out.empty()) out += ",";
    out += m.name + "=" + m.PeerUrl();
  }
  return out;
}

EtcdMember::EtcdMember(EtcdMemberSpec spec, std::string dataDir, std::string initialCluster,
                       std::vector<std::string> prefix)
    : spec_(std::move(spec)),
      dataDir_(std::move(dataDir)),
      initialCluster_(std::move(initialCluster)),
      prefix_(std::move(prefix)) {}

EtcdMember::~EtcdMember() { Kill(); }

bool EtcdMember::Start() {
  // A member already running is not started twice.
  if (pid_ > 0) return true;
  std::vector<std::string> args = prefix_;
  // The prefix comes first, so argv[0] is the prefix command if there is one, and execvp looks
  // that name up on PATH.
  args.insert(args.end(),
              {"etcd", "--name", spec_.name, "--data-dir", dataDir_ + "/" + spec_.name,
               "--listen-client-urls", spec_.ClientUrl(), "--advertise-client-urls",
               spec_.ClientUrl(), "--listen-peer-urls", spec_.PeerUrl(),
               "--initial-advertise-peer-urls", spec_.PeerUrl(), "--initial-cluster",
               initialCluster_, "--initial-cluster-state", "new", "--heartbeat-interval", "100",
               "--election-timeout", "1000", "--log-outputs",
               dataDir_ + "/" + spec_.name + ".log", "--logger", "zap"});
  const std::string out = dataDir_ + "/" + spec_.name + ".out";
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // O_APPEND keeps the output of earlier runs across a Kill and Start; if the open fails, the
    // child keeps the stdout and stderr it inherited.
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    std::vector<char*> argv;
    // data() gives the non-const char* that execvp needs; args lives in the child until the exec
    // replaces it.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // _exit leaves without running the parent's destructors or exit handlers in the forked copy.
    _exit(127);
  }
  pid_ = pid;
  started_ = true;
  return true;
}

void EtcdMember::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  // Reaping leaves no zombie, and pid_ = -1 lets Start run again and makes a second Kill do
  // nothing.
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

bool EtcdMember::WaitReady(const std::vector<std::string>& endpoints, int ms) {
  // One deadline is shared by all endpoints, not given to each one.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (const std::string& e : endpoints) {
    EtcdSettings settings;
    settings.endpoints = {e};
    // A client with a single endpoint makes sure this member answered, not another member of the
    // cluster.
    EtcdClient client(settings);
    for (;;) {
      int64_t revision = 0;
      if (client.Revision(revision).ok() && revision > 0) break;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  return true;
}

}  // namespace quorin
