#include "certificate/csr/csr.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "cli/parsers.h"
#include "infra/pki_utils/key_usage.h"
#include "infra/pki_utils/x509_types.h"
#include "infra/types/text_ops.h"
#include "infra/utils/utils.h"
#include "sdk/client.h"

namespace morvelin::certificate::csr {

namespace {

constexpr std::array<std::string_view, 3> kHashAlgorithms = {"sha256", "sha384", "sha512"};
constexpr std::array<std::string_view, 8> kClassicKeyTypes = {"RSA1024", "RSA2048", "RSA3072", "RSA4096",
                                                              "EC224",   "EC256",   "EC384",   "EC521"};
constexpr std::array<std::string_view, 4> kQmxKeyTypes = {"RSA1024", "RSA2048", "RSA3072", "RSA4096"};

template <size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

Error inputError(std::string message) { return Error::WithPayload(std::move(message), InputValidationError{}); }

// The trimmed, non-empty entries of a comma list.
std::vector<std::string> commaList(std::string_view text) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  for (std::string_view part : types::textops::Split(text, ",")) {
    std::string t = utils::TrimSpace(part);
    if (!t.empty()) out.push_back(std::move(t));
  }
  return out;
}

// The certificate types' bits joined with the named key usages.
Result<int> parseKeyUsage(const GenerateCSRRequestParams& p) {
  MORVELIN_TRY(bits, pki_utils::ConvertCertificateValueToKeyUsage(p.CertificateType));
  if (p.KeyUsage.empty()) return bits;
  MORVELIN_TRY(named, pki_utils::parseKeyUsageValues(p.KeyUsage, false));
  return bits | named;
}

Result<void> validateHashAlgorithm(const std::string& name) {
  if (name.empty() || contains(kHashAlgorithms, name)) return {};
  return Fail("unsupported hash algorithm {} for generating CSR", name);
}

Result<std::vector<std::string>> parseIPAddresses(std::string_view text) {
  std::vector<std::string> out;
  for (auto& entry : commaList(text)) {
    if (!pki_utils::ParseIP(entry)) return Fail("invalid IP address: {}", entry);
    out.push_back(std::move(entry));
  }
  return out;
}

Result<std::vector<std::optional<types::X509URL>>> parseURIs(std::string_view text) {
  std::vector<std::optional<types::X509URL>> out;
  for (const auto& entry : commaList(text)) {
    MORVELIN_TRY_VOID(cli::URL::Parse(entry));
    out.emplace_back(types::X509URL::Parse(entry));
  }
  return out;
}

}  // namespace

Result<void> ValidateInput(const GenerateCSRRequestParams& p) {
  if (utils::TrimSpace(p.CommonName).empty()) return Fail(inputError("common name is required"));
  if (!p.ExtKeyUsage.empty()) {
    auto eku = pki_utils::ParseExtendedKeyUsage(pki_utils::PrepareCSRExtKeyUsage(p.ExtKeyUsage, p.Critical));
    if (!eku) return Fail(inputError(eku.error().Message()));
  }
  if (auto bits = parseKeyUsage(p); !bits) return Fail(inputError(bits.error().Message()));
  const std::string hash = p.HashAlgorithm.empty() ? "" : types::textops::ToLower(p.HashAlgorithm);
  if (auto ok = validateHashAlgorithm(hash); !ok) return Fail(inputError(ok.error().Message()));
  return {};
}

Result<types::CreateCsrInfo> PrepareCreateCsrInfo(const std::string& keyName, bool isQmx,
                                                  const GenerateCSRRequestParams& p) {
  auto bits = parseKeyUsage(p);
  if (!bits) return Fail(inputError(bits.error().Message()));
  auto ips = parseIPAddresses(p.IPAddresses);
  if (!ips) return Fail(inputError(ips.error().Message()));
  auto uris = parseURIs(p.URISANs);
  if (!uris) return Fail(inputError(uris.error().Message()));
  types::CreateCsrInfo info;
  info.KeyUsage = *bits;
  info.CommonName = p.CommonName;
  info.Organization = p.Organization;
  info.Department = p.Department;
  info.City = p.City;
  info.State = p.State;
  info.Country = p.Country;
  info.KeyName = keyName;
  info.HashAlgorithm = p.HashAlgorithm;
  info.IsQmxKey = isQmx;
  info.DNSNames = commaList(p.AltNames);
  info.EmailAddresses = commaList(p.EmailAddresses);
  info.IpAddresses = std::move(*ips);
  info.URISANs = std::move(*uris);
  info.Critical = p.Critical;
  info.ExportPrivateKey = p.ExportPrivateKey;
  info.ExtKeyUsage = p.ExtKeyUsage;
  return info;
}

Result<bool> IsQmxKeyForCSR(sdk::Client& describer, const std::string& keyName) {
  types::DescribeItemInput in;
  in.Name = keyName;
  auto out = describer.DescribeItem(in);
  if (!out) return Fail(Wrapf(out.error(), "cannot get key {}: {}", keyName));
  const types::Item item = out->Item.value_or(types::Item{});
  const std::string itemType = item.ItemType.str();
  if (itemType == "CLASSIC_KEY" && contains(kClassicKeyTypes, item.ItemGeneralInfo->ClassicKeyInfo->KeyType.str()))
    return false;
  if (contains(kQmxKeyTypes, itemType)) return true;
  return Fail(inputError(fmt::format("invalid item type {}", itemType)));
}

}  // namespace morvelin::certificate::csr
