// Flag records shared by the key-creation commands (create-key,
// create-qmx-key, create-classic-key, upload-rsa): the self-signed
// certificate options, the automatic-rotation settings, the certificate
// format, and the conversions between them and the platform's records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/reflect.h"
#include "infra/types/cert_issuers.h"

namespace morvelin::commands {

struct SelfSignedCertOptions {
  bool GenerateSelfSignedCertificate = false;
  int64_t CertificateTTL = 0;
  std::string CertificateCommonName;
  std::string CertificateOrganization;
  std::string CertificateCountry;
  std::string CertificateLocality;
  std::string CertificateProvince;
  std::string CertificateDigestAlgo;
  std::string CertificateHashAlgorithm = "SHA256";
  std::string ConfFilePath;
  std::string ConfFileData;
  void Reflect(reflect::DeferredFields auto& f) {
    f("GenerateSelfSignedCertificate", GenerateSelfSignedCertificate,
      R"x(cli:"generate-self-signed-certificate" dft:"false" usage:" Whether to generate a self signed certificate with the key. If set, --certificate-ttl must be provided." json:"generate-self-signed-certificate")x");
    f("CertificateTTL", CertificateTTL,
      R"x(cli:"certificate-ttl" usage:"TTL in days for the generated certificate. Required only for generate-self-signed-certificate." json:"certificate-ttl")x");
    f("CertificateCommonName", CertificateCommonName,
      R"x(cli:"certificate-common-name" usage:"Common name for the generated certificate. Relevant only for generate-self-signed-certificate." json:"certificate-common-name")x");
    f("CertificateOrganization", CertificateOrganization,
      R"x(cli:"certificate-organization" usage:"Organization name for the generated certificate. Relevant only for generate-self-signed-certificate." json:"certificate-organization")x");
    f("CertificateCountry", CertificateCountry,
      R"x(cli:"certificate-country" usage:"Country name for the generated certificate. Relevant only for generate-self-signed-certificate." json:"certificate-country")x");
    f("CertificateLocality", CertificateLocality,
      R"x(cli:"certificate-locality" usage:"Locality for the generated certificate. Relevant only for generate-self-signed-certificate." json:"certificate-locality")x");
    f("CertificateProvince", CertificateProvince,
      R"x(cli:"certificate-province" usage:"Province name for the generated certificate. Relevant only for generate-self-signed-certificate." json:"certificate-province")x");
    f("CertificateDigestAlgo", CertificateDigestAlgo, R"x(cli:"-" json:"certificate-digest-algo")x");
    f("CertificateHashAlgorithm", CertificateHashAlgorithm,
      R"x(cli:"hash-algorithm" dft:"SHA256" usage:"Specifies the hash algorithm used for the encryption key's operations, available options: [SHA256, SHA384, SHA512] (only for RSA and EC keys)" json:"hash-algorithm")x");
    f("ConfFilePath", ConfFilePath,
      R"x(cli:"conf-file-path" usage:"Path to the configuration file that contains csr config data" json:"-")x");
    f("ConfFileData", ConfFileData,
      R"x(cli:"conf-file-data" usage:"The csr config data in base64 encoding" json:"conf-file-data")x");
  }
  // Reads the configuration file into ConfFileData (refused in relay
  // context) and takes the subject from it.
  Result<void> LoadAndValidateFileData(bool curl);
  // "self signed certificate TTL must be a valid number greater than 0, got: %d"
  Result<void> ValidateTTL() const;
  types::CertificateTemplateInfo GetTemplateInfo() const;
};

// The automatic-rotation flags; the two kinds of key differ only in the
// interval's range (and its usage text).
struct AutoRotateFlags {
  std::string AutoRotate;
  std::string RotationInterval;

 protected:
  void reflectFlags(reflect::Fields& f, std::string_view intervalTag) {
    f("AutoRotate", AutoRotate,
      R"x(cli:"auto-rotate" usage:"Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]" json:"auto-rotate")x");
    f("RotationInterval", RotationInterval, intervalTag);
  }
};

struct QmxKeyAutoRotateParams : AutoRotateFlags {
  void Reflect(reflect::DeferredFields auto& f) {
    reflectFlags(f,
                 R"x(cli:"rotation-interval" usage:"The number of days to wait between every automatic rotation (7-365)" json:"rotation-interval")x");
  }
};

struct ClassicKeyAutoRotateParams : AutoRotateFlags {
  void Reflect(reflect::DeferredFields auto& f) {
    reflectFlags(f,
                 R"x(cli:"rotation-interval" usage:"The number of days to wait between every automatic rotation (1-365)" json:"rotation-interval")x");
  }
};

struct AutoRotation {
  bool autoRotate = false;
  int32_t interval = 0;
};
// The flag and interval; the interval must lie in minDays..365.
Result<AutoRotation> extractAutoRotationDetails(const std::string& autoRotate, const std::string& interval,
                                                int minDays);
inline Result<AutoRotation> extractAutoRotationDetails(const QmxKeyAutoRotateParams& p) {
  return extractAutoRotationDetails(p.AutoRotate, p.RotationInterval, 7);
}
inline Result<AutoRotation> extractAutoRotationDetails(const ClassicKeyAutoRotateParams& p) {
  return extractAutoRotationDetails(p.AutoRotate, p.RotationInterval, 1);
}

struct CertificateFormatRequest {
  std::string CertificateFormat;
  void Reflect(reflect::DeferredFields auto& f) {
    f("CertificateFormat", CertificateFormat,
      R"x(cli:"certificate-format" usage:"The format of the returned certificate [pem/der]." json:"certificate-format")x");
  }
};

// The ten QMX key types, in the order the error lists them.
const std::vector<std::string>& qmxKeyAlgorithms();
// "invalid algorithm %s; valid options are: %v"
Result<void> validateAlgorithm(const std::string& alg, const std::vector<std::string>& valid);

}  // namespace morvelin::commands
