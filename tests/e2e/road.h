// The fixture of the main-road tests: a private HOME, the fake platform
// (account service, authentication service, three key-fragment servers)
// started and stopped by each test, a settings file pointing the program at
// it, a profile set up by the program's own `configure`, and secrets written the way the platform stores them (login, upload
// credentials, client-side encryption with the derived fragments).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/any.h"
#include "core/json.h"
#include "fake/platform/platform.h"
#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/ecdsa.h"
#include "infra/morvelin_api/auth/api.h"
#include "infra/morvelin_api/duz/api.h"
#include "process.h"

namespace morvelin::sdk {
class AdminClient;
}  // namespace morvelin::sdk

namespace morvelin::e2e {


// A seed file of `count` generic static secrets named `prefix` and their
// number, zero-padded to `width` digits ("/acct/s00042"), written in `dir`:
// its path.
inline std::string StaticSecretsSeed(const std::string& dir, int count, const std::string& prefix, int width) {
  std::string seed = "[";
  for (int i = 0; i < count; ++i) {
    std::string n = std::to_string(i);
    if (static_cast<int>(n.size()) < width) n.insert(0, static_cast<size_t>(width) - n.size(), '0');
    if (i > 0) seed += ',';
    seed += R"({"kind": "item", "name": ")" + prefix + n +
            R"(", "item_type": "STATIC_SECRET", "item_sub_type": "generic"})";
  }
  seed += "]";
  const std::string path = dir + "/account.json";
  std::ofstream(path) << seed;
  return path;
}

inline int Mode(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

// The names in a folder that hold `part`.
inline std::vector<std::string> NamesWith(const std::string& dir, const std::string& part) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().find(part) != std::string::npos) out.push_back(e.path().filename().string());
  return out;
}

// Whether a file whose name holds `part` and that is not empty is in `dir`.
inline bool NonEmptyFileWith(const std::string& dir, const std::string& part) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    if (e.path().filename().string().find(part) == std::string::npos) continue;
    if (std::filesystem::file_size(e.path(), ec) > 0 && !ec) return true;
  }
  return false;
}

// A FIFO at `path` whose content a thread of its own collects until the
// writer closes it; Take waits for it.
class FifoReader {
 public:
  explicit FifoReader(std::string path) : path_(std::move(path)) {
    EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0) << path_;
    thread_ = std::thread([this] { got_ = ReadAll(path_); });
  }
  ~FifoReader() {
    if (thread_.joinable()) Take();
  }
  std::string Take() {
    // Unblocks the reader's open when the program never opened the FIFO.
    if (int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) ::close(fd);
    thread_.join();
    return got_;
  }

 private:
  std::string path_, got_;
  std::thread thread_;
};

// The members of a printed JSON object, as text.
inline std::map<std::string, std::string> JsonTexts(const std::string& text) {
  std::map<std::string, std::string> out;
  auto any = json::ParseAny(text);
  EXPECT_TRUE(any) << text;
  if (!any) return out;
  const auto* m = any->As<AnyMap>();
  EXPECT_NE(m, nullptr) << text;
  if (m == nullptr) return out;
  for (const auto& [k, v] : *m) {
    if (const auto* s = v.As<std::string>()) out[k] = *s;
  }
  return out;
}

// A run with standard output on descriptor `fd`, or closed (`>&-`) where
// `fd` is -1; standard error collected, SIGPIPE as a shell leaves it to
// the programs it starts, or ignored as a parent that ignores it leaves
// it. `out` stays empty.
inline ProcessResult RunWithStandardOutput(const std::vector<std::string>& args, const ProcessOptions& options,
                                         const std::string& home, int fd, bool ignoreSigpipe = false) {
  fake::ChildCommand cmd(MorvelinBinary(), args, options, home);
  int errPipe[2];
  if (pipe2(errPipe, O_CLOEXEC) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, ignoreSigpipe ? SIG_IGN : SIG_DFL);
    if (fd < 0) {
      close(1);
    } else {
      dup2(fd, 1);
    }
    dup2(errPipe[1], 2);
    close(errPipe[0]);
    close(errPipe[1]);
    execve(cmd.argv()[0], cmd.argv(), cmd.envp());
    _exit(127);
  }
  close(errPipe[1]);
  ProcessResult r;
  char buf[4096];
  for (ssize_t n; (n = read(errPipe[0], buf, sizeof buf)) > 0;) r.err.append(buf, static_cast<size_t>(n));
  close(errPipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

class MainRoad : public ::testing::Test {
 protected:
  void SetUp() override { Start({.kfmCount = 3}); }

  void Start(fake::PlatformOptions opts) {
    auto p = fake::FakePlatform::Start(opts);
    ASSERT_TRUE(p) << p.error().Message();
    platform_ = std::move(*p);
    WriteSettings();
    // A user's first step: set up the profile "default" with the access key.
    auto r = Configure(platform_->Access().accessKey);
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }

  void TearDown() override {
    if (platform_) platform_->Stop();
  }

  // The settings file points the program at the fake account service.
  void WriteSettings() {
    fake::WriteClientSettings(home_.path(), platform_->AccountUrl());
  }

  // The real profile set-up for an access-key profile (extra flags after).
  ProcessResult Configure(const std::string& accessKey, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{"configure", "--access-id", platform_->Access().accessId, "--access-key",
                                  accessKey};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args);
  }

  std::string ProfileFile(const std::string& name) const {
    return home_.path() + "/.morvelin/profiles/" + name + ".toml";
  }

  std::string CredsFile() const {
    return home_.path() + "/.morvelin/.tmp_creds/default-" + platform_->Access().accessId;
  }

  // The credentials file a static-credentials profile names.
  std::string CredsFileOfProfile(const std::string& name) const {
    const std::string text = ReadAll(ProfileFile(name));
    const std::string key = "creds_file_path = '";
    auto at = text.find(key);
    if (at == std::string::npos) return "";
    at += key.size();
    return text.substr(at, text.find('\'', at) - at);
  }

  ProcessOptions Options() const {
    ProcessOptions o;
    o.home = home_.path();
    o.env["MORVELIN_CLI_NON_INTERACTIVE"] = "true";
    o.unsetEnv = {"MORVELIN_URL",     "MORVELIN_DEFAULT_PROFILE", "MORVELIN_GATEWAY_URL",
                  "MORVELIN_CLI_DNS", "MORVELIN_CLI_PORT",        "MORVELIN_CLI_PROTOCOL"};
    return o;
  }

  ProcessResult Run(const std::vector<std::string>& args) { return RunMorvelin(args, Options()); }

  // A run with nobody at a console and no non-interactive switch: standard
  // input is a pipe holding `input` (closed after it).
  ProcessOptions Piped(const std::string& input) const {
    ProcessOptions o = Options();
    o.env.erase("MORVELIN_CLI_NON_INTERACTIVE");
    o.unsetEnv.push_back("MORVELIN_CLI_NON_INTERACTIVE");
    o.stdinText = input;
    fake::KeepVersionCheckLocal(home_.path());
    return o;
  }

  // Platform credentials of a fresh login with the platform's own access.
  auth::SystemAccessCredentialsReplyObj Login() {
    auto seed = crypto_ex::Base64Decode(platform_->Access().accessKey);
    EXPECT_TRUE(seed);
    auto key = crypto_ex::SharedCryptoAdapter().Ecdsa()->RestoreKeyFromSeed(*seed, crypto_ex::Curve::P256);
    EXPECT_TRUE(key);
    auto sys =
        auth::NewAPI(platform_->AuthUrl())
            ->AuthenticateDuzAPIKeyAccess(platform_->Access().accessId,
                                          auth::PrivateKey::FromPkey(key->pkey()), 3600, true, std::nullopt);
    EXPECT_TRUE(sys) << sys.error().Message();
    return sys ? *sys : auth::SystemAccessCredentialsReplyObj{};
  }

  std::shared_ptr<duz::API> Account() {
    return duz::NewAPI(platform_->AccountUrl(), {duz::WithMaxAttempts(1)});
  }

  // The real client with the credentials of a login (a fresh one when none
  // is given), for writing what the platform keeps the way clients do.
  Result<std::shared_ptr<sdk::AdminClient>> SdkClient(std::optional<auth::SystemAccessCredentialsReplyObj> sys = {});

  // Writes `value` as the next version of the static secret `name`.
  void Put(const std::string& name, const std::string& value);
  // Writes `encrypted` as it is, as the encrypted text of the next version
  // ("" is how an empty value is stored).
  void PutEncryptedText(const std::string& name, const std::string& encrypted);

  int Logins() { return platform_->Auth().LoginCount(); }

  // RunWithStandardOutput of the fixture's options and HOME.
  ProcessResult RunWithStandardOutput(const std::vector<std::string>& args, int fd, bool ignoreSigpipe = false) {
    return e2e::RunWithStandardOutput(args, Options(), home_.path(), fd, ignoreSigpipe);
  }

  TempDir home_;
  std::unique_ptr<fake::FakePlatform> platform_;

 private:
  // The next version of `name`: `value` encrypted, or `encrypted` as it is.
  void putVersion(const std::string& name, const std::string* value, const std::string& encrypted);
};

}  // namespace morvelin::e2e
