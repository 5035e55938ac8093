// The certificate-path suggester: asks the account's language model, once
// per operating system, service and program path, for the top-level
// directories where that service may keep its certificate files, and keeps
// every answer for the rest of the run. Shared by the certificate-discovery
// workers; each question is bounded by an attempt time-out, so a model that
// never answers costs the run that time-out and nothing more.
//
//   MORVELIN_TRY(s, NewCertificatePathSuggesterWithAuth(ctx, "openai", "", "corp.com", "", key, nullptr,
//   nullptr)); auto dirs = s->GetPathsForServices(ctx, {{"nginx", "/usr/sbin/nginx"}}, "Ubuntu 22.04");
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "core/duration.h"
#include "importers/importer.h"
#include "llm/client.h"
#include "llm/records.h"

namespace morvelin::importer::active_directory {

// The longest one attempt at a question may take.
inline constexpr Duration kCertSuggesterAttemptTimeout = Seconds(60);

class CertPathSuggester {
 public:
  virtual ~CertPathSuggester() = default;
  // The suggested directories of every service (name to program path), each
  // once, in the order first met; failures of single services are logged.
  virtual Result<std::vector<std::string>> GetPathsForServices(
      const http_ex::CancelContext& ctx, const std::map<std::string, std::string>& services,
      const std::string& os) = 0;
};

class certificatePathSuggester final : public CertPathSuggester {
 public:
  llm::Client client;
  llm::LLMRequest req;

  Result<std::vector<std::string>> GetPathsForServices(const http_ex::CancelContext& ctx,
                                                       const std::map<std::string, std::string>& services,
                                                       const std::string& os) override;
  Result<std::vector<std::string>> getPathsForService(const http_ex::CancelContext& ctx,
                                                      const std::string& service,
                                                      const std::string& programPath,
                                                      const std::string& os) const;

 private:
  std::map<std::string, std::vector<std::string>> cache_;
  std::shared_mutex mu_;
};

// Fails only for "custom-llm" without a model.
Result<std::shared_ptr<CertPathSuggester>> NewCertificatePathSuggesterWithAuth(
    const http_ex::CancelContext& ctx, const std::string& llmType, const std::string& model,
    const std::string& orgID, const std::string& baseURL, const std::string& apiKey,
    std::shared_ptr<llm::ChatGPTOAuthConfig> chatGPT, std::shared_ptr<llm::AnthropicWIFConfig> anthropicWIF);

struct CertAICreds {
  std::string LLMType;
  std::string BaseURL;
  std::string APIKey;
  std::shared_ptr<llm::ChatGPTOAuthConfig> ChatGPTOAuth;
  std::shared_ptr<llm::AnthropicWIFConfig> AnthropicWIF;
  // Whether a suggester can be made from them.
  bool Usable() const { return !APIKey.empty() || ChatGPTOAuth || AnthropicWIF; }
};

// What the migration's LLM target gives the suggester; all empty without
// details or for a target type the suggester does not speak (one log line).
CertAICreds resolveCertAICredsAuth(const std::optional<types::GetTargetDetailsOutput>& details,
                                   sdk::AdminClient* client, ExternalLog* logger);

// The prompt of one question; the service text names the program path when
// there is one.
std::string certificatePathPrompt(const std::string& os, const std::string& service,
                                  const std::string& programPath);

// Tests: the attempt time-out and the wait between attempts of suggesters
// made from now on (none: the defaults).
struct CertSuggesterTiming {
  std::optional<Duration> attemptTimeout;
  std::function<void(const http_ex::CancelContext&, Duration)> sleep;
};
void SetCertSuggesterTimingForTesting(CertSuggesterTiming timing);

}  // namespace morvelin::importer::active_directory
