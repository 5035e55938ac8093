// Terminal questions, the external editor and the interactive steps of a
// flag set.
#include "cli/prompt.h"

#include "cli/ask.h"

#include <errno.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>

#include "cli/flags.h"
#include "core/child_environment.h"
#include "core/output_line.h"
#include "core/strconv.h"
#include "core/sysrandom.h"

namespace morvelin::cli {

namespace {

// strerror text in Go's lower-case form ("no such file or directory").
std::string ErrnoText(int err) {
  std::string s = std::strerror(err);
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

// Writes all of `s` to fd: 0, else the errno of the write that failed.
int WriteAll(int fd, std::string_view s) {
  while (!s.empty()) {
    if (fd == STDOUT_FILENO) StandardOutputWriteBegins();
    ssize_t n = ::write(fd, s.data(), s.size());
    if (n > 0 && fd == STDOUT_FILENO) StandardOutputWritten(s.substr(0, static_cast<size_t>(n)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno != 0 ? errno : EIO;
    }
    if (n == 0) return EIO;
    s.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

// A question or echo the terminal did not take: the prompt's failure, in
// the words the program ends a run whose output failed with.
Error writeError(int err) { return Errorf("write error: {}", std::strerror(err)); }

// One line from a standard input that is no terminal, read a byte at a
// time so that nothing after the line is taken from whoever reads next. A
// line longer than the bound is refused once the bound is passed, the rest
// of it unread.
Result<std::string> readPlainLine() {
  std::string line;
  for (;;) {
    char c = 0;
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail("{}", ErrnoText(errno));
    if (n == 0) {
      if (line.empty()) return Fail(ErrEndOfInput());
      break;
    }
    if (c == '\n') break;
    // One byte more than the bound: room for the '\r' of a line "\r\n".
    if (line.size() > kMaxAnswerBytes) return Fail(ErrAnswerTooLarge());
    line.push_back(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > kMaxAnswerBytes) return Fail(ErrAnswerTooLarge());
  return line;
}

class TerminalLineReader : public LineReader {
 public:
  Result<std::string> ReadLine(std::string_view question, bool echo) override {
    std::cout.flush();
    if (!::isatty(STDIN_FILENO)) {
      // Nothing is echoed from a pipe: the question goes where a command's
      // output does not, and its line ends once the answer is read.
      std::cerr.flush();
      WriteAll(STDERR_FILENO, question);
      auto line = readPlainLine();
      WriteAll(STDERR_FILENO, "\n");
      return line;
    }
    termios saved{};
    if (::tcgetattr(STDIN_FILENO, &saved) != 0) return Fail("{}", ErrnoText(errno));
    termios raw = saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) != 0) return Fail("{}", ErrnoText(errno));

    // The question and the echo reach the terminal or fail the prompt.
    int failed = WriteAll(STDOUT_FILENO, question);
    std::string line;
    Result<std::string> out = line;
    auto echoed = [&](std::string_view bytes) {
      if (failed == 0) failed = WriteAll(STDOUT_FILENO, bytes);
      return failed == 0;
    };
    while (failed == 0) {
      unsigned char c = 0;
      ssize_t n = ::read(STDIN_FILENO, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        out = n == 0 ? Result<std::string>(Fail(ErrEndOfInput()))
                     : Result<std::string>(Fail("{}", ErrnoText(errno)));
        break;
      }
      if (c == '\r' || c == '\n') {
        out = line;
        break;
      }
      if (c == 3) {  // Ctrl-C
        out = Fail("interrupted");
        break;
      }
      if (c == 4) {  // Ctrl-D
        if (line.empty()) {
          out = Fail(ErrEndOfInput());
          break;
        }
        continue;
      }
      if (c == 127 || c == 8) {  // backspace: drop one UTF-8 character
        if (line.empty()) continue;
        size_t at = line.size() - 1;
        while (at > 0 && (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80) --at;
        line.resize(at);
        if (echo) echoed("\b \b");
        continue;
      }
      if (c == 21) {  // Ctrl-U: clear the line
        if (echo)
          for (size_t k = 0; k < line.size(); ++k)
            if ((static_cast<unsigned char>(line[k]) & 0xC0) != 0x80) echoed("\b \b");
        line.clear();
        continue;
      }
      if (c < 32) continue;  // other control keys are ignored
      if (line.size() >= kMaxAnswerBytes) {
        out = Fail(ErrAnswerTooLarge());
        break;
      }
      line.push_back(static_cast<char>(c));
      if (echo) echoed(std::string_view(reinterpret_cast<char*>(&c), 1));
    }
    echoed("\r\n");
    if (failed != 0 && out) out = Fail(writeError(failed));
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    return out;
  }
};

class StreamLineReader : public LineReader {
 public:
  StreamLineReader(std::istream& in, std::ostream& out) : in_(in), out_(out) {}
  Result<std::string> ReadLine(std::string_view question, bool echo) override {
    out_ << question;
    out_.flush();
    std::string line;
    if (!std::getline(in_, line)) return Fail(ErrEndOfInput());
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out_ << "\n";
    return line;
  }

 private:
  std::istream& in_;
  std::ostream& out_;
};

std::mutex g_readerMu;
std::shared_ptr<LineReader> g_reader;

}  // namespace

const Error& ErrEndOfInput() {
  static const Error e("EOF");
  return e;
}

std::shared_ptr<LineReader> NewTerminalLineReader() { return std::make_shared<TerminalLineReader>(); }

std::shared_ptr<LineReader> NewStreamLineReader(std::istream& in, std::ostream& out) {
  return std::make_shared<StreamLineReader>(in, out);
}

void SetLineReader(std::shared_ptr<LineReader> reader) {
  std::lock_guard lock(g_readerMu);
  g_reader = std::move(reader);
}

namespace {

std::shared_ptr<LineReader> currentReader() {
  std::lock_guard lock(g_readerMu);
  if (!g_reader) g_reader = NewTerminalLineReader();
  return g_reader;
}

// The reader handed out to callers: every line it reads is asked by Ask.
class GatedLineReader : public LineReader {
 public:
  Result<std::string> ReadLine(std::string_view question, bool echo) override { return Ask({}, question, echo); }
};

// The question forms, each for the flag `flag` (none when empty).
Result<std::string> askLine(std::string_view question, bool required, std::string_view flag) {
  MORVELIN_TRY(answer, Ask(flag, question, true));
  if (required && answer.empty()) return Fail("required missing");
  return answer;
}

Result<std::string> askWithDefault(std::string_view question, std::string_view dft, std::string_view flag) {
  MORVELIN_TRY(answer, Ask(flag, question, true));
  if (answer.empty()) return std::string(dft);
  return answer;
}

Result<bool> askYesNo(std::string_view question, std::string_view flag) {
  MORVELIN_TRY(answer, Ask(flag, question, true));
  // GCC 12 reports "'*(const unsigned char*)((char*)&answer + offsetof(...))'
  // may be used uninitialized" in char_traits::compare: the short-string
  // bytes of a string moved out of a Result, which the move copies up to the
  // length the comparison reads. A false report.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "YES";
#pragma GCC diagnostic pop
}

}  // namespace

std::shared_ptr<LineReader> GetLineReader() {
  static const auto gated = std::make_shared<GatedLineReader>();
  return gated;
}

bool NonInteractive() {
  const char* v = std::getenv("MORVELIN_CLI_NON_INTERACTIVE");
  if (v == nullptr) return false;
  auto b = strconv::ParseBool(v);
  return b && *b;
}

Error ErrAnswerTooLarge() { return Errorf("answer is larger than {} bytes", kMaxAnswerBytes); }

Error MissingFlagValue(std::string_view flag) { return Errorf("missing value for --{} flag", flag); }

namespace {
std::atomic<bool> gNoConsole{false};
}  // namespace

void SetStandardInputIsNoConsole() { gNoConsole.store(true); }

bool StandardInputIsNoConsole() { return gNoConsole.load(); }

void ResetStandardInputIsNoConsoleForTests() { gNoConsole.store(false); }

bool MayAsk() { return !NonInteractive() && !gNoConsole.load(); }

Result<std::string> Ask(std::string_view flag, std::string_view question, bool echo) {
  // A script's standard input belongs to the script, a protocol's to the
  // protocol: nothing is asked of it.
  if (!MayAsk()) return Fail(flag.empty() ? ErrEndOfInput() : MissingFlagValue(flag));
  auto answer = currentReader()->ReadLine(question, echo);
  if (!answer && !flag.empty() && answer.error().Is(ErrEndOfInput())) return Fail(MissingFlagValue(flag));
  return answer;
}

Result<std::string> AskLine(std::string_view question, bool required) { return askLine(question, required, {}); }

Result<std::string> AskWithDefault(std::string_view question, std::string_view dft) {
  return askWithDefault(question, dft, {});
}

Result<bool> AskYesNo(std::string_view question) { return askYesNo(question, {}); }

Result<std::string> AskPassword(std::string_view question) { return Ask({}, question, false); }

Result<std::string> getEditor() {
  const std::string prog = "vim";
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "";
  while (true) {
    size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + prog;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && (st.st_mode & 0111) != 0)
      return candidate;
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return Fail("exec: \"{}\": executable file not found in $PATH", prog);
}

std::string randomFilename() {
  unsigned char buf[16];
  if (!ReadKernelRandom(buf, sizeof buf)) return "CLI_EDIT_FILE";
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = ".";
  for (unsigned char b : buf) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

Result<std::string> launchEditorWithFilename(const std::string& program, const std::string& filename) {
  std::cout.flush();
  std::cerr.flush();
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(filename.c_str()),
                             nullptr};
  pid_t pid = 0;
  child_env::Environment env;
  if (int rc = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), env.Envp()); rc != 0)
    return Fail("fork/exec {}: {}", program, ErrnoText(rc));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A non-zero exit status is not a failure: the file's content counts.
  std::string content;
  if (std::ifstream f(filename, std::ios::binary); f) {
    std::ostringstream ss;
    ss << f.rdbuf();
    content = ss.str();
  }
  std::remove(filename.c_str());
  return content;
}

void flagSet::readPrompt() {
  for (auto& owned : flagSlice) {
    flag& fl = *owned;
    if (fl.isAssigned || fl.tag.prompt.empty()) continue;
    const std::string question = fl.tag.prompt + ": ";
    const std::string fullName = fl.name();
    std::string_view name = fullName;
    while (name.starts_with('-')) name.remove_prefix(1);
    Result<std::string> answer = std::string();
    if (fl.tag.isPassword) {
      answer = Ask(name, question, false);
      if (answer && answer->empty()) continue;
    } else if (fl.isBool()) {
      auto yes = askYesNo(question, name);
      answer = yes ? Result<std::string>(std::string(*yes ? "true" : "false"))
                   : Result<std::string>(std::unexpected(yes.error()));
    } else if (!fl.tag.dft.empty()) {
      answer = askWithDefault(question, fl.tag.dft, name);
    } else {
      answer = askLine(question, fl.tag.isRequired, name);
    }
    if (!answer) {
      err = answer.error();
      return;
    }
    if (auto r = fl.setWithNoDelay(fl.name(), *answer); !r) {
      err = r.error();
      return;
    }
  }
}

void flagSet::readEditor() {
  std::optional<Result<std::string>> editor;
  for (auto& owned : flagSlice) {
    flag& fl = *owned;
    if (fl.isAssigned || !fl.tag.isEdit) continue;
    if (!editor) editor = getEditor();
    if (!*editor) {
      err = editor->error();
      return;
    }
    const std::string file = fl.tag.editFile.empty() ? randomFilename() : fl.tag.editFile;
    auto content = launchEditorWithFilename(**editor, file);
    if (!content) {
      err = content.error();
      return;
    }
    if (auto r = fl.setWithNoDelay(fl.name(), *content); !r) {
      err = r.error();
      return;
    }
  }
}

}  // namespace morvelin::cli
