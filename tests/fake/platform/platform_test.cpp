// The fake platform as a program: started as a process, its printed
// addresses read back, each service used through the real clients, then
// stopped by a signal or by closing its input.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "core/json.h"
#include "e2e/process.h"
#include "fake/auth/fake_auth.h"
#include "fake/platform/platform.h"
#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/ecdsa.h"
#include "infra/http_ex/http_client.h"
#include "infra/morvelin_api/auth/api.h"
#include "infra/morvelin_api/common/api_error.h"
#include "infra/morvelin_api/duz/api.h"
#include "infra/morvelin_api/kfm/kfm.h"

namespace morvelin::fake {
namespace {

using Lines = std::vector<std::pair<std::string, std::string>>;

// The program running as a child, with pipes on its input and output.
class PlatformProcess {
 public:
  // Makes two pipes, forks, and turns the child into the fake platform program with those pipes as
  // its input and output. If a pipe cannot be made the object stays empty: pid_ keeps -1, so
  // Signal does nothing and Wait returns -1 at once.
  explicit PlatformProcess(const std::vector<std::string>& args) {
    int in[2], out[2];
    // Close-on-exec matters here. Without it the child would keep its own copy of the write end of
    // its input, and CloseStdin in the parent would never look like end of input to it.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // The descriptors dup2 makes do not carry the close-on-exec flag, so only standard input and
      // output survive the exec.
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      // execv wants pointers to non-const characters and a null pointer at the end, but does not
      // write through them. The strings belong to `args`, which stays alive until the exec
      // replaces the process.
      std::vector<char*> argv{const_cast<char*>(MORVELIN_FAKE_PLATFORM_BIN)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      // Reached only when execv failed. _exit skips the exit handlers and output buffers copied
      // from the test process, which exit would run and flush a second time; 127 is the shell's
      // status for a command that could not be started.
      _exit(127);
    }
    // The parent gives up the child's ends. If it kept out[1] open, read would never report end of
    // file after the child died, and ReadUntilReady would wait out its full minute.
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  // An ASSERT can leave a test early, so a child not yet reaped is killed and waited for here,
  // leaving neither a process nor a zombie. SIGKILL also ends a child that SIGSTOP has suspended,
  // where SIGTERM would stay pending.
  ~PlatformProcess() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    CloseStdin();
    if (stdout_ >= 0) close(stdout_);
  }

  // The "name=value" lines up to "ready"; empty when the program did not
  // get there within a minute.
  Lines ReadUntilReady() {
    Lines lines;
    std::string buf;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{stdout_, POLLIN, 0};
      // Waits at most a second at a time, so the deadline is looked at again even when the program
      // prints nothing.
      if (poll(&p, 1, 1000) <= 0) continue;
      char chunk[1024];
      ssize_t n = read(stdout_, chunk, sizeof chunk);
      // End of file before "ready" means the program exited or closed its output. The lines read
      // so far are dropped, so callers need only check for an empty list.
      if (n <= 0) return {};
      buf.append(chunk, static_cast<size_t>(n));
      for (size_t nl; (nl = buf.find('\n')) != std::string::npos; buf.erase(0, nl + 1)) {
        std::string line = buf.substr(0, nl);
        if (line == "ready") return lines;
        // Splits at the first '=' only, since a value may hold more of them: 32 key bytes in
        // base64 are 44 characters, the last one '='. A line without '=' becomes a name with an
        // empty value.
        size_t eq = line.find('=');
        lines.emplace_back(line.substr(0, eq), eq == std::string::npos ? "" : line.substr(eq + 1));
      }
    }
    return {};
  }

  // Only a child not yet reaped is signalled: its pid may be another
  // process's afterwards, and kill(-1) would reach every process.
  void Signal(int sig) {
    if (pid_ > 0 && !exited_) kill(pid_, sig);
  }
  // Setting -1 makes a second call harmless. The destructor calls this again, and by then the old
  // descriptor number could belong to another file.
  void CloseStdin() {
    if (stdin_ >= 0) close(stdin_);
    stdin_ = -1;
  }
  // The exit status (128+signal when killed); -1 when still running after
  // `seconds`.
  int Wait(int seconds = 30) {
    // Asks every 50 ms without blocking, 20 times a second, so the default of 30 seconds is 600
    // tries. A successful call reaps the child; its status cannot be fetched again, and a later
    // call runs out its time and returns -1.
    if (pid_ <= 0) return -1;
    for (int i = 0; i < seconds * 20; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // From here on the pid no longer belongs to this object, which is what Signal and the
        // destructor check.
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      usleep(50000);
    }
    return -1;
  }

 private:
  // Stays -1 when the pipes or the fork failed.
  pid_t pid_ = -1;
  // The parent's ends: stdin_ writes to the child, stdout_ reads from it. -1 means not open.
  int stdin_ = -1, stdout_ = -1;
  // Set by Wait once the child has been reaped, not merely when it has died.
  bool exited_ = false;
};

// An absent name and an empty value both give "". KfmUrls uses that to find the end of the
// servers, and the restart test to see that no access key was printed.
std::string Get(const Lines& lines, const std::string& name) {
  for (const auto& [n, v] : lines)
    if (n == name) return v;
  return "";
}

// Keeps the printed order, so a comparison checks the order of the lines as well as their names.
std::vector<std::string> Names(const Lines& lines) {
  std::vector<std::string> out;
  for (const auto& [n, v] : lines) out.push_back(n);
  return out;
}

// The platform's error code carried by `err`, or 999 when the error holds no ApiError, so that a
// test expecting a certain code fails with a visible number instead of reading through a null
// pointer.
uint32_t Code(const Error& err) {
  const auto* api = As<common::ApiError>(err);
  return api ? api->ErrorCode : 999;
}

// The private key a profile's access key stands for.
auth::PrivateKey KeyFromAccessKey(const std::string& accessKey) {
  // The access key is base64 of the private scalar, from which the P-256 key is rebuilt. The
  // checks are EXPECT because ASSERT can only be used in functions returning void; on failure the
  // caller gets a default key.
  auto seed = crypto_ex::Base64Decode(accessKey);
  EXPECT_TRUE(seed) << accessKey;
  if (!seed) return {};
  auto key = crypto_ex::SharedCryptoAdapter().Ecdsa()->RestoreKeyFromSeed(*seed, crypto_ex::Curve::P256);
  // The message after << is evaluated only when the check fails, so error() is never asked of a
  // successful result. The tests below rely on this throughout.
  EXPECT_TRUE(key) << key.error().Message();
  return key ? auth::PrivateKey::FromPkey(key->pkey()) : auth::PrivateKey();
}

// The derived fragments by server number ("1", "2", ...); failed servers are
// left out.
std::map<std::string, std::string> ByServer(const duz::FragmentsDerivationsCreds& c,
                                            const kfm::DerivedFragmentsResults& res) {
  // Results come back keyed by server address, and ports are chosen anew at each start. Keying by
  // server number instead lets fragments from before and after a restart be compared directly.
  std::map<std::string, std::string> out;
  for (const auto& [n, host] : c.KFMsHostsDNSMap) {
    auto it = res.DerivedFragmentsMap.find(host);
    if (it != res.DerivedFragmentsMap.end() && it->second.Record) out[n] = it->second.Record->DerivedFragment;
  }
  return out;
}

// A running platform and clients for it.
class Running {
 public:
  // Blocks until the program is ready or has failed; a failed start leaves `lines` empty, which
  // tests check. The client makes one attempt only, so a 429 or an error status reaches the test
  // instead of being retried. The member shares its name with the namespace duz, but before "::"
  // only namespaces and types are looked up.
  explicit Running(std::vector<std::string> args) : proc(std::move(args)) {
    lines = proc.ReadUntilReady();
    duz = duz::NewAPI(Get(lines, "account"), {duz::WithMaxAttempts(1)});
  }
  // Duz credentials of a fresh API-key login.
  Result<auth::SystemAccessCredentialsReplyObj> Login(const auth::PrivateKey& key) {
    // The access id comes from the printed lines but the key from the caller, so a test can pair
    // the id with a wrong key, or with one remembered from before a restart.
    auto api = auth::NewAPI(Get(lines, "auth"));
    return api->AuthenticateDuzAPIKeyAccess(Get(lines, "access_id"), key, 3600, true, std::nullopt);
  }
  std::vector<std::string> KfmUrls() const {
    // Counts up from kfm1 to the first number that was not printed, so index 0 of the result is
    // server 1.
    std::vector<std::string> out;
    for (int i = 1; !Get(lines, "kfm" + std::to_string(i)).empty(); ++i)
      out.push_back(Get(lines, "kfm" + std::to_string(i)));
    return out;
  }
  // Sends the same derivation data to every server named in `c`. The operation credentials and the
  // data are separate arguments, although `c` holds both, so that a test can replace one of them.
  // The client makes a single attempt, which keeps a slow server's failure within one `timeout`.
  kfm::DerivedFragmentsResults Derive(const duz::FragmentsDerivationsCreds& c, const std::string& opCreds,
                                      const std::string& dd, const std::string& kfmCreds,
                                      Duration timeout = Seconds(30)) {
    std::vector<kfm::KFMsDerivationParams> params;
    for (const auto& [id, host] : c.KFMsHostsDNSMap) params.push_back({host, dd});
    return kfm::NewAPI({kfm::WithTimeout(timeout), kfm::WithMaxAttempts(1)})
        ->DeriveFragments(params, opCreds, kfmCreds, false);
  }

  // Declared first so that it is destroyed last: the client below is gone before the program is
  // killed.
  PlatformProcess proc;
  Lines lines;
  std::shared_ptr<duz::API> duz;
};

// A burst of callers (the agent's sixteen fetches at once, each reaching
// the key-fragment servers) is queued while the servers are busy: here the
// program is stopped, so that nothing is accepted, and 64 connection
// attempts at once to each server are all established by the system within
// a moment, none dropped to be retried a second later.
TEST(FakePlatformProgram, QueuesABurstOfConnectionsWhileBusy) {
  // The system completes a TCP handshake for a listening socket without the program's help, as
  // long as the socket's queue has room. Stopping the program makes the length of that queue the
  // only thing measured.
  PlatformProcess p({"--kfm", "3"});
  Lines lines = p.ReadUntilReady();
  ASSERT_FALSE(lines.empty());
  // SIGSTOP cannot be caught or ignored, so nothing is accepted from the moment it takes effect.
  p.Signal(SIGSTOP);
  for (const auto& name : {"account", "auth", "kfm1", "kfm2", "kfm3"}) {
    const std::string url = Get(lines, name);
    const int port = std::stoi(url.substr(url.rfind(':') + 1));
    std::vector<int> fds;
    for (int i = 0; i < 64; ++i) {
      // Non-blocking, so connect returns before the handshake is done and all 64 attempts to one
      // server are under way together. Blocking sockets would connect one after the other.
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      ASSERT_GE(fd, 0);
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(static_cast<uint16_t>(port));
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      (void)::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
      fds.push_back(fd);
    }
    int established = 0;
    for (int fd : fds) {
      pollfd w{fd, POLLOUT, 0};
      // A socket becomes writable when its connection attempt ends, whether well or badly;
      // SO_ERROR tells which, 0 meaning connected. Starting from -1 keeps an unread result from
      // counting as success. The 200 ms are shorter than the second after which a dropped attempt
      // is retried, so a drop cannot pass as established.
      int err = -1;
      socklen_t len = sizeof err;
      if (::poll(&w, 1, 200) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
        ++established;
      ::close(fd);
    }
    EXPECT_EQ(established, 64) << name;
  }
  // Lets the program run again before the destructor ends it.
  p.Signal(SIGCONT);
}

// Each signal gets a fresh program, since a program can be stopped only once.
TEST(FakePlatformProgram, PrintsOneLinePerServiceAndStopsOnSignal) {
  for (int sig : {SIGTERM, SIGINT}) {
    PlatformProcess p({"--kfm", "3"});
    Lines lines = p.ReadUntilReady();
    // The whole list is compared, so an extra line, such as "ca" without TLS, would fail too.
    EXPECT_EQ(Names(lines), (std::vector<std::string>{"account", "auth", "kfm1", "kfm2", "kfm3", "access_id",
                                                      "access_key"}));
    // A set drops duplicates, so a size of 5 shows that no two services share an address.
    std::set<std::string> urls;
    for (const auto& name : {"account", "auth", "kfm1", "kfm2", "kfm3"}) {
      EXPECT_TRUE(std::regex_match(Get(lines, name), std::regex(R"(http://127\.0\.0\.1:[0-9]+)"))) << name;
      urls.insert(Get(lines, name));
    }
    EXPECT_EQ(urls.size(), 5u);
    EXPECT_TRUE(std::regex_match(Get(lines, "access_id"), std::regex("p-[0-9a-f]{12}")));
    // Text that is not base64 counts as zero bytes here and fails the check instead of breaking
    // it.
    EXPECT_EQ(crypto_ex::Base64Decode(Get(lines, "access_key")).value_or(crypto_ex::Bytes{}).size(), 32u);
    p.Signal(sig);
    // 0 means the program handled the signal and exited by itself. Had the signal killed it, Wait
    // would return 128 + 15 = 143 for SIGTERM or 128 + 2 = 130 for SIGINT.
    EXPECT_EQ(p.Wait(), 0) << sig;
  }
}

// Runs both ways: with the option, end of input is enough to stop the program; without it, the
// program must go on answering and stop only on the signal.
TEST(FakePlatformProgram, StopsWhenItsInputEndsOnlyWhenAsked) {
  {
    Running r({"--exit-on-stdin-close"});
    ASSERT_FALSE(r.lines.empty());
    r.proc.CloseStdin();
    EXPECT_EQ(r.proc.Wait(), 0);
  }
  Running r({});
  ASSERT_FALSE(r.lines.empty());
  r.proc.CloseStdin();
  // Still serving.
  auto status = r.duz->Status();
  ASSERT_TRUE(status) << status.error().Message();
  r.proc.Signal(SIGTERM);
  EXPECT_EQ(r.proc.Wait(), 0);
}

TEST(FakePlatformProgram, RefusesBadOptions) {
  // The cases cover the range of each number, missing values, and both spellings of an option,
  // "--name value" and "--name=value". In "--kfm-fail=1=42" only the first '=' ends the option's
  // name, leaving "1=42": server 1 is accepted and 42 is refused as a status. "0=10" fails because
  // servers are numbered from 1.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--kfm", "0"}, "--kfm takes a number from 1 to 16"},
      {{"--kfm-fail", "2=abc"}, "--kfm-fail takes I=VALUE"},
      {{"--kfm-fail=1=42"}, "--kfm-fail takes an HTTP status"},
      {{"--kfm-delay", "0=10"}, "--kfm-delay takes I=VALUE"},
      {{"--db"}, "--db takes a file name"},
      {{"--seed"}, "--seed takes a file name"},
      {{"--fail", "GetRole"}, "--fail takes OP=STATUS"},
      {{"--fail", "GetRole=99"}, "--fail takes OP=STATUS"},
      {{"--fail", "GetNothing=404"}, "--fail: unknown operation GetNothing"},
      {{"--bogus"}, "unknown option --bogus"},
  };
  for (const auto& c : cases) {
    auto r = e2e::RunProcess(MORVELIN_FAKE_PLATFORM_BIN, c.args);
    // Bad options exit with 2, whereas a seed that cannot be loaded exits with 1
    // (RefusesABadSeed). Nothing may reach standard output, where a caller expects name=value
    // lines.
    EXPECT_EQ(r.exitCode, 2) << c.message;
    EXPECT_EQ(r.out, "") << c.message;
    // Only the beginning is compared, so the usage text may change without touching this test.
    EXPECT_TRUE(r.err.starts_with("morvelin-fake-platform: " + c.message + "\n\nUsage:")) << r.err;
  }
}

// A client is given the account address alone and learns the others from /status, so these must be
// the very addresses the program printed.
TEST(FakePlatform, StatusNamesTheOtherServices) {
  Running r({"--kfm", "3"});
  auto status = r.duz->Status();
  ASSERT_TRUE(status) << status.error().Message();
  ASSERT_TRUE(*status);
  EXPECT_EQ((*status)->AuthDNS, Get(r.lines, "auth"));
  EXPECT_EQ((*status)->CertAuthDNS, Get(r.lines, "auth"));
  EXPECT_EQ((*status)->KFMDNSMap,
            (std::map<std::string, std::string>{
                {"1", Get(r.lines, "kfm1")}, {"2", Get(r.lines, "kfm2")}, {"3", Get(r.lines, "kfm3")}}));
  // Compared as JSON text, which pins the order of the server numbers and their being strings.
  EXPECT_EQ(json::Marshal((*status)->KFMInstances).value_or(""), R"(["1","2","3"])");
}

// First the right key with a non-default lifetime, then a wrong key for the same access id.
TEST(FakePlatform, ApiKeyLoginIsVerified) {
  Running r({"--creds-lifetime", "600"});
  auto sys = r.Login(KeyFromAccessKey(Get(r.lines, "access_key")));
  ASSERT_TRUE(sys) << sys.error().Message();
  EXPECT_FALSE(sys->DUZAccessCredentials.empty());
  EXPECT_FALSE(sys->KFMsAccessCredentials.empty());
  // With a lifetime of 600 seconds the expiry must lie in now+500 to now+700, which leaves 100
  // seconds either way for a slow machine. The default of 3600 would miss the upper bound, so the
  // option is shown to take effect.
  const int64_t now = std::time(nullptr);
  EXPECT_GT(sys->Expiry, now + 500);
  EXPECT_LE(sys->Expiry, now + 700);

  // Another key for the same access id is refused.
  auto other = crypto_ex::SharedCryptoAdapter().Ecdsa()->GenerateECDSAKey(crypto_ex::Curve::P256);
  ASSERT_TRUE(other);
  auto refused = r.Login(auth::PrivateKey::FromPkey(other->pkey()));
  ASSERT_FALSE(refused);
  EXPECT_EQ(Code(refused.error()), common::ErrCodeUnauthorized) << refused.error().Message();
}

// Starts a platform of its own with three key-fragment servers for each test and logs in once, so
// no test sees another's items. When an ASSERT in SetUp fails, googletest skips the test body, so
// the bodies can use `creds` unchecked.
class FakePlatformRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(r.lines.empty());
    auto sys = r.Login(KeyFromAccessKey(Get(r.lines, "access_key")));
    ASSERT_TRUE(sys) << sys.error().Message();
    creds = *sys;
  }
  // Asks for upload credentials only; the item comes to exist when CreateItem presents them. The
  // reply has two layers, an error or a pointer that may be null, and both must be checked before
  // reading it. On failure the test is marked failed and gets an empty reply.
  duz::DerivationCredsReplyObj Upload(const std::string& name) {
    auto up = r.duz->GetUploadSecretCredentials(creds.DUZAccessCredentials, {.SecretName = name});
    EXPECT_TRUE(up && *up) << (up ? "null" : up.error().Message());
    return up && *up ? **up : duz::DerivationCredsReplyObj{};
  }
  Running r{{"--kfm", "3"}};
  auth::SystemAccessCredentialsReplyObj creds;
};

// Checks the three properties decryption rests on: servers give different fragments for the same
// data, each server repeats its own, and neither altered credentials nor other data get one.
TEST_F(FakePlatformRoad, FragmentsAreDerivedPerServerForTheIssuedCredentialsOnly) {
  auto up = Upload("/demo/a");
  const auto& c = up.Creds;
  EXPECT_EQ(c.KFMsHostsDNSMap.size(), 3u);
  EXPECT_EQ(c.ItemType, "AES256GCM");
  EXPECT_EQ(c.ItemSize, 32);
  EXPECT_EQ(c.ItemVersion, 1);
  ASSERT_FALSE(c.RestrictedDerivationData.empty());

  auto first = r.Derive(c, c.Credentials, c.RestrictedDerivationData, creds.KFMsAccessCredentials);
  ASSERT_EQ(first.DerivedFragmentsMap.size(), 3u);
  std::set<std::string> fragments;
  for (const auto& [host, res] : first.DerivedFragmentsMap) {
    ASSERT_TRUE(res.Record) << host << ": " << res.Err->Message();
    EXPECT_EQ(res.Record->DerivationData, c.RestrictedDerivationData);
    fragments.insert(res.Record->DerivedFragment);
  }
  EXPECT_EQ(fragments.size(), 3u);  // each server its own
  // A second request must give the same fragments server by server; otherwise an encrypted value
  // could never be opened again.
  EXPECT_EQ(ByServer(c, r.Derive(c, c.Credentials, c.RestrictedDerivationData, creds.KFMsAccessCredentials)),
            ByServer(c, first));

  // Flips the lowest bit of the middle character, so the credentials keep their length and differ
  // in one place only.
  std::string tampered = c.Credentials;
  tampered[tampered.size() / 2] ^= 1;
  // Each case spoils one argument and keeps the rest valid, so the refusal can only come from that
  // argument.
  struct Case {
    std::string what, opCreds, dd;
  } refusals[] = {
      {"altered credentials", tampered, c.RestrictedDerivationData},
      {"no credentials", "", c.RestrictedDerivationData},
      {"other derivation data", c.Credentials, "b3RoZXI="},
  };
  for (const auto& k : refusals) {
    auto res = r.Derive(c, k.opCreds, k.dd, creds.KFMsAccessCredentials);
    for (const auto& [host, hr] : res.DerivedFragmentsMap) {
      // An ASSERT, because the next line reads the error.
      ASSERT_TRUE(hr.Err) << k.what;
      EXPECT_EQ(Code(*hr.Err), common::ErrCodeUnauthorized) << k.what << ": " << hr.Err->Message();
    }
  }
}

// Takes one item through its whole life: create, conflict, second version, reads of the latest, of
// both and of an old version, describe, list and delete. The steps build on each other, so their
// order matters.
TEST_F(FakePlatformRoad, ItemsAreKeptWithTheirDerivationData) {
  auto up = Upload("/demo/db");
  duz::CreateItemRequestParams item;
  item.ItemName = "/demo/db";
  item.ItemType = "STATIC_SECRET";
  item.ItemSubType = "generic";
  item.Tags = "a,b";
  item.UploadSecretCreds = up.Creds.Credentials;
  item.SecretEncVal = "Y2ieySIdhHF3cH4q";
  auto created = r.duz->CreateItem(creds.DUZAccessCredentials, item, std::nullopt, std::nullopt);
  ASSERT_TRUE(created) << created.error().Message();
  EXPECT_GT(created->ItemId, 0);
  EXPECT_FALSE(created->DisplayId.empty());

  // The same name again is a conflict.
  auto dup = r.duz->CreateItem(creds.DUZAccessCredentials, item, std::nullopt, std::nullopt);
  ASSERT_FALSE(dup);
  EXPECT_EQ(Code(dup.error()), common::ErrCodeConflict);

  // A second version through an update.
  auto up2 = Upload("/demo/db");
  // The credentials already name the version they will create: 2, because version 1 is stored by
  // now. They also name the existing item, whose id must not change.
  EXPECT_EQ(up2.Creds.ItemVersion, 2);
  EXPECT_EQ(up2.ItemId, created->ItemId);
  duz::UpdateItemRequestParams upd;
  upd.CurrentItemName = "/demo/db";
  upd.UploadSecretCreds = up2.Creds.Credentials;
  upd.SecretEncVal = "Y2blfETrkLK5wX8d";
  auto updated = r.duz->UpdateItem(creds.DUZAccessCredentials, upd, std::nullopt);
  ASSERT_TRUE(updated) << updated.error().Message();

  // No version is set, which asks for the latest.
  duz::GetSecretAccessCredsReqParams q{.ItemName = "/demo/db"};
  auto latest = r.duz->GetSecretAccessCredentials(creds.DUZAccessCredentials, q);
  ASSERT_TRUE(latest && *latest) << (latest ? "null" : latest.error().Message());
  EXPECT_EQ((*latest)->SecretEncVal, "Y2blfETrkLK5wX8d");
  EXPECT_EQ((*latest)->SecretVersion, 2);
  EXPECT_EQ((*latest)->SecretId, created->ItemId);
  // Each version keeps the derivation data of its own upload. Were version 2 handed out with that
  // of version 1, the rebuilt key would not fit the ciphertext.
  EXPECT_EQ((*latest)->ProtectionKeyDerivationCreds.RestrictedDerivationData,
            up2.Creds.RestrictedDerivationData);

  // With two versions stored, -2 returns both, the older first.
  q.ItemVersion = -2;
  auto both = r.duz->GetSecretsAccessCredentials(creds.DUZAccessCredentials, q);
  ASSERT_TRUE(both) << both.error().Message();
  ASSERT_EQ(both->size(), 2u);
  EXPECT_EQ((*both)[0].SecretEncVal, "Y2ieySIdhHF3cH4q");
  EXPECT_EQ((*both)[0].ProtectionKeyDerivationCreds.RestrictedDerivationData,
            up.Creds.RestrictedDerivationData);

  // The access credentials of version 1 derive the fragments its upload did.
  q.ItemVersion = 1;
  auto v1 = r.duz->GetSecretAccessCredentials(creds.DUZAccessCredentials, q);
  ASSERT_TRUE(v1 && *v1);
  const auto& ac = (*v1)->ProtectionKeyDerivationCreds;
  auto atUpload = r.Derive(up.Creds, up.Creds.Credentials, up.Creds.RestrictedDerivationData,
                           creds.KFMsAccessCredentials);
  // The credentials issued for reading are not those of the upload, but the derivation data is the
  // same, so the servers must give the same fragments.
  auto atRead = r.Derive(ac, ac.Credentials, ac.RestrictedDerivationData, creds.KFMsAccessCredentials);
  // Without this check two empty maps would compare equal below, and a run in which every server
  // failed would pass.
  EXPECT_EQ(ByServer(ac, atRead).size(), 3u);
  EXPECT_EQ(ByServer(ac, atRead), ByServer(up.Creds, atUpload));

  auto described = r.duz->GetItem(creds.DUZAccessCredentials, {.Name = "/demo/db"});
  ASSERT_TRUE(described) << described.error().Message();
  EXPECT_EQ(described->LastVersion, 2);
  EXPECT_EQ(described->Tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(described->ItemType, "STATIC_SECRET");
  auto listed = r.duz->ListItems(creds.DUZAccessCredentials, {});
  ASSERT_TRUE(listed && *listed);
  // Still one item: the refused duplicate and the second version added no entry.
  ASSERT_EQ((*listed)->Items.size(), 1u);
  EXPECT_EQ((*listed)->Items[0].ItemName, "/demo/db");

  auto deleted = r.duz->DeleteItem({.ItemName = "/demo/db", .ItemVersion = -1}, creds.DUZAccessCredentials);
  ASSERT_TRUE(deleted) << deleted.error().Message();
  // `q` still asks for version 1, so this shows that -1 removed the old versions too, not just the
  // last.
  auto gone = r.duz->GetSecretAccessCredentials(creds.DUZAccessCredentials, q);
  ASSERT_FALSE(gone);
  EXPECT_EQ(Code(gone.error()), common::ErrCodeNotFound);
}

// Two kinds of credentials are tried: the caller's own on a listing, then the upload credentials
// on a create made by a caller who is properly logged in.
TEST_F(FakePlatformRoad, AccountServiceRefusesCredentialsItDidNotIssue) {
  auto up = Upload("/demo/x");
  // The access id is the registered one, but "exp":1 is one second into 1970, long past.
  const std::string expired =
      MakeUnsignedJwt(R"({"access_id":")" + Get(r.lines, "access_id") + R"(","exp":1})");
  const std::string stranger =
      MakeUnsignedJwt(R"({"access_id":"p-nobody","exp":)" + std::to_string(std::time(nullptr) + 600) + "}");
  // Claims that would pass, but not signed by the platform.
  const std::string forged = MakeUnsignedJwt(R"({"access_id":")" + Get(r.lines, "access_id") + R"(","exp":)" +
                                             std::to_string(std::time(nullptr) + 600) + "}");
  for (const std::string& bad : {std::string(), std::string("not-a-credential"), expired, stranger, forged}) {
    auto listed = r.duz->ListItems(bad, {});
    ASSERT_FALSE(listed) << bad;
    EXPECT_EQ(Code(listed.error()), common::ErrCodeUnauthorized) << bad;
  }
  // An upload needs the upload credentials of its own item.
  auto other = Upload("/demo/other");
  duz::CreateItemRequestParams item;
  item.ItemName = "/demo/x";
  item.SecretEncVal = "Y2lwaGVy";
  // No upload credentials, then credentials that are genuine but were issued for /demo/other. Both
  // must be refused for /demo/x.
  for (const std::string& uc : {std::string(), other.Creds.Credentials}) {
    item.UploadSecretCreds = uc;
    auto created = r.duz->CreateItem(creds.DUZAccessCredentials, item, std::nullopt, std::nullopt);
    ASSERT_FALSE(created);
    EXPECT_EQ(Code(created.error()), common::ErrCodeUnauthorized);
  }
  item.UploadSecretCreds = up.Creds.Credentials;
  // The same request with the right credentials succeeds. Had a refused attempt stored the item
  // after all, this would be a conflict instead.
  EXPECT_TRUE(r.duz->CreateItem(creds.DUZAccessCredentials, item, std::nullopt, std::nullopt));
}

// A target's details come encrypted under upload credentials issued for that
// target, in a ciphertext their key opens; anything else creates nothing.
TEST_F(FakePlatformRoad, TargetDetailsNeedTheirOwnUploadCredentialsAndAKeyThatOpensThem) {
  // Returns just the credentials text, or an empty string after marking the test failed.
  auto upload = [&](const std::string& name) {
    auto up = r.duz->GetUploadTargetSecretCredentials(creds.DUZAccessCredentials, {.SecretName = name});
    EXPECT_TRUE(up && *up) << (up ? "null" : up.error().Message());
    return up && *up ? (*up)->Creds.Credentials : std::string();
  };
  const std::string own = upload("/t/a"), other = upload("/t/b");
  // The first two cases fail on the credentials with 401. The third has the right ones and fails
  // only when the details are opened, hence 400.
  struct Case {
    std::string what, uploadCreds;
    uint32_t code;
  } cases[] = {
      {"no credentials", "", common::ErrCodeUnauthorized},
      {"another target's", other, common::ErrCodeUnauthorized},
      {"a ciphertext the key does not open", own, common::ErrCodeBadRequest},
  };
  for (const auto& c : cases) {
    duz::SetTargetRequestParams t;
    t.NewTargetName = "/t/a";
    t.TargetType = "aws";
    t.UploadSecretCreds = c.uploadCreds;
    t.EncTargetDetails = "Y2lwaGVy";
    auto created = r.duz->CreateTarget(creds.DUZAccessCredentials, t);
    ASSERT_FALSE(created) << c.what;
    EXPECT_EQ(Code(created.error()), c.code) << c.what << ": " << created.error().Message();
  }
  // The last check covers all three cases at once: no refused create may leave the target behind.
  EXPECT_FALSE(r.duz->GetTarget("/t/a", creds.DUZAccessCredentials, 0, false, 0));
}

TEST_F(FakePlatformRoad, RollbackTagsPagesLocksAndStates) {
  // Stores one version of an item. The version named in the upload credentials decides how: 1
  // means the name is new and the item is created, anything higher means it exists and is updated.
  // `tags` are used only on creation.
  auto put = [&](const std::string& name, const std::string& val, const std::string& tags) {
    auto up = Upload(name);
    if (up.Creds.ItemVersion == 1) {
      duz::CreateItemRequestParams item;
      item.ItemName = name;
      item.ItemType = "STATIC_SECRET";
      item.Tags = tags;
      item.UploadSecretCreds = up.Creds.Credentials;
      item.SecretEncVal = val;
      ASSERT_TRUE(r.duz->CreateItem(creds.DUZAccessCredentials, item, std::nullopt, std::nullopt));
    } else {
      duz::UpdateItemRequestParams upd;
      upd.CurrentItemName = name;
      upd.UploadSecretCreds = up.Creds.Credentials;
      upd.SecretEncVal = val;
      ASSERT_TRUE(r.duz->UpdateItem(creds.DUZAccessCredentials, upd, std::nullopt));
    }
  };
  const std::string& c = creds.DUZAccessCredentials;
  put("/r/a", "djE=", "x,y");
  // The second write of /r/a makes version 2. Its empty tags go nowhere, so the item keeps x and
  // y.
  put("/r/a", "djI=", "");
  put("/r/b", "Yg==", "y");
  put("/r/c", "Yw==", "");

  // A rollback makes the old value the new last version.
  ASSERT_TRUE(r.duz->RollbackSecret(c, {.ItemName = "/r/a", .OldSecretVersion = 1}));
  duz::GetSecretAccessCredsReqParams q{.ItemName = "/r/a"};
  auto latest = r.duz->GetSecretAccessCredentials(c, q);
  ASSERT_TRUE(latest && *latest);
  EXPECT_EQ((*latest)->SecretVersion, 3);
  EXPECT_EQ((*latest)->SecretEncVal, "djE=");
  // Only three versions exist, so going back to version 9 is "not found", not a conflict or a bad
  // request.
  auto missing = r.duz->RollbackSecret(c, {.ItemName = "/r/a", .OldSecretVersion = 9});
  ASSERT_FALSE(missing);
  EXPECT_EQ(Code(missing.error()), common::ErrCodeNotFound);

  auto tags = r.duz->GetTags(c, "/r/a", {});
  ASSERT_TRUE(tags && *tags);
  EXPECT_EQ((*tags)->Tags, (std::vector<std::string>{"x", "y"}));
  auto tagged = r.duz->ListItems(c, {.Tag = "y"});
  ASSERT_TRUE(tagged && *tagged);
  // /r/a and /r/b carry y; /r/c has no tags.
  EXPECT_EQ((*tagged)->Items.size(), 2u);

  // Pages of two: the token leads to the rest.
  auto page1 = r.duz->ListItems(c, {.ItemsPerPage = 2});
  ASSERT_TRUE(page1 && *page1);
  ASSERT_EQ((*page1)->Items.size(), 2u);
  ASSERT_FALSE((*page1)->NextPage.empty());
  auto page2 = r.duz->ListItems(c, {.PaginationToken = (*page1)->NextPage, .ItemsPerPage = 2});
  ASSERT_TRUE(page2 && *page2);
  ASSERT_EQ((*page2)->Items.size(), 1u);
  EXPECT_EQ((*page2)->Items[0].ItemName, "/r/c");
  // An empty token marks the last page; a caller following the tokens stops there.
  EXPECT_EQ((*page2)->NextPage, "");

  // A read lock refuses reads with 412 "ItemLocked", not updates.
  ASSERT_TRUE(r.duz->LockItem(c, {.ItemName = "/r/b", .Actions = "read"}));
  duz::GetSecretAccessCredsReqParams qb{.ItemName = "/r/b"};
  auto locked = r.duz->GetSecretAccessCredentials(c, qb);
  ASSERT_FALSE(locked);
  EXPECT_EQ(Code(locked.error()), common::ErrCodeItemLocked) << locked.error().Message();
  auto described = r.duz->GetItem(c, {.Name = "/r/b"});
  ASSERT_TRUE(described);
  ASSERT_TRUE(described->LockingInfo);
  EXPECT_EQ(described->LockingInfo->Actions, (std::vector<std::string>{"read"}));
  // Upload credentials are the first step of an update, and a lock on "read" must still hand them
  // out.
  EXPECT_TRUE(r.duz->GetUploadSecretCredentials(c, {.SecretName = "/r/b"}));
  ASSERT_TRUE(r.duz->UnlockItem(c, {.ItemName = "/r/b"}));
  // The same query that was refused works again, so the lock and nothing else caused the refusal.
  EXPECT_TRUE(r.duz->GetSecretAccessCredentials(c, qb));

  ASSERT_TRUE(r.duz->SetItemState(c, {.ItemName = "/r/c", .ItemState = "Disabled"}));
  auto disabled = r.duz->GetItem(c, {.Name = "/r/c"});
  ASSERT_TRUE(disabled);
  EXPECT_EQ(disabled->ItemState, "Disabled");
  // IsEnabled follows the state set by name; it is never set on its own here.
  EXPECT_FALSE(disabled->IsEnabled);

  // Version 0 deletes the last version; -1 the whole item.
  auto last = r.duz->DeleteItem({.ItemName = "/r/a", .ItemVersion = 0}, c);
  ASSERT_TRUE(last && *last);
  // Version 3 is the one the rollback added. With it gone, version 2 is the last again.
  EXPECT_EQ((*last)->VersionDeleted, 3);
  auto after = r.duz->GetItem(c, {.Name = "/r/a"});
  ASSERT_TRUE(after);
  EXPECT_EQ(after->LastVersion, 2);
}

TEST(FakePlatform, ThrottledRequestsCarryRetryAfterAndLoginsAreCounted) {
  // The value is COUNT=SECONDS: one item request is refused, with "Retry-After: 7".
  Running r({"--throttle", "1=7"});
  auto sys = r.Login(KeyFromAccessKey(Get(r.lines, "access_key")));
  ASSERT_TRUE(sys) << sys.error().Message();
  // /status is never throttled.
  EXPECT_TRUE(duz::NewAPI(Get(r.lines, "account"), {duz::WithMaxAttempts(1)})->Status());
  // The first item request uses up the count of 1. The login and the /status call before it did
  // not, or this one would succeed.
  auto busy = r.duz->ListItems(sys->DUZAccessCredentials, {});
  ASSERT_FALSE(busy);
  EXPECT_EQ(Code(busy.error()), common::ErrCodeTooManyRequests);
  // The header's text is passed on as it was sent, so a caller can decide how long to wait.
  EXPECT_EQ(common::RetryAfterHeader(&busy.error()), "7");
  EXPECT_TRUE(r.duz->ListItems(sys->DUZAccessCredentials, {}));

  http_ex::HttpClient client;
  auto counted =
      client.Do(http_ex::CancelContext::Background(), {.url = Get(r.lines, "auth") + "/debug/logins"});
  ASSERT_TRUE(counted) << counted.error().Message();
  // Exactly one login took place; the two listings used its credentials and caused no further one.
  EXPECT_EQ(counted->body, R"({"logins":1})");
}

TEST(FakePlatform, FragmentServersCanBeMadeSlowOrFailing) {
  // Server numbers start at 1 here: server 2 answers 500, and server 3 waits 10000 ms, well past
  // the two-second timeout of the request below.
  Running r({"--kfm", "3", "--kfm-fail", "2=500", "--kfm-delay", "3=10000"});
  auto sys = r.Login(KeyFromAccessKey(Get(r.lines, "access_key")));
  ASSERT_TRUE(sys) << sys.error().Message();
  auto up = r.duz->GetUploadSecretCredentials(sys->DUZAccessCredentials, {.SecretName = "/slow"});
  ASSERT_TRUE(up && *up);
  const auto& c = (*up)->Creds;
  // One server of each kind is asked in a single call, so this also shows that a failing or slow
  // server does not spoil the healthy one's result.
  auto res = r.Derive(c, c.Credentials, c.RestrictedDerivationData, sys->KFMsAccessCredentials, Seconds(2))
                 .DerivedFragmentsMap;
  const auto kfms = r.KfmUrls();
  ASSERT_EQ(kfms.size(), 3u);
  // kfms[0] is server 1, kfms[1] server 2 and kfms[2] server 3. Results are looked up by the
  // printed address, which is also the one the credentials name.
  EXPECT_TRUE(res[kfms[0]].Record);
  ASSERT_TRUE(res[kfms[1]].Err);
  EXPECT_EQ(Code(*res[kfms[1]].Err), common::ErrCodeUnexpectedStatus) << res[kfms[1]].Err->Message();
  ASSERT_TRUE(res[kfms[2]].Err);
  EXPECT_EQ(res[kfms[2]].Err->Message(), "KFM " + kfms[2] + " request timed out: context deadline exceeded");
  // A delayed answer does not hold up the stop.
  r.proc.Signal(SIGTERM);
  EXPECT_EQ(r.proc.Wait(), 0);
}

// The first program is stopped inside its own block before the second opens the same file. What
// the test itself keeps in between is the access key, which the second run cannot print.
TEST(FakePlatform, ItemsAccessesAndFragmentsSurviveARestartWithTheFile) {
  e2e::TempDir dir;
  const std::string db = dir.path() + "/platform.db";
  std::string accessId, accessKey, dd;
  std::map<std::string, std::string> fragments;
  {
    Running r({"--db", db});
    accessId = Get(r.lines, "access_id");
    accessKey = Get(r.lines, "access_key");
    ASSERT_FALSE(accessKey.empty());
    auto sys = r.Login(KeyFromAccessKey(accessKey));
    ASSERT_TRUE(sys) << sys.error().Message();
    auto up = r.duz->GetUploadSecretCredentials(sys->DUZAccessCredentials, {.SecretName = "/kept"});
    ASSERT_TRUE(up && *up);
    const auto& c = (*up)->Creds;
    dd = c.RestrictedDerivationData;
    fragments = ByServer(c, r.Derive(c, c.Credentials, dd, sys->KFMsAccessCredentials));
    // Without --kfm there are two servers. The size is checked so that the comparison after the
    // restart is not between empty maps.
    ASSERT_EQ(fragments.size(), 2u);
    duz::CreateItemRequestParams item{.ItemName = "/kept"};
    item.UploadSecretCreds = c.Credentials;
    item.SecretEncVal = "a2VwdA==";
    ASSERT_TRUE(r.duz->CreateItem(sys->DUZAccessCredentials, item, std::nullopt, std::nullopt));
    // Stops the program by SIGTERM and waits, so it can shut down in order. Leaving it to the
    // destructor would kill it outright.
    r.proc.Signal(SIGTERM);
    ASSERT_EQ(r.proc.Wait(), 0);
  }
  struct stat st {};
  ASSERT_EQ(stat(db.c_str(), &st), 0);
  // Only the owner may read or write the file, since it holds the signing key and the fragment
  // servers' secrets.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  Running r({"--db", db});
  EXPECT_EQ(Get(r.lines, "access_id"), accessId);
  EXPECT_EQ(Get(r.lines, "access_key"), "");  // the file keeps the public key only
  auto sys = r.Login(KeyFromAccessKey(accessKey));
  ASSERT_TRUE(sys) << sys.error().Message();
  duz::GetSecretAccessCredsReqParams q{.ItemName = "/kept"};
  auto got = r.duz->GetSecretAccessCredentials(sys->DUZAccessCredentials, q);
  ASSERT_TRUE(got && *got) << (got ? "null" : got.error().Message());
  EXPECT_EQ((*got)->SecretEncVal, "a2VwdA==");
  const auto& c = (*got)->ProtectionKeyDerivationCreds;
  // The fragments depend on this data as well as on the servers' secrets, so it too must come back
  // unchanged.
  EXPECT_EQ(c.RestrictedDerivationData, dd);
  // New ports, same fragments.
  EXPECT_EQ(ByServer(c, r.Derive(c, c.Credentials, dd, sys->KFMsAccessCredentials)), fragments);
}

TEST(FakePlatform, SeededObjectsAndObjectsMadeSinceSurviveARestartWithTheFile) {
  e2e::TempDir dir;
  const std::string db = dir.path() + "/platform.db", seed = dir.path() + "/seed.json";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the program reads it. The role and the auth method stand before the association that names
  // them.
  std::ofstream(seed) << R"([
    {"kind": "role", "name": "/seeded", "comment": "from the seed"},
    {"kind": "auth_method", "name": "/am", "description": "api key"},
    {"kind": "role_auth_method", "role_name": "/seeded", "associated_name": "/am"},
    {"kind": "item", "name": "/key", "item_type": "CLASSIC_KEY", "tags": ["a", "b"]}
  ])";
  std::string accessKey;
  {
    Running r({"--db", db, "--seed", seed});
    accessKey = Get(r.lines, "access_key");
    auto sys = r.Login(KeyFromAccessKey(accessKey));
    ASSERT_TRUE(sys) << sys.error().Message();
    auto role = r.duz->GetRole("/seeded", "", sys->DUZAccessCredentials);
    ASSERT_TRUE(role && *role) << (role ? "null" : role.error().Message());
    EXPECT_EQ((*role)->Comment, "from the seed");
    // The association from the seed shows up in the role's own description; the second run looks
    // at it from the auth method's side.
    ASSERT_EQ((*role)->RoleAuthMethodsAssoc.size(), 1u);
    EXPECT_EQ((*role)->RoleAuthMethodsAssoc[0].AuthMethodName, "/am");
    types::DescribeItemInput in;
    in.Name = "/key";
    auto key = r.duz->GetItem(sys->DUZAccessCredentials, in);
    ASSERT_TRUE(key) << key.error().Message();
    EXPECT_EQ(key->ItemType, "CLASSIC_KEY");
    EXPECT_EQ(key->Tags, (std::vector<std::string>{"a", "b"}));
    // Adds a role the seed does not name, to tell objects kept by the file from objects merely
    // loaded again.
    duz::SetRoleRequestParams made;
    made.NewRoleName = "/made";
    ASSERT_TRUE(r.duz->CreateRole(sys->DUZAccessCredentials, made));
    r.proc.Signal(SIGTERM);
    ASSERT_EQ(r.proc.Wait(), 0);
  }
  // The same seed again leaves what is there alone.
  Running r({"--db", db, "--seed", seed});
  ASSERT_FALSE(r.lines.empty());
  auto sys = r.Login(KeyFromAccessKey(accessKey));
  ASSERT_TRUE(sys) << sys.error().Message();
  auto roles = r.duz->ListRoles(sys->DUZAccessCredentials, {});
  ASSERT_TRUE(roles && *roles);
  std::vector<std::string> names;
  for (const auto& role : (*roles)->Roles) names.push_back(role.RoleName);
  // /made came back from the file, and /seeded is there once, not twice, after its second loading.
  // The list is in name order, although /seeded was made first.
  EXPECT_EQ(names, (std::vector<std::string>{"/made", "/seeded"}));
  auto am = r.duz->GetAuthMethod("/am", "", "", sys->DUZAccessCredentials);
  ASSERT_TRUE(am && *am);
  // Loading the seed again did not double the association either.
  EXPECT_EQ((*am)->AuthMethodRolesAssoc.size(), 1u);
}

TEST(FakePlatformProgram, RefusesABadSeed) {
  e2e::TempDir dir;
  // Each case gets one step further than the one before: not a list, an object without a kind, an
  // unknown kind, and a known kind whose create operation refuses the object and supplies the
  // error record shown.
  struct Case {
    std::string text, message;
  } cases[] = {
      {"{}", "seed: " + dir.path() + "/seed.json: a JSON list of objects is expected"},
      {"[{\"name\": \"/x\"}]", "seed: " + dir.path() + "/seed.json: every object needs a \"kind\""},
      {"[{\"kind\": \"spaceship\", \"name\": \"/x\"}]", "seed: cannot preload spaceship /x: unknown kind"},
      {"[{\"kind\": \"role\"}]",
       R"(seed: cannot preload role : {"error":"BadRequest","message":"role name is missing"})"},
  };
  for (const auto& c : cases) {
    // Opening the stream empties the file, so each case replaces the previous text.
    std::ofstream(dir.path() + "/seed.json") << c.text;
    auto r = e2e::RunProcess(MORVELIN_FAKE_PLATFORM_BIN, {"--seed", dir.path() + "/seed.json"});
    EXPECT_EQ(r.exitCode, 1) << c.text;
    // The full output is compared: a bad seed brings one line and no usage text, unlike a bad
    // option.
    EXPECT_EQ(r.err, "morvelin-fake-platform: " + c.message + "\n") << c.text;
  }
}

TEST(FakePlatform, FailedOperationsAnswerWithThePlatformsErrorRecord) {
  // The option can be repeated and is accepted in both spellings. Each operation fails with its
  // own status.
  Running r({"--fail", "GetRole=403", "--fail=GetNotiForwarder=404", "--fail", "ListTargets=429"});
  auto sys = r.Login(KeyFromAccessKey(Get(r.lines, "access_key")));
  ASSERT_TRUE(sys) << sys.error().Message();
  const std::string& creds = sys->DUZAccessCredentials;
  duz::SetRoleRequestParams role;
  role.NewRoleName = "/r";
  // Creating the role still works, so it exists when GetRole answers 403; the failure comes from
  // the option, not from a missing role.
  ASSERT_TRUE(r.duz->CreateRole(creds, role));
  auto got = r.duz->GetRole("/r", "", creds);
  ASSERT_FALSE(got);
  EXPECT_EQ(Code(got.error()), common::ErrCodeForbidden);
  // The client builds this text: its own description, then the status, then the "error" and
  // "message" fields of the platform's record.
  EXPECT_EQ(got.error().Message(), "Desc: Failed to get role. Status 403 Forbidden, Error: Forbidden. Message: get role failed");
  auto fw = r.duz->GetNotiForwarder("/fw", creds, 0, false, 0);
  ASSERT_FALSE(fw);
  EXPECT_EQ(Code(fw.error()), common::ErrCodeNotFound);
  auto targets = r.duz->ListTargets(creds, "", "", "", std::nullopt);
  ASSERT_FALSE(targets);
  EXPECT_EQ(Code(targets.error()), common::ErrCodeTooManyRequests);
  // A 429 set through --fail always asks for one second, whereas --throttle takes the seconds as a
  // parameter.
  EXPECT_EQ(common::RetryAfterHeader(&targets.error()), "1");
  // The other operations answer as before.
  EXPECT_TRUE(r.duz->DeleteRole("/r", creds));
}

// Connects twice to the same address, once trusting the printed CA and once not, to show that the
// certificate is really needed.
TEST(FakePlatform, ServesHttpsWithItsTestCa) {
  Running r({"--tls"});
  const std::string ca = Get(r.lines, "ca");
  ASSERT_FALSE(ca.empty());
  for (const auto& name : {"account", "auth", "kfm1", "kfm2"})
    EXPECT_TRUE(Get(r.lines, name).starts_with("https://127.0.0.1:")) << name;
  std::ifstream in(ca);
  std::stringstream pem;
  pem << in.rdbuf();
  ASSERT_NE(pem.str().find("BEGIN CERTIFICATE"), std::string::npos);

  // The test CA is the only root this client accepts, so a success proves that the server's
  // certificate leads to it.
  auto trusting = std::make_shared<http_ex::HttpClient>(
      http_ex::ClientOptions{.tls = {.rootsPem = pem.str(), .systemRoots = false}});
  auto api = duz::NewAPI(Get(r.lines, "account"), {duz::WithMaxAttempts(1), duz::WithHTTPClient(trusting)});
  auto status = api->Status();
  ASSERT_TRUE(status) << status.error().Message();
  ASSERT_TRUE(*status);
  EXPECT_EQ((*status)->AuthDNS, Get(r.lines, "auth"));

  // This client knows only the system's roots, which do not include the test CA, so the handshake
  // must fail.
  auto untrusting =
      std::make_shared<http_ex::HttpClient>(http_ex::ClientOptions{.tls = {.systemRoots = true}});
  auto refused =
      duz::NewAPI(Get(r.lines, "account"), {duz::WithMaxAttempts(1), duz::WithHTTPClient(untrusting)})
          ->Status();
  EXPECT_FALSE(refused);
}

// Uses the platform inside the test process, without the program around it. The access is added
// while the services are already running and must work for the next login.
TEST(FakePlatformLibrary, EmbeddedPlatformTakesFurtherAccesses) {
  auto p = FakePlatform::Start({.kfmCount = 2});
  ASSERT_TRUE(p) << p.error().Message();
  const auto* ecdsa = crypto_ex::SharedCryptoAdapter().Ecdsa();
  auto key = ecdsa->GenerateECDSAKey(crypto_ex::Curve::P256);
  ASSERT_TRUE(key);
  // The platform is given the public half only; the private key stays with the test and signs the
  // login.
  auto pem = ecdsa->ConvertPublicKeyToPEM(key->Public());
  ASSERT_TRUE(pem);
  ASSERT_TRUE((*p)->AddApiKeyAccess("p-extra", *pem));

  auto sys = auth::NewAPI((*p)->AuthUrl())
                 ->AuthenticateDuzAPIKeyAccess("p-extra", auth::PrivateKey::FromPkey(key->pkey()), 3600, true,
                                               std::nullopt);
  ASSERT_TRUE(sys) << sys.error().Message();
  auto listed =
      duz::NewAPI((*p)->AccountUrl(), {duz::WithMaxAttempts(1)})->ListItems(sys->DUZAccessCredentials, {});
  ASSERT_TRUE(listed) << listed.error().Message();
  EXPECT_EQ((*p)->KfmUrls().size(), 2u);
  (*p)->Stop();
  (*p)->Stop();
}

// In the library: a fragment server's status and delay set after the start
// apply to the derivations the platform answers on it, and an item whose
// derivations a server holds gets no answer from it while another item's
// are answered; the caller that gives up is counted.
TEST(FakePlatformLibrary, FragmentServersFollowTheirLaterSettingsAndHoldOneItem) {
  // Runs in the test process because these settings are changed between requests, which the
  // program's options cannot do.
  auto p = FakePlatform::Start({.kfmCount = 3});
  ASSERT_TRUE(p) << p.error().Message();
  FakePlatform& platform = **p;
  auto sys = auth::NewAPI(platform.AuthUrl())
                 ->AuthenticateDuzAPIKeyAccess(platform.Access().accessId,
                                               KeyFromAccessKey(platform.Access().accessKey), 3600, true,
                                               std::nullopt);
  ASSERT_TRUE(sys) << sys.error().Message();
  auto account = duz::NewAPI(platform.AccountUrl(), {duz::WithMaxAttempts(1)});
  auto upload = [&](const std::string& name) {
    auto up = account->GetUploadSecretCredentials(sys->DUZAccessCredentials, {.SecretName = name});
    EXPECT_TRUE(up && *up) << (up ? "null" : up.error().Message());
    return up && *up ? (**up).Creds : duz::FragmentsDerivationsCreds{};
  };
  // Both sets of credentials are fetched before anything is made to fail, so that only the
  // derivations below are affected.
  const auto held = upload("/held"), free = upload("/free");
  const auto kfms = platform.KfmUrls();
  ASSERT_EQ(kfms.size(), 3u);
  // By server: "fragment", "refused" (a status other than 200), or the error.
  auto derive = [&](const duz::FragmentsDerivationsCreds& c) {
    // Asks the servers in the order of `kfms`, not in that of the map in the credentials, so
    // position i of the result is the server that Kfm(i) and HoldFragments(i) address.
    std::vector<kfm::KFMsDerivationParams> params;
    for (const auto& url : kfms) params.push_back({url, c.RestrictedDerivationData});
    // The two-second timeout is what ends a held derivation, and it is shorter than the
    // five-second delay set further down.
    auto res = kfm::NewAPI({kfm::WithTimeout(Seconds(2)), kfm::WithMaxAttempts(1)})
                   ->DeriveFragments(params, c.Credentials, sys->KFMsAccessCredentials, false);
    std::vector<std::string> out;
    for (const auto& url : kfms) {
      const auto& r = res.DerivedFragmentsMap[url];
      if (r.Record) out.push_back("fragment");
      else if (r.Err && Code(*r.Err) == common::ErrCodeUnexpectedStatus) out.push_back("refused");
      else out.push_back(r.Err ? r.Err->Message() : "nothing");
    }
    return out;
  };
  // Indexes start at 0 here, so this is the server printed as kfm2 and the next line sets the
  // third one.
  platform.HoldFragments(1, "/held");
  platform.Kfm(2).SetStatus(500);
  auto heldRes = derive(held);
  EXPECT_EQ(heldRes[0], "fragment");
  EXPECT_EQ(heldRes[1], "KFM " + kfms[1] + " request timed out: context deadline exceeded");
  EXPECT_EQ(heldRes[2], "refused");
  auto freeRes = derive(free);
  EXPECT_EQ(freeRes[0], "fragment");
  // The same server that left /held waiting answers for /free, so the hold goes by item and does
  // not block the server.
  EXPECT_EQ(freeRes[1], "fragment");
  EXPECT_EQ(freeRes[2], "refused");
  // The held request's caller hung up when its deadline passed.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The server notices the hang-up some time after the client has given up, so the count is polled
  // for up to 20 seconds instead of being read once.
  while (platform.Kfm(1).Server().AbandonedRequests() < 1 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(platform.Kfm(1).Server().AbandonedRequests(), 1u);

  // A status of 0 takes the fault away again, which the "fragment" from server index 2 confirms
  // below.
  platform.Kfm(2).SetStatus(0);
  // 5000 ms against the client's two seconds: the request to this server times out while the other
  // two answer.
  platform.Kfm(0).SetDelay(std::chrono::milliseconds(5000));
  freeRes = derive(free);
  EXPECT_EQ(freeRes[0], "KFM " + kfms[0] + " request timed out: context deadline exceeded");
  EXPECT_EQ(freeRes[1], "fragment");
  EXPECT_EQ(freeRes[2], "fragment");
  platform.Stop();
}

}  // namespace
}  // namespace morvelin::fake
