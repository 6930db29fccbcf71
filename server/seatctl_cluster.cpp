/*
 * Shows the state of a seat server cluster. The command reads the cluster settings from the seat
 * config source and stops early when cluster mode is off. Otherwise it builds an EtcdClient and a
 * ClusterStore from those settings and asks the store for one ClusterView. From that view it
 * prints the leader and its fencing token, the etcd revision, and one row per node. Each row gives
 * the node's applied revision and how far it lags behind the cluster revision.
 */
#include "seatctl_cluster.h"

#include <cstdio>

#include "cluster_settings.h"
#include "cluster_store.h"
#include "seat_capacity.h"

namespace quorin {

int RunClusterCommand(int argc, char** argv) {
  (void)argv;
  // No words may follow "cluster"; any extra word is a wrong command line, exit 2.
  if (argc != 0) {
    std::fputs("usage: seatctl cluster\n", stderr);
    return 2;
  }
  ClusterSettings settings;
  Status s = ReadClusterSettings(GetSeatConfigFile(), settings);
  if (!s.ok()) {
    std::fprintf(stderr, "seatctl: %s\n", s.message().c_str());
    return 1;
  }
  if (!settings.enabled()) {
    std::printf("Cluster mode is off: %s has no EtcdEndpoints; this server runs alone.\n",
                GetSeatConfigFile().c_str());
    return 1;
  }
  EtcdClient etcd(settings.etcd);
  ClusterStore store(etcd, settings.prefix, settings.node);
  ClusterView view;
  s = store.View(view);
  if (!s.ok()) {
    std::fprintf(stderr, "seatctl: %s\n", s.message().c_str());
    return 3;
  }
  if (view.leader.empty())
    std::printf("Leader: none (a node takes over within a lease time)\n");
  else
    std::printf("Leader: %s (fencing token %lld)\n", view.leader.c_str(),
                static_cast<long long>(view.token));
  std::printf("etcd revision: %lld\n\n", static_cast<long long>(view.revision));
  std::printf("%-20s %-5s %-8s %-12s %s\n", "NODE", "STATE", "ROLE", "APPLIED", "LAG");
  for (const ClusterNodeInfo& n : view.nodes) {
    // For example, revision 120 and applied 115 give a lag of 5; a node ahead of the read revision
    // would give a negative lag, which is printed as 0.
    const long long lag = view.revision - n.applied;
    // A down node shows "-" instead of its last known role.
    std::printf("%-20s %-5s %-8s %-12lld %lld\n", n.name.c_str(), n.up ? "up" : "down",
                n.up ? n.role.c_str() : "-", static_cast<long long>(n.applied), lag < 0 ? 0 : lag);
  }
  std::printf("\nLAG: revisions of the cluster that the node's day logs do not hold yet.\n");
  return 0;
}

}  // namespace quorin
