#include "remote/sqldb/hana.h"

#include <netdb.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "core/urlx.h"
#include "infra/http_ex/retry.h"
#include "remote/sqldb/hana_wire.h"
#include "remote/sqldb/wire_stream.h"

namespace morvelin::sqldb {
namespace {

using hana::Message;

constexpr std::string_view kMechanism = "SCRAMSHA256";
constexpr std::string_view kPingStatement = "SELECT 1 FROM DUMMY";
constexpr int kTimeoutSeconds = 30;

std::string Sha256(std::string_view data) {
  unsigned char out[32];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), out, &n, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<char*>(out), n);
}

std::string HmacSha256(std::string_view key, std::string_view data) {
  unsigned char out[32];
  unsigned int n = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), out, &n);
  return std::string(reinterpret_cast<char*>(out), n);
}

// The connection's socket as the wire code reads and writes it.
class Stream final : public hana::ByteStream {
 public:
  WireStream socket;
  bool Write(std::string_view data) override { return socket.Write(data); }
  bool Read(char* out, size_t n) override { return socket.Read(out, n); }
};

class HanaConn final : public Conn {
 public:
  HanaConn(std::unique_ptr<Stream> stream, int64_t session) : stream_(std::move(stream)), session_(session) {}
  ~HanaConn() override {
    Message bye;
    bye.sessionId = session_;
    bye.messageType = hana::kDisconnect;
    hana::WriteMessage(*stream_, bye, ++packet_);
  }

  bool Ping(std::string* err) override { return execute(std::string(kPingStatement), err); }
  bool Exec(const std::string& sql, int64_t* affected, std::string* err) override {
    if (affected != nullptr) *affected = 0;
    return execute(sql, err);
  }
  bool Query(const std::string& sql, Rows*, std::string* err) override {
    *err = "hanadb: queries are not supported by this connector";
    return false;
  }

 private:
  bool execute(const std::string& sql, std::string* err) {
    std::lock_guard lock(mu_);
    Message req;
    req.sessionId = session_;
    req.messageType = hana::kExecuteDirect;
    req.parts.push_back({hana::kPartCommand, 1, sql});
    auto reply = hana::RoundTrip(*stream_, req, ++packet_);
    if (!reply) {
      *err = reply.error().Message();
      return false;
    }
    return true;
  }
  std::mutex mu_;
  std::unique_ptr<Stream> stream_;
  int64_t session_;
  int32_t packet_ = 0;
};

Result<std::string> Unescape(std::string_view s) { return urlx::QueryUnescape(s); }

}  // namespace

std::string HanaClientProof(std::string_view password, std::string_view salt, std::string_view serverKey,
                            std::string_view clientKey) {
  const std::string key = Sha256(HmacSha256(password, salt));
  const std::string signature =
      HmacSha256(Sha256(key), std::string(salt) + std::string(serverKey) + std::string(clientKey));
  std::string proof(key.size(), '\0');
  for (size_t i = 0; i < key.size(); ++i) proof[i] = static_cast<char>(signature[i] ^ key[i]);
  return proof;
}

std::string HanaConnectionString(std::string_view user, std::string_view password, std::string_view host,
                                 std::string_view port) {
  return "hdb://" + urlx::QueryEscape(user) + ":" + urlx::QueryEscape(password) + "@" + std::string(host) + ":" +
         std::string(port);
}

Result<HanaConnector> HanaConnector::New(std::string_view dsn) {
  // The text holds the password: errors never repeat it.
  constexpr std::string_view kScheme = "hdb://";
  if (!dsn.starts_with(kScheme)) return Fail("hanadb: invalid connection string: scheme must be hdb");
  std::string_view rest = dsn.substr(kScheme.size());
  if (auto slash = rest.find_first_of("/?"); slash != std::string_view::npos) rest = rest.substr(0, slash);
  HanaConnector c;
  if (auto at = rest.rfind('@'); at != std::string_view::npos) {
    std::string_view userinfo = rest.substr(0, at);
    rest = rest.substr(at + 1);
    auto colon = userinfo.find(':');
    auto user = Unescape(userinfo.substr(0, colon));
    auto pass = Unescape(colon == std::string_view::npos ? "" : userinfo.substr(colon + 1));
    if (!user || !pass) return Fail("hanadb: invalid connection string: bad escape in user information");
    c.user_ = *user;
    c.password_ = *pass;
  }
  auto colon = rest.rfind(':');
  if (colon == std::string_view::npos || colon + 1 == rest.size()) {
    return Fail("hanadb: invalid connection string: missing port");
  }
  c.host_ = std::string(rest.substr(0, colon));
  c.port_ = std::string(rest.substr(colon + 1));
  if (c.host_.size() > 2 && c.host_.front() == '[' && c.host_.back() == ']') c.host_ = c.host_.substr(1, c.host_.size() - 2);
  if (c.host_.empty()) return Fail("hanadb: invalid connection string: missing host");
  return c;
}

Result<std::unique_ptr<Conn>> HanaConnector::Connect() const {
  auto stream = std::make_unique<Stream>();
  MORVELIN_TRY_VOID(stream->socket.Dial(host_, port_, kTimeoutSeconds));
  if (tls_) MORVELIN_TRY_VOID(stream->socket.StartTLS(*tls_));
  MORVELIN_TRY_VOID(hana::Handshake(*stream));

  std::string clientKey(64, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(clientKey.data()), static_cast<int>(clientKey.size()));
  Message auth;
  auth.messageType = hana::kAuthenticate;
  auth.parts.push_back({hana::kPartAuthentication, 1, hana::EncodeFields({user_, std::string(kMechanism), clientKey})});
  MORVELIN_TRY(challenge, hana::RoundTrip(*stream, auth, 0));
  const hana::Part* part = challenge.Find(hana::kPartAuthentication);
  if (part == nullptr) return Fail("hanadb: authentication reply without authentication data");
  MORVELIN_TRY(fields, hana::DecodeFields(part->data));
  if (fields.size() != 2 || fields[0] != kMechanism) return Fail("hanadb: unexpected authentication reply");
  MORVELIN_TRY(serverData, hana::DecodeFields(fields[1]));
  if (serverData.size() != 2) return Fail("hanadb: unexpected authentication challenge");

  const std::string proof = HanaClientProof(password_, serverData[0], serverData[1], clientKey);
  Message connect;
  connect.messageType = hana::kConnect;
  connect.parts.push_back(
      {hana::kPartAuthentication, 1, hana::EncodeFields({user_, std::string(kMechanism), hana::EncodeFields({proof})})});
  MORVELIN_TRY(session, hana::RoundTrip(*stream, connect, 1));
  return std::unique_ptr<Conn>(std::make_unique<HanaConn>(std::move(stream), session.sessionId));
}

Result<std::shared_ptr<DB>> GetHanaDBHandleWithServerCertificate(const DbConfig& config) {
  MORVELIN_TRY(connector, HanaConnector::New(HanaConnectionString(config.GetDbUserName(), config.GetDbPassword(),
                                                                  config.GetDbHost(), config.GetDbPort())));
  if (const std::string cert = config.GetSSLConnectionCertificate(); !cert.empty()) {
    auto pem = urlx::Base64StdDecode(cert);
    if (!pem) return Fail("hanadb: failed to decode ssl connection certificate. error: {}", pem.error().Message());
    if (http_ex::PemCertificates(*pem).empty()) {
      return Fail("hanadb: failed to parse server certificate from pem format");
    }
    connector.SetTLS({*pem, config.GetDbHost()});
  }
  auto pool = std::make_shared<SqlDB>([connector] { return connector.Connect(); });
  return getDBHandle(config, pool);
}

}  // namespace morvelin::sqldb
