#include "infra/fsutil/gate_streams.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/testing/no_file_plants.h"
#include "core/testing/scratch_dir.h"
#include "infra/fsutil/fsutil.h"

namespace morvelin::fsutil {
namespace {

namespace fs = std::filesystem;
using test_env::ScratchDir;

std::string readAll(int fd) {
  std::string out;
  char buf[256];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  return out;
}

// What stands at a name the program found and is no regular file: each is
// refused at once, unopened where it can be, with errno EINVAL.
const test_env::NoFilePlant kNoFiles[] = {
    test_env::kNoFilePlants[0],
    test_env::kNoFilePlants[1],
    {"a folder", [](const std::string& p) { fs::create_directory(p); }},
};

TEST(GateStreams, AFoundFileIsReadOnlyWhenItIsARegularFile) {
  ScratchDir dir;
  const std::string path = dir.Write("own", "sEcr3t-7Qx9Lm2Zp4");
  auto fd = OpenFoundFile(path);
  ASSERT_TRUE(fd) << fd.error().Message();
  EXPECT_EQ(readAll(*fd), "sEcr3t-7Qx9Lm2Zp4");
  EXPECT_NE(::fcntl(*fd, F_GETFD) & FD_CLOEXEC, 0);
  ::close(*fd);

  int n = 0;
  for (const auto& plant : kNoFiles) {
    const std::string at = dir.File("planted-" + std::to_string(++n));
    plant.make(at);
    const auto start = std::chrono::steady_clock::now();
    auto refused = OpenFoundFile(at);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << plant.what;
    ASSERT_FALSE(refused) << plant.what;
    EXPECT_EQ(errno, EINVAL) << plant.what;
    EXPECT_EQ(refused.error().Message(), "open " + at + ": not a regular file") << plant.what;
  }

  errno = 0;
  auto missing = OpenFoundFile(dir.File("missing"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(missing.error().Message(), "open " + dir.File("missing") + ": no such file or directory");
}

TEST(GateStreams, AnOwnFileIsWrittenOnlyWhenItIsARegularFile) {
  ScratchDir dir;
  const std::string log = dir.File("agent.log");
  for (const char* line : {"first\n", "second\n"}) {
    auto fd = OpenOwnFileToWrite(log, O_WRONLY | O_APPEND | O_CREAT, 0600);
    ASSERT_TRUE(fd) << fd.error().Message();
    ASSERT_EQ(::write(*fd, line, std::char_traits<char>::length(line)),
              static_cast<ssize_t>(std::char_traits<char>::length(line)));
    ::close(*fd);
  }
  EXPECT_EQ(ReadFile(log).value_or("<missing>"), "first\nsecond\n");
  EXPECT_EQ(fs::status(log).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  auto cut = OpenOwnFileToWrite(log, O_WRONLY | O_TRUNC, 0600);
  ASSERT_TRUE(cut) << cut.error().Message();
  ::close(*cut);
  EXPECT_EQ(ReadFile(log).value_or("<missing>"), "");

  auto again = OpenOwnFileToWrite(log, O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_FALSE(again);
  EXPECT_EQ(errno, EEXIST);

  int n = 0;
  for (const auto& plant : kNoFiles) {
    const std::string at = dir.File("planted-" + std::to_string(++n));
    plant.make(at);
    for (int flags : {O_WRONLY | O_APPEND | O_CREAT, O_RDWR | O_CREAT, O_WRONLY | O_TRUNC}) {
      auto refused = OpenOwnFileToWrite(at, flags, 0600);
      ASSERT_FALSE(refused) << plant.what;
      EXPECT_EQ(errno, EINVAL) << plant.what;
      EXPECT_EQ(refused.error().Message(), "open " + at + ": not a regular file") << plant.what;
    }
  }
  EXPECT_FALSE(OpenOwnFileToWrite(dir.File("read"), O_RDONLY | O_CREAT, 0600));
  EXPECT_FALSE(fs::exists(dir.File("read")));
}

TEST(GateStreams, ANamedFileIsOpenedWhateverItIs) {
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  ASSERT_EQ(::write(pipe[1], "sEcr3t-Hn5Vb8Kd1", 16), 16);
  ::close(pipe[1]);
  const int fd = OpenNamedFile("/proc/self/fd/" + std::to_string(pipe[0]));
  ASSERT_GE(fd, 0) << std::strerror(errno);
  EXPECT_EQ(readAll(fd), "sEcr3t-Hn5Vb8Kd1");
  ::close(fd);
  ::close(pipe[0]);
  EXPECT_LT(OpenNamedFile("/nonexistent/morvelin-named"), 0);
  EXPECT_EQ(errno, ENOENT);

  // As a stream, read as it comes: an endless one gives what is asked of it.
  auto zero = OpenNamedStream("/dev/zero");
  ASSERT_NE(zero, nullptr);
  std::string head(100000, 'x');
  ASSERT_TRUE(zero->read(head.data(), static_cast<std::streamsize>(head.size())));
  EXPECT_EQ(head, std::string(100000, '\0'));
  EXPECT_EQ(OpenNamedStream("/nonexistent/morvelin-named"), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

TEST(GateStreams, DevicesAreOnlyTheSystemsOrTheProcesssOwn) {
  const int null = OpenDevice("/dev/null", O_WRONLY);
  ASSERT_GE(null, 0);
  EXPECT_EQ(::fcntl(null, F_GETFD) & FD_CLOEXEC, 0) << "close-on-exec only where asked";
  ::close(null);
  ScratchDir dir;
  const std::string file = dir.Write("not-a-device", "x");
  EXPECT_LT(OpenDevice(file, O_RDONLY), 0);
  EXPECT_EQ(errno, EINVAL);
}

TEST(GateStreams, TemporaryFilesAndFoldersAreTheProcesssOwn) {
  ScratchDir dir;
  std::string file = dir.path() + "/tmp-XXXXXX.pem";
  const int fd = CreateTempFile(file, 4);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_TRUE(file.ends_with(".pem"));
  EXPECT_EQ(file.find("XXXXXX"), std::string::npos);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  std::string folder = dir.path() + "/keys-XXXXXX";
  ASSERT_TRUE(CreateTempFolder(folder));
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(GateStreams, RegularFilesUnderAFolderAtAnyDepth) {
  ScratchDir dir;
  fs::create_directories(dir.File("a/b"));
  dir.Write("one.log", "1");
  dir.Write("a/two.log", "2");
  dir.Write("a/b/three.log", "3");
  ASSERT_EQ(::mkfifo(dir.File("a/fifo").c_str(), 0600), 0);
  fs::create_symlink(dir.File("a/two.log"), dir.File("link.log"));
  ScratchDir outside;
  outside.Write("elsewhere.log", "x");
  fs::create_directory_symlink(outside.path(), dir.File("linked-folder"));
  auto files = RegularFilesUnder(dir.path());
  ASSERT_TRUE(files) << files.error().Message();
  EXPECT_EQ(*files, (std::vector<std::string>{dir.File("a/b/three.log"), dir.File("a/two.log"),
                                              dir.File("link.log"), dir.File("one.log")}));
  auto missing = RegularFilesUnder(dir.File("missing"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "open " + dir.File("missing") + ": no such file or directory");
}

TEST(GateStreams, ASystemLibraryIsLoadedByItsNameAlone) {
  std::string why;
  EXPECT_EQ(LoadSystemLibrary("/usr/lib/x86_64-linux-gnu/libz.so.1", RTLD_NOW, &why), nullptr);
  EXPECT_EQ(why, "/usr/lib/x86_64-linux-gnu/libz.so.1: not the name of a system library");
  EXPECT_EQ(LoadSystemLibrary("libmorvelin-no-such-library.so.9", RTLD_NOW, &why), nullptr);
  EXPECT_NE(why.find("libmorvelin-no-such-library.so.9"), std::string::npos) << why;
  void* libc = LoadSystemLibrary("libc.so.6", RTLD_NOW | RTLD_NOLOAD, &why);
  EXPECT_NE(libc, nullptr) << why;
  if (libc != nullptr) ::dlclose(libc);
}

}  // namespace
}  // namespace morvelin::fsutil
