// Fuzzes the URL parser and the base-URL rules of the language-model targets:
// any text gives a URL or an error, never a crash; an accepted custom base
// URL is http or https with a host, without user information, query or
// fragment, at no blocked address; a refusal never shows a password that the
// text carried; the Bedrock and Anthropic helpers take any text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/parsers.h"
#include "llm/target_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace morvelin;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = cli::URL::Parse(text);
  if (parsed) {
    (void)parsed->String();
    (void)parsed->Hostname();
    (void)parsed->Port();
  } else if (parsed.error().Message().empty()) {
    std::abort();
  }

  auto checked = llm::CheckCustomLLMBaseURL(text);
  if (checked) {
    if (!parsed) std::abort();
    if (parsed->Scheme != "http" && parsed->Scheme != "https") std::abort();
    if (parsed->Hostname().empty() || parsed->User || !parsed->RawQuery.empty() || parsed->ForceQuery) std::abort();
    if (text.find('#') != std::string_view::npos) std::abort();
    if (llm::blockedCustomLLMHost(parsed->Hostname())) std::abort();
  } else if (parsed && parsed->User && parsed->User->passwordSet && parsed->User->password != "xxxxx") {
    // The password of the user information never comes back in the message.
    const std::string shown = ":" + parsed->User->password + "@";
    if (text.find(shown) == text.rfind(shown) && text.find(shown) != std::string_view::npos &&
        checked.error().Message().find(shown) != std::string::npos) {
      std::abort();
    }
  }

  (void)llm::CheckAnthropicBaseURL(text);
  (void)llm::ValidateAnthropicWIFBaseURL(text);
  (void)llm::BedrockRegionFromURL(text);
  (void)llm::BedrockInferenceProfilesURL(text);
  (void)llm::normalizeGrokBaseURL(text);
  (void)llm::isLoopbackHost(text);
  return 0;
}
