#include "infra/types/groups.h"

#include <algorithm>

#include "core/gofmt.h"
#include "infra/types/auth_methods.h"
#include "infra/types/text_ops.h"

namespace morvelin::types {

namespace {

// The parts of an absolute URL that the gateway-address check looks at;
// nullopt where the URL reader would refuse the text.
struct UrlParts {
  std::string scheme, userinfo, host, query, fragment;
};

bool ValidScheme(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  return std::ranges::all_of(s, [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

std::optional<UrlParts> ParseAbsoluteUrl(std::string_view raw) {
  for (unsigned char c : raw) {
    if (c < 0x20 || c == 0x7f) return std::nullopt;
  }
  UrlParts u;
  if (size_t hash = raw.find('#'); hash != std::string_view::npos) {
    u.fragment = raw.substr(hash + 1);
    raw = raw.substr(0, hash);
  }
  size_t colon = raw.find(':');
  if (colon == std::string_view::npos || !ValidScheme(raw.substr(0, colon))) return std::nullopt;
  u.scheme = raw.substr(0, colon);
  raw.remove_prefix(colon + 1);
  if (size_t q = raw.find('?'); q != std::string_view::npos) {
    u.query = raw.substr(q + 1);
    raw = raw.substr(0, q);
  }
  if (!raw.starts_with("//")) return u;  // no authority, so no host
  raw.remove_prefix(2);
  std::string_view authority = raw.substr(0, raw.find('/'));
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    u.userinfo = authority.substr(0, at);
    authority.remove_prefix(at + 1);
  }
  if (authority.find(' ') != std::string_view::npos) return std::nullopt;
  // A colon after the host (outside an IPv6 literal) must introduce a port.
  size_t bracket = authority.rfind(']');
  size_t portColon = authority.rfind(':');
  if (portColon != std::string_view::npos && (bracket == std::string_view::npos || portColon > bracket)) {
    std::string_view port = authority.substr(portColon + 1);
    if (!std::ranges::all_of(port, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  }
  u.host = authority;
  return u;
}

bool HasAny(std::string_view s, std::string_view chars) {
  return s.find_first_of(chars) != std::string_view::npos;
}

}  // namespace

bool IdentityType::IsValid() const {
  return *this == "human" || *this == "ai_agent" || *this == "service_account";
}

Result<void> GroupBasicDetails::Valid() const {
  if (GroupName.empty()) return Fail(Error("name must not be empty"));
  if (!GroupName.starts_with('/')) return Fail(Error("name must start with /"));
  if (GroupName.ends_with('/')) return Fail(Error("name must not end with /"));
  if (HasAny(GroupName, "*")) return Fail(Error("name must not contain *"));
  if (GroupAlias.empty()) return Fail(Error("group name must not be empty"));
  if (HasAny(GroupAlias, "*/+?.")) return Fail(Error("group name contains as invalid character"));
  if (UserAssignments.empty()) return Fail(Error("user assignments must not be empty"));
  for (const AccessPermissionAssignment& a : UserAssignments) {
    if (a.AccessID.empty()) return Fail(Error("access id in user assignments cannot be empty"));
  }
  return {};
}

Result<void> GroupCommon::Valid() const {
  if (AccountId.empty()) return Fail(Error("account id must not be empty"));
  if (GroupId.empty()) return Fail(Error("group id must not be empty"));
  return GroupBasicDetails.Valid();
}

bool IsEmpty(const IdentityAttributes* a) {
  if (a == nullptr) return true;
  for (const std::string* s :
       {&a->GivenName, &a->FamilyName, &a->EmployeeNumber, &a->CostCenter, &a->Organization, &a->Division,
        &a->Department, &a->Manager, &a->ManagerDisplayName}) {
    if (!s->empty()) return false;
  }
  return true;
}

const std::vector<IdentityType>& ScimDefaultIdentityTypes() {
  static const std::vector<IdentityType> v{IdentityType("human")};
  return v;
}

bool IsEnabled(const ScimSettings* s) { return s != nullptr && s->Enabled; }

std::optional<ScimSettings> ListView(const ScimSettings* s) {
  if (!IsEnabled(s)) return std::nullopt;
  ScimSettings v;
  v.Enabled = true;
  return v;
}

std::string GetBearerAccessId(const ScimSettings* s) { return s == nullptr ? "" : s->BearerAccessId; }
std::string GetProvisionedAccessId(const ScimSettings* s) {
  return s == nullptr ? "" : s->ProvisionedAccessId;
}

ScimEndpoint ResolvedEndpoint(const ScimSettings* s) {
  if (s == nullptr) return ScimEndpoint("public");
  if (s->Endpoint.IsValid()) return s->Endpoint;
  return ScimEndpoint(s->GatewayUrl.empty() ? "public" : "private");
}

std::string BaseUrl(const ScimSettings* s, std::string_view publicBase) {
  if (s == nullptr || s->BearerAccessId.empty()) return "";
  std::string_view base = ResolvedEndpoint(s) == "public" ? publicBase : std::string_view(s->GatewayUrl);
  if (base.empty()) return "";
  while (base.ends_with('/')) base.remove_suffix(1);
  return std::string(base) + "/scim/v2/" + s->BearerAccessId + "/";
}

Result<void> ValidateGatewayUrl(const ScimSettings* s) {
  if (s == nullptr || s->GatewayUrl.empty()) return {};
  auto u = ParseAbsoluteUrl(s->GatewayUrl);
  bool ok = u && (textops::EqualFold(u->scheme, "http") || textops::EqualFold(u->scheme, "https")) &&
            !u->host.empty() && u->userinfo.empty() && u->query.empty() && u->fragment.empty();
  if (!ok) return Fail(Error("scim gateway url must be an absolute http or https URL"));
  return {};
}

Result<void> ValidateEndpoint(ScimSettings* s) {
  if (s == nullptr || s->Endpoint.empty()) return {};
  if (!s->Endpoint.IsValid()) return Fail("scim endpoint {} is not supported", Q(s->Endpoint));
  if (s->Endpoint == "public") s->GatewayUrl.clear();
  return {};
}

Result<void> Validate(ScimSettings* s) {
  MORVELIN_TRY_VOID(ValidateGatewayUrl(s));
  MORVELIN_TRY_VOID(ValidateEndpoint(s));
  if (!IsEnabled(s)) return {};
  if (s->BearerAccessId.empty()) return Fail(Error("scim bearer access id is required when SCIM is enabled"));
  if (ResolvedEndpoint(s) == "private" && s->GatewayUrl.empty()) {
    return Fail("scim gateway url is required for the {} endpoint", "private");
  }
  if (s->DefaultIdentityType.empty()) s->DefaultIdentityType = "human";
  if (std::ranges::find(ScimDefaultIdentityTypes(), s->DefaultIdentityType) ==
      ScimDefaultIdentityTypes().end()) {
    return Fail("scim default identity type {} is not supported", Q(s->DefaultIdentityType));
  }
  return {};
}

std::string ScimUniqueIdentifier(const AuthMethodAccessInfo* info) {
  if (info == nullptr) return "";
  if (info->SamlAccessRules) return info->SamlAccessRules->UniqueIdentifier;
  if (info->OIDCAccessRules) return info->OIDCAccessRules->UniqueIdentifier;
  return "";
}

}  // namespace morvelin::types

MORVELIN_TYPES_GROUPS_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
