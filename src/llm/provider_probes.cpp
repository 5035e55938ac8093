#include "llm/provider_probes.h"

#include <algorithm>
#include <functional>
#include <cctype>
#include <utility>
#include <vector>

#include "cli/parsers.h"
#include "core/strconv.h"
#include "core/urlx.h"
#include "infra/http_ex/truncated.h"
#include "llm/target_checks.h"
#include "llm/wif_store.h"

namespace morvelin::llm {

ProbeSettings& LLMProbeSettings() {
  static ProbeSettings settings;
  return settings;
}

namespace {

// The names a probe's messages use.
struct ProbeNames {
  std::string_view reach;  // "failed to reach <reach> at ..." and "failed to read <reach> response"
  std::string_view check;  // "<check> connectivity check failed: ..."
};

std::string lowerHost(std::string_view url) {
  auto u = cli::URL::Parse(url);
  std::string host = u ? u->Hostname() : std::string();
  std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
  return host;
}

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool isCredentialHeader(std::string_view name) {
  const std::string key = urlx::CanonicalHeaderKey(name);
  return key == "Authorization" || key == "X-Goog-Api-Key" || key == "X-Api-Key";
}

// Sends the probe under its own deadline, follows at most nine redirects
// (ten requests) by hand and reads at most kProbeMaxBodyBytes of the reply.
// The credential headers go only to the host of the first request; every
// redirect target must pass `checkRedirect` when it is given.
Result<void> runProbe(const ProbeNames& names, http_ex::HttpRequest req,
                      const std::function<Result<void>(std::string_view)>& checkRedirect = nullptr) {
  const ProbeSettings& settings = LLMProbeSettings();
  const auto ctx = http_ex::CancelContext::Background().WithTimeout(settings.timeout);
  http_ex::ClientOptions opts;
  opts.timeout = settings.timeout;
  opts.tls = settings.tls;
  http_ex::HttpClient client(opts);

  const std::string firstURL = req.url;
  const std::string firstHost = lowerHost(firstURL);
  std::vector<std::pair<std::string, std::string>> credentials;
  for (const auto& h : req.headers) {
    if (isCredentialHeader(h.first)) credentials.push_back(h);
  }
  auto reachFailure = [&](Error cause) {
    return Fail(Wrapf(std::move(cause), "failed to reach {} at {}: {}", names.reach, firstURL));
  };

  for (int sent = 1;; ++sent) {
    auto resp = http_ex::DoTruncated(client, ctx, req, kProbeMaxBodyBytes);
    if (!resp) return reachFailure(resp.error());
    const std::string location = resp->Get("Location");
    if (isRedirect(resp->status) && !location.empty()) {
      auto next = urlx::ResolveReference(req.url, location);
      if (!next) {
        return reachFailure(Error(fmt::format("Get {}: {}", strconv::Quote(req.url), next.error().Message())));
      }
      if (sent >= kProbeMaxRequests) {
        return reachFailure(Error(fmt::format("Get {}: stopped after {} redirects", strconv::Quote(location),
                                              kProbeMaxRequests)));
      }
      if (checkRedirect) {
        if (auto ok = checkRedirect(*next); !ok) {
          return reachFailure(Error(fmt::format("Get {}: {}", strconv::Quote(location), ok.error().Message())));
        }
      }
      req.url = *next;
      std::erase_if(req.headers, [](const auto& h) { return isCredentialHeader(h.first); });
      if (lowerHost(req.url) == firstHost) req.headers.insert(req.headers.end(), credentials.begin(), credentials.end());
      continue;
    }
    if (resp->bodyError) {
      return Fail(Wrapf(*resp->bodyError, "failed to read {} response: {}", names.reach));
    }
    if (resp->status == 200) return {};
    return Fail("{} connectivity check failed: http {}: {}", names.check, resp->status, resp->body);
  }
}

}  // namespace

Result<void> BedrockTargetValidate(std::string_view base, std::string_view apiKey) {
  if (apiKey.empty()) return Fail("missing api key");
  MORVELIN_TRY(req, NewBedrockInferenceProfilesRequest(base, apiKey));
  return runProbe({"Bedrock", "bedrock"}, std::move(req));
}

Result<void> GeminiTargetValidate(std::string_view base, std::string_view apiKey) {
  if (apiKey.empty()) return Fail("missing API key");
  MORVELIN_TRY(req, newGeminiModelsRequest(base, apiKey));
  return runProbe({"Gemini", "gemini"}, std::move(req));
}

Result<void> GrokTargetValidate(std::string_view base, std::string_view apiKey, std::string_view /*teamID*/) {
  if (apiKey.empty()) return Fail("missing api key");
  MORVELIN_TRY(req, NewGrokModelsRequest(base, apiKey));
  return runProbe({"Grok", "grok"}, std::move(req));
}

// ---- Anthropic -----------------------------------------------------------------------

bool isAnthropicOrgAdminOnlyScope(std::string_view scope) {
  bool admin = false;
  size_t i = 0;
  while (i < scope.size()) {
    while (i < scope.size() && std::isspace(static_cast<unsigned char>(scope[i]))) ++i;
    size_t j = i;
    while (j < scope.size() && !std::isspace(static_cast<unsigned char>(scope[j]))) ++j;
    const std::string_view word = scope.substr(i, j - i);
    if (word.starts_with("workspace:")) return false;
    if (word == "org:admin") admin = true;
    i = j;
  }
  return admin;
}

Result<void> anthropicWIFProbe(const http_ex::CancelContext& ctx, const std::shared_ptr<AnthropicWIFTokenStore>& store,
                               const std::string& token, bool adminOnly, const types::AnthropicTargetDetails& d) {
  const std::string base = AnthropicWIFBaseURL(d);
  MORVELIN_TRY(req, adminOnly ? newAnthropicWIFOrgMeRequest(base) : NewAnthropicWIFModelsRequest(base));
  auto client = NewAnthropicWIFHTTPClient(
      {.timeout = Seconds(15), .followRedirects = false, .tls = LLMProbeSettings().tls}, store);
  auto resp = client->Do(ctx.WithTimeout(Seconds(15)), req);
  if (!resp) return Fail(Wrapf(resp.error(), "anthropic connectivity check failed: {}"));
  if (resp->status == 200) return {};
  std::string text = resp->body.substr(0, kProbeMaxBodyBytes);
  text = cutAnthropicWIFText(redactSecrets(text, {token, store->cachedToken()}));
  return Fail("anthropic connectivity check failed: http {}: {}", resp->status, text);
}

Result<void> anthropicWIFTargetValidate(const types::AnthropicTargetDetails& d) {
  MORVELIN_TRY_VOID(AnthropicTargetValidateParams(d));
  MORVELIN_TRY(store, AnthropicWIFTokenStoreFor(AnthropicWIFParamsFromDetails(d)));
  const auto ctx = http_ex::CancelContext::Background().WithTimeout(Seconds(35));
  MORVELIN_TRY(token, store->Token(ctx));
  const bool adminOnly = isAnthropicOrgAdminOnlyScope(store->cachedScope());
  auto probe = anthropicWIFProbe(ctx, store, token, adminOnly, d);
  if (!probe && isAnthropicOrgAdminOnlyScope(store->cachedScope()) != adminOnly) {
    return anthropicWIFProbe(ctx, store, token, !adminOnly, d);
  }
  return probe;
}

Result<void> AnthropicTargetValidate(const types::AnthropicTargetDetails& d) {
  if (d.UseGatewayCloudIdentity) return anthropicWIFTargetValidate(d);
  if (d.ApiKey.empty()) return Fail("missing api key");
  if (!d.BaseURL.empty()) MORVELIN_TRY_VOID(CheckAnthropicBaseURL(d.BaseURL));
  MORVELIN_TRY(req, NewAnthropicModelsRequest(d.BaseURL, d.ApiKey));
  return runProbe({"Anthropic", "anthropic"}, std::move(req), CheckAnthropicBaseURL);
}

}  // namespace morvelin::llm
