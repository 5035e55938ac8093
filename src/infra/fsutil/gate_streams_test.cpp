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
#include <functional>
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

  // What is no regular file is refused; a link is never followed, whatever
  // it leads to, and what it leads to is left as it was.
  const std::string target = dir.Write("target", "sEcr3t-Kq2Wm8Xv5Rt1");
  const struct {
    const char* what;
    std::function<void(const std::string&)> make;
  } plants[] = {
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a folder", [](const std::string& p) { fs::create_directory(p); }},
      {"a link to /dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }},
      {"a link to a regular file", [&](const std::string& p) { fs::create_symlink(target, p); }},
      {"a link to nothing", [&](const std::string& p) { fs::create_symlink(dir.File("made-through"), p); }},
  };
  int n = 0;
  for (const auto& plant : plants) {
    const std::string at = dir.File("planted-" + std::to_string(++n));
    plant.make(at);
    const bool link = fs::is_symlink(at);
    for (int flags :
         {O_WRONLY | O_APPEND | O_CREAT, O_RDWR | O_CREAT, O_WRONLY | O_TRUNC, O_WRONLY | O_CREAT | O_EXCL}) {
      auto refused = OpenOwnFileToWrite(at, flags, 0600);
      ASSERT_FALSE(refused) << plant.what;
      EXPECT_EQ(errno, link ? ELOOP : EINVAL) << plant.what;
      EXPECT_EQ(refused.error().Message(), "open " + at + (link ? ": a link" : ": not a regular file")) << plant.what;
    }
  }
  EXPECT_EQ(ReadFile(target).value_or("<missing>"), "sEcr3t-Kq2Wm8Xv5Rt1");
  EXPECT_FALSE(fs::exists(dir.File("made-through")));
  EXPECT_FALSE(OpenOwnFileToWrite(dir.File("read"), O_RDONLY | O_CREAT, 0600));
  EXPECT_FALSE(fs::exists(dir.File("read")));
}

// A file the program found is judged as ReadOwnFile judges it, read or
// written: one in a folder another account can write, or with a group or
// world write bit of its own, is refused with the fix, nothing made, cut or
// written; put right, it is opened. A link on the way is followed and
// judged; a link at the name is followed only for a read that allows it.
TEST(GateStreams, AFoundFileIsJudgedAsAnOwnFileIs) {
  ScratchDir dir;
  fs::create_directory(dir.File("agent"));
  const std::string folder = dir.File("agent"), log = folder + "/agent.log", lock = folder + "/agent.lock";
  ASSERT_TRUE(WriteFileAtomic(log, "kept-Jp4Nz7Qc2\n", 0600));
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  const std::string fix = ": refused, another account can change it: the folder " + folder +
                          " has mode 0777; fix: chmod 700 " + folder;
  auto read = OpenFoundFile(log);
  ASSERT_FALSE(read);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(read.error().Message(), "open " + log + fix);
  for (const std::string& at : {log, lock}) {
    for (int flags : {O_WRONLY | O_APPEND | O_CREAT, O_WRONLY | O_CREAT | O_TRUNC, O_RDWR | O_CREAT}) {
      auto written = OpenOwnFileToWrite(at, flags, 0600);
      ASSERT_FALSE(written) << at;
      EXPECT_EQ(errno, EACCES) << at;
      EXPECT_EQ(written.error().Message(), "open " + at + fix) << at;
    }
  }
  EXPECT_EQ(ReadFile(log).value_or("<missing>"), "kept-Jp4Nz7Qc2\n");
  EXPECT_FALSE(fs::exists(lock));
  ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);

  ASSERT_EQ(::chmod(log.c_str(), 0662), 0);
  const std::string mode = ": refused, another account can change it: the file " + log +
                           " has mode 0662; fix: chmod 600 " + log;
  EXPECT_EQ(OpenFoundFile(log).error().Message(), "open " + log + mode);
  EXPECT_EQ(OpenOwnFileToWrite(log, O_WRONLY | O_APPEND).error().Message(), "open " + log + mode);
  ASSERT_EQ(::chmod(log.c_str(), 0600), 0);

  // Through a link to the folder: the way is followed and judged.
  fs::create_directory_symlink(folder, dir.File("linked"));
  auto appended = OpenOwnFileToWrite(dir.File("linked/agent.log"), O_WRONLY | O_APPEND | O_CREAT, 0600);
  ASSERT_TRUE(appended) << appended.error().Message();
  ASSERT_EQ(::write(*appended, "more\n", 5), 5);
  ::close(*appended);
  EXPECT_EQ(ReadFile(log).value_or("<missing>"), "kept-Jp4Nz7Qc2\nmore\n");
  fs::create_symlink(log, dir.File("log-link"));
  auto followed = OpenFoundFile(dir.File("log-link"));
  ASSERT_TRUE(followed) << followed.error().Message();
  EXPECT_EQ(readAll(*followed), "kept-Jp4Nz7Qc2\nmore\n");
  ::close(*followed);
  auto unfollowed = OpenFoundFile(dir.File("log-link"), O_NOFOLLOW);
  ASSERT_FALSE(unfollowed);
  EXPECT_EQ(errno, ELOOP);
  EXPECT_EQ(unfollowed.error().Message(), "open " + dir.File("log-link") + ": a link");
}

// A file at a fixed name at the top of a shared sticky folder (as /tmp is)
// is read where it is this account's or root's, no other account can
// write it and it has one link; a link there, what is no regular file, and
// a folder others can write without the sticky bit are refused.
TEST(GateStreams, AFileInASharedStickyFolderIsReadOnlyWhenNoOtherAccountCanChangeIt) {
  ScratchDir dir;
  const std::string shared = dir.File("shared");
  fs::create_directory(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string jwt = shared + "/gw-jwt";
  ASSERT_TRUE(WriteFileAtomic(jwt, "tok-Rb5Wq2Zn8", 0600));
  auto fd = OpenFileInSharedFolder(jwt);
  ASSERT_TRUE(fd) << fd.error().Message();
  EXPECT_EQ(readAll(*fd), "tok-Rb5Wq2Zn8");
  ::close(*fd);
  // The same file refused by the own files' rule: any account can put one
  // at a free name there.
  EXPECT_FALSE(OpenFoundFile(jwt));

  ASSERT_EQ(::chmod(jwt.c_str(), 0622), 0);
  auto writable = OpenFileInSharedFolder(jwt);
  ASSERT_FALSE(writable);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(writable.error().Message(),
            "open " + jwt + ": refusing a file writable by group or others");
  ASSERT_EQ(::chmod(jwt.c_str(), 0600), 0);
  ASSERT_EQ(::link(jwt.c_str(), dir.File("second").c_str()), 0);
  EXPECT_EQ(OpenFileInSharedFolder(jwt).error().Message(),
            "open " + jwt + ": refusing a file with another link");
  fs::remove(dir.File("second"));

  fs::create_symlink(jwt, shared + "/link");
  auto link = OpenFileInSharedFolder(shared + "/link");
  ASSERT_FALSE(link);
  EXPECT_EQ(errno, ELOOP);
  EXPECT_EQ(link.error().Message(), "open " + shared + "/link: a link");
  ASSERT_EQ(::mkfifo((shared + "/fifo").c_str(), 0600), 0);
  auto fifo = OpenFileInSharedFolder(shared + "/fifo");
  ASSERT_FALSE(fifo);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(fifo.error().Message(), "open " + shared + "/fifo: not a regular file");

  ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
  EXPECT_EQ(OpenFileInSharedFolder(jwt).error().Message(),
            "open " + jwt + ": refusing a file in a folder another account can change");
  ASSERT_EQ(::chmod(shared.c_str(), 0700), 0);
  fd = OpenFileInSharedFolder(jwt);
  ASSERT_TRUE(fd) << fd.error().Message();
  ::close(*fd);
}

// A lock file at the top of a shared sticky folder is made where it is
// missing, this account's and owner-only whatever the umask, and the same
// file is opened again by the next run; one another account made there is
// refused, as is a folder that is not there.
TEST(GateStreams, AMissingFileInASharedStickyFolderIsMadeOwnerOnly) {
  ScratchDir dir;
  const std::string shared = dir.File("shared");
  fs::create_directory(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string lock = shared + "/account.lock";
  const mode_t umask = ::umask(0);
  auto made = OpenFileInSharedFolder(lock, SharedFile::kMakeIfMissing);
  ::umask(umask);
  ASSERT_TRUE(made) << made.error().Message();
  struct stat st {
  }, again{};
  ASSERT_EQ(::fstat(*made, &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(st.st_size, 0);
  auto found = OpenFileInSharedFolder(lock, SharedFile::kMakeIfMissing);
  ASSERT_TRUE(found) << found.error().Message();
  ASSERT_EQ(::fstat(*found, &again), 0);
  EXPECT_EQ(again.st_ino, st.st_ino);
  ::close(*made);
  ::close(*found);

  // Without kMakeIfMissing a missing file stays missing.
  auto missing = OpenFileInSharedFolder(shared + "/other.lock");
  ASSERT_FALSE(missing);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(fs::exists(shared + "/other.lock"));
  auto noFolder = OpenFileInSharedFolder(dir.File("none") + "/x.lock", SharedFile::kMakeIfMissing);
  ASSERT_FALSE(noFolder);
  EXPECT_EQ(errno, ENOENT);

  // A link planted at the name is never followed, nor its target made.
  fs::create_symlink(dir.File("target"), shared + "/planted.lock");
  auto link = OpenFileInSharedFolder(shared + "/planted.lock", SharedFile::kMakeIfMissing);
  ASSERT_FALSE(link);
  EXPECT_EQ(errno, ELOOP);
  EXPECT_FALSE(fs::exists(dir.File("target")));

  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(lock.c_str(), 65534, 65534), 0);
    auto planted = OpenFileInSharedFolder(lock, SharedFile::kMakeIfMissing);
    ASSERT_FALSE(planted);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(planted.error().Message(), "open " + lock + ": refusing a file owned by another account");
  }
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
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  const int again = OpenDevice("/proc/self/fd/" + std::to_string(pipe[1]), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(again, 0) << std::strerror(errno);
  ASSERT_EQ(::write(again, "x", 1), 1);
  char c = 0;
  ASSERT_EQ(::read(pipe[0], &c, 1), 1);
  EXPECT_EQ(c, 'x');
  ::close(again);
  ::close(pipe[0]);
  ::close(pipe[1]);
  ScratchDir dir;
  const std::string file = dir.Write("not-a-device", "x");
  fs::create_symlink("/dev/null", dir.File("null-link"));
  for (const std::string& path :
       {file, dir.File("null-link"), std::string("/dev/zero"), std::string("/dev/urandom"), std::string("/dev/"),
        std::string("/dev/null/"), std::string("/dev/./null"), std::string("/dev/../etc/passwd"),
        std::string("/proc/self/fd/"), std::string("/proc/self/fd/0/../../environ"), std::string("/proc/self/fd/-1"),
        std::string("/proc/self/environ"), std::string("/proc/1/fd/0"), std::string("")}) {
    errno = 0;
    const int fd = OpenDevice(path, O_RDONLY);
    EXPECT_LT(fd, 0) << path;
    EXPECT_EQ(errno, EINVAL) << path;
    if (fd >= 0) ::close(fd);
  }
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
