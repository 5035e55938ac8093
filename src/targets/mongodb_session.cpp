#include "targets/mongodb_session.h"

#include <openssl/rand.h>

#include <algorithm>
#include <charconv>
#include <chrono>

#include "core/ascii.h"
#include "core/urlx.h"
#include "infra/dnsquery/dnsquery.h"
#include "infra/fsutil/fsutil.h"
#include "infra/saslprep/saslprep.h"

namespace morvelin::targets::mongo {

namespace {

constexpr size_t kMaxCaFile = 4 << 20;

Result<std::string> percentDecoded(std::string_view s, std::string_view what) {
  auto out = urlx::PathUnescape(s);
  if (!out) return Fail("invalid {} in the connection string", what);
  return *out;
}

struct Option {
  std::string name;   // lower case
  std::string value;  // percent-decoded
  std::string given;  // the name as written
};

// The "name=value" pairs of an options text ("a=1&b=2"), empty pairs skipped.
Result<std::vector<Option>> optionsOf(std::string_view text, std::string_view what) {
  std::vector<Option> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t amp = text.find('&', pos);
    if (amp == std::string_view::npos) amp = text.size();
    const std::string_view pair = text.substr(pos, amp - pos);
    pos = amp + 1;
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    MORVELIN_TRY(value, percentDecoded(eq == std::string_view::npos ? "" : pair.substr(eq + 1), what));
    out.push_back({AsciiLower(pair.substr(0, eq)), std::move(value), std::string(pair.substr(0, eq))});
  }
  return out;
}

Result<bool> boolOption(const std::string& name, const std::string& value) {
  const std::string v = AsciiLower(value);
  if (v == "true") return true;
  if (v == "false") return false;
  return Fail("option {} must be true or false", name);
}

Result<int> msOption(const std::string& name, const std::string& value) {
  int n = 0;
  auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc() || p != value.data() + value.size() || n < 0) {
    return Fail("option {} must be a non-negative number of milliseconds", name);
  }
  return n;
}

int secondsOf(int ms) { return ms <= 0 ? 0 : std::max(1, (ms + 999) / 1000); }

std::string serverError(const Doc& reply) {
  std::string msg;
  if (auto it = reply.find("errmsg"); it != reply.end() && it->is_string()) msg = it->get<std::string>();
  if (msg.empty()) msg = "command failed";
  if (auto it = reply.find("codeName"); it != reply.end() && it->is_string() && !it->get<std::string>().empty()) {
    return "(" + it->get<std::string>() + ") " + msg;
  }
  return msg;
}

bool okOf(const Doc& reply) {
  auto it = reply.find("ok");
  if (it == reply.end()) return false;
  if (it->is_number()) return it->get<double>() == 1;
  if (it->is_boolean()) return it->get<bool>();
  return false;
}

std::string randomNonce() {
  unsigned char raw[24];
  RAND_bytes(raw, sizeof raw);
  return urlx::Base64StdEncode(std::string_view(reinterpret_cast<char*>(raw), sizeof raw));
}

Doc binary(std::string_view s) { return Doc::binary(std::vector<uint8_t>(s.begin(), s.end()), 0); }

Result<std::string> payloadOf(const Doc& reply) {
  auto it = reply.find("payload");
  if (it == reply.end() || !it->is_binary()) return Fail("sasl reply without a payload");
  const auto& b = it->get_binary();
  return std::string(b.begin(), b.end());
}

Doc clientMetadata() {
  return Doc{{"driver", {{"name", "morvelin"}, {"version", "1"}}}, {"os", {{"type", "Linux"}}}};
}

}  // namespace

Result<ConnectionString> ParseURI(const std::string& uri) {
  constexpr std::string_view kScheme = "mongodb://", kSrvScheme = "mongodb+srv://";
  const bool srv = uri.starts_with(kSrvScheme);
  if (!srv && !uri.starts_with(kScheme)) return Fail("connection string must start with \"mongodb://\"");
  ConnectionString cs;
  std::string rest = uri.substr(srv ? kSrvScheme.size() : kScheme.size());
  // The user information ends at the last "@", so a "/", "?" or "@" left
  // unescaped in a password stays part of it (and out of the host list).
  const auto at = rest.rfind('@');
  std::string options;
  if (auto q = rest.find('?', at == std::string::npos ? 0 : at + 1); q != std::string::npos) {
    options = rest.substr(q + 1);
    rest.resize(q);
  }
  if (at != std::string::npos) {
    const std::string info = rest.substr(0, at);
    rest = rest.substr(at + 1);
    const auto colon = info.find(':');
    MORVELIN_TRY(user, percentDecoded(info.substr(0, colon), "user name"));
    cs.user = std::move(user);
    if (colon != std::string::npos) {
      MORVELIN_TRY(pw, percentDecoded(info.substr(colon + 1), "password"));
      cs.password = std::move(pw);
    }
  }
  std::string authority = rest;
  if (auto slash = rest.find('/'); slash != std::string::npos) {
    authority = rest.substr(0, slash);
    MORVELIN_TRY(db, percentDecoded(rest.substr(slash + 1), "database"));
    cs.database = std::move(db);
  }
  size_t pos = 0;
  if (srv) {
    if (authority.empty()) return Fail("the connection string names no host");
    if (authority.find_first_of(",:[]") != std::string::npos) {
      return Fail("a mongodb+srv connection string names one host, without a port");
    }
    cs.srvHost = AsciiLower(authority);
    while (cs.srvHost.ends_with('.')) cs.srvHost.pop_back();
    if (std::count(cs.srvHost.begin(), cs.srvHost.end(), '.') < 2 || cs.srvHost.find("..") != std::string::npos) {
      return Fail("the host of a mongodb+srv connection string needs at least three labels (host.domain.tld): \"{}\"",
                  authority);
    }
    pos = authority.size() + 1;
  }
  while (pos <= authority.size()) {
    size_t comma = authority.find(',', pos);
    if (comma == std::string::npos) comma = authority.size();
    std::string hp = authority.substr(pos, comma - pos);
    pos = comma + 1;
    if (hp.empty()) continue;
    std::string host = hp, port = "27017";
    if (hp.front() == '[') {
      const auto close = hp.find(']');
      if (close == std::string::npos) return Fail("invalid host \"{}\" in the connection string", hp);
      host = hp.substr(1, close - 1);
      if (close + 1 < hp.size()) {
        if (hp[close + 1] != ':') return Fail("invalid host \"{}\" in the connection string", hp);
        port = hp.substr(close + 2);
      }
    } else if (auto c = hp.rfind(':'); c != std::string::npos) {
      host = hp.substr(0, c);
      port = hp.substr(c + 1);
    }
    int n = 0;
    auto [p, ec] = std::from_chars(port.data(), port.data() + port.size(), n);
    if (host.empty() || ec != std::errc() || p != port.data() + port.size() || n < 1 || n > 65535) {
      return Fail("invalid host \"{}\" in the connection string", hp);
    }
    cs.hosts.emplace_back(host, port);
  }
  if (cs.hosts.empty() && !srv) return Fail("the connection string names no host");
  bool tlsSet = false;
  MORVELIN_TRY(pairs, optionsOf(options, "option value"));
  for (const auto& [name, value, given] : pairs) {
    if (name == "authsource") {
      cs.authSource = value;
    } else if (name == "authmechanism") {
      cs.mechanism = value;
    } else if (name == "tls" || name == "ssl") {
      MORVELIN_TRY(on, boolOption(name, value));
      cs.tls = on;
      tlsSet = true;
    } else if (name == "tlscafile") {
      cs.caFile = value;
      cs.tls = true;
      tlsSet = true;
    } else if (name == "connecttimeoutms") {
      MORVELIN_TRY(ms, msOption(name, value));
      cs.connectTimeoutMs = ms;
    } else if (name == "sockettimeoutms") {
      MORVELIN_TRY(ms, msOption(name, value));
      cs.socketTimeoutMs = ms;
    }
  }
  // A mongodb+srv address names a hosted cluster: TLS unless the string
  // turns it off.
  if (srv && !tlsSet) cs.tls = true;
  return cs;
}

Result<void> ResolveSeedList(const http_ex::CancelContext& ctx, ConnectionString& cs) {
  if (cs.srvHost.empty()) return {};
  const std::string service = "_mongodb._tcp." + cs.srvHost;
  auto records = dnsquery::LookupSRV(ctx, service);
  if (!records) return Fail(Wrapf(records.error(), "mongodb+srv: {}"));
  if (records->empty()) return Fail("mongodb+srv: no SRV record found for {}", service);
  // A record may only name hosts of the cluster's own domain, so that whoever
  // answers for the name cannot send the login elsewhere.
  const std::string parent = cs.srvHost.substr(cs.srvHost.find('.'));
  std::vector<std::pair<std::string, std::string>> hosts;
  for (const auto& r : *records) {
    const std::string target = AsciiLower(r.target);
    if (target.size() <= parent.size() || !target.ends_with(parent) || r.port == 0) {
      return Fail("mongodb+srv: the SRV record of {} names {}:{}, which is not in the domain {}", service, r.target,
                  r.port, parent.substr(1));
    }
    hosts.emplace_back(target, std::to_string(r.port));
  }
  auto txt = dnsquery::LookupTXT(ctx, cs.srvHost);
  if (!txt) return Fail(Wrapf(txt.error(), "mongodb+srv: {}"));
  if (txt->size() > 1) return Fail("mongodb+srv: {} has more than one TXT record", cs.srvHost);
  if (txt->size() == 1) {
    MORVELIN_TRY(pairs, optionsOf(txt->front(), "TXT option value"));
    for (const auto& [name, value, given] : pairs) {
      if (name == "authsource") {
        if (cs.authSource.empty()) cs.authSource = value;
      } else if (name == "replicaset") {
        // The client connects to whichever member is the primary: the
        // replica set's name has no further use here.
      } else {
        return Fail("mongodb+srv: the TXT record of {} sets the option \"{}\"; only authSource and replicaSet may be set there",
                    cs.srvHost, given);
      }
    }
  }
  cs.hosts = std::move(hosts);
  return {};
}

Result<std::unique_ptr<Client>> Client::Connect(const ConnectionString& cs) {
  if (!cs.mechanism.empty() && cs.mechanism != "SCRAM-SHA-256" && cs.mechanism != "SCRAM-SHA-1") {
    return Fail("authentication mechanism \"{}\" is not supported", cs.mechanism);
  }
  std::optional<sqldb::WireTLS> tls;
  if (cs.tls) {
    tls = sqldb::WireTLS{};
    if (cs.caFile.empty()) {
      tls->systemRoots = true;
    } else {
      auto pem = fsutil::ReadFile(cs.caFile, kMaxCaFile);
      if (!pem) return Fail(Wrapf(pem.error(), "read the trusted certificates: {}"));
      tls->rootsPem = std::move(*pem);
    }
  }
  const int connectSeconds = std::max(1, secondsOf(cs.connectTimeoutMs));
  auto seeds = cs.hosts;
  std::optional<Error> last;
  for (size_t i = 0; i < seeds.size() && i < 16; ++i) {
    const auto& [host, port] = seeds[i];
    std::unique_ptr<Client> c(new Client());
    c->socketTimeoutSeconds_ = secondsOf(cs.socketTimeoutMs);
    auto step = [&]() -> Result<Doc> {
      MORVELIN_TRY_VOID(c->socket_.Dial(host, port, connectSeconds));
      if (tls) {
        auto t = *tls;
        t.serverName = host;
        MORVELIN_TRY_VOID(c->socket_.StartTLS(t));
      }
      Doc hello{{"hello", 1}, {"helloOk", true}, {"client", clientMetadata()}};
      const std::string source = !cs.authSource.empty() ? cs.authSource : !cs.database.empty() ? cs.database : "admin";
      if (cs.user && cs.mechanism.empty()) hello["saslSupportedMechs"] = source + "." + *cs.user;
      return c->Command(http_ex::CancelContext::Background().WithTimeout(Seconds(connectSeconds)), "admin",
                        std::move(hello));
    };
    auto hello = step();
    if (!hello) {
      last = hello.error();
      continue;
    }
    const bool primary = mongowire::BoolField(*hello, "isWritablePrimary") || mongowire::BoolField(*hello, "ismaster");
    const bool router = mongowire::StringField(*hello, "msg") == "isdbgrid";
    if (!primary && !router && hello->contains("setName")) {
      // A secondary or an arbiter of a replica set: on to the primary it names.
      if (auto p = hello->find("primary"); p != hello->end() && p->is_string()) {
        const std::string hp = p->get<std::string>();
        const auto colon = hp.rfind(':');
        std::pair<std::string, std::string> next{hp.substr(0, colon),
                                                 colon == std::string::npos ? "27017" : hp.substr(colon + 1)};
        if (std::find(seeds.begin(), seeds.end(), next) == seeds.end()) seeds.push_back(next);
      }
      last = Error("server " + host + ":" + port + " is not the primary");
      continue;
    }
    if (cs.user) {
      if (auto a = c->authenticate(cs, *hello); !a) return Fail(a.error());
    }
    return c;
  }
  return Fail(last.value_or(Error("no server answered")));
}

Result<void> Client::authenticate(const ConnectionString& cs, const Doc& hello) {
  std::string mechanism = cs.mechanism;
  if (mechanism.empty()) {
    mechanism = "SCRAM-SHA-1";
    if (auto m = hello.find("saslSupportedMechs"); m != hello.end() && m->is_array()) {
      for (const auto& e : *m) {
        if (e.is_string() && e.get<std::string>() == "SCRAM-SHA-256") mechanism = "SCRAM-SHA-256";
      }
    }
  }
  const bool sha256 = mechanism == "SCRAM-SHA-256";
  const std::string source = !cs.authSource.empty() ? cs.authSource : !cs.database.empty() ? cs.database : "admin";
  auto fail = [&](const std::string& why) {
    return Fail("auth error: unable to authenticate using mechanism \"{}\": {}", mechanism, why);
  };
  std::string password = cs.password;
  if (sha256) {
    // SCRAM-SHA-256 hashes the SASLprep form of the password (SCRAM-SHA-1
    // hashes the MD5 digest of the password as given).
    auto prepared = saslprep::Prepare(cs.password);
    if (!prepared) return fail(prepared.error().Message());
    password = std::move(*prepared);
  }
  const auto ctx = http_ex::CancelContext::Background().WithTimeout(Seconds(30));
  const std::string nonce = randomNonce();
  const std::string clientFirstBare = "n=" + mongowire::scram::SaslName(*cs.user) + ",r=" + nonce;
  auto first = Command(ctx, source,
                       Doc{{"saslStart", 1},
                           {"mechanism", mechanism},
                           {"payload", binary("n,," + clientFirstBare)},
                           {"autoAuthorize", 1},
                           {"options", {{"skipEmptyExchange", true}}}});
  if (!first) return fail(first.error().Message());
  MORVELIN_TRY(serverFirst, payloadOf(*first));
  const auto r = mongowire::scram::Attribute(serverFirst, 'r');
  const auto s = mongowire::scram::Attribute(serverFirst, 's');
  const auto i = mongowire::scram::Attribute(serverFirst, 'i');
  if (!r || !s || !i || !r->starts_with(nonce) || r->size() == nonce.size()) {
    return fail("invalid server nonce or salt");
  }
  int iterations = 0;
  auto [p, ec] = std::from_chars(i->data(), i->data() + i->size(), iterations);
  if (ec != std::errc() || p != i->data() + i->size() || iterations < 4096 || iterations > 10000000) {
    return fail("invalid iteration count");
  }
  auto salt = urlx::Base64StdDecode(*s);
  if (!salt || salt->empty()) return fail("invalid salt");
  const std::string salted = mongowire::scram::SaltedPassword(
      sha256, mongowire::scram::MechanismPassword(sha256, *cs.user, password), *salt, iterations);
  auto proof = mongowire::scram::ClientProof(sha256, clientFirstBare, serverFirst, *r, salted,
                                             [](const std::string& b) { return urlx::Base64StdEncode(b); });
  const Doc conversation = first->contains("conversationId") ? (*first)["conversationId"] : Doc(1);
  auto second = Command(ctx, source,
                        Doc{{"saslContinue", 1}, {"conversationId", conversation}, {"payload", binary(proof.clientFinal)}});
  if (!second) return fail(second.error().Message());
  MORVELIN_TRY(serverFinal, payloadOf(*second));
  if (auto e = mongowire::scram::Attribute(serverFinal, 'e')) return fail(*e);
  const auto v = mongowire::scram::Attribute(serverFinal, 'v');
  auto signature = v ? urlx::Base64StdDecode(*v) : Result<std::string>(Fail("none"));
  if (!signature || *signature != proof.serverSignature) return fail("server signature does not match");
  bool done = mongowire::BoolField(*second, "done");
  for (int round = 0; !done && round < 2; ++round) {
    auto more = Command(ctx, source, Doc{{"saslContinue", 1}, {"conversationId", conversation}, {"payload", binary("")}});
    if (!more) return fail(more.error().Message());
    done = mongowire::BoolField(*more, "done");
  }
  if (!done) return fail("the conversation did not end");
  return {};
}

Result<Doc> Client::roundTrip(const http_ex::CancelContext& ctx, const std::string& database, Doc command) {
  if (closed_) return Fail("client is disconnected");
  if (ctx.Done()) return Fail("context deadline exceeded");
  int timeout = socketTimeoutSeconds_;
  if (auto d = ctx.Deadline()) {
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(*d - http_ex::CancelContext::Clock::now()).count();
    const int secs = static_cast<int>(std::max<int64_t>(1, left + 1));
    timeout = timeout == 0 ? secs : std::min(timeout, secs);
  }
  socket_.SetTimeout(timeout);
  command["$db"] = database;
  const int32_t id = ++requestID_;
  MORVELIN_TRY(msg, mongowire::EncodeMsg(id, 0, command));
  if (!socket_.Write(msg)) {
    Close();
    return Fail("connection closed or timed out");
  }
  auto reply = mongowire::ReadMsg([this](char* out, size_t n) { return socket_.Read(out, n); });
  if (!reply) {
    Close();
    return Fail(reply.error());
  }
  if (reply->responseTo != id) {
    Close();
    return Fail("reply to another request");
  }
  return std::move(reply->body);
}

Result<Doc> Client::Command(const http_ex::CancelContext& ctx, const std::string& database, Doc command) {
  MORVELIN_TRY(reply, roundTrip(ctx, database, std::move(command)));
  if (!okOf(reply)) return Fail(Error(serverError(reply)));
  return reply;
}

void Client::Close() {
  if (closed_) return;
  closed_ = true;
  socket_.Close();
}

Result<Cursor> Cursor::From(Client& client, const std::string& database, const Doc& reply) {
  auto c = reply.find("cursor");
  if (c == reply.end() || !c->is_object()) return Fail("reply without a cursor");
  Cursor out;
  out.client_ = &client;
  out.database_ = database;
  if (auto id = c->find("id"); id != c->end() && id->is_number_integer()) out.id_ = id->get<int64_t>();
  if (auto ns = c->find("ns"); ns != c->end() && ns->is_string()) {
    const std::string n = ns->get<std::string>();
    const auto dot = n.find('.');
    out.collection_ = dot == std::string::npos ? n : n.substr(dot + 1);
  }
  if (auto b = c->find("firstBatch"); b != c->end() && b->is_array()) out.batch_ = *b;
  return out;
}

Cursor::~Cursor() { Close(http_ex::CancelContext::Background().WithTimeout(Seconds(10))); }

Result<std::optional<Doc>> Cursor::Next(const http_ex::CancelContext& ctx) {
  while (next_ >= batch_.size()) {
    if (id_ == 0 || client_ == nullptr) return std::optional<Doc>();
    auto reply = client_->Command(ctx, database_,
                                  Doc{{"getMore", static_cast<uint64_t>(id_)}, {"collection", collection_}});
    if (!reply) {
      id_ = 0;
      return Fail(reply.error());
    }
    auto c = reply->find("cursor");
    if (c == reply->end() || !c->is_object()) {
      id_ = 0;
      return Fail("getMore reply without a cursor");
    }
    auto id = c->find("id");
    id_ = id != c->end() && id->is_number_integer() ? id->get<int64_t>() : 0;
    auto b = c->find("nextBatch");
    batch_ = b != c->end() && b->is_array() ? *b : Doc::array();
    next_ = 0;
  }
  Doc d = std::move(batch_[next_++]);
  if (!d.is_object()) return Fail("cursor returned a value that is not a document");
  return std::optional<Doc>(std::move(d));
}

void Cursor::Close(const http_ex::CancelContext& ctx) {
  if (id_ != 0 && client_ != nullptr) {
    (void)client_->Command(ctx, database_,
                           Doc{{"killCursors", collection_}, {"cursors", Doc::array({static_cast<uint64_t>(id_)})}});
  }
  id_ = 0;
  client_ = nullptr;
}

}  // namespace morvelin::targets::mongo
