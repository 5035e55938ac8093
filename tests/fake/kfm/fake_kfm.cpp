#include "fake/kfm/fake_kfm.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace morvelin::fake {
namespace {

std::string Hex(const unsigned char* p, size_t n) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += kHex[p[i] >> 4];
    out += kHex[p[i] & 15];
  }
  return out;
}

std::string Hmac(const std::string& key, const std::string& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &len);
  return Hex(out, len);
}

std::string Get(const RecordedRequest& r, const std::string& key) {
  auto it = r.query.find(key);
  return it == r.query.end() || it->second.empty() ? std::string() : it->second.front();
}

}  // namespace

std::unique_ptr<FakeKfmServer> FakeKfmServer::Start(std::string secret, ServerOptions opts) {
  std::unique_ptr<FakeKfmServer> k(new FakeKfmServer());
  k->secret_ = std::move(secret);
  k->server_ = FakeServer::Start(opts);
  if (!k->server_) return nullptr;
  FakeKfmServer* self = k.get();
  auto& s = *k->server_;
  auto guarded = [self](int ok, std::function<std::string(const RecordedRequest&)> body) {
    return [self, ok, body](const RecordedRequest& r) {
      if (r.Header("morvelinkfm-operationcreds").empty()) {
        return Reply::Json(401, R"({"error":"Unauthorized","message":"missing operation credentials"})");
      }
      return self->Answer(ok, body(r));
    };
  };
  s.Route("GET", "/derive-fragment", guarded(200, [self](const RecordedRequest& r) {
            std::string dd = Get(r, "derivation_data");
            return R"({"derived_fragment":")" + self->Derive(dd, Get(r, "double_derivation") == "true") +
                   R"(","derivation_data":")" + dd + R"("})";
          }));
  s.Route("POST", "/generate-aes-key-fragment",
          guarded(201, [](const RecordedRequest&) { return std::string(); }));
  s.Route("DELETE", "/delete-key-fragments",
          guarded(202, [](const RecordedRequest&) { return std::string(); }));
  s.Route("POST", "/upload-rsa-fragment", guarded(201, [self](const RecordedRequest& r) {
            return R"({"test_signature":")" + Hmac(self->secret_, Get(r, "test_message")) + R"("})";
          }));
  s.Route("GET", "/rsa-fragment-decrypt", guarded(200, [self](const RecordedRequest& r) {
            return R"({"decrypt_res":")" + Hmac(self->secret_, Get(r, "cipher")) + R"("})";
          }));
  s.Route("GET", "/get-fragment-details", guarded(200, [](const RecordedRequest&) {
            return std::string(R"({"fragmentid":"f-1","AccountId":"acc-1","TYPE":"aes"})");
          }));
  s.Route("POST", "/refresh-fragment", guarded(200, [self](const RecordedRequest& r) {
            std::string d = Get(r, "refersh_data");
            return R"({"pre_refresh_res":")" + d + R"(","after_refresh_res":")" + Hmac(self->secret_, d) +
                   R"("})";
          }));
  s.Route("POST", "/update-fragment-active-ephemerals",
          guarded(200, [](const RecordedRequest&) { return std::string(); }));
  s.Route("GET", "/health", [self](const RecordedRequest&) { return self->Answer(200, "healthy"); });
  return k;
}

FakeKfmServer::~FakeKfmServer() {
  if (server_) server_->Stop();
}

void FakeKfmServer::SetDelay(std::chrono::milliseconds delay) {
  std::lock_guard lk(mu_);
  delay_ = delay;
}

void FakeKfmServer::SetStatus(int status) {
  std::lock_guard lk(mu_);
  status_ = status;
}

std::string FakeKfmServer::Derive(const std::string& data, bool doubleDerivation) const {
  std::string once = Hmac(secret_, data);
  return doubleDerivation ? Hmac(secret_, once) : once;
}

Reply FakeKfmServer::Answer(int okStatus, std::string body) const {
  std::lock_guard lk(mu_);
  Reply r;
  if (status_ != 0) {
    r = Reply::Json(status_, R"({"error":"Failure","message":"fragment server failure"})");
  } else {
    r = Reply::Json(okStatus, std::move(body));
  }
  r.delay = delay_;
  return r;
}

}  // namespace morvelin::fake
