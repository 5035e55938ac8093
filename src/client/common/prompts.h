// Console prompts that every command uses when a value is missing, and the
// check whether an address belongs to a gateway. Callers decide whether to
// prompt at all (non-interactive mode, relay context); the prompts do not.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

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
