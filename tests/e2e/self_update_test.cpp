// update as a user runs it: a copy of the built program in a temporary
// folder (never the one under test) against a fake artifact repository on
// 127.0.0.1 (change log, latest-version file, the program of two versions
// with their published digests) and, for the relay, the fake gateway.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pwd.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include <openssl/sha.h>

#include <regex>
#include <thread>

#include "core/testing/skip.h"
#include "gateway_road.h"

namespace morvelin::e2e {
namespace {

namespace fs = std::filesystem;

// What a new build is here: a script that answers --version.
std::string Build(const std::string& version) { return "#!/bin/sh\necho \"" + version + "\"\n"; }

std::string Digest(const std::string& data) {
  unsigned char md[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), md);
  std::string hex;
  for (unsigned char c : md) hex += fmt::format("{:02x}", c);
  return hex;
}

// The version a --version line names ("Version: 1.0.0.<commit>" -> "1.0.0").
std::string VersionIn(const std::string& text) {
  std::smatch m;
  std::regex_search(text, m, std::regex("([0-9]+[.][0-9]+[.][0-9]+)"));
  return m.empty() ? "<none: " + text + ">" : m[1].str();
}

// The names in a folder, sorted.
std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class SelfUpdateE2E : public GatewayConfig {
 protected:
  void SetUp() override {
    GatewayConfig::SetUp();
    repo_ = fake::FakeServer::Start();
    ASSERT_NE(repo_, nullptr);
    Publish("latest", Build("9.0.0"));
    Publish("1.150.0", Build("1.150.0"));
    installed_ = VersionIn(RunMorvelin({"--version"}, Options()).out);
    repo_->Route("GET", "/cli/latest/version", fake::Reply::Json(200, "9.0.0\n"));
    repo_->Route("GET", "/cli/changelog", fake::Reply::Json(200, Changelog()));
    // The program copy, alone in its folder: it carries its modules.
    fs::create_directories(dir_.path() + "/bin");
    program_ = dir_.path() + "/bin/morvelin";
    fs::copy_file(MorvelinBinary(), program_);
  }
  void TearDown() override {
    if (repo_) repo_->Stop();
    GatewayConfig::TearDown();
  }
  void Publish(const std::string& version, const std::string& program) {
    const std::string key = "/cli/" + version + "/cli-linux-amd64";
    repo_->Route("GET", key, fake::Reply::Json(200, program));
    repo_->Route("GET", key + ".sha256", fake::Reply::Json(200, Digest(program) + "  morvelin\n"));
  }
  ProcessResult Update(std::vector<std::string> args, ProcessOptions o) {
    args.insert(args.begin(), "update");
    return RunProcess(program_, args, o);
  }
  // Interactive: the run keeps its version information in the home folder.
  ProcessResult Update(std::vector<std::string> args) {
    auto o = Options();
    o.env.erase("MORVELIN_CLI_NON_INTERACTIVE");
    o.unsetEnv.push_back("MORVELIN_CLI_NON_INTERACTIVE");
    return Update(std::move(args), o);
  }
  std::vector<std::string> Fetched() {
    std::vector<std::string> out;
    for (const auto& r : repo_->Requests()) out.push_back(r.path);
    return out;
  }
  std::string Installed() { return RunProcess(program_, {"--version"}, Options()).out; }
  // A temporary folder shared as /tmp is (sticky, world-writable), made
  // once: for the runs' TMPDIR.
  std::string SharedTmp() {
    const std::string tmp = dir_.path() + "/tmp";
    if (!fs::exists(tmp)) {
      EXPECT_EQ(::mkdir(tmp.c_str(), 0700), 0);
      EXPECT_EQ(::chmod(tmp.c_str(), 01777), 0);
    }
    return tmp;
  }
  int Mode() {
    struct stat st{};
    ::stat(program_.c_str(), &st);
    return static_cast<int>(st.st_mode & 07777);
  }

  std::string Changelog() const {
    return "Date: 2031-01-01\n9.0.0 new things\n" + installed_ + " what you have\nDate: 2020-01-01\nolder\n";
  }
  std::string installed_;
  TempDir dir_;
  std::string program_;
  std::unique_ptr<fake::FakeServer> repo_;
};

TEST_F(SelfUpdateE2E, TheChangelogSinceTheInstalledVersion) {
  for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--version", "1.150.0"}}) {
    auto args = extra;
    args.insert(args.end(), {"--show-changelog", "-r", repo_->BaseUrl()});
    auto r = Update(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Current installed version is: " + installed_ + "\nDate: 2031-01-01\n9.0.0 new things\n\n");
  }
  for (const auto& path : Fetched()) EXPECT_EQ(path.find("cli-linux-amd64"), std::string::npos) << path;
  EXPECT_NE(Installed().find(installed_), std::string::npos) << "nothing installed";

  // A change log without the installed version: all of it.
  repo_->Route("GET", "/cli/changelog", fake::Reply::Json(200, "Date: 2031-01-01\n9.0.0 new\n"));
  auto o = Options();  // non-interactive: nothing cached, fetched afresh
  o.env["TMPDIR"] = SharedTmp();
  auto whole = Update({"-s", "-r", repo_->BaseUrl()}, o);
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  EXPECT_EQ(whole.out, "Current installed version is: " + installed_ + "\nDate: 2031-01-01\n9.0.0 new\n\n");
  repo_->Route("GET", "/cli/changelog", fake::Reply::Json(200, installed_ + " only\n"));
  auto none = Update({"-s", "-r", repo_->BaseUrl()}, o);
  ASSERT_EQ(none.exitCode, 0) << none.err;
  EXPECT_EQ(none.out, "MORVELIN CLI, Your version " + installed_ + " is up-to-date");
  EXPECT_EQ(NamesIn(SharedTmp()), std::vector<std::string>{}) << "the fetched change logs are removed";
}

TEST_F(SelfUpdateE2E, ANamedVersionIsInstalledWithoutTheLatestVersionFile) {
  auto r = Update({"--version", "1.150.0", "-r", repo_->BaseUrl()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "MORVELIN CLI was successfully updated to version 1.150.0\n");
  EXPECT_EQ(Fetched(), (std::vector<std::string>{"/cli/1.150.0/cli-linux-amd64",
                                                 "/cli/1.150.0/cli-linux-amd64.sha256"}));
  EXPECT_EQ(Mode(), 0755);
  EXPECT_EQ(Installed(), "1.150.0\n");
}

TEST_F(SelfUpdateE2E, TheLatestIsInstalledOnlyWhenNewer) {
  auto o = Options();  // non-interactive: the version is asked for this run
  o.env["TMPDIR"] = SharedTmp();
  auto r = Update({"-r", repo_->BaseUrl(), "--json"}, o);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Canon(r.out), Canon(R"({"updated":true,"latest":"9.0.0"})"));
  EXPECT_EQ(Installed(), "9.0.0\n");

  // An older latest version installs nothing (the real program again).
  fs::copy_file(MorvelinBinary(), program_, fs::copy_options::overwrite_existing);
  repo_->ClearRequests();
  repo_->Route("GET", "/cli/latest/version", fake::Reply::Json(200, "0.0.1\n"));
  auto older = Update({"-r", repo_->BaseUrl()}, o);
  ASSERT_EQ(older.exitCode, 0) << older.err;
  EXPECT_EQ(older.out, "MORVELIN CLI, Version " + installed_ + " is up-to-date\n");
  EXPECT_EQ(Fetched(), std::vector<std::string>{"/cli/latest/version"});
  EXPECT_NE(Installed().find(installed_), std::string::npos) << "the program stays";
  EXPECT_EQ(NamesIn(SharedTmp()), std::vector<std::string>{}) << "the fetched versions are removed";
}

TEST_F(SelfUpdateE2E, AnOlderCachedLatestVersionIsNotInstalled) {
  fs::create_directories(home_.path() + "/.morvelin");
  std::ofstream(home_.path() + "/.morvelin/cli-latest") << "0.0.1\n";
  auto r = Update({"-r", repo_->BaseUrl()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "MORVELIN CLI, Version " + installed_ + " is up-to-date\n");
  EXPECT_TRUE(Fetched().empty()) << "the fresh cached version decides";
  EXPECT_NE(Installed().find(installed_), std::string::npos);
}

// A version file that cannot be had, or holds no version, leaves the
// up-to-date line and exit 0, and standard error says the check failed and
// why, in one line that quotes the server's bytes escaped and bounded; a
// good file says nothing more. In a run that keeps its version information
// and in one that keeps none.
TEST_F(SelfUpdateE2E, AVersionCheckThatFailsSaysSo) {
  const std::string head = "warning: the latest version could not be checked: ";
  const std::string url = repo_->BaseUrl() + "/cli/latest/version";
  const struct {
    const char* what;
    int status;
    std::string body;
    std::vector<std::string> said;  // in the warning
  } cases[] = {
      {"404", 404, "404 page not found\n", {"404", url}},
      {"500", 500, "internal error\n", {"500", url}},
      {"an empty file", 200, "", {"no content", repo_->BaseUrl()}},
      {"{}", 200, "{}", {"the reply is no version file: \"{}\""}},
      {"no JSON", 200, "<html>not here</html>", {"the reply is no version file: \"<html>not here</html>\""}},
      {"a terminal's escape", 200, "\x1b]0;SECRET-MARKER-7f3a9c2e\a\x1b[2J", {"\\x1b]0;SECRET-MARKER-7f3a9c2e\\a\\x1b[2J"}},
      {"a large reply", 200, std::string(100000, 'z'), {"... (100000 bytes)"}},
  };
  for (bool interactive : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (interactive ? ", kept" : ", not kept"));
      fs::remove_all(home_.path() + "/.morvelin/cli-latest");
      fs::remove_all(home_.path() + "/.morvelin/cli-latest-failed");
      repo_->Route("GET", "/cli/latest/version", fake::Reply::Json(c.status, c.body));
      auto o = Options();
      o.env["TMPDIR"] = SharedTmp();
      if (interactive) {
        o.env.erase("MORVELIN_CLI_NON_INTERACTIVE");
        o.unsetEnv.push_back("MORVELIN_CLI_NON_INTERACTIVE");
      }
      auto r = Update({"-r", repo_->BaseUrl()}, o);
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.out, "MORVELIN CLI, Version " + installed_ + " is up-to-date\n");
      const size_t at = r.err.find(head);
      ASSERT_NE(at, std::string::npos) << r.err;
      const std::string line = r.err.substr(at);
      EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
      EXPECT_TRUE(line.ends_with("\n")) << line;
      EXPECT_LT(line.size(), 400u) << line;
      EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
      for (const auto& word : c.said) EXPECT_NE(line.find(word), std::string::npos) << word << " in " << line;
      EXPECT_NE(Installed().find(installed_), std::string::npos) << "the program stays";
    }
    // The control: a good version file, older than this build.
    fs::remove_all(home_.path() + "/.morvelin/cli-latest");
    fs::remove_all(home_.path() + "/.morvelin/cli-latest-failed");
    repo_->Route("GET", "/cli/latest/version", fake::Reply::Json(200, "0.0.1\n"));
    auto o = Options();
    o.env["TMPDIR"] = SharedTmp();
    if (interactive) {
      o.env.erase("MORVELIN_CLI_NON_INTERACTIVE");
      o.unsetEnv.push_back("MORVELIN_CLI_NON_INTERACTIVE");
    }
    auto r = Update({"-r", repo_->BaseUrl()}, o);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "MORVELIN CLI, Version " + installed_ + " is up-to-date\n");
    EXPECT_EQ(r.err.find("could not be checked"), std::string::npos) << r.err;
  }
  EXPECT_EQ(NamesIn(SharedTmp()), std::vector<std::string>{}) << "the fetched versions are removed";
}

TEST_F(SelfUpdateE2E, FailuresLeaveTheProgram) {
  repo_->Route("GET", "/cli/1.150.0/cli-linux-amd64.sha256", fake::Reply::Json(200, Digest("other") + "\n"));
  auto bad = Update({"-v", "1.150.0", "-r", repo_->BaseUrl()});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err.find("failed to update cli: the update is refused: the download from "), std::string::npos)
      << bad.err;
  repo_->Route("GET", "/cli/1.150.0/cli-linux-amd64", fake::Reply::Json(200, ""));
  auto empty = Update({"-v", "1.150.0", "-r", repo_->BaseUrl()});
  EXPECT_EQ(empty.exitCode, 1);
  EXPECT_NE(empty.err.find("failed to download from \"" + repo_->BaseUrl() + "/cli/1.150.0/cli-linux-amd64\": no content"),
            std::string::npos)
      << empty.err;
  EXPECT_NE(Installed().find(installed_), std::string::npos);
}

// Sets or clears the file system's immutable flag of a file, which even root
// must clear before the file can be renamed over; "" or why it cannot.
std::string SetImmutable(const std::string& path, bool on) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fmt::format("cannot open {}: {}", path, std::strerror(errno));
  int flags = 0;
  std::string why;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
    why = fmt::format("the file system of {} keeps no file flags: {}", path, std::strerror(errno));
  } else {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0)
      why = fmt::format("cannot set the immutable flag of {}: {}", path, std::strerror(errno));
  }
  ::close(fd);
  return why;
}

TEST_F(SelfUpdateE2E, AProgramThatCannotBeReplacedIsLeftToTheUser) {
  // A read-only folder stops an account without privileges; root, as the
  // suite runs under CI, writes into it all the same, so for root the
  // program file itself is made immutable. The download is kept below the
  // home where the run keeps its version information, else in the
  // temporary folder, here a shared one as /tmp is (sticky, world-writable).
  const std::string bin = dir_.path() + "/bin";
  const std::string tmp = SharedTmp();
  const bool root = ::geteuid() == 0;
  const struct {
    const char* what;
    bool interactive;
    std::string keptIn;
  } cases[] = {
      {"a run that keeps no version information", false, tmp},
      {"a run that keeps its version information", true, home_.path() + "/.morvelin"},
  };
  for (const auto& c : cases) {
    if (root) {
      if (auto why = SetImmutable(program_, true); !why.empty()) MORVELIN_SKIP_UNLESS_CI(why);
    } else {
      ::chmod(bin.c_str(), 0555);
    }
    auto o = Options();
    o.env["TMPDIR"] = tmp;
    if (c.interactive) {
      o.env.erase("MORVELIN_CLI_NON_INTERACTIVE");
      o.unsetEnv.push_back("MORVELIN_CLI_NON_INTERACTIVE");
    }
    auto r = Update({"-v", "1.150.0", "-r", repo_->BaseUrl()}, o);
    if (root) {
      EXPECT_EQ(SetImmutable(program_, false), "");
    } else {
      ::chmod(bin.c_str(), 0755);
    }
    EXPECT_EQ(r.exitCode, 1) << c.what;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.out, m, std::regex("Please copy (\\S+) to " + program_ + "\n")))
        << c.what << ": " << r.out << r.err;
    EXPECT_NE(r.err.find("failed to update cli: failed to replace " + program_), std::string::npos) << r.err;
    const std::string kept = m[1].str();
    EXPECT_EQ(fs::path(kept).parent_path().string(), c.keptIn) << c.what;
    std::ifstream in(kept);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, Build("1.150.0")) << c.what;
    struct stat st {};
    ASSERT_EQ(::stat(kept.c_str(), &st), 0) << kept;
    EXPECT_EQ(st.st_mode & 07777, 0755u) << c.what;
    // The kept download is all the attempt left in the temporary folder,
    // and nothing is left beside the program.
    const std::vector<std::string> inTmp = NamesIn(tmp);
    EXPECT_EQ(inTmp, c.keptIn == tmp ? std::vector<std::string>{fs::path(kept).filename().string()}
                                     : std::vector<std::string>{})
        << c.what;
    fs::remove(kept);
    EXPECT_NE(Installed().find(installed_), std::string::npos) << c.what;
    EXPECT_EQ(NamesIn(bin), std::vector<std::string>{"morvelin"}) << c.what;
  }
}

// A repository's new build is a program of its own, its modules inside it:
// once it has replaced the program, alone in the program's folder, it makes
// a request (reads a secret from the platform).
TEST_F(SelfUpdateE2E, TheUpdatedProgramMakesARequest) {
  Put("/updated/db", "read by the new build");
  // The build as it is shipped: this program without its debugging sections.
  const std::string shipped = dir_.path() + "/shipped";
  auto strip = RunProcess("/usr/bin/strip", {"--strip-debug", "-o", shipped, MorvelinBinary()}, Options());
  ASSERT_EQ(strip.exitCode, 0) << strip.err;
  const std::string build = ReadAll(shipped);
  fs::remove(shipped);
  ASSERT_FALSE(build.empty());
  Publish("1.160.0", build);
  auto r = Update({"-v", "1.160.0", "-r", repo_->BaseUrl()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "MORVELIN CLI was successfully updated to version 1.160.0\n");
  EXPECT_EQ(NamesIn(dir_.path() + "/bin"), std::vector<std::string>{"morvelin"});
  EXPECT_EQ(ReadAll(program_).size(), build.size());
  auto read = RunProcess(program_, {"get-secret-value", "--name", "/updated/db"}, Options());
  EXPECT_EQ(read.err, "");
  EXPECT_EQ(read.out, "read by the new build\n");
  EXPECT_EQ(read.exitCode, 0);
}

// Two updates of one program at once, to two versions: one installs its
// version and says so; the other says the program was replaced while it ran,
// exit 1, and writes nothing. What stands at the program's path is the
// winner's build, with nothing beside it. Both runs are held at the lock
// beside the program (taken here first, as an update holds it) until both
// run the program that is to be replaced.
// An update killed at its rename leaves the whole new program in its
// temporary beside the program: the next update, under the program's lock,
// removes it, and leaves a younger one, another account's and the other
// files of the folder.
TEST_F(SelfUpdateE2E, TheNextUpdateRemovesWhatAKilledUpdateLeftBesideTheProgram) {
  const passwd* other = ::getpwnam("nobody");
  if (::geteuid() != 0 || other == nullptr) MORVELIN_SKIP_UNLESS_CI("planting another account's temporary takes root");
  const std::string bin = dir_.path() + "/bin/";
  const auto age = [](const std::string& path, int seconds) {
    const struct timespec when[2] = {{std::time(nullptr) - seconds, 0}, {std::time(nullptr) - seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), when, AT_SYMLINK_NOFOLLOW), 0) << path;
  };
  auto interactive = Options();
  interactive.env.erase("MORVELIN_CLI_NON_INTERACTIVE");
  interactive.unsetEnv.push_back("MORVELIN_CLI_NON_INTERACTIVE");
  auto killed = interactive;
  killed.env["LD_PRELOAD"] = fake::PreloadAfterSanitizerRuntime(MORVELIN_E2E_KILL_AT_RENAME_SHIM);
  killed.env["MORVELIN_TEST_KILL_AT_RENAME_TO"] = "morvelin";
  auto r = Update({"--version", "1.150.0", "-r", repo_->BaseUrl()}, killed);
  ASSERT_EQ(r.exitCode, 128 + SIGKILL) << r.err;
  std::vector<std::string> left;
  for (const auto& name : NamesIn(dir_.path() + "/bin"))
    if (name.starts_with(".morvelin.morvelin-tmp-")) left.push_back(bin + name);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(ReadAll(left[0]), Build("1.150.0"));
  age(left[0], 120);
  const std::string young = bin + ".morvelin.morvelin-tmp-Yng123", theirs = bin + ".morvelin.morvelin-tmp-Thr456";
  const std::string another = bin + ".tool.morvelin-tmp-Ot4er1", users = bin + "morvelin.tmp.backup";
  for (const auto& p : {young, theirs, another, users}) std::ofstream(p) << "x";
  ASSERT_EQ(::chown(theirs.c_str(), other->pw_uid, other->pw_gid), 0);
  for (const auto& p : {theirs, another, users}) age(p, 3600);

  r = Update({"--version", "1.150.0", "-r", repo_->BaseUrl()}, interactive);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Installed(), "1.150.0\n");
  EXPECT_FALSE(fs::exists(left[0]));
  for (const auto& p : {young, theirs, another, users}) EXPECT_TRUE(fs::exists(p)) << p;
}

TEST_F(SelfUpdateE2E, TwoUpdatesAtOnceInstallOneVersion) {
  Publish("1.151.0", Build("1.151.0"));
  const std::string bin = dir_.path() + "/bin", lock = bin + "/.morvelin.update-lock";
  const std::string replaced = "failed to update cli: the program was replaced while the update ran";
  struct stat original {};
  for (int trial = 0; trial < 20; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    fs::copy_file(MorvelinBinary(), program_, fs::copy_options::overwrite_existing);
    ASSERT_EQ(::stat(program_.c_str(), &original), 0);
    const int held = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    auto o = Options();
    std::vector<StartedProcess> runs;
    for (const char* version : {"1.150.0", "1.151.0"})
      runs.push_back(StartProcess(program_, {"update", "-v", version, "-r", repo_->BaseUrl()}, o));
    // Both run the program file of this trial before either may go on.
    for (const auto& run : runs) {
      const std::string exe = "/proc/" + std::to_string(run.pid()) + "/exe";
      for (int i = 0; i < 20000; ++i) {
        struct stat st {};
        if (::stat(exe.c_str(), &st) == 0 && st.st_ino == original.st_ino && st.st_dev == original.st_dev) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    ASSERT_EQ(::unlink(lock.c_str()), 0);
    ::close(held);
    std::vector<ProcessResult> done;
    for (auto& run : runs) done.push_back(run.Wait());
    const std::string versions[] = {"1.150.0", "1.151.0"};
    int won = -1;
    for (int i = 0; i < 2; ++i) {
      if (done[i].exitCode == 0) {
        EXPECT_EQ(won, -1) << "both installed";
        won = i;
        EXPECT_EQ(done[i].out, "MORVELIN CLI was successfully updated to version " + versions[i] + "\n");
      } else {
        EXPECT_EQ(done[i].exitCode, 1) << done[i].err;
        EXPECT_EQ(done[i].out, "");
        EXPECT_NE(done[i].err.find(replaced), std::string::npos) << done[i].err;
      }
    }
    ASSERT_NE(won, -1) << done[0].err << done[1].err;
    EXPECT_EQ(ReadAll(program_), Build(versions[won]));
    EXPECT_EQ(NamesIn(bin), std::vector<std::string>{"morvelin"});
  }
}

TEST_F(SelfUpdateE2E, ThroughTheRelayGatewayWithTheRepository) {
  gw_->Server().Route("GET", "/Morvelin_Artifacts/Linux/CLI/morvelin", fake::Reply::Json(200, Build("1.150.0")));
  gw_->Server().Route("GET", "/Morvelin_Artifacts/Linux/CLI/morvelin.sha256",
                      fake::Reply::Json(200, Digest(Build("1.150.0"))));
  auto o = Options();
  std::erase(o.unsetEnv, std::string("MORVELIN_GATEWAY_URL"));
  o.env["MORVELIN_GATEWAY_URL"] = gw_->BaseUrl();
  auto r = Update({"-v", "1.150.0", "-r", "https://repo.test/base"}, o);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "MORVELIN CLI was successfully updated to version 1.150.0\n");
  auto got = gw_->Requests("GET", "/Morvelin_Artifacts/Linux/CLI/morvelin");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].query["version"], std::vector<std::string>{"1.150.0"});
  EXPECT_EQ(got[0].query["repo"], std::vector<std::string>{"https://repo.test/base"});
  EXPECT_TRUE(Fetched().empty());
  EXPECT_EQ(Installed(), "1.150.0\n");
}

}  // namespace
}  // namespace morvelin::e2e
