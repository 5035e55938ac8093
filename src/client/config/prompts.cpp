#include "client/config/prompts.h"

#include <termios.h>
#include <unistd.h>

namespace morvelin::config {

Result<std::string> ConsolePrompter::ReadLine() {
  std::string line;
  if (!std::getline(in_, line)) return Fail("EOF");
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

Result<std::string> ConsolePrompter::PromptBasic(const std::string& message, bool required) {
  for (;;) {
    out_ << message << " ";
    out_.flush();
    MORVELIN_TRY(answer, ReadLine());
    if (!required || !answer.empty()) return answer;
  }
}

Result<std::string> ConsolePrompter::PromptWithDefault(const std::string& message, const std::string& dflt) {
  out_ << message << " [" << dflt << "] ";
  out_.flush();
  MORVELIN_TRY(answer, ReadLine());
  return answer.empty() ? dflt : answer;
}

Result<std::string> ConsolePrompter::ReadSecret(const std::string& message) {
  out_ << message << " ";
  out_.flush();
  termios old{};
  bool restore = fd_ >= 0 && isatty(fd_) && tcgetattr(fd_, &old) == 0;
  if (restore) {
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(fd_, TCSAFLUSH, &quiet);
  }
  auto answer = ReadLine();
  if (restore) {
    tcsetattr(fd_, TCSAFLUSH, &old);
    out_ << "\n";
  }
  return answer;
}

Result<std::string> ConsolePrompter::GetSecretFromUser(const std::string& message) {
  for (;;) {
    MORVELIN_TRY(answer, ReadSecret(message));
    if (!answer.empty()) return answer;
  }
}

Result<std::string> ConsolePrompter::PromptPassword(const std::string& message) {
  return ReadSecret(message);
}

}  // namespace morvelin::config
