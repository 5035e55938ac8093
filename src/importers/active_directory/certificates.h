// Certificates found on the hosts (Windows store or file records, Linux
// files) in one common shape, the rules that leave some of them out, and the
// certificate inputs the import hands to the runner.
#pragma once

#include <optional>
#include <string>

#include "core/gotime.h"
#include "importers/active_directory/active_directory.h"

namespace morvelin::importer::active_directory {

struct discoveredCertificate {
  std::string Host;
  std::string OUPath;
  std::string Path;
  std::string CertificatePEM;
  std::string PrivateKey;
  std::string PrivateKeyPath;
  std::string CommonName;
  std::string IssuerName;
  Time Expiration;  // zero when unknown
  std::string Thumbprint;
  std::string Source;  // "windows_store" or "linux_file"
};

// Ten days before expiry, when the settings give no notification.
inline constexpr int64_t kDefaultCertificateNotificationSeconds = 864000;

discoveredCertificate convertWindowsCertificate(const std::string& host, const std::string& ouPath,
                                                const windows_utils::WindowsCertificate& c);
// A file that holds its own private key block is split: the certificate
// blocks stay the certificate, the key goes to PrivateKey with the file as
// its path.
discoveredCertificate convertLinuxCertificate(const std::string& path, const std::string& content, bool readable,
                                              bool hasPrivateKey, const std::string& keyPath, const std::string& host,
                                              const std::string& ouPath, const std::string& privateKey);
// None for a certificate that is not imported: in a non-service place,
// expired, or a certificate authority.
std::optional<types::CreateCertificateInput> createCertificateInput(const discoveredCertificate& c, const ADFetcher& f,
                                                                    const std::string& migrationName,
                                                                    const std::string& mainTargetName);
bool isNonServiceCertPath(std::string_view path);
std::string extractCommonNameFromPEM(std::string_view pem);
std::string extractIssuerNameFromPEM(std::string_view pem);
std::string extractCNFromText(std::string_view text, bool issuer);
Time extractExpirationFromPEM(std::string_view pem);
bool isCACertificate(std::string_view pem);
// The item-name segment of a certificate: its common name, else its
// thumbprint, else "unknown", with "*" and separators replaced.
std::string certificateNameSegment(const discoveredCertificate& c);

}  // namespace morvelin::importer::active_directory
