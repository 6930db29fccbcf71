/*
 * Checks the cluster-mode settings and turns them into a ClusterSettings. ReadClusterSettings
 * reads each key of kKeys that the file holds and passes the (key, value) pairs, in kKeys order,
 * to ParseClusterSettings. Parse fills a fresh ClusterSettings. Any error, or a missing
 * EtcdEndpoints, leaves `out` at its defaults, which means cluster mode is off.
 */
#include "cluster_settings.h"

#include <arpa/inet.h>
#include <errno.h>

#include <cctype>

#include "paths.h"

namespace quorin {

namespace {

// Only these keys are read, and their order here is the order in which Parse sees them.
const char* const kKeys[] = {"EtcdEndpoints", "NodeName",     "ServiceAddress", "LeaseSeconds",
                             "EtcdCaFile",    "EtcdCertFile", "EtcdKeyFile",    "EtcdPrefix"};

Status Wrong(const std::string& key, const std::string& why) {
  return Status::Error(EINVAL, "Cluster settings: " + key + " " + why);
}

bool ValidNodeName(const std::string& name) {
  // Accepts names such as "n1" or "node-2.a"; a name of 64 characters or one with a space is
  // refused.
  if (name.empty() || name.size() > 63) return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') return false;
  return true;
}

}  // namespace

namespace {

// A key given twice keeps its last value, except EtcdEndpoints, whose addresses are appended.
Status Parse(const std::vector<std::pair<std::string, std::string>>& values, ClusterSettings& out) {
  out = ClusterSettings();
  for (const auto& [key, value] : values) {
    if (key == "EtcdEndpoints") {
      size_t start = 0;
      while (start <= value.size()) {
        size_t comma = value.find(',', start);
        if (comma == std::string::npos) comma = value.size();
        std::string e = value.substr(start, comma - start);
        while (!e.empty() && std::isspace(static_cast<unsigned char>(e.front()))) e.erase(0, 1);
        while (!e.empty() && std::isspace(static_cast<unsigned char>(e.back()))) e.pop_back();
        if (e.rfind("http://", 0) != 0 && e.rfind("https://", 0) != 0)
          return Wrong(key, "holds \"" + e + "\", which is not an http:// or https:// address.");
        out.etcd.endpoints.push_back(e);
        start = comma + 1;
      }
    } else if (key == "NodeName") {
      if (!ValidNodeName(value))
        return Wrong(key, "must be 1 to 63 letters, digits, '-', '_' or '.', not \"" + value + "\".");
      out.node = value;
    } else if (key == "ServiceAddress") {
      std::string address = value;
      size_t slash = value.find('/');
      if (slash != std::string::npos) {
        address = value.substr(0, slash);
        long long length = 0;
        if (!ParseWholeNumber(value.substr(slash + 1), 8, 32, length))
          return Wrong(key, "has a prefix length that is not 8 to 32: \"" + value + "\".");
        out.servicePrefixLength = static_cast<int>(length);
      }
      in_addr a {};
      if (inet_pton(AF_INET, address.c_str(), &a) != 1)
        return Wrong(key, "is not an IPv4 address: \"" + value + "\".");
      out.serviceAddress = address;
    } else if (key == "LeaseSeconds") {
      long long seconds = 0;
      if (!ParseWholeNumber(value, 2, 30, seconds))
        return Wrong(key, "must be a whole number from 2 to 30, not \"" + value + "\".");
      out.leaseSeconds = static_cast<int>(seconds);
    } else if (key == "EtcdCaFile") {
      out.etcd.caFile = value;
    } else if (key == "EtcdCertFile") {
      out.etcd.certFile = value;
    } else if (key == "EtcdKeyFile") {
      out.etcd.keyFile = value;
    } else if (key == "EtcdPrefix") {
      // For example, "/q/" is accepted, while "q/" or "/q" is refused.
      if (value.empty() || value.front() != '/' || value.back() != '/')
        return Wrong(key, "must begin and end with '/', not \"" + value + "\".");
      out.prefix = value;
    }
  }
  // With no endpoints, every other value is discarded. Other keys without endpoints are an error;
  // no keys at all is plain single-server mode.
  if (out.etcd.endpoints.empty()) {
    const bool any = values.size() > 0;
    ClusterSettings none;
    out = none;
    if (any) return Wrong("EtcdEndpoints", "is missing, but other cluster settings are set.");
    return Status::Ok();
  }
  if (out.node.empty()) return Wrong("NodeName", "is missing; every node of a cluster needs a name of its own.");
  return Status::Ok();
}

}  // namespace

Status ParseClusterSettings(const std::vector<std::pair<std::string, std::string>>& values,
                            ClusterSettings& out) {
  Status s = Parse(values, out);
  // Parse may have filled part of `out` before it failed.
  if (!s.ok()) out = ClusterSettings();  // wrong settings leave the mode off
  return s;
}

Status ReadClusterSettings(const std::string& file, ClusterSettings& out) {
  std::vector<std::pair<std::string, std::string>> values;
  for (const char* key : kKeys) {
    std::string value;
    if (ReadSettingValue(file, key, value)) values.emplace_back(key, value);
  }
  return ParseClusterSettings(values, out);
}

}  // namespace quorin
