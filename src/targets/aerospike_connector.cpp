/*
 * Opens and checks connections for Aerospike targets. ValidateAuth chooses the path by the Cloud
 * flag. A self-managed record goes to ClientFromTargetWithCredentials, which checks the port and
 * certificates before it dials, then starts TLS, logs in and returns a Client that is polled with
 * IsConnected. A cloud record trades its API key for a bearer token and requests its cluster with
 * it. A Client owns one socket, and once closed it stays closed.
 */
#include "targets/aerospike_connector.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/any.h"
#include "core/json.h"
#include "core/reflect.h"
#include "core/strconv.h"
#include "core/urlx.h"
#include "infra/http_ex/context.h"
#include "infra/http_ex/http_client.h"
#include "infra/crypto_ex/bcrypt.h"
#include "infra/pki_utils/key_pair.h"
#include "infra/http_ex/retry.h"
#include "targets/aerospike_wire.h"

namespace morvelin::targets::aerospike {

namespace {

// A variable set to the empty string counts as unset. The value is copied because a later change
// of the environment may invalidate the pointer from getenv.
std::string setting(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::string(v) : std::string(fallback);
}

// GetCloudBearerToken fills this by position, so the order of the members matters; the json tags
// give the names on the wire.
struct aerospikeCloudTokenRequest {
  std::string ClientID, ClientSecret, GrantType;
  void Reflect(reflect::Fields& f) {
    f("ClientID", ClientID, R"(json:"client_id")");
    f("ClientSecret", ClientSecret, R"(json:"client_secret")");
    f("GrantType", GrantType, R"(json:"grant_type")");
  }
};

struct aerospikeCloudTokenResponse {
  std::string AccessToken;
  void Reflect(reflect::Fields& f) { f("AccessToken", AccessToken, R"(json:"access_token")"); }
};

Result<http_ex::HttpResponse> send(const http_ex::HttpRequest& req) {
  http_ex::ClientOptions o;
  o.timeout = Seconds(10);
  o.tls = http_ex::GetHttpTransportTlsConf();
  http_ex::HttpClient client(std::move(o));
  return client.Do(http_ex::CancelContext::Background().WithTimeout(Seconds(10)), req);
}

std::string withoutTrailingSlashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

constexpr const char* kEmpty = "validation error, cannot create Aerospike target as some required parameters are empty: ";

// The text in what only names the field in the error message.
Result<std::string> decodedPem(const std::string& b64, const char* what) {
  auto pem = urlx::Base64StdDecode(b64);
  if (!pem) return Fail(Error(fmt::format("aerospike: failed to decode {}: {}", what, pem.error().Message()), pem.error()));
  return *pem;
}

// Everything here is checked before a connection is opened, so a bad certificate field is reported
// by name and not as a failed handshake. The client pair is read only with mutual TLS on.
Result<sqldb::WireTLS> tlsConfig(const types::AerospikeTargetDetails& d) {
  if (d.AerospikeSSLConnectionCertificate.empty()) return Fail("{}ssl-certificate", kEmpty);
  sqldb::WireTLS tls;
  MORVELIN_TRY(roots, decodedPem(d.AerospikeSSLConnectionCertificate, "ssl certificate"));
  // Text that is valid base64 but holds no certificate gets through the decoding and is stopped
  // here.
  if (http_ex::PemCertificates(roots).empty()) return Fail("aerospike: failed to parse ssl certificate from pem format");
  tls.rootsPem = std::move(roots);
  if (d.AerospikeEnableMTLS) {
    if (d.AerospikeClientCertificate.empty()) return Fail("{}client-certificate", kEmpty);
    if (d.AerospikeClientPrivateKey.empty()) return Fail("{}client-private-key", kEmpty);
    MORVELIN_TRY(cert, decodedPem(d.AerospikeClientCertificate, "client certificate"));
    MORVELIN_TRY(key, decodedPem(d.AerospikeClientPrivateKey, "client private key"));
    // Each half can be well formed while the two do not belong together, so the pair is checked as
    // a whole.
    if (auto pair = pki_utils::CheckX509KeyPair(cert, key); !pair)
      return Fail(Wrapf(pair.error(), "aerospike: failed to parse client certificate or key: {}"));
    tls.clientCertPem = std::move(cert);
    tls.clientKeyPem = std::move(key);
  }
  return tls;
}

Result<void> login(sqldb::WireStream& socket, const std::string& user, const std::string& password) {
  // With a fixed salt and cost the same password gives the same hash each time; a random salt,
  // usual for bcrypt, would give the server a value it could not compare.
  MORVELIN_TRY(salt, crypto_ex::bcrypt::SaltFromText(wire::kPasswordSalt));
  MORVELIN_TRY(credential, crypto_ex::bcrypt::HashWithSalt(password, wire::kPasswordCost, salt));
  wire::AdminMessage request{0, wire::kLogin, {{wire::kFieldUser, user}, {wire::kFieldCredential, credential}}};
  if (!socket.Write(wire::EncodeAdmin(request))) return Fail("login: connection closed or timed out");
  auto reply = wire::ReadMessage([&](char* out, size_t n) { return socket.Read(out, n); });
  if (!reply) return Fail(Wrapf(reply.error(), "login: {}"));
  if (reply->type != wire::kTypeAdmin) return Fail("login: unexpected answer of type {}", static_cast<int>(reply->type));
  MORVELIN_TRY(answer, wire::DecodeAdmin(reply->body));
  // A server with security turned off has no login to perform, so that answer lets the connection
  // go on.
  if (answer.result != wire::kOk && answer.result != wire::kSecurityNotEnabled) {
    return Fail("login failed: {}", wire::ResultName(answer.result));
  }
  return {};
}

}  // namespace

bool Client::IsConnected() {
  if (closed_) return false;
  // Both names are asked in one request, so one reply answers them together.
  if (!socket_.Write(wire::EncodeInfo({"node", "partition-generation"}))) return false;
  auto reply = wire::ReadMessage([this](char* out, size_t n) { return socket_.Read(out, n); });
  if (!reply || reply->type != wire::kTypeInfo) {
    // After an unreadable or unexpected reply the position in the stream is no longer known, and
    // the next request could read leftover bytes. Closing makes later calls return false at once.
    Close();
    return false;
  }
  auto values = wire::DecodeInfo(reply->body);
  const std::string& generation = values["partition-generation"];
  int g = -1;
  auto [p, ec] = std::from_chars(generation.data(), generation.data() + generation.size(), g);
  // from_chars stops at the first character that is not a digit, so the end pointer must be
  // compared too: "12" passes, "12x" stops early, "" gives an error code, and "-1" parses but is
  // below 0.
  return !values["node"].empty() && ec == std::errc() && p == generation.data() + generation.size() && g >= 0;
}

void Client::Close() {
  if (closed_) return;
  closed_ = true;
  socket_.Close();
}

Result<std::unique_ptr<Client>> ClientFromTargetWithCredentials(const types::AerospikeTargetDetails* d,
                                                                const std::string& user, const std::string& password) {
  if (d == nullptr) return Fail("invalid empty Aerospike target");
  // Work on a copy, so the default port and the given login do not reach the caller's record.
  types::AerospikeTargetDetails t = *d;
  t.AdminUsername = user;
  t.Password = password;
  if (t.Port.empty()) t.Port = "3000";
  // Parsed only to refuse text that is not a number; the dial below uses the string itself.
  if (auto port = strconv::Atoi(t.Port); !port) {
    return Fail(Error(fmt::format("aerospike: invalid port \"{}\": {}", t.Port, port.error().Message()), port.error()));
  }
  std::optional<sqldb::WireTLS> tls;
  const bool skipName = t.AerospikeSkipServerNameValidation == "true";
  // Mutual TLS turns TLS on by itself, even when the connection mode is off.
  if (t.AerospikeSSLConnectionMode || t.AerospikeEnableMTLS) {
    MORVELIN_TRY(cfg, tlsConfig(t));
    cfg.checkName = !skipName;
    // The certificate may carry another name than the address being dialed; without a configured
    // name the hostname is expected.
    cfg.serverName = t.AerospikeDBServerName.empty() ? t.Hostname : t.AerospikeDBServerName;
    tls = std::move(cfg);
  }
  std::unique_ptr<Client> c(new Client());
  // The steps share one lambda so that a failure in any of them returns to one place, which closes
  // the socket and adds the common prefix. TLS comes before the login, so the credential is sent
  // encrypted when TLS is configured.
  auto connect = [&]() -> Result<void> {
    MORVELIN_TRY_VOID(c->socket_.Dial(t.Hostname, t.Port, 30));
    if (tls) {
      if (auto r = c->socket_.StartTLS(*tls); !r) {
        if (skipName) return Fail(Wrapf(r.error(), "aerospike: server certificate verification failed: {}"));
        return Fail(r.error());
      }
    }
    c->socket_.SetTimeout(10);
    // An empty user skips the login altogether. The shorter timeout of 10 covers this exchange,
    // and 30 applies again afterwards.
    if (!user.empty()) MORVELIN_TRY_VOID(login(c->socket_, user, password));
    c->socket_.SetTimeout(30);
    return {};
  };
  if (auto r = connect(); !r) {
    c->Close();
    return Fail(Wrapf(r.error(), "aerospike: could not get a connection: {}"));
  }
  return c;
}

std::string CloudAPIBaseURL() { return setting("MORVELIN_AEROSPIKE_CLOUD_API_URL", "https://api.aerospike.cloud"); }
std::string CloudTokenURL() {
  return setting("MORVELIN_AEROSPIKE_CLOUD_TOKEN_URL", "https://auth.control.aerospike.cloud/oauth/token");
}

Result<std::string> GetCloudBearerToken(const std::string& keyID, const std::string& keySecret) {
  auto body = json::Marshal(aerospikeCloudTokenRequest{keyID, keySecret, "client_credentials"});
  if (!body) return Fail(Wrapf(body.error(), "aerospike cloud: build token request: {}"));
  http_ex::HttpRequest req;
  req.method = "POST";
  req.url = CloudTokenURL();
  req.headers = {{"Content-Type", "application/json"}};
  req.body = std::move(*body);
  auto resp = send(req);
  if (!resp) return Fail(Wrapf(resp.error(), "aerospike cloud: token request failed: {}"));
  // Any 2xx status is accepted; otherwise the error carries the status line, not the response
  // body.
  if (resp->status < 200 || resp->status > 299) {
    return Fail("aerospike cloud: token request failed: {}", resp->statusLine);
  }
  aerospikeCloudTokenResponse token;
  if (auto parsed = json::Unmarshal(resp->body, token); !parsed) {
    return Fail(Wrapf(parsed.error(), "aerospike cloud: decode token response: {}"));
  }
  // A reply can parse and still yield no token; without this check the cluster request would go
  // out with a bare "Bearer ".
  if (token.AccessToken.empty()) return Fail("aerospike cloud: token response missing access token");
  return token.AccessToken;
}

Result<void> ValidateAuth(const types::AerospikeTargetDetails* d) {
  if (d == nullptr) return Fail("invalid empty Aerospike target");
  if (!d->Cloud) {
    MORVELIN_TRY(client, ClientFromTargetWithCredentials(d, d->AdminUsername, d->Password));
    bool connected = client->IsConnected();
    // The first ask comes before any pause, so a ready node costs no wait. The loop adds at most
    // 50 asks, 100 ms apart, which makes 51 asks and 5 s of pauses.
    for (int pause = 0; !connected && pause < 50; ++pause) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      connected = client->IsConnected();
    }
    // Closed before the outcome is looked at, so success and failure both release the socket.
    client->Close();
    if (!connected) return Fail("aerospike: could not establish a connection");
    return {};
  }
  // The cloud fields are checked before any request is sent, the cluster id first.
  if (d->ClusterID.empty()) return Fail("aerospike cloud: missing cluster id");
  if (d->APIKeyID.empty() || d->APIKeySecret.empty()) return Fail("aerospike cloud: missing api credentials");
  MORVELIN_TRY(token, GetCloudBearerToken(d->APIKeyID, d->APIKeySecret));
  http_ex::HttpRequest req;
  // The id is outside text: one path segment, so the token goes to that
  // cluster's resource only.
  req.url = withoutTrailingSlashes(CloudAPIBaseURL()) + "/v1/database/clusters/" + urlx::PathEscape(d->ClusterID);
  req.headers = {{"Authorization", "Bearer " + token}};
  auto resp = send(req);
  if (!resp) return Fail(Wrapf(resp.error(), "aerospike cloud: cluster validation request failed: {}"));
  // The token request has already succeeded here, so a failure concerns the cluster resource, such
  // as 404 for an unknown id.
  if (resp->status < 200 || resp->status > 299) {
    return Fail("aerospike cloud: cluster validation failed: {}", resp->statusLine);
  }
  return {};
}

}  // namespace morvelin::targets::aerospike
