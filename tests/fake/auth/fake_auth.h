// A fake authentication service on 127.0.0.1 for tests and demos.
//
//   auto svc = fake::FakeAuthService::Start();
//   svc->AddApiKeyAccess("p-123", publicKeyPem);      // RSA or EC public key (PEM)
//   auto api = auth::NewAPI(svc->BaseUrl(), {auth::WithApiKeyAccess("p-123", key)});
//
// Logins are checked for real: an API-key login must carry a signature over
// "signatureForTemporaryCredential;access_id=..;nonce=..;time=.." that
// verifies with the registered public key, a timestamp within the allowed
// skew of the service's clock and a 16-digit hex nonce; e-mail logins the
// registered password (and one-time password when one is set); token logins
// the registered token; certificate logins the signature of a challenge the
// service issued, made with the certificate's key. Refusals are 401 replies
// with a JSON error record. Accepted logins issue fresh credentials living
// `credsLifetime`: the account-service credential is a JWT signed with
// HMAC-SHA-256 under the service's signing key (random, or the one given to
// SetSigningKey), naming the access id, its expiry and the account status
// ("attaches": {"status":"Enabled"}). GET /debug/logins answers
// {"logins":N}, the number of logins answered 200, so that a test driving
// the service from another process can see whether credentials were reused.
// Every other route can be scripted on Server().
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "fake/fake_server.h"

namespace morvelin::fake {

class FakeAuthService {
 public:
  static std::unique_ptr<FakeAuthService> Start(ServerOptions opts = {});
  ~FakeAuthService();

  FakeServer& Server() { return *server_; }
  std::string BaseUrl() const { return server_->BaseUrl(); }

  void AddApiKeyAccess(const std::string& accessId, const std::string& publicKeyPem);
  void AddEmailPass(const std::string& email, const std::string& password, const std::string& otp = "",
                    bool multipleAccounts = false);
  // A login of the e-mail without its one-time password is answered 200
  // with "required_mfa" set to the kind ("email" or "app") instead of 401.
  void SetEmailMfaKind(const std::string& email, const std::string& kind);
  // The access's only token.
  void AddToken(const std::string& accessId, const std::string& token);
  // One more token of the access (a child or a rotated one), and its end.
  void AcceptToken(const std::string& accessId, const std::string& token);
  void DropToken(const std::string& accessId, const std::string& token);
  bool TokenKnown(const std::string& accessId, const std::string& token) const;
  // The certificate's public key checks the challenge signatures.
  void AddCertAccess(const std::string& accessId, const std::string& certPem);

  // The key that signs the account-service credentials.
  void SetSigningKey(const std::string& key);
  std::string SigningKey() const;

  // The account id the account-service credentials name in "attaches"
  // (none by default).
  void SetAccountId(const std::string& accountId);

  // The token handed back with credentials a login asks for one of
  // ("with_creds_token"); empty: "t-" and <n> in 32 hexadecimal digits, a fresh one each login.
  void SetCredsToken(const std::string& token);

  // Lifetime of issued credentials (default 1 h).
  void SetCredsLifetime(std::chrono::seconds lifetime);
  // The service's clock: now + skew.
  void SetClockSkew(std::chrono::seconds skew);
  // Largest accepted distance between a login's timestamp and the clock.
  void SetMaxSignatureAge(std::chrono::seconds age);
  // Every login waits this long before answering.
  void SetLoginDelay(std::chrono::milliseconds delay);

  int64_t Now() const;
  // A login's answer with fresh system credentials of the access (counted
  // as a login), for routes that sign an access in by other means.
  Reply IssueSystemCredentials(const std::string& accessId);
  // Logins answered 200.
  int LoginCount() const { return logins_.load(); }
  // Temporary tokens: POST /get-tmp-token trades the credentials of its body
  // for a fresh "t-" token; GET /get-tmp-creds gives them back, with that
  // token, for the token in its "morvelinaccesstoken" header. An unknown
  // token is refused with "invalid token".
  std::string IssueTempToken(const std::string& credentialsJson);
  // The answer of GET /get-tmp-creds for the tokens issued here.
  Reply TempCreds(const RecordedRequest& req);
  int TempTokensIssued() const { return tempTokensIssued_.load(); }
  // GET /voduv-generate-access-creds: credentials the fake
  // gateway-configuration service accepts; refused (500) while failing.
  int VoduvCredsFetches() const { return voduvCredsFetches_.load(); }
  void FailVoduvCreds(bool fail) { failVoduvCreds_ = fail; }

 private:
  FakeAuthService() = default;
  Reply Issue(const RecordedRequest& req, const std::string& accessId, bool system);
  Reply ApiKeyLogin(const RecordedRequest& req, bool system);
  Reply PostLogin(const RecordedRequest& req);
  Reply Challenge(const RecordedRequest& req);

  std::unique_ptr<FakeServer> server_;
  mutable std::mutex mu_;
  std::map<std::string, std::string> apiKeys_;  // access id -> public key PEM
  struct EmailPass {
    std::string password, otp;
    bool multi = false;
    std::string mfaKind;
  };
  std::map<std::string, EmailPass> emails_;
  std::map<std::string, std::set<std::string>> tokens_;
  std::map<std::string, std::string> certs_;       // access id -> certificate PEM
  std::map<std::string, std::string> challenges_;  // access id -> last challenge
  std::string signingKey_;
  std::string accountId_;
  std::string credsToken_;
  std::chrono::seconds lifetime_{3600};
  std::chrono::seconds skew_{0};
  std::chrono::seconds maxAge_{300};
  std::chrono::milliseconds loginDelay_{0};
  std::atomic<int> logins_{0};
  std::atomic<int> serial_{0};
  std::map<std::string, std::string> tempTokens_;  // token -> credentials JSON
  std::atomic<int> tempTokensIssued_{0};
  std::atomic<int> voduvCredsFetches_{0};
  std::atomic<bool> failVoduvCreds_{false};
};

// A JWT-shaped text ("header.payload.signature", URL-safe base64 without
// padding) whose payload is `payloadJson`; the signature is not real.
std::string MakeUnsignedJwt(const std::string& payloadJson);
// The same, signed with HMAC-SHA-256 under `key` ("alg":"HS256").
std::string MakeSignedJwt(const std::string& key, const std::string& payloadJson);
// The payload of a JWT signed under `key`; "" when the text is not one.
std::string VerifiedJwtPayload(const std::string& key, std::string_view jwt);

}  // namespace morvelin::fake
