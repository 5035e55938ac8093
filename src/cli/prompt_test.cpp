#include <gtest/gtest.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "cli/ask.h"
#include "cli/flags.h"
#include "cli/prompt.h"
#include "core/testing/scratch_dir.h"

namespace morvelin::cli {
namespace {

namespace fs = std::filesystem;

struct PromptArgs {
  Helper helper;
  std::string Name;
  std::string Password;
  bool Ok = false;
  std::string Region;
  std::string Defaulted;
  void Reflect(reflect::Fields& f) {
    f.Embed("Helper", helper);
    f("Name", Name, R"(cli:"*name" prompt:"Name")");
    f("Password", Password, R"(pw:"*p,password" prompt:"Password")");
    f("Ok", Ok, R"(cli:"ok" prompt:"Continue")");
    f("Region", Region, R"(cli:"region" dft:"us-$X" ignoreDft:"true" prompt:"Region")");
    f("Defaulted", Defaulted, R"(cli:"defaulted" dft:"d" prompt:"Never asked")");
  }
};

class PromptTest : public ::testing::Test {
 protected:
  struct Outcome {
    std::shared_ptr<PromptArgs> rec;
    std::string err;
    std::string asked;
  };
  Outcome Run(const std::string& answers, const std::vector<std::string>& args = {}) {
    std::istringstream in(answers);
    std::ostringstream out;
    SetLineReader(NewStreamLineReader(in, out));
    auto rec = std::make_shared<PromptArgs>();
    auto set = parseArgvList(args, {MakeArgv(rec)});
    SetLineReader(nullptr);
    return {rec, set->err ? set->err->Message() : "", out.str()};
  }
};

TEST_F(PromptTest, AsksForEveryMissingValue) {
  auto o = Run("alice\nsecret\nY\n\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.asked, "Name: \nPassword: \nContinue: \nRegion: \n");
  EXPECT_EQ(o.rec->Name, "alice");
  EXPECT_EQ(o.rec->Password, "secret");
  EXPECT_TRUE(o.rec->Ok);
  EXPECT_EQ(o.rec->Region, "us-$X");  // the tag's text, unexpanded
  EXPECT_EQ(o.rec->Defaulted, "d");
}

TEST_F(PromptTest, GivenFlagsAreNotAsked) {
  auto o = Run("n\n", {"--name", "bob", "-p", "pw", "--region", "eu"});
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.asked, "Continue: \n");
  EXPECT_FALSE(o.rec->Ok);
}

TEST_F(PromptTest, EmptyPasswordStaysMissing) {
  auto o = Run("alice\n\nok\nasia\n");
  EXPECT_EQ(o.err, "required parameter --password missing");
  EXPECT_FALSE(o.rec->Ok);
  EXPECT_EQ(o.rec->Region, "asia");
}

TEST_F(PromptTest, Failures) {
  EXPECT_EQ(Run("\n").err, "required missing");
  // An input that ends names the flag whose value it did not give.
  EXPECT_EQ(Run("alice\n").err, "missing value for --password flag");
  auto help = Run("", {"-h"});
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.asked, "");
}

TEST_F(PromptTest, YesNoAnswers) {
  struct Case {
    const char* answer;
    bool want;
  };
  for (const Case& c :
       {Case{"y", true}, Case{"Y", true}, Case{"yes", true}, Case{"Yes", true}, Case{"YES", true},
        Case{"yEs", false}, Case{"ok", false}, Case{"", false}, Case{"true", false}}) {
    std::istringstream in(std::string(c.answer) + "\n");
    std::ostringstream out;
    SetLineReader(NewStreamLineReader(in, out));
    auto r = AskYesNo("Sure: ");
    SetLineReader(nullptr);
    ASSERT_TRUE(r) << c.answer;
    EXPECT_EQ(*r, c.want) << c.answer;
  }
}

// Standard input that is no terminal: plain lines, the question on standard
// error, the end of the input told apart from an empty answer.
TEST(TerminalReader, ReadsPlainLinesFromAPipe) {
  int in[2], err[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(err), 0);
  const std::string input = "first\r\n\nlast";
  ASSERT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(in[1]);
  const int savedIn = ::dup(STDIN_FILENO), savedErr = ::dup(STDERR_FILENO);
  ::dup2(in[0], STDIN_FILENO);
  ::dup2(err[1], STDERR_FILENO);
  auto reader = NewTerminalLineReader();
  auto first = reader->ReadLine("Q1: ", false);
  auto empty = reader->ReadLine("Q2: ", true);
  auto last = reader->ReadLine("Q3: ", false);
  auto ended = reader->ReadLine("Q4: ", false);
  ::dup2(savedIn, STDIN_FILENO);
  ::dup2(savedErr, STDERR_FILENO);
  for (int fd : {savedIn, savedErr, in[0], err[1]}) ::close(fd);
  std::string asked(256, '\0');
  asked.resize(static_cast<size_t>(std::max<ssize_t>(0, ::read(err[0], asked.data(), asked.size()))));
  ::close(err[0]);
  EXPECT_EQ(first.value_or("<failed>"), "first");
  EXPECT_EQ(empty.value_or("<failed>"), "");
  EXPECT_EQ(last.value_or("<failed>"), "last");
  ASSERT_FALSE(ended);
  EXPECT_TRUE(ended.error().Is(ErrEndOfInput()));
  EXPECT_EQ(asked, "Q1: \nQ2: \nQ3: \nQ4: \n");
}

// At a terminal the question and the echo go to standard output: where it
// does not take them the prompt fails with the write's error (the answer
// typed is not taken) and the terminal's mode is put back; where it does,
// the answer is read as typed.
TEST(TerminalReader, AQuestionTheTerminalDidNotTakeFailsThePrompt) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(slave, &before), 0);
  const int savedIn = ::dup(STDIN_FILENO), savedOut = ::dup(STDOUT_FILENO);
  struct Row {
    int out;
    std::string answer;  // the value read, or the error's text
  };
  std::vector<std::string> got;
  for (const Row& row : {Row{full, "write error: No space left on device"}, Row{slave, "ab"}}) {
    // Typed once the prompt put the terminal in raw mode (which drops what
    // was typed before); the prompt that fails reads nothing.
    std::thread typist([&] {
      if (row.out != slave) return;
      termios now{};
      for (int i = 0; i < 20000 && ::tcgetattr(slave, &now) == 0 && (now.c_lflag & ICANON) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      (void)!::write(master, "ab\r", 3);
    });
    ::dup2(slave, STDIN_FILENO);
    ::dup2(row.out, STDOUT_FILENO);
    auto r = NewTerminalLineReader()->ReadLine("Q: ", true);
    typist.join();
    ::dup2(savedIn, STDIN_FILENO);
    ::dup2(savedOut, STDOUT_FILENO);
    EXPECT_EQ(r ? *r : r.error().Message(), row.answer);
    termios after{};
    ASSERT_EQ(::tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    ::tcflush(slave, TCIOFLUSH);
  }
  for (int fd : {savedIn, savedOut, full, slave, master}) ::close(fd);
}

// Ask keeps one rule for every question: in non-interactive mode nothing is
// shown and nothing is read; an input that ends is a missing value of the
// flag asked for, or the end of input for a question of no flag.
TEST(Ask, NonInteractiveModeAndTheEndOfTheInput) {
  struct Case {
    const char* name;
    bool nonInteractive;
    std::string input, flag;
    std::string want, asked;  // want: the answer, or "!" and the failure
  };
  const std::vector<Case> cases = {
      {"piped answer", false, "typed\n", "password", "typed", "Password: \n"},
      {"closed input, a flag", false, "", "password", "!missing value for --password flag", "Password: "},
      {"closed input, no flag", false, "", "", "!EOF", "Password: "},
      {"non-interactive, a flag", true, "typed\n", "scep-password", "!missing value for --scep-password flag", ""},
      {"non-interactive, no flag", true, "typed\n", "", "!EOF", ""},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.input);
    std::ostringstream out;
    SetLineReader(NewStreamLineReader(in, out));
    if (c.nonInteractive) ::setenv("MORVELIN_CLI_NON_INTERACTIVE", "true", 1);
    auto r = Ask(c.flag, "Password: ", false);
    ::unsetenv("MORVELIN_CLI_NON_INTERACTIVE");
    SetLineReader(nullptr);
    EXPECT_EQ(r ? *r : "!" + r.error().Message(), c.want) << c.name;
    EXPECT_EQ(out.str(), c.asked) << c.name;
    // Nothing of the input was taken where nothing could be asked.
    if (c.nonInteractive) {
      EXPECT_EQ(in.tellg(), 0) << c.name;
    }
  }
}

// An answer from a pipe or a file is bounded: a line longer than 64 KiB
// fails once the bound is passed, and the rest of it stays unread.
TEST(TerminalReader, AnAnswerOverTheBoundFailsUnread) {
  struct Case {
    const char* name;
    std::string input;
    std::string want;  // the answer, or "!" and the failure
  };
  const std::string full(kMaxAnswerBytes, 'x');
  const std::vector<Case> cases = {
      {"exactly the bound", full + "\nnext\n", full},
      {"the bound and a carriage return", full + "\r\nnext\n", full},
      {"one byte over", full + "y\nnext\n", "!answer is larger than 65536 bytes"},
      {"a mebibyte", std::string(1 << 20, 'z') + "\n", "!answer is larger than 65536 bytes"},
      {"one byte over, no line break", full + "y", "!answer is larger than 65536 bytes"},
  };
  for (const auto& c : cases) {
    char path[] = "/tmp/answer-XXXXXX";
    int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::unlink(path);
    ASSERT_EQ(::write(fd, c.input.data(), c.input.size()), static_cast<ssize_t>(c.input.size()));
    ::lseek(fd, 0, SEEK_SET);
    const int savedIn = ::dup(STDIN_FILENO), savedErr = ::dup(STDERR_FILENO);
    int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(fd, STDIN_FILENO);
    ::dup2(devnull, STDERR_FILENO);
    auto r = NewTerminalLineReader()->ReadLine("Q: ", false);
    const off_t taken = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
    ::dup2(savedIn, STDIN_FILENO);
    ::dup2(savedErr, STDERR_FILENO);
    for (int f : {savedIn, savedErr, devnull, fd}) ::close(f);
    EXPECT_EQ(r ? *r : "!" + r.error().Message(), c.want) << c.name;
    // At most the bound, a carriage return and the byte past them.
    EXPECT_LE(taken, static_cast<off_t>(kMaxAnswerBytes + 2)) << c.name;
  }
}

struct EditArgs {
  Helper helper;
  std::string Message;
  std::string Note;
  void Reflect(reflect::Fields& f) {
    f.Embed("Helper", helper);
    f("Message", Message, R"(edit:"m,message")");
    f("Note", Note, R"(edit:"note.txt:note")");
  }
};

class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(test_env::MakeScratchFolder("mv-cli-editor"));
    fs::create_directories(dir_ / "bin");
    oldCwd_ = fs::current_path();
    fs::current_path(dir_);
    const char* path = std::getenv("PATH");
    oldPath_ = path != nullptr ? path : "";
    setenv("PATH", ((dir_ / "bin").string() + ":" + oldPath_).c_str(), 1);
  }
  void TearDown() override {
    fs::current_path(oldCwd_);
    setenv("PATH", oldPath_.c_str(), 1);
    fs::remove_all(dir_);
  }
  void FakeVim(const std::string& body) {
    const auto vim = dir_ / "bin" / "vim";
    std::ofstream(vim) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(vim, fs::perms::owner_all);
  }
  std::pair<std::shared_ptr<EditArgs>, std::string> Run(const std::vector<std::string>& args) {
    auto rec = std::make_shared<EditArgs>();
    auto set = parseArgvList(args, {MakeArgv(rec)});
    return {rec, set->err ? set->err->Message() : ""};
  }

  fs::path dir_, oldCwd_;
  std::string oldPath_;
};

TEST_F(EditorTest, ContentOfTheEditedFileIsTheValue) {
  // A non-zero exit status does not matter; the files are removed afterwards.
  FakeVim("printf 'edited %s\\n' \"$1\" >> \"$1\"\nexit 3");
  auto [rec, err] = Run({});
  ASSERT_EQ(err, "");
  EXPECT_EQ(rec->Note, "edited note.txt\n");
  ASSERT_EQ(rec->Message.size(), std::string("edited .\n").size() + 32);
  EXPECT_EQ(rec->Message.substr(0, 8), "edited .");
  for (const auto& entry : fs::directory_iterator(dir_)) EXPECT_EQ(entry.path().filename(), "bin");
}

TEST_F(EditorTest, UnsavedFileGivesEmptyValue) {
  FakeVim("exit 0");
  std::ofstream("note.txt") << "stale";
  auto [rec, err] = Run({"-m", "given"});
  ASSERT_EQ(err, "");
  EXPECT_EQ(rec->Message, "given");
  EXPECT_EQ(rec->Note, "stale");  // what the file held when the editor ended
  EXPECT_FALSE(fs::exists("note.txt"));
  rec = Run({"-m", "given"}).first;
  EXPECT_EQ(rec->Note, "");
}

TEST_F(EditorTest, MissingEditorOnlyMattersWhenNeeded) {
  setenv("PATH", (dir_ / "nowhere").c_str(), 1);
  EXPECT_EQ(Run({"-m", "x"}).second, "exec: \"vim\": executable file not found in $PATH");
  EXPECT_EQ(Run({"-m", "x", "--note", "y"}).second, "");
  EXPECT_EQ(Run({"-h"}).second, "");
}

TEST(RandomFilename, Format) {
  std::string a = randomFilename(), b = randomFilename();
  ASSERT_EQ(a.size(), 33u);
  EXPECT_EQ(a[0], '.');
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef", 1), std::string::npos);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace morvelin::cli
