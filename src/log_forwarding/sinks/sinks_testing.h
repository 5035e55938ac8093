// Peers of the log targets for their tests: a line collector over TCP, TLS
// or UDP, the AWS services of the S3 target (a bucket, the instance metadata
// service, STS) with their signature check (SigV4), a Chronicle
// ingestion service with its token endpoint, and an Azure data collector
// that checks the SharedKey signature, and a standard error that blocks.
// Shared by the sinks' own tests and the target set-up tests.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/json.h"
#include "core/scoped_env.h"
#include "core/urlx.h"
#include "fake/fake_server.h"
#include "infra/log/standard_error_testing.h"
#include "infra/log/structured.h"
#include "log_forwarding/sinks/azure_analytics.h"
#include "log_forwarding/sinks/chronicle.h"
#include "platform/endpoints.h"

namespace morvelin::sinks_testing {

using namespace std::chrono_literals;

// A collector of newline-terminated lines on 127.0.0.1 over TCP (with a
// certificate: TLS only) or UDP. With `resetAfterHandshake`, each TCP
// connection is cut (RST) as soon as it is accepted and its TLS handshake is
// done, without reading anything: writes on it fail while new connections
// succeed.
class LineServer {
 public:
  std::atomic<bool> resetAfterHandshake{false};

  LineServer(int type, const fake::TestPki* pki = nullptr, int port = 0) : udp_(type == SOCK_DGRAM) {
    // The server's own TLS writes (session tickets) may meet a client that
    // has gone; that must not end the test process.
    signal(SIGPIPE, SIG_IGN);
    fd_ = socket(AF_INET, type, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    if (pki) {
      ctx_ = SSL_CTX_new(TLS_server_method());
      SSL_CTX_use_certificate_chain_file(ctx_, pki->serverCertPath.c_str());
      SSL_CTX_use_PrivateKey_file(ctx_, pki->serverKeyPath.c_str(), SSL_FILETYPE_PEM);
    }
    if (!udp_) listen(fd_, 16);
    thread_ = std::jthread([this](std::stop_token st) { udp_ ? ReadUdp(st) : Accept(st); });
  }
  ~LineServer() {
    thread_.request_stop();
    thread_ = {};
    conns_.clear();
    close(fd_);
    if (ctx_) SSL_CTX_free(ctx_);
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  // The TCP connections accepted (handshake done) so far.
  int Connections() const { return connections_; }
  int Port() const { return port_; }
  std::vector<std::string> WaitLines(size_t n) {
    for (int i = 0; i < 200; ++i) {
      {
        std::lock_guard lk(mu_);
        if (lines_.size() >= n) return lines_;
      }
      std::this_thread::sleep_for(10ms);
    }
    std::lock_guard lk(mu_);
    return lines_;
  }

 private:
  bool Wait(int fd, std::stop_token& st) {
    while (!st.stop_requested()) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) return true;
    }
    return false;
  }
  void Add(std::string& buf) {
    std::lock_guard lk(mu_);
    for (size_t nl; (nl = buf.find('\n')) != std::string::npos; buf.erase(0, nl + 1)) lines_.push_back(buf.substr(0, nl));
  }
  void ReadUdp(std::stop_token st) {
    char b[65536];
    while (Wait(fd_, st)) {
      ssize_t n = recv(fd_, b, sizeof b, 0);
      if (n <= 0) continue;
      std::string buf(b, static_cast<size_t>(n));
      Add(buf);
    }
  }
  void Accept(std::stop_token st) {
    while (Wait(fd_, st)) {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      conns_.emplace_back([this, c](std::stop_token cst) { Serve(c, cst); });
    }
  }
  void Serve(int c, std::stop_token st) {
    SSL* ssl = nullptr;
    if (ctx_) {
      ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, c);
      if (SSL_accept(ssl) != 1) {
        SSL_free(ssl);
        close(c);
        return;
      }
    }
    ++connections_;
    if (resetAfterHandshake) {
      linger cut{1, 0};
      setsockopt(c, SOL_SOCKET, SO_LINGER, &cut, sizeof cut);
      if (ssl) SSL_free(ssl);
      close(c);
      return;
    }
    std::string buf;
    char b[4096];
    while ((ssl && SSL_pending(ssl) > 0) || Wait(c, st)) {
      int n = ssl ? SSL_read(ssl, b, sizeof b) : static_cast<int>(recv(c, b, sizeof b, 0));
      if (n <= 0) break;
      buf.append(b, static_cast<size_t>(n));
      Add(buf);
    }
    if (ssl) SSL_free(ssl);
    close(c);
  }

  bool udp_;
  std::atomic<int> connections_{0};
  int fd_ = -1;
  int port_ = 0;
  SSL_CTX* ctx_ = nullptr;
  std::mutex mu_;
  std::vector<std::string> lines_;
  std::jthread thread_;
  std::vector<std::jthread> conns_;
};

inline std::string Hex(const unsigned char* p, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += fmt::format("{:02x}", p[i]);
  return out;
}
inline std::string Sha(std::string_view s) {
  unsigned char d[32];
  unsigned int n = 0;
  EVP_Digest(s.data(), s.size(), d, &n, EVP_sha256(), nullptr);
  return Hex(d, n);
}
inline std::string Mac(std::string_view key, std::string_view data) {
  unsigned char d[32];
  unsigned int n = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), d, &n);
  return std::string(reinterpret_cast<char*>(d), n);
}

// Checks a request's SigV4 signature for a key pair (the fixed test pair by
// default), as S3 or STS.
inline bool SignedBy(const fake::RecordedRequest& r, const std::string& akid, const std::string& secret,
              const std::string& service) {
  std::string auth = r.Header("Authorization");
  auto field = [&](std::string_view name) {
    auto p = auth.find(name);
    if (p == std::string::npos) return std::string();
    p += name.size();
    return auth.substr(p, auth.find_first_of(", ", p) - p);
  };
  std::string scope = field("Credential=" + akid + "/");
  std::string signedHeaders = field("SignedHeaders=");
  std::string signature = field("Signature=");
  std::string date = r.Header("X-Amz-Date");
  if (scope.empty() || signature.empty()) return false;
  if (r.HasHeader("X-Amz-Content-Sha256") && r.Header("X-Amz-Content-Sha256") != Sha(r.body)) return false;
  std::string path;
  for (unsigned char c : r.path) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
      path += static_cast<char>(c);
    } else {
      path += fmt::format("%{:02X}", c);
    }
  }
  std::string canonical = r.method + "\n" + path + "\n" + r.rawQuery + "\n";
  for (size_t s = 0; s <= signedHeaders.size();) {
    size_t e = signedHeaders.find(';', s);
    if (e == std::string::npos) e = signedHeaders.size();
    std::string h = signedHeaders.substr(s, e - s);
    canonical += h + ":" + r.Header(h) + "\n";
    s = e + 1;
  }
  canonical += "\n" + signedHeaders + "\n" + Sha(r.body);
  std::string toSign = "AWS4-HMAC-SHA256\n" + date + "\n" + scope + "\n" + Sha(canonical);
  std::string k = Mac("AWS4" + secret, scope.substr(0, 8));
  k = Mac(k, "us-east-1");
  k = Mac(k, service);
  k = Mac(k, "aws4_request");
  std::string sig = Mac(k, toSign);
  return Hex(reinterpret_cast<const unsigned char*>(sig.data()), sig.size()) == signature;
}

// A key pair, with the session token that comes with a temporary one.
struct AwsPair {
  std::string akid, secret, token;
  bool Signed(const fake::RecordedRequest& r, const std::string& service) const {
    return SignedBy(r, akid, secret, service) && r.Header("X-Amz-Security-Token") == token;
  }
};

// The bucket "audit-bucket", path-style, taking the requests signed by one
// pair (the fixed test pair until Accept names another).
struct S3Bucket {
  std::unique_ptr<fake::FakeServer> srv = fake::FakeServer::Start();
  std::mutex mu;
  std::map<std::string, std::string> objects;
  std::vector<std::string> log;  // "PUT key" / "DELETE key", with the query of multipart calls
  std::map<int, std::string> parts;
  bool refuse = false;
  bool failParts = false;
  AwsPair signer{"AKIDTEST", "secret-test", ""};
  S3Bucket() {
    auto handler = [this](const fake::RecordedRequest& r) {
      std::lock_guard lk(mu);
      if (!signer.Signed(r, "s3")) return fake::Reply::Json(403, "SignatureDoesNotMatch");
      if (refuse) return fake::Reply::Json(404, "NoSuchBucket");
      std::string key = r.path.substr(std::string("/audit-bucket/").size());
      log.push_back(r.method + " " + key + (r.rawQuery.empty() ? "" : "?" + r.rawQuery));
      if (r.rawQuery == "uploads=") {
        parts.clear();
        return fake::Reply::Json(200, "<InitiateMultipartUploadResult><UploadId>up/1</UploadId>"
                                      "</InitiateMultipartUploadResult>");
      }
      if (r.query.contains("partNumber")) {
        if (failParts) return fake::Reply::Json(500, "InternalError");
        int n = std::stoi(r.query.at("partNumber")[0]);
        parts[n] = r.body;
        fake::Reply ok = fake::Reply::Json(200, "");
        ok.headers.emplace_back("ETag", "\"etag-" + std::to_string(n) + "\"");
        return ok;
      }
      if (r.method == "POST" && r.query.contains("uploadId")) {
        std::string expected = R"(<CompleteMultipartUpload xmlns="http://s3.amazonaws.com/doc/2006-03-01/">)";
        std::string joined;
        for (const auto& [n, b] : parts) {
          expected += fmt::format("<Part><ETag>&quot;etag-{}&quot;</ETag><PartNumber>{}</PartNumber></Part>", n, n);
          joined += b;
        }
        if (r.body != expected + "</CompleteMultipartUpload>") return fake::Reply::Json(400, "MalformedXML");
        objects[key] = joined;
        return fake::Reply::Json(200, "<CompleteMultipartUploadResult/>");
      }
      if (r.method == "DELETE" && r.query.contains("uploadId")) {
        parts.clear();
        return fake::Reply::Json(204, "");
      }
      if (r.method == "PUT") objects[key] = r.body;
      if (r.method == "DELETE") objects.erase(key);
      return fake::Reply::Json(r.method == "PUT" ? 200 : 204, "");
    };
    srv->Route("PUT", "/audit-bucket/*", handler);
    srv->Route("DELETE", "/audit-bucket/*", handler);
    srv->Route("POST", "/audit-bucket/*", handler);
  }
  // Stops the server first: its workers use the fields above.
  ~S3Bucket() { srv->Stop(); }
  // From now on the bucket is missing.
  void Refuse() {
    std::lock_guard lk(mu);
    refuse = true;
  }
  // From now on every part upload fails.
  void FailParts() {
    std::lock_guard lk(mu);
    failParts = true;
  }
  std::vector<std::string> Log() {
    std::lock_guard lk(mu);
    return log;
  }
  // From now on only `p` signs: the pair before it has ended.
  void Accept(AwsPair p) {
    std::lock_guard lk(mu);
    signer = std::move(p);
  }
};

// The instance metadata service (IMDSv2) of a machine whose role "gw-role"
// has its n-th pair "ASIAIMDS<n>" / "imds-secret-<n>" / "imds-token-<n>";
// the current one ends at the time given, and Rotate moves to the next.
// While it lives, the default credential chain finds it: the environment's
// and the shared file's pairs are hidden.
class Imds {
 public:
  explicit Imds(std::string expiration) : expiration_(std::move(expiration)) {
    srv_->Route("PUT", "/latest/api/token", fake::Reply::Json(200, "imds-session"));
    srv_->Route("GET", "/latest/meta-data/iam/security-credentials/", [](const fake::RecordedRequest& r) {
      if (r.Header("X-aws-ec2-metadata-token") != "imds-session") return fake::Reply::Json(401, "");
      return fake::Reply::Json(200, "gw-role");
    });
    srv_->Route("GET", "/latest/meta-data/iam/security-credentials/gw-role", [this](const fake::RecordedRequest& r) {
      if (r.Header("X-aws-ec2-metadata-token") != "imds-session") return fake::Reply::Json(401, "");
      std::lock_guard lk(mu_);
      ++fetches_;
      AwsPair p = Pair(generation_);
      return fake::Reply::Json(200, fmt::format(R"({{"Code":"Success","AccessKeyId":"{}","SecretAccessKey":"{}",)"
                                                R"("Token":"{}","Expiration":"{}"}})",
                                                p.akid, p.secret, p.token, expiration_));
    });
    platform::SetEndpoints(platform::Endpoints{.awsImds = srv_->BaseUrl()});
  }
  // Stops the server first: its workers use the fields below.
  ~Imds() {
    srv_->Stop();
    platform::SetEndpoints(std::nullopt);
  }
  static AwsPair Pair(int n) {
    return {fmt::format("ASIAIMDS{}", n), fmt::format("imds-secret-{}", n), fmt::format("imds-token-{}", n)};
  }
  void Rotate(std::string expiration) {
    std::lock_guard lk(mu_);
    ++generation_;
    expiration_ = std::move(expiration);
  }
  // The pairs handed out so far.
  int Fetches() {
    std::lock_guard lk(mu_);
    return fetches_;
  }

 private:
  morvelin::testing::ScopedEnv id_{"AWS_ACCESS_KEY_ID", nullptr}, secret_{"AWS_SECRET_ACCESS_KEY", nullptr},
      file_{"AWS_SHARED_CREDENTIALS_FILE", "/nonexistent/credentials"}, on_{"AWS_EC2_METADATA_DISABLED", nullptr};
  std::unique_ptr<fake::FakeServer> srv_ = fake::FakeServer::Start();
  std::mutex mu_;
  int generation_ = 1;
  int fetches_ = 0;
  std::string expiration_;
};

// STS: AssumeRole of "arn:aws:iam::123:role/audit", signed by the base pair
// it accepts, answers with a new pair of the role each time: the n-th is
// "ASIAROLE<n>" / "role-secret-<n>" / "role-token-<n>", ending at
// `expiration`.
class Sts {
 public:
  std::unique_ptr<fake::FakeServer> srv = fake::FakeServer::Start();
  explicit Sts(AwsPair base, std::string expiration = "2999-01-01T00:00:00Z")
      : base_(std::move(base)), expiration_(std::move(expiration)) {
    srv->Route("POST", "/", [this](const fake::RecordedRequest& r) {
      std::lock_guard lk(mu_);
      if (!base_.Signed(r, "sts")) {
        return fake::Reply::Json(403, "<ErrorResponse><Error><Code>SignatureDoesNotMatch</Code>"
                                      "<Message>bad signature</Message></Error></ErrorResponse>");
      }
      if (r.body.find("RoleArn=arn%3Aaws%3Aiam%3A%3A123%3Arole%2Faudit") == std::string::npos) {
        return fake::Reply::Json(403, "<ErrorResponse><Error><Code>AccessDenied</Code>"
                                      "<Message>not allowed</Message></Error></ErrorResponse>");
      }
      AwsPair p = Pair(++issued_);
      return fake::Reply::Json(200, fmt::format(R"(<AssumeRoleResponse xmlns="https://sts.amazonaws.com/doc/2011-06-15/">
  <AssumeRoleResult><Credentials><AccessKeyId>{}</AccessKeyId><SecretAccessKey>{}</SecretAccessKey>
  <SessionToken>{}</SessionToken><Expiration>{}</Expiration></Credentials>
  </AssumeRoleResult></AssumeRoleResponse>)",
                                                p.akid, p.secret, p.token, expiration_));
    });
  }
  static AwsPair Pair(int n) {
    return {fmt::format("ASIAROLE{}", n), fmt::format("role-secret-{}", n), fmt::format("role-token-{}", n)};
  }
  // From now on only `base` signs.
  void Accept(AwsPair base) {
    std::lock_guard lk(mu_);
    base_ = std::move(base);
  }
  int Issued() {
    std::lock_guard lk(mu_);
    return issued_;
  }
  // Stops the server first: its workers use the fields below.
  ~Sts() { srv->Stop(); }

 private:
  std::mutex mu_;
  AwsPair base_;
  std::string expiration_;
  int issued_ = 0;
};

// A service account of our own: an RSA key, its PEM forms and a JSON key
// naming the fake's token address.
struct ServiceAccount {
  std::string privatePem, publicPem;
  ServiceAccount() {
    EVP_PKEY* key = EVP_RSA_gen(2048);
    BIO* b = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr);
    privatePem = Drain(b);
    PEM_write_bio_PUBKEY(b, key);
    publicPem = Drain(b);
    BIO_free(b);
    EVP_PKEY_free(key);
  }
  static std::string Drain(BIO* b) {
    char* data = nullptr;
    long n = BIO_get_mem_data(b, &data);
    std::string out(data, static_cast<size_t>(n));
    (void)BIO_reset(b);
    return out;
  }
  std::string Json(const std::string& tokenURI) const {
    return fmt::format(R"({{"type":"service_account","client_email":"logs@p.iam.example","private_key":{},"token_uri":{}}})",
                       json::QuoteString(privatePem), json::QuoteString(tokenURI));
  }
  // Whether `jwt` is RS256-signed by this account's key.
  bool Verify(const std::string& jwt) const {
    auto dot = jwt.rfind('.');
    if (dot == std::string::npos) return false;
    auto sig = urlx::Base64RawURLDecode(jwt.substr(dot + 1));
    if (!sig) return false;
    BIO* b = BIO_new_mem_buf(publicPem.data(), static_cast<int>(publicPem.size()));
    EVP_PKEY* pub = PEM_read_bio_PUBKEY(b, nullptr, nullptr, nullptr);
    BIO_free(b);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, pub) == 1 &&
              EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(sig->data()), sig->size(),
                               reinterpret_cast<const unsigned char*>(jwt.data()), dot) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(pub);
    return ok;
  }
};

struct Chronicle {
  ServiceAccount sa;
  std::unique_ptr<fake::FakeServer> srv = fake::FakeServer::Start();
  std::mutex mu;
  std::vector<std::string> bodies;
  int status = 200;
  Chronicle() {
    srv->Route("POST", "/token", [this](const fake::RecordedRequest& r) {
      auto form = urlx::ParseQuery(r.body);
      if (!form || (*form)["grant_type"] != std::vector<std::string>{"urn:ietf:params:oauth:grant-type:jwt-bearer"})
        return fake::Reply::Json(400, R"({"error":"unsupported_grant_type"})");
      std::string assertion = (*form)["assertion"].at(0);
      auto first = assertion.find('.'), second = assertion.rfind('.');
      auto claims = urlx::Base64RawURLDecode(assertion.substr(first + 1, second - first - 1));
      bool ok = sa.Verify(assertion) && claims &&
                claims->find(std::string(R"("scope":")") + google_chronicle::kIngestionScope + "\"") != std::string::npos &&
                claims->find(R"("aud":")" + srv->BaseUrl() + "/token\"") != std::string::npos;
      if (!ok) return fake::Reply::Json(400, R"({"error":"invalid_grant"})");
      return fake::Reply::Json(200, R"({"access_token":"at-1","expires_in":3600,"token_type":"Bearer"})");
    });
    srv->Route("POST", "/v2/unstructuredlogentries:batchCreate", [this](const fake::RecordedRequest& r) {
      if (r.Header("Authorization") != "Bearer at-1") return fake::Reply::Json(401, "no token");
      std::lock_guard lk(mu);
      bodies.push_back(r.body);
      return fake::Reply::Json(status, "{}");
    });
  }
  google_chronicle::HookConfig Config() {
    google_chronicle::HookConfig c;
    c.ServiceAccountCredsRaw = sa.Json(srv->BaseUrl() + "/token");
    c.CustomerID = "c-1";
    c.LogType = "GATEWAY";
    c.BaseURL = srv->BaseUrl() + "/";
    c.BatchInterval = 60s;
    return c;
  }
  // Stops the server first: its workers use the fields above.
  ~Chronicle() { srv->Stop(); }
  void Status(int s) {
    std::lock_guard lk(mu);
    status = s;
  }
  std::vector<std::string> Bodies() {
    std::lock_guard lk(mu);
    return bodies;
  }
};

inline const std::string kAzureKey = "c2hhcmVkLWtleS1mb3ItdGVzdHM=";  // "shared-key-for-tests"

// A data collector that checks the SharedKey signature of every post with
// its own HMAC and answers `status` to the ones that pass (403 otherwise).
struct AzureCollector {
  std::unique_ptr<fake::FakeServer> srv = fake::FakeServer::Start();
  std::mutex mu;
  std::vector<std::string> bodies;
  int status = 200;
  AzureCollector() {
    srv->Route("POST", "/api/logs", [this](const fake::RecordedRequest& r) {
      std::string date = r.Header("x-ms-date");
      std::string text = "POST\n" + std::to_string(r.body.size()) + "\napplication/json\nx-ms-date:" + date + "\n/api/logs";
      unsigned char mac[32];
      unsigned int len = 0;
      HMAC(EVP_sha256(), "shared-key-for-tests", 20, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
           mac, &len);
      std::string want = "SharedKey ws-1:" + urlx::Base64StdEncode(std::string(reinterpret_cast<char*>(mac), len));
      bool ok = r.Header("Authorization") == want && r.Header("Log-Type") == "MorvelinAudit" &&
                r.Header("Content-Type") == "application/json" && r.Header("time-generated-field") == "time" &&
                r.query.at("api-version") == std::vector<std::string>{"2016-04-01"} && date.ends_with(" GMT");
      if (!ok) return fake::Reply::Json(403, "bad signature");
      std::lock_guard lk(mu);
      if (status == 200) bodies.push_back(r.body);
      return fake::Reply::Json(status, status == 200 ? "" : "accepted");
    });
  }
  azure_analytics::Settings settings(std::string enableBatch = "") {
    azure_analytics::Settings s;
    s.workspaceID = "ws-1";
    s.workspaceKey = kAzureKey;
    s.enableBatch = std::move(enableBatch);
    s.baseURL = srv->BaseUrl();
    s.batchInterval = 60s;
    return s;
  }
  // Stops the server first: its workers use the fields above.
  ~AzureCollector() { srv->Stop(); }
  void Status(int s) {
    std::lock_guard lk(mu);
    status = s;
  }
  std::vector<std::string> Bodies() {
    std::lock_guard lk(mu);
    return bodies;
  }
};

// Standard error that takes too little (standard_error_testing.h).
using FullStandardError = ::morvelin::log::testing::FullStandardError;

// Tells, on a standard error of its own that has room, whatever count of
// dropped diagnostic lines earlier tests left, so that a test of that count
// starts from none.
inline void StartDiagnosticCountFromNone() {
  FullStandardError room(FullStandardError::kPipe);
  room.Drain();
  log::Diagnostic("the count earlier tests left");
}

}  // namespace morvelin::sinks_testing
