/*
 * Validates the settings of LLM targets and builds the GET requests that list a provider's models
 * or profiles or ask for its organization. A target check first settles the authentication mode,
 * then tests the fields which that mode needs. Request builders pick the given base URL or the
 * default endpoint, normalize it, append a path and set headers; they send nothing themselves. Two
 * process-wide objects feed these steps: the provider endpoints, and the workload-identity
 * overrides, which are read and replaced under a shared mutex.
 */
#include "llm/target_checks.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <vector>

#include "cli/parsers.h"
#include "core/ascii.h"
#include "core/strconv.h"
#include "infra/utils/netip.h"

namespace morvelin::llm {

namespace {

// Counted in bytes, not characters: 256 passes and 257 is refused.
constexpr size_t kWIFMaxBytes = 256;

std::string trimSpace(std::string_view s) {
  // The casts to unsigned char matter because std::isspace is undefined for negative values, which
  // a plain char above 0x7f may give.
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
    // The dashes follow from the group lengths: 8, then 8+1+4 = 13, 18 and 23. With 32 digits and
    // 4 dashes the length is 36, which the check above has already ensured.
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
  // The bare prefix is refused, so "svac_" fails while "svac_a1" goes on to the character test.
  if (!s.starts_with(prefix) || s.size() == prefix.size()) return false;
  return std::all_of(s.begin() + prefix.size(), s.end(), [](unsigned char c) { return std::isalnum(c); });
}

bool isMulticast(const utils::IpAddr& ip) {
  // IPv4 multicast is 224 to 239 in the first byte: 239 is 0xef, and masking with 0xf0 leaves
  // 0xe0. IPv6 multicast starts with 0xff.
  return ip.v4 ? (ip.bytes[0] & 0xf0) == 0xe0 : ip.bytes[0] == 0xff;
}

bool blockedCustomLLMIP(const utils::IpAddr& ip) {
  // The IPv6 metadata address of AWS lies in the unique local range, which the link-local test
  // does not cover, so it is compared by itself. Parsed once, on first use.
  static const utils::IpAddr metadata = *utils::IpAddr::Parse("fd00:ec2::254");
  return ip.IsLoopback() || ip.IsLinkLocalUnicast() || isMulticast(ip) || ip.IsUnspecified() || ip == metadata;
}



// The URL written out again with its password shown as "xxxxx".
std::string redacted(cli::URL u) {
  // Works on a by-value copy, so the caller's URL keeps its real password.
  if (u.User && u.User->passwordSet) u.User->password = "xxxxx";
  return u.String();
}

// The parser's cause without its `parse "TEXT": ` wrapper (the text before
// any "#" is what the wrapper quotes).
const Error& parseCause(const Error& e) { return e.Cause() != nullptr ? *e.Cause() : e; }

// The order here has no effect, since bedrockBaseRoot takes the earliest match in the path and not
// the first marker that matches.
constexpr std::string_view kBedrockPathMarkers[] = {"/model", "/openai", "/inference-profiles", "/foundation-models",
                                                    "/v1"};

std::string trimTrailingSlashes(std::string_view s) {
  while (s.ends_with('/')) s.remove_suffix(1);
  return std::string(s);
}

// A GET request without body; a URL that does not parse fails as
// "failed to create <what> request: <parse error>".
Result<http_ex::HttpRequest> newGetRequest(std::string url, std::string_view what) {
  // Parsed only to reject bad text; the request carries the original string, which is moved after
  // the parse.
  auto u = cli::URL::Parse(url);
  if (!u) return Fail(Wrapf(u.error(), "failed to create {} request: {}", what));
  http_ex::HttpRequest req;
  req.method = "GET";
  req.url = std::move(url);
  return req;
}

// Sets a header: replaces any value it had.
void setHeader(http_ex::HttpRequest& req, std::string_view name, std::string_view value) {
  // Names are compared without regard to case, so setting "Accept" also removes an earlier
  // "accept".
  std::erase_if(req.headers, [&](const auto& h) { return AsciiLower(h.first) == AsciiLower(name); });
  req.headers.emplace_back(std::string(name), std::string(value));
}

}  // namespace

bool isLoopbackHost(std::string_view host) {
  // The name is matched in any letter case; other hosts must be literal addresses. Brackets are
  // stripped before parsing, so "[::1]" is read as "::1".
  if (AsciiLower(host) == "localhost") return true;
  while (!host.empty() && (host.front() == '[' || host.front() == ']')) host.remove_prefix(1);
  while (!host.empty() && (host.back() == '[' || host.back() == ']')) host.remove_suffix(1);
  auto ip = utils::IpAddr::Parse(host);
  return ip && ip->IsLoopback();
}

ProviderEndpoints& LLMProviderEndpoints() {
  // One object for the whole process, returned by mutable reference: a change to it reaches later
  // checks and requests.
  static ProviderEndpoints endpoints;
  return endpoints;
}

// ---- Anthropic -----------------------------------------------------------------------

const Error& ErrInvalidAnthropicWIFConfiguration() {
  // A shared sentinel that becomes the cause of each error made by newAnthropicWIFConfigError, so
  // these errors can be told from others by their cause.
  static const Error e("invalid anthropic wif configuration");
  return e;
}

Error newAnthropicWIFConfigError(std::string msg) {
  // Copied first because msg is moved into the payload in the same call, and C++ does not fix the
  // order in which arguments are evaluated.
  std::string text = msg;
  return Error::WithPayload(std::move(text), anthropicWIFConfigError{std::move(msg)},
                            ErrInvalidAnthropicWIFConfiguration());
}

namespace {

// Formats the message and returns it as a workload-identity configuration error, so the checks
// below share one error kind.
template <class... Args>
std::unexpected<Error> FailWIF(fmt::format_string<Args...> f, Args&&... args) {
  return Fail(newAnthropicWIFConfigError(fmt::format(f, std::forward<Args>(args)...)));
}

// Guards the object returned by overrides(); go through the two functions below instead of calling
// overrides() without the lock.
std::shared_mutex gOverridesMu;
AnthropicWIFOverrides& overrides() {
  static AnthropicWIFOverrides o;
  return o;
}

}  // namespace

// Returns a copy made under the shared lock, so a caller works on one consistent snapshot even if
// the overrides are replaced meanwhile.
AnthropicWIFOverrides currentAnthropicWIFOverrides() {
  std::shared_lock lk(gOverridesMu);
  return overrides();
}

// Replaces the whole set; fields left at their defaults in the argument do not keep their earlier
// values.
void SetAnthropicWIFOverrides(AnthropicWIFOverrides o) {
  std::unique_lock lk(gOverridesMu);
  overrides() = std::move(o);
}

// An empty token source becomes "file" here. ValidateAnthropicWIFParams refuses an empty source,
// so details should pass through this function first.
AnthropicWIFParams AnthropicWIFParamsFromDetails(const types::AnthropicTargetDetails& d) {
  return {d.WIFOrganizationID, d.WIFServiceAccountID, d.WIFFederationRuleID, d.WIFWorkspaceID,
          d.WIFIdentityTokenSource.empty() ? "file" : d.WIFIdentityTokenSource, d.WIFAzureAudience};
}

Result<void> ValidateAnthropicWIFParams(std::string_view organizationID, std::string_view serviceAccountID,
                                        std::string_view federationRuleID, std::string_view workspaceID,
                                        std::string_view identityTokenSource, std::string_view azureAudience) {
  // The order matters: the first three entries are the required ones, picked by first(3) below. A
  // new optional field belongs after them.
  const std::pair<std::string_view, std::string_view> sized[] = {
      {organizationID, "wif_organization_id"}, {serviceAccountID, "wif_service_account_id"},
      {federationRuleID, "wif_federation_rule_id"}, {workspaceID, "wif_workspace_id"},
      {azureAudience, "wif_azure_audience"},
  };
  for (const auto& [value, key] : sized) {
    // Sizes are checked for all five values before anything else, so an overlong optional value is
    // reported ahead of a missing required one.
    if (value.size() > kWIFMaxBytes) return FailWIF("{} must be at most {} bytes", key, kWIFMaxBytes);
  }
  for (const auto& [value, key] : std::span(sized).first(3)) {
    if (value.empty()) return FailWIF("{} is required when use_gw_cloud_identity is true", key);
  }
  if (!isLowercaseUUID(organizationID)) return FailWIF("wif_organization_id must be a lowercase UUID");
  if (!prefixedId(serviceAccountID, "svac_")) {
    return FailWIF("wif_service_account_id must be svac_ followed by letters or digits");
  }
  if (!prefixedId(federationRuleID, "fdrl_")) {
    return FailWIF("wif_federation_rule_id must be fdrl_ followed by letters or digits");
  }
  // The workspace is optional; its format is tested only when a value is given.
  if (!workspaceID.empty() && !prefixedId(workspaceID, "wrkspc_")) {
    return FailWIF("wif_workspace_id must be wrkspc_ followed by letters or digits");
  }
  // These sources take no audience, so a leftover one is an error and is not silently ignored.
  if (identityTokenSource == "file" || identityTokenSource == "gcp" || identityTokenSource == "aws") {
    if (!azureAudience.empty()) {
      return FailWIF("wif_azure_audience is only allowed when wif_identity_token_source is {}", "azure");
    }
    return {};
  }
  if (identityTokenSource == "azure") return validateAnthropicWIFAzureAudience(azureAudience);
  return FailWIF("wif_identity_token_source must be file, gcp, aws or azure");
}

Result<void> validateAnthropicWIFAzureAudience(std::string_view audience) {
  if (audience.empty()) return FailWIF("wif_azure_audience is required when wif_identity_token_source is {}", "azure");
  constexpr std::string_view kPrefix = "api://";
  if (audience.starts_with(kPrefix)) {
    if (!isLowercaseUUID(audience.substr(kPrefix.size()))) {
      return FailWIF("wif_azure_audience app id must be a lowercase UUID");
    }
    return {};
  }
  return FailWIF("wif_azure_audience must be {}<app-id>", kPrefix);
}

std::string AnthropicWIFBaseURL(const types::AnthropicTargetDetails& d) {
  // Spaces go first, because a trailing space would hide the slashes from the later trim. A value
  // of only spaces counts as empty and takes the default endpoint.
  std::string out = trimSpace(d.BaseURL);
  if (out.empty()) out = LLMProviderEndpoints().anthropicBaseURL;
  return trimTrailingSlashes(out);
}

Result<void> ValidateAnthropicWIFBaseURL(std::string_view url) {
  auto u = cli::URL::Parse(url);
  if (!u) return FailWIF("anthropic_url is not a valid url");
  return validateAnthropicWIFURL(*u);
}

Result<void> validateAnthropicWIFURL(const cli::URL& u) {
  // One snapshot serves both the scheme and the host test, so a concurrent replacement cannot mix
  // old and new settings.
  const AnthropicWIFOverrides o = currentAnthropicWIFOverrides();
  if (u.Scheme != "https" && !(o.allowHTTP && u.Scheme == "http")) {
    return FailWIF("anthropic_url must use https when use_gw_cloud_identity is true");
  }
  if (u.User) return FailWIF("anthropic_url must not contain user info");
  std::string host = u.Hostname();
  // Drops one trailing dot and lowercases, so "HOST.EXAMPLE." compares as "host.example". The
  // configured hosts are not normalized here and must already be in that form.
  if (host.ends_with('.')) host.pop_back();
  host = AsciiLower(host);
  const std::string& apiHost = LLMProviderEndpoints().anthropicAPIHost;
  // An empty extraHost means no second host; without that test, a URL with an empty host would
  // match it.
  if (host != apiHost && (o.extraHost.empty() || host != o.extraHost)) {
    return FailWIF("anthropic_url host must be {} when use_gw_cloud_identity is true", apiHost);
  }
  return {};
}

Result<void> AnthropicTargetValidateParams(types::AnthropicTargetDetails d) {
  // Without the gateway identity, only the presence of an API key is tested here.
  if (!d.UseGatewayCloudIdentity) {
    if (d.ApiKey.empty()) return Fail("missing api key");
    return {};
  }
  // The two modes exclude each other, so a key left in the target is refused and not ignored.
  if (!d.ApiKey.empty()) return FailWIF("api_key must be empty when use_gw_cloud_identity is true");
  const AnthropicWIFParams p = AnthropicWIFParamsFromDetails(d);
  MORVELIN_TRY_VOID(ValidateAnthropicWIFParams(p.OrganizationID, p.ServiceAccountID, p.FederationRuleID,
                                               p.WorkspaceID, p.IdentityTokenSource, p.AzureAudience));
  // Checks the URL after defaulting and trimming, so an empty BaseURL is judged as the default
  // endpoint.
  return ValidateAnthropicWIFBaseURL(AnthropicWIFBaseURL(d));
}

Result<void> CheckAnthropicBaseURL(std::string_view url) {
  auto u = cli::URL::Parse(url);
  if (!u) return Fail(Wrapf(u.error(), "Anthropic URL {} is not a valid URL: {}", strconv::Quote(url)));
  const std::string host = u->Hostname();
  if (host.empty()) return Fail("Anthropic URL {} has no host", strconv::Quote(url));
  const std::string scheme = AsciiLower(u->Scheme);
  if (scheme == "https") return {};
  if (scheme == "http") {
    if (isLoopbackHost(host)) return {};
    return Fail("Anthropic URL {} uses plaintext http, which would send the API key in cleartext; use https",
                strconv::Quote(url));
  }
  return Fail("Anthropic URL {} must use https (got scheme {})", strconv::Quote(url), strconv::Quote(u->Scheme));
}

Result<http_ex::HttpRequest> newAnthropicGetRequest(std::string_view base, std::string_view path, RequestHook hook,
                                                    std::string_view apiKey) {
  std::string url = trimTrailingSlashes(base.empty() ? LLMProviderEndpoints().anthropicBaseURL : base);
  url += path;
  MORVELIN_TRY(req, newGetRequest(url, "Anthropic"));
  // The hook adds the credential. It runs before the two fixed headers, which therefore replace
  // any values it set under those names.
  if (hook != nullptr) hook(req, apiKey);
  setHeader(req, "anthropic-version", kAnthropicAPIVersion);
  setHeader(req, "Accept", "application/json");
  return req;
}

Result<http_ex::HttpRequest> NewAnthropicModelsRequest(std::string_view base, std::string_view apiKey) {
  // The key reaches the lambda as an argument, so the lambda captures nothing.
  return newAnthropicGetRequest(
      base, "/v1/models", [](http_ex::HttpRequest& r, std::string_view key) { setHeader(r, "x-api-key", key); },
      apiKey);
}

Result<http_ex::HttpRequest> NewAnthropicWIFModelsRequest(std::string_view base) {
  // With no hook, the request leaves here without a credential header; the caller has to add the
  // access token.
  return newAnthropicGetRequest(base, "/v1/models", nullptr);
}

Result<http_ex::HttpRequest> newAnthropicWIFOrgMeRequest(std::string_view base) {
  return newAnthropicGetRequest(base, "/v1/organizations/me", nullptr);
}

// ---- OpenAI and custom providers -----------------------------------------------------

Result<void> OpenAITargetValidateParams(types::OpenAITargetDetails d) {
  // This mode needs no API key, base URL or access token, just the refresh token and account id.
  // Any other AuthMode value takes the API key path below.
  if (d.AuthMode == "chatgpt_oauth") {
    if (d.OAuthRefreshToken.empty()) return Fail("invalid target: missing chatgpt oauth refresh token");
    if (d.OAuthAccountID.empty()) return Fail("invalid target: missing chatgpt oauth account id");
    return {};
  }
  if (d.BaseURL.empty()) return Fail("invalid target: missing openai base url");
  if (d.ApiKey.empty()) return Fail("invalid target: missing openai api key");
  return {};
}

bool blockedCustomLLMHost(std::string_view host) {
  // Tested first because it also catches the name "localhost", which is not a literal address.
  if (isLoopbackHost(host)) return true;
  if (auto ip = utils::IpAddr::Parse(host)) return blockedCustomLLMIP(*ip);
  return false;
}

std::string redactRawURL(std::string_view text) {
  auto at = text.rfind('@');
  if (at == std::string_view::npos) return std::string(text);
  return "xxxxx@" + std::string(text.substr(at + 1));
}

Result<void> CheckCustomLLMBaseURL(std::string_view text) {
  auto parsed = cli::URL::Parse(text);
  if (!parsed) {
    // The text did not parse, so the password cannot be masked by field. The raw text is cut
    // instead, and only the parser's cause is used, since its wrapper quotes the input.
    return Fail(Wrapf(parseCause(parsed.error()), "Custom LLM URL {} is not a valid URL: {}",
                      strconv::Quote(redactRawURL(text))));
  }
  const cli::URL& u = *parsed;
  const std::string shown = strconv::Quote(redacted(u));
  if (u.Scheme != "http" && u.Scheme != "https") {
    return Fail("Custom LLM URL {} must use https or http (got scheme {})", shown, strconv::Quote(u.Scheme));
  }
  const std::string host = u.Hostname();
  if (host.empty()) return Fail("Custom LLM URL {} has no host", shown);
  // Names the host alone, which keeps the user name out of the message as well.
  if (u.User) return Fail("Custom LLM URL for host {} must not contain user information", strconv::Quote(host));
  if (blockedCustomLLMHost(host)) {
    return Fail(
        "Custom LLM URL {} points at a loopback, link-local, multicast, metadata-service or unspecified address, "
        "which is not reachable as a provider",
        shown);
  }
  // The raw text is searched for '#', so a bare one at the end counts too. Request paths are
  // appended to this URL, and after a query or fragment they would no longer be part of the path.
  if (!u.RawQuery.empty() || u.ForceQuery || text.find('#') != std::string_view::npos) {
    return Fail("Custom LLM URL {} must be a base URL, without a query string or a fragment", shown);
  }
  return {};
}

Result<void> CustomLLMTargetValidateParams(const std::string& url, const std::string& apiKey) {
  if (url.empty()) return Fail("missing url");
  // The URL is judged before the key, so a target with both wrong reports the URL.
  MORVELIN_TRY_VOID(CheckCustomLLMBaseURL(url));
  if (apiKey.empty()) return Fail("missing api key");
  return {};
}


// ---- Bedrock, Grok, Gemini -----------------------------------------------------------

std::string BedrockRegionFromURL(std::string_view url) {
  if (url.empty()) return "";
  auto u = cli::URL::Parse(url);
  if (!u || u->Host.empty()) return "";
  const std::string host = u->Hostname();
  // The region is read only from hosts under the configured service domain; a proxy host yields an
  // empty string.
  if (!host.ends_with(LLMProviderEndpoints().bedrockServiceDomain)) return "";
  std::vector<std::string_view> labels;
  for (size_t start = 0;;) {
    size_t dot = host.find('.', start);
    labels.push_back(std::string_view(host).substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  // With ".amazonaws.com" as the domain, "bedrock-runtime.us-east-1.amazonaws.com" has four labels
  // and gives "us-east-1". "bedrock.amazonaws.com" has three, so it names no region.
  if (labels.size() < 4 || (labels[0] != "bedrock" && labels[0] != "bedrock-runtime")) return "";
  return std::string(labels[1]);
}

long bedrockMarkerIndex(std::string_view path, std::string_view marker) {
  if (marker.ends_with('/')) marker.remove_suffix(1);
  for (size_t from = 0; from <= path.size();) {
    size_t at = path.find(marker, from);
    if (at == std::string_view::npos) return -1;
    size_t end = at + marker.size();
    // A match must end at a slash or at the end of the path. In "/models/x/model/y" the hit at 0
    // is followed by 's', so the search goes on and returns 9.
    if (end == path.size() || path[end] == '/') return static_cast<long>(at);
    from = at + 1;
  }
  return -1;
}

std::string bedrockBaseRoot(std::string_view url) {
  std::string text = trimTrailingSlashes(url);
  auto parsed = cli::URL::Parse(text);
  // Text that does not parse or has no host is returned with just its trailing slashes removed.
  if (!parsed || parsed->Host.empty()) return text;
  cli::URL u = *parsed;
  long cut = -1;
  for (std::string_view marker : kBedrockPathMarkers) {
    long at = bedrockMarkerIndex(u.Path, marker);
    // Keeps the earliest marker: in "/proxy/openai/v1", "/openai" is at 6 and "/v1" at 13, so the
    // root path is "/proxy".
    if (at >= 0 && (cut < 0 || at < cut)) cut = at;
  }
  std::string path = cut >= 0 ? u.Path.substr(0, static_cast<size_t>(cut)) : u.Path;
  path = trimTrailingSlashes(path);
  if (path != u.Path) {
    u.Path = path;
    // RawPath describes the old path and is dropped with it; when the path is unchanged, its
    // original escaping stays.
    u.RawPath.clear();
  }
  u.RawQuery.clear();
  u.ForceQuery = false;
  u.Fragment.clear();
  return trimTrailingSlashes(u.String());
}

std::string bedrockSwapHost(std::string_view url) {
  auto parsed = cli::URL::Parse(url);
  if (!parsed || parsed->Host.empty()) return std::string(url);
  cli::URL u = *parsed;
  constexpr std::string_view kRuntime = "bedrock-runtime.";
  // Inference profiles are listed by the "bedrock." host, not the runtime one.
  // "bedrock-runtime.us-east-1.amazonaws.com" becomes "bedrock.us-east-1.amazonaws.com"; hosts
  // outside the service domain stay as they are.
  if (u.Host.ends_with(LLMProviderEndpoints().bedrockServiceDomain) && u.Host.starts_with(kRuntime)) {
    u.Host = "bedrock." + u.Host.substr(kRuntime.size());
  }
  return trimTrailingSlashes(u.String());
}

std::string BedrockInferenceProfilesURL(std::string_view base) {
  // Both arms of the choice produce a temporary string, and binding it to a const reference keeps
  // it alive to the end of the function.
  const std::string& b = base.empty() ? LLMProviderEndpoints().bedrockBaseURL : std::string(base);
  return bedrockSwapHost(bedrockBaseRoot(b)) + "/inference-profiles";
}

Result<http_ex::HttpRequest> NewBedrockInferenceProfilesRequest(std::string_view base, std::string_view apiKey) {
  // The query can be appended directly because bedrockBaseRoot has removed any query from a base
  // URL that has a host.
  MORVELIN_TRY(req, newGetRequest(BedrockInferenceProfilesURL(base) + "?maxResults=1000", "Bedrock"));
  setHeader(req, "Authorization", "Bearer " + std::string(apiKey));
  setHeader(req, "Accept", "application/json");
  return req;
}

std::string normalizeGrokBaseURL(std::string_view url) {
  std::string out = trimTrailingSlashes(url);
  if (!out.ends_with("/v1")) out += "/v1";
  return out;
}

Result<http_ex::HttpRequest> NewGrokModelsRequest(std::string_view base, std::string_view apiKey) {
  const std::string b = base.empty() ? LLMProviderEndpoints().grokBaseURL : std::string(base);
  MORVELIN_TRY(req, newGetRequest(normalizeGrokBaseURL(b) + "/models", "Grok"));
  setHeader(req, "Authorization", "Bearer " + std::string(apiKey));
  setHeader(req, "Accept", "application/json");
  return req;
}

Result<http_ex::HttpRequest> newGeminiModelsRequest(std::string_view base, std::string_view apiKey) {
  const std::string b = base.empty() ? LLMProviderEndpoints().geminiBaseURL : std::string(base);
  MORVELIN_TRY(req, newGetRequest(trimTrailingSlashes(b) + "/v1/models", "Gemini validation"));
  // A base URL with "/openai" anywhere in it takes a bearer token; others take the key in Google's
  // own header. Only one of the two is set.
  if (b.find("/openai") != std::string::npos) {
    setHeader(req, "Authorization", "Bearer " + std::string(apiKey));
  } else {
    setHeader(req, "x-goog-api-key", apiKey);
  }
  setHeader(req, "Accept", "application/json");
  return req;
}

}  // namespace morvelin::llm
