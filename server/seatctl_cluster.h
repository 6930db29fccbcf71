// seatctl cluster: the nodes of a seat server cluster, who leads, the
// fencing token, and how far each node's day logs lag behind the cluster.
#pragma once

namespace quorin {

// argv holds the words after "cluster" (none are taken). Exit code 0 when
// etcd answered, 1 when cluster mode is off or its settings are wrong, 3
// when etcd could not be reached.
int RunClusterCommand(int argc, char** argv);

}  // namespace quorin
