// A MongoDB server for tests on 127.0.0.1 (plain or TLS), with a codec of
// its own (bson_codec.h): OP_MSG, and the OP_QUERY / OP_REPLY pair drivers
// open a connection with; hello and the legacy isMaster (with the
// mechanisms of a user and a speculative first login step), SCRAM-SHA-256
// and SCRAM-SHA-1 logins of one user checked against keys derived from its
// password, ping, find / aggregate / listCollections with cursors (getMore,
// killCursors), distinct, listDatabases, endSessions, and any other command
// answered {"ok": 1, "command": <its first key>} ("fail" answers
// CommandNotFound). Documents are Extended JSON values. Every command
// received is kept with its keys in their order on the wire.
#pragma once

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/testing/loopback_listener.h"
#include "fake/mongodb/bson_codec.h"
#include "fake/wire_conn.h"

namespace fake {

// Each connection runs session, which hands it to serve. That loops over readRequest, answer and
// reply, with a Login of its own, while the recorded commands and the cursors are shared by the
// connections under mu_. The public fields are read without a lock while answering (getMoreError
// apart), so a test fills them before it connects.
class MongoServer {
 public:
  using Doc = bson::Json;
  static constexpr int32_t kOpReply = 1, kOpQuery = 2004, kOpMsg = 2013;

  // With a certificate and its key: TLS only. An empty user: no login.
  MongoServer(std::string user, std::string password, X509* cert = nullptr, EVP_PKEY* key = nullptr)
      : user_(std::move(user)), password_(std::move(password)) {
    // The context must exist before the listener starts, because session reads ctx_ for each
    // connection it is given.
    if (cert != nullptr) ctx_ = NewServerTlsContext(cert, key);
    listener_.emplace([this](int fd) { session(fd); });
  }
  ~MongoServer() {
    // The listener goes first: its callback uses ctx_ and the other members, so the context may be
    // freed only when no more sessions can be started.
    listener_.reset();
    if (ctx_ != nullptr) SSL_CTX_free(ctx_);
  }
  std::string Port() const { return std::to_string(listener_->Port()); }
  std::string HostPort() const { return "127.0.0.1:" + Port(); }

  // Set before the first connection: "db.collection" to its documents,
  // database names for listDatabases, the mechanisms offered, the batch
  // size of cursors (a smaller batchSize of the client's wins).
  std::map<std::string, std::vector<Doc>> collections;
  // Both the list a hello reports and the list saslStart checks, so removing a name here also
  // makes a login with it fail.
  std::vector<std::string> mechanisms{"SCRAM-SHA-1", "SCRAM-SHA-256"};
  size_t batchSize = 101;
  // When set, the first getMore is answered with this error document.
  Doc getMoreError;
  // When set, the first command named so is answered with these raw bytes
  // (empty: no answer) and the connection then held until the client leaves.
  std::string rawFor;
  std::string rawReply;

  // connections counts up for good, while open drops again when a session ends. failedLogins
  // counts rejected saslContinue steps only; a refused saslStart leaves it alone.
  std::atomic<int> connections = 0, open = 0, logins = 0, failedLogins = 0;

  // An OP_MSG of one body section; its responseTo is set when it is sent
  // as the raw reply.
  static std::string Reply(const Doc& body, int32_t requestID = 1, int32_t responseTo = 0) {
    return frame(requestID, responseTo, kOpMsg, std::string(5, '\0') + bson::Encode(body));  // flags, kind 0
  }

  // Every command body received, in order.
  std::vector<Doc> Commands() {
    std::lock_guard lock(mu_);
    return commands_;
  }
  std::vector<Doc> CommandsNamed(const std::string& name) {
    std::vector<Doc> out;
    // Commands() returns a copy, so the lock is not held during the search. Only the first key
    // counts as the name: {"find": "c", "filter": {}} is found under "find" and not under
    // "filter".
    for (auto& c : Commands()) {
      if (!c.empty() && c.begin().key() == name) out.push_back(c);
    }
    return out;
  }
  // The opcodes of the requests received, in order.
  std::vector<int32_t> Opcodes() {
    std::lock_guard lock(mu_);
    return opcodes_;
  }
  // The mechanism of each login the server accepted, in order (a login
  // begun inside the hello counts as one).
  std::vector<std::string> LoginMechanisms() {
    std::lock_guard lock(mu_);
    return loginMechanisms_;
  }
  int LiveCursors() {
    // Counts cursors that still have documents to deliver. A result that fitted in its first batch
    // was never stored, and a drained or killed cursor is gone.
    std::lock_guard lock(mu_);
    return static_cast<int>(cursors_.size());
  }

 private:
  // A server's salts are 16 bytes for SCRAM-SHA-1 and 28 for SCRAM-SHA-256,
  // lengths a driver may insist on.
  static const char* saltFor(bool sha256) { return sha256 ? "fixed-salt-of-SCRAM-SHA-256!" : "fixed-test-salt!"; }
  // Sent to the client as i= and used to derive the salted password; the two must agree or no
  // proof would match.
  static constexpr int kIterations = 4096;

  // What is left of a result after its first batch. An entry in cursors_ never has an empty rest:
  // cursorReply stores one only when documents remain, and getMore erases it with the last batch.
  struct Cursor {
    std::string ns;
    std::vector<Doc> rest;
  };
  // The login state of one connection, local to serve and so used without a lock. An empty nonce
  // means no saslStart has succeeded yet. The two first messages are kept byte for byte because
  // the proof is computed over them.
  struct Login {
    bool sha256 = true;
    std::string mechanism;
    std::string clientFirstBare, serverFirst, nonce;
    bool authenticated = false;
  };
  // requestID goes back as the responseTo of the reply, opcode picks the form of the reply, and
  // the first key of body is the command name.
  struct Request {
    int32_t requestID = 0, opcode = 0;
    Doc body;
  };

  static std::string frame(int32_t requestID, int32_t responseTo, int32_t opcode, const std::string& rest) {
    std::string m;
    // The length field counts the 16 header bytes too, so a rest of 30 bytes is sent as 46.
    bson::putLE(m, 16 + rest.size(), 4);
    bson::putLE(m, static_cast<uint32_t>(requestID), 4);
    bson::putLE(m, static_cast<uint32_t>(responseTo), 4);
    bson::putLE(m, static_cast<uint32_t>(opcode), 4);
    return m + rest;
  }

  // One request: an OP_MSG (document sequences join the body as arrays
  // under their names) or an OP_QUERY of a command ("<db>.$cmd").
  static std::optional<Request> readRequest(WireConn& io) {
    char header[16];
    if (!io.read(header, sizeof header)) return std::nullopt;
    const auto length = static_cast<int32_t>(bson::getLE(header, 4));
    // The least length is the 16 byte header, 4 bytes of flags and one section kind byte. The
    // upper bound is the maxMessageSizeBytes told in hello and is checked before the buffer is
    // allocated.
    if (length < 21 || length > 48000000) return std::nullopt;
    std::string rest(static_cast<size_t>(length) - 16, '\0');
    if (!io.read(rest.data(), rest.size())) return std::nullopt;
    Request r;
    r.requestID = static_cast<int32_t>(bson::getLE(header + 4, 4));
    r.opcode = static_cast<int32_t>(bson::getLE(header + 12, 4));
    // The decoder and substr throw on malformed input. The exception is swallowed and ends in
    // nullopt, on which serve closes the connection without an answer.
    try {
      if (r.opcode == kOpMsg) {
        const auto flags = static_cast<uint32_t>(bson::getLE(rest.data(), 4));
        // Flag bit 0 says that a 4 byte checksum follows the sections. It is cut off here,
        // unverified, so that it is not read as another section.
        size_t end = rest.size() - ((flags & 1) != 0 ? 4 : 0), pos = 4;
        // Sequences are collected apart and joined after the loop, because a body section assigns
        // r.body whole and would wipe out any sequence that came before it.
        Doc sequences = Doc::object();
        while (pos < end) {
          const char kind = rest[pos++];
          if (kind == 0) {
            size_t used = 0;
            r.body = bson::Decode(std::string_view(rest).substr(pos, end - pos), &used);
            pos += used;
          } else if (kind == 1) {
            if (end - pos < 4) return std::nullopt;
            // The size counts its own 4 bytes, so an empty name with its terminator and no
            // documents gives the minimum of 5.
            const size_t size = bson::getLE(rest.data() + pos, 4);
            if (size < 5 || size > end - pos) return std::nullopt;
            const size_t stop = pos + size;
            pos += 4;
            const size_t z = rest.find('\0', pos);
            // The terminator has to lie inside this section; one found later belongs to other
            // data.
            if (z == std::string::npos || z >= stop) return std::nullopt;
            const std::string id = rest.substr(pos, z - pos);
            pos = z + 1;
            Doc docs = Doc::array();
            while (pos < stop) {
              size_t used = 0;
              // The view ends at stop, so a document cannot be read past its own section, and used
              // tells where the next one begins.
              docs.push_back(bson::Decode(std::string_view(rest).substr(pos, stop - pos), &used));
              pos += used;
            }
            sequences[id] = docs;
          } else {
            return std::nullopt;
          }
        }
        // The callers take body.begin().key() as the command name without a check, so an empty
        // body must not get through.
        if (!r.body.is_object() || r.body.empty()) return std::nullopt;
        // New names are added behind the keys of the body, which leaves the command name first.
        for (auto& [id, docs] : sequences.items()) r.body[id] = docs;
        return r;
      }
      if (r.opcode == kOpQuery) {
        // The first 4 bytes are the flags; the collection name follows, ended by a null byte.
        const size_t z = rest.find('\0', 4);
        if (z == std::string::npos) return std::nullopt;
        const std::string ns = rest.substr(4, z - 4);
        if (!ns.ends_with(".$cmd")) return std::nullopt;
        // Skips the null byte and two 4 byte integers, the number to skip and the number to
        // return.
        r.body = bson::Decode(std::string_view(rest).substr(z + 1 + 8));
        if (r.body.empty()) return std::nullopt;
        // A wrapped query carries the command under "$query".
        if (r.body.contains("$query")) r.body = Doc(r.body["$query"]);
        // Puts the database where OP_MSG carries it, so answer needs only one way to find it:
        // "admin.$cmd" less its last 5 characters gives "admin".
        r.body["$db"] = ns.substr(0, ns.size() - 5);
        return r;
      }
    } catch (const std::exception&) {
    }
    return std::nullopt;
  }

  // Answers in the form the request came in: an OP_QUERY gets an OP_REPLY with one document,
  // anything else an OP_MSG. In both, responseTo is the requestID of the request.
  static std::string reply(const Request& to, int32_t id, const Doc& body) {
    if (to.opcode == kOpQuery) {
      std::string rest;
      bson::putLE(rest, 0, 4);  // response flags
      bson::putLE(rest, 0, 8);  // cursor id
      bson::putLE(rest, 0, 4);  // starting from
      bson::putLE(rest, 1, 4);  // documents returned
      return frame(id, to.requestID, kOpReply, rest + bson::Encode(body));
    }
    return Reply(body, id, to.requestID);
  }

  // Runs once per accepted connection and returns when the client has left or serve gives up.
  void session(int fd) {
    ++connections;
    ++open;
    (void)ServeWireConn(fd, ctx_, [this](WireConn& io) { serve(io); });
    --open;
  }

  // The ok of 0.0 is what marks a failure, and hello tests for it when it judges a speculative
  // login step.
  static Doc error(int code, const std::string& name, const std::string& msg) {
    return Doc{{"ok", 0.0}, {"errmsg", msg}, {"code", code}, {"codeName", name}};
  }

  // Plain equality on top-level fields: {"a": 1} matches {"a": 1, "b": 2}. A missing field never
  // matches, and operators are not evaluated, so {"a": {"$gt": 0}} matches only a document whose a
  // is that very object. A filter that is no object, such as null, matches everything.
  static bool matches(const Doc& doc, const Doc& filter) {
    if (!filter.is_object()) return true;
    for (const auto& [k, v] : filter.items()) {
      auto it = doc.find(k);
      if (it == doc.end() || *it != v) return false;
    }
    return true;
  }

  // Looks for batchSize inside the object under key first ("cursor" for aggregate), then at the
  // top level, as find and getMore send it; those pass "" as the key. With the default of 101, a
  // request for 2 gives 2 and one for 500 gives 101.
  size_t batchFor(const Doc& cmd, const char* key) const {
    size_t n = batchSize;
    if (auto it = cmd.find(key); it != cmd.end() && it->is_object() && it->contains("batchSize")) {
      n = std::min(n, static_cast<size_t>(bson::Integer((*it)["batchSize"])));
    } else if (it = cmd.find("batchSize"); it != cmd.end()) {
      const auto asked = bson::Integer(*it);
      // Zero or a negative number leaves the server's own size in force.
      if (asked > 0) n = std::min(n, static_cast<size_t>(asked));
    }
    // At least one document per batch, so that each getMore shortens the cursor and a client's
    // loop comes to an end.
    return std::max<size_t>(n, 1);
  }

  // Five documents with a batch of 2 give a firstBatch of two, and the other three are stored
  // under a new id. If everything fits, the id stays 0, which tells the driver not to send
  // getMore. It locks mu_ itself, so a caller must not hold it.
  Doc cursorReply(const std::string& ns, std::vector<Doc> docs, size_t batch) {
    Doc first = Doc::array();
    size_t i = 0;
    for (; i < docs.size() && i < batch; ++i) first.push_back(docs[i]);
    int64_t id = 0;
    if (i < docs.size()) {
      std::lock_guard lock(mu_);
      id = nextCursor_++;
      cursors_[id] = Cursor{ns, std::vector<Doc>(docs.begin() + static_cast<long>(i), docs.end())};
    }
    return Doc{{"cursor", {{"firstBatch", first}, {"id", bson::Long(id)}, {"ns", ns}}}, {"ok", 1.0}};
  }

  // An unknown collection gives an empty list and no error. The map is read without a lock, hence
  // the rule to fill it before the first connection.
  std::vector<Doc> documents(const std::string& db, const std::string& coll, const Doc& filter) {
    std::vector<Doc> out;
    if (auto it = collections.find(db + "." + coll); it != collections.end()) {
      for (const auto& d : it->second) {
        if (matches(d, filter)) out.push_back(d);
      }
    }
    return out;
  }

  // --- SCRAM (RFC 5802, RFC 7677) ----------------------------------------------

  static const EVP_MD* md(bool sha256) { return sha256 ? EVP_sha256() : EVP_sha1(); }
  // Returns the raw bytes, 32 for SHA-256 and 20 for SHA-1, not hex.
  static std::string hmac(bool sha256, const std::string& key, const std::string& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    HMAC(md(sha256), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &n);
    return std::string(reinterpret_cast<char*>(out), n);
  }
  // Takes the algorithm itself and not the sha256 flag, because salted also needs MD5.
  static std::string digest(const EVP_MD* m, const std::string& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), out, &n, m, nullptr);
    return std::string(reinterpret_cast<char*>(out), n);
  }
  // The attribute `name` of a SCRAM message ("a=...,b=...").
  static std::optional<std::string> attribute(const std::string& msg, char name) {
    size_t pos = 0;
    while (pos <= msg.size()) {
      // When no comma is left, the end of the message closes the piece, and pos then moves past it
      // and ends the loop. In "c=biws,r=abc", looking for r skips the piece at 0 and returns "abc"
      // from the one at 7.
      const size_t comma = std::min(msg.find(',', pos), msg.size());
      // Only the first "=" separates name and value, so base64 padding at the end of a value is
      // kept.
      if (comma - pos >= 2 && msg[pos] == name && msg[pos + 1] == '=')
        return msg.substr(pos + 2, comma - pos - 2);
      pos = comma + 1;
    }
    return std::nullopt;
  }
  // The user name as a SCRAM message carries it.
  std::string saslUser() const {
    std::string out;
    // Commas and equal signs have a meaning in the message, so "a,b=c" becomes "a=2Cb=3Dc".
    // saslContinue compares this escaped form with what the client sent, and nothing has to be
    // unescaped.
    for (char c : user_) out += c == '=' ? "=3D" : c == ',' ? "=2C" : std::string(1, c);
    return out;
  }
  // The salted password: SCRAM-SHA-1 of MongoDB hashes hex(MD5(user:mongo:password)).
  std::string salted(bool sha256) const {
    std::string password = password_;
    if (!sha256) password = bson::detail::hexOf(digest(EVP_md5(), user_ + ":mongo:" + password_));
    // The key is as long as the output of the hash in use, which is the length SCRAM requires.
    std::string out(sha256 ? 32 : 20, '\0');
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                      reinterpret_cast<const unsigned char*>(saltFor(sha256)),
                      static_cast<int>(std::strlen(saltFor(sha256))),
                      kIterations, md(sha256), static_cast<int>(out.size()),
                      reinterpret_cast<unsigned char*>(out.data()));
    return out;
  }

  // First login step, reached by a saslStart command or from inside a hello. It fills login with
  // all that saslContinue needs; the user name is not checked until then.
  Doc saslStart(const Doc& cmd, Login& login) {
    const std::string mechanism = cmd.value("mechanism", "");
    if (std::find(mechanisms.begin(), mechanisms.end(), mechanism) == mechanisms.end()) {
      return error(334, "MechanismUnavailable",
                   "Received authentication for mechanism " + mechanism + " which is unknown or not enabled");
    }
    const std::string first = bson::BinaryBytes(cmd.value("payload", Doc()));
    // Drops the 3 bytes of the "n,," prefix, which means no channel binding; the length test keeps
    // substr from throwing on a shorter payload.
    const auto r = attribute(first.size() > 3 ? first.substr(3) : "", 'r');
    if (!first.starts_with("n,,") || !r) return error(17, "ProtocolError", "bad client first message");
    login.sha256 = mechanism == "SCRAM-SHA-256";
    login.mechanism = mechanism;
    login.clientFirstBare = first.substr(3);
    unsigned char raw[18];
    RAND_bytes(raw, sizeof raw);
    // The client's nonce comes first and the server's part is appended, as the client checks. 18
    // random bytes make 24 base64 characters without padding.
    login.nonce = *r + bson::Base64(std::string_view(reinterpret_cast<char*>(raw), sizeof raw));
    login.serverFirst =
        "r=" + login.nonce + ",s=" + bson::Base64(saltFor(login.sha256)) + ",i=" + std::to_string(kIterations);
    return Doc{
        {"conversationId", 1}, {"done", false}, {"payload", bson::Binary(login.serverFirst)}, {"ok", 1.0}};
  }

  // Second login step: checks the client's proof without ever seeing the password and answers with
  // the server's own signature. All failures give the same error, be it the user, the nonce or the
  // proof.
  Doc saslContinue(const Doc& cmd, Login& login) {
    const std::string final_ = bson::BinaryBytes(cmd.value("payload", Doc()));
    // Some drivers send one more empty message after the signature. It is answered as done and not
    // counted as another login.
    if (login.authenticated)
      return Doc{{"conversationId", 1}, {"done", true}, {"payload", bson::Binary("")}, {"ok", 1.0}};
    // The signed text is the final message without its proof: "c=biws,r=N,p=X" is cut to
    // "c=biws,r=N".
    const auto proofAt = final_.rfind(",p=");
    const auto p = attribute(final_, 'p');
    // "biws" is base64 of "n,,", the prefix saslStart accepted. The test for an empty nonce turns
    // down a saslContinue that no saslStart came before.
    bool good = login.nonce.size() > 0 && attribute(final_, 'c') == "biws" &&
                attribute(final_, 'r') == login.nonce && proofAt != std::string::npos && p &&
                attribute(login.clientFirstBare, 'n') == saslUser();
    std::string serverSignature;
    if (good) {
      const bool sha = login.sha256;
      const std::string key = salted(sha);
      // The stored key is the hash of the client key, so the client can prove it knows the client
      // key without sending it.
      const std::string storedKey = digest(md(sha), hmac(sha, key, "Client Key"));
      const std::string authMessage =
          login.clientFirstBare + "," + login.serverFirst + "," + final_.substr(0, proofAt);
      std::string proof;
      try {
        // A proof that is not base64 stays empty and then fails the length test below, as any
        // wrong proof does.
        proof = bson::Unbase64(*p);
      } catch (const std::exception&) {
      }
      const std::string signature = hmac(sha, storedKey, authMessage);
      std::string clientKey = proof;
      // The client sent its key XORed with this signature, so a second XOR gives the key back; its
      // hash must then equal the stored key.
      for (size_t i = 0; i < clientKey.size() && i < signature.size(); ++i) clientKey[i] ^= signature[i];
      good = proof.size() == storedKey.size() && digest(md(sha), clientKey) == storedKey;
      // Lets the client check in turn that the server knows the password's key.
      serverSignature = hmac(sha, hmac(sha, key, "Server Key"), authMessage);
    }
    if (!good) {
      ++failedLogins;
      return error(18, "AuthenticationFailed", "Authentication failed.");
    }
    login.authenticated = true;
    {
      std::lock_guard lock(mu_);
      loginMechanisms_.push_back(login.mechanism);
    }
    ++logins;
    return Doc{{"conversationId", 1},
               {"done", true},
               {"payload", bson::Binary("v=" + bson::Base64(serverSignature))},
               {"ok", 1.0}};
  }

  Doc hello(const std::string& name, const Doc& cmd, Login& login) {
    Doc r{{"helloOk", true}};
    // The field is named after the command: isWritablePrimary for hello, ismaster for both legacy
    // spellings.
    r[name == "hello" ? "isWritablePrimary" : "ismaster"] = true;
    r.update(Doc{{"maxBsonObjectSize", 16777216},
                 {"maxMessageSizeBytes", 48000000},
                 {"maxWriteBatchSize", 100000},
                 {"localTime", {{"$date", bson::Long(1735689600000)}}},
                 {"logicalSessionTimeoutMinutes", 30},
                 {"connectionId", connections.load()},
                 {"minWireVersion", 0},
                 {"maxWireVersion", 21},
                 {"readOnly", false}});
    if (cmd.contains("saslSupportedMechs")) r["saslSupportedMechs"] = mechanisms;
    // The embedded saslStart works on the connection's own login, so the client can go straight on
    // with saslContinue and save a round trip.
    if (auto it = cmd.find("speculativeAuthenticate");
        it != cmd.end() && it->is_object() && it->contains("saslStart")) {
      Doc first = saslStart(*it, login);
      // A failed first step is left out and the hello still succeeds; the client then starts an
      // ordinary login.
      if (first.value("ok", 0.0) == 1.0) r["speculativeAuthenticate"] = first;
    }
    r["ok"] = 1.0;
    return r;
  }

  // Picks the answer by the first key. What it throws, such as a missing or mistyped field, serve
  // turns into a BadValue reply.
  Doc answer(const Doc& cmd, Login& login) {
    const std::string name = cmd.begin().key();
    const std::string db = cmd.value("$db", "");
    if (name == "hello" || name == "isMaster" || name == "ismaster") return hello(name, cmd, login);
    if (name == "saslStart") return saslStart(cmd, login);
    if (name == "saslContinue") return saslContinue(cmd, login);
    // Placed after hello and the two login commands, which have to work before a login. With an
    // empty user nothing is refused.
    if (!user_.empty() && !login.authenticated) {
      return error(13, "Unauthorized", "command " + name + " requires authentication");
    }
    if (name == "ping" || name == "endSessions") return Doc{{"ok", 1.0}};
    if (name == "find") {
      const std::string coll = cmd.value("find", "");
      return cursorReply(db + "." + coll, documents(db, coll, cmd.value("filter", Doc::object())),
                         batchFor(cmd, ""));
    }
    if (name == "aggregate") {
      const std::string coll = cmd.value("aggregate", "");
      Doc filter = Doc::object();
      bool count = false;
      for (const auto& stage : cmd.value("pipeline", Doc::array())) {
        // A later $match replaces an earlier one; stages other than $match and $group are ignored.
        if (stage.contains("$match")) filter = stage["$match"];
        if (stage.contains("$group")) count = true;
      }
      auto docs = documents(db, coll, filter);
      // Any $group is answered as a count: three matching documents give [{"_id": 1, "n": 3}],
      // whatever the stage asks for. No match gives no document, not a count of 0.
      if (count) {
        std::vector<Doc> out;
        if (!docs.empty()) out.push_back(Doc{{"_id", 1}, {"n", static_cast<int>(docs.size())}});
        return cursorReply(db + "." + coll, out, batchFor(cmd, "cursor"));
      }
      return cursorReply(db + "." + coll, docs, batchFor(cmd, "cursor"));
    }
    if (name == "getMore") {
      // Held to the end of the command, so two connections reading the same cursor get different
      // documents. Nothing called below may lock mu_ again.
      std::lock_guard lock(mu_);
      if (!getMoreError.is_null()) {
        Doc e = getMoreError;
        // Cleared so that the error is given once; the cursor is untouched, and a repeated getMore
        // goes on where the last batch ended.
        getMoreError = nullptr;
        return e;
      }
      const int64_t id = bson::Integer(cmd.at("getMore"));
      auto it = cursors_.find(id);
      if (it == cursors_.end())
        return error(43, "CursorNotFound", "cursor id " + std::to_string(id) + " not found");
      Doc next = Doc::array();
      size_t i = 0;
      const size_t batch = batchFor(cmd, "");
      for (; i < it->second.rest.size() && i < batch; ++i) next.push_back(it->second.rest[i]);
      it->second.rest.erase(it->second.rest.begin(), it->second.rest.begin() + static_cast<long>(i));
      // Copied before the erase below, which destroys the cursor.
      const std::string ns = it->second.ns;
      const bool more = !it->second.rest.empty();
      // With three documents left and a batch of 2, the first getMore returns two and the same id,
      // the second returns one and id 0. A third finds no cursor and gets CursorNotFound.
      if (!more) cursors_.erase(it);
      return Doc{{"cursor", {{"nextBatch", next}, {"id", bson::Long(more ? id : 0)}, {"ns", ns}}},
                 {"ok", 1.0}};
    }
    if (name == "killCursors") {
      std::lock_guard lock(mu_);
      // Erasing an unknown id does nothing, so killing a finished cursor still succeeds.
      for (const auto& id : cmd.value("cursors", Doc::array())) cursors_.erase(bson::Integer(id));
      return Doc{{"ok", 1.0}};
    }
    if (name == "distinct") {
      Doc values = Doc::array();
      std::set<std::string> seen;
      const std::string key = cmd.value("key", "");
      for (const auto& d : documents(db, cmd.value("distinct", ""), cmd.value("query", Doc::object()))) {
        // Values are compared by their JSON text, so 1 and "1" are different. They keep the order
        // of their first appearance, and documents without the field are passed over.
        if (auto v = d.find(key); v != d.end() && seen.insert(v->dump()).second) values.push_back(*v);
      }
      return Doc{{"values", values}, {"ok", 1.0}};
    }
    if (name == "listCollections") {
      std::vector<Doc> names;
      for (const auto& [ns, docs] : collections) {
        // The dot is part of the prefix, so database "shop" does not pick up "shop2.items";
        // "shop.items" is listed as "items".
        if (ns.starts_with(db + "."))
          names.push_back(Doc{{"name", ns.substr(db.size() + 1)}, {"type", "collection"}});
      }
      return cursorReply(db + ".$cmd.listCollections", names, batchFor(cmd, "cursor"));
    }
    if (name == "listDatabases") {
      Doc dbs = Doc::array();
      std::set<std::string> names;
      // The database name ends at the first dot, as a collection name may have dots of its own.
      // The set folds "shop.a" and "shop.b" into one "shop".
      for (const auto& [ns, docs] : collections) names.insert(ns.substr(0, ns.find('.')));
      for (const auto& n : names) dbs.push_back(Doc{{"name", n}, {"sizeOnDisk", 8192.0}, {"empty", false}});
      return Doc{{"databases", dbs}, {"totalSize", 8192.0 * double(names.size())}, {"ok", 1.0}};
    }
    if (name == "fail") return error(59, "CommandNotFound", "no such command: 'fail'");
    return Doc{{"command", name}, {"ok", 1.0}};
  }

  // Handles one request at a time until reading or writing fails, so replies leave in the order of
  // the requests.
  void serve(WireConn& io) {
    Login login;
    int32_t id = 1000;
    for (;;) {
      auto req = readRequest(io);
      if (!req) return;
      {
        // Recorded before the answer is sent, so a test that has its reply will find the command
        // in Commands(). The block releases the lock before answer, which takes it again for some
        // commands.
        std::lock_guard lock(mu_);
        commands_.push_back(req->body);
        opcodes_.push_back(req->opcode);
      }
      const std::string name = req->body.begin().key();
      if (!rawFor.empty() && name == rawFor) {
        if (!rawReply.empty()) {
          std::string raw = rawReply;
          if (raw.size() >= 12) {  // the reply answers this request
            std::string to;
            bson::putLE(to, static_cast<uint32_t>(req->requestID), 4);
            // Bytes 8 to 11 of the header are responseTo, which a test cannot know beforehand.
            // Anything shorter than 12 bytes is sent unchanged.
            raw.replace(8, 4, to);
          }
          if (!io.write(raw)) return;
        }
        char sink;
        // Reads and drops input to keep the connection open: the client sees a silent or broken
        // server and not a closed socket.
        while (io.read(&sink, 1)) {
        }
        return;
      }
      std::string out;
      try {
        out = reply(*req, ++id, answer(req->body, login));
      } catch (const std::exception& e) {
        out = reply(*req, ++id, error(2, "BadValue", e.what()));
      }
      if (!io.write(out)) return;
    }
  }

  std::string user_, password_;
  SSL_CTX* ctx_ = nullptr;
  // Guards the recorded lists and the cursors below, and getMoreError during a getMore. It is not
  // recursive.
  std::mutex mu_;
  std::vector<Doc> commands_;
  std::vector<int32_t> opcodes_;
  std::vector<std::string> loginMechanisms_;
  std::map<int64_t, Cursor> cursors_;
  // Larger than 32 bits can hold, so a client that cuts the id short would name a cursor that does
  // not exist.
  int64_t nextCursor_ = 7000000001;
  // Declared last, so it starts out empty and is filled in the constructor's body, when the
  // members its callback uses are already built.
  std::optional<morvelin::local_server::LoopbackListener> listener_;
};

}  // namespace fake
