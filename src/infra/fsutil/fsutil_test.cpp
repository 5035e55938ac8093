#include "infra/fsutil/fsutil.h"
#include "infra/fsutil/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace morvelin::fsutil {
namespace {

namespace fs = std::filesystem;

class Folder {
 public:
  Folder() {
    std::string tmpl = (fs::temp_directory_path() / "fsutil-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~Folder() { fs::remove_all(path_); }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(path_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::string path_;
};

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(WriteFileAtomic, ReplacesRegularFilesWhole) {
  Folder dir;
  ASSERT_TRUE(WriteFileAtomic(dir / "a", "one", 0640));
  ASSERT_TRUE(WriteFileAtomic(dir / "a", "two", 0640));
  EXPECT_EQ(Read(dir / "a"), "two");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "a").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"a"});
}

// A name as long as the folder takes: the temporary's base is shortened,
// also where that falls inside a multi-byte character.
TEST(WriteFileAtomic, LongestNamesAreWritten) {
  Folder dir;
  for (const std::string& name : {std::string(255, 'n'), std::string(241, 'm') + "\xc3\xa9\xc3\xa9" + "mmmmmmmmmm"}) {
    ASSERT_EQ(name.size(), 255u);
    auto r = WriteFileAtomic(dir / name, "long");
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(Read(dir / name), "long");
  }
  EXPECT_EQ(dir.Names().size(), 2u);
  std::string pattern = OutputFile::TempPattern(dir / std::string(255, 'n'), {".", ".tmp-XXXXXX"});
  EXPECT_EQ(fs::path(pattern).filename().string(), "." + std::string(243, 'n') + ".tmp-*");
  pattern = OutputFile::TempPattern(dir / (std::string(242, 'm') + "\xc3\xa9zz"), {".", ".tmp-XXXXXX"});
  EXPECT_EQ(fs::path(pattern).filename().string(), "." + std::string(242, 'm') + ".tmp-*");
}

// A device or FIFO, also through a link, is written in place and keeps its
// kind and mode; a socket is refused.
TEST(WriteFileAtomic, DevicesAndFifosAreWrittenInPlace) {
  Folder dir;
  fs::create_symlink("/dev/null", dir / "null");
  ASSERT_TRUE(WriteFileAtomic(dir / "null", "gone", 0600));
  EXPECT_TRUE(fs::is_symlink(dir / "null"));
  struct stat st {};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0666u);

  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  std::string got;
  std::thread reader([&] { got = Read(dir / "fifo"); });
  ASSERT_TRUE(WriteFileAtomic(dir / "fifo", "through the pipe"));
  reader.join();
  EXPECT_EQ(got, "through the pipe");
  EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
  ASSERT_EQ(::stat((dir / "fifo").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"fifo", "null"}));
}

// kKeepMode: a regular file keeps its bits across a rewrite, a new one gets
// the mode asked for. kNoWaitForReader: a FIFO nobody reads is refused at
// once and left a FIFO; with a reader it is written in place.
TEST(OutputFile, KeepModeAndNoWaitForReader) {
  Folder dir;
  auto write = [](const std::string& target, std::string_view data) -> Result<void> {
    MORVELIN_TRY(out, OutputFile::Open(target, {".", ".w-XXXXXX"}, 0600, nullptr,
                                       OutputFile::kKeepMode | OutputFile::kNoWaitForReader));
    if (::write(out.fd(), data.data(), data.size()) != static_cast<ssize_t>(data.size())) return Fail("short write");
    return out.Commit(true);
  };
  auto mode = [](const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  };
  ASSERT_TRUE(write(dir / "new", "a"));
  EXPECT_EQ(mode(dir / "new"), 0600);
  std::ofstream(dir / "old") << "x";
  ::chmod((dir / "old").c_str(), 0664);
  ASSERT_TRUE(write(dir / "old", "b"));
  EXPECT_EQ(Read(dir / "old"), "b");
  EXPECT_EQ(mode(dir / "old"), 0664);

  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0640), 0);
  OutputFile::Failure failure;
  auto alone = OutputFile::Open(dir / "fifo", {".", ".w-XXXXXX"}, 0600, &failure, OutputFile::kNoWaitForReader);
  ASSERT_FALSE(alone);
  EXPECT_EQ(alone.error().Message(), "open " + (dir / "fifo") + ": the FIFO has no reader");
  EXPECT_EQ(failure.op, "open");
  int rd = ::open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(rd, 0);
  ASSERT_TRUE(write(dir / "fifo", "piped"));
  char buf[16] = {};
  EXPECT_EQ(::read(rd, buf, sizeof buf), 5);
  EXPECT_EQ(std::string(buf), "piped");
  ::close(rd);
  EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
  EXPECT_EQ(mode(dir / "fifo"), 0640);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"fifo", "new", "old"}));
}

// A terminating signal removes the registered temporaries and still ends
// the process by that signal; a released registration is left alone.
TEST(TempFileRegistration, SignalRemovesRegisteredFilesAndStillKills) {
  for (int sig : kCleanupSignals) {
    Folder dir;
    std::ofstream(dir / "kept") << "x";
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      rlimit noCore{0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);
      auto out = OutputFile::Open(dir / "target", {".", ".tmp-XXXXXX"});
      if (!out) _exit(2);
      TempFileRegistration kept(dir / "kept");
      kept.Release();
      ::raise(sig);
      _exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"kept"}) << strsignal(sig);
  }
}

// Under a deferral the first signal only stops the token: the work goes on
// to its end (exit code 4 is never reached when the signal comes back), the
// temporaries go and the process ends by that signal. A second signal ends
// it at once.
TEST(SignalDeferral, FirstSignalStopsTheWorkAndComesBackAtTheEnd) {
  for (int signals : {1, 2}) {
    Folder dir;
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(report[0]);
      {
        SignalDeferral deferral;
        auto out = OutputFile::Open(dir / "target", {".", ".tmp-XXXXXX"});
        if (!out) _exit(2);
        for (int i = 0; i < signals; ++i) ::raise(SIGTERM);
        for (int i = 0; i < 500 && !deferral.Token().stop_requested(); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const char what = deferral.Token().stop_requested() && deferral.Pending() == SIGTERM ? 's' : 'n';
        (void)!::write(report[1], &what, 1);
      }
      _exit(4);
    }
    ::close(report[1]);
    char what = 0;
    const ssize_t n = ::read(report[0], &what, 1);
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    if (signals == 1) {
      EXPECT_EQ(n, 1);
      EXPECT_EQ(what, 's');
    } else {
      EXPECT_EQ(n, 0) << "the second signal did not end the process";
    }
    EXPECT_TRUE(dir.Names().empty());
  }
}

TEST(ReadFile, TakesInNoMoreThanItsLimit) {
  char dir[] = "/tmp/fsutil-test-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/f";
  ASSERT_TRUE(WriteFileAtomic(path, std::string(1000, 'x')));

  bool tooLarge = true;
  auto whole = ReadFile(path, 1000, &tooLarge);
  ASSERT_TRUE(whole) << whole.error().Message();
  EXPECT_EQ(whole->size(), 1000u);
  EXPECT_FALSE(tooLarge);
  EXPECT_EQ(ReadFile(path)->size(), 1000u);

  auto over = ReadFile(path, 999, &tooLarge);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().Message(), "read " + path + ": file is larger than 999 bytes");
  EXPECT_TRUE(tooLarge);

  // A stream that never ends (and tells no size).
  auto endless = ReadFile("/dev/zero", 1 << 20, &tooLarge);
  ASSERT_FALSE(endless);
  EXPECT_EQ(endless.error().Message(), "read /dev/zero: file is larger than 1048576 bytes");
  EXPECT_TRUE(tooLarge);

  int fd = ::open("/dev/zero", O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(ReadAndClose(fd, "zero", 10).error().Message(), "read zero: file is larger than 10 bytes");

  auto missing = ReadFile(std::string(dir) + "/none", 10, &tooLarge);
  ASSERT_FALSE(missing);
  EXPECT_FALSE(tooLarge);
  EXPECT_EQ(missing.error().Message(), "open " + std::string(dir) + "/none: no such file or directory");
  EXPECT_TRUE(RemoveFile(path));
  ::rmdir(dir);
}

}  // namespace
}  // namespace morvelin::fsutil
