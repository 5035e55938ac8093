// The console questions of the program: a one-line question with or
// without a required answer, one with a default answer, a yes/no question
// and two ways of reading a secret without showing it. Every one asks
// through the gate cli::Ask (cli/ask.h), the one reader of standard input:
// in non-interactive mode, or where standard input is no console, nothing
// is shown and nothing is read. A question for the value of a flag names
// the flag (without dashes): it then fails with "missing value for --<flag>
// flag" where it cannot be asked or its input ends before an answer; a
// question for no flag fails there as an input that ended ("EOF").
//
// The Prompter interface lets the set-up and the profile logins take their
// questions from elsewhere (tests script the answers); the program's is
// ConsolePrompter, the questions below.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "core/error.h"

namespace morvelin::config {

// A question longer than 72 bytes is written in full on its own line to
// standard output and replaced by "Please type your answer:".
std::string longMsgCut(std::string_view question);
// Where longMsgCut writes long questions (standard output by default).
void SetPromptOutput(std::ostream* out);

// The (shortened) question and one space; with required, asks again until
// the answer is not empty.
Result<std::string> PromptBasic(std::string_view question, bool required, std::string_view flag = {});
// The (shortened) question, " (Default: <dft>) "; an empty answer gives dft.
Result<std::string> PromptWithDefault(std::string_view question, std::string_view dft, std::string_view flag = {});
// The (shortened) question and one space, read without echo; asks again
// until the answer is not empty.
Result<std::string> PromptPassword(std::string_view question, std::string_view flag = {});
// PromptBasic, not required: true only for "y" or "yes" in any case.
Result<bool> PromptBool(std::string_view question, std::string_view flag = {});
// A masked question shown as the label ("Access Key:") and one space; asks
// again until the answer is not empty.
Result<std::string> GetSecretFromUser(std::string_view label, std::string_view flag = {});

class Prompter {
 public:
  virtual ~Prompter() = default;
  // One line; with `required` the question repeats until the answer is not
  // empty.
  virtual Result<std::string> PromptBasic(const std::string& message, bool required) = 0;
  // One line; an empty answer takes the default.
  virtual Result<std::string> PromptWithDefault(const std::string& message, const std::string& dflt) = 0;
  // Not echoed; repeats until the answer is not empty.
  virtual Result<std::string> GetSecretFromUser(const std::string& message) = 0;
  // Not echoed; repeats until the answer is not empty.
  virtual Result<std::string> PromptPassword(const std::string& message) = 0;
};

// The questions above, for no flag.
class ConsolePrompter : public Prompter {
 public:
  Result<std::string> PromptBasic(const std::string& message, bool required) override;
  Result<std::string> PromptWithDefault(const std::string& message, const std::string& dflt) override;
  Result<std::string> GetSecretFromUser(const std::string& message) override;
  Result<std::string> PromptPassword(const std::string& message) override;
};

}  // namespace morvelin::config
