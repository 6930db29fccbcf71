// ClusterSettings: cluster mode's settings in seatwarden.conf.
//
// Without EtcdEndpoints the server runs alone, as it always did. With it,
// NodeName is required; the others have defaults:
//
//   EtcdEndpoints=http://192.0.2.1:2379,http://192.0.2.2:2379,http://192.0.2.3:2379
//   NodeName=n1
//   ServiceAddress=192.0.2.100/24   (the address the workstations use)
//   LeaseSeconds=3                  (2 to 30)
//   EtcdCaFile=, EtcdCertFile=, EtcdKeyFile=   (TLS to etcd)
//   EtcdPrefix=/quorin/seatwarden/
#pragma once

#include <string>
#include <vector>

#include "etcd_client.h"
#include "status.h"

namespace quorin {

struct ClusterSettings {
  EtcdSettings etcd;
  std::string node;
  std::string serviceAddress;  // dotted IPv4
  int servicePrefixLength = 24;
  int leaseSeconds = 3;
  std::string prefix = "/quorin/seatwarden/";

  bool enabled() const { return !etcd.endpoints.empty(); }
};

// Reads the settings from `file` (seatwarden.conf). Not ok, with a line that
// names the setting, when they are present but wrong; `out` stays disabled
// when the file has no EtcdEndpoints.
Status ReadClusterSettings(const std::string& file, ClusterSettings& out);

// The same check on values already read (key, value) in file order.
Status ParseClusterSettings(const std::vector<std::pair<std::string, std::string>>& values,
                            ClusterSettings& out);

}  // namespace quorin
