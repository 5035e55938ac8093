#include "importers/active_directory/certificates.h"

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "core/ascii.h"
#include "gateway/requests/target_lookup.h"
#include "infra/types/text_ops.h"

namespace morvelin::importer::active_directory {
namespace {

constexpr std::string_view kNonServiceCertPathMarkers[] = {"openssl", "chocolatey", "\\tests\\", "/tests/",
                                                           "\\test\\",  "/test/",     "\\demo\\",  "/demo/"};

std::optional<types::X509Cert> firstCertificate(std::string_view pem) {
  std::string_view rest;
  auto block = types::DecodePem(pem, &rest);
  if (!block) return std::nullopt;
  auto cert = types::X509Cert::ParseDER(block->Bytes);
  if (!cert) return std::nullopt;
  return *cert;
}

std::optional<types::CertificateInfo> firstInfo(std::string_view pem) {
  auto cert = firstCertificate(pem);
  if (!cert) return std::nullopt;
  types::CertificateInfo info;
  info.FromCertificate(*cert);
  return info;
}

std::string_view trim(std::string_view s) { return types::textops::TrimSpace(s); }

}  // namespace

bool isNonServiceCertPath(std::string_view path) {
  const std::string lower = AsciiLower(path);
  for (auto marker : kNonServiceCertPathMarkers) {
    if (lower.find(marker) != std::string::npos) return true;
  }
  return false;
}

std::string extractCNFromText(std::string_view text, bool issuer) {
  bool reading = !issuer;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (issuer && line.find("Issuer:") != std::string_view::npos) {
      reading = true;
      continue;
    }
    if (!reading) continue;
    if (line.find("CN=") == std::string_view::npos && line.find("CN =") == std::string_view::npos) continue;
    const size_t cn = line.find("CN");
    std::string_view value = line.substr(cn + 2);
    if (size_t next = value.find("CN"); next != std::string_view::npos) value = value.substr(0, next);
    value = trim(value);
    if (value.starts_with("=")) value.remove_prefix(1);
    value = trim(value);
    if (!value.starts_with(",")) {
      if (size_t comma = value.find(','); comma != std::string_view::npos) value = value.substr(0, comma);
    }
    return std::string(trim(value));
  }
  return "";
}

std::string extractCommonNameFromPEM(std::string_view pem) {
  if (auto info = firstInfo(pem); info && !info->Subject.CommonName.empty()) return info->Subject.CommonName;
  return extractCNFromText(pem, false);
}

std::string extractIssuerNameFromPEM(std::string_view pem) {
  if (auto info = firstInfo(pem); info && !info->Issuer.CommonName.empty()) return info->Issuer.CommonName;
  return extractCNFromText(pem, true);
}

Time extractExpirationFromPEM(std::string_view pem) {
  auto info = firstInfo(pem);
  return info ? info->NotAfter : Time{};
}

bool isCACertificate(std::string_view pem) {
  auto cert = firstCertificate(pem);
  if (!cert) return false;
  X509* x = static_cast<X509*>(const_cast<void*>(cert->Handle()));
  const uint32_t flags = X509_get_extension_flags(x);
  if (!(flags & EXFLAG_CA) || !(flags & EXFLAG_KUSAGE)) return false;
  return (X509_get_key_usage(x) & KU_KEY_CERT_SIGN) != 0;
}

discoveredCertificate convertWindowsCertificate(const std::string& host, const std::string& ouPath,
                                                const windows_utils::WindowsCertificate& c) {
  discoveredCertificate d;
  d.Host = host;
  d.OUPath = ouPath;
  d.Path = c.StorePath;
  d.CertificatePEM = "-----BEGIN CERTIFICATE-----\n" + c.PEM + "\n-----END CERTIFICATE-----";
  d.CommonName = windows_utils::ExtractCommonName(c.Subject);
  d.IssuerName = windows_utils::ExtractCommonName(c.Issuer);
  auto t = windows_utils::ParseNotAfterTime(c.NotAfter);
  d.Expiration = t ? *t : Time{};
  d.Thumbprint = c.Thumbprint;
  d.Source = "windows_store";
  return d;
}

discoveredCertificate convertLinuxCertificate(const std::string& path, const std::string& content, bool,
                                              bool, const std::string& keyPath, const std::string& host,
                                              const std::string& ouPath, const std::string& privateKey) {
  adDebugf("convertLinuxCertificate", "Converting certificate: Path={}, HasPrivateKey={}\n", path, !privateKey.empty());
  discoveredCertificate d;
  d.Host = host;
  d.OUPath = ouPath;
  d.Path = path;
  d.CertificatePEM = content;
  d.PrivateKey = privateKey;
  d.PrivateKeyPath = keyPath;
  // A file holding its key beside the certificate: the blocks part ways, so
  // the key never travels in the certificate body.
  std::string certs, key;
  std::string_view rest = content;
  for (auto block = types::DecodePem(rest, &rest); block; block = types::DecodePem(rest, &rest)) {
    if (block->Type.find("PRIVATE KEY") != std::string::npos) {
      if (key.empty()) key = types::EncodePem(block->Type, block->Bytes);
    } else {
      certs += types::EncodePem(block->Type, block->Bytes);
    }
  }
  if (!key.empty() && !certs.empty()) {
    d.CertificatePEM = certs;
    if (d.PrivateKey.empty()) {
      d.PrivateKey = key;
      d.PrivateKeyPath = path;
    }
  }
  d.CommonName = extractCommonNameFromPEM(d.CertificatePEM);
  d.IssuerName = extractIssuerNameFromPEM(d.CertificatePEM);
  d.Expiration = extractExpirationFromPEM(d.CertificatePEM);
  d.Source = "linux_file";
  adDebugf("convertLinuxCertificate", "Extracted CN={}, Issuer={}, Expiration={}\n", d.CommonName, d.IssuerName,
           d.Expiration.GoString());
  return d;
}

std::string certificateNameSegment(const discoveredCertificate& c) {
  std::string name = !c.CommonName.empty() ? c.CommonName : !c.Thumbprint.empty() ? c.Thumbprint : "unknown";
  std::string out;
  for (char ch : name) {
    if (ch == '*') {
      out += "wildcard";
    } else if (ch == '\\' || ch == '/' || ch == ':' || ch == ' ') {
      out += '_';
    } else {
      out += ch;
    }
  }
  return out;
}

std::optional<types::CreateCertificateInput> createCertificateInput(const discoveredCertificate& c, const ADFetcher& f,
                                                                    const std::string& migrationName,
                                                                    const std::string& mainTargetName) {
  constexpr const char* op = "createCertificateInput";
  if (isNonServiceCertPath(c.Path)) {
    adDebugf(op, "Skipping non-service certificate: CN={}, path={}\n", c.CommonName, c.Path);
    return std::nullopt;
  }
  if (!c.Expiration.IsZero() && c.Expiration.Before(Time::Now())) {
    adDebugf(op, "Skipping expired certificate: CN={}, expired={}\n", c.CommonName, c.Expiration.GoString());
    return std::nullopt;
  }
  if (isCACertificate(c.CertificatePEM)) {
    adDebugf(op, "Skipping CA certificate: CN={}\n", c.CommonName);
    return std::nullopt;
  }
  const std::string tmpl = f.CertificatesPathTemplate.empty() ? "/Certificates/{{COMMON_NAME}}" : f.CertificatesPathTemplate;
  const std::string name = gateway::requests::QueryHelper(
      resolveOUPlaceholder(tmpl, c.OUPath),
      {{"MIGRATION_NAME", migrationName}, {"COMPUTER_NAME", c.Host}, {"COMMON_NAME", certificateNameSegment(c)}});
  auto chain = types::ParseCertificateChain(c.CertificatePEM);
  if (!chain) adDebugf(op, "Failed to parse certificate chain: {}\n", chain.error().Message());

  types::CreateCertificateInput in;
  in.Name = name;
  in.Metadata = fmt::format("Discovered from {} on {}", c.Path, c.Host);
  in.Tags = {"discovered", f.DomainName};
  in.PrivateKeyPem = c.PrivateKey;
  types::SetCertificateInfo body;
  if (chain) body.CertificateChain = std::move(*chain);
  body.ExpirationEvents = f.CertificatesExpirationEvents.empty()
                              ? std::vector<types::CertificateExpirationEvent>{{.SecondsBefore =
                                                                                    kDefaultCertificateNotificationSeconds}}
                              : f.CertificatesExpirationEvents;
  body.CertificatePem = c.CertificatePEM;
  body.SetCertificate = true;
  in.Body = std::move(body);
  in.ParentTargetName = mainTargetName;
  in.HostName = f.hostWithPort(c.Host);
  in.HostType = types::TargetSubType(f.TargetsType);
  in.CertificatePath = c.Path;
  in.PrivateKeyPath = c.Source == "linux_file" && !c.PrivateKey.empty() ? c.PrivateKeyPath : "";
  return in;
}

}  // namespace morvelin::importer::active_directory
