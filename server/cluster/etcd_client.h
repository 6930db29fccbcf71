// EtcdClient: the seat server's requests to an etcd 3.4 cluster, through its
// v3 JSON gateway (POST /v3/...) over libcurl.
//
// Keys and values travel base64-encoded and 64-bit numbers as decimal texts,
// as the gateway wants them; this class hides both. One connection per
// endpoint is kept open between requests. A request that cannot reach an
// endpoint (refused, timed out, a reply that is not the gateway's) goes to
// the next endpoint of the list, each tried once; the endpoint that answered
// is tried first next time. An answer of etcd itself (an error object) is
// not retried.
//
// Only what the cluster mode needs: leases, ranges, transactions with
// comparisons on revisions and values, compaction, and the member's status.
// Not thread-safe; one owner thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "status.h"

namespace quorin {

struct EtcdSettings {
  std::vector<std::string> endpoints;  // "http://192.0.2.1:2379", "https://..."
  int requestTimeoutMs = 1000;  // whole request, per endpoint
  int connectTimeoutMs = 500;
  // TLS (https endpoints): the CA that signed the members' certificates, and
  // this node's client certificate and key when the members ask for one.
  std::string caFile;
  std::string certFile;
  std::string keyFile;
};

struct EtcdKeyValue {
  std::string key;
  std::string value;
  int64_t createRevision = 0;
  int64_t modRevision = 0;
  int64_t lease = 0;
};

// One comparison of a transaction; every one must hold for `success` to run.
struct EtcdCompare {
  enum class Target { Create, Mod, Value };
  std::string key;
  Target target = Target::Create;
  int64_t revision = 0;  // Create, Mod
  std::string value;     // Value
  // Equal, unless `less`: the key's revision is lower than `revision`.
  bool less = false;
};

// One operation of a transaction.
struct EtcdOp {
  enum class Kind { Put, Delete, Range };
  Kind kind = Kind::Put;
  std::string key;
  std::string value;     // Put
  int64_t lease = 0;     // Put
  bool prefix = false;   // Delete, Range: every key beginning with `key`
};

struct EtcdTxn {
  std::vector<EtcdCompare> compare;
  std::vector<EtcdOp> success;
  std::vector<EtcdOp> failure;
};

struct EtcdTxnResult {
  bool succeeded = false;
  int64_t revision = 0;  // the store's revision after the transaction
  // The key-values of each Range operation that ran, in order.
  std::vector<std::vector<EtcdKeyValue>> ranges;
};

struct EtcdRange {
  std::vector<EtcdKeyValue> kvs;  // ascending by key, or by mod revision
  int64_t revision = 0;           // the store's revision when read
};

// Base64 as the gateway writes it (standard alphabet, padded). Decoding
// refuses anything else.
std::string EncodeBase64(const std::string& bytes);
bool DecodeBase64(const std::string& text, std::string& bytes);

// The key just past every key beginning with `prefix` (etcd's range end).
std::string PrefixEnd(const std::string& prefix);

class EtcdClient {
 public:
  explicit EtcdClient(EtcdSettings settings);
  ~EtcdClient();
  EtcdClient(const EtcdClient&) = delete;
  EtcdClient& operator=(const EtcdClient&) = delete;

  const EtcdSettings& settings() const { return settings_; }

  // A lease of `ttlSeconds`; `id` receives its identity.
  Status GrantLease(int64_t ttlSeconds, int64_t& id);
  // Renews the lease; `ttl` receives the seconds it has left, 0 or less
  // when it expired (then it is gone for good).
  Status KeepAlive(int64_t id, int64_t& ttl);
  Status RevokeLease(int64_t id);

  // The key `key` (or every key beginning with it), those changed at or
  // after `minModRevision` when it is positive, ascending by mod revision
  // when `byModRevision`, else by key. At most `limit` when positive.
  Status Range(const std::string& key, bool prefix, EtcdRange& out, int64_t minModRevision = 0,
               bool byModRevision = false, int64_t limit = 0);
  Status Txn(const EtcdTxn& txn, EtcdTxnResult& out);
  Status Put(const std::string& key, const std::string& value, int64_t lease = 0);
  // Drops the history before `revision` (the current values stay).
  Status Compact(int64_t revision);
  // The store's current revision, from the endpoint that answers.
  Status Revision(int64_t& revision);

  // One POST to the gateway: `path` such as "/v3/kv/range", a JSON body.
  // `reply` receives the JSON text of a 200 answer.
  Status Post(const std::string& path, const std::string& body, std::string& reply);

 private:
  struct Connection;
  Status PostTo(Connection& c, const std::string& path, const std::string& body,
                std::string& reply, bool& reached);

  EtcdSettings settings_;
  std::vector<std::unique_ptr<Connection>> connections_;
  size_t preferred_ = 0;
};

}  // namespace quorin
