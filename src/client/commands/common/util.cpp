#include "client/commands/common/util.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "client/cache/cache.h"
#include "client/commands/common/expiration_events.h"
#include "client/commands/common/gateway_rest.h"
#include "client/commands/common/proactive_roads.h"
#include "client/common/prompts.h"
#include "client/config/fsutil.h"
#include "client/optional_values.h"
#include "core/duration.h"
#include "core/gofmt.h"
#include "core/strconv.h"
#include "core/urlx.h"
#include "infra/fsutil/fsutil.h"
#include "infra/morvelin_api/duz/api.h"
#include "infra/types/text_ops.h"
#include "infra/utils/utils.h"
#include "infra/utils/validators.h"

namespace morvelin::commands {

namespace {

struct bioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
using bioPtr = std::unique_ptr<BIO, bioFree>;

struct pemBlock {
  std::string name;
  std::string data;
};

// The first PEM block of a text.
std::optional<pemBlock> firstPemBlock(std::string_view text) {
  bioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  if (!bio) return std::nullopt;
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* data = nullptr;
  long len = 0;
  if (PEM_read_bio(bio.get(), &name, &header, &data, &len) != 1) return std::nullopt;
  pemBlock b{name, std::string(reinterpret_cast<char*>(data), static_cast<size_t>(len))};
  OPENSSL_free(name);
  OPENSSL_free(header);
  OPENSSL_free(data);
  return b;
}

std::shared_ptr<evp_pkey_st> readPrivateKey(std::string_view text) {
  bioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  if (!bio) return nullptr;
  EVP_PKEY* k = PEM_read_bio_PrivateKey(
      bio.get(), nullptr, [](char*, int, int, void*) { return 0; }, nullptr);
  if (k == nullptr) return nullptr;
  return std::shared_ptr<evp_pkey_st>(k, EVP_PKEY_free);
}

std::string keyKindName(EVP_PKEY* k) {
  switch (EVP_PKEY_base_id(k)) {
    case EVP_PKEY_RSA:
      return "RSA";
    case EVP_PKEY_EC:
      return "ECDSA";
    case EVP_PKEY_ED25519:
      return "Ed25519";
    case EVP_PKEY_DSA:
      return "DSA";
    default:
      return "unknown";
  }
}

// The PKIX encoding of a key's public part in a PEM block with the label.
Result<std::string> publicPem(EVP_PKEY* k, const char* label) {
  unsigned char* der = nullptr;
  int n = i2d_PUBKEY(k, &der);
  if (n <= 0) return Fail("failed to encode the public key");
  std::string body(reinterpret_cast<char*>(der), static_cast<size_t>(n));
  OPENSSL_free(der);
  std::string b64 = urlx::Base64StdEncode(body);
  std::string out = std::string("-----BEGIN ") + label + "-----\n";
  for (size_t i = 0; i < b64.size(); i += 64) out += b64.substr(i, 64) + "\n";
  out += std::string("-----END ") + label + "-----\n";
  return out;
}

constexpr std::string_view kPubBegin = "-----BEGIN PUBLIC KEY-----";
constexpr std::string_view kPubEnd = "-----END PUBLIC KEY-----";

}  // namespace

// ---- values and flags ------------------------------------------------------------

Result<int64_t> parseTtl(std::string_view text) {
  std::string s = text.empty() ? "0" : std::string(text);
  if (std::isdigit(static_cast<unsigned char>(s.back()))) s += "s";
  auto d = utils::ParseTtlWithDays(s);
  if (!d) return Fail(Wrapf(d.error(), "can't parse ttl duration: {}"));
  return d->ns / kSecond.ns;
}

Result<void> validateInputIsBool(std::string_view flag, std::string_view value) {
  if (value.empty() || client::ParseStrictBool(value)) return {};
  return Fail("invalid {}. Valid options [true, false]", flag);
}

std::vector<std::string> parseCommaSeparatedList(std::string_view text) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    std::string part = utils::TrimSpace(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
    if (!part.empty()) out.push_back(std::move(part));
    if (comma == std::string_view::npos) return out;
    start = comma + 1;
  }
}

Result<std::vector<std::string>> parseGcpSmRegions(std::string_view text) {
  constexpr size_t kMaxGcpRegions = 12;
  auto regions = parseCommaSeparatedList(text);
  if (regions.size() > kMaxGcpRegions)
    return Fail("gcp-sm-regions: maximum {} regions allowed, got {}", kMaxGcpRegions, regions.size());
  return regions;
}

std::optional<bool> processKeepPrevVersionCommandParam(std::string value, bool newVersion) {
  if (newVersion && value.empty()) value = "true";
  if (value.empty()) return std::nullopt;
  return client::ParseStrictBool(value).value_or(false);
}

Result<std::optional<int64_t>> ValidatePasswordLength(std::string_view text) {
  if (text.empty()) return std::optional<int64_t>();
  MORVELIN_TRY(n, strconv::Atoi(text));
  if (n < 8) return Fail("password length must be at least {}", 8);
  return std::optional<int64_t>(n);
}

Result<void> validateExpirationEventsInDays(const std::vector<std::string>& days) {
  for (const auto& d : days) {
    auto n = strconv::ParseInt(d, 10, 64);
    if (!n) return Fail("invalid cert_expiration-event-in value: {} is not a valid number", Q(d));
    if (*n <= 0) return Fail("cert_expiration-event-in must be greater than 0: got {}", *n);
  }
  return {};
}

Result<std::vector<types::CertificateExpirationEvent>> parseAndValidateExpirationEvents(
    const std::vector<std::string>& days) {
  auto parsed = parseExpirationEvents(days);
  if (!parsed) return Fail(Wrapf(parsed.error(), "failed to parse expiration events: {}"));
  auto events = std::move(*parsed);
  if (events.empty()) return events;
  Result<void> valid = {};
  if (events.size() > 3) {
    valid = Fail("maximum of 3 expiration notifications allowed per certificate");
  } else {
    for (const auto& e : events) {
      if (e.SecondsBefore < 1) {
        valid = Fail("seconds_before must be greater than 0");
        break;
      }
    }
  }
  if (!valid) return Fail(Wrapf(valid.error(), "failed to validate expiration events: {}"));
  std::vector<types::CertificateExpirationEvent> unique;
  std::set<int64_t> seen;
  for (const auto& e : events) {
    if (seen.insert(e.SecondsBefore).second) unique.push_back(e);
  }
  return unique;
}

Result<std::vector<types::CertificateExpirationEvent>> ifEmptyCompleteEventsFromAccount(
    std::vector<types::CertificateExpirationEvent> events, sdk::Client* client) {
  if (!events.empty()) return events;
  auto details = client->GetAccountDetails();
  if (!details) return Fail(Wrapf(details.error(), "failed to get account details. error: {}"));
  if (!details->GeneralSettings) return Fail("Internal server error - GeneralSettings in account is nil");
  const auto& ce = details->GeneralSettings->CertificateExpirationEvents;
  if (ce.Enable.value_or(false)) return ce.ExpirationEventsList;
  return std::vector<types::CertificateExpirationEvent>();
}

Result<void> applyTvxSSHCredsType(types::Trellant& settings, std::string_view value,
                                  std::string_view rotatorType) {
  if (value.empty()) return {};
  std::string kind;
  if (rotatorType == "key-rotator") kind = "private-key";
  if (rotatorType == "user-pass-rotator") kind = "password";
  if (!kind.empty() && value != kind) {
    return Fail(
        "secure-access-ssh-creds {} contradicts a {} rotator, which authenticates with {}. Omit the flag, or "
        "set it "
        "only on a target rotator where the credential lives on the target",
        Q(value), rotatorType, kind);
  }
  if (value == "password") {
    settings.SSHPassword = true;
    settings.SSHPrivateKey = false;
    return {};
  }
  if (value == "private-key") {
    settings.SSHPrivateKey = true;
    settings.SSHPassword = false;
    return {};
  }
  return Fail("invalid secure-access-ssh-creds {}, expected {} or {}", Q(value), "password", "private-key");
}

Result<void> updateSSHAccessCategory(std::string_view value, types::Trellant& settings) {
  if (!value.empty()) {
    if (value == "ssh") {
      settings.AccessCategory = types::TrellantCategory("cli");
    } else if (value == "rdp") {
      settings.AccessCategory = types::TrellantCategory("rdp");
    } else {
      return Fail("invalid accessCategory");
    }
  }
  if (!settings.BastionIssuer.empty() && settings.AccessCategory.empty()) settings.AccessCliCategory = true;
  if (settings.AccessCategory == "cli") settings.AccessCliCategory = true;
  if (settings.AccessCategory == "rdp" && !settings.BastionIssuer.empty())
    settings.AccessDesktopAppCategory = true;
  return {};
}

Result<void> tryGetRequiredSecretInput(std::string& value, std::string_view prompt, std::string_view flag,
                                       bool curl) {
  if (!value.empty()) return {};
  if (curl) return Fail("missing {}", flag);
  auto answer = clicommon::PromptPassword(prompt);
  if (!answer) return Fail("failed to read parameter - {}", flag);
  value = *answer;
  return {};
}

// ---- files -------------------------------------------------------------------------

Result<std::string> loadFile(const std::string& path) {
  if (path.empty()) return Fail("file path is empty");
  auto data = fsutil::ReadNamedFile(path, utils::kKeyFileMaxSize);
  if (!data) return Fail(Wrapf(data.error(), "can't read file from '{}': {}", path));
  return data;
}

Result<std::string> loadFoundFile(const std::string& path) {
  if (path.empty()) return Fail("file path is empty");
  auto data = config::ReadOwnFile(path, utils::kKeyFileMaxSize);
  if (!data) return Fail(Wrapf(data.error(), "can't read file from '{}': {}", path));
  return data;
}

Result<std::string> readSecretValueFromFile(const std::string& path, std::string_view what) {
  if (path.empty()) return std::string();
  auto data = fsutil::ReadNamedFile(path, utils::kKeyFileMaxSize);
  if (!data) return Fail(Wrapf(data.error(), "error reading {} value file {}, {}", what, path));
  return data;
}

Result<bool> IsFileExists(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return Fail("stat {}: {}", path, std::strerror(errno));
}

Result<std::string> loadCertData(const std::string& path) {
  auto data = loadFile(path);
  if (!data) return Fail("failed to load CA certificate: {}", data.error().Message());
  auto block = firstPemBlock(*data);
  if (!block) return Fail("failed to load CA certificate: {}", "no PEM block found");
  const auto* p = reinterpret_cast<const unsigned char*>(block->data.data());
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(block->data.size()));
  if (cert == nullptr)
    return Fail("failed to load CA certificate: {}", "the PEM block holds no X.509 certificate");
  X509_free(cert);
  return urlx::Base64StdEncode(*data);
}

namespace {
// The key's kind is named; its contents never are.
Result<void> requireRSA(EVP_PKEY* key) {
  if (EVP_PKEY_base_id(key) == EVP_PKEY_RSA) return {};
  const std::string kind = keyKindName(key);
  return Fail("error reading RSA private key, got {} ({}), want *RSA", kind, kind);
}
}  // namespace

Result<LoadedRSAKey> loadRSAPrivateKey(const std::string& path) {
  if (path.empty()) return Fail("RSA key file path is empty");
  auto data = loadFile(path);
  if (!data) return Fail(Wrapf(data.error(), "error reading RSA private key file: {}"));
  auto key = readPrivateKey(*data);
  if (!key)
    return Fail(Wrapf(Errorf("no supported private key found"), "error reading RSA private key file: {}"));
  MORVELIN_TRY_VOID(requireRSA(key.get()));
  return LoadedRSAKey{std::move(*data), std::move(key)};
}

Result<std::shared_ptr<evp_pkey_st>> parseRSAPrivateKeyData(std::string_view data) {
  auto key = readPrivateKey(data);
  if (!key)
    return Fail(Wrapf(Errorf("no supported private key found"), "error reading RSA private key data: {}"));
  MORVELIN_TRY_VOID(requireRSA(key.get()));
  return key;
}

Result<std::string> loadKey(std::string_view data) {
  if (auto block = firstPemBlock(data)) {
    const auto* p = reinterpret_cast<const unsigned char*>(block->data.data());
    EVP_PKEY* pub = d2i_PUBKEY(nullptr, &p, static_cast<long>(block->data.size()));
    if (pub != nullptr) {
      const int id = EVP_PKEY_base_id(pub);
      EVP_PKEY_free(pub);
      if (id == EVP_PKEY_RSA || id == EVP_PKEY_EC) return std::string(data);
    }
  }
  auto key = readPrivateKey(data);
  if (!key)
    return Fail(Wrapf(Errorf("no supported private key found"), "error reading private key data: {}"));
  const int id = EVP_PKEY_base_id(key.get());
  if (id == EVP_PKEY_RSA) {
    auto pem = publicPem(key.get(), "RSA PUBLIC KEY");
    if (!pem) return Fail(Wrapf(pem.error(), "can't read client key: {}"));
    return pem;
  }
  if (id == EVP_PKEY_EC) {
    auto pem = publicPem(key.get(), "PUBLIC KEY");
    if (!pem) return Fail(Wrapf(pem.error(), "can't read client key: {}"));
    return pem;
  }
  return Fail("unsupported private key algorithm");
}

Result<std::string> RetrievePrivateKeyInPemFormat(const std::string& base64Value, const std::string& filePath,
                                                  bool curl) {
  if (!base64Value.empty()) {
    auto raw = urlx::Base64StdDecode(base64Value);
    if (!raw) return Fail("signing key value must be in Base64 format");
    return *raw;
  }
  if (filePath.empty() || curl) return std::string();
  return readSecretValueFromFile(filePath, "private key");
}

bool isNotFoundError(const Error& e) {
  std::string text = e.Message();
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text.find("not found") != std::string::npos;
}

void removeZombieSecretFromCache(const Error& err, const std::string& name, const std::string& cacheKey) {
  if (!client::cache::Enabled() || !isNotFoundError(err)) return;
  evictZombieSecret(name, cacheKey);
}

void evictZombieSecret(const std::string& name, const std::string& cacheKey) {
  if (gateway::requests::IsNewProActiveCacheEnabled()) {
    if (auto g = gatewayTrevanicCache(); g && !name.empty()) g->Remove("VALUE:" + withLeadingSlash(name));
    return;
  }
  if (!cacheKey.empty()) client::cache::Remove(cacheKey);
}

bool isItemVersionNotFoundError(const Error& err) {
  const std::string text = types::textops::ToLower(err.Message());
  return text.find("versionnotfound") != std::string::npos || text.find("item version not found") != std::string::npos;
}

bool shouldEvictOnMissingVersion(const std::string& name, int32_t version) {
  if (gateway::requests::IsNewProActiveCacheEnabled()) {
    auto [cached, known] = gateway::requests::CachedSecretVersion(name);
    if (known) return cached == version;
  }
  return true;
}

void removeZombieSecretFromCacheForVersion(const Error& err, const std::string& name, const std::string& key,
                                           int32_t version) {
  if (!client::cache::Enabled()) return;
  if (isItemVersionNotFoundError(err)) {
    if (shouldEvictOnMissingVersion(name, version)) evictZombieSecret(name, key);
    return;
  }
  if (isNotFoundError(err)) evictZombieSecret(name, key);
}

bool IsStdBase64(std::string_view text) { return static_cast<bool>(urlx::Base64StdDecode(text)); }

std::string RemovePublicKeyBeginEnd(std::string_view text) {
  std::string s;
  for (char c : text) {
    if (c != '\n') s.push_back(c);
  }
  if (s.size() > 25 && s.starts_with(kPubBegin)) s.erase(0, kPubBegin.size());
  if (s.size() > 23 && s.ends_with(kPubEnd)) s.erase(s.size() - kPubEnd.size());
  s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
  return s;
}

std::string FixDashesAfterNewline(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] != '\n') continue;
    const auto rest = text.substr(i + 1);
    if (rest.starts_with("---BEGIN") || rest.starts_with("---END")) out += "--";
  }
  return out;
}

std::string ConvertToBase64PartOfPem(std::string_view text) {
  if (auto raw = urlx::Base64StdDecode(text)) {
    std::string inner = RemovePublicKeyBeginEnd(*raw);
    if (IsStdBase64(inner)) return inner;
    return std::string(text);
  }
  return RemovePublicKeyBeginEnd(text);
}

std::pair<std::string, std::string> GetRawAndBase64(std::string_view text) {
  if (auto raw = urlx::Base64StdDecode(text)) return {*raw, std::string(text)};
  return {std::string(text), urlx::Base64StdEncode(text)};
}

bool IsJSON(std::string_view text) { return json::Valid(text); }

std::map<std::string, std::vector<std::string>> GetSubClaims(
    const std::map<std::string, std::string>& claims) {
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& [k, v] : claims) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
      size_t comma = v.find(',', start);
      parts.push_back(v.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    out[k] = std::move(parts);
  }
  return out;
}

// ---- lookups --------------------------------------------------------------------

Result<int64_t> getItemIdByName(sdk::Client* client, const std::string& name) {
  sdk::DescribeItemInput in;
  in.Name = name;
  auto out = client->DescribeItem(in);
  if (!out) return Fail(Wrapf(out.error(), "failed to get item: {}"));
  return out->Item ? out->Item->ItemID : 0;
}

Result<GatewayIdentity> getGatewayByURL(sdk::Client* client, const std::string& url) {
  MORVELIN_TRY(list, client->ListGateways(""));
  if (!list) return Fail("invalid gateway url");
  for (const auto& gw : list->GwClusterList) {
    if (gw.ClusterUrl == url) return GatewayIdentity{gw.ClusterName, gw.Id};
  }
  return Fail("invalid gateway url");
}

Result<std::shared_ptr<ridir::API>> getRidirAPI(sdk::Client* client) {
  auto duzApi = client->GetDuzApi();
  if (!duzApi) return Fail("failed to get duz status, Error: no account-service client");
  auto status = duzApi->Status();
  if (!status) return Fail(Wrapf(status.error(), "failed to get duz status, Error: {}"));
  auto api = ridir::NewAPI(*status ? (*status)->RidirDNS : std::string());
  if (!api) return Fail(Wrapf(api.error(), "failed to create ridir api client, Error: {}"));
  return api;
}

Result<std::string> getRidirCreds(sdk::Client* client) {
  auto mgr = client->GetCredsManager();
  if (!mgr) return Fail("failed to get client creds, Error: no credentials manager");
  auto creds = mgr->GetDUZCreds();
  if (!creds) return Fail(Wrapf(creds.error(), "failed to get client creds, Error: {}"));
  auto duzApi = client->GetDuzApi();
  if (!duzApi) return Fail("failed to get client access summary, Error: no account-service client");
  duz::AccessSummaryReqParams params;
  params.ExpiryRequested = 2;
  auto summary = duzApi->AccessSummary(*creds, params);
  if (!summary) return Fail(Wrapf(summary.error(), "failed to get client access summary, Error: {}"));
  return *summary ? (*summary)->RidirCreds : std::string();
}

// ---- target inputs --------------------------------------------------------------

types::CreateTargetInput buildCreateTargetInput(sdk::Client* client, const std::string& targetType,
                                                const std::string& targetSubType, const std::string& name,
                                                const std::optional<types::TargetGeneralAttribute>& general,
                                                const types::TargetTypeDetailsInput& details,
                                                const std::string& comment, const std::string& protectionKey,
                                                bool curl) {
  types::CreateTargetInput in;
  in.Name = name;
  in.Comment = comment;
  in.TargetType = types::TargetType(targetType);
  in.TargetSubType = types::TargetSubType(targetSubType);
  in.General = general;
  in.TargetDetails = details;
  in.ProtectionKey = protectionKeyOrGatewayDefault(client, protectionKey, curl);
  return in;
}

types::UpdateTargetDetailsInput buildUpdateTargetInput(sdk::Client* client, const std::string& name,
                                                       const std::string& protectionKey,
                                                       std::optional<bool> createNewVersion, bool curl,
                                                       const types::TargetTypeDetailsInput& details,
                                                       const std::string& targetSubType) {
  types::UpdateTargetDetailsInput in;
  in.Name = name;
  in.CreateNewVersion = createNewVersion;
  in.TargetSubType = types::TargetSubType(targetSubType);
  in.NewDetails = details;
  in.ProtectionKey = protectionKeyOrGatewayDefault(client, protectionKey, curl);
  return in;
}

}  // namespace morvelin::commands
