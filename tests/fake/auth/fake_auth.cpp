/*
 * Plays an authentication service over HTTP for tests: it checks API-key signatures, tokens, email
 * passwords and certificate challenges against entries a test has registered, then issues made-up
 * credentials. Start routes the requests to handlers; a login that passes its checks ends in
 * Issue, which builds the reply and, when a system login asked for a token, stores the credentials
 * for /get-tmp-creds. Handlers and test-side setters share maps and settings under mu_. Since
 * Issue, Now and TokenKnown lock mu_ themselves, callers copy what they need in a short locked
 * block and call them after it ends. Certificate logins need a challenge request first.
 */
#include "fake/auth/fake_auth.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <cctype>
#include <thread>

#include "core/any.h"
#include "core/json.h"
#include "core/urlx.h"

namespace morvelin::fake {
namespace {

// Both texts go into the JSON unescaped, so a message holding a quote or backslash would break the
// body; callers here pass plain literals.
Reply Refuse(int status, const std::string& error, const std::string& message) {
  return Reply::Json(status, R"({"error":")" + error + R"(","message":")" + message + R"("})");
}

// A repeated parameter yields its first value, and a missing one yields empty text, so callers
// can't tell "absent" from "present but empty".
std::string Get(const RecordedRequest& r, const std::string& key) {
  auto it = r.query.find(key);
  return it == r.query.end() || it->second.empty() ? std::string() : it->second.front();
}

// Finds the key with its quotes, colon and opening quote, then takes everything up to the next
// quote. For {"nonce":"abc"} the needle is 9 characters found at 1, so the value runs from 10 to
// 13: "abc". A space after the colon means no match, and an escaped quote would end the value
// early. A missing key gives empty text.
std::string JsonString(const std::string& body, const std::string& key) {
  // Enough for the flat bodies the client sends: "key":"value".
  std::string needle = "\"" + key + "\":\"";
  size_t at = body.find(needle);
  if (at == std::string::npos) return {};
  at += needle.size();
  size_t end = body.find('"', at);
  return end == std::string::npos ? std::string() : body.substr(at, end - at);
}

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// Accepts either a bare public key or a certificate, so registered PEM text may be of both kinds.
// Gives a null pointer when it is neither.
PkeyPtr PublicKeyFromPem(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* k = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
  if (k == nullptr) {
    BIO_free(bio);
    // The first attempt has consumed the buffer, so the second parse needs a fresh one from the
    // start of the text.
    bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    if (cert != nullptr) {
      // X509_get_pubkey returns a reference of its own, so the key outlives the certificate freed
      // next.
      k = X509_get_pubkey(cert);
      X509_free(cert);
    }
  }
  BIO_free(bio);
  // A failed first parse leaves entries in OpenSSL's per-thread error queue even when the
  // certificate parse succeeds; later OpenSSL calls on this thread could take them for their own.
  ERR_clear_error();
  return PkeyPtr(k, EVP_PKEY_free);
}

// Takes the raw data and hashes it with SHA-256 as part of the check, so callers must not hash it
// first; the signature is raw bytes, already decoded from base64.
bool Verify(const std::string& publicPem, const std::string& data, const std::string& sig) {
  PkeyPtr key = PublicKeyFromPem(publicPem);
  if (!key) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // These calls return 1 on success and zero or a negative number otherwise, so comparing with 1
  // keeps an error from counting as a match.
  bool ok = EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
            EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                             reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
  EVP_MD_CTX_free(ctx);
  ERR_clear_error();
  return ok;
}

// Sixteen hex digits, upper or lower case, which is 8 bytes written out, such as
// "00ff00ff00ff00ff".
bool HexNonce(const std::string& n) {
  if (n.size() != 16) return false;
  for (char c : n) {
    // The cast matters: isxdigit is undefined for a negative char, and the nonce comes straight
    // from the query.
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

// Has the three-part shape of a JWT, but VerifiedJwtPayload refuses it: the last part decodes to
// 15 bytes of text where a 32-byte HMAC is expected.
std::string MakeUnsignedJwt(const std::string& payloadJson) {
  return urlx::Base64RawURLEncode(R"({"alg":"RS256","typ":"JWT"})") + "." +
         urlx::Base64RawURLEncode(payloadJson) + "." + urlx::Base64RawURLEncode("not-a-signature");
}

namespace {

// Returns the 32 raw bytes of the MAC, not hex; callers encode them.
std::string HmacSha256(const std::string& key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &len);
  return std::string(reinterpret_cast<char*>(out), len);
}

}  // namespace

std::string MakeSignedJwt(const std::string& key, const std::string& payloadJson) {
  std::string signedPart = urlx::Base64RawURLEncode(R"({"alg":"HS256","typ":"JWT"})") + "." +
                           urlx::Base64RawURLEncode(payloadJson);
  return signedPart + "." + urlx::Base64RawURLEncode(HmacSha256(key, signedPart));
}

// Returns the payload JSON, or empty text for any failure. For "aaa.bbb.ccc" the dots are at 3 and
// 7: the MAC covers "aaa.bbb" and the payload is the 3 characters from 4. The header is never
// read, so the check is HMAC-SHA256 whatever algorithm it names.
std::string VerifiedJwtPayload(const std::string& key, std::string_view jwt) {
  size_t last = jwt.rfind('.');
  size_t first = jwt.find('.');
  if (key.empty() || first == std::string_view::npos || first == last) return {};
  std::string_view signedPart = jwt.substr(0, last);
  auto sig = urlx::Base64RawURLDecode(jwt.substr(last + 1));
  std::string want = HmacSha256(key, signedPart);
  // The size test must come first, because the comparison reads want.size() bytes from both sides.
  if (!sig || sig->size() != want.size() || CRYPTO_memcmp(sig->data(), want.data(), want.size()) != 0)
    return {};
  auto payload = urlx::Base64RawURLDecode(jwt.substr(first + 1, last - first - 1));
  return payload ? *payload : std::string();
}

// Returns null when the HTTP server does not start. The handlers hold a plain pointer to the
// service, so they may run only while it lives.
std::unique_ptr<FakeAuthService> FakeAuthService::Start(ServerOptions opts) {
  std::unique_ptr<FakeAuthService> svc(new FakeAuthService());
  svc->server_ = FakeServer::Start(opts);
  if (!svc->server_) return nullptr;
  FakeAuthService* self = svc.get();
  // A fresh random key for each service, so a token signed by one instance does not verify with
  // another's key. A test that needs a known key calls SetSigningKey.
  unsigned char key[32];
  RAND_bytes(key, sizeof key);
  svc->signingKey_.assign(reinterpret_cast<char*>(key), sizeof key);
  auto& s = *svc->server_;
  s.Route("GET", "/debug/logins", [self](const RecordedRequest&) {
    return Reply::Json(200, R"({"logins":)" + std::to_string(self->LoginCount()) + "}");
  });
  s.Route("GET", "/time", [self](const RecordedRequest&) {
    return Reply::Json(200, R"({"time":)" + std::to_string(self->Now()) + "}");
  });
  // The flag selects the reply's form in Issue: true gives the set of auth, duz and kfm
  // credentials, false a single credential.
  s.Route("GET", "/auth-duz", [self](const RecordedRequest& r) { return self->ApiKeyLogin(r, true); });
  s.Route("GET", "/auth", [self](const RecordedRequest& r) { return self->ApiKeyLogin(r, false); });
  s.Route("POST", "/auth-duz", [self](const RecordedRequest& r) { return self->PostLogin(r); });
  s.Route("POST", "/auth", [self](const RecordedRequest& r) { return self->PostLogin(r); });
  // Set-access credentials: the fake's carry the request itself, so the
  // account service can read back the rules it is handed.
  s.Route("POST", "/set-duz-access-creds", [](const RecordedRequest& r) {
    return Reply::Json(200, R"({"credential":")" + urlx::Base64StdEncode(r.body) + R"(","expiry":0})");
  });
  // Group writes: the signed token carries the group record itself.
  s.Route("POST", "/groups/sign-set-request", [](const RecordedRequest& r) {
    return Reply::Json(200, R"({"signed_set_group_token":")" + urlx::Base64StdEncode(r.body) + R"("})");
  });
  // OIDC clients: likewise, the token carries the signed request.
  s.Route("POST", "/oidc/provider/clients/sign-set-request", [](const RecordedRequest& r) {
    return Reply::Json(200, R"({"signed_set_oidc_client_token":")" + urlx::Base64StdEncode(r.body) + R"("})");
  });
  s.Route("POST", "/get-tmp-token", [self](const RecordedRequest& r) {
    const std::string token = self->IssueTempToken(r.body);
    if (token.empty()) return Refuse(400, "BadRequest", "invalid credentials");
    return Reply::Json(200, R"({"token":")" + token + R"("})");
  });
  s.Route("GET", "/get-tmp-creds", [self](const RecordedRequest& r) { return self->TempCreds(r); });
  // Credentials for the gateway-configuration service, as the account
  // service asks them for an account and access id.
  s.Route("GET", "/voduv-generate-access-creds", [self](const RecordedRequest&) {
    // Counted before the failure switch is read, so refused fetches count too.
    self->voduvCredsFetches_++;
    if (self->failVoduvCreds_.load()) return Refuse(500, "InternalServerError", "voduv credentials unavailable");
    return Reply::Json(200, R"({"credential":"vuvazevuvov-accesscreds","expiry":)" +
                                std::to_string(self->Now() + 3600) + "}");
  });
  s.Route("POST", "/auth-cert-challenge", [self](const RecordedRequest& r) { return self->Challenge(r); });
  // Checks only the email and password and sends nothing; the one-time password is the one given
  // to AddEmailPass, which PostLogin compares later.
  s.Route("POST", "/auth-email-otp", [self](const RecordedRequest& r) {
    std::lock_guard lk(self->mu_);
    auto it = self->emails_.find(Get(r, "access_id"));
    if (it == self->emails_.end() || it->second.password != r.Header("morvelinclientcredential")) {
      return Refuse(401, "Unauthorized", "wrong email or password");
    }
    return Reply::Json(200, "{}");
  });
  return svc;
}

FakeAuthService::~FakeAuthService() {
  // Stops the server before the members its handlers use are destroyed. The pointer is null when
  // Start failed and drops the half-built service.
  if (server_) server_->Stop();
}

void FakeAuthService::AddApiKeyAccess(const std::string& accessId, const std::string& publicKeyPem) {
  std::lock_guard lk(mu_);
  apiKeys_[accessId] = publicKeyPem;
}
// Call it after AddEmailPass, which replaces the whole entry and so resets the kind. For an
// unknown email this creates an entry with no password set by the test.
void FakeAuthService::SetEmailMfaKind(const std::string& email, const std::string& kind) {
  std::lock_guard lk(mu_);
  emails_[email].mfaKind = kind;
}

void FakeAuthService::AddEmailPass(const std::string& email, const std::string& password,
                                   const std::string& otp, bool multipleAccounts) {
  std::lock_guard lk(mu_);
  emails_[email] = EmailPass{password, otp, multipleAccounts};
}
// Replaces every token of the access id, while AcceptToken adds one beside those already there.
void FakeAuthService::AddToken(const std::string& accessId, const std::string& token) {
  std::lock_guard lk(mu_);
  tokens_[accessId] = {token};
}
void FakeAuthService::AcceptToken(const std::string& accessId, const std::string& token) {
  std::lock_guard lk(mu_);
  tokens_[accessId].insert(token);
}
void FakeAuthService::DropToken(const std::string& accessId, const std::string& token) {
  std::lock_guard lk(mu_);
  tokens_[accessId].erase(token);
}
bool FakeAuthService::TokenKnown(const std::string& accessId, const std::string& token) const {
  std::lock_guard lk(mu_);
  auto it = tokens_.find(accessId);
  return it != tokens_.end() && it->second.contains(token);
}
void FakeAuthService::AddCertAccess(const std::string& accessId, const std::string& certPem) {
  std::lock_guard lk(mu_);
  certs_[accessId] = certPem;
}
void FakeAuthService::SetSigningKey(const std::string& key) {
  std::lock_guard lk(mu_);
  signingKey_ = key;
}
std::string FakeAuthService::SigningKey() const {
  std::lock_guard lk(mu_);
  return signingKey_;
}
void FakeAuthService::SetAccountId(const std::string& accountId) {
  std::lock_guard lk(mu_);
  accountId_ = accountId;
}
// Applies to logins that read it afterwards; a zero or negative lifetime yields credentials that
// are already expired.
void FakeAuthService::SetCredsLifetime(std::chrono::seconds lifetime) {
  std::lock_guard lk(mu_);
  lifetime_ = lifetime;
}
void FakeAuthService::SetClockSkew(std::chrono::seconds skew) {
  std::lock_guard lk(mu_);
  skew_ = skew;
}
void FakeAuthService::SetMaxSignatureAge(std::chrono::seconds age) {
  std::lock_guard lk(mu_);
  maxAge_ = age;
}
void FakeAuthService::SetLoginDelay(std::chrono::milliseconds delay) {
  std::lock_guard lk(mu_);
  loginDelay_ = delay;
}

// The service's clock in Unix seconds, moved by the skew. The /time answer, expiry times and the
// signature age check all use it, so a skew shifts them together.
int64_t FakeAuthService::Now() const {
  std::lock_guard lk(mu_);
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
             .count() +
         skew_.count();
}

// Fixes the token that logins hand out when they ask for one; empty text goes back to generated
// ones. With a fixed token, each such system login overwrites the stored credentials, so
// /get-tmp-creds returns the latest.
void FakeAuthService::SetCredsToken(const std::string& token) {
  std::lock_guard lk(mu_);
  credsToken_ = token;
}

Reply FakeAuthService::Issue(const RecordedRequest& req, const std::string& accessId, bool system) {
  std::chrono::milliseconds delay;
  std::chrono::seconds lifetime;
  std::string key, account, fixedToken;
  {
    std::lock_guard lk(mu_);
    fixedToken = credsToken_;
    delay = loginDelay_;
    lifetime = lifetime_;
    key = signingKey_;
    account = accountId_;
  }
  // Sleeps with the lock released, so other logins and setters proceed meanwhile. The expiry is
  // computed afterwards and counts from the end of the delay.
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
  int n = ++serial_;
  int64_t expiry = Now() + lifetime.count();
  // A token is given only when the query has with_creds_token=true. The generated form is the
  // serial in hex padded to 32 digits, so serial 10 ends in "0a".
  std::string token = Get(req, "with_creds_token") != "true" ? ""
                      : fixedToken.empty()                     ? fmt::format("t-{:032x}", n)
                                                               : fixedToken;
  ++logins_;
  if (!system) {
    return Reply::Json(200, R"({"credential":"creds-)" + std::to_string(n) + R"(","expiry":)" +
                                std::to_string(expiry) + R"(,"token":")" + token + R"("})");
  }
  // The account status travels as JSON text inside the claims.
  std::string duz =
      MakeSignedJwt(key, R"({"access_id":")" + accessId +
                             R"(","attaches":"{\"status\":\"Enabled\")" +
                             (account.empty() ? "" : R"(,\"account_id\":\")" + account + R"(\")") +
                             R"(}","typ":"morvelin-auth","exp":)" +
                             std::to_string(expiry) + R"(,"jti":")" + std::to_string(n) + R"("})");
  std::string creds = R"({"auth_creds":"auth-creds-)" + std::to_string(n) + R"(","duz_creds":")" + duz +
                      R"(","kfm_creds":"kfm-creds-)" + std::to_string(n) + R"(","expiry":)" +
                      std::to_string(expiry) + R"(,"token":")" + token + R"("})";
  // The token a login hands back stands for its credentials, as a
  // temporary token does.
  if (!token.empty()) {
    std::lock_guard lk(mu_);
    tempTokens_[token] = creds;
  }
  return Reply::Json(200, std::move(creds));
}

// Looking a token up leaves it in place, so it can be exchanged again.
Reply FakeAuthService::TempCreds(const RecordedRequest& req) {
  std::lock_guard lk(mu_);
  auto it = tempTokens_.find(req.Header("morvelinaccesstoken"));
  if (it == tempTokens_.end()) return Refuse(401, "Unauthorized", "invalid token");
  return Reply::Json(200, it->second);
}

// Keeps the listed keys that are present, drops the others, and stores the result with the token
// added. Empty text means the input was no JSON object or could not be written back, which the
// route turns into a 400.
std::string FakeAuthService::IssueTempToken(const std::string& credentialsJson) {
  auto any = json::ParseAny(credentialsJson);
  if (!any || any->As<AnyMap>() == nullptr) return "";
  AnyMap creds;
  for (const char* key : {"auth_creds", "duz_creds", "kfm_creds", "expiry", "access_id"}) {
    auto it = any->As<AnyMap>()->find(key);
    if (it != any->As<AnyMap>()->end()) creds[key] = it->second;
  }
  unsigned char raw[16];
  RAND_bytes(raw, sizeof raw);
  std::string token = "t-";
  for (unsigned char c : raw) token += fmt::format("{:02x}", c);
  creds["token"] = Any::Of(token);
  auto text = json::Marshal(Any::Of(creds));
  if (!text) return "";
  std::lock_guard lk(mu_);
  tempTokens_[token] = *text;
  ++tempTokensIssued_;
  return token;
}

// Issues without any check for a test that wants credentials directly. The empty request has no
// with_creds_token, so the reply's token is empty, but the login counter still rises.
Reply FakeAuthService::IssueSystemCredentials(const std::string& accessId) {
  return Issue(RecordedRequest{}, accessId, true);
}

Reply FakeAuthService::ApiKeyLogin(const RecordedRequest& req, bool system) {
  const std::string accessId = Get(req, "access_id");
  // A token login uses the same route, with the token in a header.
  if (req.HasHeader("morvelinclientcredential")) {
    if (!TokenKnown(accessId, req.Header("morvelinclientcredential")))
      return Refuse(401, "Unauthorized", "invalid token");
  } else {
    std::string pem;
    int64_t maxAge;
    {
      std::lock_guard lk(mu_);
      auto it = apiKeys_.find(accessId);
      if (it == apiKeys_.end()) return Refuse(401, "Unauthorized", "unknown access id");
      pem = it->second;
      maxAge = maxAge_.count();
    }
    const std::string nonce = Get(req, "nonce");
    const std::string timestamp = Get(req, "timestamp");
    int64_t ts = 0;
    try {
      ts = std::stoll(timestamp);
    } catch (...) {
      return Refuse(400, "BadRequest", "invalid timestamp");
    }
    // The age counts in both directions. With a limit of 300 and the clock at 1000, timestamps 700
    // to 1300 pass and 699 is refused.
    if (std::llabs(Now() - ts) > maxAge)
      return Refuse(401, "SignatureExpired", "signature timestamp out of range");
    if (!HexNonce(nonce)) return Refuse(400, "BadRequest", "invalid nonce");
    auto sig = urlx::Base64StdDecode(Get(req, "signature"));
    // Built from the timestamp text as received, not the parsed number, since the signature covers
    // the client's exact characters.
    std::string text =
        "signatureForTemporaryCredential;access_id=" + accessId + ";nonce=" + nonce + ";time=" + timestamp;
    if (!sig || !Verify(pem, text, *sig))
      return Refuse(401, "InvalidSignature", "signature verification failed");
  }
  return Issue(req, accessId, system);
}

Reply FakeAuthService::PostLogin(const RecordedRequest& req) {
  // Both POST routes share this handler, so the path tells which form of reply is wanted.
  const bool system = req.path == "/auth-duz";
  if (Get(req, "access_type") == "email_pass") {
    const std::string email = Get(req, "access_id");
    EmailPass entry;
    {
      std::lock_guard lk(mu_);
      auto it = emails_.find(email);
      if (it == emails_.end()) return Refuse(401, "Unauthorized", "wrong email or password");
      entry = it->second;
    }
    if (entry.password != req.Header("morvelinclientcredential")) {
      return Refuse(401, "Unauthorized", "wrong email or password");
    }
    // An entry with an MFA kind answers a missing one-time password with a 200 naming the kind;
    // without a kind the next check gives a 401. A wrong password code gets the 401 in both cases,
    // and an entry with no code skips both checks.
    if (!entry.otp.empty() && !entry.mfaKind.empty() && req.Header("morvelinclientotp").empty()) {
      return Reply::Json(200, R"({"required_mfa":")" + entry.mfaKind + R"("})");
    }
    if (!entry.otp.empty() && entry.otp != req.Header("morvelinclientotp")) {
      return Refuse(401, "MfaRequired", "one-time password required");
    }
    // Reached only after the password and code pass. The reply is fixed text that bypasses Issue,
    // so neither the serial nor the login count moves.
    if (entry.multi) {
      return Reply::Json(200,
                         R"({"multi_possible_accounts":true,"auth_creds":"x","duz_creds":"y","expiry":1})");
    }
    return Issue(req, email, system);
  }
  if (!req.body.empty()) {
    // Certificate login: the challenge the service issued, signed with the
    // certificate's key.
    const std::string accessId = JsonString(req.body, "access_id");
    auto challenge = urlx::Base64StdDecode(JsonString(req.body, "nonce"));
    auto sig = urlx::Base64StdDecode(JsonString(req.body, "signature"));
    std::string cert, issued;
    {
      std::lock_guard lk(mu_);
      if (auto it = certs_.find(accessId); it != certs_.end()) cert = it->second;
      if (auto it = challenges_.find(accessId); it != challenges_.end()) issued = it->second;
    }
    // The challenge is compared and verified as its raw decoded bytes, so the client must sign
    // those and not the base64 text. An empty issued value means no challenge was requested for
    // this access id.
    if (cert.empty() || !challenge || !sig || issued.empty() || *challenge != issued ||
        !Verify(cert, *challenge, *sig)) {
      return Refuse(401, "Unauthorized", "certificate challenge verification failed");
    }
    return Issue(req, accessId, system);
  }
  const std::string accessId = Get(req, "access_id");
  if (!TokenKnown(accessId, req.Header("morvelinclientcredential")))
    return Refuse(401, "Unauthorized", "invalid token");
  return Issue(req, accessId, system);
}

Reply FakeAuthService::Challenge(const RecordedRequest& req) {
  const std::string accessId = JsonString(req.body, "access_id");
  unsigned char raw[32];
  RAND_bytes(raw, sizeof raw);
  std::string challenge(reinterpret_cast<char*>(raw), sizeof raw);
  {
    std::lock_guard lk(mu_);
    if (!certs_.contains(accessId)) return Refuse(401, "Unauthorized", "unknown access id");
    // One challenge is held per access id; asking again replaces it, and a signature over the
    // earlier one then fails.
    challenges_[accessId] = challenge;
  }
  return Reply::Json(200, R"({"challenge":")" + urlx::Base64StdEncode(challenge) + R"("})");
}

}  // namespace morvelin::fake
