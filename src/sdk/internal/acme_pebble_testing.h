// A real RFC 8555 server for tests: pebble on 127.0.0.1 with a TLS
// certificate made for the run, its configuration in a temporary folder,
// optionally with external account binding required for one key id. It
// validates the JWS and the binding, keeps each account's contact and
// deactivates accounts. Stopped by its pid when the object goes away.
#pragma once

#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "infra/http_ex/http_client.h"
#include "infra/jwt/jwt.h"
#include "infra/pki_utils/test_certs_testing.h"
#include "infra/redis_utils/testing/redis_server.h"

extern char** environ;

namespace morvelin::acme_testing {

struct PebbleOptions {
  // With both set, every new account must carry a binding for this key id,
  // signed with this HMAC key (base64url).
  std::string eabKeyId;
  std::string eabHmacKey;
};

class Pebble {
 public:
  static bool Installed() { return access("/usr/bin/pebble", X_OK) == 0; }

  // Starts the server and waits for its directory; the error says why not.
  // The ports are chosen free just before the start, so a parallel test can
  // take one first: a server that exits before answering is started again on
  // new ports, a few times.
  std::string Start(const PebbleOptions& opts = {}) {
    auto [out, status] = pki_testing::RunCommand(
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj /CN=127.0.0.1"
        " -addext subjectAltName=IP:127.0.0.1 -keyout " +
        dir_.path() + "/tls.key -out " + dir_.path() + "/tls.pem 2>&1");
    if (status != 0) return "openssl: " + out;
    http_ex::ClientOptions o;
    o.tls.rootsPem = CertPem();
    client_ = std::make_unique<http_ex::HttpClient>(o);
    std::string why;
    for (int attempt = 0; attempt < 4; ++attempt) {
      why = StartOnce(opts);
      if (why.empty()) return "";
      Stop();
    }
    return why;
  }

  ~Pebble() { Stop(); }

 private:
  std::string StartOnce(const PebbleOptions& opts) {
    port_ = redis_testing::FreePort();
    const bool eab = !opts.eabKeyId.empty();
    std::string config = R"({"pebble":{"listenAddress":"127.0.0.1:)" + std::to_string(port_) +
                         R"(","managementListenAddress":"127.0.0.1:)" + std::to_string(redis_testing::FreePort()) +
                         R"(","certificate":")" + dir_.path() + R"(/tls.pem","privateKey":")" + dir_.path() +
                         R"(/tls.key","httpPort":)" + std::to_string(redis_testing::FreePort()) +
                         R"(,"tlsPort":)" + std::to_string(redis_testing::FreePort()) +
                         R"(,"ocspResponderURL":"","externalAccountBindingRequired":)" + (eab ? "true" : "false");
    if (eab) config += R"(,"externalAccountMACKeys":{)" + json::Marshal(opts.eabKeyId).value() + ":" +
                       json::Marshal(opts.eabHmacKey).value() + "}";
    config += "}}";
    const std::string configPath = dir_.Write("pebble.json", config);
    const std::string logPath = dir_.path() + "/pebble.log";
    std::vector<std::string> env = {"PEBBLE_WFE_NONCEREJECT=0", "PEBBLE_VA_NOSLEEP=1"};
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string prog = "/usr/bin/pebble", flag = "-config";
    char* argv[] = {prog.data(), flag.data(), const_cast<char*>(configPath.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int spawned = posix_spawn(&pid_, prog.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      pid_ = -1;
      return "pebble did not spawn";
    }
    // Up to 30 seconds: a loaded machine can be slow to start it.
    for (int i = 0; i < 300; ++i) {
      int st = 0;
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        pid_ = -1;
        return "pebble exited: " + pki_testing::RunCommand("tail -c 2000 " + logPath).first;
      }
      auto r = client_->Do(http_ex::CancelContext::Background().WithTimeout(Seconds(2)),
                           {.method = "GET", .url = Directory()});
      if (r && r->status == 200) {
        dirBody_ = r->body;
        return "";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "pebble did not start: " + pki_testing::RunCommand("tail -c 2000 " + logPath).first;
  }

  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

 public:
  std::string Directory() const { return "https://127.0.0.1:" + std::to_string(port_) + "/dir"; }
  // The server's TLS certificate, which a client must trust.
  std::string CertPem() const { return pki_testing::RunCommand("cat " + dir_.path() + "/tls.pem").first; }
  std::string CertPath() const { return dir_.path() + "/tls.pem"; }
  http_ex::HttpClient& Http() { return *client_; }
  std::string DirEntry(const std::string& name) const {
    auto m = json::ParseAny(dirBody_).value();
    return *m.As<AnyMap>()->at(name).As<std::string>();
  }

  // A signed request of the test's own with a P-256 key (ES256): the key in
  // the header before an account exists (empty kid), the account URL after.
  http_ex::HttpResponse Post(const std::shared_ptr<EVP_PKEY>& key, const std::string& url, const std::string& kid,
                             const std::string& payload) {
    auto b64url = [](const std::string& raw) { return jwt::EncodeSegment(raw); };
    auto coordinate = [&key](const char* name) {
      BIGNUM* bn = nullptr;
      EVP_PKEY_get_bn_param(key.get(), name, &bn);
      std::string out(32, '\0');
      BN_bn2binpad(bn, reinterpret_cast<unsigned char*>(out.data()), 32);
      BN_free(bn);
      return out;
    };
    auto nonceReply = client_->Do(http_ex::CancelContext::Background().WithTimeout(Seconds(10)),
                                  {.method = "HEAD", .url = DirEntry("newNonce")});
    if (!nonceReply) return {};
    const std::string jwk = R"({"crv":"P-256","kty":"EC","x":")" + b64url(coordinate(OSSL_PKEY_PARAM_EC_PUB_X)) +
                            R"(","y":")" + b64url(coordinate(OSSL_PKEY_PARAM_EC_PUB_Y)) + R"("})";
    const std::string who = kid.empty() ? R"("jwk":)" + jwk : R"("kid":")" + kid + "\"";
    const std::string prot = b64url(R"({"alg":"ES256",)" + who + R"(,"nonce":")" + nonceReply->Get("Replay-Nonce") +
                                    R"(","url":")" + url + R"("})");
    const std::string body = b64url(payload);
    auto sig = jwt::GetSigningMethod("ES256")->Sign(prot + "." + body, jwt::Key::FromPkey(key, true));
    if (!sig) return {};
    http_ex::HttpRequest req;
    req.method = "POST";
    req.url = url;
    req.headers = {{"Content-Type", "application/jose+json"}};
    req.body = R"({"protected":")" + prot + R"(","payload":")" + body + R"(","signature":")" + b64url(*sig) + R"("})";
    auto reply = client_->Do(http_ex::CancelContext::Background().WithTimeout(Seconds(10)), req);
    return reply ? *reply : http_ex::HttpResponse{};
  }

  // Whether the server holds an account for the key (newAccount with
  // onlyReturnExisting).
  bool HasAccount(const std::shared_ptr<EVP_PKEY>& key) {
    return Post(key, DirEntry("newAccount"), "", R"({"onlyReturnExisting":true})").status == 200;
  }

  // The account's contact as the server keeps it (a POST-as-GET), as JSON
  // text; "" when the account cannot be read.
  std::string ContactOf(const std::shared_ptr<EVP_PKEY>& key, const std::string& account) {
    auto reply = Post(key, account, account, "");
    if (reply.status != 200) return "";
    auto v = json::ParseAny(reply.body);
    if (!v || v->As<AnyMap>() == nullptr || !v->As<AnyMap>()->contains("contact")) return "";
    return json::Marshal(v->As<AnyMap>()->at("contact")).value_or("");
  }

 private:
  pki_testing::TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::unique_ptr<http_ex::HttpClient> client_;
  std::string dirBody_;
};

}  // namespace morvelin::acme_testing
