/*
 * Answers key-fragment requests with real HMAC and RSA results, so that a client's combined output
 * can be checked. Start registers a handler for each route; most go through a wrapper that demands
 * the credentials header and passes the body to Answer, which applies the configured status and
 * delay. The RSA routes first look up the credential: under a registered one, RsaUpload stores an
 * exponent that RsaDecrypt uses later. mu_ guards the settings and both RSA maps and is not
 * recursive, so it must not be held while calling a method that locks it.
 */
#include "fake/kfm/fake_kfm.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "infra/crypto_ex/bytes.h"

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

// A parameter that is absent and one without values both read as empty; of a repeated one the
// first value counts.
std::string Get(const RecordedRequest& r, const std::string& key) {
  auto it = r.query.find(key);
  return it == r.query.end() || it->second.empty() ? std::string() : it->second.front();
}

using BnPtr = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
BnPtr Bn(const std::vector<uint8_t>& be) {
  return BnPtr(BN_bin2bn(be.data(), static_cast<int>(be.size()), nullptr), BN_free);
}

// base^exp mod m as big-endian bytes of m's length.
std::vector<uint8_t> ModExp(const std::vector<uint8_t>& base, const std::vector<uint8_t>& exp,
                            const std::vector<uint8_t>& m) {
  // With base 2, exponent 7 and modulus 33, 128 mod 33 gives 29, the single byte 0x1d. The padding
  // keeps leading zeros, so the length tells nothing about the value; callers take an empty vector
  // as failure.
  BnPtr b = Bn(base), e = Bn(exp), mod = Bn(m), out(BN_new(), BN_free);
  std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), BN_CTX_free);
  std::vector<uint8_t> bytes(m.size());
  if (!BN_mod_exp(out.get(), b.get(), e.get(), mod.get(), ctx.get()) ||
      BN_bn2binpad(out.get(), bytes.data(), static_cast<int>(bytes.size())) < 0) {
    return {};
  }
  return bytes;
}

Reply BadRequest(const std::string& message) {
  return Reply::Json(400, R"({"error":"BadRequest","message":")" + message + R"("})");
}

}  // namespace

std::unique_ptr<FakeKfmServer> FakeKfmServer::Start(std::string secret, ServerOptions opts) {
  std::unique_ptr<FakeKfmServer> k(new FakeKfmServer());
  k->secret_ = std::move(secret);
  k->server_ = FakeServer::Start(opts);
  if (!k->server_) return nullptr;
  // The handlers keep this raw pointer. It stays valid because the object lives on the heap and
  // its destructor stops the server.
  FakeKfmServer* self = k.get();
  auto& s = *k->server_;
  // The 401 is returned without Answer, so neither the set status nor the delay touches it.
  // Otherwise the body is computed first and dropped if a failure status is set.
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
  // input and field serve only the HMAC reply for unregistered credentials; op parses its own
  // parameters and builds its own reply.
  auto rsaGuarded = [self](Reply (FakeKfmServer::*op)(const RecordedRequest&), int ok, const char* input,
                           const char* field) {
    return [self, op, ok, input, field](const RecordedRequest& r) {
      if (r.Header("morvelinkfm-operationcreds").empty()) {
        return Reply::Json(401, R"({"error":"Unauthorized","message":"missing operation credentials"})");
      }
      bool registered;
      {
        // The lock ends with this block, because Answer below takes the same mutex.
        std::lock_guard lk(self->mu_);
        registered = self->rsaCreds_.count(r.Header("morvelinkfm-operationcreds")) > 0;
      }
      if (!registered) {
        return self->Answer(
            ok, std::string(R"({")") + field + R"(":")" + Hmac(self->secret_, Get(r, input)) + R"("})");
      }
      // Checked before op runs, so an upload to a failing server stores no fragment.
      bool failing;
      {
        std::lock_guard lk(self->mu_);
        failing = self->status_ != 0;
      }
      // Answer takes the lock itself.
      if (failing) return self->Answer(ok, "");
      Reply reply = (self->*op)(r);
      // op has released the mutex by now, so it can be taken again to read the delay.
      std::lock_guard lk(self->mu_);
      reply.delay = self->delay_;
      return reply;
    };
  };
  s.Route("POST", "/upload-rsa-fragment",
          rsaGuarded(&FakeKfmServer::RsaUpload, 201, "test_message", "test_signature"));
  s.Route("GET", "/rsa-fragment-decrypt",
          rsaGuarded(&FakeKfmServer::RsaDecrypt, 200, "cipher", "decrypt_res"));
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
  // Needs no credentials, yet still follows SetStatus and SetDelay through Answer.
  s.Route("GET", "/health", [self](const RecordedRequest&) { return self->Answer(200, "healthy"); });
  return k;
}

FakeKfmServer::~FakeKfmServer() {
  // Stopping here, before any member is destroyed, keeps handlers from using maps that are gone:
  // server_ is declared first and so would be destroyed last. It is null when Start failed.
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

std::chrono::milliseconds FakeKfmServer::Delay() const {
  std::lock_guard lk(mu_);
  return delay_;
}

int FakeKfmServer::Status() const {
  std::lock_guard lk(mu_);
  return status_;
}

std::string FakeKfmServer::Derive(const std::string& data, bool doubleDerivation) const {
  // The second pass is keyed the same way but runs over the 64 hex characters of the first result,
  // not its 32 raw bytes. No lock is needed, since secret_ is set before the server starts.
  std::string once = Hmac(secret_, data);
  return doubleDerivation ? Hmac(secret_, once) : once;
}

void FakeKfmServer::RegisterRsaCredential(const std::string& credential, const std::string& keyId,
                                          std::vector<uint8_t> modulus) {
  std::lock_guard lk(mu_);
  // Registering a credential again replaces its binding; fragments already uploaded stay, as they
  // are kept by key id.
  rsaCreds_[credential] = RsaBinding{keyId, std::move(modulus)};
}

std::vector<uint8_t> FakeKfmServer::RsaFragment(const std::string& keyId) const {
  std::lock_guard lk(mu_);
  auto it = rsaFragments_.find(keyId);
  return it == rsaFragments_.end() ? std::vector<uint8_t>() : it->second;
}

Reply FakeKfmServer::RsaUpload(const RecordedRequest& r) {
  auto fd = crypto_ex::Base64Decode(Get(r, "fragment_value"));
  auto em = crypto_ex::Base64Decode(Get(r, "test_message"));
  // An empty exponent is refused, since RsaFragment uses an empty vector to mean that nothing was
  // uploaded.
  if (!fd || !em || fd->empty()) return BadRequest("bad fragment_value or test_message");
  std::lock_guard lk(mu_);
  // at() finds the entry because rsaGuarded has already seen the credential and entries are never
  // erased.
  const RsaBinding& key = rsaCreds_.at(r.Header("morvelinkfm-operationcreds"));
  auto sig = ModExp(*em, *fd, key.modulus);
  if (sig.empty()) return BadRequest("bad modulus");
  // Stored only once the power has been computed; a later upload for the same key replaces it.
  rsaFragments_[key.keyId] = *fd;
  return Reply::Json(201, R"({"test_signature":")" + crypto_ex::Base64Encode(sig) + R"("})");
}

Reply FakeKfmServer::RsaDecrypt(const RecordedRequest& r) {
  auto x = crypto_ex::Base64Decode(Get(r, "cipher"));
  if (!x) return BadRequest("bad cipher");
  std::lock_guard lk(mu_);
  const RsaBinding& key = rsaCreds_.at(r.Header("morvelinkfm-operationcreds"));
  // The lookup goes by key id, so a fragment uploaded under one credential serves decryption under
  // another bound to the same key.
  auto fd = rsaFragments_.find(key.keyId);
  if (fd == rsaFragments_.end()) {
    return Reply::Json(404, R"({"error":"FragmentNotFound","message":"no fragment for this key"})");
  }
  auto res = ModExp(*x, fd->second, key.modulus);
  if (res.empty()) return BadRequest("bad modulus");
  return Reply::Json(200, R"({"decrypt_res":")" + crypto_ex::Base64Encode(res) + R"("})");
}

Reply FakeKfmServer::Answer(int okStatus, std::string body) const {
  std::lock_guard lk(mu_);
  Reply r;
  if (status_ != 0) {
    r = Reply::Json(status_, R"({"error":"Failure","message":"fragment server failure"})");
  } else {
    r = Reply::Json(okStatus, std::move(body));
  }
  // The delay is only attached to the reply, not waited out here, so the mutex is not held for its
  // length.
  r.delay = delay_;
  return r;
}

}  // namespace morvelin::fake
