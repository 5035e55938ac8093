// The Redis wire layer: replies, one network connection (TCP or TLS) and a
// pooled connection to one server or to the master that a sentinel names.
// hiredis only formats commands and parses replies; dialing, TLS, pooling,
// reconnection, sentinel discovery, pipelines, transactions and scripts are
// done here.
//
//   auto conn = NewConn({.address = "127.0.0.1:6390", .password = pw});
//   auto r = conn->Do(ctx, {"GET", "k"});                 // one command
//   auto rs = conn->Pipeline(ctx, {{"HSET", ...}, {"ZADD", ...}});
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "infra/http_ex/context.h"

namespace morvelin::redis_utils {

using Ctx = http_ex::CancelContext;
using Args = std::vector<std::string>;

struct Reply {
  enum Kind { kNil, kString, kStatus, kError, kInteger, kArray };
  Kind kind = kNil;
  std::string str;  // string, status and error text
  int64_t integer = 0;
  std::vector<Reply> elements;

  bool IsNil() const { return kind == kNil; }
  bool IsError() const { return kind == kError; }
};

// The error of an error reply ("NOSCRIPT ...", "WRONGTYPE ..."); nullopt
// for any other reply.
std::optional<Error> ReplyError(const Reply& r);

// TLS settings of a connection: at least TLS 1.2; the server is verified
// against caPem (the system's roots when empty) and its address; a client
// certificate is sent when certPem and keyPem are set.
struct TLSConfig {
  std::string caPem;
  std::string certPem;
  std::string keyPem;
};

struct ConnOptions {
  std::string address;  // host:port
  // An ACL user name: "AUTH username password"; empty: "AUTH password".
  std::string username;
  std::string password;
  std::optional<TLSConfig> tls;
  // Sentinel mode: address is the sentinel's, masterName the master's name.
  std::string masterName;
  int maxIdle = 16;
  Duration dialTimeout = Seconds(5);
  // Bound of one exchange (write and read) when the caller's context has none
  // shorter, so a server that stops answering never blocks a caller for good.
  Duration ioTimeout = Seconds(3);
};

// A server-side script, sent by its SHA-1 digest and, when the server does
// not hold it yet, once by its source.
struct Script {
  explicit Script(std::string source);
  std::string source;
  std::string sha1;
};

class Socket;

// A pooled connection to one Redis server (or the sentinel's master). Safe
// for concurrent use: every call takes a network connection from the pool
// for its duration.
class Conn {
 public:
  explicit Conn(ConnOptions opts);
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // One command; an error reply comes back as an error.
  Result<Reply> Do(const Ctx& ctx, const Args& cmd);
  // Several commands in one exchange; one reply each (error replies stay
  // replies). A connection error fails the whole call.
  Result<std::vector<Reply>> Pipeline(const Ctx& ctx, const std::vector<Args>& cmds);
  // MULTI, the commands, EXEC: the replies of EXEC, or an error when the
  // transaction was refused.
  Result<std::vector<Reply>> TxPipeline(const Ctx& ctx, const std::vector<Args>& cmds);
  // EVALSHA, then EVAL only when the server answers NOSCRIPT.
  Result<Reply> Run(const Ctx& ctx, const Script& s, const Args& keys, const Args& args);
  // EVALSHA form of the script call, for a pipeline; ScriptFallback re-runs
  // the commands of a pipeline that the server answered NOSCRIPT.
  static Args EvalShaArgs(const Script& s, const Args& keys, const Args& args);
  Result<void> ScriptFallback(const Ctx& ctx, const Script& s, const std::vector<Args>& cmds,
                              std::vector<Reply>& replies);

  void Close();
  const ConnOptions& Options() const { return opts_; }

 private:
  Result<std::unique_ptr<Socket>> acquire(const Ctx& ctx, bool fresh);
  void release(std::unique_ptr<Socket> s);
  Result<std::unique_ptr<Socket>> dial(const Ctx& ctx);
  Result<std::string> resolveMaster(const Ctx& ctx);
  Result<std::vector<Reply>> exchange(const Ctx& ctx, const std::vector<Args>& cmds);

  ConnOptions opts_;
  struct TLSState;
  std::unique_ptr<TLSState> tls_;
  std::mutex mu_;
  std::vector<std::unique_ptr<Socket>> idle_;
  bool closed_ = false;
};

std::shared_ptr<Conn> NewConn(ConnOptions opts);

}  // namespace morvelin::redis_utils
