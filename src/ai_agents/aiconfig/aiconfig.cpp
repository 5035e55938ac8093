#include "ai_agents/aiconfig/aiconfig.h"

#include <mutex>

#include "core/strconv.h"
#include "infra/log/log.h"
#include "llm/model_clients.h"
#include "llm/target_checks.h"
#include "llm/wif_store.h"

namespace morvelin::aiconfig {
namespace {

using aicache::Entry;

std::mutex gMu;
WIFTokenStoreFor gStoreFor = llm::AnthropicWIFTokenStoreFor;
std::function<Time()> gNow;

Time now() {
  std::lock_guard lock(gMu);
  return gNow ? gNow() : Time::Now();
}

constexpr const char* kNotInitialized = "ZO Zuvadazu config function not initialized";

// The provider table: the type's default base URL and model.
struct Provider {
  const char* type;
  std::string (*baseURL)();
  const char* model;  // nullptr: none
};
const Provider kProviders[] = {
    {"grok", [] { return llm::LLMProviderEndpoints().grokBaseURL; }, "grok-4-latest"},
    {"gemini", [] { return llm::LLMProviderEndpoints().geminiBaseURL; }, "gemini-3.5-flash"},
    {"openai", [] { return llm::LLMModelEndpoints().openAIBaseURL; }, "gpt-4o-mini"},
    {"bedrock", [] { return llm::LLMProviderEndpoints().bedrockBaseURL; }, "us.anthropic.claude-3-7-sonnet-20250219-v1:0"},
    {"anthropic", [] { return llm::LLMProviderEndpoints().anthropicBaseURL; }, "claude-sonnet-4-6"},
    {"custom-llm", nullptr, nullptr},
};

const Provider* providerOf(const std::string& type) {
  for (const auto& p : kProviders) {
    if (type == p.type) return &p;
  }
  return nullptr;
}

bool allowedLLMTargetType(const std::string& type) { return providerOf(type) != nullptr; }

// The BaseURL and ApiKey of the type's details record, when present.
template <class F>
bool withRecord(types::TargetTypeDetailsInput& v, const std::string& type, F&& f) {
  if (type == "grok" && v.GrokTargetDetails) return f(v.GrokTargetDetails->BaseURL, v.GrokTargetDetails->ApiKey), true;
  if (type == "gemini" && v.GeminiTargetDetails) return f(v.GeminiTargetDetails->BaseURL, v.GeminiTargetDetails->ApiKey), true;
  if (type == "openai" && v.OpenAITargetDetails) return f(v.OpenAITargetDetails->BaseURL, v.OpenAITargetDetails->ApiKey), true;
  if (type == "bedrock" && v.BedrockTargetDetails) return f(v.BedrockTargetDetails->BaseURL, v.BedrockTargetDetails->ApiKey), true;
  if (type == "anthropic" && v.AnthropicTargetDetails) {
    return f(v.AnthropicTargetDetails->BaseURL, v.AnthropicTargetDetails->ApiKey), true;
  }
  if (type == "custom-llm" && v.CustomLLMTargetDetails) {
    return f(v.CustomLLMTargetDetails->BaseURL, v.CustomLLMTargetDetails->ApiKey), true;
  }
  return false;
}

std::string targetType(const types::GetTargetDetailsOutput& d) { return d.Target ? d.Target->TargetType.str() : ""; }

std::string applyProviderDefaults(types::GetTargetDetailsOutput& d) {
  const std::string type = targetType(d);
  if (!d.Value) return type + " target details are not set";
  const Provider* p = providerOf(type);
  if (p == nullptr) return "";
  std::string reason;
  const bool present = withRecord(*d.Value, type, [&](std::string& url, std::string&) {
    if (p->baseURL != nullptr) {
      if (url.empty()) url = p->baseURL();
      return;
    }
    if (url.empty()) {
      reason = "custom-llm target has no url configured";
    } else if (auto ok = llm::CheckCustomLLMBaseURL(url); !ok) {
      reason = ok.error().Message();
    }
  });
  if (!present) return type + " target details are not set";
  return reason;
}

Result<aicache::AccountDetails> adminAccountDetails(const AdminClientFn& adminClientFn, Duration maxAge) {
  if (!adminClientFn) return Fail("admin account client function not initialized");
  return aicache::AccountDetailsWithin("admin", maxAge, [&]() -> Result<aicache::AccountDetails> {
    auto client = adminClientFn();
    if (!client) return Fail(Wrapf(client.error(), "failed to get admin client: {}"));
    if (!*client) return Fail("admin client function returned nil client");
    MORVELIN_TRY(details, (*client)->GetAccountDetails());
    return std::make_shared<types::GetAccountDetailsOutput>(std::move(details));
  });
}

std::string resolveAccountID(const AdminClientFn& adminClientFn) {
  auto d = adminAccountDetails(adminClientFn, Duration(0));
  if (!d) {
    log::Warnf("aiconfig: failed to resolve the admin account id: {}", d.error().Message());
    return "";
  }
  return (*d)->AccountID;
}

std::string accountID(const Sources& src) {
  if (src.accountIDFn) return src.accountIDFn();
  if (src.adminClientFn) return resolveAccountID(src.adminClientFn);
  return "";
}

std::string cacheKey(const Sources& src) {
  if (!src.clusterIDFn) return "";
  const std::string account = accountID(src);
  if (account.empty()) return "";
  return aicache::Key(src.clusterIDFn(), account);
}

std::string modelCacheKey(const Sources& src, const voduv::AiModelEntry& m) {
  if (!src.clusterIDFn) return "";
  const std::string account = accountID(src);
  if (account.empty()) return "";
  if (m.Role == "default") return aicache::Key(src.clusterIDFn(), account);
  return aicache::ModelKey(src.clusterIDFn(), account, m.TargetId, m.Model);
}

Entry reason(std::string r) { return Entry{.Reason = std::move(r)}; }

Entry fetchTargetCreds(int64_t targetID, const std::string& model, const AdminClientFn& adminClientFn) {
  if (!adminClientFn) return reason("admin account client function not initialized");
  auto account = adminAccountDetails(adminClientFn, Seconds(5));
  if (!account) {
    log::Warnf("aiconfig: failed to get account details for AI target {}: {}", targetID, account.error().Message());
    return reason("failed to get account details");
  }
  const auto& gs = (*account)->GeneralSettings;
  if (!gs || !gs->AiInsights || !gs->AiInsights->Enable) return reason("ZO Zuvadazu disabled at account level");
  auto client = adminClientFn();
  if (!client || !*client) {
    log::Warnf("aiconfig: failed to get admin client: {}", client ? std::string("<nil>") : client.error().Message());
    return reason("failed to get admin client");
  }
  auto target = (*client)->GetTarget(types::GetTargetInput{.Id = targetID});
  if (!target) {
    log::Warnf("aiconfig: failed to get AI target {}: {}", targetID, target.error().Message());
    return reason(fmt::format("failed to get AI target {}", targetID));
  }
  if (!target->Target) return reason(fmt::format("AI target {} returned nil", targetID));
  const std::string name = target->Target->TargetName;
  auto got = (*client)->GetTargetDetails(types::GetTargetDetailsInput{.Name = name});
  if (!got) {
    log::Warnf("aiconfig: failed to get target details for {}: {}", name, got.error().Message());
    return reason(fmt::format("failed to get target details for {}", name));
  }
  if (!got->Target) return reason(fmt::format("target details for {} returned nil", name));
  auto details = std::make_shared<types::GetTargetDetailsOutput>(std::move(*got));
  auto failing = [&](std::string r) { return Entry{.Details = details, .Reason = std::move(r)}; };
  const std::string type = targetType(*details);
  if (!allowedLLMTargetType(type)) return failing("ZO Zuvadazu target is not a valid LLM target");
  if (auto r = applyProviderDefaults(*details); !r.empty()) return failing(r);
  auto [llmType, apiKey, baseURL] = ExtractCreds(*details);
  Entry e{.TargetID = targetID, .LLMType = llmType, .BaseURL = baseURL, .Details = details};
  if (IsChatGPTOAuthTarget(*details)) {
    e.ChatGPTOAuth = NewChatGPTOAuthConfig(adminClientFn, name, *details->Value->OpenAITargetDetails);
  } else if (IsAnthropicWIFTarget(*details)) {
    auto wif = NewAnthropicWIFConfig(details->Value->AnthropicTargetDetails ? &*details->Value->AnthropicTargetDetails : nullptr);
    if (!wif) {
      // A full token cache reads as itself; every other fault is a misconfiguration.
      return failing(fmt::format("anthropic wif target misconfigured: {}", wif.error().Message()));
    }
    e.AnthropicWIF = *wif;
  } else if (apiKey.empty()) {
    return failing(fmt::format("unsupported AI target type {}", type));
  } else {
    e.APIKey = apiKey;
  }
  if (!model.empty()) {
    e.ModelName = model;
  } else if (const Provider* p = providerOf(llmType); p != nullptr && p->model != nullptr) {
    e.ModelName = p->model;
  } else {
    return failing("AI target has no model configured and no provider default");
  }
  return e;
}

Entry load(const Sources& src) {
  if (!src.configFn) return reason(kNotInitialized);
  auto part = src.configFn();
  if (!part) {
    log::Warnf("aiconfig: failed to fetch ZO Zuvadazu config: {}", part.error().Message());
    return reason("failed to fetch ZO Zuvadazu gateway config");
  }
  if (!*part || !(*part)->Enable) return reason("ZO Zuvadazu is disabled in gateway config");
  auto models = (*part)->PolicyModels();
  if (!models.empty() && models.front().TargetId != 0) {
    return fetchTargetCreds(models.front().TargetId, models.front().Model, src.adminClientFn);
  }
  return reason("ZO Zuvadazu target ID is not set");
}

Entry loadRef(const Sources& src, const voduv::AiModelEntry& m) {
  if (!src.configFn) return reason(kNotInitialized);
  if (m.TargetId == 0) return reason("ZO Zuvadazu target ID is not set");
  return fetchTargetCreds(m.TargetId, m.Model, src.adminClientFn);
}

Entry getRef(const Sources& src, const voduv::AiModelEntry& m) {
  const std::string key = modelCacheKey(src, m);
  if (key.empty()) return loadRef(src, m);
  return aicache::GetOrLoad(key, [&] { return loadRef(src, m); }).value;
}

std::string persistPrefix(const std::string& name) {
  return fmt::format("failed to persist refreshed chatgpt oauth tokens to target {}: ", strconv::Quote(name));
}

}  // namespace

std::pair<Entry, bool> GetWithFreshness(const Sources& src) {
  const std::string key = cacheKey(src);
  if (key.empty()) return {load(src), true};
  auto got = aicache::GetOrLoad(key, [&] { return load(src); });
  return {std::move(got.value), got.loaded};
}

Entry Get(const Sources& src) { return GetWithFreshness(src).first; }

Result<std::vector<ResolvedModel>> GetAll(const Sources& src) {
  if (!src.configFn) return Fail(kNotInitialized);
  auto part = src.configFn();
  if (!part) return Fail(Wrapf(part.error(), "failed to fetch ZO Zuvadazu gateway config: {}"));
  std::vector<ResolvedModel> out;
  if (!*part || !(*part)->Enable) return out;
  for (const auto& m : (*part)->PolicyModels()) out.push_back({m, getRef(src, m)});
  return out;
}

void InvalidateOnError(const Sources& src, const std::optional<Error>& err) {
  aicache::InvalidateOnError(cacheKey(src), err);
}

void InvalidateModelOnError(const Sources& src, const std::optional<Error>& err, const voduv::AiModelEntry& model) {
  aicache::InvalidateOnError(modelCacheKey(src, model), err);
}

std::tuple<std::string, std::string, std::string> ExtractCreds(const types::GetTargetDetailsOutput& details) {
  if (!details.Value || !details.Target) return {};
  auto v = *details.Value;
  const std::string type = targetType(details);
  std::tuple<std::string, std::string, std::string> out;
  withRecord(v, type, [&](std::string& url, std::string& key) { out = {type, key, url}; });
  return out;
}

bool IsChatGPTOAuthTarget(const types::GetTargetDetailsOutput& d) {
  return targetType(d) == "openai" && d.Value && d.Value->OpenAITargetDetails &&
         d.Value->OpenAITargetDetails->AuthMode == "chatgpt_oauth";
}

bool IsAnthropicWIFTarget(const types::GetTargetDetailsOutput& d) {
  return targetType(d) == "anthropic" && d.Value && d.Value->AnthropicTargetDetails &&
         d.Value->AnthropicTargetDetails->UseGatewayCloudIdentity;
}

Result<std::shared_ptr<llm::AnthropicWIFConfig>> NewAnthropicWIFConfig(const types::AnthropicTargetDetails* details) {
  if (details == nullptr) return Fail("anthropic target details are not set");
  MORVELIN_TRY_VOID(llm::AnthropicTargetValidateParams(*details));
  auto params = llm::AnthropicWIFParamsFromDetails(*details);
  WIFTokenStoreFor storeFor;
  {
    std::lock_guard lock(gMu);
    storeFor = gStoreFor;
  }
  if (!storeFor) return Fail("anthropic wif token store is not available in this build");
  MORVELIN_TRY(store, storeFor(params));
  return std::make_shared<llm::AnthropicWIFConfig>(
      llm::AnthropicWIFConfig{.BaseURL = llm::AnthropicWIFBaseURL(*details), .Params = params, .Store = store});
}

std::shared_ptr<llm::ChatGPTOAuthConfig> NewChatGPTOAuthConfig(AdminClientFn adminClientFn, const std::string& targetName,
                                                               const types::OpenAITargetDetails& details) {
  auto c = std::make_shared<llm::ChatGPTOAuthConfig>();
  c->AccessToken = details.OAuthAccessToken;
  c->RefreshToken = details.OAuthRefreshToken;
  c->AccountID = details.OAuthAccountID;
  if (!details.OAuthLastRefresh.empty()) {
    if (auto t = ParseRFC3339(details.OAuthLastRefresh); t) {
      c->LastRefresh = std::chrono::system_clock::time_point(
          std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(t->UnixNano())));
    }
  }
  c->Persist = [adminClientFn, targetName](const http_ex::CancelContext&, const llm::ChatGPTOAuthTokens& tokens) -> Result<void> {
    const std::string prefix = persistPrefix(targetName);
    if (!adminClientFn) return Fail("{}no admin client function configured", prefix);
    auto client = adminClientFn();
    if (!client) return Fail(Error(prefix + "failed to get admin client: " + client.error().Message(), client.error()));
    if (!*client) return Fail("{}failed to get admin client: admin client function returned nil client", prefix);
    auto current = (*client)->GetTargetDetails(types::GetTargetDetailsInput{.Name = targetName});
    if (!current) {
      return Fail(Error(prefix + "failed to read current target details: " + current.error().Message(), current.error()));
    }
    if (!current->Value || !current->Value->OpenAITargetDetails) {
      return Fail("{}current target details missing openai details", prefix);
    }
    types::OpenAITargetDetails updated = *current->Value->OpenAITargetDetails;
    updated.OAuthAccessToken = tokens.AccessToken;
    updated.OAuthRefreshToken = tokens.RefreshToken;
    updated.OAuthLastRefresh = Time::Unix(now().UnixSeconds()).FormatRFC3339();
    types::TargetTypeDetailsInput newDetails;
    newDetails.OpenAITargetDetails = updated;
    auto written = (*client)->UpdateTargetDetails(
        types::UpdateTargetDetailsInput{.Name = targetName, .CreateNewVersion = false, .NewDetails = newDetails});
    if (!written) return Fail(Error(prefix + written.error().Message(), written.error()));
    return {};
  };
  return c;
}

void SetAnthropicWIFTokenStoreFor(WIFTokenStoreFor fn) {
  std::lock_guard lock(gMu);
  gStoreFor = std::move(fn);
}

void SetClockForTesting(std::function<Time()> fn) {
  std::lock_guard lock(gMu);
  gNow = std::move(fn);
}

}  // namespace morvelin::aiconfig
