#include "client/config/self_update.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "client/config/paths.h"
#include "client/config/version.h"
#include "core/testing/scratch_dir.h"
#include "fake/fake_server.h"

namespace morvelin::config {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as "", so comparing it with the expected content still fails.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives each test its own folder and server. A test may point `program` elsewhere before it calls
// update(), which reads the member at that moment.
class SelfUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test_env::NewScratchFolder("mv-update");
    ASSERT_NE(dir, "");
    program = dir + "/morvelin";
    std::ofstream(program) << "old program";
    fs::permissions(program, fs::perms(0755));
    server = fake::FakeServer::Start();
    ASSERT_NE(server, nullptr);
  }
  void TearDown() override { fs::remove_all(dir); }

  // relayURL stays empty, so the address comes from repoURL and the artifact key. programPath must
  // be set: left empty, the update would aim at the running test binary itself.
  Result<void> update() {
    std::ostringstream out;
    UpdateRequest req;
    req.version = "1.2.3";
    req.repoURL = server->BaseUrl();
    req.programPath = program;
    return DownloadNewVersion(req, out);
  }
  // Nothing but the program is left in its folder.
  bool onlyTheProgram() const {
    // The iterator skips "." and ".." but counts other dot files, so a leftover
    // ".morvelin.update-lock" would make the count 2.
    return std::distance(fs::directory_iterator(dir), fs::directory_iterator()) == 1;
  }

  std::string dir, program;
  std::unique_ptr<fake::FakeServer> server;
};

// Must agree with the version set in update(): this is "/" followed by
// ProgramArtifactKey("1.2.3").
constexpr const char* kPath = "/cli/1.2.3/cli-linux-amd64";
const std::string kNew = "new program";

TEST_F(SelfUpdateTest, AMatchingDigestReplacesTheProgram) {
  server->Route("GET", kPath, fake::Reply::Json(200, kNew));
  // The digest is followed by blanks and a file name, of which only the 64 hexadecimal digits are
  // compared.
  server->Route("GET", std::string(kPath) + ".sha256",
                fake::Reply::Json(200, Sha256Hex(kNew) + "  cli-linux-amd64\n"));
  auto r = update();
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(ReadAll(program), kNew);
  EXPECT_EQ(fs::status(program).permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_TRUE(onlyTheProgram());
}

TEST_F(SelfUpdateTest, AnythingButAVerifiedDownloadLeavesTheOldProgram) {
  struct Case {
    const char* name;
    int status;
    std::string digestBody;
    int digestStatus;
    std::string message;
  };
  const std::string base = "http://" + server->HostPort() + kPath;
  // "abc" is hexadecimal but 3 digits long, not 64. The error reply comes with a digest that
  // matches its body, so only the status can cause that refusal.
  const std::vector<Case> cases = {
      {"no digest published", 200, "", 404, "the update is refused: no digest is published for " + base},
      {"wrong digest", 200, Sha256Hex("other"), 200,
       "the update is refused: the download from " + base + " does not match its published digest"},
      {"not a digest", 200, "abc", 200,
       "the update is refused: the digest published for " + base + " is not a SHA-256 digest"},
      {"error reply", 500, Sha256Hex(kNew), 200, "unexpected reply"},
  };
  for (const auto& c : cases) {
    server->Route("GET", kPath, fake::Reply::Json(c.status, kNew));
    server->Route("GET", std::string(kPath) + ".sha256", fake::Reply::Json(c.digestStatus, c.digestBody));
    auto r = update();
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_NE(r.error().Message().find(c.message), std::string::npos)
        << c.name << ": " << r.error().Message();
    EXPECT_EQ(ReadAll(program), "old program") << c.name;
    EXPECT_TRUE(onlyTheProgram()) << c.name;
  }
}

TEST_F(SelfUpdateTest, ACheckedBuildThatCannotBeMovedIsKept) {
  server->Route("GET", kPath, fake::Reply::Json(200, kNew));
  server->Route("GET", std::string(kPath) + ".sha256", fake::Reply::Json(200, Sha256Hex(kNew)));
  // What stands at the program's name is no regular file: nothing is
  // written there.
  program = dir + "/morvelin.d";
  // A directory passes the stat and the inode checks, so the lock, download and digest steps all
  // run and only the final write fails.
  ASSERT_EQ(::mkdir(program.c_str(), 0755), 0);
  auto r = update();
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Message().starts_with("failed to replace " + program + ": ")) << r.error().Message();
  EXPECT_TRUE(fs::is_empty(program));
  const auto* kept = r.error().As<UpdateNotInstalled>();
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->program, program);
  EXPECT_EQ(ReadAll(kept->download), kNew);
  EXPECT_EQ(fs::status(kept->download).permissions() & fs::perms::all, fs::perms(0755));
  // The kept file may lie outside the scratch folder, where TearDown would not remove it.
  fs::remove(kept->download);
}

// Where the checked build can be kept nowhere (here: no file may grow past
// four bytes), what the attempt made is removed again, and the failure says
// so; nothing is left in the temporary folder, a shared one as /tmp is.
TEST_F(SelfUpdateTest, ADownloadThatCannotBeKeptLeavesNothing) {
  server->Route("GET", kPath, fake::Reply::Json(200, kNew));
  server->Route("GET", std::string(kPath) + ".sha256", fake::Reply::Json(200, Sha256Hex(kNew)));
  program = dir + "/morvelin.d";
  ASSERT_EQ(::mkdir(program.c_str(), 0755), 0);
  const std::string tmp = dir + "/tmp";
  ASSERT_EQ(::mkdir(tmp.c_str(), 0700), 0);
  // mkdir's mode is cut by the umask; chmod sets 01777 exactly.
  ASSERT_EQ(::chmod(tmp.c_str(), 01777), 0);
  const char* before = std::getenv("TMPDIR");
  // Copied, because the pointer from getenv may not survive the setenv below.
  const std::string was = before != nullptr ? before : "";
  ::setenv("TMPDIR", tmp.c_str(), 1);
  struct rlimit limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
  // Only the soft limit drops; with the hard limit unchanged, the process may raise it again
  // afterwards.
  const struct rlimit small {4, limit.rlim_max};
  // By default SIGXFSZ ends the process. Ignored, it lets write fail with EFBIG: of the 11 bytes
  // of kNew, the first write stores 4 and the next one fails.
  auto* const signal = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto r = update();
  ::setrlimit(RLIMIT_FSIZE, &limit);
  // Limit, signal and TMPDIR are restored before the assertions, since a failing ASSERT leaves the
  // test at once.
  std::signal(SIGXFSZ, signal);
  if (before != nullptr) {
    ::setenv("TMPDIR", was.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().As<UpdateNotInstalled>(), nullptr);
  const std::string& message = r.error().Message();
  EXPECT_TRUE(message.starts_with("failed to replace " + program + ": ")) << message;
  const std::string lead = "; the download could not be kept: write " + tmp + "/morvelin-update-";
  EXPECT_NE(message.find(lead), std::string::npos) << message;
  EXPECT_TRUE(message.ends_with(": file too large")) << message;
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp), fs::directory_iterator()), 0);
  // KeepDownload tries this path before the temporary folder, so it is checked too, under the same
  // condition.
  const std::string beside = GetVersionCachePaths().download;
  if (!beside.empty() && beside != "-bin") {
    EXPECT_FALSE(fs::exists(beside)) << beside;
  }
}

// Another file renamed over the program while the download ran (another
// update's build, a copy): the update fails with that sentence, writes
// nothing, and the file there stays as it is; nothing is left beside it.
TEST_F(SelfUpdateTest, AProgramReplacedWhileTheUpdateRanIsLeftAlone) {
  const std::string other = "another build";
  // The reply is made after the lock is taken and the first inode check has passed, so the check
  // before the write must catch the change.
  server->Route("GET", kPath, [&](const fake::RecordedRequest&) {
    const std::string put = dir + "/put";
    std::ofstream(put) << other;
    // The rename puts a different inode at the path; writing into the program in place would keep
    // the inode and go unnoticed.
    fs::rename(put, program);
    return fake::Reply::Json(200, kNew);
  });
  server->Route("GET", std::string(kPath) + ".sha256", fake::Reply::Json(200, Sha256Hex(kNew)));
  auto r = update();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), std::string(kProgramReplaced));
  // The failure comes before the write is tried, so no download is kept.
  EXPECT_EQ(r.error().As<UpdateNotInstalled>(), nullptr);
  EXPECT_EQ(ReadAll(program), other);
  EXPECT_TRUE(onlyTheProgram());
}

// While another holds the lock beside the program, an update waits for it;
// one that got it downloads and installs, and removes the lock file.
TEST_F(SelfUpdateTest, AnUpdateWaitsForTheLockBesideTheProgram) {
  server->Route("GET", kPath, fake::Reply::Json(200, kNew));
  server->Route("GET", std::string(kPath) + ".sha256", fake::Reply::Json(200, Sha256Hex(kNew)));
  const std::string lock = dir + "/.morvelin.update-lock";
  const int held = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  // flock belongs to the open file description, so this descriptor blocks the one update() opens
  // even within one process.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  std::thread later([&] {
    // Let go as a holder does: the file goes first.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::unlink(lock.c_str());
    ::close(held);
  });
  auto r = update();
  // Joined before any assertion, as destroying a joinable thread terminates the process.
  later.join();
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(ReadAll(program), kNew);
  EXPECT_TRUE(onlyTheProgram());
  // One request for the program and one for its digest: waiting for the lock fetched nothing.
  EXPECT_EQ(server->RequestCount(), 2u);
}

// A lock file a killed update left is taken and removed.
TEST_F(SelfUpdateTest, ALockFileLeftByAKilledUpdateIsTakenAndRemoved) {
  server->Route("GET", kPath, fake::Reply::Json(200, kNew));
  server->Route("GET", std::string(kPath) + ".sha256", fake::Reply::Json(200, Sha256Hex(kNew)));
  // The file exists but nobody holds a flock on it, as after a killed holder, so the update gets
  // it without waiting.
  std::ofstream(dir + "/.morvelin.update-lock") << "";
  fs::permissions(dir + "/.morvelin.update-lock", fs::perms(0600));
  auto r = update();
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(ReadAll(program), kNew);
  EXPECT_TRUE(onlyTheProgram());
}

TEST(ProgramArtifactKey, NamesTheVersion) {
  EXPECT_EQ(ProgramArtifactKey(""), "cli/latest/cli-linux-amd64");
  EXPECT_EQ(ProgramArtifactKey("latest"), "cli/latest/cli-linux-amd64");
  EXPECT_EQ(ProgramArtifactKey("1.2.3"), "cli/1.2.3/cli-linux-amd64");
}

}  // namespace
}  // namespace morvelin::config
