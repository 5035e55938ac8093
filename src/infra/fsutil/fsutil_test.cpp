#include "infra/fsutil/fsutil.h"
#include "infra/fsutil/folder_rule.h"
#include "infra/fsutil/gate_changes.h"
#include "infra/fsutil/gate_streams.h"
#include "infra/fsutil/opened_folder.h"
#include "infra/fsutil/output_file.h"

#include "core/output_line.h"
#include "core/scoped_env.h"
#include "core/testing/account_reach.h"
#include "core/testing/child_end.h"
#include "core/testing/local_server.h"
#include "core/testing/mount_namespace.h"
#include "core/testing/open_watch.h"
#include "core/testing/skip.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <pty.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <thread>

namespace morvelin::fsutil {
namespace {

namespace fs = std::filesystem;

// The gate finds the home of the own files itself (HomeOfOwnFiles): these
// run a read or a write as the program does with HOME at `home` and no
// SUDO_USER.
struct HomeIs {
  explicit HomeIs(const std::string& home) : home_("HOME", home.c_str()), sudo_("SUDO_USER", nullptr) {}
  ::morvelin::testing::ScopedEnv home_, sudo_;
};
using fsutil::ReadOwnFile;
using fsutil::WriteRegularFile;
Result<std::string> ReadOwnFile(const std::string& path, const std::string& home, size_t limit = kOwnFileMaxSize) {
  HomeIs in(home);
  return fsutil::ReadOwnFile(path, limit);
}
Result<void> WriteRegularFile(const std::string& path, std::string_view data, uint32_t mode, bool* openFailed,
                              const std::string& home) {
  HomeIs in(home);
  return fsutil::WriteRegularFile(path, data, mode, openFailed);
}

class Folder {
 public:
  Folder() {
    std::string tmpl = (fs::temp_directory_path() / "fsutil-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~Folder() { fs::remove_all(path_); }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Path() const { return path_; }
  std::vector<std::string> Names() const { return NamesIn(path_); }
  // The names in a folder, sorted.
  static std::vector<std::string> NamesIn(const std::string& path) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(path)) out.push_back(e.path().filename().string());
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
  // ".", the base, ".morvelin-tmp-" and six: 234 bytes of the base fit.
  std::string pattern = OutputFile::TempPattern(dir / std::string(255, 'n'), kWholeFileTemporary);
  EXPECT_EQ(fs::path(pattern).filename().string(), "." + std::string(234, 'n') + ".morvelin-tmp-*");
  pattern = OutputFile::TempPattern(dir / (std::string(233, 'm') + "\xc3\xa9zz"), kWholeFileTemporary);
  EXPECT_EQ(fs::path(pattern).filename().string(), "." + std::string(233, 'm') + ".morvelin-tmp-*");
}

// A write of a file removes what an earlier write of the same file cut
// short left beside it (its temporary, past the minute), through a link to
// the file too, in the folder the file is in; a younger one, one of another
// file, another account's and the user's own files stay.
TEST(WriteFileAtomic, AWriteRemovesTheStaleTemporariesOfTheSameFile) {
  Folder dir;
  fs::create_directory(dir / "real");
  std::ofstream(dir / "real/f") << "old";
  fs::create_symlink(dir / "real/f", dir / "link");
  const auto aged = [](const std::string& p, int seconds) {
    std::ofstream(p) << "s3cr-7Qw";
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(seconds));
  };
  const std::vector<std::string> gone = {"real/.f.morvelin-tmp-Ab12Cd", "real/.f.morvelin-tmp-Zz09aA"};
  std::vector<std::string> kept = {"real/.f.morvelin-tmp-Young1", "real/.g.morvelin-tmp-Ab12Cd",
                                   "real/.f.tmp-Ab12Cd", "real/f.tmp.backup", "real/.f.morvelin-tmp-Ab12C"};
  for (const auto& n : gone) aged(dir / n, 120);
  for (const auto& n : kept) aged(dir / n, n.ends_with("Young1") ? 0 : 7200);
  if (const passwd* other = ::getpwnam("nobody"); ::geteuid() == 0 && other != nullptr) {
    aged(dir / "real/.f.morvelin-tmp-Thr456", 7200);
    ASSERT_EQ(::chown((dir / "real/.f.morvelin-tmp-Thr456").c_str(), other->pw_uid, other->pw_gid), 0);
    kept.push_back("real/.f.morvelin-tmp-Thr456");
  }
  fsutil::OutputFile::Failure failure;
  auto out = fsutil::OutputFile::Open(dir / "link", kWholeFileTemporary, 0600, &failure, OutputFile::kThroughLink);
  ASSERT_TRUE(out) << out.error().Message();
  ASSERT_TRUE(out->Commit(true));
  for (const auto& n : gone) EXPECT_FALSE(fs::exists(dir / n)) << n;
  for (const auto& n : kept) EXPECT_TRUE(fs::exists(dir / n)) << n;
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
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

// The throw-away account the hostile-account tests plant files as (made
// by scripts/test-accounts); those tests run as root.
const passwd* OtherAccount() { return ::getpwnam("morvelin-inv-alice"); }
#define SKIP_UNLESS_ROOT_AND_OTHER_ACCOUNT()                                                                     \
  do {                                                                                                           \
    if (::geteuid() != 0) MORVELIN_SKIP_UNLESS_CI("planting another account's files takes root");                \
    if (OtherAccount() == nullptr)                                                                               \
      MORVELIN_SKIP_UNLESS_CI("no account morvelin-inv-alice (scripts/test-accounts makes it)");                 \
  } while (0)

// Folders of a hostile-account test: "shared" (sticky, world-writable),
// "app" (root's, writable by the other account's group), "theirs" (the
// other account's own) and "own" (root's alone).
struct Plants {
  Folder dir;
  uid_t other;
  gid_t group;
  Plants() : other(OtherAccount()->pw_uid), group(OtherAccount()->pw_gid) {
    for (const char* d : {"shared", "app", "own", "theirs"}) EXPECT_EQ(::mkdir((dir / d).c_str(), 0755), 0);
    EXPECT_EQ(::chmod((dir / "shared").c_str(), 01777), 0);
    EXPECT_EQ(::chown((dir / "app").c_str(), 0, group), 0);
    EXPECT_EQ(::chmod((dir / "app").c_str(), 0775), 0);
    EXPECT_EQ(::chown((dir / "theirs").c_str(), other, group), 0);
  }
  std::string operator/(const std::string& name) const { return dir / name; }
  void Fifo(const std::string& p, uid_t owner) const {
    EXPECT_EQ(::mkfifo((dir / p).c_str(), 0600), 0);
    EXPECT_EQ(::chown((dir / p).c_str(), owner, group), 0);
  }
  void Link(const std::string& to, const std::string& p, uid_t owner) const {
    fs::create_symlink(dir / to, dir / p);
    EXPECT_EQ(::lchown((dir / p).c_str(), owner, group), 0);
  }
  void File(const std::string& p, uid_t owner, mode_t mode) const {
    std::ofstream(dir / p) << "theirs";
    EXPECT_EQ(::chown((dir / p).c_str(), owner, group), 0);
    EXPECT_EQ(::chmod((dir / p).c_str(), mode), 0);
  }
  std::string LinkRefused(const char* folder = "a folder another account can write") const {
    return ": refusing to follow a link owned by another account (uid " + std::to_string(other) + ") in " + folder;
  }
  std::string Refused(const char* kind) const {
    return std::string(": refusing to write to a ") + kind + " owned by another account (uid " + std::to_string(other) +
           ") in a folder another account can write";
  }
};

int Mode(const std::string& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// What another account may have planted is refused by one rule, its kind,
// its owner and its folder: that account's link, FIFO or device where
// another account can change the folder (group- or world-writable, or that
// account's own), also a link among the folders of the path; its FIFO
// reached through a link where the object's folder is such a folder. A
// root-owned device reached through that account's link in a folder its
// group can write is refused as the link. Its FIFO in a folder only root can
// write, also through its link there, and root's own FIFO in the shared
// folder, are written. Its regular file is replaced by one that takes none
// of its bits.
TEST(OutputFile, PlantsOfAnotherAccountAreRefused) {
  SKIP_UNLESS_ROOT_AND_OTHER_ACCOUNT();
  Plants dir;
  const uid_t other = dir.other;
  const gid_t group = dir.group;
  ASSERT_EQ(::mknod((dir / "own/console").c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
  dir.Fifo("own/theirs", other);
  dir.Fifo("shared/fifo", other);
  dir.Fifo("shared/mine", 0);
  dir.Fifo("theirs/fifo", other);
  dir.Link("own/theirs", "shared/link", other);
  dir.Link("own/theirs", "app/link", other);
  dir.Link("own/console", "app/console", other);
  dir.Link("own/console", "theirs/console", other);
  dir.Link("own", "shared/folder", other);
  dir.Link("shared/fifo", "own/to-shared", 0);
  dir.Link("own/theirs", "own/link", other);
  std::vector<int> readers;
  for (const char* f : {"own/theirs", "shared/fifo", "shared/mine", "theirs/fifo"}) {
    readers.push_back(::open((dir / f).c_str(), O_RDONLY | O_NONBLOCK));
    ASSERT_GE(readers.back(), 0);
  }
  const std::string linkRefused = dir.LinkRefused("a sticky or world-writable folder");
  const std::string fifoRefused = dir.Refused("FIFO");
  struct Case {
    const char* target;
    std::string err;  // empty: written
  };
  const std::vector<Case> cases = {
      {"shared/link", linkRefused},
      {"shared/fifo", fifoRefused},
      {"app/link", dir.LinkRefused()},
      {"app/console", dir.LinkRefused()},
      {"theirs/console", dir.LinkRefused()},
      {"theirs/fifo", fifoRefused},
      {"shared/folder/theirs", linkRefused},
      {"own/to-shared", fifoRefused},
      {"own/link", ""},
      {"shared/mine", ""},
      {"own/console", ""},
  };
  for (const auto& c : cases) {
    OutputFile::Failure failure;
    auto out = OutputFile::Open(dir / c.target, {".", ".w.morvelin-tmp-XXXXXX"}, 0600, &failure, OutputFile::kNoWaitForReader);
    if (!c.err.empty()) {
      ASSERT_FALSE(out) << c.target;
      EXPECT_EQ(out.error().Message(), "open " + (dir / c.target) + c.err);
      EXPECT_EQ(failure.op, "open");
      continue;
    }
    ASSERT_TRUE(out) << c.target << ": " << out.error().Message();
    EXPECT_TRUE(out->InPlace()) << c.target;
    EXPECT_EQ(::write(out->fd(), "x", 1), 1);
    EXPECT_TRUE(out->Commit(false));
  }
  char buf[8];
  EXPECT_EQ(::read(readers[0], buf, sizeof buf), 1);  // through own/link only
  EXPECT_LE(::read(readers[1], buf, sizeof buf), 0);
  EXPECT_EQ(::read(readers[2], buf, sizeof buf), 1);
  EXPECT_LE(::read(readers[3], buf, sizeof buf), 0);
  for (int fd : readers) ::close(fd);
  EXPECT_EQ(dir.dir.Names(), (std::vector<std::string>{"app", "own", "shared", "theirs"}));

  std::ofstream(dir / "shared/file") << "theirs";
  ASSERT_EQ(::chown((dir / "shared/file").c_str(), other, group), 0);
  ASSERT_EQ(::chmod((dir / "shared/file").c_str(), 0664), 0);
  auto file = OutputFile::Open(dir / "shared/file", {".", ".w.morvelin-tmp-XXXXXX"}, 0600, nullptr, OutputFile::kKeepMode);
  ASSERT_TRUE(file);
  ASSERT_EQ(::write(file->fd(), "mine", 4), 4);
  ASSERT_TRUE(file->Commit(true));
  struct stat st {};
  ASSERT_EQ(::lstat((dir / "shared/file").c_str(), &st), 0);
  EXPECT_EQ(Read(dir / "shared/file"), "mine");
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// The agent's own FIFO in a folder another account can write, swapped for
// that account's between the look and the open (here the same inode handed
// to it, as a file system that reuses a freed inode number does): what was
// opened is judged, so nothing is written.
uid_t gSwapTo = 0;
void GiveAway(const std::string& target) { ASSERT_EQ(::chown(target.c_str(), gSwapTo, static_cast<gid_t>(-1)), 0); }

TEST(OutputFile, AFifoSwappedBeforeTheOpenIsJudgedAsOpened) {
  SKIP_UNLESS_ROOT_AND_OTHER_ACCOUNT();
  Plants dir;
  dir.Fifo("app/fifo", 0);
  int reader = ::open((dir / "app/fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  gSwapTo = dir.other;
  SetBeforeInPlaceOpenForTests(&GiveAway);
  OutputFile::Failure failure;
  auto out = OutputFile::Open(dir / "app/fifo", {".", ".w.morvelin-tmp-XXXXXX"}, 0600, &failure, OutputFile::kNoWaitForReader);
  SetBeforeInPlaceOpenForTests(nullptr);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().Message(), "open " + (dir / "app/fifo") + dir.Refused("FIFO"));
  EXPECT_EQ(failure.op, "open");
  char buf[8];
  EXPECT_LE(::read(reader, buf, sizeof buf), 0);

  // Unswapped, the agent's own FIFO there is written.
  ASSERT_EQ(::chown((dir / "app/fifo").c_str(), 0, static_cast<gid_t>(-1)), 0);
  auto mine = OutputFile::Open(dir / "app/fifo", {".", ".w.morvelin-tmp-XXXXXX"}, 0600, &failure, OutputFile::kNoWaitForReader);
  ASSERT_TRUE(mine) << mine.error().Message();
  EXPECT_EQ(::write(mine->fd(), "x", 1), 1);
  EXPECT_TRUE(mine->Commit(false));
  EXPECT_EQ(::read(reader, buf, sizeof buf), 1);
  ::close(reader);
}

// Another account that can rename the entries of a folder on the way (here
// "app", which its group can write) exchanges a folder there for its own
// link to its own folder between the walk and the making of the temporary.
// Each writer (the whole-file writes and the agent's output file) puts the
// file in the folder the walk opened, under that folder's new name, and
// gives the other account's folder nothing; a temporary dropped after such
// an exchange, or left by a terminating signal, goes from the folder it
// was made in; a folder removed after the walk refuses the write. No
// temporary is left anywhere.
std::string gSwapFrom, gSwapTo2;
void ExchangeFolders(const std::string&) {
  ASSERT_EQ(::renameat2(AT_FDCWD, gSwapFrom.c_str(), AT_FDCWD, gSwapTo2.c_str(), RENAME_EXCHANGE), 0)
      << std::strerror(errno);
}
void RemoveAndLink(const std::string&) {
  ASSERT_EQ(::rmdir(gSwapFrom.c_str()), 0) << std::strerror(errno);
  ASSERT_EQ(::rename(gSwapTo2.c_str(), gSwapFrom.c_str()), 0) << std::strerror(errno);
}

TEST(OutputFile, AFolderExchangedAfterTheWalkGetsNothing) {
  SKIP_UNLESS_ROOT_AND_OTHER_ACCOUNT();
  Plants dir;
  auto keepMode = [](const std::string& target) -> Result<void> {
    MORVELIN_TRY(out, OutputFile::Open(target, {".render-", ".morvelin-tmp-XXXXXX"}, 0600, nullptr, OutputFile::kKeepMode));
    if (::write(out.fd(), "secret", 6) != 6) return Fail("short write");
    return out.Commit(true);
  };
  const std::vector<std::pair<const char*, std::function<Result<void>(const std::string&)>>> writers = {
      {"WriteFileAtomic", [](const std::string& t) { return WriteFileAtomic(t, "secret"); }},
      {"WriteFileAtomicOrInPlace", [](const std::string& t) { return WriteFileAtomicOrInPlace(t, "secret"); }},
      {"OutputFile", keepMode},
  };
  gSwapFrom = dir / "app/conf";
  gSwapTo2 = dir / "app/theirs";
  auto reset = [&] {
    fs::remove_all(dir / "app/conf");
    fs::remove_all(dir / "app/theirs");
    ASSERT_EQ(::mkdir((dir / "app/conf").c_str(), 0700), 0);
    std::ofstream(dir / "app/conf/db.conf") << "old";
    ASSERT_EQ(::chmod((dir / "app/conf/db.conf").c_str(), 0600), 0);
    dir.Link("theirs", "app/theirs", dir.other);
  };
  for (const auto& [what, write] : writers) {
    reset();
    SetAfterWalkForTests(&ExchangeFolders);
    auto r = write(dir / "app/conf/db.conf");
    SetAfterWalkForTests(nullptr);
    ASSERT_TRUE(r) << what << ": " << r.error().Message();
    // "app/theirs" is now the folder the walk opened, "app/conf" their link.
    EXPECT_TRUE(fs::is_symlink(dir / "app/conf")) << what;
    EXPECT_EQ(Read(dir / "app/theirs/db.conf"), "secret") << what;
    EXPECT_EQ(Mode(dir / "app/theirs/db.conf"), 0600) << what;
    EXPECT_EQ(Folder::NamesIn(dir / "app/theirs"), std::vector<std::string>{"db.conf"}) << what;
    EXPECT_EQ(Folder::NamesIn(dir / "theirs"), std::vector<std::string>{}) << what;
    EXPECT_EQ(Folder::NamesIn(dir / "app"), (std::vector<std::string>{"conf", "theirs"})) << what;
  }

  // Made, then the folders exchanged, then dropped unwritten.
  reset();
  {
    auto out = OutputFile::Open(dir / "app/conf/db.conf", {".render-", ".morvelin-tmp-XXXXXX"}, 0600, nullptr,
                                OutputFile::kKeepMode);
    ASSERT_TRUE(out) << out.error().Message();
    ASSERT_EQ(Folder::NamesIn(dir / "app/conf").size(), 2u);
    ExchangeFolders("");
  }
  EXPECT_EQ(Folder::NamesIn(dir / "app/theirs"), std::vector<std::string>{"db.conf"});
  EXPECT_EQ(Read(dir / "app/theirs/db.conf"), "old");
  EXPECT_EQ(Folder::NamesIn(dir / "theirs"), std::vector<std::string>{});

  // Made, then the folders exchanged, then the process ended by a signal.
  reset();
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    auto out = OutputFile::Open(dir / "app/conf/db.conf", {".render-", ".morvelin-tmp-XXXXXX"}, 0600);
    if (!out) _exit(2);
    if (::renameat2(AT_FDCWD, gSwapFrom.c_str(), AT_FDCWD, gSwapTo2.c_str(), RENAME_EXCHANGE) != 0) _exit(3);
    ::raise(SIGTERM);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(Folder::NamesIn(dir / "app/theirs"), std::vector<std::string>{"db.conf"});
  EXPECT_EQ(Folder::NamesIn(dir / "theirs"), std::vector<std::string>{});

  // The folder removed and their link put in its place.
  for (const auto& [what, write] : writers) {
    reset();
    fs::remove(dir / "app/conf/db.conf");
    SetAfterWalkForTests(&RemoveAndLink);
    auto r = write(dir / "app/conf/db.conf");
    SetAfterWalkForTests(nullptr);
    ASSERT_FALSE(r) << what;
    EXPECT_EQ(r.error().Message(), "open " + (dir / "app/conf/db.conf") + ": no such file or directory") << what;
    EXPECT_EQ(Folder::NamesIn(dir / "theirs"), std::vector<std::string>{}) << what;
    EXPECT_EQ(Folder::NamesIn(dir / "app"), std::vector<std::string>{"conf"}) << what;
  }
}

// A mode is kept only from the very file replaced, when it is this
// account's own: another account's link to a world-readable file or a
// set-uid program of this account's is refused where that account can
// change the folder, and this account's own link lends its target's bits
// to nothing (the new file is owner-only, the target untouched). A set-id
// or sticky bit is never kept. Where another account can change the folder,
// a file of this account's own there lends nothing (that account may have
// moved it onto the name), not even the one this process renamed there
// last: its bits, changed since, are not kept either.
TEST(OutputFile, OnlyTheFileReplacedLendsItsMode) {
  SKIP_UNLESS_ROOT_AND_OTHER_ACCOUNT();
  Plants dir;
  dir.File("own/public", 0, 0644);
  dir.File("own/program", 0, 04755);
  dir.File("own/kept", 0, 0640);
  dir.File("own/setid", 0, 07755);
  dir.File("app/moved", 0, 0644);
  dir.File("app/moved-program", 0, 04755);
  dir.Link("own/public", "app/public", dir.other);
  dir.Link("own/program", "theirs/program", dir.other);
  dir.Link("own/program", "own/program-link", 0);
  dir.Link("own/public", "shared/public", 0);
  auto write = [](const std::string& target) -> Result<void> {
    MORVELIN_TRY(out, OutputFile::Open(target, {".", ".w.morvelin-tmp-XXXXXX"}, 0600, nullptr, OutputFile::kKeepMode));
    if (::write(out.fd(), "secret", 6) != 6) return Fail("short write");
    return out.Commit(true);
  };
  for (const char* refused : {"app/public", "theirs/program"}) {
    auto r = write(dir / refused);
    ASSERT_FALSE(r) << refused;
    EXPECT_EQ(r.error().Message(), "open " + (dir / refused) + dir.LinkRefused()) << refused;
    EXPECT_TRUE(fs::is_symlink(dir / refused)) << refused;
  }
  for (const char* own : {"own/program-link", "shared/public"}) {
    ASSERT_TRUE(write(dir / own)) << own;
    EXPECT_FALSE(fs::is_symlink(dir / own)) << own;
    EXPECT_EQ(Read(dir / own), "secret") << own;
    EXPECT_EQ(Mode(dir / own), 0600) << own;
  }
  ASSERT_TRUE(write(dir / "own/kept"));
  EXPECT_EQ(Mode(dir / "own/kept"), 0640);
  ASSERT_TRUE(write(dir / "own/setid"));
  EXPECT_EQ(Mode(dir / "own/setid"), 0755);
  for (const char* moved : {"app/moved", "app/moved-program"}) {
    ASSERT_TRUE(write(dir / moved)) << moved;
    EXPECT_EQ(Mode(dir / moved), 0600) << moved;
    ASSERT_EQ(::chmod((dir / moved).c_str(), 0640), 0);
    ASSERT_TRUE(write(dir / moved)) << moved;
    EXPECT_EQ(Read(dir / moved), "secret") << moved;
    EXPECT_EQ(Mode(dir / moved), 0600) << moved;
  }
  // Another of this account's files moved onto the name lends nothing.
  dir.File("app/readme", 0, 0644);
  ASSERT_EQ(::rename((dir / "app/readme").c_str(), (dir / "app/moved").c_str()), 0);
  ASSERT_TRUE(write(dir / "app/moved"));
  EXPECT_EQ(Mode(dir / "app/moved"), 0600);
  EXPECT_EQ(Read(dir / "own/public"), "theirs");
  EXPECT_EQ(Mode(dir / "own/public"), 0644);
  EXPECT_EQ(Read(dir / "own/program"), "theirs");
  EXPECT_EQ(Mode(dir / "own/program"), 04755);
}

// Writes "secret" to a target with kKeepMode, as the agent does.
Result<void> WriteKeepingMode(const std::string& target) {
  MORVELIN_TRY(out, OutputFile::Open(target, {".", ".w.morvelin-tmp-XXXXXX"}, 0600, nullptr, OutputFile::kKeepMode));
  if (::write(out.fd(), "secret", 6) != 6) return Fail("short write");
  return out.Commit(true);
}

gid_t GroupOf(const std::string& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_gid : static_cast<gid_t>(-1);
}

// The access ACL of a file ("" when it has none).
std::string AclOf(const std::string& p) {
  char buf[4096];
  const ssize_t n = ::lgetxattr(p.c_str(), "system.posix_acl_access", buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Runs setfacl with `args` on `path`; false when it failed.
bool SetFacl(const std::string& args, const std::string& path) {
  return std::system(("setfacl " + args + " '" + path + "' 2>/dev/null").c_str()) == 0;
}

// An administrator opens up a file this account wrote (0644). Its mode is
// kept only where no account but root, this one and the owner of the folder
// that holds it can change what stands at the name, on every folder of the
// path: root's folder with no group or world write bit, another account's
// own (it can replace the file anyway), each also below a folder of root's
// or a sticky one whose next folder is root's with no group or world write
// bit. In a sticky folder (another account may have renamed a file of
// root's in), in a folder another account's group can write, or below one,
// below that account's own folder, below a sticky folder in a folder of
// that account's, below root's sticky folder in a sticky one (another
// account can move it there) or through root's link in a sticky folder,
// the file gets the mode asked for at every rewrite, whatever it was
// changed to; a relative path is judged with the working folder's parents.
TEST(OutputFile, AModeIsKeptOnlyWhereNoOtherAccountCanChangeThePath) {
  SKIP_UNLESS_ROOT_AND_OTHER_ACCOUNT();
  Plants dir;
  for (const char* d : {"own/sub", "app/sub", "shared/sub", "theirs/sub", "shared/theirs", "shared/movable",
                        "shared/movable/sub", "own/linked"})
    ASSERT_EQ(::mkdir((dir / d).c_str(), 0755), 0) << d;
  ASSERT_EQ(::chown((dir / "shared/theirs").c_str(), dir.other, dir.group), 0);
  ASSERT_EQ(::chmod((dir / "shared/movable").c_str(), 01777), 0);
  dir.Link("own/linked", "shared/link", 0);
  struct Case {
    const char* target;
    const char* cwd;  // for a relative target
    int mode;
  };
  const std::vector<Case> cases = {
      {"own/db.conf", nullptr, 0644},        {"app/db.conf", nullptr, 0600},
      {"shared/db.conf", nullptr, 0600},     {"theirs/db.conf", nullptr, 0644},
      {"own/sub/db.conf", nullptr, 0644},    {"app/sub/db.conf", nullptr, 0600},
      {"shared/sub/db.conf", nullptr, 0644}, {"theirs/sub/db.conf", nullptr, 0600},
      {"shared/theirs/db.conf", nullptr, 0600}, {"rel.conf", "own/sub", 0644},
      {"rel.conf", "app/sub", 0600},         {"sub/rel2.conf", "app", 0600},
      {"shared/movable/sub/db.conf", nullptr, 0600}, {"shared/link/db.conf", nullptr, 0600},
      {"rel.conf", "shared", 0600},          {"rel.conf", "shared/sub", 0644},
  };
  const std::string back = fs::current_path().string();
  for (const auto& c : cases) {
    const std::string where = c.cwd != nullptr ? dir / c.cwd : dir / ".";
    const std::string shown = std::string(c.cwd != nullptr ? c.cwd : "") + ":" + c.target;
    const std::string target = c.cwd != nullptr ? std::string(c.target) : dir / c.target;
    const std::string real = where + "/" + c.target;
    ASSERT_EQ(::chdir(where.c_str()), 0) << shown;
    ASSERT_TRUE(WriteKeepingMode(target)) << shown;
    ASSERT_EQ(Mode(real), 0600) << shown;
    ASSERT_EQ(::chmod(real.c_str(), 0644), 0);
    for (int rewrite = 0; rewrite < 2; ++rewrite) {
      auto r = WriteKeepingMode(target);
      ASSERT_TRUE(r) << shown << ": " << r.error().Message();
      EXPECT_EQ(Read(real), "secret") << shown;
      EXPECT_EQ(Mode(real), c.mode) << shown;
    }
  }
  ASSERT_EQ(::chdir(back.c_str()), 0);
}

// A file with an access ACL (a named reader, the owning group given
// nothing: it stats 0640, the group bits being the ACL's mask) keeps that
// very ACL where it keeps its mode, and the owning group gains nothing;
// elsewhere the new file is owner-only with no ACL. A file without one
// gets none from a default ACL of its folder.
TEST(OutputFile, AKeptModeKeepsTheFilesAccessAcl) {
  SKIP_UNLESS_ROOT_AND_OTHER_ACCOUNT();
  if (std::system("command -v setfacl >/dev/null") != 0)
    MORVELIN_SKIP_UNLESS_CI("no setfacl (scripts/install-deps installs acl)");
  Plants dir;
  const std::string reader = "u:" + std::to_string(dir.other) + ":r";
  for (const char* f : {"own/db.conf", "app/db.conf"}) {
    ASSERT_TRUE(WriteKeepingMode(dir / f)) << f;
    ASSERT_TRUE(SetFacl("-m " + reader + ",g::-", dir / f)) << f;
    ASSERT_EQ(Mode(dir / f), 0640) << f;
  }
  const std::string acl = AclOf(dir / "own/db.conf");
  ASSERT_FALSE(acl.empty());
  for (int rewrite = 0; rewrite < 2; ++rewrite) {
    ASSERT_TRUE(WriteKeepingMode(dir / "own/db.conf"));
    EXPECT_EQ(Read(dir / "own/db.conf"), "secret");
    EXPECT_EQ(Mode(dir / "own/db.conf"), 0640);
    EXPECT_EQ(AclOf(dir / "own/db.conf"), acl);
    ASSERT_TRUE(WriteKeepingMode(dir / "app/db.conf"));
    EXPECT_EQ(Mode(dir / "app/db.conf"), 0600);
    EXPECT_EQ(AclOf(dir / "app/db.conf"), "");
  }
  // A folder whose default ACL names a reader: the file without an ACL of
  // its own keeps 0640 and gets none.
  ASSERT_EQ(::mkdir((dir / "own/defaults").c_str(), 0755), 0);
  ASSERT_TRUE(SetFacl("-d -m " + reader, dir / "own/defaults"));
  ASSERT_TRUE(WriteKeepingMode(dir / "own/defaults/db.conf"));
  ASSERT_TRUE(SetFacl("-b", dir / "own/defaults/db.conf"));
  ASSERT_EQ(::chmod((dir / "own/defaults/db.conf").c_str(), 0640), 0);
  ASSERT_TRUE(WriteKeepingMode(dir / "own/defaults/db.conf"));
  EXPECT_EQ(Mode(dir / "own/defaults/db.conf"), 0640);
  EXPECT_EQ(AclOf(dir / "own/defaults/db.conf"), "");
}

// A kept mode goes with the replaced file's group, never with the one a
// set-group-id folder hands new files: in root's set-group-id folder an
// administrator's 0640 file of another group keeps that group, and so does
// one in another account's folder that it made set-group-id (that account
// can replace the file anyway). Where the group cannot be given (an account
// that is not in it), the kept mode loses the group's bits, and a file with
// an access ACL (which gives the group's bits) keeps only the owner's.
TEST(OutputFile, AKeptModeKeepsTheFilesGroupOrLosesTheGroupBits) {
  SKIP_UNLESS_ROOT_AND_OTHER_ACCOUNT();
  const group* admins = ::getgrnam("morvelin-inv-group");
  if (admins == nullptr) MORVELIN_SKIP_UNLESS_CI("no group morvelin-inv-group (scripts/test-accounts makes it)");
  Plants dir;
  for (const char* d : {"own-sgid", "theirs-sgid", "alices"}) ASSERT_EQ(::mkdir((dir / d).c_str(), 0755), 0);
  ASSERT_EQ(::chown((dir / "own-sgid").c_str(), 0, dir.group), 0);
  ASSERT_EQ(::chmod((dir / "own-sgid").c_str(), 02755), 0);
  ASSERT_EQ(::chown((dir / "theirs-sgid").c_str(), dir.other, dir.group), 0);
  ASSERT_EQ(::chmod((dir / "theirs-sgid").c_str(), 02755), 0);

  ASSERT_TRUE(WriteKeepingMode(dir / "own-sgid/db.conf"));
  ASSERT_EQ(::chown((dir / "own-sgid/db.conf").c_str(), 0, admins->gr_gid), 0);
  ASSERT_EQ(::chmod((dir / "own-sgid/db.conf").c_str(), 0640), 0);
  ASSERT_TRUE(WriteKeepingMode(dir / "own-sgid/db.conf"));
  EXPECT_EQ(Read(dir / "own-sgid/db.conf"), "secret");
  EXPECT_EQ(Mode(dir / "own-sgid/db.conf"), 0640);
  EXPECT_EQ(GroupOf(dir / "own-sgid/db.conf"), admins->gr_gid);

  ASSERT_TRUE(WriteKeepingMode(dir / "theirs-sgid/db.conf"));
  ASSERT_EQ(::chmod((dir / "theirs-sgid/db.conf").c_str(), 0640), 0);
  ASSERT_TRUE(WriteKeepingMode(dir / "theirs-sgid/db.conf"));
  EXPECT_EQ(Read(dir / "theirs-sgid/db.conf"), "secret");
  EXPECT_EQ(Mode(dir / "theirs-sgid/db.conf"), 0640);
  EXPECT_EQ(GroupOf(dir / "theirs-sgid/db.conf"), dir.group);

  // The other account in a folder of its own, no group or world write bit,
  // rewriting its file that an administrator gave a group it is not in.
  ASSERT_EQ(::chmod((dir / ".").c_str(), 0711), 0);
  ASSERT_TRUE(test_env::ReachableBy(*OtherAccount(), dir / "."));
  ASSERT_EQ(::chown((dir / "alices").c_str(), dir.other, dir.group), 0);
  dir.File("alices/db.conf", dir.other, 0644);
  ASSERT_EQ(::chown((dir / "alices/db.conf").c_str(), dir.other, admins->gr_gid), 0);
  ASSERT_EQ(::chmod((dir / "alices/db.conf").c_str(), 0644), 0);
  const std::string target = dir / "alices/db.conf";
  const passwd* pw = OtherAccount();
  auto rewriteAsThem = [&] {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(pw->pw_gid) != 0 || ::setuid(pw->pw_uid) != 0) _exit(2);
      _exit(WriteKeepingMode(target) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  };
  rewriteAsThem();
  EXPECT_EQ(Read(target), "secret");
  EXPECT_EQ(Mode(target), 0604);
  EXPECT_EQ(GroupOf(target), dir.group);
  if (std::system("command -v setfacl >/dev/null") != 0)
    MORVELIN_SKIP_UNLESS_CI("no setfacl (scripts/install-deps installs acl)");
  ASSERT_EQ(::chown(target.c_str(), dir.other, admins->gr_gid), 0);
  ASSERT_TRUE(SetFacl("-m u:0:r,g::r,o::r", target));
  ASSERT_EQ(Mode(target), 0644);
  rewriteAsThem();
  EXPECT_EQ(Read(target), "secret");
  EXPECT_EQ(Mode(target), 0600);
  EXPECT_EQ(AclOf(target), "");
}

// The owner of a file ("-1" when it cannot be looked at).
uid_t OwnerOf(const std::string& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

// In another account's own folder (a service's, no group or world write
// bit) that account's own file is rewritten as its own, with its group and
// bits, so that it still reads what is written for it; root's file there
// stays root's. So it is one folder deeper in that account's own tree. That
// account's file in a sticky folder or in one its group can write is
// replaced by an owner-only one of this account's, and so is its file in a
// folder of its own made in a sticky one (any account can make a folder
// there under a free name), below a folder its group can write, below a
// folder of its own that a group holding it can write, or below a third
// account's folder. A folder of its own that only its private group can
// write (umask 002) is as its own as one of 0750. A file that is also
// linked elsewhere lends neither its owner nor its bits, and the other link
// keeps its file.
TEST(OutputFile, TheFolderOwnersOwnFileStaysItsOwn) {
  SKIP_UNLESS_ROOT_AND_OTHER_ACCOUNT();
  const passwd* third = ::getpwnam("morvelin-inv-srv");
  if (third == nullptr) MORVELIN_SKIP_UNLESS_CI("no account morvelin-inv-srv (scripts/test-accounts makes it)");
  const group* admins = ::getgrnam("morvelin-inv-group");
  if (admins == nullptr) MORVELIN_SKIP_UNLESS_CI("no group morvelin-inv-group (scripts/test-accounts makes it)");
  const gid_t sharedGroup = admins->gr_gid;
  const uid_t thirdUid = third->pw_uid;
  Plants dir;
  const uid_t other = dir.other;
  ASSERT_EQ(::chmod((dir / "theirs").c_str(), 0750), 0);
  struct Made {
    const char* folder;
    uid_t owner;
    mode_t mode;
  };
  for (const Made& m : std::vector<Made>{{"theirs/conf", other, 0750},
                                         {"shared/svc", other, 0700},
                                         {"app/svc", other, 0750},
                                         {"theirs/open", other, 0770},
                                         {"theirs/open/conf", other, 0750},
                                         {"theirs/private", other, 0775},
                                         {"srv", thirdUid, 0755},
                                         {"srv/svc", other, 0750}}) {
    ASSERT_EQ(::mkdir((dir / m.folder).c_str(), 0755), 0) << m.folder;
    ASSERT_EQ(::chown((dir / m.folder).c_str(), m.owner, dir.group), 0) << m.folder;
    ASSERT_EQ(::chmod((dir / m.folder).c_str(), m.mode), 0) << m.folder;
  }
  // A group that holds the other account but is not its own.
  ASSERT_EQ(::chown((dir / "theirs/open").c_str(), other, sharedGroup), 0);
  struct Case {
    const char* file;
    uid_t owner;
    gid_t group;
    mode_t mode;
    uid_t wantOwner;
    mode_t want;
    const char* alsoLinkedAt;  // a second name of the file, or none
  };
  const std::vector<Case> cases = {
      {"theirs/svc.conf", other, dir.group, 0600, other, 0600, nullptr},
      {"theirs/grouped.conf", other, 0, 0640, other, 0640, nullptr},
      {"theirs/root.conf", 0, dir.group, 0640, 0, 0640, nullptr},
      {"theirs/conf/db.conf", other, dir.group, 0600, other, 0600, nullptr},
      {"shared/svc/db.conf", other, dir.group, 0640, 0, 0600, nullptr},
      {"shared/svc.conf", other, dir.group, 0644, 0, 0600, nullptr},
      {"app/svc.conf", other, dir.group, 0644, 0, 0600, nullptr},
      {"app/svc/db.conf", other, dir.group, 0644, 0, 0600, nullptr},
      {"theirs/open/conf/db.conf", other, dir.group, 0644, 0, 0600, nullptr},
      {"theirs/private/db.conf", other, dir.group, 0664, other, 0664, nullptr},
      {"srv/svc/db.conf", other, dir.group, 0644, 0, 0600, nullptr},
      {"theirs/linked.conf", other, dir.group, 0640, 0, 0600, "theirs/linked.conf.orig"},
      {"own/linked.conf", 0, 0, 0666, 0, 0600, "own/open.txt"},
  };
  for (const auto& c : cases) {
    dir.File(c.file, c.owner, c.mode);
    ASSERT_EQ(::chown((dir / c.file).c_str(), c.owner, c.group), 0) << c.file;
    ASSERT_EQ(::chmod((dir / c.file).c_str(), c.mode), 0) << c.file;
    if (c.alsoLinkedAt != nullptr) {
      ASSERT_EQ(::link((dir / c.file).c_str(), (dir / c.alsoLinkedAt).c_str()), 0) << c.file;
    }
    for (int rewrite = 0; rewrite < 2; ++rewrite) {
      auto r = WriteKeepingMode(dir / c.file);
      ASSERT_TRUE(r) << c.file << ": " << r.error().Message();
      EXPECT_EQ(Read(dir / c.file), "secret") << c.file;
      EXPECT_EQ(OwnerOf(dir / c.file), c.wantOwner) << c.file;
      EXPECT_EQ(Mode(dir / c.file), c.want) << c.file;
      EXPECT_EQ(fs::hard_link_count(dir / c.file), 1u) << c.file;
      if (c.wantOwner == c.owner) {
        EXPECT_EQ(GroupOf(dir / c.file), c.group) << c.file;
      }
    }
    if (c.alsoLinkedAt != nullptr) {
      EXPECT_EQ(Read(dir / c.alsoLinkedAt), "theirs") << c.file;
      EXPECT_EQ(Mode(dir / c.alsoLinkedAt), c.mode) << c.file;
      EXPECT_EQ(OwnerOf(dir / c.alsoLinkedAt), c.owner) << c.file;
    }
  }
  EXPECT_EQ(Folder::NamesIn(dir / "theirs"),
            (std::vector<std::string>{"conf", "grouped.conf", "linked.conf", "linked.conf.orig", "open", "private",
                                      "root.conf", "svc.conf"}));
  EXPECT_EQ(Folder::NamesIn(dir / "theirs/conf"), std::vector<std::string>{"db.conf"});
}

// A file mounted on its own cannot be renamed over: its new content is
// written in place. This account's own file takes the mode asked for;
// another account's keeps its bits and owner, and where another account
// can change its folder it gets nothing.
TEST(WriteFileAtomicOrInPlace, AnotherAccountsMountedFileTakesNoMode) {
  SKIP_UNLESS_ROOT_AND_OTHER_ACCOUNT();
  Plants dir;
  dir.File("own/mine", 0, 0644);
  dir.File("own/theirs", dir.other, 0640);
  dir.File("app/theirs", dir.other, 0640);
  const std::string got = test_env::InChildNamespaces([&dir] {
    std::string out;
    for (const char* f : {"own/mine", "own/theirs", "app/theirs"}) {
      if (::mount((dir / f).c_str(), (dir / f).c_str(), nullptr, MS_BIND, nullptr) != 0) {
        out += std::string(f) + ": bind: " + std::strerror(errno) + "\n";
        continue;
      }
      auto r = WriteFileAtomicOrInPlace(dir / f, "secret", 0600);
      out += std::string(f) + ": " + (r ? "ok" : r.error().Message()) + "\n";
    }
    return out;
  });
  if (got.starts_with(test_env::kNoNamespace)) MORVELIN_SKIP_UNLESS_CI(got);
  EXPECT_EQ(got, "own/mine: ok\nown/theirs: ok\napp/theirs: open " + (dir / "app/theirs") +
                     ": refusing to write to a file owned by another account (uid " + std::to_string(dir.other) +
                     ") in a folder another account can write\n");
  EXPECT_EQ(Read(dir / "own/mine"), "secret");
  EXPECT_EQ(Mode(dir / "own/mine"), 0600);
  EXPECT_EQ(Read(dir / "own/theirs"), "secret");
  EXPECT_EQ(Mode(dir / "own/theirs"), 0640);
  EXPECT_EQ(Read(dir / "app/theirs"), "theirs");
  EXPECT_EQ(Mode(dir / "app/theirs"), 0640);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "own/theirs").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, dir.other);
  EXPECT_EQ(dir.dir.Names(), (std::vector<std::string>{"app", "own", "shared", "theirs"}));
}

// A file mounted on its own is written in place without being emptied on
// the way: on a file system with no room for the new bytes the write fails
// and the old bytes stay whole; new bytes shorter than the old replace them
// exactly (the length set after them).
TEST(WriteFileAtomicOrInPlace, AMountedFileWithNoRoomKeepsItsOldBytesWhole) {
  Folder dir;
  std::filesystem::create_directory(dir / "small");
  std::ofstream(dir / "db.conf") << "placeholder";
  const std::string target = dir / "db.conf";
  const std::string source = dir / "small/db.conf";
  const std::string old = "old-content-Qv7Ns2Lx9T";
  const std::string got = test_env::InChildNamespaces([&] {
    std::string out;
    if (::mount("tmpfs", (dir / "small").c_str(), "tmpfs", 0, "size=16k,mode=0700") != 0)
      return std::string("tmpfs: ") + std::strerror(errno);
    std::ofstream(source) << old;
    if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
      return std::string("bind: ") + std::strerror(errno);
    const int fill = ::open((dir / "small/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const std::string block(4096, 'f');
    while (fill >= 0 && ::write(fill, block.data(), block.size()) > 0) {
    }
    if (fill >= 0) ::close(fill);
    auto big = WriteFileAtomicOrInPlace(target, std::string(64 << 10, 'n'), 0600);
    out += "big: " + (big ? std::string("ok") : big.error().Message()) + "; " + Read(source) + "\n";
    auto small = WriteFileAtomicOrInPlace(target, "new", 0600);
    out += "small: " + (small ? std::string("ok") : small.error().Message()) + "; " + Read(source) + "\n";
    return out;
  });
  if (got.starts_with(test_env::kNoNamespace)) MORVELIN_SKIP_UNLESS_CI(got);
  EXPECT_EQ(got, "big: write " + target + ": no space left on device; " + old + "\nsmall: ok; new\n");
  EXPECT_EQ(Read(target), "placeholder");
}

// A file mounted on its own is written in place; a FIFO put at its name
// just before that open is refused at once, not waited on for a reader
// (the run would otherwise hang for ever), and gets nothing.
void MountedFileToFifo(const std::string& target) {
  if (::umount2(target.c_str(), MNT_DETACH) != 0 || ::unlink(target.c_str()) != 0 ||
      ::mkfifo(target.c_str(), 0600) != 0)
    std::fprintf(stderr, "replacing %s: %s\n", target.c_str(), std::strerror(errno));
}

TEST(WriteFileAtomicOrInPlace, AFifoPutAtTheNameBeforeTheInPlaceOpenIsNotWaitedOn) {
  Folder dir;
  std::ofstream(dir / "db.conf") << "old";
  const std::string target = dir / "db.conf";
  const std::string got = test_env::InChildNamespaces([&target] {
    ::alarm(20);
    if (::mount(target.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
      return std::string("bind: ") + std::strerror(errno);
    SetBeforeInPlaceOpenForTests(&MountedFileToFifo);
    auto r = WriteFileAtomicOrInPlace(target, "secret", 0600);
    return r ? std::string("ok") : r.error().Message();
  });
  if (got.starts_with(test_env::kNoNamespace)) MORVELIN_SKIP_UNLESS_CI(got);
  EXPECT_EQ(got, "open " + target + ": the file was replaced while it was being opened");
  EXPECT_TRUE(fs::is_fifo(target));
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"db.conf"});
}

// kKeepMode: a regular file keeps its bits across a rewrite, a new one gets
// the mode asked for. kNoWaitForReader: a FIFO nobody reads is refused at
// once and left a FIFO; with a reader it is written in place.
TEST(OutputFile, KeepModeAndNoWaitForReader) {
  Folder dir;
  auto write = [](const std::string& target, std::string_view data) -> Result<void> {
    MORVELIN_TRY(out, OutputFile::Open(target, {".", ".w.morvelin-tmp-XXXXXX"}, 0600, nullptr,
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
  auto alone = OutputFile::Open(dir / "fifo", {".", ".w.morvelin-tmp-XXXXXX"}, 0600, &failure, OutputFile::kNoWaitForReader);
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
      auto out = OutputFile::Open(dir / "target", kWholeFileTemporary);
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
        auto out = OutputFile::Open(dir / "target", kWholeFileTemporary);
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

// Work that answers some of the signals by its own end takes them from the
// deferral: End hands a recorded one of them back and the process goes on
// (exit code 4, its files its own to remove); another recorded signal comes
// back at End, files removed; after End a signal ends the process at once.
// A signal recorded just before the deferral ends is answered all the same,
// once, before End returns: whoever reads the wake (the watcher, or End
// itself once the watcher has gone), the user is told what was waited for.
TEST(SignalDeferral, ASignalJustBeforeTheEndIsAnsweredOnceBeforeEndReturns) {
  // Many runs, so that each side of the race is taken.
  for (int run = 0; run < 40; ++run) {
    SCOPED_TRACE(run);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(report[0]);
      {
        SignalDeferral deferral([fd = report[1]] { (void)!::write(fd, "f", 1); });
        ::raise(SIGTERM);
        const int got = deferral.End({SIGTERM});
        (void)!::write(report[1], got == SIGTERM ? "e" : "x", 1);
      }
      _exit(0);
    }
    ::close(report[1]);
    std::string seen;
    char c = 0;
    while (::read(report[0], &c, 1) == 1) seen += c;
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(seen, "fe");
  }
}

TEST(SignalDeferral, EndHandsBackTheSignalsTheWorkAnswersAndRaisesTheOthers) {
  struct Case {
    const char* name;
    int recorded;     // raised under the deferral; 0 for none
    int after;        // raised once End returned; 0 for none
    int endedBy;      // the signal that ends the process; 0 for its own exit 4
    char handedBack;  // what End returned, as the child reports it; 0 for no report
  } cases[] = {
      {"SIGINT, answered", SIGINT, 0, 0, static_cast<char>(SIGINT)},
      {"SIGTERM, answered", SIGTERM, 0, 0, static_cast<char>(SIGTERM)},
      {"nothing recorded", 0, 0, 0, 'z'},
      {"SIGHUP, not answered", SIGHUP, 0, SIGHUP, 0},
      {"SIGQUIT, not answered", SIGQUIT, 0, SIGQUIT, 0},
      {"SIGINT answered, then SIGTERM", SIGINT, SIGTERM, SIGTERM, static_cast<char>(SIGINT)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder dir;
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(report[0]);
      rlimit noCore{0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);
      {
        SignalDeferral deferral;
        TempFileRegistration kept(dir / "partial");
        std::ofstream(dir / "partial") << "part";
        if (c.recorded != 0) ::raise(c.recorded);
        for (int i = 0; i < 500 && c.recorded != 0 && !deferral.Token().stop_requested(); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int got = deferral.End({SIGINT, SIGTERM});
        const char what = got == 0 ? 'z' : static_cast<char>(got);
        (void)!::write(report[1], &what, 1);
        if (c.after != 0) ::raise(c.after);
      }
      _exit(4);
    }
    ::close(report[1]);
    char what = 0;
    const ssize_t n = ::read(report[0], &what, 1);
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (c.endedBy == 0) {
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WEXITSTATUS(status), 4);
      EXPECT_EQ(dir.Names(), std::vector<std::string>{"partial"});
    } else {
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), c.endedBy);
      EXPECT_TRUE(dir.Names().empty());
    }
    EXPECT_EQ(n, c.handedBack == 0 ? 0 : 1);
    if (c.handedBack != 0) {
      EXPECT_EQ(what, c.handedBack);
    }
  }
}

// The last words go to standard output when a terminating signal ends the
// process, also one a deferral held back until they were set; released, or
// replaced, they are not written; the process still ends by the signal.
TEST(SignalLastWords, ATerminatingSignalWritesThemAndStillKills) {
  enum class How { Held, Released, Replaced, Swapped, AfterOpenLine, Deferred };
  struct Case {
    How how;
    int sig;
    std::string out;
  };
  std::vector<Case> cases;
  for (int sig : kCleanupSignals) cases.push_back({How::Held, sig, "the record sEcr3t-Lw4Qz8Tn2\n"});
  cases.push_back({How::Released, SIGTERM, ""});
  cases.push_back({How::Replaced, SIGHUP, "the newer record\n"});
  cases.push_back({How::Swapped, SIGTERM, "the newer record\n"});
  cases.push_back({How::AfterOpenLine, SIGQUIT, "a line begun\nthe record sEcr3t-Lw4Qz8Tn2\n"});
  cases.push_back({How::Deferred, SIGINT, "the record sEcr3t-Lw4Qz8Tn2\n"});
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.sig));
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      rlimit noCore{0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      if (c.how == How::Deferred) {
        std::optional<SignalDeferral> deferral(std::in_place);
        ::raise(c.sig);
        SignalLastWords words("the record sEcr3t-Lw4Qz8Tn2\n");
        deferral.reset();  // the signal comes back here
        _exit(4);
      }
      if (c.how == How::AfterOpenLine) {
        StandardOutputWriteBegins();
        (void)!::write(STDOUT_FILENO, "a line begun", 12);
        StandardOutputWritten("a line begun");
      }
      SignalLastWords words("the record sEcr3t-Lw4Qz8Tn2\n");
      if (c.how == How::Released) words.Release();
      if (c.how == How::Swapped) words.Replace("the newer record\n");
      std::optional<SignalLastWords> newer;
      if (c.how == How::Replaced) newer.emplace("the newer record\n");
      ::raise(c.sig);
      _exit(3);
    }
    ::close(out[1]);
    const test_env::ChildEnd end = test_env::ReadUntilChildEnds(pid, out[0]);
    ASSERT_EQ(end.reaped, pid);
    ASSERT_TRUE(WIFSIGNALED(end.status)) << end.status;
    EXPECT_EQ(WTERMSIG(end.status), c.sig);
    EXPECT_EQ(end.out, c.out);
  }
}

// How a process whose last words are `text` (kept at `keep`, "" for none)
// ended when SIGTERM came, with its standard output on `out` and its
// standard error on a pipe: how it ended, and what standard error got.
// `onAThread`: the signal is taken by a thread other than the main one.
// StartWithLastWords starts it (its pid and the read end of its standard
// error), EndWithLastWords also waits for its end.
std::pair<pid_t, int> StartWithLastWords(const std::string& text, const std::string& keep, int out,
                                         bool onAThread = false) {
  int err[2];
  if (::pipe(err) != 0) return {-1, -1};
  const pid_t pid = ::fork();
  if (pid == 0) {
    rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    ::close(err[0]);
    ::close(err[1]);
    SignalLastWords words(text, keep);
    if (!onAThread) {
      ::raise(SIGTERM);
      _exit(3);
    }
    // The main thread takes no SIGTERM: the other one ends the process,
    // and the main one, which the system gives a process's alarm to, is
    // idle meanwhile.
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &term, nullptr);
    std::thread ender([] {
      sigset_t none;
      sigemptyset(&none);
      ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
      ::kill(::getpid(), SIGTERM);
      for (;;) ::pause();
    });
    for (;;) ::pause();
  }
  ::close(err[1]);
  return {pid, err[0]};
}

test_env::ChildEnd EndWithLastWords(const std::string& text, const std::string& keep, int out,
                                    bool onAThread = false) {
  const auto [pid, err] = StartWithLastWords(text, keep, out, onAThread);
  if (pid < 0) return {};
  return test_env::ReadUntilChildEnds(pid, err);
}

// Last words that the bound cuts (a pipe nobody reads) say so on standard
// error, with both numbers, and where the text is kept: whole, in a new
// owner-only file at the path given; where the path was refused when the
// text was set, or none was given, the line says so and nothing is made.
TEST(SignalLastWords, CutShortTheySaySoAndTheTextIsKept) {
  const std::string text = "the record SECRET-MARKER-3b8e1f6a " + std::string(1 << 20, 'r') + "\n";
  Folder dir;
  ASSERT_EQ(::mkdir((dir / "open").c_str(), 0777), 0);
  ASSERT_EQ(::chmod((dir / "open").c_str(), 0777), 0);
  struct Case {
    std::string name, keep;
    std::string tail;  // what ends the line
    bool kept;
  };
  const std::vector<Case> cases = {
      {"kept", dir / "kept.json", "; it is kept in " + (dir / "kept.json"), true},
      {"no path", "", "; it is kept nowhere", false},
      {"a folder anyone can write", dir / "open/kept.json",
       "; it could not be kept: open " + (dir / "open/kept.json") + ": refused, another account can change it: "
           "the folder " + (dir / "open") + " has mode 0777; fix: chmod 700 " + (dir / "open"),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const test_env::ChildEnd end = EndWithLastWords(text, c.keep, out[1]);
    ::close(out[1]);
    const int took = ::fcntl(out[0], F_GETPIPE_SZ);
    ::close(out[0]);
    ASSERT_TRUE(WIFSIGNALED(end.status)) << end.status;
    EXPECT_EQ(WTERMSIG(end.status), SIGTERM);
    EXPECT_EQ(end.out, "warning: the record was cut after " + std::to_string(took) + " of " +
                           std::to_string(text.size()) + " bytes" + c.tail + "\n");
    if (c.kept) {
      EXPECT_EQ(Read(c.keep), text);
      EXPECT_EQ(Mode(c.keep), 0600);
      ASSERT_EQ(::unlink(c.keep.c_str()), 0);
    }
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"open"});
    EXPECT_TRUE(Folder::NamesIn(dir / "open").empty());
  }
}

// Without /proc a terminal has no description of its own that never waits:
// the last words still reach it, by plain writes each bounded by an alarm.
// Read, the terminal shows them whole; unread, the bound cuts them (also
// where the alarm goes to a thread other than the one writing) and the cut
// is said and the text kept.
TEST(SignalLastWords, WithoutProcATerminalIsWrittenUnderAnAlarm) {
  Folder dir;
  const std::string keep = dir / "kept.json";
  const std::string got = test_env::InChildNamespaces([&] {
    if (::mount("none", "/proc", "tmpfs", 0, "size=64k") != 0)
      return std::string("mount /proc: ") + std::strerror(errno);
    std::string report;
    struct Case {
      std::string name;
      size_t size;
      bool read, onAThread;
    };
    for (const Case& c : {Case{"read", 100000, true, false}, Case{"unread", 1 << 20, false, false},
                          Case{"unread, the alarm elsewhere", 1 << 20, false, true}}) {
      const std::string text = std::string(c.size - 1, 't') + "\n";
      int master = -1, slave = -1;
      if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return std::string("openpty failed");
      termios raw{};
      ::tcgetattr(slave, &raw);
      ::cfmakeraw(&raw);
      ::tcsetattr(slave, TCSANOW, &raw);
      std::string shown;
      const auto begun = std::chrono::steady_clock::now();
      // The reader starts once the process forked, so that it forks with
      // one thread.
      const auto [pid, err] = StartWithLastWords(text, keep, slave, c.onAThread);
      if (pid < 0) return std::string("fork failed");
      std::thread reader;
      if (c.read) {
        reader = std::thread([&] {
          char buf[65536];
          for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) shown.append(buf, static_cast<size_t>(n));
        });
      }
      const test_env::ChildEnd end = test_env::ReadUntilChildEnds(pid, err);
      const auto took = std::chrono::steady_clock::now() - begun;
      ::close(slave);
      if (c.read) {
        reader.join();
      } else {
        (void)::fcntl(master, F_SETFL, O_NONBLOCK);
        char buf[65536];
        for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) shown.append(buf, static_cast<size_t>(n));
      }
      ::close(master);
      report += c.name + ": " + (WIFSIGNALED(end.status) ? strsignal(WTERMSIG(end.status)) : "exited");
      report += shown == text                             ? ", the whole text shown"
                : !shown.empty() && text.starts_with(shown) ? ", a head shown"
                                                             : ", not the text shown";
      if (std::chrono::duration_cast<std::chrono::seconds>(took).count() > 8) report += ", late";
      const std::string cut = "warning: the record was cut after " + std::to_string(shown.size()) + " of " +
                              std::to_string(text.size()) + " bytes; it is kept in " + keep + "\n";
      report += end.out.empty() ? ", nothing said" : end.out == cut ? ", the cut said" : ", said: " + end.out;
      std::ifstream in(keep, std::ios::binary);
      std::string kept((std::istreambuf_iterator<char>(in)), {});
      report += kept == text ? ", kept whole\n" : kept.empty() ? ", not kept\n" : ", kept cut\n";
      ::unlink(keep.c_str());
    }
    return report;
  });
  if (got.starts_with(test_env::kNoNamespace)) MORVELIN_SKIP_UNLESS_CI(got);
  EXPECT_EQ(got,
            "read: Terminated, the whole text shown, nothing said, not kept\n"
            "unread: Terminated, a head shown, the cut said, kept whole\n"
            "unread, the alarm elsewhere: Terminated, a head shown, the cut said, kept whole\n");
}

// A child held for the ending is ended and reaped before the process ends
// by the signal; one taken back is left alone.
TEST(ChildEndsWithProcess, ATerminatingSignalEndsTheHeldChildFirst) {
  for (const bool takenBack : {false, true}) {
    SCOPED_TRACE(takenBack ? "taken back" : "held");
    int report[2], go[2];
    ASSERT_EQ(::pipe(report), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(report[0]);
      ::close(go[1]);
      const pid_t child = ::fork();
      if (child == 0) {
        ::pause();
        ::_exit(0);
      }
      const int slot = HoldChildForEnd(child);
      if (slot < 0) ::_exit(2);
      if (takenBack && !TakeBackChild(slot)) ::_exit(3);
      (void)!::write(report[1], &child, sizeof child);
      char c = 0;
      (void)!::read(go[0], &c, 1);  // once the test holds the child
      ::raise(SIGTERM);
      ::_exit(4);
    }
    ::close(report[1]);
    ::close(go[0]);
    pid_t child = -1;
    ASSERT_EQ(::read(report[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
    ::close(report[0]);
    const int held = local_server::HoldProcess(child);
    ASSERT_GE(held, 0);
    ::close(go[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    // Held, it ended before its parent did; taken back, it lives on.
    EXPECT_EQ(local_server::Ended(held), !takenBack);
    if (takenBack) {
      EXPECT_TRUE(local_server::Signal(held, SIGKILL));
      EXPECT_TRUE(local_server::Ended(held, 60000));
    }
    ::close(held);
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
  EXPECT_TRUE(RemoveTempFile(path));
  ::rmdir(dir);
}

// ReadRegularFile: what is no regular file once opened is refused unread
// and never waited on (a FIFO with no writer, a link to an endless device,
// a folder); a regular file, also through a link, is read to its limit.
TEST(ReadRegularFile, RefusesWhatIsNoRegularFileAtOnce) {
  char dir[] = "/tmp/fsutil-test-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string d = dir;
  ASSERT_EQ(::mkfifo((d + "/fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", (d + "/zero").c_str()), 0);
  ASSERT_EQ(::mkdir((d + "/folder").c_str(), 0700), 0);
  ASSERT_TRUE(WriteFileAtomic(d + "/file", "abc"));
  ASSERT_EQ(::symlink((d + "/file").c_str(), (d + "/link").c_str()), 0);
  for (const char* name : {"fifo", "zero", "folder"}) {
    bool tooLarge = true;
    auto r = ReadRegularFile(d + "/" + name, 1 << 20, &tooLarge);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().Message(), "open " + d + "/" + name + ": not a regular file");
    EXPECT_FALSE(tooLarge) << name;
  }
  EXPECT_EQ(ReadRegularFile(d + "/file", 3).value_or("?"), "abc");
  EXPECT_EQ(ReadRegularFile(d + "/link", 3).value_or("?"), "abc");
  bool tooLarge = false;
  auto over = ReadRegularFile(d + "/file", 2, &tooLarge);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().Message(), "read " + d + "/file: file is larger than 2 bytes");
  EXPECT_TRUE(tooLarge);
  EXPECT_EQ(ReadRegularFile(d + "/none", 3).error().Message(),
            "open " + d + "/none: no such file or directory");
  std::filesystem::remove_all(d);
}

// A path or a user's name a message quotes shows its control characters and
// line ends escaped, while the file itself is the one named.
TEST(FileMessages, QuoteAPathOrANameEscaped) {
  char dir[] = "/tmp/fsutil-test-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string d = dir;
  const std::string controls = "\x1b]0;mv-title-F2w\a\nmv-line-F2w";
  const std::string shown = R"(\x1b]0;mv-title-F2w\a\nmv-line-F2w)";
  ASSERT_EQ(::mkfifo((d + "/fifo" + controls).c_str(), 0600), 0);
  ASSERT_TRUE(WriteFileAtomic(d + "/file" + controls, "abc"));
  ASSERT_EQ(ReadRegularFile(d + "/file" + controls, 3).value_or("?"), "abc");
  const struct {
    const char* what;
    Result<std::string> got;
    std::string message;
  } cases[] = {
      {"a missing file", ReadFile(d + "/none" + controls),
       "open " + d + "/none" + shown + ": no such file or directory"},
      {"no regular file", ReadRegularFile(d + "/fifo" + controls, 1 << 20),
       "open " + d + "/fifo" + shown + ": not a regular file"},
      {"a file past its limit", ReadRegularFile(d + "/file" + controls, 2),
       "read " + d + "/file" + shown + ": file is larger than 2 bytes"},
      {"an unknown user", UserHomeByName("mv-nobody" + controls), "user: unknown user mv-nobody" + shown},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.got) << c.what;
    EXPECT_EQ(c.got.error().Message(), c.message) << c.what;
  }
  std::filesystem::remove_all(d);
}

// The gate's own roads (a judged removal or rename, a found file opened)
// name the path they were given escaped as well: no control character of a
// name reaches a message raw.
TEST(FileMessages, TheGatesRoadsQuoteAPathEscaped) {
  Folder dir;
  const std::string d = dir.Path();
  const std::string controls = "\x1b]0;mv-title-G7q\a\nmv-line-G7q";
  const std::string shown = R"(\x1b]0;mv-title-G7q\a\nmv-line-G7q)";
  ASSERT_EQ(::mkfifo((d + "/fifo" + controls).c_str(), 0600), 0);
  auto found = OpenFoundFile(d + "/fifo" + controls);
  if (found) ::close(*found);
  const struct {
    const char* what;
    Result<void> got;
    std::string names;
  } cases[] = {
      {"a removal of a missing file", RemoveTempFile(d + "/none" + controls), d + "/none" + shown},
      {"a rename of a missing file", RenameOwnFile(d + "/none" + controls, d + "/to" + controls),
       d + "/none" + shown},
      {"a found file that is a FIFO", found ? Result<void>{} : Result<void>(std::unexpected(found.error())),
       d + "/fifo" + shown},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.got) << c.what;
    const std::string m = c.got.error().Message();
    EXPECT_NE(m.find(c.names), std::string::npos) << c.what << ": " << m;
    EXPECT_TRUE(
        std::none_of(m.begin(), m.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x20; }))
        << c.what << ": " << m;
  }
}

// WriteRegularFile: what stands at the name and is no regular file (a FIFO
// nobody reads, a link to a device or to a FIFO, a folder) is refused at
// once, left as it stands; a regular file, also through a link, is
// replaced whole with the mode asked for.
TEST(WriteRegularFile, RefusesWhatIsNoRegularFileUnopened) {
  Folder dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/null", (dir / "null").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "fifo").c_str(), (dir / "to-fifo").c_str()), 0);
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0700), 0);
  for (const char* name : {"fifo", "null", "to-fifo", "folder"}) {
    bool openFailed = false;
    auto r = WriteRegularFile(dir / name, "secret", 0600, &openFailed);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().Message(), "open " + (dir / name) + ": not a regular file");
    EXPECT_TRUE(openFailed) << name;
  }
  EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
  EXPECT_TRUE(fs::is_symlink(dir / "null"));
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
  std::ofstream(dir / "file") << "old";
  ASSERT_EQ(::symlink((dir / "file").c_str(), (dir / "link").c_str()), 0);
  ASSERT_TRUE(WriteRegularFile(dir / "file", "new", 0640));
  EXPECT_EQ(Read(dir / "file"), "new");
  EXPECT_EQ(Mode(dir / "file"), 0640);
  ASSERT_TRUE(WriteRegularFile(dir / "fresh", "made", 0600));
  EXPECT_EQ(Read(dir / "fresh"), "made");
  EXPECT_EQ(Mode(dir / "fresh"), 0600);
  ASSERT_TRUE(WriteRegularFile(dir / "link", "through", 0600));
  EXPECT_EQ(Read(dir / "link"), "through");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"fifo", "file", "folder", "fresh", "link", "null", "to-fifo"}));
}

void FileToFifo(const std::string& target) {
  if (::unlink(target.c_str()) != 0 || ::mkfifo(target.c_str(), 0600) != 0)
    std::fprintf(stderr, "replacing %s: %s\n", target.c_str(), std::strerror(errno));
}

// A FIFO put at the name after the look is never opened: the new file
// replaces it, and the write does not wait for a reader.
TEST(WriteRegularFile, AFifoPutAtTheNameMeanwhileIsReplaced) {
  Folder dir;
  std::ofstream(dir / "profile") << "old";
  SetAfterWalkForTests(&FileToFifo);
  auto r = WriteRegularFile(dir / "profile", "new", 0600);
  SetAfterWalkForTests(nullptr);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "profile")));
  EXPECT_EQ(Read(dir / "profile"), "new");
  EXPECT_EQ(Mode(dir / "profile"), 0600);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"profile"});
}

using test_env::OpenWatch;

// What is no regular file is looked at before it is opened and never
// opened: a FIFO, a link to one, a device of the test's own and a link to
// it are refused without an open of theirs (which a FIFO's writer or a
// device's driver would see), by ReadRegularFile and ReadOwnFile alike.
TEST(ReadRegularFile, WhatIsNoRegularFileIsRefusedUnopened) {
  Folder dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink((dir / "fifo").c_str(), (dir / "to-fifo").c_str()), 0);
  std::vector<std::pair<std::string, std::string>> cases{{"fifo", "fifo"}, {"to-fifo", "fifo"}};
  if (::mknod((dir / "null").c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0) {
    ASSERT_EQ(::symlink((dir / "null").c_str(), (dir / "to-null").c_str()), 0);
    cases.insert(cases.end(), {{"null", "null"}, {"to-null", "null"}});
  }
  for (const auto& [name, object] : cases) {
    OpenWatch watch(dir / object);
    ASSERT_TRUE(watch.Ready()) << name;
    EXPECT_EQ(ReadRegularFile(dir / name, 1 << 20).error().Message(), "open " + (dir / name) + ": not a regular file");
    EXPECT_EQ(ReadOwnFile(dir / name).error().Message(), "open " + (dir / name) + ": not a regular file");
    EXPECT_EQ(ReadOwnFile(dir / name, dir / "").error().Message(), "open " + (dir / name) + ": not a regular file");
    EXPECT_FALSE(watch.Opened()) << name << " was opened";
  }
}

// A home made of folders: home/.morvelin/profiles/default.toml, every
// folder 0700, the file 0600, and a dotfile beside it in home/dotfiles.
struct OwnHome {
  Folder top;
  std::string home = top / "home", dir = home + "/.morvelin", profiles = dir + "/profiles",
              file = profiles + "/default.toml", dotfiles = home + "/dotfiles";
  OwnHome() {
    for (const auto& d : {home, dir, profiles, dotfiles}) EXPECT_EQ(::mkdir(d.c_str(), 0700), 0);
    EXPECT_TRUE(WriteFileAtomic(file, "[default]\n", 0600));
    EXPECT_TRUE(WriteFileAtomic(dotfiles + "/settings", "dns = 'x'\n", 0600));
  }
};

// A file of the home that another account can change is refused, naming
// what lets it and the fix: a folder from the home down to the file with a
// group or world write bit (sticky or not), the home included; a folder
// above the home is not judged, and a file outside the home is judged from
// "/". Put right, the file is read.
// A settings file replaced between the look at it and its open, as another
// run of the program renames its new copy into place, is looked at again
// and read as it is now; only one replaced at every look fails, named.
int gReplacementsLeft = 0;
void ReplaceByRename(const std::string& path) {
  if (gReplacementsLeft == 0) return;
  --gReplacementsLeft;
  const std::string fresh = path + ".new";
  std::ofstream(fresh) << "written by the other run " << gReplacementsLeft;
  if (::rename(fresh.c_str(), path.c_str()) != 0) std::fprintf(stderr, "rename: %s\n", std::strerror(errno));
}

TEST(ReadOwnFile, AFileReplacedWhileItIsOpenedIsLookedAtAgain) {
  Folder home;
  const std::string path = home / "settings";
  struct Case {
    int replacements;
    std::string want;
  } cases[] = {
      {1, "written by the other run 0"},
      {7, "written by the other run 0"},
      {1000, "open " + path + ": the file was replaced while it was being opened"},
  };
  SetBeforeSeenOpenForTests(&ReplaceByRename);
  for (const auto& c : cases) {
    for (const std::string& within : {std::string(), std::string(home / "")}) {
      std::ofstream(path) << "first";
      gReplacementsLeft = c.replacements;
      auto got = ReadOwnFile(path, within);
      EXPECT_EQ(got ? *got : got.error().Message(), c.want) << c.replacements << " replacements, home " << within;
    }
  }
  SetBeforeSeenOpenForTests(nullptr);
  gReplacementsLeft = 0;
  EXPECT_EQ(home.Names(), std::vector<std::string>{"settings"});
}

TEST(ReadOwnFile, AFileAnotherAccountCanChangeIsRefusedWithTheFix) {
  OwnHome h;
  const std::string prefix = "open " + h.file + ": refused, another account can change it: ";
  const struct {
    std::string folder;
    mode_t mode;
    std::string text;
  } cases[] = {
      {h.profiles, 0777, "0777"}, {h.profiles, 01777, "1777"}, {h.dir, 0722, "0722"}, {h.home, 0777, "0777"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(::chmod(c.folder.c_str(), c.mode), 0);
    auto r = ReadOwnFile(h.file, h.home);
    ASSERT_FALSE(r) << c.folder << " " << c.text;
    EXPECT_EQ(r.error().Message(),
              prefix + "the folder " + c.folder + " has mode " + c.text + "; fix: chmod 700 " + c.folder);
    // Without a home the file is judged from "/", by the same rule.
    EXPECT_TRUE(ReadOwnFile(h.file).error().Message().starts_with(prefix + "the folder " + c.folder + " has mode " +
                                                                  c.text + "; fix: "))
        << ReadOwnFile(h.file).error().Message();
    ASSERT_EQ(::chmod(c.folder.c_str(), 0700), 0);
    EXPECT_EQ(ReadOwnFile(h.file, h.home).value_or("?"), "[default]\n");
  }
  // Above the home nothing is judged: the home may sit in any folder.
  ASSERT_EQ(::chmod((h.top / "").c_str(), 0777), 0);
  EXPECT_EQ(ReadOwnFile(h.file, h.home).value_or("?"), "[default]\n");
  EXPECT_EQ(ReadOwnFile(h.file, h.home + "/").value_or("?"), "[default]\n");
  // A file outside the home is judged from "/", so that folder counts.
  Folder elsewhere;
  ASSERT_TRUE(WriteFileAtomic(elsewhere / "customer_fragments.json", "{}", 0600));
  ASSERT_EQ(::chmod((elsewhere / "").c_str(), 0777), 0);
  const std::string at = elsewhere / "";
  EXPECT_EQ(ReadOwnFile(elsewhere / "customer_fragments.json", h.home).error().Message(),
            "open " + (elsewhere / "customer_fragments.json") +
                ": refused, another account can change it: the folder " + at.substr(0, at.size() - 1) +
                " has mode 0777; fix: chmod 700 " + at.substr(0, at.size() - 1));
  ASSERT_EQ(::chmod((elsewhere / "").c_str(), 0700), 0);
  EXPECT_EQ(ReadOwnFile(elsewhere / "customer_fragments.json", h.home).value_or("?"), "{}");
  // A missing file is missing, as ever.
  EXPECT_EQ(ReadOwnFile(h.profiles + "/none.toml", h.home).error().Message(),
            "open " + h.profiles + "/none.toml: no such file or directory");
}

// Under umask 002, a home, its folders (0775) and a profile (0664) whose
// group is the owner's private group are read: nobody else is in that
// group. Given a group that holds another account, each is refused, naming
// it, its group and what fails the rule, with the fix chmod g-w; with an
// ACL that lets another account write, the same. Put back, the file is read
// again.
TEST(ReadOwnFile, TheOwnersPrivateGroupMayWriteAndNoOtherGroup) {
  if (::geteuid() != 0) MORVELIN_SKIP_UNLESS_CI("giving a file a group this account is not in takes root");
  const group* admins = ::getgrnam("morvelin-inv-group");
  if (admins == nullptr || OtherAccount() == nullptr)
    MORVELIN_SKIP_UNLESS_CI("no group morvelin-inv-group (scripts/test-accounts makes it)");
  ASSERT_TRUE(OwnersPrivateGroup(::geteuid(), ::getegid())) << "this account's group holds another account here";
  const gid_t own = ::getegid(), shared = admins->gr_gid;
  OwnHome h;
  for (const auto& d : {h.home, h.dir, h.profiles}) ASSERT_EQ(::chmod(d.c_str(), 0775), 0);
  ASSERT_EQ(::chmod(h.file.c_str(), 0664), 0);
  EXPECT_EQ(ReadOwnFile(h.file, h.home).value_or("?"), "[default]\n");
  EXPECT_EQ(ReadOwnFile(h.file).value_or("?"), "[default]\n");
  const std::string prefix = "open " + h.file + ": refused, another account can change it: ";
  const std::string rule = ", and group morvelin-inv-group, which is not the private group of its owner: its name is "
                           "not its owner's (" + std::string(::getpwuid(::geteuid())->pw_name) + ")";
  const struct {
    std::string path;
    bool file;
    std::string mode;
  } cases[] = {{h.home, false, "0775"}, {h.dir, false, "0775"}, {h.profiles, false, "0775"}, {h.file, true, "0664"}};
  for (const auto& c : cases) {
    ASSERT_EQ(::chown(c.path.c_str(), static_cast<uid_t>(-1), shared), 0);
    EXPECT_EQ(ReadOwnFile(h.file, h.home).error().Message(),
              prefix + (c.file ? "the file " : "the folder ") + c.path + " has mode " + c.mode + rule +
                  "; fix: chmod g-w " + c.path)
        << c.path;
    ASSERT_EQ(::chown(c.path.c_str(), static_cast<uid_t>(-1), own), 0);
    EXPECT_EQ(ReadOwnFile(h.file, h.home).value_or("?"), "[default]\n") << c.path;
  }
  // The file's own group bits alike, judged from "/" as well.
  for (const auto& [mode, text] : {std::pair{mode_t{0620}, "0620"}, std::pair{mode_t{0660}, "0660"}}) {
    ASSERT_EQ(::chmod(h.file.c_str(), mode), 0);
    EXPECT_EQ(ReadOwnFile(h.file).value_or("?"), "[default]\n") << text;
    ASSERT_EQ(::chown(h.file.c_str(), static_cast<uid_t>(-1), shared), 0);
    const std::string want = prefix + "the file " + h.file + " has mode " + text + rule + "; fix: chmod g-w " + h.file;
    EXPECT_EQ(ReadOwnFile(h.file, h.home).error().Message(), want);
    EXPECT_EQ(ReadOwnFile(h.file).error().Message(), want);
    ASSERT_EQ(::chown(h.file.c_str(), static_cast<uid_t>(-1), own), 0);
  }
  ASSERT_EQ(::chmod(h.file.c_str(), 0664), 0);
  if (std::system("command -v setfacl >/dev/null") != 0)
    MORVELIN_SKIP_UNLESS_CI("no setfacl (scripts/install-deps installs acl)");
  ASSERT_TRUE(SetFacl("-m u:morvelin-inv-alice:rwx", h.profiles));
  EXPECT_EQ(ReadOwnFile(h.file, h.home).error().Message(),
            prefix + "the folder " + h.profiles +
                " has mode 0775, and an ACL that may let other accounts write it; fix: chmod 700 " + h.profiles);
  ASSERT_TRUE(SetFacl("-b", h.profiles));
  EXPECT_EQ(ReadOwnFile(h.file, h.home).value_or("?"), "[default]\n");
}

// A link to a dotfile of the user's is followed and its target judged too:
// read where the target's folders are the user's alone, refused naming the
// target's folder where another account can write it.
TEST(ReadOwnFile, ALinkToADotfileIsReadWhereItsTargetIsTheUsers) {
  OwnHome h;
  ASSERT_EQ(::symlink((h.dotfiles + "/settings").c_str(), (h.dir + "/settings").c_str()), 0);
  EXPECT_EQ(ReadOwnFile(h.dir + "/settings", h.home).value_or("?"), "dns = 'x'\n");
  ASSERT_EQ(::chmod(h.dotfiles.c_str(), 0757), 0);
  EXPECT_EQ(ReadOwnFile(h.dir + "/settings", h.home).error().Message(),
            "open " + h.dir + "/settings: refused, another account can change it: the folder " + h.dotfiles +
                " has mode 0757; fix: chmod 700 " + h.dotfiles);
}

// Files and folders of another account's: the file, a folder on the way,
// a link's target and a link on the way are refused naming their owner and
// the fix; where that account owns the home (a run under sudo for it), its
// files and folders there are trusted.
TEST(ReadOwnFile, AnotherAccountsFilesAreRefusedUnlessItOwnsTheHome) {
  SKIP_UNLESS_ROOT_AND_OTHER_ACCOUNT();
  const uid_t other = OtherAccount()->pw_uid;
  const std::string uid = std::to_string(other);
  const std::string you = ::getpwuid(::geteuid())->pw_name;
  const std::string name = OtherAccount()->pw_name;
  {
    OwnHome h;
    const std::string prefix = "open " + h.file + ": refused, another account can change it: ";
    ASSERT_EQ(::chown(h.file.c_str(), other, static_cast<gid_t>(-1)), 0);
    EXPECT_EQ(ReadOwnFile(h.file, h.home).error().Message(),
              prefix + "the file " + h.file + " belongs to uid " + uid + "; fix: chown " + you + " " + h.file +
                  " && chmod 600 " + h.file);
    ASSERT_EQ(::chown(h.file.c_str(), 0, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(::chown(h.profiles.c_str(), other, static_cast<gid_t>(-1)), 0);
    EXPECT_EQ(ReadOwnFile(h.file, h.home).error().Message(),
              prefix + "the folder " + h.profiles + " belongs to uid " + uid + "; fix: chown " + you + " " +
                  h.profiles + " && chmod 700 " + h.profiles);
    ASSERT_EQ(::chown(h.profiles.c_str(), 0, static_cast<gid_t>(-1)), 0);
    EXPECT_EQ(ReadOwnFile(h.file, h.home).value_or("?"), "[default]\n");
    // A link to another account's dotfile.
    ASSERT_EQ(::chown((h.dotfiles + "/settings").c_str(), other, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(::symlink((h.dotfiles + "/settings").c_str(), (h.dir + "/settings").c_str()), 0);
    EXPECT_EQ(ReadOwnFile(h.dir + "/settings", h.home).error().Message(),
              "open " + h.dir + "/settings: refused, another account can change it: the file " + h.dotfiles +
                  "/settings belongs to uid " + uid + "; fix: chown " + you + " " + h.dotfiles +
                  "/settings && chmod 600 " + h.dotfiles + "/settings");
    // Another account's link on the way.
    ASSERT_EQ(::symlink(h.profiles.c_str(), (h.dir + "/p").c_str()), 0);
    ASSERT_EQ(::lchown((h.dir + "/p").c_str(), other, static_cast<gid_t>(-1)), 0);
    EXPECT_EQ(ReadOwnFile(h.dir + "/p/default.toml", h.home).error().Message(),
              "open " + h.dir + "/p/default.toml: refused, another account can change it: the link " + h.dir +
                  "/p belongs to uid " + uid + "; fix: rm " + h.dir + "/p");
  }
  {
    // The home of the other account: its own files there are trusted.
    OwnHome h;
    for (const auto& p : {h.home, h.dir, h.profiles, h.file})
      ASSERT_EQ(::chown(p.c_str(), other, static_cast<gid_t>(-1)), 0);
    EXPECT_EQ(ReadOwnFile(h.file, h.home).value_or("?"), "[default]\n");
    ASSERT_EQ(::chmod(h.profiles.c_str(), 0777), 0);
    EXPECT_EQ(ReadOwnFile(h.file, h.home).error().Message(),
              "open " + h.file + ": refused, another account can change it: the folder " + h.profiles +
                  " has mode 0777; fix: chmod 700 " + h.profiles);
    (void)name;
  }
}

// A name that is a link to a regular file of the user's (a dotfiles
// layout) keeps its link: the file it leads to is replaced whole, in its
// own folder, with the mode asked for, and nothing is left beside either.
// A link to nothing is kept, and the file it names made.
TEST(WriteRegularFile, ALinkToARegularFileIsWrittenThrough) {
  Folder dir;
  ASSERT_EQ(::mkdir((dir / "dotfiles").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((dir / "home").c_str(), 0700), 0);
  std::ofstream(dir / "dotfiles/settings") << "old";
  ASSERT_EQ(::symlink("../dotfiles/settings", (dir / "home/settings").c_str()), 0);
  ASSERT_TRUE(WriteRegularFile(dir / "home/settings", "new", 0600));
  EXPECT_TRUE(fs::is_symlink(dir / "home/settings"));
  EXPECT_EQ(fs::read_symlink(dir / "home/settings"), "../dotfiles/settings");
  EXPECT_EQ(Read(dir / "dotfiles/settings"), "new");
  EXPECT_EQ(Mode(dir / "dotfiles/settings"), 0600);
  EXPECT_EQ(Folder::NamesIn(dir / "home"), std::vector<std::string>{"settings"});
  EXPECT_EQ(Folder::NamesIn(dir / "dotfiles"), std::vector<std::string>{"settings"});
  // Through a link to a link, the file at the end.
  ASSERT_EQ(::symlink((dir / "home/settings").c_str(), (dir / "home/again").c_str()), 0);
  ASSERT_TRUE(WriteRegularFile(dir / "home/again", "newer", 0600));
  EXPECT_TRUE(fs::is_symlink(dir / "home/again"));
  EXPECT_EQ(Read(dir / "dotfiles/settings"), "newer");
  // A link to nothing (a dotfiles checkout not made yet) stays a link; the
  // file it names is made, with the mode asked for.
  ASSERT_EQ(::symlink((dir / "dotfiles/none").c_str(), (dir / "home/dangling").c_str()), 0);
  ASSERT_TRUE(WriteRegularFile(dir / "home/dangling", "made", 0600));
  EXPECT_TRUE(fs::is_symlink(dir / "home/dangling"));
  EXPECT_EQ(Read(dir / "dotfiles/none"), "made");
  EXPECT_EQ(Mode(dir / "dotfiles/none"), 0600);
  EXPECT_EQ(Folder::NamesIn(dir / "dotfiles"), (std::vector<std::string>{"none", "settings"}));
  EXPECT_EQ(Folder::NamesIn(dir / "home"), (std::vector<std::string>{"again", "dangling", "settings"}));
}

// A link to another account's file is not written through (in a folder
// of the user's own, so that only the target's owner decides).
TEST(WriteRegularFile, ALinkToAnotherAccountsFileIsRefused) {
  SKIP_UNLESS_ROOT_AND_OTHER_ACCOUNT();
  Folder dir;
  ASSERT_EQ(::mkdir((dir / "home").c_str(), 0700), 0);
  std::ofstream(dir / "theirs") << "theirs";
  ASSERT_EQ(::chown((dir / "theirs").c_str(), OtherAccount()->pw_uid, static_cast<gid_t>(-1)), 0);
  ASSERT_EQ(::symlink((dir / "theirs").c_str(), (dir / "home/settings").c_str()), 0);
  bool openFailed = false;
  auto r = WriteRegularFile(dir / "home/settings", "mine", 0600, &openFailed);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "open " + (dir / "home/settings") +
                                     ": refusing to write through a link to a file owned by another account (uid " +
                                     std::to_string(OtherAccount()->pw_uid) + ")");
  EXPECT_TRUE(openFailed);
  EXPECT_EQ(Read(dir / "theirs"), "theirs");
  EXPECT_TRUE(fs::is_symlink(dir / "home/settings"));
  EXPECT_EQ(Folder::NamesIn(dir / "home"), std::vector<std::string>{"settings"});
}

// An own file that another account can write by its own mode (a group or
// world write bit) is refused naming the file and the fix, with a home or
// without one, as the secure-shell client refuses such a configuration;
// read and write bits for others alone are not refused.
TEST(ReadOwnFile, AFileOthersCanWriteByItsModeIsRefusedWithTheFix) {
  OwnHome h;
  const struct {
    mode_t mode;
    const char* text;
  } refused[] = {{0666, "0666"}, {0602, "0602"}};
  for (const auto& c : refused) {
    ASSERT_EQ(::chmod(h.file.c_str(), c.mode), 0);
    const std::string want = "open " + h.file + ": refused, another account can change it: the file " + h.file +
                             " has mode " + c.text + "; fix: chmod 600 " + h.file;
    EXPECT_EQ(ReadOwnFile(h.file, h.home).error().Message(), want);
    EXPECT_EQ(ReadOwnFile(h.file).error().Message(), want);
  }
  for (mode_t fine : {0600, 0644, 0640, 0400}) {
    ASSERT_EQ(::chmod(h.file.c_str(), fine), 0);
    EXPECT_EQ(ReadOwnFile(h.file, h.home).value_or("?"), "[default]\n") << std::oct << fine;
  }
  // Through a link, the mode of the file it leads to.
  ASSERT_EQ(::chmod((h.dotfiles + "/settings").c_str(), 0666), 0);
  ASSERT_EQ(::symlink((h.dotfiles + "/settings").c_str(), (h.dir + "/settings").c_str()), 0);
  EXPECT_EQ(ReadOwnFile(h.dir + "/settings", h.home).error().Message(),
            "open " + h.dir + "/settings: refused, another account can change it: the file " + h.dotfiles +
                "/settings has mode 0666; fix: chmod 600 " + h.dotfiles + "/settings");
}

// A file in a shared sticky folder outside the home (/tmp) is refused: the
// fix is to move it, not to close the shared folder.
TEST(ReadOwnFile, AFileInASharedFolderIsRefusedWithTheFixToMoveIt) {
  OwnHome h;
  Folder shared;
  const std::string at = shared / "", folder = at.substr(0, at.size() - 1), file = shared / "customer_fragments.json";
  ASSERT_TRUE(WriteFileAtomic(file, "{}", 0600));
  ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
  const std::string want = "open " + file + ": refused, another account can change it: the folder " + folder +
                           " has mode 1777; fix: move " + file + " into a folder of your own";
  EXPECT_EQ(ReadOwnFile(file, h.home).error().Message(), want);
  EXPECT_EQ(ReadOwnFile(file).error().Message(), want);
  ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
  EXPECT_EQ(ReadOwnFile(file).value_or("?"), "{}");
}

// The home of the own files is found by the gate: SUDO_USER's where it
// names a known account, else HOME.
TEST(HomeOfOwnFiles, TheSudoUsersHomeElseHome) {
  Folder top;
  HomeIs in(top.Path());
  EXPECT_EQ(HomeOfOwnFiles().value_or("?"), top.Path());
  {
    ::morvelin::testing::ScopedEnv sudo("SUDO_USER", "root");
    EXPECT_EQ(HomeOfOwnFiles().value_or("?"), UserHomeByName("root").value_or("!"));
  }
  ::morvelin::testing::ScopedEnv unknown("SUDO_USER", "morvelin-no-such-account-Qz7");
  EXPECT_EQ(HomeOfOwnFiles().value_or("?"), top.Path());
}

// The account's own home is the one the account database names for the
// running account, whatever HOME or SUDO_USER say (a root job, a run under
// sudo and runs given two HOMEs find one), and its per-user folder is
// ".morvelin/" in it.
TEST(AccountHome, TheAccountDatabasesWhateverHomeOrSudoUser) {
  const passwd* pw = ::getpwuid(::geteuid());
  ASSERT_NE(pw, nullptr);
  std::string want = pw->pw_dir;
  while (want.size() > 1 && want.back() == '/') want.pop_back();
  Folder top;
  HomeIs in(top.Path());
  EXPECT_EQ(AccountHome().value_or("?"), want);
  {
    ::morvelin::testing::ScopedEnv sudo("SUDO_USER", "morvelin-inv-alice");
    EXPECT_EQ(AccountHome().value_or("?"), want);
  }
  ::morvelin::testing::ScopedEnv noHome("HOME", nullptr);
  EXPECT_EQ(AccountHome().value_or("?"), want);
  EXPECT_EQ(AccountFolder().value_or("?"), (want == "/" ? "" : want) + "/.morvelin/");
}

// The system's files the program reads take their own road, walked from
// "/" trusting root and this account: they pass it, and the own files' road
// too.
TEST(ReadSystemFile, TheSystemsFilesPass) {
  std::vector<std::string> files = {"/etc/passwd", "/etc/os-release", "/proc/self/status", "/proc/cpuinfo",
                                    "/proc/self/cgroup", "/sys/devices/system/cpu/online"};
  if (fs::exists("/sys/class/dmi/id/sys_vendor")) files.push_back("/sys/class/dmi/id/sys_vendor");
  for (const auto& f : files) {
    auto r = ReadSystemFile(f);
    EXPECT_TRUE(r) << f << ": " << r.error().Message();
    r = ReadOwnFile(f);
    EXPECT_TRUE(r) << f << ": " << r.error().Message();
  }
}

// The own files' road trusts the owner of the home the gate finds (that of
// SUDO_USER under sudo; HOME here): a file of that account's in its home
// passes it. The system's road trusts no home's owner and refuses it,
// naming its owner.
TEST(ReadSystemFile, TrustsNoHomesOwner) {
  if (::geteuid() != 0) MORVELIN_SKIP_UNLESS_CI("giving files to another account takes root");
  const passwd* pw = ::getpwnam("morvelin-inv-alice");
  if (pw == nullptr) MORVELIN_SKIP_UNLESS_CI("no account morvelin-inv-alice (scripts/test-accounts makes it)");
  Folder top;
  const std::string file = top / "settings";
  ASSERT_TRUE(WriteFileAtomic(file, "dns = 'x'\n", 0600));
  ASSERT_EQ(::chown(top.Path().c_str(), pw->pw_uid, pw->pw_gid), 0);
  ASSERT_EQ(::chown(file.c_str(), pw->pw_uid, pw->pw_gid), 0);
  HomeIs in(top.Path());
  EXPECT_EQ(HomeOfOwnFiles().value_or("?"), top.Path());
  EXPECT_EQ(ReadOwnFile(file).value_or("?"), "dns = 'x'\n");
  EXPECT_EQ(ReadSystemFile(file).error().Message(),
            "open " + file + ": refused, another account can change it: the folder " + top.Path() + " belongs to uid " +
                std::to_string(pw->pw_uid) + "; fix: chown root " + top.Path() + " && chmod 700 " + top.Path());
}

// A fix never gives the home, or a folder that holds it, to an account: a
// folder of another account's that holds the home and is on a file's way
// is named, and the fix is to move the file.
TEST(ReadOwnFile, NoFixGivesAFolderThatHoldsTheHomeAway) {
  if (::geteuid() != 0) MORVELIN_SKIP_UNLESS_CI("giving files to another account takes root");
  const passwd* pw = ::getpwnam("morvelin-inv-alice");
  if (pw == nullptr) MORVELIN_SKIP_UNLESS_CI("no account morvelin-inv-alice (scripts/test-accounts makes it)");
  Folder top;
  const std::string home = top / "home", other = top / "other", file = other + "/settings";
  ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(other.c_str(), 0700), 0);
  ASSERT_TRUE(WriteFileAtomic(file, "dns = 'x'\n", 0600));
  ASSERT_EQ(::chown(top.Path().c_str(), pw->pw_uid, pw->pw_gid), 0);
  const std::string want = "open " + file + ": refused, another account can change it: the folder " + top.Path() +
                           " belongs to uid " + std::to_string(pw->pw_uid) + "; fix: move " + other +
                           " into a folder of your own";
  EXPECT_EQ(ReadOwnFile(file, home).error().Message(), want);
  EXPECT_EQ(WriteRegularFile(file, "dns = 'y'\n", 0600, nullptr, home).error().Message(), want);
  EXPECT_EQ(Read(file), "dns = 'x'\n");
  ASSERT_EQ(::chown(top.Path().c_str(), 0, 0), 0);
}

// The home is known by where it really is: reached through a link (a /home
// that leads to /data/home), the folders on its real way are not judged,
// however open they are, and the folders from the home down still are.
TEST(ReadOwnFile, AHomeReachedThroughALinkIsJudgedWhereItIs) {
  Folder top;
  const std::string data = top / "data";
  ASSERT_EQ(::mkdir(data.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((data + "/u").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((data + "/u/.morvelin").c_str(), 0700), 0);
  ASSERT_TRUE(WriteFileAtomic(data + "/u/.morvelin/settings", "dns = 'x'\n", 0600));
  ASSERT_EQ(::symlink(data.c_str(), (top / "home").c_str()), 0);
  ASSERT_EQ(::chmod(data.c_str(), 0777), 0);
  const std::string home = top / "home/u", file = home + "/.morvelin/settings";
  EXPECT_EQ(ReadOwnFile(file, home).value_or("?"), "dns = 'x'\n");
  EXPECT_TRUE(WriteRegularFile(file, "dns = 'y'\n", 0600, nullptr, home));
  EXPECT_EQ(ReadOwnFile(file, home).value_or("?"), "dns = 'y'\n");
  // A home others can write is refused, as the secure-shell server refuses
  // one (a group-writable one where the group is not the owner's private
  // group: ReadOwnFile.TheOwnersPrivateGroupMayWriteAndNoOtherGroup).
  ASSERT_EQ(::chmod((data + "/u").c_str(), 0757), 0);
  EXPECT_EQ(ReadOwnFile(file, home).error().Message(),
            "open " + file + ": refused, another account can change it: the folder " + data +
                "/u has mode 0757; fix: chmod 700 " + data + "/u");
  ASSERT_EQ(::chmod((data + "/u").c_str(), 0700), 0);
  ASSERT_EQ(::chmod(data.c_str(), 0700), 0);
}

// A write is judged as the read is: through a link into a folder another
// account can write, or into such a folder of the home, nothing is made
// and the refusal names the folder and the fix; a link to nothing whose
// folder fails, or cannot be reached, is kept and nothing is made.
TEST(WriteRegularFile, AWriteIsJudgedAsTheReadIs) {
  OwnHome h;
  const std::string shared = h.top / "shared";
  ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
  const std::string fix = " has mode 0777; fix: chmod 700 " + shared;
  std::ofstream(shared + "/theirs.toml") << "theirs";
  ASSERT_EQ(::unlink(h.file.c_str()), 0);
  ASSERT_EQ(::symlink((shared + "/theirs.toml").c_str(), h.file.c_str()), 0);
  bool openFailed = false;
  EXPECT_EQ(WriteRegularFile(h.file, "sEcr3t-w9Tq4Lm7Zx2", 0600, &openFailed, h.home).error().Message(),
            "open " + h.file + ": refused, another account can change it: the folder " + shared + fix);
  EXPECT_TRUE(openFailed);
  EXPECT_EQ(Read(shared + "/theirs.toml"), "theirs");
  // A link to nothing there.
  const std::string dangling = h.profiles + "/dangling.toml";
  ASSERT_EQ(::symlink((shared + "/none.toml").c_str(), dangling.c_str()), 0);
  EXPECT_EQ(WriteRegularFile(dangling, "sEcr3t-w9Tq4Lm7Zx2", 0600, nullptr, h.home).error().Message(),
            "open " + dangling + ": refused, another account can change it: the folder " + shared + fix);
  EXPECT_EQ(Folder::NamesIn(shared), std::vector<std::string>{"theirs.toml"});
  // A link to nothing in a folder that does not exist.
  const std::string lost = h.profiles + "/lost.toml";
  ASSERT_EQ(::symlink((h.home + "/not-made/lost.toml").c_str(), lost.c_str()), 0);
  EXPECT_EQ(WriteRegularFile(lost, "x", 0600, nullptr, h.home).error().Message(),
            "open " + lost + ": the link " + lost + " leads to " + h.home +
                "/not-made/lost.toml, which cannot be made: no such file or directory; the link is kept");
  EXPECT_TRUE(fs::is_symlink(dangling));
  EXPECT_TRUE(fs::is_symlink(lost));
  EXPECT_TRUE(fs::is_symlink(h.file));
  // A folder of the home others can write.
  ASSERT_EQ(::chmod(h.dir.c_str(), 0777), 0);
  EXPECT_EQ(WriteRegularFile(h.dir + "/settings", "x", 0600, nullptr, h.home).error().Message(),
            "open " + h.dir + "/settings: refused, another account can change it: the folder " + h.dir +
                " has mode 0777; fix: chmod 700 " + h.dir);
  ASSERT_EQ(::chmod(h.dir.c_str(), 0700), 0);
  EXPECT_EQ(Folder::NamesIn(h.dir), std::vector<std::string>{"profiles"});
  ASSERT_TRUE(WriteRegularFile(h.dir + "/settings", "x", 0600, nullptr, h.home));
  EXPECT_EQ(Read(h.dir + "/settings"), "x");
  ASSERT_EQ(::chmod(shared.c_str(), 0700), 0);
}

// Through a link into a folder another account owns: refused naming that
// folder's owner, and nothing is written there.
TEST(WriteRegularFile, ALinkIntoAnotherAccountsFolderIsRefused) {
  SKIP_UNLESS_ROOT_AND_OTHER_ACCOUNT();
  OwnHome h;
  const std::string theirs = h.top / "theirs";
  ASSERT_EQ(::mkdir(theirs.c_str(), 0700), 0);
  std::ofstream(theirs + "/default.toml") << "theirs";
  ASSERT_EQ(::chown(theirs.c_str(), OtherAccount()->pw_uid, static_cast<gid_t>(-1)), 0);
  ASSERT_EQ(::unlink(h.file.c_str()), 0);
  ASSERT_EQ(::symlink((theirs + "/default.toml").c_str(), h.file.c_str()), 0);
  const std::string you = ::getpwuid(::geteuid())->pw_name;
  EXPECT_EQ(WriteRegularFile(h.file, "sEcr3t-w9Tq4Lm7Zx2", 0600, nullptr, h.home).error().Message(),
            "open " + h.file + ": refused, another account can change it: the folder " + theirs + " belongs to uid " +
                std::to_string(OtherAccount()->pw_uid) + "; fix: chown " + you + " " + theirs + " && chmod 700 " +
                theirs);
  EXPECT_EQ(Read(theirs + "/default.toml"), "theirs");
  EXPECT_EQ(Folder::NamesIn(theirs), std::vector<std::string>{"default.toml"});
  ASSERT_EQ(::chown(theirs.c_str(), 0, static_cast<gid_t>(-1)), 0);
}

// Code to load is looked at before it is opened: a FIFO, a link to a
// device and a file others can write are refused at once, never opened.
TEST(LoadModuleFile, WhatIsNoRegularFileOrOthersCanWriteIsRefusedAtOnce) {
  Folder dir;
  ASSERT_EQ(::mkfifo((dir / "fifo.so").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", (dir / "zero.so").c_str()), 0);
  std::ofstream(dir / "open.so") << "not code";
  ASSERT_EQ(::chmod((dir / "open.so").c_str(), 0666), 0);
  OpenWatch watch(dir / "fifo.so");
  ASSERT_TRUE(watch.Ready());
  EXPECT_EQ(LoadModuleFile(dir / "fifo.so", RTLD_NOW).error().Message(), "open " + (dir / "fifo.so") + ": not a regular file");
  EXPECT_EQ(LoadModuleFile(dir / "zero.so", RTLD_NOW).error().Message(), "open " + (dir / "zero.so") + ": not a regular file");
  EXPECT_EQ(LoadModuleFile(dir / "open.so", RTLD_NOW).error().Message(),
            "open " + (dir / "open.so") + ": refused, another account can change it: the file " + (dir / "open.so") +
                " has mode 0666; fix: chmod 600 " + (dir / "open.so"));
  EXPECT_FALSE(watch.Opened());
  ASSERT_EQ(::chmod((dir / "open.so").c_str(), 0644), 0);
  auto notCode = LoadModuleFile(dir / "open.so", RTLD_NOW);
  ASSERT_FALSE(notCode);
  EXPECT_TRUE(notCode.error().Message().starts_with(dir / "open.so: ")) << notCode.error().Message();
  ModuleFailure failure;
  failure.linkRefused = true;
  EXPECT_FALSE(LoadModuleFile(dir / "zero.so", RTLD_NOW, &failure));
  EXPECT_TRUE(failure.refused);
  EXPECT_EQ(failure.reason, "a link");
}

// The descriptors of this process that name `folder`.
int DescriptorsOf(const std::string& folder) {
  int n = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(e.path(), ec) == folder) ++n;
  }
  return n;
}

using ProbeEntry = unsigned long (*)(void**);

// A module whose RUNPATH is "$ORIGIN" finds the library beside it, in the
// folder it was judged in, wherever the program runs; once unloaded, no
// descriptor of that folder is left open.
TEST(LoadModuleFile, AModuleFindsTheLibrariesBesideItByOrigin) {
  Folder dir;
  fs::copy_file(MORVELIN_ORIGIN_MODULE, dir / "libvendor.so");
  fs::copy_file(MORVELIN_ORIGIN_DEP, dir / fs::path(MORVELIN_ORIGIN_DEP).filename().string());
  auto handle = LoadModuleFile(dir / "libvendor.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_TRUE(handle) << handle.error().Message();
  auto entry = reinterpret_cast<ProbeEntry>(::dlsym(*handle, "C_GetFunctionList"));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry(nullptr), 0x8000beefUL);
  EXPECT_EQ(DescriptorsOf(fs::canonical(dir / "").string()), 1);
  ASSERT_TRUE(UnloadModule(*handle));
  EXPECT_EQ(DescriptorsOf(fs::canonical(dir / "").string()), 0);
  EXPECT_EQ(UnloadModule(*handle).error().Message(), "unload a module: not loaded by LoadModuleFile");

  // The library is looked for beside the module only: without it there, the
  // loader says what is missing.
  Folder alone;
  fs::copy_file(MORVELIN_ORIGIN_MODULE, alone / "libvendor.so");
  ModuleFailure failure;
  auto missing = LoadModuleFile(alone / "libvendor.so", RTLD_NOW | RTLD_LOCAL, &failure);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(failure.loader);
  EXPECT_NE(failure.reason.find(fs::path(MORVELIN_ORIGIN_DEP).filename().string() +
                                ": cannot open shared object file"),
            std::string::npos)
      << failure.reason;
  EXPECT_EQ(DescriptorsOf(fs::canonical(alone / "").string()), 0);
}

// Code the program carries runs from a memory file of its own, named for
// the module and sealed before the loader is handed it: no file of a folder
// is read, the module runs, and nobody can change the bytes it was mapped
// from. Bytes that are no code give the loader's reason.
TEST(LoadCarriedModule, RunsFromASealedMemoryFileOfItsOwn) {
  const std::string bytes = Read(MORVELIN_OTHER_MODULE);
  ASSERT_FALSE(bytes.empty());
  auto handle = LoadCarriedModule("libmorvelin_carried_probe.so",
                                  std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()),
                                  RTLD_NOW | RTLD_LOCAL);
  ASSERT_TRUE(handle) << handle.error().Message();
  auto entry = reinterpret_cast<ProbeEntry>(::dlsym(*handle, "C_GetFunctionList"));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry(nullptr), 0x8000deadUL);

  struct link_map* map = nullptr;
  ASSERT_EQ(::dlinfo(*handle, RTLD_DI_LINKMAP, &map), 0);
  const std::string name = map->l_name;
  ASSERT_TRUE(name.starts_with("/proc/self/fd/")) << name;
  const int fd = std::stoi(name.substr(std::string("/proc/self/fd/").size()));
  EXPECT_GT(fd, STDERR_FILENO);
  char link[256] = {0};
  ASSERT_GT(::readlink(name.c_str(), link, sizeof link - 1), 0);
  EXPECT_EQ(std::string(link), "/memfd:libmorvelin_carried_probe.so (deleted)");
  const int seals = ::fcntl(fd, F_GET_SEALS);
  for (const int seal : {F_SEAL_WRITE, F_SEAL_GROW, F_SEAL_SHRINK, F_SEAL_SEAL})
    EXPECT_NE(seals & seal, 0) << seal;
  const int writer = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  EXPECT_EQ(::write(writer, "x", 1), -1);
  EXPECT_EQ(errno, EPERM);
  EXPECT_NE(::ftruncate(writer, 0), 0);
  ::close(writer);
  EXPECT_EQ(entry(nullptr), 0x8000deadUL);

  const std::string text = "no code";
  ModuleFailure failure;
  auto notCode = LoadCarriedModule(
      "libmorvelin_not_code.so", std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()),
      RTLD_NOW | RTLD_LOCAL, &failure);
  ASSERT_FALSE(notCode);
  EXPECT_TRUE(failure.loader);
  EXPECT_NE(failure.reason.find("/proc/self/fd/"), std::string::npos) << failure.reason;
}

// The name the loader knows a module by, and the file that name reaches.
std::pair<std::string, std::string> LoadedFrom(void* handle) {
  struct link_map* map = nullptr;
  if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return {};
  char link[4096] = {0};
  if (::readlink(map->l_name, link, sizeof link - 1) <= 0) return {map->l_name, ""};
  return {map->l_name, link};
}

// Code the program carries, kept in a file of its own: written once,
// owner-only, into an owner-only folder, and loaded by its descriptor; a
// later load opens the same file, unwritten. Where the home is another
// account's, nothing is written there and the code runs from a memory
// file.
TEST(LoadCarriedModuleKept, WritesItsFileOnceAndLoadsItByItsDescriptor) {
  const std::string bytes = Read(MORVELIN_OTHER_MODULE);
  ASSERT_FALSE(bytes.empty());
  const auto span = std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  Folder home;
  const std::string folder = home.Path() + "/.morvelin/modules", file = folder + "/libkept_probe-1.so";
  {
    HomeIs in(home.Path());
    auto handle = LoadCarriedModuleKept(folder, "libkept_probe-1.so", "libkept_probe-", "libkept_probe.so", span,
                                        RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(handle) << handle.error().Message();
    auto entry = reinterpret_cast<ProbeEntry>(::dlsym(*handle, "C_GetFunctionList"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry(nullptr), 0x8000deadUL);
    const auto [name, reached] = LoadedFrom(*handle);
    EXPECT_TRUE(name.starts_with("/proc/self/fd/")) << name;
    EXPECT_EQ(reached, file);
    struct stat st {}, dir {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    ASSERT_EQ(::lstat(folder.c_str(), &dir), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(dir.st_mode & 07777, 0700u);
    EXPECT_EQ(Read(file), bytes);
    auto again = LoadCarriedModuleKept(folder, "libkept_probe-1.so", "libkept_probe-", "libkept_probe.so", span,
                                       RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(again) << again.error().Message();
    EXPECT_EQ(*again, *handle);
    struct stat later {};
    ASSERT_EQ(::lstat(file.c_str(), &later), 0);
    EXPECT_EQ(later.st_ino, st.st_ino);
    EXPECT_EQ(later.st_mtim.tv_nsec, st.st_mtim.tv_nsec);
  }
  if (::geteuid() != 0) MORVELIN_SKIP_UNLESS_CI("a home of another account's takes root");
  Folder theirs;
  ASSERT_EQ(::chown(theirs.Path().c_str(), 65534, 65534), 0);
  HomeIs in(theirs.Path());
  auto handle = LoadCarriedModuleKept(theirs.Path() + "/.morvelin/modules", "libkept_probe-2.so", "libkept_probe-",
                                      "libkept_probe_memory.so", span, RTLD_NOW | RTLD_LOCAL);
  ASSERT_TRUE(handle) << handle.error().Message();
  EXPECT_EQ(LoadedFrom(*handle).second, "/memfd:libkept_probe_memory.so (deleted)");
  EXPECT_FALSE(fs::exists(theirs.Path() + "/.morvelin"));
}

// A module loaded twice is the same module, held by one descriptor of its
// folder until it is unloaded as often.
TEST(LoadModuleFile, AModuleLoadedTwiceIsHeldUntilUnloadedTwice) {
  Folder dir;
  fs::copy_file(MORVELIN_ORIGIN_MODULE, dir / "libvendor.so");
  fs::copy_file(MORVELIN_ORIGIN_DEP, dir / fs::path(MORVELIN_ORIGIN_DEP).filename().string());
  const std::string real = fs::canonical(dir / "").string();
  auto first = LoadModuleFile(dir / "libvendor.so", RTLD_NOW | RTLD_LOCAL);
  auto second = LoadModuleFile(dir / "libvendor.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(DescriptorsOf(real), 1);
  ASSERT_TRUE(UnloadModule(*first));
  EXPECT_EQ(DescriptorsOf(real), 1);
  auto entry = reinterpret_cast<ProbeEntry>(::dlsym(*second, "C_GetFunctionList"));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry(nullptr), 0x8000beefUL);
  ASSERT_TRUE(UnloadModule(*second));
  EXPECT_EQ(DescriptorsOf(real), 0);
}

// The process's open descriptors.
int OpenDescriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// A module reached through two folders, the same file in each (hard links)
// or a copy in each, works through both loads; once each load is unloaded,
// the process holds no descriptor more than before, and none of either
// folder.
TEST(LoadModuleFile, AModuleReachedThroughTwoFoldersLetsGoOfEachFolder) {
  const std::string dep = fs::path(MORVELIN_ORIGIN_DEP).filename().string();
  for (const bool sameFile : {true, false}) {
    Folder first, second;
    fs::copy_file(MORVELIN_ORIGIN_MODULE, first / "libvendor.so");
    fs::copy_file(MORVELIN_ORIGIN_DEP, first / dep);
    for (const std::string& name : {std::string("libvendor.so"), dep}) {
      if (sameFile) {
        fs::create_hard_link(first / name, second / name);
      } else {
        fs::copy_file(first / name, second / name);
      }
    }
    const std::string a = fs::canonical(first / "").string(), b = fs::canonical(second / "").string();
    const int before = OpenDescriptors();
    auto one = LoadModuleFile(first / "libvendor.so", RTLD_NOW | RTLD_LOCAL);
    auto two = LoadModuleFile(second / "libvendor.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(one && two) << sameFile;
    EXPECT_EQ(*one == *two, sameFile);
    EXPECT_EQ(DescriptorsOf(a), 1) << sameFile;
    EXPECT_EQ(DescriptorsOf(b), 1) << sameFile;
    ASSERT_TRUE(UnloadModule(*two));
    auto entry = reinterpret_cast<ProbeEntry>(::dlsym(*one, "C_GetFunctionList"));
    ASSERT_NE(entry, nullptr) << sameFile;
    EXPECT_EQ(entry(nullptr), 0x8000beefUL) << sameFile;
    ASSERT_TRUE(UnloadModule(*one));
    EXPECT_EQ(DescriptorsOf(a), 0) << sameFile;
    EXPECT_EQ(DescriptorsOf(b), 0) << sameFile;
    EXPECT_EQ(OpenDescriptors(), before) << sameFile;
  }
}

// Loads of one module on several threads at once give one module, held by
// one descriptor of its folder, let go once every load is unloaded.
TEST(LoadModuleFile, LoadsOnThreadsAtOnceShareOneModule) {
  Folder dir;
  fs::copy_file(MORVELIN_ORIGIN_MODULE, dir / "libvendor.so");
  fs::copy_file(MORVELIN_ORIGIN_DEP, dir / fs::path(MORVELIN_ORIGIN_DEP).filename().string());
  const std::string real = fs::canonical(dir / "").string();
  constexpr int kThreads = 8;
  std::vector<void*> handles(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      auto h = LoadModuleFile(dir / "libvendor.so", RTLD_NOW | RTLD_LOCAL);
      if (h) handles[i] = *h;
    });
  }
  for (auto& t : threads) t.join();
  for (void* h : handles) EXPECT_EQ(h, handles[0]);
  ASSERT_NE(handles[0], nullptr);
  EXPECT_EQ(DescriptorsOf(real), 1);
  threads.clear();
  for (int i = 0; i < kThreads; ++i) threads.emplace_back([&, i] { EXPECT_TRUE(UnloadModule(handles[i])); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(DescriptorsOf(real), 0);
}

// A module put in the place of the one judged before the loader maps it
// is unloaded and refused.
std::string gModuleSwapFrom, gModuleSwapTo;
TEST(LoadModuleFile, AModuleReplacedAfterItWasJudgedIsRefused) {
  Folder dir;
  fs::copy_file(MORVELIN_ORIGIN_MODULE, dir / "libvendor.so");
  fs::copy_file(MORVELIN_ORIGIN_DEP, dir / fs::path(MORVELIN_ORIGIN_DEP).filename().string());
  fs::copy_file(MORVELIN_OTHER_MODULE, dir / "other.so");
  gModuleSwapFrom = dir / "other.so";
  gModuleSwapTo = dir / "libvendor.so";
  SetBeforeModuleLoadForTests([](const std::string&) { fs::rename(gModuleSwapFrom, gModuleSwapTo); });
  ModuleFailure failure;
  auto swapped = LoadModuleFile(dir / "libvendor.so", RTLD_NOW | RTLD_LOCAL, &failure);
  SetBeforeModuleLoadForTests(nullptr);
  ASSERT_FALSE(swapped);
  EXPECT_EQ(swapped.error().Message(), "open " + (dir / "libvendor.so") + ": replaced while it was being loaded");
  EXPECT_TRUE(failure.refused);
  EXPECT_EQ(failure.reason, "replaced while it was being loaded");
  EXPECT_EQ(DescriptorsOf(fs::canonical(dir / "").string()), 0);
  // The module now there, judged as it is, loads.
  auto now = LoadModuleFile(dir / "libvendor.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_TRUE(now) << now.error().Message();
  auto entry = reinterpret_cast<ProbeEntry>(::dlsym(*now, "C_GetFunctionList"));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry(nullptr), 0x8000deadUL);
  ASSERT_TRUE(UnloadModule(*now));
}

// A file name made from an outside value is the value where it is a plain
// name, and refused where it could name another place.
TEST(FileNameOfValue, OnlyAPlainNameNamesAFile) {
  EXPECT_EQ(FileNameOfValue("t-8Jq2xZ.p9", "token").value_or("?"), "t-8Jq2xZ.p9");
  EXPECT_EQ(FileNameOfValue("root@h.example:22", "target").value_or("?"), "root@h.example:22");
  const struct {
    std::string value, want;
  } refused[] = {
      {"", "the token is empty and cannot name a file"},
      {".", "the token cannot name a file: it is \".\""},
      {"..", "the token cannot name a file: it is \"..\""},
      {"../x", "the token cannot name a file: it holds \"/\""},
      {"a/b", "the token cannot name a file: it holds \"/\""},
      {"a\nb", "the token cannot name a file: it holds a control character"},
      {std::string("a\0b", 3), "the token cannot name a file: it holds a control character"},
      {"a\x7f", "the token cannot name a file: it holds a control character"},
  };
  for (const auto& c : refused) EXPECT_EQ(FileNameOfValue(c.value, "token").error().Message(), c.want) << c.value;
}

// A file name has at most 255 bytes (NAME_MAX): the value and the bytes its
// caller adds to it (the longest suffix its files take) fit in them, or the
// value names no file. Bytes count, not characters.
TEST(FileNameOfValue, TheValueAndItsSuffixFitInTheBytesOfAFileName) {
  const std::string threeBytes = "\xe2\x82\xac";  // one character in three bytes
  std::string chars85, chars86;
  for (int i = 0; i < 85; ++i) chars85 += threeBytes;
  chars86 = chars85 + threeBytes;
  const struct {
    std::string value;
    size_t added;
    bool taken;
  } cases[] = {
      {std::string(255, 'a'), 0, true},   {std::string(256, 'a'), 0, false}, {std::string(250, 'a'), 5, true},
      {std::string(251, 'a'), 5, false},  {std::string(251, 'a'), 4, true},  {std::string(252, 'a'), 4, false},
      {"a", 254, true},                   {"a", 255, false},                 {"a", SIZE_MAX, false},
      {std::string(300, 'a'), 0, false},  {chars85, 0, true},                {chars86, 0, false},
  };
  for (const auto& c : cases) {
    auto got = FileNameOfValue(c.value, "client name", c.added);
    EXPECT_EQ(got.has_value(), c.taken) << c.value.size() << " + " << c.added;
    if (got) {
      EXPECT_EQ(*got, c.value);
    }
  }
  EXPECT_EQ(FileNameOfValue(std::string(256, 'a'), "token").error().Message(),
            "the token cannot name a file: it is 256 bytes long, past the 255 bytes of a file name");
  EXPECT_EQ(FileNameOfValue(std::string(300, 'a'), "client name", 5).error().Message(),
            "the client name cannot name a file: it is 300 bytes long, and with the 5 bytes added to it its file name "
            "passes the 255 bytes of a file name");
  // A value that is no plain name is refused for that first.
  EXPECT_EQ(FileNameOfValue(std::string(300, '/'), "token").error().Message(),
            "the token cannot name a file: it holds \"/\"");
}

// What stands where a file is to be written once a request is answered is
// looked at, never opened: nothing, a link to nothing or a regular file
// passes; anything else is refused naming it and what it is.
TEST(NothingButAFileAt, OnlyNothingOrARegularFilePasses) {
  Folder dir;
  std::ofstream(dir / "file") << "x";
  fs::create_symlink(dir / "file", dir / "to-file");
  fs::create_symlink(dir / "nothing", dir / "to-nothing");
  fs::create_directories(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink(dir / "fifo", dir / "to-fifo");
  fs::create_symlink("/dev/null", dir / "null");
  for (const char* passes : {"missing", "file", "to-file", "to-nothing"})
    EXPECT_TRUE(NothingButAFileAt(dir / passes, "key file")) << passes;
  const struct {
    std::string name, want;
  } refused[] = {
      {"folder", "the key file " + (dir / "folder") + " is a folder"},
      {"fifo", "the key file " + (dir / "fifo") + " is a FIFO"},
      {"to-fifo", "the key file " + (dir / "to-fifo") + " is a FIFO"},
      {"null", "the key file " + (dir / "null") + " is a device"},
      {"file/x", "the key file " + (dir / "file/x") + " cannot be used: not a directory"},
      {std::string(256, 'n'), "the key file " + (dir / std::string(256, 'n')) + " cannot be used: file name too long"},
  };
  for (const auto& c : refused) {
    auto r = NothingButAFileAt(dir / c.name, "key file");
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Message(), c.want);
  }
  // The FIFO was never opened: no reader waits on it, and it is still one.
  struct stat st {};
  ASSERT_EQ(::stat((dir / "fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// The roads in an opened folder reach the folder the walk opened, whatever
// is put at its name since: the folder renamed away, and another folder, or
// a link to one, in its place.
TEST(OpenedFolder, EveryRoadInItReachesTheFolderOpenedWhateverIsPutAtItsName) {
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "a link put at its name" : "another folder put at its name");
    Folder dir;
    HomeIs in(dir.Path());
    const std::string tokens = dir / "tokens", away = dir / "away", other = dir / "other";
    ASSERT_EQ(::mkdir(tokens.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(other.c_str(), 0700), 0);
    ASSERT_TRUE(WriteFileAtomic(tokens + "/f", "old", 0600));
    auto folder = OpenedFolder::Open(tokens + "/f");
    ASSERT_TRUE(folder) << folder.error().Message();
    EXPECT_EQ(folder->Name(), "f");
    ASSERT_EQ(::rename(tokens.c_str(), away.c_str()), 0);
    if (link) {
      ASSERT_EQ(::symlink(other.c_str(), tokens.c_str()), 0);
    } else {
      ASSERT_EQ(::mkdir(tokens.c_str(), 0700), 0);
    }
    const std::string named = tokens + "/f";

    auto read = ReadOwnFileIn(*folder, "f", named);
    ASSERT_TRUE(read) << read.error().Message();
    EXPECT_EQ(*read, "old");
    auto lock = OpenOwnFileToWriteIn(*folder, "f.lock", tokens + "/f.lock", O_RDWR | O_CREAT, 0600);
    ASSERT_TRUE(lock) << lock.error().Message();
    ::close(*lock);
    auto made = OutputFile::OpenIn(*folder, "g", tokens + "/g", kWholeFileTemporary, 0600, nullptr,
                                   OutputFile::kRegularOnly | OutputFile::kJudgedAsOwn);
    ASSERT_TRUE(made) << made.error().Message();
    ASSERT_EQ(::write(made->fd(), "new", 3), 3);
    ASSERT_TRUE(made->Commit(true));
    auto inPlace = InPlaceFile::OpenIn(*folder, "f", named);
    ASSERT_TRUE(inPlace) << inPlace.error().Message();
    ASSERT_TRUE(inPlace->Write("fresh"));
    EXPECT_EQ(Read(away + "/f"), "fresh");
    EXPECT_EQ(Read(away + "/g"), "new");
    EXPECT_EQ(Folder::NamesIn(away), (std::vector<std::string>{"f", "f.lock", "g"}));
    ASSERT_TRUE(RemoveOwnFileIn(*folder, "g", tokens + "/g"));
    EXPECT_EQ(Folder::NamesIn(away), (std::vector<std::string>{"f", "f.lock"}));
    EXPECT_EQ(Folder::NamesIn(link ? other : tokens), std::vector<std::string>{});
  }
}

// A link at the path's own last name is followed by the walk: the folder
// opened is the one the link leads into, and the name the file's there.
TEST(OpenedFolder, ALinkAtThePathsLastNameLeadsToTheFolderOfItsFile) {
  Folder dir;
  ASSERT_EQ(::mkdir((dir / "real").c_str(), 0700), 0);
  ASSERT_EQ(::symlink("real/file", (dir / "link").c_str()), 0);
  auto folder = OpenedFolder::Open(dir / "link");
  ASSERT_TRUE(folder) << folder.error().Message();
  EXPECT_EQ(folder->Name(), "file");
  EXPECT_EQ(folder->Path(), fs::canonical(dir / "real").string());
  EXPECT_EQ(folder->PathOf("file"), fs::canonical(dir / "real").string() + "/file");
  EXPECT_EQ(OpenedFolder::Open(dir / "real/").error().Message(), "is a directory");
}

// A link put at the name in an opened folder is never followed, nor
// replaced: every road there refuses it, and what it leads to is as it was.
TEST(OpenedFolder, ALinkPutAtTheNameIsRefused) {
  Folder dir;
  HomeIs in(dir.Path());
  ASSERT_TRUE(WriteFileAtomic(dir / "target", "kept", 0600));
  auto folder = OpenedFolder::Open(dir / "f");
  ASSERT_TRUE(folder) << folder.error().Message();
  ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "f").c_str()), 0);
  const std::string named = dir / "f";
  EXPECT_EQ(ReadOwnFileIn(*folder, "f", named).error().Message(), "open " + named + ": a link");
  EXPECT_EQ(OpenOwnFileToWriteIn(*folder, "f", named, O_RDWR | O_CREAT, 0600).error().Message(),
            "open " + named + ": a link");
  EXPECT_EQ(OpenFoundFileIn(*folder, "f", named).error().Message(), "open " + named + ": a link");
  EXPECT_EQ(OutputFile::OpenIn(*folder, "f", named, kWholeFileTemporary, 0600, nullptr,
                               OutputFile::kRegularOnly | OutputFile::kThroughLink | OutputFile::kJudgedAsOwn)
                .error()
                .Message(),
            "open " + named + ": a link");
  EXPECT_FALSE(InPlaceFile::OpenIn(*folder, "f", named));
  EXPECT_EQ(Read(dir / "target"), "kept");
  struct stat st {};
  ASSERT_EQ(::lstat(named.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"f", "target"}));
}

// What is no regular file at the name in an opened folder is refused
// unopened by the roads that read it, lock it or replace it.
TEST(OpenedFolder, AFifoAtTheNameIsRefusedUnopened) {
  Folder dir;
  HomeIs in(dir.Path());
  auto folder = OpenedFolder::Open(dir / "f");
  ASSERT_TRUE(folder) << folder.error().Message();
  ASSERT_EQ(::mkfifo((dir / "f").c_str(), 0600), 0);
  const std::string named = dir / "f";
  OpenWatch watch(named);
  ASSERT_TRUE(watch.Ready());
  EXPECT_EQ(ReadOwnFileIn(*folder, "f", named).error().Message(), "open " + named + ": not a regular file");
  EXPECT_EQ(ReadSystemFileIn(*folder, "f", named).error().Message(), "open " + named + ": not a regular file");
  EXPECT_EQ(OpenFoundFileIn(*folder, "f", named).error().Message(), "open " + named + ": not a regular file");
  EXPECT_EQ(OpenOwnFileToWriteIn(*folder, "f", named, O_RDWR | O_CREAT, 0600).error().Message(),
            "open " + named + ": not a regular file");
  EXPECT_EQ(OutputFile::OpenIn(*folder, "f", named, kWholeFileTemporary, 0600, nullptr,
                               OutputFile::kRegularOnly | OutputFile::kJudgedAsOwn)
                .error()
                .Message(),
            "open " + named + ": not a regular file");
  EXPECT_FALSE(watch.Opened());
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"f"});
}

// The stale temporaries of a file go from the opened folder, whatever is
// at its name since; a fresh one, or another file's, stays.
TEST(OpenedFolder, StaleTemporariesGoFromTheFolderOpened) {
  Folder dir;
  HomeIs in(dir.Path());
  const std::string tokens = dir / "tokens", away = dir / "away";
  ASSERT_EQ(::mkdir(tokens.c_str(), 0700), 0);
  auto folder = OpenedFolder::Open(tokens + "/f");
  ASSERT_TRUE(folder) << folder.error().Message();
  for (const auto* name : {".f.morvelin-tmp-a1b2c3", ".g.morvelin-tmp-a1b2c3"})
    ASSERT_TRUE(WriteFileAtomic(tokens + "/" + name, "t", 0600));
  ASSERT_EQ(::rename(tokens.c_str(), away.c_str()), 0);
  ASSERT_EQ(::mkdir(tokens.c_str(), 0700), 0);
  ASSERT_TRUE(WriteFileAtomic(tokens + "/.f.morvelin-tmp-d4e5f6", "t", 0600));
  struct timespec ts {};
  ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &ts), 0);
  ASSERT_TRUE(RemoveStaleTemporariesIn(*folder, kWholeFileTemporary, "f", ts.tv_sec + kStaleTemporarySeconds + 1));
  EXPECT_EQ(Folder::NamesIn(away), std::vector<std::string>{".g.morvelin-tmp-a1b2c3"});
  EXPECT_EQ(Folder::NamesIn(tokens), std::vector<std::string>{".f.morvelin-tmp-d4e5f6"});
}

}  // namespace
}  // namespace morvelin::fsutil
