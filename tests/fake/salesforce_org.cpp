/*
 * Plays the server side of OAuth token and tenant secret requests, checking them with real
 * cryptography so that a wrong signature, wrapping or hash is refused. The constructor installs
 * the handlers, which share one State with the object. A handler first uses up a failure ordered
 * by FailNext; the token and secret handlers then check the request and either record why they
 * refuse it or answer with success. The token is a constant, so creating a secret needs no earlier
 * token request.
 */
#include "fake/salesforce_org.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/urlx.h"

namespace morvelin::fake {

namespace {

using nlohmann::json;

// With `url` set, the URL-safe alphabet is mapped to the standard one and the padding that JWTs
// leave out is put back, because EVP_DecodeBlock wants full groups of four. Malformed input gives
// "", which callers then meet as a failed parse, signature or unwrap.
std::string b64decode(std::string s, bool url) {
  if (url) {
    for (auto& c : s) c = c == '-' ? '+' : c == '_' ? '/' : c;
    while (s.size() % 4 != 0) s += '=';
  }
  if (s.size() % 4 != 0) return "";
  std::string out(s.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size()));
  if (n < 0) return "";
  // EVP_DecodeBlock counts padding as decoded zero bytes: "QQ==" gives n = 3, and taking off two
  // leaves the single byte "A".
  size_t pad = 0;
  if (!s.empty() && s.back() == '=') ++pad;
  if (s.size() > 1 && s[s.size() - 2] == '=') ++pad;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

std::string b64encode(std::string_view s) {
  // The extra byte holds the NUL that EVP_EncodeBlock appends but does not count: a 32-byte digest
  // needs 4 * 11 + 1 = 45 bytes and is cut to 44 characters.
  std::string out(4 * ((s.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

using Pkey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// The result is null when the PEM does not parse, so callers must test it before use.
Pkey readKey(const std::string& pem, bool priv) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  EVP_PKEY* k = priv ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)
                     : PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr);
  return Pkey(k, EVP_PKEY_free);
}

bool verifyRs256(const std::string& pubPem, std::string_view signedPart, const std::string& sig) {
  Pkey key = readKey(pubPem, false);
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // Compared with 1 because OpenSSL may report errors as negative values, which would otherwise
  // count as true.
  return EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
         EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                          reinterpret_cast<const unsigned char*>(signedPart.data()), signedPart.size()) == 1;
}

// Every failure gives "", so the caller cannot tell an empty secret from one that does not unwrap,
// and refuses both.
std::string oaepSha1Decrypt(const std::string& privPem, const std::string& in) {
  Pkey key = readKey(privPem, true);
  if (!key) return "";
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key.get(), nullptr),
                                                                  EVP_PKEY_CTX_free);
  size_t len = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  if (EVP_PKEY_decrypt_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
      EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha1()) != 1 ||
      EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha1()) != 1 ||
      EVP_PKEY_decrypt(ctx.get(), nullptr, &len, p, in.size()) != 1) {
    return "";
  }
  // `len` is so far only an upper bound for this key; the second call decrypts and sets the real
  // length.
  std::string out(len, '\0');
  if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len, p, in.size()) != 1) return "";
  out.resize(len);
  return out;
}

std::string sha256(const std::string& s) {
  std::string d(SHA256_DIGEST_LENGTH, '\0');
  SHA256(reinterpret_cast<const unsigned char*>(s.data()), s.size(), reinterpret_cast<unsigned char*>(d.data()));
  return d;
}

std::string field(const urlx::Values& form, const std::string& k) {
  auto it = form.find(k);
  return it != form.end() && !it->second.empty() ? it->second[0] : "";
}

}  // namespace

SalesforceOrg::SalesforceOrg(FakeServer& srv, SalesforceOrgOptions opts) : state_(std::make_shared<State>()) {
  state_->opts = std::move(opts);
  // The handlers capture this pointer rather than `this`, so the state lives as long as they do,
  // even if the SalesforceOrg goes first.
  auto st = state_;
  // Locks the mutex itself, so it must not be called with `mu` held.
  auto refuse = [st](int status, std::string why, std::string body) {
    std::lock_guard lk(st->mu);
    st->refusal = std::move(why);
    return Reply::Json(status, std::move(body));
  };
  // fetch_sub returns the value before the decrement: after FailNext(2) the next two requests see
  // 2 and 1 and fail, the third sees 0. Later requests push the count below zero, which does not
  // matter because FailNext stores a new count. Call it once per request.
  auto failing = [st]() { return st->failures.fetch_sub(1) > 0; };
  srv.Route("POST", "/services/oauth2/token", [st, refuse, failing](const RecordedRequest& r) {
    if (failing()) return Reply::Json(500, R"([{"message":"busy"}])");
    const std::string invalid = R"({"error":"invalid_grant","error_description":"authentication failure"})";
    auto form = urlx::ParseQuery(r.body);
    if (!form || r.Header("Content-Type") != "application/x-www-form-urlencoded") {
      return refuse(400, "not a form", invalid);
    }
    const auto& o = st->opts;
    const std::string grant = field(*form, "grant_type");
    if (grant == "password") {
      if (field(*form, "client_id") != o.clientId || field(*form, "client_secret") != o.clientSecret ||
          field(*form, "username") != o.username || field(*form, "password") != o.password) {
        return refuse(400, "wrong password grant", invalid);
      }
    } else if (grant == "urn:ietf:params:oauth:grant-type:jwt-bearer") {
      const std::string jwt = field(*form, "assertion");
      const auto d1 = jwt.find('.');
      const auto d2 = d1 == std::string::npos ? d1 : jwt.find('.', d1 + 1);
      if (d2 == std::string::npos) return refuse(400, "assertion is not a JWT", invalid);
      // Parsing without exceptions turns bad JSON into a discarded value, which the is_object()
      // checks below refuse.
      auto header = json::parse(b64decode(jwt.substr(0, d1), true), nullptr, false);
      auto claims = json::parse(b64decode(jwt.substr(d1 + 1, d2 - d1 - 1), true), nullptr, false);
      if (!header.is_object() || header.value("alg", "") != "RS256" || header.value("typ", "") != "JWT") {
        return refuse(400, "header is not RS256 JWT", invalid);
      }
      // The signature covers the first two parts as sent, dot included: for "h.c.s" d2 is 3, so
      // "h.c" is checked against the decoded "s".
      if (!verifyRs256(o.appPublicKeyPem, std::string_view(jwt).substr(0, d2), b64decode(jwt.substr(d2 + 1), true))) {
        return refuse(400, "signature does not verify", invalid);
      }
      const auto now = static_cast<int64_t>(std::time(nullptr));
      // The defaults make absent times fail: a missing exp reads as 0 and a missing nbf as now +
      // 100, beyond the 5 seconds allowed ahead.
      if (!claims.is_object() || claims.value("iss", "") != o.clientId || claims.value("sub", "") != o.username ||
          claims.value("aud", "") != "https://login.salesforce.com" || claims.value("exp", int64_t{0}) < now ||
          claims.value("nbf", now + 100) > now + 5) {
        return refuse(400, "claims do not hold", invalid);
      }
    } else {
      return refuse(400, "unknown grant", invalid);
    }
    return Reply::Json(200, std::string(R"({"access_token":")") + kToken + R"(","token_type":"Bearer"})");
  });
  srv.Route("POST", "/services/data/v54.0/sobjects/TenantSecret", [st, refuse, failing](const RecordedRequest& r) {
    if (failing()) return Reply::Json(500, R"([{"message":"busy"}])");
    const std::string bad = R"([{"errorCode":"INVALID_INPUT"}])";
    if (r.Header("Authorization") != std::string("Bearer ") + kToken) return refuse(401, "no token", bad);
    auto body = json::parse(r.body, nullptr, false);
    // is_object() must come first, since operator[] throws on other kinds of value; for a missing
    // key it inserts null, which is no string.
    if (!body.is_object() || !body["SecretValue"].is_string() || !body["SecretValueHash"].is_string()) {
      return refuse(400, "no secret", bad);
    }
    const std::string lines = body["SecretValue"];
    std::string joined;
    // The limit leaves out the newline. For "AB\nCD" the passes take 0 to 2 and 3 to 5, then pos =
    // 6 ends the loop.
    for (size_t pos = 0; pos <= lines.size();) {
      size_t nl = lines.find('\n', pos);
      if (nl == std::string::npos) nl = lines.size();
      if (nl - pos > 64) return refuse(400, "a line is longer than 64", bad);
      joined += lines.substr(pos, nl - pos);
      pos = nl + 1;
    }
    const std::string plain = oaepSha1Decrypt(st->opts.certKeyPem, b64decode(joined, false));
    if (plain.empty()) return refuse(400, "secret does not unwrap", bad);
    if (b64encode(sha256(plain)) != body["SecretValueHash"].get<std::string>()) {
      return refuse(400, "hash does not match", bad);
    }
    size_t n = 0;
    {
      // The number is read under the same lock as the push, so two requests at once cannot get the
      // same id.
      std::lock_guard lk(st->mu);
      st->secrets.push_back(plain);
      n = st->secrets.size();
    }
    return Reply::Json(201, R"({"id":"sec-)" + std::to_string(n) + R"(","success":true,"errors":[]})");
  });
  srv.Route("PATCH", "/services/data/v54.0/sobjects/TenantSecret/*", [failing](const RecordedRequest&) {
    if (failing()) return Reply::Json(500, R"([{"message":"busy"}])");
    return Reply::Json(204, "");
  });
  srv.Route("GET", "/services/data/v54.0/query", [failing](const RecordedRequest&) {
    if (failing()) return Reply::Json(500, R"([{"message":"busy"}])");
    return Reply::Json(200, R"({"totalSize":2,"done":true,"records":[{"Id":"old-1"},{"Id":"old-2"}]})");
  });
}

// Replaces what is left of an earlier count rather than adding to it.
void SalesforceOrg::FailNext(int n) { state_->failures = n; }

std::vector<std::string> SalesforceOrg::Secrets() const {
  std::lock_guard lk(state_->mu);
  return state_->secrets;
}

std::string SalesforceOrg::LastRefusal() const {
  std::lock_guard lk(state_->mu);
  return state_->refusal;
}

}  // namespace morvelin::fake
