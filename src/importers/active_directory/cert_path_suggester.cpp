#include "importers/active_directory/cert_path_suggester.h"

#include <mutex>
#include <set>

#include "ai_agents/aiconfig/aiconfig.h"
#include "core/json.h"
#include "core/reflect.h"
#include "importers/active_directory/active_directory.h"
#include "infra/log/log.h"
#include "sdk/client.h"

namespace morvelin::importer::active_directory {
namespace {

constexpr const char* kSystemPrompt =
    "You are a system administration expert specializing in SSL/TLS certificate management. Your role is to "
    "suggest likely file paths where certificates might be stored for various services.";

struct aiResponse {
  std::vector<std::string> Paths;
  void Reflect(reflect::Fields& f) { MV_FIELD(Paths, R"(json:"paths")"); }
};

std::mutex gTimingMu;
CertSuggesterTiming gTiming;

std::string defaultModel(const std::string& llmType) {
  if (llmType == "grok") return "grok-4-latest";
  if (llmType == "openai") return "gpt-4o-mini";
  if (llmType == "bedrock") return "us.anthropic.claude-3-7-sonnet-20250219-v1:0";
  if (llmType == "anthropic") return "claude-sonnet-4-6";
  if (llmType == "custom-llm") return "";
  return "gemini-3.5-flash";
}

llm::agent::ResponseFormat responseFormat() {
  llm::agent::ResponseFormat f;
  f.Type = "json_object";
  auto schema = json::ParseAny(R"({"type": "object", "properties": {"paths": {"type": "array",
      "items": {"type": "string"}}}, "required": ["paths"]})");
  if (schema) {
    if (const auto* m = schema->As<AnyMap>()) f.Schema = *m;
  }
  return f;
}

bool supportedTargetType(const std::string& type) {
  for (const char* t : {"grok", "gemini", "openai", "bedrock", "anthropic", "custom-llm"}) {
    if (type == t) return true;
  }
  return false;
}

}  // namespace

void SetCertSuggesterTimingForTesting(CertSuggesterTiming timing) {
  std::lock_guard lock(gTimingMu);
  gTiming = std::move(timing);
}

std::string certificatePathPrompt(const std::string& os, const std::string& service,
                                  const std::string& programPath) {
  const std::string serviceText =
      programPath.empty() ? service : fmt::format("{} (binary path: {})", service, programPath);
  return fmt::format(
      "You are analyzing a {} system running the service: {}\n"
      "\n"
      "List the root directories where this service might store TLS/SSL certificate files. The directories "
      "you "
      "return will be searched recursively, so return only top-level directories and no subdirectories.\n"
      "\n"
      "Example for Windows, service program C:\\tools\\nginx-1.29.5\\nginx.exe:\n"
      "{{\"paths\": [\"C:\\\\tools\\\\nginx-1.29.5\", \"C:\\\\nginx\", \"C:\\\\Program Files\\\\nginx\"]}}\n"
      "\n"
      "Example for Linux, service program /opt/nginx/sbin/nginx:\n"
      "{{\"paths\": [\"/opt/nginx\", \"/etc/nginx\"]}}\n"
      "\n"
      "Rules:\n"
      "- Return only top-level absolute directory paths\n"
      "- When a program path is given, always include its install root (the parent folder of the program)\n"
      "- Also include the service's common default install locations\n"
      "- Do not include operating-system certificate stores (/etc/ssl/certs, C:\\Windows\\, Cert:\\)\n"
      "- Do not include OpenSSL install directories, Chocolatey directories or drive roots (C:\\, D:\\)\n"
      "- Never return broad top-level directories (C:\\Program Files, C:\\Program Files (x86), "
      "C:\\ProgramData, "
      "C:\\Users, C:\\tools, /usr, /opt, /home, /etc); always return the service's own subdirectory instead\n"
      "- Return at most 5 paths\n"
      "- If the service does not typically use certificates, return {{\"paths\": []}}\n",
      os, serviceText);
}

Result<std::shared_ptr<CertPathSuggester>> NewCertificatePathSuggesterWithAuth(
    const http_ex::CancelContext&, const std::string& llmType, const std::string& model,
    const std::string& orgID, const std::string& baseURL, const std::string& apiKey,
    std::shared_ptr<llm::ChatGPTOAuthConfig> chatGPT, std::shared_ptr<llm::AnthropicWIFConfig> anthropicWIF) {
  const std::string modelName = model.empty() ? defaultModel(llmType) : model;
  if (modelName.empty())
    return Fail("no model configured for llm type \"{}\" and no provider default", llmType);
  auto s = std::make_shared<certificatePathSuggester>();
  s->client.MaxAttempts = 3;
  s->client.LogPrefix = "AD cert-path suggester";
  s->client.AttemptTimeout = kCertSuggesterAttemptTimeout;
  {
    std::lock_guard lock(gTimingMu);
    if (gTiming.attemptTimeout) s->client.AttemptTimeout = *gTiming.attemptTimeout;
    s->client.SleepForTesting = gTiming.sleep;
  }
  s->req.LLMType = llmType;
  s->req.APIKey = apiKey;
  s->req.ModelName = modelName;
  s->req.BaseURL = baseURL;
  s->req.SystemPrompt = kSystemPrompt;
  s->req.Temperature = 0.3;
  s->req.Schema = responseFormat();
  s->req.OrgID = orgID;
  s->req.DisableMemory = true;
  s->req.ChatGPTOAuth = std::move(chatGPT);
  s->req.AnthropicWIF = std::move(anthropicWIF);
  return std::shared_ptr<CertPathSuggester>(std::move(s));
}

Result<std::vector<std::string>> certificatePathSuggester::getPathsForService(
    const http_ex::CancelContext& ctx, const std::string& service, const std::string& programPath,
    const std::string& os) const {
  llm::LLMRequest q = req;
  q.UserPrompt = certificatePathPrompt(os, service, programPath);
  auto answer = client.Ask(ctx, q);
  if (!answer) return Fail("AI agent query failed: {}", answer.error().Message());
  aiResponse parsed;
  if (auto ok = json::Unmarshal(*answer, parsed); !ok) {
    return Fail("failed to parse AI response as JSON: {}, response: {}", ok.error().Message(), *answer);
  }
  return parsed.Paths;
}

Result<std::vector<std::string>> certificatePathSuggester::GetPathsForServices(
    const http_ex::CancelContext& ctx, const std::map<std::string, std::string>& services,
    const std::string& os) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  auto add = [&](const std::vector<std::string>& dirs) {
    for (const auto& d : dirs) {
      if (seen.insert(d).second) out.push_back(d);
    }
  };
  for (const auto& [name, path] : services) {
    const std::string key = fmt::format("{}:{}:{}", os, name, path);
    std::optional<std::vector<std::string>> cached;
    {
      std::shared_lock lock(mu_);
      if (auto it = cache_.find(key); it != cache_.end()) cached = it->second;
    }
    if (cached) {
      add(*cached);
      continue;
    }
    auto dirs = getPathsForService(ctx, name, path, os);
    if (!dirs) {
      log::Infof("AI suggestion failed for service {} on {}: {}", name, os, dirs.error().Message());
      continue;
    }
    {
      std::unique_lock lock(mu_);
      cache_[key] = *dirs;
    }
    add(*dirs);
  }
  return out;
}

CertAICreds resolveCertAICredsAuth(const std::optional<types::GetTargetDetailsOutput>& details,
                                   sdk::AdminClient* client, ExternalLog* logger) {
  if (!details || !details->Target) return {};
  const std::string type = details->Target->TargetType.str();
  if (!supportedTargetType(type)) {
    logInfo(logger,
            fmt::format("AI target type {} is not supported for certificate path suggestions. Using default "
                        "paths only.",
                        type));
    return {};
  }
  auto [llmType, apiKey, baseURL] = aiconfig::ExtractCreds(*details);
  const std::string name = details->Target->TargetName;
  if (aiconfig::IsChatGPTOAuthTarget(*details)) {
    // The importer's client outlives the run; the configuration only borrows it.
    aiconfig::AdminClientFn clientFn = [client]() -> Result<std::shared_ptr<sdk::AdminClient>> {
      if (!client) return Fail("no platform client");
      return std::shared_ptr<sdk::AdminClient>(std::shared_ptr<sdk::AdminClient>(), client);
    };
    return {.LLMType = type,
            .ChatGPTOAuth =
                aiconfig::NewChatGPTOAuthConfig(clientFn, name, *details->Value->OpenAITargetDetails)};
  }
  if (aiconfig::IsAnthropicWIFTarget(*details)) {
    auto wif = aiconfig::NewAnthropicWIFConfig(&*details->Value->AnthropicTargetDetails);
    if (!wif) {
      logInfo(logger,
              fmt::format("AI target {} uses Gateway Cloud Identity but is misconfigured: {}. Using default "
                          "paths only.",
                          name, wif.error().Message()));
      return {.LLMType = type};
    }
    return {.LLMType = type, .BaseURL = (*wif)->BaseURL, .AnthropicWIF = *wif};
  }
  return {.LLMType = type, .BaseURL = baseURL, .APIKey = apiKey};
}

}  // namespace morvelin::importer::active_directory
