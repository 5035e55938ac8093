// The pool of open SSH connections that the commands of one agent session
// share: a command finds the connection its session, host, login and
// credentials left idle, so that the handshake and login are not repeated.
// Hosts without a session scope, WinRM hosts and certificate logins are not
// pooled (their key is empty).
//
//   const std::string key = sessionKey(host);
//   if (!key.empty()) return sessionPool().runSSH(ctx, key, host, command);
//
// An idle connection is closed after 10 minutes, any connection after 30;
// at most 256 are kept, and a busy one is never shared: a second command
// with the same key at the same time gets a connection of its own, closed
// after it.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/error.h"
#include "gateway/kvt/remote_host.h"
#include "infra/http_ex/context.h"
#include "remote/ssh/ssh_client.h"

namespace morvelin::kvt {

// "" when the host is not pooled; otherwise "%d:%s|" for the scope, the
// protocol, host, port, login, the HMAC-SHA-256 (per-process key) of the
// password, a zero byte and the private key in hex, and the fingerprint.
std::string sessionKey(const RemoteHost& host);

struct pooledSSH {
  std::string key;
  std::unique_ptr<remote::ssh::SSHClient> client;  // null once closed
  std::chrono::steady_clock::time_point created;
  std::chrono::steady_clock::time_point lastUsed;
  int refs = 0;
  bool dropped = false;
};

class remoteSessionStore {
 public:
  using Clock = std::chrono::steady_clock;
  using Dialer = std::function<Result<std::unique_ptr<remote::ssh::SSHClient>>(const http_ex::CancelContext&,
                                                                              const RemoteHost&)>;

  std::mutex mu;
  std::map<std::string, std::shared_ptr<pooledSSH>> entries;
  std::chrono::nanoseconds idleTTL = std::chrono::minutes(10);
  std::chrono::nanoseconds maxAge = std::chrono::minutes(30);
  size_t maxEntries = 256;
  std::chrono::nanoseconds sweepEvery = std::chrono::seconds(60);
  std::once_flag janitor;
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
  // How a new connection is made: dialSSH.
  Dialer dial;

  remoteSessionStore();
  remoteSessionStore(const remoteSessionStore&) = delete;
  remoteSessionStore& operator=(const remoteSessionStore&) = delete;

  // The command on the key's idle connection, or on a new one that is then
  // pooled; errors as sshRunResult writes them.
  Result<remote::ssh::CommandResult> runSSH(const http_ex::CancelContext& ctx, const std::string& key,
                                            const RemoteHost& host, const std::string& command);

  std::shared_ptr<pooledSSH> acquire(const std::string& key);
  std::shared_ptr<pooledSSH> add(const std::string& key, std::unique_ptr<remote::ssh::SSHClient> client);
  void release(const std::shared_ptr<pooledSSH>& e, bool failed);
  void sweep();
  // Whether the sweeper task was started.
  bool sweeperStarted() const { return sweeperStarted_; }

  bool expiredLocked(const pooledSSH& e);
  bool makeRoomLocked();
  void dropLocked(const std::shared_ptr<pooledSSH>& e);

 private:
  void sweepLoop();
  std::atomic<bool> sweeperStarted_{false};
};

// The process-wide pool.
remoteSessionStore& sessionPool();

}  // namespace morvelin::kvt
