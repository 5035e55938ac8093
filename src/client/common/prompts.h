// Console prompts that every command uses when a value is missing, and the
// check whether an address belongs to a gateway. The prompts are those of
// client/config/prompts.h, which ask through the gate cli::Ask: where no
// question may be asked none asks or reads anything; a flag's missing value
// is asked with the flag's name (the *For forms), and then fails naming the
// flag. Callers still decide about relay context.
#pragma once

#include <string>
#include <string_view>

#include "cli/ask.h"
#include "cli/prompt.h"
#include "client/config/env.h"
#include "client/config/prompts.h"
#include "core/error.h"

namespace morvelin::clicommon {

using config::GetSecretFromUser;
using config::longMsgCut;
using config::PromptBasic;
using config::PromptBool;
using config::PromptPassword;
using config::PromptWithDefault;
using config::SetPromptOutput;

// "missing value for --<flag> flag": the failure of a flag's value that was
// not given and could not be asked.
Error MissingFlagValue(std::string_view flag);

// PromptBasic, PromptPassword and PromptBool for the value of --flag.
Result<std::string> PromptBasicFor(std::string_view flag, std::string_view question, bool required);
Result<std::string> PromptPasswordFor(std::string_view flag, std::string_view question);
Result<bool> PromptBoolFor(std::string_view flag, std::string_view question);

// The questions above as a Prompter, for the login steps that take one.
using ConsoleQuestions = config::ConsolePrompter;

// "gateway" when address answers its "/status" as a gateway, else "".
std::string ResolveGatewayServiceType(std::string_view address);

}  // namespace morvelin::clicommon
