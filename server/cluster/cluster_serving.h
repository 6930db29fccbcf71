// ServeCluster: the seat server as one node of a cluster (cluster_node.h),
// from its start to its stop.
//
// The listener runs in terms: a standby's term answers U and Q from the
// node's copy and refuses seat and stop requests; a leader's term puts the
// holders back from the cluster state as a start after a crash does (idle
// limits honoured), then commits every turn under the fence before
// answering it. A change of role ends the term (the listener stops without
// answering a refused turn) and the next one begins at once. The node's
// clock (lease renewal, following the turns, the campaign) runs at every
// heartbeat of the listener, a few times a second.
//
// A stop (E, or a signal) ends no session: the node's lease is revoked, so
// another node takes over at once with every holder.
#pragma once

#include <string>

#include "cluster_node.h"
#include "cluster_settings.h"
#include "listener.h"

namespace quorin {

// 0 after an orderly stop, 1 when the listening socket could not be set up.
// `status` (may be null) receives the node's status line (ClusterNode::
// StatusText) at every heartbeat, on the serving thread, before the hooks
// of `options` run.
int ServeCluster(SeatPool& pool, const ClusterSettings& settings, const ServeOptions& options,
                 void (*status)(const std::string& text) = nullptr);

// The path of the file that keeps the revision the day logs hold.
std::string ClusterAppliedPath();

}  // namespace quorin
