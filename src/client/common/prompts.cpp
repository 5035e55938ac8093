#include "client/common/prompts.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <iostream>

#include "cli/ask.h"
#include "cli/prompt.h"
#include "client/config/weburl.h"
#include "core/json.h"
#include "infra/http_ex/http_client.h"

namespace morvelin::clicommon {

namespace {

constexpr size_t kMaxPromptBytes = 72;
std::atomic<std::ostream*> gOut{nullptr};

std::ostream& promptOut() {
  std::ostream* o = gOut.load();
  return o != nullptr ? *o : std::cout;
}

Result<std::string> readLine(const std::string& prompt, bool echo) {
  auto reader = cli::GetLineReader();
  if (!reader) return Fail("no console to read from");
  return reader->ReadLine(prompt, echo);
}

// Asks until the answer is not empty; a read failure (end of input
// included) ends the asking.
Result<std::string> askRequired(const std::string& prompt, bool echo) {
  for (;;) {
    MORVELIN_TRY(answer, readLine(prompt, echo));
    if (!answer.empty()) return answer;
  }
}

struct gatewayStatusReply {
  std::string ServiceType;
  void Reflect(reflect::Fields& f) { f("ServiceType", ServiceType, R"(json:"service_type,omitempty")"); }
};

}  // namespace

void SetPromptOutput(std::ostream* out) { gOut.store(out); }

Result<std::string> ConsoleQuestions::PromptBasic(const std::string& message, bool required) {
  return clicommon::PromptBasic(message, required);
}
Result<std::string> ConsoleQuestions::PromptWithDefault(const std::string& message, const std::string& dflt) {
  return clicommon::PromptWithDefault(message, dflt);
}
Result<std::string> ConsoleQuestions::GetSecretFromUser(const std::string& message) {
  return clicommon::GetSecretFromUser(message);
}
Result<std::string> ConsoleQuestions::PromptPassword(const std::string& message) {
  return clicommon::PromptPassword(message);
}

std::string longMsgCut(std::string_view question) {
  // Where nothing may be asked, nothing is shown either.
  if (question.size() <= kMaxPromptBytes || cli::NonInteractive()) return std::string(question);
  promptOut() << question << "\n";
  promptOut().flush();
  return "Please type your answer:";
}

Result<std::string> PromptBasic(std::string_view question, bool required) {
  const std::string prompt = longMsgCut(question) + " ";
  if (required) return askRequired(prompt, true);
  return readLine(prompt, true);
}

Result<std::string> PromptWithDefault(std::string_view question, std::string_view dft) {
  const std::string prompt = longMsgCut(question) + " (Default: " + std::string(dft) + ") ";
  MORVELIN_TRY(answer, readLine(prompt, true));
  if (answer.empty()) return std::string(dft);
  return answer;
}

Result<std::string> PromptPassword(std::string_view question) {
  return askRequired(longMsgCut(question) + " ", false);
}

Result<bool> PromptBool(std::string_view question) {
  auto answer = PromptBasic(question, false);
  if (!answer) return Fail(answer.error());
  std::string a = *answer;
  std::transform(a.begin(), a.end(), a.begin(), [](unsigned char c) { return std::tolower(c); });
  return a == "y" || a == "yes";
}

Result<std::string> GetSecretFromUser(std::string_view label) {
  return askRequired(std::string(label) + " ", false);
}

Error MissingFlagValue(std::string_view flag) { return cli::MissingFlagValue(flag); }

Result<std::string> PromptBasicFor(std::string_view flag, std::string_view question, bool required) {
  return AskForFlag(flag, [&] { return PromptBasic(question, required); });
}

Result<std::string> PromptPasswordFor(std::string_view flag, std::string_view question) {
  return AskForFlag(flag, [&] { return PromptPassword(question); });
}

Result<bool> PromptBoolFor(std::string_view flag, std::string_view question) {
  return AskForFlag(flag, [&] { return PromptBool(question); });
}

std::string ResolveGatewayServiceType(std::string_view address) {
  if (address.empty()) return "";
  std::string addr(address);
  if (!addr.empty() && addr.back() == '/') addr.pop_back();
  auto u = config::ParseWebURL(addr);
  if (!u) return "";
  std::string path = u->Path;
  if (!path.empty() && path.back() == '/') path.pop_back();
  u->SetPath(path + "/status");
  u->RawQuery.clear();
  u->ForceQuery = false;
  u->Fragment.clear();

  http_ex::ClientOptions opts;
  opts.timeout = Seconds(5);
  opts.connectTimeout = Seconds(5);
  static http_ex::HttpClient client(opts);
  http_ex::HttpRequest req;
  req.method = "GET";
  req.url = u->String();
  auto res = client.Do(http_ex::CancelContext::Background(), req);
  if (!res || res->status != 200 || res->bodyError) return "";
  gatewayStatusReply reply;
  if (!json::Unmarshal(res->body, reply)) return "";
  return reply.ServiceType == "gateway" ? "gateway" : "";
}

}  // namespace morvelin::clicommon
