// The program's modules are the ones it carries: a copy of the program
// alone, in a folder of its own or in ~/.morvelin/bin, runs every command,
// and one in a folder other accounts can write (a shared download or tools
// folder) never runs a module file found beside it or in its ../lib,
// whoever owns it.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "core/testing/account_reach.h"
#include "core/testing/skip.h"
#include "other_account.h"
#include "road.h"

namespace morvelin::e2e {
namespace {

namespace fs = std::filesystem;

// The files of the modules the program keeps in the per-user folder of
// `home`, by name, sorted (none where the folder is missing).
std::vector<std::string> KeptModules(const std::string& home) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(home + "/.morvelin/modules", ec))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The kept file of the module `name` ("morvelin_http"): its path, or empty.
std::string KeptFile(const std::string& home, const std::string& name) {
  for (const std::string& file : KeptModules(home)) {
    if (file.starts_with("lib" + name + "-") && file.ends_with(".so"))
      return home + "/.morvelin/modules/" + file;
  }
  return "";
}

// A kept file as a file of the program's own is: regular, one link, this
// account's, owner-only, holding `bytes`.
void ExpectOwnKeptFile(const std::string& path, const std::string& bytes) {
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_nlink, 1u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_TRUE(ReadAll(path) == bytes) << path << " holds other bytes";
}

class ModulePlacementE2E : public MainRoad {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) MORVELIN_SKIP_UNLESS_CI("planting another account's files takes root");
    other_ = ::getpwnam("morvelin-inv-alice");
    if (other_ == nullptr)
      MORVELIN_SKIP_UNLESS_CI("no account morvelin-inv-alice (scripts/test-accounts makes it)");
    ASSERT_TRUE(test_env::ReachableBy(*other_, work_.path()));
    MainRoad::SetUp();
    Put("/road/db", "s3cret value");
    shared_ = work_.path() + "/shared";
    lib_ = work_.path() + "/lib";
    ASSERT_TRUE(fs::create_directory(shared_));
    ASSERT_EQ(::chmod(shared_.c_str(), 01777), 0);
    ASSERT_TRUE(fs::create_directory(lib_));
    ASSERT_EQ(::chmod(lib_.c_str(), 0755), 0);
    // The program's copy in the shared folder (a link of the same file: it
    // runs under that name).
    program_ = shared_ + "/morvelin";
    std::error_code ec;
    fs::create_hard_link(MorvelinBinary(), program_, ec);
    if (ec) fs::copy_file(MorvelinBinary(), program_);
    ASSERT_EQ(::chmod(program_.c_str(), 0755), 0);
  }

  // The other account's module file at `path`.
  void Plant(const std::string& path) {
    fs::copy_file(MORVELIN_E2E_PLANTED_MODULE, path);
    ASSERT_EQ(::chown(path.c_str(), other_->pw_uid, other_->pw_gid), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
  }

  // The other account writes the planted module's bytes into the file at
  // `path` (which it can write but not replace).
  void RewriteAsTheOtherAccount(const std::string& path) {
    // It reaches the shared folder, not what else is in the work folder.
    ASSERT_EQ(::chmod(work_.path().c_str(), 0711), 0);
    const std::string planted = ReadAll(MORVELIN_E2E_PLANTED_MODULE);
    ASSERT_FALSE(planted.empty());
    ASSERT_TRUE(AsAccount(other_, [&] {
      const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      if (fd < 0) return false;
      const bool whole = ::write(fd, planted.data(), planted.size()) == static_cast<ssize_t>(planted.size());
      return ::close(fd) == 0 && whole;
    }));
    ASSERT_EQ(ReadAll(path), planted);
  }

  ProcessResult RunCopy(const std::vector<std::string>& args) {
    ProcessOptions o = Options();
    o.env["MORVELIN_TEST_PLANTED_MARKER"] = Marker();
    return RunProcess(program_, args, o);
  }
  // The copy reads the secret with a module it took.
  void ExpectTheValueRead() {
    auto r = RunCopy({"get-secret-value", "--name", "/road/db"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "s3cret value\n");
    EXPECT_EQ(r.exitCode, 0);
  }
  std::string Marker() const { return work_.path() + "/planted-module-ran"; }

  const passwd* other_ = nullptr;
  TempDir work_;
  std::string shared_, lib_, program_;
};

// A copy of the program alone, in a folder of its own and where the
// first-time installation moves it (<HOME>/.morvelin/bin/morvelin), creates a
// secret and reads it back, through a jq expression too: the modules of
// HTTP and jq are the ones it carries.
class ProgramCopyE2E : public MainRoad {};

TEST_F(ProgramCopyE2E, ACopyAloneCreatesAndReadsASecret) {
  TempDir work;
  int n = 0;
  for (const std::string& program : {work.path() + "/alone/morvelin", home_.path() + "/.morvelin/bin/morvelin"}) {
    SCOPED_TRACE(program);
    const std::string folder = fs::path(program).parent_path().string();
    fs::create_directories(folder);
    fs::copy_file(MorvelinBinary(), program);
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"morvelin"});
    const std::string name = "/copy/secret-" + std::to_string(n++);
    auto made = RunProcess(program, {"create-secret", "--name", name, "--value", R"({"user":"u"})"}, Options());
    EXPECT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(made.out, "A new secret named " + name + " was successfully created\n");
    auto read = RunProcess(program, {"get-secret-value", "--name", name}, Options());
    EXPECT_EQ(read.err, "");
    EXPECT_EQ(read.out, "{\"user\":\"u\"}\n");
    EXPECT_EQ(read.exitCode, 0);
    auto filtered =
        RunProcess(program, {"get-secret-value", "--name", name, "--jq-expression", ".user | ascii_upcase"}, Options());
    EXPECT_EQ(filtered.err, "");
    EXPECT_EQ(filtered.out, "U\n");
    EXPECT_EQ(filtered.exitCode, 0);
  }
  // The modules it loaded are kept in the per-user folder, one owner-only
  // file each, named for its build, with the record of its check beside
  // it, in an owner-only folder, and nothing else is there.
  struct stat folder {};
  ASSERT_EQ(::lstat((home_.path() + "/.morvelin/modules").c_str(), &folder), 0);
  EXPECT_TRUE(S_ISDIR(folder.st_mode));
  EXPECT_EQ(folder.st_mode & 07777, 0700u);
  const std::vector<std::string> kept = KeptModules(home_.path());
  ASSERT_EQ(kept.size(), 4u);
  const std::regex named("libmorvelin_(http|jq)-[0-9a-f]{32}\\.so(\\.checked)?");
  for (const std::string& file : kept) {
    SCOPED_TRACE(file);
    EXPECT_TRUE(std::regex_match(file, named));
    struct stat st {};
    ASSERT_EQ(::lstat((home_.path() + "/.morvelin/modules/" + file).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
  EXPECT_TRUE(kept[0].starts_with("libmorvelin_http-"));
  EXPECT_EQ(kept[1], kept[0] + ".checked");
  EXPECT_TRUE(kept[2].starts_with("libmorvelin_jq-"));
  EXPECT_EQ(kept[3], kept[2] + ".checked");
}

// The modules the program keeps in the per-user folder.
class KeptModulesE2E : public MainRoad {
 protected:
  void SetUp() override {
    MainRoad::SetUp();
    Put("/kept/db", "kept value");
  }
  ProcessResult Read(ProcessOptions o) {
    o.env["MORVELIN_TEST_PLANTED_MARKER"] = Marker();
    return RunMorvelin({"get-secret-value", "--name", "/kept/db"}, o);
  }
  void ExpectTheValueRead() {
    auto r = Read(Options());
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "kept value\n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_FALSE(fs::exists(Marker())) << "a module file the program did not write ran";
  }
  std::string Modules() const { return home_.path() + "/.morvelin/modules"; }
  std::string Marker() const { return work_.path() + "/planted-module-ran"; }
  // Files of the HTTP module as three other builds kept them (`bytes`, with
  // a record of `record` where given), written one, two and three hours
  // ago: the oldest first.
  std::vector<std::string> PlantOtherBuilds(const std::string& bytes, const std::string& record = "") {
    std::vector<std::string> others;
    const auto now = std::chrono::system_clock::now();
    for (int i = 0; i < 3; ++i) {
      const std::string other =
          Modules() + "/libmorvelin_http-" + std::string(32, static_cast<char>('a' + i)) + ".so";
      std::ofstream(other, std::ios::binary) << bytes;
      EXPECT_EQ(::chmod(other.c_str(), 0600), 0);
      if (!record.empty()) {
        std::ofstream(other + ".checked", std::ios::binary) << record;
        EXPECT_EQ(::chmod((other + ".checked").c_str(), 0600), 0);
      }
      const auto written = std::chrono::duration_cast<std::chrono::seconds>(
                               (now - std::chrono::hours(3 - i)).time_since_epoch())
                               .count();
      const struct timespec times[2] = {{written, 0}, {written, 0}};
      EXPECT_EQ(::utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
      others.push_back(other);
    }
    return others;
  }
  TempDir work_;
};

// A kept module file that is not the one the program wrote (its bytes
// changed or cut short, another module's bytes, a link, a file others can
// write, a folder) is never loaded: the program loads its own bytes and
// puts its file back. In a folder others can change, nothing is loaded
// from there or written there. Other builds' files of the module stay
// beside this build's, the newest few; older ones go once this build's is
// written.
TEST_F(KeptModulesE2E, AKeptModuleFileChangedOrPlantedIsRefusedAndReplaced) {
  ExpectTheValueRead();
  const std::string file = KeptFile(home_.path(), "morvelin_http");
  ASSERT_FALSE(file.empty());
  const std::string bytes = ReadAll(file);
  ASSERT_GT(bytes.size(), size_t{1} << 20);
  const std::string planted = ReadAll(MORVELIN_E2E_PLANTED_MODULE);
  ASSERT_FALSE(planted.empty());
  const auto write = [&](const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  };
  struct Case {
    const char* what;
    std::function<void()> change;
  };
  const std::vector<Case> cases = {
      {"a byte changed",
       [&] {
         std::string changed = bytes;
         changed[changed.size() / 2] = static_cast<char>(changed[changed.size() / 2] ^ 0x5a);
         write(changed);
       }},
      // The file's record of its last check is left as it was: only the
      // file's change time, which no write leaves, tells it changed.
      {"a byte changed, its times put back",
       [&] {
         struct stat before {};
         ASSERT_EQ(::stat(file.c_str(), &before), 0);
         std::string changed = bytes;
         changed[changed.size() / 3] = static_cast<char>(changed[changed.size() / 3] ^ 0x33);
         write(changed);
         const struct timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
       }},
      {"another module's bytes, its record copied from the kept file's",
       [&] {
         const std::string record = ReadAll(file + ".checked");
         ASSERT_FALSE(record.empty());
         write(planted);
         std::ofstream(file + ".checked", std::ios::binary | std::ios::trunc) << record;
       }},
      {"cut short", [&] { write(bytes.substr(0, bytes.size() / 2)); }},
      {"another module's bytes", [&] { write(planted); }},
      {"a link to another module",
       [&] {
         fs::remove(file);
         fs::create_symlink(MORVELIN_E2E_PLANTED_MODULE, file);
       }},
      {"writable by others", [&] { ASSERT_EQ(::chmod(file.c_str(), 0666), 0); }},
      {"a folder",
       [&] {
         fs::remove(file);
         fs::create_directory(file);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    ExpectTheValueRead();
    ExpectOwnKeptFile(file, bytes);
    EXPECT_TRUE(ReadAll(MORVELIN_E2E_PLANTED_MODULE) == planted);
  }

  // A folder others can write: its file is never run, nor replaced.
  write(planted);
  ASSERT_EQ(::chmod(Modules().c_str(), 0777), 0);
  ExpectTheValueRead();
  EXPECT_TRUE(ReadAll(file) == planted);
  ASSERT_EQ(::chmod(Modules().c_str(), 0700), 0);
  ExpectTheValueRead();
  ExpectOwnKeptFile(file, bytes);

  // Other builds' files of the module: kept while this build's file needs
  // no write; once it is written, the newest two stay beside it (the last
  // few builds side by side) and the oldest goes.
  const auto others = PlantOtherBuilds(planted);
  ExpectTheValueRead();
  for (const auto& other : others)
    EXPECT_TRUE(fs::exists(other)) << "kept while this build's file needs no write";
  fs::remove(file);
  ExpectTheValueRead();
  ExpectOwnKeptFile(file, bytes);
  EXPECT_FALSE(fs::exists(others[0]));
  const std::string name = fs::path(file).filename().string();
  std::vector<std::string> want{fs::path(others[1]).filename().string(),
                                fs::path(others[2]).filename().string(), name, name + ".checked"};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(KeptModules(home_.path()), want);
}

// The record of a kept module file's check is only ever a reason to read
// the file no more: a record that is cut, of other words, a link, another
// account's or missing, leaves the file compared with what the program
// carries, used where it holds those bytes, and the record written again,
// owner-only; another build's record goes with its file.
TEST_F(KeptModulesE2E, ARecordOfTheCheckThatDoesNotAnswerIsWrittenAgain) {
  ExpectTheValueRead();
  const std::string file = KeptFile(home_.path(), "morvelin_http"), record = file + ".checked";
  ASSERT_FALSE(file.empty());
  const std::string bytes = ReadAll(file), written = ReadAll(record);
  ASSERT_FALSE(written.empty());
  struct stat kept {};
  ASSERT_EQ(::stat(file.c_str(), &kept), 0);
  const std::string elsewhere = work_.path() + "/record-elsewhere";
  struct Case {
    const char* what;
    std::function<void()> change;
  };
  std::vector<Case> cases = {
      {"cut short",
       [&] { std::ofstream(record, std::ios::binary | std::ios::trunc) << written.substr(0, 7); }},
      {"other words", [&] { std::ofstream(record, std::ios::binary | std::ios::trunc) << "checked\n"; }},
      {"missing", [&] { fs::remove(record); }},
      {"a link",
       [&] {
         std::ofstream(elsewhere, std::ios::binary | std::ios::trunc) << written;
         fs::remove(record);
         fs::create_symlink(elsewhere, record);
       }},
      {"writable by others", [&] { ASSERT_EQ(::chmod(record.c_str(), 0666), 0); }},
  };
  if (::geteuid() == 0)
    cases.push_back({"another account's", [&] { ASSERT_EQ(::chown(record.c_str(), 65534, 65534), 0); }});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    ExpectTheValueRead();
    ExpectOwnKeptFile(file, bytes);
    struct stat now {};
    ASSERT_EQ(::stat(file.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, kept.st_ino) << "a file that holds the program's bytes is kept";
    EXPECT_EQ(ReadAll(record), written);
    struct stat st {};
    ASSERT_EQ(::lstat(record.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
  EXPECT_EQ(ReadAll(elsewhere), written) << "a link at the record's name is replaced, never followed";

  // Once this build's file is written, the oldest of the other builds'
  // files goes with its record; the newest two stay with theirs.
  const auto others = PlantOtherBuilds("x", written);
  fs::remove(file);
  ExpectTheValueRead();
  EXPECT_FALSE(fs::exists(others[0]));
  EXPECT_FALSE(fs::exists(others[0] + ".checked"));
  std::vector<std::string> want{fs::path(file).filename().string(), fs::path(record).filename().string()};
  for (const auto& other : {others[1], others[2]}) {
    want.push_back(fs::path(other).filename().string());
    want.push_back(fs::path(other).filename().string() + ".checked");
  }
  std::sort(want.begin(), want.end());
  EXPECT_EQ(KeptModules(home_.path()), want);
}

// The record spares the compare for a day at most. A kept file damaged
// below the file system (a failing disk: its bytes changed, its times as
// they were, so that its record still answers) is compared once its record
// is older than that, and replaced; a record past the bound on a file that
// holds the program's bytes is written again, the file kept.
TEST_F(KeptModulesE2E, ARecordOlderThanADayIsNoLongerTrusted) {
  ExpectTheValueRead();
  const std::string file = KeptFile(home_.path(), "morvelin_http"), record = file + ".checked";
  ASSERT_FALSE(file.empty());
  const std::string bytes = ReadAll(file);
  // What the record holds of a file: its device, inode, size, modification
  // and change times, as the check found them.
  const auto recordOf = [](const struct stat& st) {
    return fmt::format("{} {} {} {}.{:09} {}.{:09}\n", static_cast<uint64_t>(st.st_dev),
                       static_cast<uint64_t>(st.st_ino), static_cast<int64_t>(st.st_size),
                       static_cast<int64_t>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec,
                       static_cast<int64_t>(st.st_ctim.tv_sec), st.st_ctim.tv_nsec);
  };
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  ASSERT_EQ(ReadAll(record), recordOf(st)) << "the record answers to the file kept";
  const auto age = [&](int64_t seconds) {
    const time_t then = std::time(nullptr) - seconds;
    const struct timespec times[2] = {{then, 0}, {then, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, record.c_str(), times, 0), 0);
  };

  // Past the bound, the file holding the program's bytes: compared, kept,
  // and its record written again.
  age(25 * 3600);
  ExpectTheValueRead();
  struct stat kept {
  }, checked{};
  ASSERT_EQ(::stat(file.c_str(), &kept), 0);
  EXPECT_EQ(kept.st_ino, st.st_ino);
  ASSERT_EQ(::stat(record.c_str(), &checked), 0);
  EXPECT_GT(checked.st_mtim.tv_sec, std::time(nullptr) - 3600) << "the record is written again";
  EXPECT_EQ(ReadAll(record), recordOf(kept));

  // Damaged as a disk damages it: a byte changed, the record made to
  // answer the file as it now is, a day and more old.
  std::string damaged = bytes;
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x21);
  {
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(damaged.size() / 2));
    out.put(damaged[damaged.size() / 2]);
  }
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  std::ofstream(record, std::ios::binary | std::ios::trunc) << recordOf(st);
  age(24 * 3600 + 60);
  ExpectTheValueRead();
  ExpectOwnKeptFile(file, bytes);
}

// The version and the help load no module: nothing is kept for them,
// where a read keeps its HTTP module.
TEST_F(KeptModulesE2E, TheVersionAndTheHelpLoadNoModule) {
  fs::remove_all(Modules());
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--version"}, {"-h"}, {"get-secret-value", "-h"}}) {
    auto r = Run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(fs::exists(Modules())) << args[0];
  }
  ExpectTheValueRead();
  EXPECT_FALSE(KeptFile(home_.path(), "morvelin_http").empty());
}

// Where the system refuses memory files that may be run (vm.memfd_noexec=2,
// a stand-in for memfd_create here), the kept file still runs; where that
// file cannot be kept either, a request fails at once, with no retry, in
// words that say why.
TEST_F(KeptModulesE2E, WhereTheSystemRefusesExecutableMemoryFilesTheKeptFileRuns) {
  ProcessOptions o = Options();
  o.env["LD_PRELOAD"] = fake::PreloadAfterSanitizerRuntime(MORVELIN_E2E_REFUSED_MEMFD_SHIM);
  fs::remove_all(Modules());
  auto kept = Read(o);
  EXPECT_EQ(kept.err, "");
  EXPECT_EQ(kept.out, "kept value\n");
  EXPECT_EQ(kept.exitCode, 0);

  // No folder can be made there: a file stands at its name.
  fs::remove_all(Modules());
  std::ofstream(Modules()) << "not a folder";
  auto refused = Read(o);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("cannot load module libmorvelin_http.so: the system refuses executable memory files "
                             "(vm.memfd_noexec): memfd_create: permission denied; its own file was not used: "),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(refused.err.find("Attempt: "), std::string::npos) << refused.err;
  EXPECT_EQ(refused.err.find("attempts"), std::string::npos) << refused.err;
}

// Whatever module files stand beside a copy of the program or in its
// ../lib (another account's in the sticky folder the copy lies in and below
// it, root's that the other account rewrote, a link, root's module that the
// other account renamed in from a folder of its own, and root's own module
// in a folder of root's that no other account can write), none is run: the
// copy reads the secret with the module it carries.
TEST_F(ModulePlacementE2E, NoModuleFileBesideOrBelowTheProgramEverRuns) {
  // The other account reaches the shared folder, not what else is here.
  ASSERT_EQ(::chmod(work_.path().c_str(), 0711), 0);
  const std::string beside = shared_ + "/libmorvelin_http.so", below = lib_ + "/libmorvelin_http.so";
  const std::string theirs = work_.path() + "/theirs";
  ASSERT_TRUE(fs::create_directory(theirs));
  ASSERT_EQ(::chown(theirs.c_str(), other_->pw_uid, other_->pw_gid), 0);
  struct Case {
    const char* what;
    std::function<void()> plant;
  };
  const std::vector<Case> cases = {
      {"the other account's files beside and below",
       [&] {
         Plant(beside);
         Plant(below);
       }},
      {"root's 0666 module rewritten by the other account beside, a link below",
       [&] {
         fs::copy_file(MORVELIN_E2E_PLANTED_MODULE, beside);
         ASSERT_EQ(::chmod(beside.c_str(), 0666), 0);
         RewriteAsTheOtherAccount(beside);
         fs::create_symlink(MORVELIN_E2E_PLANTED_MODULE, below);
       }},
      {"root's module renamed beside by the other account",
       [&] {
         fs::copy_file(MORVELIN_E2E_PLANTED_MODULE, theirs + "/libmorvelin_http.so");
         ASSERT_EQ(::chmod((theirs + "/libmorvelin_http.so").c_str(), 0755), 0);
         ASSERT_TRUE(AsAccount(other_, [&] {
           return ::rename((theirs + "/libmorvelin_http.so").c_str(), beside.c_str()) == 0;
         }));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(beside);
    fs::remove(below);
    c.plant();
    ExpectTheValueRead();
    EXPECT_FALSE(fs::exists(Marker()));
  }

  // Root's own module file beside a copy in a folder of root's, which the
  // program once took: its own copy runs instead.
  const std::string bin = work_.path() + "/bin";
  ASSERT_TRUE(fs::create_directory(bin));
  ASSERT_EQ(::chmod(bin.c_str(), 0755), 0);
  program_ = bin + "/morvelin";
  fs::copy_file(MorvelinBinary(), program_);
  ASSERT_EQ(::chmod(program_.c_str(), 0755), 0);
  fs::copy_file(MORVELIN_E2E_PLANTED_MODULE, bin + "/libmorvelin_http.so");
  ASSERT_EQ(::chmod((bin + "/libmorvelin_http.so").c_str(), 0755), 0);
  ExpectTheValueRead();
  EXPECT_FALSE(fs::exists(Marker()));
}

// A kept module file of another account's in the per-user folder is never
// run: the program loads its own bytes and writes its own file there.
TEST_F(ModulePlacementE2E, AKeptModuleFileOfAnotherAccountIsReplaced) {
  ExpectTheValueRead();
  const std::string file = KeptFile(home_.path(), "morvelin_http");
  ASSERT_FALSE(file.empty());
  const std::string bytes = ReadAll(file);
  fs::remove(file);
  Plant(file);
  ExpectTheValueRead();
  EXPECT_FALSE(fs::exists(Marker()));
  ExpectOwnKeptFile(file, bytes);
}

// Without /proc the program cannot hand the loader the module it carries:
// the failure says so.
TEST_F(ModulePlacementE2E, WithoutProcNoModuleIsLoadedAndTheFailureSaysWhy) {
  ProcessOptions o = Options();
  auto r = RunProcess("/usr/bin/unshare",
                      {"-m", "--", "/bin/sh", "-c", "mount -t tmpfs none /proc && exec \"$0\" \"$@\"", MorvelinBinary(),
                       "get-secret-value", "--name", "/road/db"},
                      o);
  if (r.err.starts_with("unshare:")) MORVELIN_SKIP_UNLESS_CI("no mount namespace: " + r.err);
  EXPECT_NE(r.err.find("cannot load module libmorvelin_http.so: /proc is not mounted: the program cannot hand the "
                       "loader the code it carries\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.exitCode, 0);
}

}  // namespace
}  // namespace morvelin::e2e
