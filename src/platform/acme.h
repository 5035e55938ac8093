// Our own small ACME (RFC 8555) client, only as wide as the account
// operations need: the directory, nonces (one repeat on a "badNonce"
// refusal), JWS requests (a "jwk" header before the account exists, "kid"
// after), registration plain or with an external account binding, the
// contact update and deactivation. A refusal carries the server's problem
// type and detail. Orders are not placed here; a DNS-01 solver (a provider
// and the wrapper of its propagation pre-check) can be installed for them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/duration.h"
#include "core/error.h"
#include "infra/http_ex/http_client.h"
#include "platform/dns01.h"

struct evp_pkey_st;

namespace morvelin::platform::acme {

using Key = std::shared_ptr<evp_pkey_st>;

// An account key in the first form that reads it: PKCS#8 (RSA, ECDSA or
// Ed25519; another kind ends the search with "unsupported key type from
// PKCS8: %T"), SEC 1, PKCS#1, OpenSSH ("unsupported SSH key type: %T" for
// another kind). "failed to decode PEM block" without a PEM block; "failed
// to parse private key: unsupported format or algorithm (tried PKCS#8,
// SEC1, PKCS#1, OpenSSH)" when nothing reads it.
Result<Key> parsePrivateKeyPEM(std::string_view pemText);

// An RFC 7807 problem document as an ACME server sends it.
struct Problem {
  std::string Type;
  std::string Detail;
  int Status = 0;
};
// A JSON object with a type or a detail; anything else is an error.
Result<Problem> DecodeProblem(std::string_view body);

// The HTTP client of the ACME requests: the process's trusted certificates
// join the system roots. The default one bounds each exchange at 60 s;
// WithTimeout at the given duration.
std::shared_ptr<http_ex::HttpClient> DefaultHTTPClient();
std::shared_ptr<http_ex::HttpClient> HTTPClientWithTimeout(Duration timeout);

// MORVELIN_ACME_DIRECTORY_URL when set (a test server), else the address.
std::string directoryOverride(std::string directoryURL);

// The account as the server returned it: its URL and the account object.
struct Registration {
  std::string URI;
  std::string Body;
};

// The propagation check of a DNS-01 record: whether the record of that
// fully qualified name holds the value.
using PreCheckFunc = std::function<Result<bool>(const std::string& fqdn, const std::string& value)>;
// A wrapper of that check, called with the domain, the record's name, its
// value and the check itself.
using WrapPreCheckFunc = std::function<Result<bool>(const std::string& domain, const std::string& fqdn,
                                                    const std::string& value, const PreCheckFunc& check)>;
struct DNS01Settings {
  WrapPreCheckFunc wrapPreCheck;  // null: the check alone
};
using ChallengeOption = std::function<Result<void>(DNS01Settings&)>;
ChallengeOption WrapPreCheck(WrapPreCheckFunc wrap);

class Library {
 public:
  // Reads the directory: "failed to read ACME directory: ..." when it is
  // unreadable or names no newNonce.
  static Result<std::unique_ptr<Library>> Open(std::shared_ptr<http_ex::HttpClient> http,
                                               const std::string& directoryURL);

  // newAccount with the terms agreed and a "mailto:" contact (none for an
  // empty e-mail), signed with the key itself (ECDSA keys).
  Result<Registration> Register(const Key& key, const std::string& email);
  // The same with an external account binding: an HS256 JWS over the
  // account's public JWK, keyed by the base64url-decoded HMAC key.
  Result<Registration> RegisterWithEAB(const Key& key, const std::string& email, const std::string& keyID,
                                       const std::string& hmacKey);
  // The account's contact set to the e-mail, the terms agreed.
  Result<Registration> UpdateRegistration(const Key& key, const std::string& accountURL, const std::string& email);
  // The account's status set to "deactivated".
  Result<void> Deactivate(const Key& key, const std::string& accountURL);

  const std::string& DirectoryURL() const { return directoryURL_; }

  // Installs the DNS-01 solver: "DNS-01 provider is nil" without one, else
  // the first option's error.
  Result<void> SetDNS01Provider(std::shared_ptr<dns01::Provider> provider, const std::vector<ChallengeOption>& opts);
  const std::shared_ptr<dns01::Provider>& DNS01Provider() const { return dns01Provider_; }
  const DNS01Settings& DNS01() const { return dns01Settings_; }

 private:
  Library() = default;
  Result<http_ex::HttpResponse> post(const Key& key, const std::string& url, const std::string& kid,
                                     const std::string& payload);
  Result<Registration> newAccount(const Key& key, const std::string& email, const std::string* keyID,
                                  const std::string* hmacKey);
  std::shared_ptr<http_ex::HttpClient> http_;
  std::string directoryURL_, newNonce_, newAccount_;
  std::shared_ptr<dns01::Provider> dns01Provider_;
  DNS01Settings dns01Settings_;
};

}  // namespace morvelin::platform::acme
