/*
 * Reads the timeouts of certificate-authority targets, picks their service URLs and validates
 * their records before use. A timeout arrives from JSON as a number or a text, and the Google
 * Trust and DigiCert validators replace a missing one with a default before its range is checked.
 * These two validators therefore change the record they are given, while the Let's Encrypt one
 * expects the values to be there. The three share the helpers for the challenge type, the timeout
 * and the DNS target, and stop at the first error.
 */
#include "infra/types/target_details_ca.h"

#include "core/gofmt.h"
#include "core/json.h"
#include "infra/types/text_ops.h"

namespace morvelin::types {

namespace {

// The public endpoints of the ACME and CertCentral services.
const std::string kLetsEncryptProduction = "https://acme-v02.api.letsencrypt.org/directory";
const std::string kLetsEncryptStaging = "https://acme-staging-v02.api.letsencrypt.org/directory";
const std::string kGoogleTrustProduction = "https://dv.acme-v02.api.pki.goog/directory";
const std::string kGoogleTrustStaging = "https://dv.acme-v02.test-api.pki.goog/directory";

struct DigiCertEndpoints {
  std::string_view type;
  std::string acme;
  // Empty in the demo rows, which list no CertCentral address.
  std::string certCentral;
};
// The first row is the default of both lookups below, so "us-production" has to stay first.
const DigiCertEndpoints kDigiCert[] = {
    {"us-production", "https://one.digicert.com/mpki/api/v1/acme/v2/directory",
     "https://www.digicert.com/services/v2"},
    {"eu-production", "https://one.digicert.eu/mpki/api/v1/acme/v2/directory",
     "https://certcentral.digicert.eu/services/v2"},
    {"us-demo", "https://demo.one.digicert.com/mpki/api/v1/acme/v2/directory", ""},
    {"eu-demo", "https://demo.one.digicert.eu/mpki/api/v1/acme/v2/directory", ""},
};
// A named object, because GetCertCentralAPIURL returns a reference and must not bind it to a
// temporary.
const std::string kNone;

// A raw timeout value: an integer of nanoseconds, or a JSON text handed to
// `fromText`. Null leaves `d` unchanged.
template <class FromText>
Result<void> ReadTimeout(std::string_view raw, Duration& d, std::string_view typeError, FromText fromText) {
  if (raw == "null") return {};
  int64_t ns = 0;
  // A number is tried first: 300000000000 is five minutes. A JSON string fails here and goes on to
  // fromText.
  if (json::Unmarshal(raw, ns)) {
    d = Duration(ns);
    return {};
  }
  std::string text;
  if (!json::Unmarshal(raw, text)) return Fail(Error(std::string(typeError)));
  // A text that doesn't parse returns from here, before d is assigned, so the earlier timeout is
  // kept.
  MORVELIN_TRY(parsed, fromText(text));
  d = parsed;
  return {};
}

}  // namespace

Result<void> GoogleTrustTimeout::UnmarshalJSON(std::string_view data) {
  return ReadTimeout(
      data, *this, "invalid google trust timeout type", [](const std::string& text) -> Result<Duration> {
        // An exactly empty text means zero here; the DigiCert reader also takes a blank one as
        // zero.
        if (text.empty()) return Duration();
        auto d = ParseDuration(text);
        if (!d) return Fail(Wrapf(d.error(), "invalid google trust timeout duration {}: {}", Q(text)));
        return *d;
      });
}

Result<void> DigiCertTimeout::UnmarshalJSON(std::string_view data) {
  return ReadTimeout(data, *this, "invalid digicert timeout type",
                     [](const std::string& text) -> Result<Duration> {
                       // Trimming serves this test alone; ParseDuration receives the text as
                       // written.
                       if (textops::TrimSpace(text).empty()) return Duration();
                       return ParseDuration(text);
                     });
}

const std::string& LetsEncryptTargetDetails::GetAcmeDirectoryURL() const {
  // Anything but "staging", an empty value included, selects production.
  return Environment == "staging" ? kLetsEncryptStaging : kLetsEncryptProduction;
}

const std::string& GoogleTrustTargetDetails::GetAcmeDirectoryURL() const {
  return Environment == "staging" ? kGoogleTrustStaging : kGoogleTrustProduction;
}

const std::string& DigiCertTargetDetails::GetAcmeDirectoryURL() const {
  for (const DigiCertEndpoints& e : kDigiCert) {
    if (e.type == DirectoryType) return e.acme;
  }
  // An empty or unknown directory type falls back to the first row.
  return kDigiCert[0].acme;
}

const std::string& DigiCertTargetDetails::GetCertCentralAPIURL() const {
  if (DirectoryType.empty()) return kDigiCert[0].certCentral;
  for (const DigiCertEndpoints& e : kDigiCert) {
    if (e.type == DirectoryType) return e.certCentral;
  }
  // Unlike the ACME lookup, an unknown type gives an empty text here instead of the default, as
  // the demo types do.
  return kNone;
}

namespace {
constexpr Duration kMinAcmeTimeout = Seconds(60);
constexpr Duration kMaxAcmeTimeout = Seconds(3600);
}  // namespace

Result<void> CheckACMETimeout(Duration t) {
  // Both bounds are allowed values: 60 and 3600 seconds pass, 59 and 3601 fail.
  if (t < kMinAcmeTimeout) return Fail("timeout must be at least {}", kMinAcmeTimeout.String());
  if (t > kMaxAcmeTimeout) return Fail("timeout must be at most {}", kMaxAcmeTimeout.String());
  return {};
}

Result<void> CheckACMEDNSTargetFields(const std::string& type, const std::string& hostedZone,
                                      const std::string& resourceGroup, const std::string& dnsZone) {
  if (type == "aws") {
    if (hostedZone.empty()) return Fail("hosted-zone is required when dns-target-creds points to an AWS target");
  } else if (type == "azure") {
    if (resourceGroup.empty()) return Fail("resource-group is required when dns-target-creds points to an Azure target");
  } else if (type == "cloudflare") {
    if (dnsZone.empty()) return Fail("dns-zone is required when dns-target-creds points to a Cloudflare target");
  } else if (type != "gcp" && type != "custom-dns") {
    // Reached for a type outside the five; "gcp" and "custom-dns" pass without an extra field.
    return Fail("unsupported DNS target type: {}. Supported types: [{}]", type, "aws, azure, gcp, cloudflare, custom-dns");
  }
  return {};
}

namespace {

// ---- certificate-authority checks ----

Result<void> checkAcmeEnvironment(const std::string& env) {
  if (env != "production" && env != "staging")
    return Fail("invalid ACME environment: {}. Valid options: [production, staging]", env);
  return {};
}

Result<void> checkChallengeType(const std::string& challenge) {
  if (challenge != "http" && challenge != "dns")
    return Fail("invalid ACME challenge type: {}. Valid options: [http, dns]", challenge);
  return {};
}

Result<void> checkTimeout(Duration t) { return CheckACMETimeout(t); }

// The registered account and the external account binding (Google Trust,
// DigiCert).
template <class D>
Result<void> checkAcmeAccount(const D& d) {
  // Compares the two emptiness flags, so it fails when exactly one of the pair is set.
  if (d.AccountKeyPEM.empty() != d.AccountURL.empty())
    return Fail("account_key_pem and account_url must be provided together");
  // Without a registered account both parts of the external binding are required; with one,
  // neither may be given.
  if (d.AccountKeyPEM.empty()) {
    if (d.EABKeyID.empty()) return Fail("eab-key-id is required");
    if (d.EABHMACKey.empty()) return Fail("eab-hmac-key is required");
    return {};
  }
  if (!d.EABKeyID.empty() || !d.EABHMACKey.empty())
    return Fail("eab-key-id/eab-hmac-key cannot be updated. ACME account rotation is not supported in target update");
  return {};
}

// The DNS target that answers a "dns" challenge, then the propagation
// settings, which belong to the "dns" challenge alone.
template <class D>
Result<void> checkDnsChallenge(const D& d, std::string_view missingTypeMessage) {
  if (d.ChallengeType == "dns") {
    if (d.DNSTargetName.empty()) return Fail("dns-target-creds is required when acme-challenge=dns");
    const std::string& type = d.DNSTargetType;
    // The record carries the type next to the target's name, so it must have been filled in before
    // validation.
    if (type.empty()) return Fail(Error(std::string(missingTypeMessage)));
    MORVELIN_TRY_VOID(CheckACMEDNSTargetFields(type, d.HostedZone, d.ResourceGroup, d.DNSZone));
  }
  return types::ValidateForChallenge(&d.ACMEDNSPropagationSettings, d.ChallengeType);
}

// Google Trust and DigiCert: an empty challenge type is "dns", no timeout is
// five minutes.
template <class D>
void fillChallengeAndTimeout(D& d) {
  if (d.ChallengeType.empty()) d.ChallengeType = "dns";
  // Catches zero and negative values. Five minutes is 300 seconds, inside the allowed range, so
  // the default passes checkTimeout.
  if (d.Timeout.ns < 1) d.Timeout = Minutes(5);
}

}  // namespace


Result<void> validateLetsEncryptTargetDetails(types::LetsEncryptTargetDetails* d) {
  if (d == nullptr) return Fail("Let's Encrypt target details are required");
  // No defaults are filled in here, unlike in the other two validators: an empty environment, an
  // empty challenge type or a zero timeout is an error.
  MORVELIN_TRY_VOID(checkAcmeEnvironment(d->Environment));
  MORVELIN_TRY_VOID(checkChallengeType(d->ChallengeType));
  MORVELIN_TRY_VOID(checkTimeout(d->Timeout));
  return checkDnsChallenge(*d, "DNS target type not found (internal error)");
}

Result<void> validateGoogleTrustTargetDetails(types::GoogleTrustTargetDetails* d) {
  if (d == nullptr) return Fail("google trust target details are required");
  if (d->Environment.empty()) d->Environment = "production";
  MORVELIN_TRY_VOID(checkAcmeEnvironment(d->Environment));
  // Must come before the two checks below, which refuse an empty challenge type and a zero
  // timeout.
  fillChallengeAndTimeout(*d);
  MORVELIN_TRY_VOID(checkChallengeType(d->ChallengeType));
  MORVELIN_TRY_VOID(checkTimeout(d->Timeout));
  if (d->Email.empty()) return Fail("email is required");
  MORVELIN_TRY_VOID(checkAcmeAccount(*d));
  return checkDnsChallenge(*d, "DNS target type not found (internal error)");
}

Result<void> validateDigiCertTargetDetails(types::DigiCertTargetDetails* d) {
  if (d == nullptr) return Fail("digicert target details are required");
  if (d->DirectoryType.empty()) d->DirectoryType = "us-production";
  // Refers to the record's own field and is taken after the default is set, so a record without a
  // directory type counts as production.
  const std::string& endpoint = d->DirectoryType;
  const bool production = endpoint == "us-production" || endpoint == "eu-production";
  if (!production && endpoint != "us-demo" && endpoint != "eu-demo")
    return Fail("invalid digicert acme endpoint: {}. valid options: [us-production, eu-production, us-demo, eu-demo]",
                endpoint);
  fillChallengeAndTimeout(*d);
  MORVELIN_TRY_VOID(checkChallengeType(d->ChallengeType));
  MORVELIN_TRY_VOID(checkTimeout(d->Timeout));
  if (d->Email.empty()) return Fail("email is required");
  if (!d->CertCentralAPIKey.empty()) {
    if (!production) return Fail("cert-central-api-key is not supported for the {} DigiCert endpoint", endpoint);
    // By now an empty challenge type has become "dns", so just an explicit "http" is refused.
    if (d->ChallengeType == "http") return Fail("cert-central-api-key is only supported with the dns challenge");
  }
  MORVELIN_TRY_VOID(checkAcmeAccount(*d));
  return checkDnsChallenge(*d, "dns target type not found (internal error)");
}

}  // namespace morvelin::types

MORVELIN_TYPES_TARGET_DETAILS_CA_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
