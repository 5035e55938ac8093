#include "core/testing/scratch_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/scoped_env.h"

namespace morvelin::test_env {
namespace {

namespace fs = std::filesystem;

unsigned Mode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each is a folder of its own under TMPDIR (however TMPDIR ends), only the
// owner's, and goes with every file in it.
TEST(ScratchDir, AFreshFolderOfItsOwnUnderTmpdirGoneWithItsFiles) {
  const ScratchDir base("mv-scratch-base");
  for (const std::string& tmpdir : {base.path(), base.path() + "/"}) {
    SCOPED_TRACE(tmpdir);
    const testing::ScopedEnv env("TMPDIR", tmpdir.c_str());
    std::string first, second;
    {
      const ScratchDir a("mv-x"), b("mv-x");
      first = a.path();
      second = b.path();
      EXPECT_NE(first, second);
      for (const auto& p : {first, second}) {
        EXPECT_EQ(fs::path(p).parent_path(), fs::path(base.path()));
        EXPECT_TRUE(fs::path(p).filename().string().starts_with("mv-x-")) << p;
        EXPECT_EQ(fs::path(p).filename().string().size(), std::string("mv-x-XXXXXX").size()) << p;
        EXPECT_EQ(Mode(p), 0700u) << p;
      }
      EXPECT_EQ(a.File("g"), first + "/g");
      EXPECT_FALSE(fs::exists(a.File("g")));
      const std::string written = a.Write("sub-less.pem", std::string("line\n\0bytes", 11));
      EXPECT_EQ(written, first + "/sub-less.pem");
      EXPECT_EQ(Read(written), std::string("line\n\0bytes", 11));
      fs::create_directories(first + "/deeper/still");
      std::ofstream(first + "/deeper/still/file") << "x";
    }
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(second));
    EXPECT_TRUE(fs::is_empty(base.path()));
  }
}

TEST(ScratchDir, NoFolderUnderATmpdirThatIsNoneSaysWhy) {
  const ScratchDir base("mv-scratch-base");
  const std::string missing = base.path() + "/missing";
  const testing::ScopedEnv env("TMPDIR", missing.c_str());
  EXPECT_EQ(NewScratchFolder("mv-x"), "");
  try {
    const ScratchDir d("mv-x");
    ADD_FAILURE() << "made " << d.path();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "cannot make a scratch folder for mv-x under " + missing + ": No such file or directory");
  }
  EXPECT_TRUE(fs::is_empty(base.path()));
}

// The test program runs with TMPDIR, and TEST_TMPDIR, in a folder of its own
// (program_tmpdir.cpp): other accounts pass through it without seeing what
// is in it.
TEST(ProgramTmpdir, TheTestsRunWithTmpdirInAFolderOfTheProgramsOwn) {
  const char* own = std::getenv("MORVELIN_TEST_PROGRAM_TMPDIR");
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(TempRoot(), own);
  ASSERT_NE(std::getenv("TEST_TMPDIR"), nullptr);
  EXPECT_STREQ(std::getenv("TEST_TMPDIR"), own);
  EXPECT_TRUE(fs::path(own).filename().string().starts_with("mv-core_test-")) << own;
  EXPECT_EQ(Mode(own), 0711u);
}

// A TMPDIR another account could change the entries of is refused, with
// nothing made in it; a sticky one, or this account's own, is not.
TEST(OpenedFolder, RefusesATmpdirAnotherAccountCanChangeTheEntriesOf) {
  const ScratchDir base("mv-opened");
  struct Row {
    mode_t mode;
    uid_t owner;  // 0: this process's
    std::string why;
  };
  std::vector<Row> rows = {
      {0777, 0, "other accounts can write it and it has no sticky bit (mode 0777)"},
      {0770, 0, "other accounts can write it and it has no sticky bit (mode 0770)"},
      {0703, 0, "other accounts can write it and it has no sticky bit (mode 0703)"},
      {01777, 0, ""},
      {0700, 0, ""},
  };
  // An account other than this one and root: it may always rename what is in
  // its folder, sticky or not.
  if (::geteuid() == 0) {
    rows.push_back({0755, 65534, "it belongs to another account (uid 65534)"});
    rows.push_back({01777, 65534, "it belongs to another account (uid 65534)"});
  }
  for (const Row& r : rows) {
    std::string tmpdir;
    {
      const testing::ScopedEnv at_base("TMPDIR", base.path().c_str());
      tmpdir = MakeScratchFolder("tmpdir");
    }
    SCOPED_TRACE(tmpdir);
    ASSERT_EQ(::chmod(tmpdir.c_str(), r.mode), 0);
    if (r.owner != 0) {
      ASSERT_EQ(::chown(tmpdir.c_str(), r.owner, static_cast<gid_t>(-1)), 0);
    }
    const testing::ScopedEnv env("TMPDIR", tmpdir.c_str());
    const OpenedFolder made = NewOpenedFolder("mv-x", 0711);
    if (r.why.empty()) {
      EXPECT_EQ(made.error, "");
      EXPECT_EQ(fs::path(made.path).parent_path(), fs::path(tmpdir));
      EXPECT_EQ(Mode(made.path), 0711u);
    } else {
      EXPECT_EQ(made.error, "refusing to make a folder in " + tmpdir + ": " + r.why);
      EXPECT_EQ(made.path, "");
      EXPECT_TRUE(fs::is_empty(tmpdir));
    }
  }
}

// Whatever stands where the folder was made once it is opened, a link to a
// folder only its owner may enter or a folder not the one made, is left as
// it is, and the call fails naming the folder.
TEST(OpenedFolder, AFolderSwappedBeforeItsModeIsSetKeepsItsMode) {
  const ScratchDir base("mv-opened-swap");
  const testing::ScopedEnv env("TMPDIR", base.path().c_str());
  const std::string closed = MakeScratchFolder("closed");
  std::ofstream(closed + "/secret") << "s";
  struct Row {
    std::string name;
    std::function<void(const std::string&)> put;  // in place of the folder made
    std::string why;
  };
  const std::vector<Row> rows = {
      {"a link", [&](const std::string& at) { fs::create_symlink(closed, at); },
       std::string(std::strerror(ENOTDIR))},
      {"a folder with another in it",
       [&](const std::string& at) {
         fs::create_directory(at);
         ::chmod(at.c_str(), 0700);
         fs::create_directory(at + "/sub");
       },
       "not the empty folder made"},
      {"a folder with a file in it",
       [&](const std::string& at) {
         fs::create_directory(at);
         ::chmod(at.c_str(), 0700);
         std::ofstream(at + "/planted") << "p";
       },
       "not the empty folder made"},
      {"a folder others may enter",
       [&](const std::string& at) {
         fs::create_directory(at);
         ::chmod(at.c_str(), 0755);
       },
       "not the empty folder made"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::string at;
    const OpenedFolder made = NewOpenedFolder("mv-x", 0711, [&](const std::string& path) {
      at = path;
      fs::rename(path, path + ".aside");
      r.put(path);
    });
    EXPECT_EQ(made.error, "the folder " + at + " was replaced before its mode was set (" + r.why + ")");
    EXPECT_EQ(made.path, "");
    EXPECT_EQ(Mode(closed), 0700u);
    EXPECT_EQ(Mode(at + ".aside"), 0700u);
    std::error_code ec;
    fs::remove_all(at, ec);
    fs::remove_all(at + ".aside", ec);
  }
}

// The test program itself will not start under such a TMPDIR: it fails
// before any test, saying why.
TEST(ProgramTmpdir, ATestProgramRefusesATmpdirOthersCanChange) {
  const ScratchDir base("mv-program-refuses");
  ASSERT_EQ(::chmod(base.path().c_str(), 0777), 0);
  const std::string command = "env -u MORVELIN_TEST_PROGRAM_TMPDIR TMPDIR='" + base.path() + "' /proc/" +
                              std::to_string(::getpid()) +
                              "/exe --gtest_filter=ScratchDir.NoFolderUnderATmpdirThatIsNoneSaysWhy 2>&1";
  FILE* p = ::popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int status = ::pclose(p);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_NE(out.find("no temporary folder for the test program: refusing to make a folder in " + base.path() +
                     ": other accounts can write it and it has no sticky bit (mode 0777)"),
            std::string::npos)
      << out;
  EXPECT_TRUE(fs::is_empty(base.path()));
}

}  // namespace
}  // namespace morvelin::test_env
