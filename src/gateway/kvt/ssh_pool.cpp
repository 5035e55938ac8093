/*
 * Builds the text key that decides which commands may share an SSH connection, and runs commands
 * on a connection taken from a map of idle ones or newly dialed. runSSH drives the cycle: acquire
 * takes an idle entry, or dial and add make a new one, and release gives it back. A refs count
 * above 0 marks an entry as busy, and dropped marks one to be closed once it is released. Methods
 * ending in Locked expect mu to be held; dialing and running commands happen outside it.
 */
#include "gateway/kvt/ssh_pool.h"

#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <array>
#include <thread>

#include "core/thread_start.h"
#include "gateway/kvt/remote_exec.h"
#include "infra/log/log.h"

namespace morvelin::kvt {

namespace {

// Drawn once per process; never stored, logged or sent.
const std::array<unsigned char, 32>& sessionHmacKey() {
  static const std::array<unsigned char, 32> key = [] {
    std::array<unsigned char, 32> k{};
    if (RAND_bytes(k.data(), static_cast<int>(k.size())) != 1) std::abort();
    return k;
  }();
  return key;
}

// The length in front keeps neighbouring fields apart whatever they hold: "s1" becomes "2:s1|",
// and a "|" inside a value is not taken for its end.
void putField(std::string& out, const std::string& v) { out += std::to_string(v.size()) + ":" + v + "|"; }

}  // namespace

std::string sessionKey(const RemoteHost& host) {
  if (host.SessionScope.empty() || host.Protocol != kRemoteSSH || host.CertSigner) return "";
  std::string secret = host.Password;
  // Marks where the password ends: "ab" with key "c" and "a" with key "bc" would otherwise give
  // the same digest.
  secret.push_back('\0');
  secret += host.PrivateKey;
  unsigned char mac[32];
  unsigned int len = 0;
  const auto& k = sessionHmacKey();
  HMAC(EVP_sha256(), k.data(), static_cast<int>(k.size()), reinterpret_cast<const unsigned char*>(secret.data()),
       secret.size(), mac, &len);
  static const char kHex[] = "0123456789abcdef";
  std::string digest;
  for (unsigned int i = 0; i < len; i++) {
    digest.push_back(kHex[mac[i] >> 4]);
    digest.push_back(kHex[mac[i] & 15]);
  }
  std::string out;
  for (const std::string* v : {&host.SessionScope, &host.Protocol, &host.Host, &host.Port, &host.Username,
                               static_cast<const std::string*>(&digest), &host.HostKeyFingerprint}) {
    putField(out, *v);
  }
  return out;
}

remoteSessionStore::remoteSessionStore() : dial([](const http_ex::CancelContext& ctx, const RemoteHost& h) {
    return dialSSH(ctx, h);
  }) {}

remoteSessionStore& sessionPool() {
  // Lives as long as the process, as its sweeper does.
  static auto* pool = new remoteSessionStore();
  return *pool;
}

Result<remote::ssh::CommandResult> remoteSessionStore::runSSH(const http_ex::CancelContext& ctx,
                                                              const std::string& key, const RemoteHost& host,
                                                              const std::string& command) {
  if (auto e = acquire(key)) {
    auto r = e->client->RunCommandContext(ctx, command, kRemoteOutputLimit);
    // Only a failure to open a session, with the context still live, goes on to a new connection.
    // Other errors are returned, so that a command that may have started is not run twice.
    if (r || !r.error().Is(remote::ssh::ErrSessionOpen) || ctx.Done()) {
      release(e, !r);
      return sshRunResult(std::move(r), host);
    }
    // The pooled connection is gone: once more on a new one.
    release(e, true);
  }
  MORVELIN_TRY(client, dial(ctx, host));
  auto e = add(key, std::move(client));
  auto r = e->client->RunCommandContext(ctx, command, kRemoteOutputLimit);
  release(e, !r);
  return sshRunResult(std::move(r), host);
}

std::shared_ptr<pooledSSH> remoteSessionStore::acquire(const std::string& key) {
  std::lock_guard lock(mu);
  auto it = entries.find(key);
  if (it == entries.end() || it->second->refs != 0) return nullptr;
  auto e = it->second;
  if (expiredLocked(*e)) {
    dropLocked(e);
    return nullptr;
  }
  e->refs++;
  e->lastUsed = now();
  return e;
}

std::shared_ptr<pooledSSH> remoteSessionStore::add(const std::string& key,
                                                   std::unique_ptr<remote::ssh::SSHClient> client) {
  if (sweepEvery.count() > 0) {
    std::call_once(janitor, [this] {
      // Without the sweeper an idle session stays until it is next taken.
      auto t = StartThread([this] { sweepLoop(); });
      if (!t) {
        log::Errorf("the sweeper of idle ssh sessions cannot start: {}", t.error());
        return;
      }
      sweeperStarted_ = true;
      t->detach();
    });
  }
  std::lock_guard lock(mu);
  auto e = std::make_shared<pooledSSH>();
  e->key = key;
  e->client = std::move(client);
  e->created = e->lastUsed = now();
  e->refs = 1;
  // With the key taken, or the map full and nothing idle, the entry stays out of the map and its
  // release closes it. The key is tested first, so that no idle entry is evicted for a connection
  // that would not be kept.
  if (entries.count(key) != 0 || !makeRoomLocked()) {
    e->dropped = true;
  } else {
    entries[key] = e;
  }
  return e;
}

void remoteSessionStore::release(const std::shared_ptr<pooledSSH>& e, bool failed) {
  std::lock_guard lock(mu);
  e->refs--;
  e->lastUsed = now();
  if (failed || e->dropped) dropLocked(e);
}

void remoteSessionStore::sweep() {
  std::lock_guard lock(mu);
  // Collected first, since dropLocked erases from the map being walked.
  std::vector<std::shared_ptr<pooledSSH>> expired;
  for (const auto& [k, e] : entries) {
    if (expiredLocked(*e)) expired.push_back(e);
  }
  for (const auto& e : expired) dropLocked(e);
}

void remoteSessionStore::sweepLoop() {
  for (;;) {
    std::this_thread::sleep_for(sweepEvery);
    sweep();
  }
}

bool remoteSessionStore::expiredLocked(const pooledSSH& e) {
  const auto t = now();
  return t - e.lastUsed > idleTTL || t - e.created > maxAge;
}

bool remoteSessionStore::makeRoomLocked() {
  if (entries.size() < maxEntries) return true;
  std::shared_ptr<pooledSSH> oldest;
  for (const auto& [k, e] : entries) {
    if (e->refs == 0 && (!oldest || e->lastUsed < oldest->lastUsed)) oldest = e;
  }
  if (!oldest) return false;
  dropLocked(oldest);
  return true;
}

void remoteSessionStore::dropLocked(const std::shared_ptr<pooledSSH>& e) {
  auto it = entries.find(e->key);
  // The map may hold another entry under this key, as when a one-off connection ends; comparing
  // the pointers leaves that one in place.
  if (it != entries.end() && it->second == e) entries.erase(it);
  e->dropped = true;
  if (e->refs == 0 && e->client) {
    (void)e->client->Close();
    e->client.reset();
  }
}

}  // namespace morvelin::kvt
