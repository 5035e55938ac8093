// The account's home as the account database names it, for every entry it
// holds, and the folders the program makes in a home: each test runs in a
// mount namespace of its own with a copy of the account database bound over
// /etc/passwd, so that the running account's entry (or another account's)
// is what the test says.
#include "infra/fsutil/fsutil.h"
#include "infra/fsutil/gate_changes.h"
#include "infra/fsutil/gate_streams.h"

#include "core/scoped_env.h"
#include "core/testing/account_database.h"
#include "core/testing/mount_namespace.h"
#include "core/testing/skip.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace morvelin::fsutil {
namespace {

namespace fs = std::filesystem;

class Scratch {
 public:
  Scratch() {
    std::string tmpl = (fs::temp_directory_path() / "account-home-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  ~Scratch() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The system's account database with the entry of `uid` replaced by
// `entry` (none: left out), written to `copy`.
std::string DatabaseWith(uid_t uid, const std::string& entry, const std::string& copy) {
  test_env::WriteAccountDatabase(copy, uid, entry);
  return copy;
}

std::string WithDatabase(const std::string& database, const std::function<std::string()>& body) {
  return test_env::WithAccountDatabase(database, body);
}

constexpr const char* kThrowaway = test_env::kThrowawayAccount;
constexpr uid_t kThrowawayUid = test_env::kThrowawayUid;

std::string NameOf(uid_t uid) {
  const passwd* pw = ::getpwuid(uid);
  return pw != nullptr ? pw->pw_name : "morvelin-self";
}

std::string Entry(uid_t uid, gid_t gid, const std::string& comment, const std::string& home) {
  return NameOf(uid) + ":x:" + std::to_string(uid) + ":" + std::to_string(gid) + ":" + comment + ":" + home +
         ":/bin/sh";
}

// An entry of any length is read whole: one of 1,500 bytes (past the 1 KiB
// the system suggests for a buffer) and one of 64 KiB, as a directory
// service's with a long comment holds, name their home and group.
TEST(AccountHome, AnEntryOfAnyLengthIsReadWhole) {
  Scratch dir;
  ASSERT_FALSE(dir.Path().empty());
  const std::string home = dir / "home";
  ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
  const uid_t uid = ::geteuid();
  for (const size_t bytes : {size_t{1500}, size_t{64} << 10}) {
    SCOPED_TRACE(bytes);
    const std::string head = Entry(uid, 4242, "", home);
    const std::string entry = Entry(uid, 4242, std::string(bytes - head.size(), 'c'), home);
    ASSERT_EQ(entry.size(), bytes);
    const std::string db = DatabaseWith(uid, entry, dir / "passwd");
    const std::string got = WithDatabase(db, [] {
      auto h = AccountHome();
      return (h ? *h : h.error().Message()) + "|" + std::to_string(PrimaryGroupOf(::geteuid()).value_or(0));
    });
    if (got.starts_with(test_env::kNoNamespace)) MORVELIN_SKIP_UNLESS_CI(got);
    EXPECT_EQ(got, home + "|4242");
  }
}

// Without a home it can use, the account's home is refused in words that
// name the uid and the home, and nothing is made: not the home, not the
// per-user folder, neither by the look-up nor by the folder's making, nor
// by a write of an own file below the missing home.
TEST(AccountHome, WithoutAHomeItCanUseNothingIsMade) {
  Scratch dir;
  ASSERT_FALSE(dir.Path().empty());
  const uid_t uid = ::geteuid();
  const std::string u = std::to_string(uid);
  ASSERT_TRUE(std::ofstream(dir / "file") << "not a folder");
  struct Case {
    std::string what, entry, want;
  } cases[] = {
      {"no entry", "", "user: unknown userid " + u},
      {"an empty home", Entry(uid, 0, "", ""), "user: the account database names no home for uid " + u},
      {"a relative home", Entry(uid, 0, "", "rel/home"),
       "user: the account database names no home for uid " + u + ": its home rel/home is no absolute path"},
      {"a missing home", Entry(uid, 0, "", dir / "gone"),
       "user: the home " + (dir / "gone") + " the account database names for uid " + u +
           " cannot be used: no such file or directory"},
      {"a file for a home", Entry(uid, 0, "", dir / "file"),
       "user: the home " + (dir / "file") + " the account database names for uid " + u +
           " cannot be used: not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string db = DatabaseWith(uid, c.entry, dir / "passwd");
    const std::string got = WithDatabase(db, [&] {
      std::string out;
      auto h = AccountHome();
      out += (h ? "home " + *h : h.error().Message()) + "\n";
      auto f = AccountFolder();
      out += (f ? "folder " + *f : f.error().Message()) + "\n";
      auto m = MakeAccountFolder();
      out += (m ? "made " + *m : m.error().Message()) + "\n";
      return out;
    });
    if (got.starts_with(test_env::kNoNamespace)) MORVELIN_SKIP_UNLESS_CI(got);
    EXPECT_EQ(got, c.want + "\n" + c.want + "\n" + c.want + "\n");
  }
  EXPECT_FALSE(fs::exists(dir / "gone"));
  EXPECT_FALSE(fs::exists("rel"));
  EXPECT_EQ(fs::file_size(dir / "file"), 12u);
}

// A home that is not there is never made, whoever names it: the account
// database (a system account's "nonexistent", here in the scratch folder:
// a fault would make it there, not in the machine's "/") or HOME; nor the
// folders above one; a write of an own file below it fails naming the
// home, and leaves nothing.
TEST(MkdirAll, NeverMakesAHome) {
  Scratch dir;
  ASSERT_FALSE(dir.Path().empty());
  const uid_t uid = ::geteuid();
  for (const std::string& home : {dir / "nonexistent", dir / "gone/deeper"}) {
    SCOPED_TRACE(home);
    const std::string db = DatabaseWith(uid, Entry(uid, 0, "", home), dir / "passwd");
    const std::string got = WithDatabase(db, [&] {
      std::string out;
      {
        ::morvelin::testing::ScopedEnv noHome("HOME", nullptr), noSudo("SUDO_USER", nullptr);
        auto made = MkdirAll(home + "/.morvelin/kept-tokens");
        out += (made ? "made" : made.error().Message()) + "\n";
      }
      // HOME names it too, for the write of an own file.
      ::morvelin::testing::ScopedEnv at("HOME", home.c_str()), noSudo("SUDO_USER", nullptr);
      auto written = WriteRegularFile(home + "/.morvelin/profiles/default.toml", "x = 1\n", 0600);
      out += (written ? "written" : written.error().Message()) + "\n";
      return out;
    });
    if (got.starts_with(test_env::kNoNamespace)) MORVELIN_SKIP_UNLESS_CI(got);
    EXPECT_EQ(got, "mkdir " + home + ": the home " + home + " is not there, and the program never makes a home\n" +
                       "open " + home + "/.morvelin/profiles/default.toml: no such file or directory\n");
    EXPECT_FALSE(fs::exists(home));
  }
  EXPECT_FALSE(fs::exists(dir / "gone"));
}

// The account's folder made is the leaf alone, owner-only; one of another
// account's there is refused in words, and a link there is no folder.
TEST(MakeAccountFolder, TheLeafAloneAndNeverAnotherAccounts) {
  if (::geteuid() != 0) MORVELIN_SKIP_UNLESS_CI("giving a folder to another account takes root");
  const uid_t otherUid = kThrowawayUid;
  Scratch dir;
  ASSERT_FALSE(dir.Path().empty());
  const std::string home = dir / "home", folder = home + "/.morvelin";
  ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
  const std::string db = DatabaseWith(0, Entry(0, 0, "", home), dir / "passwd");
  const std::string got = WithDatabase(db, [&] {
    std::string out;
    const mode_t was = ::umask(0);
    auto made = MakeAccountFolder();
    ::umask(was);
    struct stat st {};
    out += (made ? *made : made.error().Message()) + " " +
           (::stat(folder.c_str(), &st) == 0 ? std::to_string(st.st_mode & 07777) : "none") + "\n";
    if (::chown(folder.c_str(), otherUid, 0) != 0) return out + "chown: " + std::strerror(errno);
    made = MakeAccountFolder();
    out += (made ? *made : made.error().Message()) + "\n";
    fs::remove(folder);
    fs::create_symlink(dir.Path(), folder);
    made = MakeAccountFolder();
    out += (made ? *made : made.error().Message()) + "\n";
    return out;
  });
  if (got.starts_with(test_env::kNoNamespace)) MORVELIN_SKIP_UNLESS_CI(got);
  EXPECT_EQ(got, folder + "/ " + std::to_string(0700) + "\n" + "the account's folder " + folder +
                     " belongs to uid " + std::to_string(otherUid) +
                     ", another account than this one (uid 0): it is not used\n" + "the account's folder " + folder +
                     " cannot be used: not a directory\n");
}

// Under sudo (root, SUDO_USER naming an account whose home holds the own
// files), every folder and file the program makes in that home is that
// account's, uid and group: a folder made by MkdirAll, the folders and the
// file of a write, a file opened to be made; one made outside that
// account's folders stays root's.
TEST(MkdirAll, UnderSudoWhatIsMadeInTheUsersHomeIsTheUsers) {
  if (::geteuid() != 0) MORVELIN_SKIP_UNLESS_CI("a run under sudo takes root");
  const uid_t uid = kThrowawayUid;
  Scratch dir;
  ASSERT_FALSE(dir.Path().empty());
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  const std::string home = dir / "alice", root = dir / "root";
  ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
  ASSERT_EQ(::chown(home.c_str(), uid, 5151), 0);
  ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);
  const std::string db = DatabaseWith(uid, std::string(kThrowaway) + ":x:" + std::to_string(uid) + ":4343::" + home + ":/bin/sh",
                                      dir / "passwd");
  const std::string got = WithDatabase(db, [&] {
    ::morvelin::testing::ScopedEnv sudo("SUDO_USER", kThrowaway), at("HOME", root.c_str());
    std::string out;
    auto step = [&out](const std::string& what, const Result<void>& r) {
      if (!r) out += what + ": " + r.error().Message() + "\n";
    };
    step("mkdir", MkdirAll(home + "/.morvelin/agent"));
    step("write", WriteRegularFile(home + "/.morvelin/profiles/default.toml", "x = 1\n", 0600));
    auto fd = OpenOwnFileToWrite(home + "/.morvelin/.tmp_creds/t-1", O_WRONLY | O_CREAT, 0600);
    if (fd) ::close(*fd);
    else out += "open: " + fd.error().Message() + "\n";
    step("outside", MkdirAll(root + "/made"));
    return out;
  });
  if (got.starts_with(test_env::kNoNamespace)) MORVELIN_SKIP_UNLESS_CI(got);
  EXPECT_EQ(got, "");
  const std::string want = std::to_string(uid) + ":4343";
  for (const char* made : {".morvelin", ".morvelin/agent", ".morvelin/profiles", ".morvelin/profiles/default.toml",
                                  ".morvelin/.tmp_creds", ".morvelin/.tmp_creds/t-1"}) {
    struct stat st {};
    ASSERT_EQ(::lstat((home + "/" + std::string(made)).c_str(), &st), 0) << made;
    EXPECT_EQ(std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid), want) << made;
  }
  struct stat st {};
  ASSERT_EQ(::stat((root + "/made").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
}

}  // namespace
}  // namespace morvelin::fsutil
