/*
 * Checks and converts flag values that the key commands share. For certificates,
 * LoadAndValidateFileData brings a configuration file into base64 form and copies its subject over
 * the certificate fields, so it has to run before GetTemplateInfo gathers those fields into the
 * platform's record. Rotation settings and algorithm names are handled by free functions that work
 * on their arguments alone.
 */
#include "client/commands/keys/key_params.h"

#include <algorithm>
#include <cctype>

#include "client/config/fsutil.h"
#include "core/gofmt.h"
#include "core/strconv.h"
#include "core/urlx.h"
#include "infra/csr_conf_utils/csr_template.h"
#include "infra/utils/validators.h"

namespace morvelin::commands {

// Checked only when a certificate is requested: the default TTL of 0 then fails, and 1 is the
// smallest accepted.
Result<void> SelfSignedCertOptions::ValidateTTL() const {
  if (GenerateSelfSignedCertificate && CertificateTTL < 1)
    return Fail("self signed certificate TTL must be a valid number greater than 0, got: {}", CertificateTTL);
  return {};
}

// Does nothing unless a certificate is requested, even if a path is set. Data given directly goes
// through the same decoding and parsing as a file.
Result<void> SelfSignedCertOptions::LoadAndValidateFileData(bool curl) {
  if (!GenerateSelfSignedCertificate) return {};
  if (!ConfFilePath.empty()) {
    if (curl) return Fail("conf-file-path not available in curl mode");
    auto data = config::ReadNamedFile(ConfFilePath, utils::kKeyFileMaxSize);
    if (!data) return Fail(Wrapf(data.error(), "failed to read conf file: {}"));
    ConfFileData = urlx::Base64StdEncode(*data);
    // The contents now live in ConfFileData, replacing what was there; with the path cleared, a
    // second call does not read the file again.
    ConfFilePath.clear();
  }
  if (!ConfFileData.empty()) {
    auto text = urlx::Base64StdDecode(ConfFileData);
    if (!text) return Fail(Wrapf(text.error(), "failed to decode conf file data: {}"));
    auto tmpl = csr_conf_utils::ParseConfFile(*text);
    if (!tmpl) return Fail(Wrapf(tmpl.error(), "failed to parse conf file data: {}"));
    const auto& subject = tmpl->Subject;
    // The common name is overwritten even by an empty one. The fields below change only if the
    // file has them, and take the first entry: organizations A and B give A.
    CertificateCommonName = subject.CommonName;
    if (!subject.Organization.empty()) CertificateOrganization = subject.Organization.front();
    if (!subject.Country.empty()) CertificateCountry = subject.Country.front();
    if (!subject.Locality.empty()) CertificateLocality = subject.Locality.front();
    if (!subject.Province.empty()) CertificateProvince = subject.Province.front();
    CertificateDigestAlgo = "sha256";
  }
  return {};
}

types::CertificateTemplateInfo SelfSignedCertOptions::GetTemplateInfo() const {
  types::CertificateTemplateInfo t;
  t.SelfSignedEnabled = GenerateSelfSignedCertificate;
  t.DigestAlgo = CertificateDigestAlgo;
  t.HashAlgorithm = CertificateHashAlgorithm;
  t.TTL = CertificateTTL;
  t.CommonName = CertificateCommonName;
  t.Organization = CertificateOrganization;
  t.Country = CertificateCountry;
  t.Locality = CertificateLocality;
  t.Province = CertificateProvince;
  t.CsrCNFBase64 = ConfFileData;
  return t;
}

// An empty autoRotate ends the check at once, so the interval is then ignored, even a malformed
// one. Otherwise the interval is checked whether the flag is true or false.
Result<AutoRotation> extractAutoRotationDetails(const std::string& autoRotate, const std::string& interval,
                                                int minDays) {
  if (autoRotate.empty()) return AutoRotation{};
  std::string lowered = autoRotate;
  // Lowering the case lets "TRUE" pass; the cast to unsigned char is needed because tolower is
  // undefined for negative values.
  for (auto& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto flag = strconv::ParseBool(lowered);
  if (!flag) return Fail("bad auto-rotate value '{}': must be true/false", autoRotate);
  // Interval 0 means none was given.
  if (interval.empty()) return AutoRotation{*flag, 0};
  auto n = strconv::ParseInt(interval, 10, 64);
  if (!n) return Fail("rotation-interval must be a number");
  // With minDays 7, "7" and "365" pass and "6" fails. The upper bound also keeps the narrowing to
  // int32_t below lossless.
  if (*n < minDays || *n > 365) return Fail("rotation-interval must be between {} to 365", minDays);
  return AutoRotation{*flag, static_cast<int32_t>(*n)};
}

const std::vector<std::string>& qmxKeyAlgorithms() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<std::string> kAlgs = {"AES128GCM", "AES256GCM", "AES128SIV", "AES256SIV", "AES128CBC",
                                                 "AES256CBC", "RSA1024",   "RSA2048",   "RSA3072",   "RSA4096"};
  return kAlgs;
}

// The match is exact and case-sensitive: "aes128gcm" is refused where "AES128GCM" is listed.
Result<void> validateAlgorithm(const std::string& alg, const std::vector<std::string>& valid) {
  if (std::find(valid.begin(), valid.end(), alg) != valid.end()) return {};
  return Fail("invalid algorithm {}; valid options are: {}", alg, V(valid));
}

}  // namespace morvelin::commands
