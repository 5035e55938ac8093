#include "infra/types/target_details_ca.h"

#include "core/gofmt.h"
#include "core/json.h"
#include "infra/types/text_ops.h"

namespace morvelin::types {

namespace {

// The public endpoints of the ACME and CertCentral services.
const std::string kLetsEncryptProduction = "https://acme-v02.api.letsencrypt.org/directory";
const std::string kLetsEncryptStaging = "https://acme-staging-v02.api.letsencrypt.org/directory";

struct DigiCertEndpoints {
  std::string_view type;
  std::string acme;
  std::string certCentral;
};
const DigiCertEndpoints kDigiCert[] = {
    {"us-production", "https://one.digicert.com/mpki/api/v1/acme/v2/directory",
     "https://www.digicert.com/services/v2"},
    {"eu-production", "https://one.digicert.eu/mpki/api/v1/acme/v2/directory",
     "https://certcentral.digicert.eu/services/v2"},
    {"us-demo", "https://demo.one.digicert.com/mpki/api/v1/acme/v2/directory", ""},
    {"eu-demo", "https://demo.one.digicert.eu/mpki/api/v1/acme/v2/directory", ""},
};
const std::string kNone;

// A raw timeout value: an integer of nanoseconds, or a JSON text handed to
// `fromText`. Null leaves `d` unchanged.
template <class FromText>
Result<void> ReadTimeout(std::string_view raw, Duration& d, std::string_view typeError, FromText fromText) {
  if (raw == "null") return {};
  int64_t ns = 0;
  if (json::Unmarshal(raw, ns)) {
    d = Duration(ns);
    return {};
  }
  std::string text;
  if (!json::Unmarshal(raw, text)) return Fail(Error(std::string(typeError)));
  MORVELIN_TRY(parsed, fromText(text));
  d = parsed;
  return {};
}

}  // namespace

Result<void> GoogleTrustTimeout::UnmarshalJSON(std::string_view data) {
  return ReadTimeout(
      data, *this, "invalid google trust timeout type", [](const std::string& text) -> Result<Duration> {
        if (text.empty()) return Duration();
        auto d = ParseDuration(text);
        if (!d) return Fail(Wrapf(d.error(), "invalid google trust timeout duration {}: {}", Q(text)));
        return *d;
      });
}

Result<void> DigiCertTimeout::UnmarshalJSON(std::string_view data) {
  return ReadTimeout(data, *this, "invalid digicert timeout type",
                     [](const std::string& text) -> Result<Duration> {
                       if (textops::TrimSpace(text).empty()) return Duration();
                       return ParseDuration(text);
                     });
}

const std::string& LetsEncryptTargetDetails::GetAcmeDirectoryURL() const {
  return Environment == "staging" ? kLetsEncryptStaging : kLetsEncryptProduction;
}

const std::string& DigiCertTargetDetails::GetAcmeDirectoryURL() const {
  for (const DigiCertEndpoints& e : kDigiCert) {
    if (e.type == DirectoryType) return e.acme;
  }
  return kDigiCert[0].acme;
}

const std::string& DigiCertTargetDetails::GetCertCentralAPIURL() const {
  if (DirectoryType.empty()) return kDigiCert[0].certCentral;
  for (const DigiCertEndpoints& e : kDigiCert) {
    if (e.type == DirectoryType) return e.certCentral;
  }
  return kNone;
}

}  // namespace morvelin::types

MORVELIN_TYPES_TARGET_DETAILS_CA_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
