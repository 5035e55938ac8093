// Console prompts that every command uses when a value is missing, and the
// check whether an address belongs to a gateway. Every prompt reads through
// cli::Ask (cli/ask.h): in non-interactive mode none asks or reads anything
// and fails as an input that ended does; a flag's missing value is asked
// through AskForFlag (or the *For forms), which then fails naming the flag.
// Callers still decide about relay context.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "cli/prompt.h"
#include "client/config/env.h"
#include "client/config/prompts.h"
#include "core/error.h"

namespace morvelin::clicommon {

// Asks and reads one line; with required, asks again until the answer is
// not empty.
Result<std::string> PromptBasic(std::string_view question, bool required);
// An empty answer gives dft.
Result<std::string> PromptWithDefault(std::string_view question, std::string_view dft);
// Reads without echo; asks again until the answer is not empty.
Result<std::string> PromptPassword(std::string_view question);
// True only for "y" or "yes" in any case.
Result<bool> PromptBool(std::string_view question);
// A masked question shown as the label ("Access Key:"); asks again until the
// answer is not empty.
Result<std::string> GetSecretFromUser(std::string_view label);

// "missing value for --<flag> flag": the failure of a flag's value that was
// not given and could not be asked.
Error MissingFlagValue(std::string_view flag);

// A flag's missing value, asked by `ask` (one of the prompts above). In
// non-interactive mode nothing is asked, and an input that ends before an
// answer gives none: both fail with MissingFlagValue(flag). Other failures
// (an interrupt) are returned as they are.
template <class F>
auto AskForFlag(std::string_view flag, F&& ask) -> decltype(ask()) {
  if (config::IsCliNonInteractive()) return Fail(MissingFlagValue(flag));
  auto answer = ask();
  if (!answer && answer.error().Is(cli::ErrEndOfInput())) return Fail(MissingFlagValue(flag));
  return answer;
}

// PromptBasic, PromptPassword and PromptBool for the value of --flag.
Result<std::string> PromptBasicFor(std::string_view flag, std::string_view question, bool required);
Result<std::string> PromptPasswordFor(std::string_view flag, std::string_view question);
Result<bool> PromptBoolFor(std::string_view flag, std::string_view question);

// A question longer than 72 bytes is written on its own line and replaced
// by "Please type your answer:".
std::string longMsgCut(std::string_view question);
// Where longMsgCut writes long questions (standard output by default).
void SetPromptOutput(std::ostream* out);

// The questions above as a Prompter, for the login steps that take one.
class ConsoleQuestions : public config::Prompter {
 public:
  Result<std::string> PromptBasic(const std::string& message, bool required) override;
  Result<std::string> PromptWithDefault(const std::string& message, const std::string& dflt) override;
  Result<std::string> GetSecretFromUser(const std::string& message) override;
  Result<std::string> PromptPassword(const std::string& message) override;
};

// "gateway" when address answers its "/status" as a gateway, else "".
std::string ResolveGatewayServiceType(std::string_view address);

}  // namespace morvelin::clicommon
