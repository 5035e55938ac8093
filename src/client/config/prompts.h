// The console questions the set-up asks. The command-line framework's
// prompts implement this for the program; tests script the answers.
#pragma once

#include <istream>
#include <ostream>
#include <string>

#include "core/error.h"

namespace morvelin::config {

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
  // Not echoed; one answer, empty or not.
  virtual Result<std::string> PromptPassword(const std::string& message) = 0;
};

// Questions on a terminal (or any pair of streams). Secrets are read with
// echo switched off when the input is a terminal.
class ConsolePrompter : public Prompter {
 public:
  ConsolePrompter(std::istream& in, std::ostream& out, int inputFd = -1) : in_(in), out_(out), fd_(inputFd) {}
  Result<std::string> PromptBasic(const std::string& message, bool required) override;
  Result<std::string> PromptWithDefault(const std::string& message, const std::string& dflt) override;
  Result<std::string> GetSecretFromUser(const std::string& message) override;
  Result<std::string> PromptPassword(const std::string& message) override;

 private:
  Result<std::string> ReadSecret(const std::string& message);
  Result<std::string> ReadLine();
  std::istream& in_;
  std::ostream& out_;
  int fd_;
};

}  // namespace morvelin::config
