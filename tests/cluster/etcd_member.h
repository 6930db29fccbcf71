// A real etcd member for the cluster tests: started with explicit flags and
// a data folder of the test's own, stopped (and its folder removed) when
// the object goes. Runs in whatever network namespace the test is in; the
// addresses given must be that namespace's own.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace quorin {

struct EtcdMemberSpec {
  std::string name;       // "n1"
  std::string host;       // "127.0.0.1", or an address of the namespace
  int clientPort = 2379;
  int peerPort = 2380;
  std::string ClientUrl() const { return "http://" + host + ":" + std::to_string(clientPort); }
  std::string PeerUrl() const { return "http://" + host + ":" + std::to_string(peerPort); }
};

// "n1=http://...:2380,n2=..." for --initial-cluster.
std::string InitialCluster(const std::vector<EtcdMemberSpec>& members);

class EtcdMember {
 public:
  // `prefix`: a command put before etcd (e.g. {"nsenter", "-t", pid, "-n"}).
  EtcdMember(EtcdMemberSpec spec, std::string dataDir, std::string initialCluster,
             std::vector<std::string> prefix = {});
  ~EtcdMember();
  EtcdMember(const EtcdMember&) = delete;
  EtcdMember& operator=(const EtcdMember&) = delete;

  // Starts the member (again, with the same data after a Kill).
  bool Start();
  // kill -9 and reaped.
  void Kill();
  bool Running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  const EtcdMemberSpec& spec() const { return spec_; }

  // True once every one of `endpoints` answers with a revision within `ms`.
  static bool WaitReady(const std::vector<std::string>& endpoints, int ms);

 private:
  EtcdMemberSpec spec_;
  std::string dataDir_;
  std::string initialCluster_;
  std::vector<std::string> prefix_;
  bool started_ = false;
  pid_t pid_ = -1;
};

}  // namespace quorin
