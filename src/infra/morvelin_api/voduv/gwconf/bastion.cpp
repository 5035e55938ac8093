#include "infra/morvelin_api/voduv/gwconf/bastion.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "infra/crypto_ex/bytes.h"
#include "infra/utils/utils.h"

namespace morvelin::voduv {

namespace {

constexpr std::array<std::string_view, 18> kKeyboardLayouts = {
    "da-dk-qwerty", "de-ch-qwertz", "de-de-qwertz", "en-gb-qwerty",    "en-us-qwerty", "es-es-qwerty",
    "es-latam-qwerty", "fr-be-azerty", "fr-ch-qwertz", "fr-fr-azerty", "hu-hu-qwertz", "it-it-qwerty",
    "ja-jp-qwerty", "no-no-qwerty",   "pl-pl-qwerty", "pt-br-qwerty",  "sv-se-qwerty", "tr-tr-qwerty",
};

constexpr std::array<std::string_view, 11> kKeyExchangeAlgorithms = {
    "diffie-hellman-group1-sha1",
    "diffie-hellman-group14-sha1",
    "diffie-hellman-group14-sha256",
    "diffie-hellman-group16-sha512",
    "ecdh-sha2-nistp256",
    "ecdh-sha2-nistp384",
    "ecdh-sha2-nistp521",
    "curve25519-sha256@libssh.org",
    "curve25519-sha256",
    "diffie-hellman-group-exchange-sha1",
    "diffie-hellman-group-exchange-sha256",
};

template <size_t N>
bool OneOf(const std::array<std::string_view, N>& names, std::string_view s) {
  return std::find(names.begin(), names.end(), s) != names.end();
}

}  // namespace

bool RecordingQuality::IsValid() const { return str() == "low" || str() == "medium" || str() == "high"; }

Result<void> AzureStorage::Encrypt(const EncDecFunc& f) {
  MORVELIN_TRY_VOID(ProcessIfSet(f, ClientID));
  return ProcessIfSet(f, ClientSecret);
}

Result<void> AwsStorage::Encrypt(const EncDecFunc& f) {
  MORVELIN_TRY_VOID(ProcessIfSet(f, AccessKeyID));
  return ProcessIfSet(f, AccessKeySecret);
}

Result<void> NetappStorage::Encrypt(const EncDecFunc& f) {
  MORVELIN_TRY_VOID(ProcessIfSet(f, EndpointURL));
  return AwsStorage::Encrypt(f);
}

Result<void> NetappStorage::Decrypt(const EncDecFunc& f) {
  if (crypto_ex::Base64Decode(EndpointURL)) MORVELIN_TRY_VOID(ProcessIfSet(f, EndpointURL));
  return AwsStorage::Decrypt(f);
}

Result<void> NetappStorage::Validate() const {
  auto blank = [](const std::string& s) { return utils::TrimSpace(s).empty(); };
  if (blank(Region)) return Fail("region is required for NetApp storage");
  if (blank(Bucket)) return Fail("bucket is required for NetApp storage");
  if (blank(EndpointURL)) return Fail("endpoint_url is required for NetApp storage");
  if (blank(AccessKeyID)) return Fail("access_key_id is required for NetApp storage");
  if (blank(AccessKeySecret)) return Fail("access_key_secret is required for NetApp storage");
  return {};
}

Result<void> WebBastionRdpRecord::Encrypt(const EncDecFunc& f) {
  MORVELIN_TRY_VOID(Aws.Encrypt(f));
  MORVELIN_TRY_VOID(Azure.Encrypt(f));
  MORVELIN_TRY_VOID(Netapp.Encrypt(f));
  return ProcessIfSet(f, EncryptionKey);
}

Result<void> WebBastionRdpRecord::Decrypt(const EncDecFunc& f) {
  MORVELIN_TRY_VOID(Aws.Decrypt(f));
  MORVELIN_TRY_VOID(Azure.Decrypt(f));
  MORVELIN_TRY_VOID(Netapp.Decrypt(f));
  return ProcessIfSet(f, EncryptionKey);
}

Result<void> WebBastionConf::Scan(const Any& value) {
  if (value.IsNil()) {
    *this = DefaultBastionConfig().WebBastion;
    return {};
  }
  return ScanRecord(value, *this);
}

Result<void> WebBastionConf::Validate() {
  std::string& layout = Guacamole.KeyboardLayout;
  if (layout.empty()) return {};
  layout = utils::TrimSpace(layout);
  if (!OneOf(kKeyboardLayouts, layout)) return Fail("invalid keyboard layout {} ", layout);
  return {};
}

Result<void> BastionGlobalConf::Scan(const Any& value) {
  if (value.IsNil()) {
    *this = DefaultBastionConfig().Global;
    return {};
  }
  return ScanRecord(value, *this);
}

Result<void> SshBastionSessionTermination::Encrypt(const EncDecFunc& f) {
  MORVELIN_TRY_VOID(ProcessIfSet(f, ApiToken));
  MORVELIN_TRY_VOID(ProcessIfSet(f, ApiUsername));
  return ProcessIfSet(f, ApiPassword);
}

Result<void> SshBastionConf::Encrypt(const EncDecFunc& f) {
  MORVELIN_TRY_VOID(LogForwarding.Encrypt(f));
  return SessionTermination.Encrypt(f);
}

Result<void> SshBastionConf::Decrypt(const EncDecFunc& f) {
  MORVELIN_TRY_VOID(LogForwarding.Decrypt(f));
  return SessionTermination.Decrypt(f);
}

Result<void> SshBastionConf::Validate() {
  if (Kexalgs.empty()) return {};
  std::string joined;
  std::string_view rest = Kexalgs;
  while (true) {
    size_t comma = rest.find(',');
    std::string item = utils::TrimSpace(rest.substr(0, comma));
    if (!OneOf(kKeyExchangeAlgorithms, item)) return Fail("invalid key exchange algorithm {} ", item);
    if (!joined.empty()) joined.push_back(',');
    joined += item;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  Kexalgs = std::move(joined);
  return {};
}

Result<void> BastionConfig::Decrypt(const EncDecFunc& f) {
  MORVELIN_TRY_VOID(SshBastion.Decrypt(f));
  return WebBastion.RdpRecord.Decrypt(f);
}

BastionConfig DefaultBastionConfig() {
  BastionConfig c;
  c.Global.DefaultSessionTTLMinutes = 60;
  c.WebBastion.RdpRecord.StorageType = "none";
  return c;
}

}  // namespace morvelin::voduv

MORVELIN_VODUV_GWCONF_BASTION_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
