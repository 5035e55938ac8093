/*
 * Builds the text of each console question and hands it to cli::Ask, which does the reading.
 * Questions pass through longMsgCut first, except the label of GetSecretFromUser, and askRequired
 * repeats the ask where an empty answer will not do. The stream for long questions is the one
 * shared state, so SetPromptOutput has to run before the question it is meant for.
 */
#include "client/config/prompts.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <iostream>

#include "cli/ask.h"

namespace morvelin::config {

namespace {

constexpr size_t kMaxPromptBytes = 72;
// Null stands for std::cout. The stream is not owned, so it must outlive its use here; the atomic
// covers the pointer, not the writes to the stream.
std::atomic<std::ostream*> gOut{nullptr};

std::ostream& promptOut() {
  std::ostream* o = gOut.load();
  return o != nullptr ? *o : std::cout;
}

// Asks until the answer is not empty; a failure (end of input included)
// ends the asking.
Result<std::string> askRequired(std::string_view flag, const std::string& prompt, bool echo) {
  for (;;) {
    MORVELIN_TRY(answer, cli::Ask(flag, prompt, echo));
    if (!answer.empty()) return answer;
  }
}

}  // namespace

void SetPromptOutput(std::ostream* out) { gOut.store(out); }

// The limit counts bytes, not characters: 72 bytes stay in the prompt, 73 go to their own line.
std::string longMsgCut(std::string_view question) {
  // Where nothing may be asked, nothing is shown either.
  if (question.size() <= kMaxPromptBytes || !cli::MayAsk()) return std::string(question);
  promptOut() << question << "\n";
  // Flushed so that the question is out before cli::Ask starts to wait.
  promptOut().flush();
  return "Please type your answer:";
}

// The question is cut once, before the asking, so a repeated ask shows only the short prompt and
// not the long text again.
Result<std::string> PromptBasic(std::string_view question, bool required, std::string_view flag) {
  const std::string prompt = longMsgCut(question) + " ";
  if (required) return askRequired(flag, prompt, true);
  return cli::Ask(flag, prompt, true);
}

Result<std::string> PromptWithDefault(std::string_view question, std::string_view dft, std::string_view flag) {
  // The default is added after the cut and does not count towards the limit.
  const std::string prompt = longMsgCut(question) + " (Default: " + std::string(dft) + ") ";
  MORVELIN_TRY(answer, cli::Ask(flag, prompt, true));
  if (answer.empty()) return std::string(dft);
  return answer;
}

Result<std::string> PromptPassword(std::string_view question, std::string_view flag) {
  return askRequired(flag, longMsgCut(question) + " ", false);
}

Result<bool> PromptBool(std::string_view question, std::string_view flag) {
  MORVELIN_TRY(answer, PromptBasic(question, false, flag));
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
  // plain char may hold for non-ASCII input.
  std::transform(answer.begin(), answer.end(), answer.begin(), [](unsigned char c) { return std::tolower(c); });
  return answer == "y" || answer == "yes";
}

Result<std::string> GetSecretFromUser(std::string_view label, std::string_view flag) {
  return askRequired(flag, std::string(label) + " ", false);
}

// The config:: prefix is needed in these methods: without it the name finds the member itself, and
// the call would recurse.
Result<std::string> ConsolePrompter::PromptBasic(const std::string& message, bool required) {
  return config::PromptBasic(message, required);
}
Result<std::string> ConsolePrompter::PromptWithDefault(const std::string& message, const std::string& dflt) {
  return config::PromptWithDefault(message, dflt);
}
Result<std::string> ConsolePrompter::GetSecretFromUser(const std::string& message) {
  return config::GetSecretFromUser(message);
}
Result<std::string> ConsolePrompter::PromptPassword(const std::string& message) {
  return config::PromptPassword(message);
}

}  // namespace morvelin::config
