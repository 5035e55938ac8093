#include "client/config/prompts.h"

#include <termios.h>
#include <unistd.h>

#include <string>

#include "cli/ask.h"

namespace morvelin::config {

namespace {

// The process's console in non-interactive mode: nothing is asked there,
// and the question fails as an input that ended does.
bool scriptConsole(int fd) { return fd == STDIN_FILENO && cli::NonInteractive(); }

}  // namespace

// One line, at most the bound of every answer; a longer one fails once the
// bound is passed.
Result<std::string> ConsolePrompter::ReadLine() {
  std::string line;
  for (;;) {
    const int c = in_.get();
    if (c == std::char_traits<char>::eof()) {
      if (line.empty()) return Fail("EOF");
      break;
    }
    if (c == '\n') break;
    if (line.size() > cli::kMaxAnswerBytes) return Fail(cli::ErrAnswerTooLarge());
    line.push_back(static_cast<char>(c));
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > cli::kMaxAnswerBytes) return Fail(cli::ErrAnswerTooLarge());
  return line;
}

Result<std::string> ConsolePrompter::PromptBasic(const std::string& message, bool required) {
  if (scriptConsole(fd_)) return Fail("EOF");
  for (;;) {
    out_ << message << " ";
    out_.flush();
    MORVELIN_TRY(answer, ReadLine());
    if (!required || !answer.empty()) return answer;
  }
}

Result<std::string> ConsolePrompter::PromptWithDefault(const std::string& message, const std::string& dflt) {
  if (scriptConsole(fd_)) return Fail("EOF");
  out_ << message << " [" << dflt << "] ";
  out_.flush();
  MORVELIN_TRY(answer, ReadLine());
  return answer.empty() ? dflt : answer;
}

Result<std::string> ConsolePrompter::ReadSecret(const std::string& message) {
  if (scriptConsole(fd_)) return Fail("EOF");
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
