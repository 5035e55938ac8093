// A MongoDB server for tests on 127.0.0.1 (plain or TLS) speaking OP_MSG:
// hello, SCRAM-SHA-256 and SCRAM-SHA-1 logins of one user checked against
// keys derived from its password, ping, find / aggregate / listCollections
// with cursors (getMore, killCursors), distinct, listDatabases, and any
// other command answered {"ok": 1, "command": <its first key>} ("fail"
// answers CommandNotFound). Every command received is kept with its keys in
// their order on the wire.
#pragma once

#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/testing/loopback_listener.h"
#include "fake/wire_conn.h"
#include "core/urlx.h"
#include "targets/mongodb_wire.h"

namespace fake {

class MongoServer {
 public:
  using Doc = morvelin::targets::mongowire::Doc;

  // With a certificate and its key: TLS only. An empty user: no login.
  MongoServer(std::string user, std::string password, X509* cert = nullptr, EVP_PKEY* key = nullptr)
      : user_(std::move(user)), password_(std::move(password)) {
    if (cert != nullptr) ctx_ = NewServerTlsContext(cert, key);
    salt_ = "fixed-test-salt!";
    listener_.emplace([this](int fd) { session(fd); });
  }
  ~MongoServer() {
    listener_.reset();
    if (ctx_ != nullptr) SSL_CTX_free(ctx_);
  }
  std::string Port() const { return std::to_string(listener_->Port()); }
  std::string HostPort() const { return "127.0.0.1:" + Port(); }

  // Set before the first connection: "db.collection" to its documents,
  // database names for listDatabases, the mechanisms offered, the batch
  // size of cursors.
  std::map<std::string, std::vector<Doc>> collections;
  std::vector<std::string> mechanisms{"SCRAM-SHA-1", "SCRAM-SHA-256"};
  size_t batchSize = 101;
  // When set, the first command named so is answered with these raw bytes
  // (empty: no answer) and the connection then held until the client leaves.
  std::string rawFor;
  std::string rawReply;

  std::atomic<int> connections = 0, open = 0, logins = 0, failedLogins = 0;

  // Every command body received, in order.
  std::vector<Doc> Commands() {
    std::lock_guard lock(mu_);
    return commands_;
  }
  std::vector<Doc> CommandsNamed(const std::string& name) {
    std::vector<Doc> out;
    for (auto& c : Commands()) {
      if (!c.empty() && c.begin().key() == name) out.push_back(c);
    }
    return out;
  }
  int LiveCursors() {
    std::lock_guard lock(mu_);
    return static_cast<int>(cursors_.size());
  }

 private:
  struct Cursor {
    std::string ns;
    std::vector<Doc> rest;
  };
  struct Login {
    bool sha256 = true;
    std::string clientFirstBare, serverFirst, nonce;
  };

  void session(int fd) {
    ++connections;
    ++open;
    (void)ServeWireConn(fd, ctx_, [this](WireConn& io) { serve(io); });
    --open;
  }


  static Doc error(int code, const std::string& name, const std::string& msg) {
    return Doc{{"ok", 0.0}, {"errmsg", msg}, {"code", code}, {"codeName", name}};
  }
  static std::string text(const Doc& bin) {
    if (!bin.is_binary()) return "";
    return std::string(bin.get_binary().begin(), bin.get_binary().end());
  }
  static Doc binary(const std::string& s) { return Doc::binary(std::vector<uint8_t>(s.begin(), s.end()), 0); }

  static bool matches(const Doc& doc, const Doc& filter) {
    if (!filter.is_object()) return true;
    for (const auto& [k, v] : filter.items()) {
      auto it = doc.find(k);
      if (it == doc.end() || *it != v) return false;
    }
    return true;
  }

  Doc cursorReply(const std::string& ns, std::vector<Doc> docs) {
    Doc first = Doc::array();
    size_t i = 0;
    for (; i < docs.size() && i < batchSize; ++i) first.push_back(docs[i]);
    int64_t id = 0;
    if (i < docs.size()) {
      std::lock_guard lock(mu_);
      id = nextCursor_++;
      cursors_[id] = Cursor{ns, std::vector<Doc>(docs.begin() + static_cast<long>(i), docs.end())};
    }
    return Doc{{"cursor", {{"firstBatch", first}, {"id", static_cast<uint64_t>(id)}, {"ns", ns}}}, {"ok", 1.0}};
  }

  std::vector<Doc> documents(const std::string& db, const std::string& coll, const Doc& filter) {
    std::vector<Doc> out;
    if (auto it = collections.find(db + "." + coll); it != collections.end()) {
      for (const auto& d : it->second) {
        if (matches(d, filter)) out.push_back(d);
      }
    }
    return out;
  }

  Doc saslStart(const Doc& cmd, Login& login) {
    const std::string mechanism = cmd.value("mechanism", "");
    if (std::find(mechanisms.begin(), mechanisms.end(), mechanism) == mechanisms.end()) {
      return error(334, "MechanismUnavailable", "Received authentication for mechanism " + mechanism + " which is unknown or not enabled");
    }
    const std::string first = text(cmd.value("payload", Doc()));
    if (!first.starts_with("n,,")) return error(17, "ProtocolError", "bad client first message");
    login.sha256 = mechanism == "SCRAM-SHA-256";
    login.clientFirstBare = first.substr(3);
    namespace scram = morvelin::targets::mongowire::scram;
    const auto r = scram::Attribute(login.clientFirstBare, 'r');
    if (!r) return error(17, "ProtocolError", "bad client first message");
    unsigned char raw[18];
    RAND_bytes(raw, sizeof raw);
    login.nonce = *r + morvelin::urlx::Base64StdEncode(std::string_view(reinterpret_cast<char*>(raw), sizeof raw));
    login.serverFirst = "r=" + login.nonce + ",s=" + morvelin::urlx::Base64StdEncode(salt_) + ",i=4096";
    return Doc{{"conversationId", 1}, {"done", false}, {"payload", binary(login.serverFirst)}, {"ok", 1.0}};
  }

  Doc saslContinue(const Doc& cmd, Login& login, bool& authenticated) {
    namespace scram = morvelin::targets::mongowire::scram;
    const std::string final_ = text(cmd.value("payload", Doc()));
    if (authenticated) return Doc{{"conversationId", 1}, {"done", true}, {"payload", binary("")}, {"ok", 1.0}};
    const auto proofAt = final_.rfind(",p=");
    const auto c = scram::Attribute(final_, 'c');
    const auto r = scram::Attribute(final_, 'r');
    const auto p = scram::Attribute(final_, 'p');
    const auto n = scram::Attribute(login.clientFirstBare, 'n');
    auto proof = p ? morvelin::urlx::Base64StdDecode(*p) : morvelin::Result<std::string>(std::string());
    const bool sha256 = login.sha256;
    bool good = c == "biws" && r == login.nonce && proofAt != std::string::npos && proof && n &&
                *n == scram::SaslName(user_);
    std::string serverSignature;
    if (good) {
      const std::string salted =
          scram::SaltedPassword(sha256, scram::MechanismPassword(sha256, user_, password_), salt_, 4096);
      const std::string storedKey = scram::Hash(sha256, scram::Hmac(sha256, salted, "Client Key"));
      const std::string authMessage = login.clientFirstBare + "," + login.serverFirst + "," + final_.substr(0, proofAt);
      const std::string clientKey = scram::Xor(*proof, scram::Hmac(sha256, storedKey, authMessage));
      good = proof->size() == storedKey.size() && scram::Hash(sha256, clientKey) == storedKey;
      serverSignature = scram::Hmac(sha256, scram::Hmac(sha256, salted, "Server Key"), authMessage);
    }
    if (!good) {
      ++failedLogins;
      return error(18, "AuthenticationFailed", "Authentication failed.");
    }
    authenticated = true;
    ++logins;
    return Doc{{"conversationId", 1},
               {"done", true},
               {"payload", binary("v=" + morvelin::urlx::Base64StdEncode(serverSignature))},
               {"ok", 1.0}};
  }

  Doc answer(const Doc& cmd, Login& login, bool& authenticated) {
    const std::string name = cmd.begin().key();
    const std::string db = cmd.value("$db", "");
    if (name == "hello" || name == "isMaster" || name == "ismaster") {
      Doc r{{"helloOk", true}, {"isWritablePrimary", true}, {"maxWireVersion", 21}, {"minWireVersion", 0},
            {"maxBsonObjectSize", 16777216}, {"ok", 1.0}};
      if (cmd.contains("saslSupportedMechs")) r["saslSupportedMechs"] = mechanisms;
      return r;
    }
    if (name == "saslStart") return saslStart(cmd, login);
    if (name == "saslContinue") return saslContinue(cmd, login, authenticated);
    if (!user_.empty() && !authenticated) {
      return error(13, "Unauthorized", "command " + name + " requires authentication");
    }
    if (name == "ping") return Doc{{"ok", 1.0}};
    if (name == "find") {
      const std::string coll = cmd.value("find", "");
      return cursorReply(db + "." + coll, documents(db, coll, cmd.value("filter", Doc::object())));
    }
    if (name == "aggregate") {
      const std::string coll = cmd.value("aggregate", "");
      Doc filter = Doc::object();
      bool count = false;
      for (const auto& stage : cmd.value("pipeline", Doc::array())) {
        if (stage.contains("$match")) filter = stage["$match"];
        if (stage.contains("$group")) count = true;
      }
      auto docs = documents(db, coll, filter);
      if (count) {
        std::vector<Doc> out;
        if (!docs.empty()) out.push_back(Doc{{"_id", 1}, {"n", static_cast<int>(docs.size())}});
        return cursorReply(db + "." + coll, out);
      }
      return cursorReply(db + "." + coll, docs);
    }
    if (name == "getMore") {
      std::lock_guard lock(mu_);
      const int64_t id = cmd.at("getMore").get<int64_t>();
      auto it = cursors_.find(id);
      if (it == cursors_.end()) return error(43, "CursorNotFound", "cursor id " + std::to_string(id) + " not found");
      Doc next = Doc::array();
      size_t i = 0;
      for (; i < it->second.rest.size() && i < batchSize; ++i) next.push_back(it->second.rest[i]);
      it->second.rest.erase(it->second.rest.begin(), it->second.rest.begin() + static_cast<long>(i));
      const std::string ns = it->second.ns;
      const bool more = !it->second.rest.empty();
      if (!more) cursors_.erase(it);
      return Doc{{"cursor", {{"nextBatch", next}, {"id", static_cast<uint64_t>(more ? id : 0)}, {"ns", ns}}},
                 {"ok", 1.0}};
    }
    if (name == "killCursors") {
      std::lock_guard lock(mu_);
      for (const auto& id : cmd.value("cursors", Doc::array())) cursors_.erase(id.get<int64_t>());
      return Doc{{"ok", 1.0}};
    }
    if (name == "distinct") {
      Doc values = Doc::array();
      std::set<std::string> seen;
      const std::string key = cmd.value("key", "");
      for (const auto& d : documents(db, cmd.value("distinct", ""), cmd.value("query", Doc::object()))) {
        if (auto v = d.find(key); v != d.end() && seen.insert(v->dump()).second) values.push_back(*v);
      }
      return Doc{{"values", values}, {"ok", 1.0}};
    }
    if (name == "listCollections") {
      std::vector<Doc> names;
      for (const auto& [ns, docs] : collections) {
        if (ns.starts_with(db + ".")) names.push_back(Doc{{"name", ns.substr(db.size() + 1)}, {"type", "collection"}});
      }
      return cursorReply(db + ".$cmd.listCollections", names);
    }
    if (name == "listDatabases") {
      Doc dbs = Doc::array();
      std::set<std::string> names;
      for (const auto& [ns, docs] : collections) names.insert(ns.substr(0, ns.find('.')));
      for (const auto& n : names) dbs.push_back(Doc{{"name", n}, {"sizeOnDisk", 8192.0}, {"empty", false}});
      return Doc{{"databases", dbs}, {"totalSize", 8192.0 * double(names.size())}, {"ok", 1.0}};
    }
    if (name == "fail") return error(59, "CommandNotFound", "no such command: 'fail'");
    return Doc{{"command", name}, {"ok", 1.0}};
  }

  void serve(WireConn& io) {
    namespace wire = morvelin::targets::mongowire;
    Login login;
    bool authenticated = false;
    int32_t id = 1000;
    for (;;) {
      auto msg = wire::ReadMsg([&](char* out, size_t n) { return io.read(out, n); });
      if (!msg || msg->body.empty()) return;
      {
        std::lock_guard lock(mu_);
        commands_.push_back(msg->body);
      }
      const std::string name = msg->body.begin().key();
      if (!rawFor.empty() && name == rawFor) {
        if (!rawReply.empty()) {
          std::string raw = rawReply;
          // The reply answers this request.
          if (raw.size() >= 12) {
            std::string to;
            wire::PutI32(to, msg->requestID);
            raw.replace(8, 4, to);
          }
          if (!io.write(raw)) return;
        }
        char sink;
        while (io.read(&sink, 1)) {
        }
        return;
      }
      auto reply = wire::EncodeMsg(++id, msg->requestID, answer(msg->body, login, authenticated));
      if (!reply || !io.write(*reply)) return;
    }
  }

  std::string user_, password_, salt_;
  SSL_CTX* ctx_ = nullptr;
  std::mutex mu_;
  std::vector<Doc> commands_;
  std::map<int64_t, Cursor> cursors_;
  int64_t nextCursor_ = 7000000001;
  std::optional<morvelin::local_server::LoopbackListener> listener_;
};

}  // namespace fake
