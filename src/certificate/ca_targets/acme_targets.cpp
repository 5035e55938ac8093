// One validator for the three ACME authorities; a descriptor per kind gives
// its defaults, its order of checks and the wording of its messages.
#include "certificate/ca_targets/acme_targets.h"

#include <initializer_list>
#include <string_view>

#include "infra/types/cert_provisioning.h"

namespace morvelin::certificate::ca_targets {

namespace {

enum class step {
  directoryType,        // default "us-production", then directoryTypeToProvider
  environmentDefault,   // "production"
  challengeDefault,     // "dns"
  email,                // "email is required"
  account,              // the account pair, then the binding values
  environment,          // production or staging
  challenge,            // dns or http
  timeout,              // default 5 minutes, then the bounds
  certCentral,          // the CertCentral API key's endpoint and challenge
  dnsChallenge,         // the DNS target's fields, for "dns"
  propagation,          // the propagation settings against the challenge
};

struct kindDescriptor {
  std::string_view detailsRequired;
  std::initializer_list<step> order;
  std::string_view invalidChallenge;  // one "{}" for the type
  std::string_view dnsTypeMissing;
};

constexpr std::string_view kChallengeUpper = "invalid ACME challenge type: {}. Valid options: [dns, http]";

const kindDescriptor kDigiCert{
    "digicert target details are required",
    {step::directoryType, step::challengeDefault, step::challenge, step::timeout, step::email, step::certCentral,
     step::account, step::dnsChallenge, step::propagation},
    "invalid acme challenge type: {}. valid options: [dns, http]",
    "dns target type not found (internal error)",
};
const kindDescriptor kGoogleTrust{
    "google trust target details are required",
    {step::environmentDefault, step::challengeDefault, step::email, step::account, step::environment, step::challenge,
     step::timeout, step::dnsChallenge, step::propagation},
    kChallengeUpper,
    "DNS target type not found (internal error)",
};
const kindDescriptor kLetsEncrypt{
    "Let's Encrypt target details are required",
    {step::email, step::environment, step::challenge, step::timeout, step::dnsChallenge, step::propagation},
    kChallengeUpper,
    "DNS target type not found (internal error)",
};

template <class D>
Result<void> checkAccount(const D& d) {
  if (d.AccountKeyPEM.empty() != d.AccountURL.empty()) {
    return Fail("account_key_pem and account_url must be provided together");
  }
  if (d.AccountKeyPEM.empty()) {
    if (d.EABKeyID.empty()) return Fail("eab-key-id is required");
    if (d.EABHMACKey.empty()) return Fail("eab-hmac-key is required");
    return {};
  }
  if (!d.EABKeyID.empty() || !d.EABHMACKey.empty()) {
    return Fail("eab-key-id/eab-hmac-key cannot be updated. ACME account rotation is not supported in target update");
  }
  return {};
}

template <class D>
Result<void> runStep(D& d, const kindDescriptor& kind, step s) {
  switch (s) {
    case step::directoryType:
      if constexpr (requires { d.DirectoryType; }) {
        if (d.DirectoryType.empty()) d.DirectoryType = "us-production";
        MORVELIN_TRY_VOID(digicert::directoryTypeToProvider(d.DirectoryType));
      }
      return {};
    case step::environmentDefault:
      if constexpr (requires { d.Environment; }) {
        if (d.Environment.empty()) d.Environment = "production";
      }
      return {};
    case step::environment:
      if constexpr (requires { d.Environment; }) {
        if (d.Environment != "production" && d.Environment != "staging") {
          return Fail("invalid ACME environment: {}. Valid options: [production, staging]", d.Environment.str());
        }
      }
      return {};
    case step::challengeDefault:
      if (d.ChallengeType.empty()) d.ChallengeType = "dns";
      return {};
    case step::challenge:
      if (d.ChallengeType != "dns" && d.ChallengeType != "http") {
        return Fail(Error(fmt::format(fmt::runtime(kind.invalidChallenge), d.ChallengeType.str())));
      }
      return {};
    case step::email:
      if (d.Email.empty()) return Fail("email is required");
      return {};
    case step::account:
      if constexpr (requires { d.EABKeyID; }) return checkAccount(d);
      return {};
    case step::timeout:
      if (d.Timeout.ns <= 0) d.Timeout = Minutes(5);
      return types::CheckACMETimeout(Duration(d.Timeout));
    case step::certCentral:
      if constexpr (requires { d.CertCentralAPIKey; }) {
        if (d.CertCentralAPIKey.empty()) return {};
        if (d.DirectoryType != "us-production" && d.DirectoryType != "eu-production") {
          return Fail("cert-central-api-key is not supported for the {} DigiCert endpoint", d.DirectoryType.str());
        }
        if (d.ChallengeType == "http") return Fail("cert-central-api-key is only supported with the dns challenge");
      }
      return {};
    case step::dnsChallenge:
      if (d.ChallengeType != "dns") return {};
      if (d.DNSTargetName.empty()) return Fail("dns-target-creds is required when acme-challenge=dns");
      if (d.DNSTargetType.empty()) return Fail(Error(std::string(kind.dnsTypeMissing)));
      return types::CheckACMEDNSTargetFields(d.DNSTargetType, d.HostedZone, d.ResourceGroup, d.DNSZone);
    case step::propagation:
      return types::ValidateForChallenge(&d.ACMEDNSPropagationSettings, d.ChallengeType);
  }
  return {};
}

template <class D>
Result<void> validate(D* d, const kindDescriptor& kind) {
  if (d == nullptr) return Fail(Error(std::string(kind.detailsRequired)));
  for (step s : kind.order) MORVELIN_TRY_VOID(runStep(*d, kind, s));
  return {};
}

}  // namespace

namespace digicert {

Result<std::string> directoryTypeToProvider(const std::string& directoryType) {
  if (directoryType == "us-production") return std::string("digicert-us");
  if (directoryType == "eu-production") return std::string("digicert-eu");
  if (directoryType == "us-demo") return std::string("digicert-us-demo");
  if (directoryType == "eu-demo") return std::string("digicert-eu-demo");
  return Fail("invalid DigiCert ACME endpoint: {}. Valid options: [us-production, eu-production, us-demo, eu-demo]",
              directoryType);
}

Result<void> ValidateParams(types::DigiCertTargetDetails* d) { return validate(d, kDigiCert); }

}  // namespace digicert

namespace googletrust {
Result<void> ValidateParams(types::GoogleTrustTargetDetails* d) { return validate(d, kGoogleTrust); }
}  // namespace googletrust

namespace letsencrypt {
Result<void> ValidateParams(types::LetsEncryptTargetDetails* d) { return validate(d, kLetsEncrypt); }
}  // namespace letsencrypt

}  // namespace morvelin::certificate::ca_targets
