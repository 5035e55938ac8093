#include "infra/types/access_types.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>

#include "infra/types/tables.h"

namespace morvelin::types {
namespace {

struct TagRow {
  std::string_view type;
  char tag;
};
constexpr TagRow kAccessTypeTags[] = {
    {"api_key", 'a'},  {"azure_ad", 'z'},   {"oauth2", 'o'},
    {"saml2", 's'},    {"ldap", 'l'},       {"aws_iam", 'w'},
    {"alicloud", 'y'}, {"oidc", 'i'},       {"universal_identity", 'u'},
    {"gcp", 'g'},      {"k8s", 'k'},        {"cert", 'c'},
    {"oci", 'r'},      {"email_pass", 'e'}, {"huawei", 'h'},
    {"kerberos", 'b'},
};

// Reverse of kAccessTypeTags, built once from it.
const std::map<char, std::string_view>& TagAccessTypes() {
  static const std::map<char, std::string_view> m = [] {
    std::map<char, std::string_view> r;
    for (const TagRow& row : kAccessTypeTags) r[row.tag] = row.type;
    return r;
  }();
  return m;
}

constexpr std::string_view kValidAccessTypes[] = {
    "api_key",  "azure_ad",           "oauth2", "saml2", "ldap", "aws_iam", "alicloud",
    "oidc",     "universal_identity", "gcp",    "k8s",   "cert", "oci",     "email_pass",
    "kerberos",
};

struct Pair {
  std::string_view key, value;
};

constexpr Pair kClientTypeByHeader[] = {
    {"cli", "cli"},
    {"console-webui", "ui"},
    {"gateway-admin", "gateway-admin"},
    {"mobile", "mobile"},
    {"extension", "extension"},
    {"terraform", "sdk"},
    {"k8s-injector-webhook", "sdk"},
    {"k8s-injector-sidecar", "sdk"},
    {"k8s-injector-init", "sdk"},
    {"curl_proxy", "sdk"},
    {"zud", "sdk"},
    {"go-http-client", "sdk"},
    {"go", "sdk"},
    {"java", "sdk"},
    {"python", "sdk"},
    {"python-requests", "sdk"},
    {"ruby", "sdk"},
    {"csharp", "sdk"},
    {"javascript", "sdk"},
};

constexpr Pair kInternalClientTypeBuckets[] = {
    {"gateway", "gateway-admin"},
    {"serverless_gateway/aws_lambda", "gateway-admin"},
    {"serverless_gateway/azure_func", "gateway-admin"},
    {"client/cli/cmd", "cli"},
    {"morvelin-agent", "sdk"},
    {"morvelin-uid-rotator", "sdk"},
    {"ai-chat", "sdk"},
};

constexpr Pair kClientTypeLabels[] = {
    {"gateway", "Gateway"},
    {"console-webui", "Console"},
    {"client/cli/cmd", "CLI"},
    {"cli", "CLI"},
    {"mobile", "Mobile App"},
    {"extension", "Extension"},
    {"terraform", "Terraform"},
    {"k8s-injector-webhook", "K8S Injector"},
    {"k8s-injector-init", "K8S Injector"},
    {"k8s-injector-sidecar", "K8S Injector"},
    {"tvx", "Trellant"},
    {"curl_proxy", "Gateway API"},
    {"api-undeclared", "Gateway API"},
    {"curl_proxy-undeclared", "Gateway API"},
    {"zud", "ZUD"},
};

// Default client types per access-rule type; columns in this order.
constexpr std::string_view kClientTypeColumns[] = {"cli",           "sdk",    "ui",
                                                   "gateway-admin", "mobile", "extension"};
struct DefaultRow {
  std::string_view type;
  std::array<bool, 6> allowed;
};
constexpr DefaultRow kDefaultClientTypes[] = {
    {"api_key", {1, 1, 1, 1, 1, 1}},
    {"email_pass", {1, 1, 1, 1, 1, 1}},
    {"universal_identity", {1, 1, 1, 1, 0, 0}},
    {"cert", {1, 1, 1, 1, 0, 0}},
    {"ldap", {1, 1, 1, 0, 1, 0}},
    {"saml2", {1, 1, 1, 0, 1, 1}},
    {"oidc", {1, 1, 1, 0, 1, 1}},
    {"aws_iam", {1, 1, 0, 1, 0, 0}},
    {"alicloud", {1, 1, 0, 1, 0, 0}},
    {"azure_ad", {1, 1, 0, 1, 0, 0}},
    {"gcp", {1, 1, 0, 1, 0, 0}},
    {"k8s", {1, 1, 0, 0, 0, 0}},
    {"oci", {1, 1, 0, 0, 0, 0}},
    {"kerberos", {1, 1, 0, 0, 0, 0}},
    {"oauth2", {1, 1, 0, 0, 0, 0}},
    {"jwt", {1, 1, 0, 0, 0, 0}},
    {"huawei", {1, 1, 0, 0, 0, 0}},
};

constexpr std::string_view kClassicKeyTypes[] = {
    "AES256GCM", "AES128GCM", "AES256CBC", "AES128CBC", "AES256SIV", "AES128SIV", "RSA1024",
    "RSA2048",   "RSA3072",   "RSA4096",   "EC224",     "EC256",     "EC384",     "EC521",
    "GPG",       "MLDSA44",   "MLDSA65",   "MLDSA87",   "MLKEM768",  "MLKEM1024", "MLKEM768X25519",
};

constexpr std::string_view kAlgorithmAES[] = {"AES128CBC_HMACSHA2", "AES256CBC_HMACSHA2", "AES128GCM",
                                              "AES256GCM",          "AES128SIV",          "AES256SIV",
                                              "AES128CBC",          "AES256CBC"};
constexpr std::string_view kAlgorithmRSA[] = {"RSA1024", "RSA2048", "RSA3072", "RSA4096"};
constexpr std::string_view kSigningAlgorithms[] = {"RS256", "RS384", "RS512", "ES256",
                                                   "ES384", "ES512", "EdDSA"};

template <class Range>
bool Contains(const Range& r, std::string_view v) {
  return std::find(std::begin(r), std::end(r), v) != std::end(r);
}

template <size_t N>
std::optional<std::string> Lookup(const Pair (&table)[N], std::string_view key) {
  for (const Pair& p : table) {
    if (p.key == key) return std::string(p.value);
  }
  return std::nullopt;
}

const DefaultRow* FindDefaultRow(std::string_view type) {
  for (const DefaultRow& r : kDefaultClientTypes) {
    if (r.type == type) return &r;
  }
  return nullptr;
}

}  // namespace

bool AccessRulesType::IsHumanPersonalFolderAuth() const {
  return IsOIDC() || IsSAML() || IsLDAP() || IsEmailPass();
}
bool AccessRulesType::IsUniqueIdentifierNotSupported() const { return IsEmailPass() || IsApiKey(); }
bool AccessRulesType::IsSuperAdminAccessRulesTypes() const {
  return SuperAdminAccessRulesTypes().contains(*this);
}
bool AccessRulesType::IsGwAssociate() const { return GwAssociateAccessRulesTypes().contains(*this); }

Result<char> AccessRulesType::Tag() const {
  for (const TagRow& row : kAccessTypeTags) {
    if (row.type == *this) return row.tag;
  }
  return Fail("undefine tag for access type: {}", str());
}

Result<AccessRulesType> AccessTagToAccessType(char tag) {
  const auto& m = TagAccessTypes();
  auto it = m.find(tag);
  if (it == m.end())
    return Fail("undefine access type to tag: {}", static_cast<int>(static_cast<unsigned char>(tag)));
  return AccessRulesType(it->second);
}

bool IsValidAccessType(std::string_view t) { return Contains(kValidAccessTypes, t); }

const std::vector<AccessRulesType>& ValidAccessTypes() {
  static const std::vector<AccessRulesType> v(std::begin(kValidAccessTypes), std::end(kValidAccessTypes));
  return v;
}

std::string ClientTypeByHeader(std::string_view header) {
  if (auto v = LookupClientTypeByHeader(header)) return *v;
  return std::string(header);
}
std::optional<std::string> LookupClientTypeByHeader(std::string_view header) {
  return Lookup(kClientTypeByHeader, header);
}
std::optional<std::string> LookupInternalClientTypeBucket(std::string_view product) {
  return Lookup(kInternalClientTypeBuckets, product);
}
std::optional<ClientType> LookupClientTypeLabel(std::string_view header) {
  auto v = Lookup(kClientTypeLabels, header);
  if (!v) return std::nullopt;
  return ClientType(std::move(*v));
}

std::optional<std::vector<std::string>> LookupDefaultClientTypes(std::string_view accessRulesType) {
  const DefaultRow* r = FindDefaultRow(accessRulesType);
  if (r == nullptr) return std::nullopt;
  std::vector<std::string> out;
  for (size_t i = 0; i < r->allowed.size(); ++i) {
    if (r->allowed[i]) out.emplace_back(kClientTypeColumns[i]);
  }
  return out;
}

bool DefaultClientTypeAllowed(std::string_view accessRulesType, std::string_view clientType) {
  const DefaultRow* r = FindDefaultRow(accessRulesType);
  if (r == nullptr) return false;
  for (size_t i = 0; i < r->allowed.size(); ++i) {
    if (kClientTypeColumns[i] == clientType) return r->allowed[i];
  }
  return false;
}

bool IsClassicKeyTypeValid(std::string_view t) { return Contains(kClassicKeyTypes, t); }

const std::vector<std::string>& ClassicKeyTypes() {
  static const std::vector<std::string> v(std::begin(kClassicKeyTypes), std::end(kClassicKeyTypes));
  return v;
}

// The product lines an auth method may be classified by: secrets management,
// remote access (Trellant), password manager, data protection, certificate
// automation and Kovantis. The account-wide product and the AI lines may not.
constexpr std::string_view kAuthMethodProducts[] = {"sm", "tvx", "pm", "dp", "ca", "kvt"};

Result<Product> GetProductFromStringForAuthMethodClassification(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (auto code : kAuthMethodProducts) {
    if (lower == code) return Product(code);
  }
  return Fail("invalid product type: {}", text);
}

bool Algorithm::IsAES() const { return Contains(kAlgorithmAES, *this); }
bool Algorithm::IsRSA() const { return Contains(kAlgorithmRSA, *this); }

Result<void> SigningAlgorithm::Valid() const {
  if (Contains(kSigningAlgorithms, *this)) return {};
  return Fail("{} is not a valid signing algorithm", str());
}

}  // namespace morvelin::types
