#include "llm/target_checks.h"

#include <algorithm>
#include <span>
#include <cctype>

#include "cli/parsers.h"
#include "core/strconv.h"
#include "infra/utils/netip.h"

namespace morvelin::llm {

namespace {

constexpr size_t kWIFMaxBytes = 256;

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string trimSpace(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// 8-4-4-4-12 lowercase hexadecimal digits.
bool isLowercaseUUID(std::string_view s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

// The prefix followed by at least one ASCII letter or digit, and nothing else.
bool prefixedId(std::string_view s, std::string_view prefix) {
  if (!s.starts_with(prefix) || s.size() == prefix.size()) return false;
  return std::all_of(s.begin() + prefix.size(), s.end(), [](unsigned char c) { return std::isalnum(c); });
}

bool isMulticast(const utils::IpAddr& ip) {
  return ip.v4 ? (ip.bytes[0] & 0xf0) == 0xe0 : ip.bytes[0] == 0xff;
}

bool blockedCustomLLMIP(const utils::IpAddr& ip) {
  static const utils::IpAddr metadata = *utils::IpAddr::Parse("fd00:ec2::254");
  return ip.IsLoopback() || ip.IsLinkLocalUnicast() || isMulticast(ip) || ip.IsUnspecified() || ip == metadata;
}

bool blockedCustomLLMHost(std::string_view host) {
  if (isLoopbackHost(host)) return true;
  if (auto ip = utils::IpAddr::Parse(host)) return blockedCustomLLMIP(*ip);
  return false;
}

// Everything up to the last "@" becomes "xxxxx@".
std::string redactRawURL(std::string_view text) {
  auto at = text.rfind('@');
  if (at == std::string_view::npos) return std::string(text);
  return "xxxxx@" + std::string(text.substr(at + 1));
}

// The URL written out again with its password shown as "xxxxx".
std::string redacted(cli::URL u) {
  if (u.User && u.User->passwordSet) u.User->password = "xxxxx";
  return u.String();
}

// The parser's cause without its `parse "TEXT": ` wrapper.
std::string parseCause(std::string_view text, const Error& e) {
  const std::string prefix = "parse " + strconv::Quote(text) + ": ";
  const std::string& m = e.Message();
  return m.starts_with(prefix) ? m.substr(prefix.size()) : m;
}

Result<void> validateAnthropicWIFAzureAudience(std::string_view audience) {
  if (audience.empty()) return Fail("wif_azure_audience is required when wif_identity_token_source is {}", "azure");
  constexpr std::string_view kPrefix = "api://";
  if (audience.starts_with(kPrefix)) {
    if (!isLowercaseUUID(audience.substr(kPrefix.size()))) return Fail("wif_azure_audience app id must be a lowercase UUID");
    return {};
  }
  return Fail("wif_azure_audience must be {}<app-id>", kPrefix);
}

std::string anthropicWIFBaseURL(std::string_view base) {
  std::string out = trimSpace(base);
  if (out.empty()) out = std::string(kAnthropicDefaultBaseURL);
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

Result<void> validateAnthropicWIFBaseURL(std::string_view base) {
  auto u = cli::URL::Parse(base);
  if (!u) return Fail("anthropic_url is not a valid url");
  if (u->Scheme != "https") return Fail("anthropic_url must use https when use_gw_cloud_identity is true");
  if (u->User) return Fail("anthropic_url must not contain user info");
  std::string host = u->Hostname();
  if (host.ends_with('.')) host.pop_back();
  if (lower(host) != kAnthropicAPIHost) {
    return Fail("anthropic_url host must be {} when use_gw_cloud_identity is true", kAnthropicAPIHost);
  }
  return {};
}

}  // namespace

bool isLoopbackHost(std::string_view host) {
  if (lower(host) == "localhost") return true;
  while (!host.empty() && (host.front() == '[' || host.front() == ']')) host.remove_prefix(1);
  while (!host.empty() && (host.back() == '[' || host.back() == ']')) host.remove_suffix(1);
  auto ip = utils::IpAddr::Parse(host);
  return ip && ip->IsLoopback();
}

Result<void> ValidateAnthropicWIFParams(const types::AnthropicTargetDetails& d) {
  const std::pair<const std::string*, std::string_view> sized[] = {
      {&d.WIFOrganizationID, "wif_organization_id"},   {&d.WIFServiceAccountID, "wif_service_account_id"},
      {&d.WIFFederationRuleID, "wif_federation_rule_id"}, {&d.WIFWorkspaceID, "wif_workspace_id"},
      {&d.WIFAzureAudience, "wif_azure_audience"},
  };
  for (const auto& [value, key] : sized) {
    if (value->size() > kWIFMaxBytes) return Fail("{} must be at most {} bytes", key, kWIFMaxBytes);
  }
  for (const auto& [value, key] : std::span(sized).first(3)) {
    if (value->empty()) return Fail("{} is required when use_gw_cloud_identity is true", key);
  }
  if (!isLowercaseUUID(d.WIFOrganizationID)) return Fail("wif_organization_id must be a lowercase UUID");
  if (!prefixedId(d.WIFServiceAccountID, "svac_")) {
    return Fail("wif_service_account_id must be svac_ followed by letters or digits");
  }
  if (!prefixedId(d.WIFFederationRuleID, "fdrl_")) {
    return Fail("wif_federation_rule_id must be fdrl_ followed by letters or digits");
  }
  if (!d.WIFWorkspaceID.empty() && !prefixedId(d.WIFWorkspaceID, "wrkspc_")) {
    return Fail("wif_workspace_id must be wrkspc_ followed by letters or digits");
  }
  const std::string source = d.WIFIdentityTokenSource.empty() ? "file" : d.WIFIdentityTokenSource;
  if (source == "file" || source == "gcp" || source == "aws") {
    if (!d.WIFAzureAudience.empty()) {
      return Fail("wif_azure_audience is only allowed when wif_identity_token_source is {}", "azure");
    }
    return {};
  }
  if (source == "azure") return validateAnthropicWIFAzureAudience(d.WIFAzureAudience);
  return Fail("wif_identity_token_source must be file, gcp, aws or azure");
}

Result<void> AnthropicTargetValidateParams(const types::AnthropicTargetDetails& d) {
  if (!d.UseGatewayCloudIdentity) {
    if (d.ApiKey.empty()) return Fail("missing api key");
    return {};
  }
  if (!d.ApiKey.empty()) return Fail("api_key must be empty when use_gw_cloud_identity is true");
  MORVELIN_TRY_VOID(ValidateAnthropicWIFParams(d));
  return validateAnthropicWIFBaseURL(anthropicWIFBaseURL(d.BaseURL));
}

Result<void> OpenAITargetValidateParams(const types::OpenAITargetDetails& d) {
  if (d.AuthMode == "chatgpt_oauth") {
    if (d.OAuthRefreshToken.empty()) return Fail("invalid target: missing chatgpt oauth refresh token");
    if (d.OAuthAccountID.empty()) return Fail("invalid target: missing chatgpt oauth account id");
    return {};
  }
  if (d.BaseURL.empty()) return Fail("invalid target: missing openai base url");
  if (d.ApiKey.empty()) return Fail("invalid target: missing openai api key");
  return {};
}

Result<void> CheckCustomLLMBaseURL(std::string_view text) {
  auto parsed = cli::URL::Parse(text);
  if (!parsed) {
    return Fail("Custom LLM URL {} is not a valid URL: {}", strconv::Quote(redactRawURL(text)),
                parseCause(text, parsed.error()));
  }
  const cli::URL& u = *parsed;
  const std::string shown = strconv::Quote(redacted(u));
  if (u.Scheme != "http" && u.Scheme != "https") {
    return Fail("Custom LLM URL {} must use https or http (got scheme {})", shown, strconv::Quote(u.Scheme));
  }
  const std::string host = u.Hostname();
  if (host.empty()) return Fail("Custom LLM URL {} has no host", shown);
  if (u.User) return Fail("Custom LLM URL for host {} must not contain user information", strconv::Quote(host));
  if (blockedCustomLLMHost(host)) {
    return Fail(
        "Custom LLM URL {} points at a loopback, link-local, multicast, metadata-service or unspecified address, "
        "which is not reachable as a provider",
        shown);
  }
  if (!u.RawQuery.empty() || u.ForceQuery || text.find('#') != std::string_view::npos) {
    return Fail("Custom LLM URL {} must be a base URL, without a query string or a fragment", shown);
  }
  return {};
}

Result<void> CustomLLMTargetValidateParams(const std::string& url, const std::string& apiKey) {
  if (url.empty()) return Fail("missing url");
  MORVELIN_TRY_VOID(CheckCustomLLMBaseURL(url));
  if (apiKey.empty()) return Fail("missing api key");
  return {};
}

}  // namespace morvelin::llm
