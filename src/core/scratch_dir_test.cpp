#include "core/testing/scratch_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

}  // namespace
}  // namespace morvelin::test_env
