#include "client/runner.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <new>
#include <stdexcept>

#include "client/client_common/rate_limit.h"
#include "client/cmd.h"
#include "client/handed_over.h"
#include "client/profile.h"
#include "client/test_support.h"
#include "core/scoped_env.h"
#include "gateway/relay/rate_limiter.h"
#include "gateway/relay/testing.h"
#include "core/testing/child_end.h"

namespace morvelin::client {
namespace {

using testing::FakeClient;
using testing::RunLine;

struct value {
  std::string A;
  void Reflect(reflect::Fields& f) { f("A", A, R"(json:"a")"); }
};

// A command that records which of its steps ran.
struct stepCmd : Command<stepCmd>,
                 RunnerCommand,
                 PreRunner,
                 PostRunner,
                 Outputter,
                 LocalCacher,
                 Cmd,
                 Profile {
  std::string Name_;
  std::vector<std::string>* log = nullptr;
  std::string name = "step";
  bool failRun = false;
  bool failPreRun = false;
  bool cached = false;
  std::string cacheFailure;  // what a failed look at the cache says
  bool outputWorks = true;
  bool gotClient = false;

  void Reflect(reflect::Fields& f) {
    f.Embed("Cmd", static_cast<Cmd&>(*this));
    f.Embed("Profile", static_cast<Profile&>(*this));
    f("Name", Name_, R"(cli:"n,name" usage:"Name" json:"name")");
  }
  std::string Name() const override { return name; }
  std::string Desc() const override { return "Steps"; }
  std::string Text() const override { return ""; }
  void note(const std::string& s) {
    if (log != nullptr) log->push_back(s);
  }
  Result<void> PreRun(const RunContext&, cli::Context&, bool) override {
    note("PreRun");
    if (failPreRun) return Fail("bad input");
    return {};
  }
  Result<std::optional<Any>> Cached(const RunContext&) override {
    note("Cached");
    if (!cacheFailure.empty()) return Fail("{}", cacheFailure);
    if (cached) return std::optional<Any>(Any::Of(value{"cached"}));
    return std::optional<Any>();
  }
  Result<void> SaveCache(const RunContext&) override {
    note("SaveCache");
    return {};
  }
  Result<void> SaveCacheFromCurlOutput(const CurlOutput&) override { return {}; }
  RunResult Run(const RunContext&, sdk::Client* c, bool) override {
    note("Run");
    gotClient = c != nullptr;
    if (failRun) return RunResult(Any::Of(value{"partial"}), Errorf("run failed"));
    return RunResult::Of(value{"fresh"});
  }
  RunResult PostRun(const CurlOutput* reply) override {
    note(reply == nullptr ? "PostRun" : "PostRun(reply)");
    return RunResult::Of(value{"post"});
  }
  Result<void> Output(const RunContext&, cli::Context& ctx) override {
    note("Output");
    if (!outputWorks) return Fail(ErrCustomOutputNotSupported());
    ctx.String("custom output\n");
    return {};
  }
};

// A command whose request hands over a secret, then fails in a later step
// with its error alone: in Run (after the request) or in PostRun.
// With --ok every step succeeds; with --throw PostRun throws.
struct secretCmd : Command<secretCmd>, RunnerCommand, PostRunner, HandsOverSecret, Cmd {
  bool failInRun = false;
  bool ok = false;
  bool throws = false;
  bool handsOver = true;
  int* runs = nullptr;
  std::optional<value> out;
  void Reflect(reflect::Fields& f) {
    f.Embed("Cmd", static_cast<Cmd&>(*this));
    f("InRun", failInRun, R"(cli:"in-run" usage:"Fail in Run" json:"in-run")");
    f("Ok", ok, R"(cli:"ok" usage:"Succeed" json:"ok")");
    f("Throw", throws, R"(cli:"throw" usage:"Throw in PostRun" json:"throw")");
  }
  std::string Name() const override { return "secret"; }
  std::string Desc() const override { return "Secret"; }
  std::string Text() const override { return ""; }
  RunResult Run(const RunContext&, sdk::Client*, bool) override {
    if (runs != nullptr) ++*runs;
    out = value{"sEcr3t-7Qx9Lm2Zp4-runner"};
    if (failInRun) return Errorf("the second step failed");
    return RunResult::Of(*out);
  }
  RunResult PostRun(const CurlOutput*) override {
    if (throws) throw std::runtime_error("the key file's library threw");
    if (ok) return RunResult::Of(*out);
    return Errorf("failed to write the key file");
  }
  Any HandedOver() const override { return handsOver && out ? Any::Of(*out) : Any(); }
};

// What the test's command hands over: its record's one member.
constexpr DeclaredMember kSecretField[] = {{"a", ReplyForm::Word, "secret"}};
const bool kSecretNamed = (AddHandedOverEntryForTesting({"secret", kSecretField}), true);

const std::string kSecretJSON = "{\n  \"a\": \"sEcr3t-7Qx9Lm2Zp4-runner\"\n}\n";

class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RunnerHooks h;
    h.gatewayURL = [this] { return relayURL; };
    h.isCurlContext = [this] { return curl; };
    h.applyTrustedTLSCertificateFile = [this](const std::string& p) { trusted.push_back(p); };
    SetRunnerHooks(h);
    ProfileServices s;
    s.isCacheDisabled = [] { return true; };
    s.getClientProfile = [this](const std::string& name, bool) -> Result<config::ClientProfile> {
      loadedProfiles.push_back(name);
      if (name == "missing" || name.starts_with("mv-raw")) return Fail("{}: profile not found", name);
      config::ClientProfile p;
      p.ProfileName = name;
      p.TrustedTLSCertificate = "/certs/" + name + ".pem";
      return p;
    };
    s.resolveDefaultProfileName = [] { return std::string("default"); };
    s.createClientFromProfile =
        [this](const config::ClientProfile& p,
               const std::vector<sdk::ClientOption>& opts) -> Result<std::shared_ptr<sdk::AdminClient>> {
      if (failClient) return Fail("login refused");
      builtFor.push_back(p.ProfileName);
      sdk::Config cfg;
      sdk::ApplyOptions(cfg, opts);
      lastConfig = cfg;
      return std::shared_ptr<sdk::AdminClient>(std::make_shared<FakeClient>());
    };
    SetProfileServices(s);
    reg.Register("step", [this] {
      auto c = std::make_unique<stepCmd>();
      c->log = &log;
      configure(*c);
      return c;
    });
  }
  void TearDown() override {
    ResetRunnerHooks();
    ResetProfileServices();
    SetJQEvaluator(nullptr);
    SetPublicGatewayModeForTesting(false);
    client_common::SetRelayLimiter(nullptr);
  }

  std::function<void(stepCmd&)> configure = [](stepCmd&) {};
  std::vector<std::string> log;
  std::vector<std::string> loadedProfiles, builtFor, trusted;
  sdk::Config lastConfig;
  std::string relayURL;
  bool curl = false;
  bool failClient = false;
  Registry reg;
};

TEST_F(RunnerTest, StepsRunInOrder) {
  auto r = RunLine(reg, {"step", "--profile", "work"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(log, (std::vector<std::string>{"PreRun", "Cached", "Run", "PostRun", "SaveCache", "Output"}));
  EXPECT_EQ(r.out, "custom output\n");
  EXPECT_EQ(builtFor, std::vector<std::string>{"work"});
  EXPECT_EQ(trusted, std::vector<std::string>{"/certs/work.pem"});
}

TEST_F(RunnerTest, DefaultProfileTrustIsInstalledWhenNoNameIsGiven) {
  auto r = RunLine(reg, {"step"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(trusted, std::vector<std::string>{"/certs/default.pem"});
  EXPECT_EQ(builtFor, std::vector<std::string>{"default"});
}

TEST_F(RunnerTest, CachedResultSkipsTheRun) {
  configure = [](stepCmd& c) { c.cached = true; };
  auto r = RunLine(reg, {"step", "--json"});
  ASSERT_FALSE(r.err);
  EXPECT_EQ(log, (std::vector<std::string>{"PreRun", "Cached"}));
  EXPECT_EQ(r.out, "{\n  \"a\": \"cached\"\n}\n");
  EXPECT_TRUE(builtFor.empty());
}

TEST_F(RunnerTest, FailedRunPrintsItsResultThenFails) {
  configure = [](stepCmd& c) {
    c.failRun = true;
    c.outputWorks = false;
  };
  auto r = RunLine(reg, {"step"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "run failed");
  // No PostRun after a failure; SaveCache still runs.
  EXPECT_EQ(log, (std::vector<std::string>{"PreRun", "Cached", "Run", "SaveCache", "Output"}));
  EXPECT_EQ(r.out, "{\n  \"a\": \"partial\"\n}\n");
}

TEST_F(RunnerTest, AHandedOverSecretIsPrintedWhateverStepFailsAfterTheRequest) {
  struct Case {
    std::vector<std::string> args;
    bool handsOver;
    std::string err, out;
  };
  for (const auto& c : std::vector<Case>{
           {{"secret", "--json"}, true, "failed to write the key file", "{\n  \"a\": \"sEcr3t-7Qx9Lm2Zp4-runner\"\n}\n"},
           {{"secret", "--in-run"}, true, "the second step failed", "{\n  \"a\": \"sEcr3t-7Qx9Lm2Zp4-runner\"\n}\n"},
           // The kept record of a failed run is never filtered.
           {{"secret", "--jq-expression", ".a"}, true, "failed to write the key file", kSecretJSON},
           {{"secret", "--throw"}, true, "the key file's library threw", kSecretJSON},
           {{"secret", "--throw", "--jq-expression", ".a"}, true, "the key file's library threw", kSecretJSON},
           // A command that holds nothing the runner could keep fails alone.
           {{"secret", "--json"}, false, "failed to write the key file", ""},
       }) {
    Registry own;
    own.Register("secret", [&c] {
      auto cmd = std::make_unique<secretCmd>();
      cmd->handsOver = c.handsOver;
      return cmd;
    });
    auto r = RunLine(own, c.args);
    ASSERT_TRUE(r.err) << c.args.back();
    EXPECT_EQ(r.err->Message(), c.err);
    EXPECT_EQ(r.out, c.out);
  }
}

// A filter that fails for any reason leaves the record of a command that
// handed over a secret whole on standard output, the filter's error failing
// the run; one that works prints what it picks.
TEST_F(RunnerTest, AFilterThatFailsNeverDropsAHandedOverSecret) {
  struct Case {
    std::vector<std::string> words;
    JQEvaluator evaluator;  // none: the engine's
    std::string out, err;
  };
  const std::vector<Case> cases = {
      {{"--jq-expression", ".a"}, nullptr, "sEcr3t-7Qx9Lm2Zp4-runner\n", ""},
      {{"--jq-expression", ".acces_key"}, nullptr, kSecretJSON, "could not find expression .acces_key or the value is empty"},
      {{"--jq-expression", "error(\"x\")", "--json"}, nullptr, kSecretJSON,
       "error parse data value for jq format, data: the record handed over (26 bytes), JQuery expression: "
       "error(\"x\"), Error: x"},
      // No result, or only empty texts, leaves the record shown nowhere: a
      // failed filter.
      {{"--jq-expression", "empty"}, nullptr, kSecretJSON, "could not find expression empty or the value is empty"},
      {{"--jq-expression", ".a | select(false)"}, nullptr, kSecretJSON,
       "could not find expression .a | select(false) or the value is empty"},
      {{"--jq-expression", ".acces_key // empty"}, nullptr, kSecretJSON,
       "could not find expression .acces_key // empty or the value is empty"},
      {{"--jq-expression", "[.a] | .[]"},
       [](const Any&, const std::string&, const utils::FilterRules&) -> Result<std::string> {
         return Fail("the jq expression \"[.a] | .[]\" gave results past their bound of 268435456 bytes");
       },
       kSecretJSON, "the jq expression \"[.a] | .[]\" gave results past their bound of 268435456 bytes"},
      {{"--jq-expression", ".a"},
       [](const Any&, const std::string&, const utils::FilterRules&) -> Result<std::string> { throw std::bad_alloc(); },
       kSecretJSON, "out of memory: the command needs more memory than the system grants it"},
      // A length past what a container holds is the program's own fault.
      {{"--jq-expression", ".a"},
       [](const Any&, const std::string&, const utils::FilterRules&) -> Result<std::string> {
         throw std::length_error("vector::reserve");
       },
       kSecretJSON, "internal error: a length past what the program can hold: vector::reserve"},
      // Given twice, the last expression is the one applied.
      {{"--jq-expression", ".b", "--jq-expression", ".a"}, nullptr, "sEcr3t-7Qx9Lm2Zp4-runner\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[1]);
    SetJQEvaluator(c.evaluator);
    Registry own;
    own.Register("secret", [] { return std::make_unique<secretCmd>(); });
    std::vector<std::string> args{"secret", "--ok"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    auto r = RunLine(own, args);
    EXPECT_EQ(r.out, c.out);
    if (c.err.empty()) {
      EXPECT_FALSE(r.err) << r.err->Message();
    } else {
      ASSERT_TRUE(r.err);
      EXPECT_EQ(r.err->Message(), c.err);
    }
  }
}

// The expression of a command that hands over a secret is judged before its
// request: one that does not compile refuses the run, which never starts.
TEST_F(RunnerTest, AnExpressionThatDoesNotCompileStopsASecretBeforeItsRequest) {
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
           {"--jq-expression", ".["},
           {"--jq-expression", "{"},
           {"--jq-expression", ".a", "--jq-expression", "{{{"},
       }) {
    SCOPED_TRACE(words.back());
    int runs = 0;
    Registry own;
    own.Register("secret", [&runs] {
      auto cmd = std::make_unique<secretCmd>();
      cmd->runs = &runs;
      return cmd;
    });
    std::vector<std::string> args{"secret", "--ok"};
    args.insert(args.end(), words.begin(), words.end());
    auto r = RunLine(own, args);
    ASSERT_TRUE(r.err);
    EXPECT_TRUE(r.err->Message().starts_with("failed to parse JQuery expression: " + words.back() + ", Error: "))
        << r.err->Message();
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(r.out, "");
  }
}

// A command that may change something (any command but the reads) judges
// its expression before its request too: one that does not compile stops
// it before its run, while its set-up (its checks, a cached result looked
// for) goes on as the expression compiles. A read runs while its
// expression compiles, and fails at its output.
TEST_F(RunnerTest, AnExpressionThatDoesNotCompileStopsAChangeBeforeItsRequest) {
  auto r = RunLine(reg, {"step", "--jq-expression", ".["});
  ASSERT_TRUE(r.err);
  EXPECT_TRUE(r.err->Message().starts_with("failed to parse JQuery expression: .[, Error: ")) << r.err->Message();
  EXPECT_EQ(std::find(log.begin(), log.end(), "Run"), log.end());
  EXPECT_EQ(log, (std::vector<std::string>{"PreRun", "Cached"}));
  EXPECT_EQ(r.out, "");

  Registry reads;
  reads.Register("list-items", [this] {
    auto c = std::make_unique<stepCmd>();
    c->log = &log;
    c->name = "list-items";
    return c;
  });
  auto read = RunLine(reads, {"list-items", "--jq-expression", ".["});
  ASSERT_TRUE(read.err);
  EXPECT_TRUE(read.err->Message().starts_with("failed to parse JQuery expression: .[, Error: "))
      << read.err->Message();
  EXPECT_NE(std::find(log.begin(), log.end(), "Run"), log.end());
  EXPECT_EQ(read.out, "");
}

// A terminating signal prints the record held on the program's standard
// output and still ends the process by the signal; a run served over HTTP
// (whose record is its caller's) and a command that hands over nothing
// arm nothing.
TEST(KeptRecordOnSignal, ASignalPrintsTheHeldRecordOnlyWhereTheCommandPrints) {
  struct Case {
    bool served, handsOver;
    std::string out;
  };
  for (const Case& c : std::vector<Case>{{false, true, kSecretJSON}, {true, true, ""}, {false, false, ""}}) {
    SCOPED_TRACE(std::string(c.served ? "served" : "printed") + (c.handsOver ? "" : ", nothing handed over"));
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      httplib::Response served;
      cli::Context fctx("secret", {}, {}, {}, nullptr, &std::cout);
      if (c.served) fctx.SetHTTPResponse(&served);
      secretCmd secret;
      stepCmd step;
      const Runner& cmd = c.handsOver ? static_cast<const Runner&>(secret) : static_cast<const Runner&>(step);
      KeptRecordOnSignal kept(cmd, fctx);
      kept.Hold(Any::Of(value{"sEcr3t-7Qx9Lm2Zp4-runner"}));
      ::raise(SIGTERM);
      ::_exit(3);
    }
    ::close(out[1]);
    const test_env::ChildEnd end = test_env::ReadUntilChildEnds(pid, out[0]);
    ASSERT_EQ(end.reaped, pid);
    ASSERT_TRUE(WIFSIGNALED(end.status)) << end.status;
    EXPECT_EQ(WTERMSIG(end.status), SIGTERM);
    EXPECT_EQ(end.out, c.out);
  }
}

TEST_F(RunnerTest, JqOutputOfAFailedCommandStillFails) {
  configure = [](stepCmd& c) { c.failRun = true; };
  auto r = RunLine(reg, {"step", "--jq-expression", ".a"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "run failed");
  EXPECT_EQ(r.out, "partial\n");
}

TEST_F(RunnerTest, JqExpressionForms) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"step", "--jq-expression", ".a"}, "post\n"},
      {{"step", "--jq-expression=.a"}, "post\n"},
  };
  for (const auto& c : cases) {
    auto r = RunLine(reg, c.args);
    ASSERT_FALSE(r.err) << r.err->Message();
    EXPECT_EQ(r.out, c.out);
  }
}

// The data of a command that no rule names is named by its kind and size,
// never quoted.
TEST_F(RunnerTest, FailingJqExpressionFailsWithNothingPrinted) {
  struct Case {
    std::string expr, err;
  };
  const std::vector<Case> cases = {
      {".a | error(\"x\")",
       "error parse data value for jq format, data: the record read (6 bytes), JQuery expression: .a | "
       "error(\"x\"), Error: x"},
      {".b", "could not find expression .b or the value is empty"},
  };
  for (const auto& c : cases) {
    auto r = RunLine(reg, {"step", "--jq-expression", c.expr});
    ASSERT_TRUE(r.err) << c.expr;
    EXPECT_EQ(r.err->Message(), c.err);
    EXPECT_EQ(r.out, "") << c.expr;
  }
  // A command that failed keeps its own error.
  configure = [](stepCmd& c) { c.failRun = true; };
  auto failed = RunLine(reg, {"step", "--jq-expression", ".b"});
  ASSERT_TRUE(failed.err);
  EXPECT_EQ(failed.err->Message(), "run failed");
}

// The filter applied is the parsed flag's: given twice, the last one.
TEST_F(RunnerTest, TheLastOfTwoExpressionsIsTheFilter) {
  auto r = RunLine(reg, {"step", "--jq-expression", ".b", "--jq-expression", ".a"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, "post\n");
  auto bad = RunLine(reg, {"step", "--jq-expression", ".a", "--jq-expression", "{{{"});
  ASSERT_TRUE(bad.err);
  EXPECT_TRUE(bad.err->Message().starts_with("failed to parse JQuery expression: {{{, Error: ")) << bad.err->Message();
  EXPECT_EQ(bad.out, "");
}

TEST_F(RunnerTest, JsonFlagOnlyCountsAsAWord) {
  auto withJson = RunLine(reg, {"step", "--json"});
  EXPECT_EQ(withJson.out, "{\n  \"a\": \"post\"\n}\n");
  auto joined = RunLine(reg, {"step", "--json=true"});
  EXPECT_EQ(joined.out, "custom output\n");
}

TEST_F(RunnerTest, PreRunFailureStopsBeforeAnyClient) {
  configure = [](stepCmd& c) { c.failPreRun = true; };
  auto r = RunLine(reg, {"step"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "bad input");
  EXPECT_TRUE(builtFor.empty());
  EXPECT_EQ(r.out, "");
}

TEST_F(RunnerTest, ClientFailureIsWrapped) {
  failClient = true;
  auto r = RunLine(reg, {"step"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "can't setup morvelin client: login refused");
}

TEST_F(RunnerTest, ProfileThatDoesNotLoadIsReportedAndTheRunGoesOn) {
  auto r = RunLine(reg, {"step", "--profile", "missing"});
  // The client step loads the profile again and fails there.
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.out.rfind("failed to use profile missing: profile not found\n", 0), 0u) << r.out;
  EXPECT_EQ(r.err->Message(),
            "can't setup morvelin client: failed to load profile: missing: profile not found");
}

// The notices of a profile that does not load (on the output) and of a
// failed look at the cache (on standard error) are a line each: the words
// they quote show their control characters and line ends escaped.
TEST_F(RunnerTest, NoticesOnTheWayShowTheirWordsEscaped) {
  const std::string controls = "\x1b]0;mv-title-R4k\a\nmv-line-R4k";
  const std::string shown = R"(\x1b]0;mv-title-R4k\a\nmv-line-R4k)";

  auto profile = RunLine(reg, {"step", "--profile", "mv-raw" + controls});
  EXPECT_EQ(profile.out.rfind("failed to use profile mv-raw" + shown + ": profile not found\n", 0), 0u)
      << profile.out;

  configure = [&](stepCmd& c) { c.cacheFailure = "bad cache " + controls; };
  ::testing::internal::CaptureStderr();
  auto cache = RunLine(reg, {"step"});
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(cache.err) << cache.err->Message();
  EXPECT_EQ(err, "failed to load from cache: bad cache " + shown + "\n");
}

TEST_F(RunnerTest, TokenSkipsProfileLoading) {
  auto r = RunLine(reg, {"step", "--profile", "t-123"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_TRUE(trusted.empty());
  EXPECT_EQ(loadedProfiles, std::vector<std::string>{"t-123"});  // only by the client step
}

TEST_F(RunnerTest, RelayContextNeedsATokenAndRestrictsTheClient) {
  curl = true;
  auto noToken = RunLine(reg, {"step"});
  ASSERT_TRUE(noToken.err);
  EXPECT_EQ(noToken.err->Message(), "can't setup morvelin client: invalid token");

  auto withToken = RunLine(reg, {"step", "--profile", "t-123"});
  ASSERT_FALSE(withToken.err) << withToken.err->Message();
  EXPECT_TRUE(lastConfig.RestrictClient);
  EXPECT_EQ(lastConfig.ClientType, "curl_proxy");
  EXPECT_TRUE(trusted.empty());  // no local trust changes in relay context
  EXPECT_EQ(log.back(), "Output");
  // No local cache in relay context.
  EXPECT_EQ(std::count(log.begin(), log.end(), "Cached"), 0);
  EXPECT_EQ(std::count(log.begin(), log.end(), "SaveCache"), 0);
}

TEST_F(RunnerTest, RateLimitInRelayContext) {
  curl = true;
  std::vector<std::string> keys;
  client_common::SetRelayLimiter([&](const std::string& a, const std::string& u) -> Result<void> {
    keys.push_back(a + "/" + u);
    return Fail("requests limit exceeded. block p-access will be released in 3s");
  });
  auto r = RunLine(reg, {"step", "--profile", "t-123"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "requests limit exceeded. block p-access will be released in 3s");
  EXPECT_EQ(keys, std::vector<std::string>{"p-access/uid-1"});
  EXPECT_EQ(std::count(log.begin(), log.end(), "Run"), 0);
}

TEST_F(RunnerTest, RelayedUIDCommandForwardsTheGatewayJWTAndCallerIP) {
  gateway::testing::GatewayRoot root;
  morvelin::testing::ScopedEnv ip("IP_EXTRA_INFO", "192.0.2.9");
  curl = true;
  // No JWT file: no forwarding option.
  auto none = RunLine(reg, {"step", "--profile", "u-abc"});
  ASSERT_FALSE(none.err) << none.err->Message();
  EXPECT_EQ(lastConfig.ProxyJWT, "");
  EXPECT_EQ(lastConfig.OriginalClientIP, "");

  const std::string path = root.Write(gateway::kGatewayJWTFile, "tok\n");
  ::chmod(path.c_str(), 0600);
  auto with = RunLine(reg, {"step", "--profile", "u-abc"});
  ASSERT_FALSE(with.err) << with.err->Message();
  EXPECT_EQ(lastConfig.ProxyJWT, "tok\n");
  EXPECT_EQ(lastConfig.OriginalClientIP, "192.0.2.9");

  // A file others may write is refused; the token read before stays.
  ::chmod(path.c_str(), 0666);
  ASSERT_FALSE(RunLine(reg, {"step", "--profile", "u-abc"}).err);
  EXPECT_EQ(lastConfig.ProxyJWT, "tok\n");
}

TEST_F(RunnerTest, RelayLimiterRefusesTheFourthRequest) {
  curl = true;
  auto limiter = std::make_shared<gateway::InMemoryLimiter>(3, Duration(int64_t{3600} * 1000000000));
  client_common::SetRelayLimiter(
      [limiter](const std::string& a, const std::string& u) { return limiter->Limit(a, u); });
  for (int i = 0; i < 3; ++i) ASSERT_FALSE(RunLine(reg, {"step", "--profile", "t-123"}).err) << i;
  auto r = RunLine(reg, {"step", "--profile", "t-123"});
  ASSERT_TRUE(r.err);
  EXPECT_TRUE(r.err->Message().starts_with("requests limit exceeded. block will be released in "))
      << r.err->Message();
}

struct blockedCmd : stepCmd, BlockOnPublicGatewayInterface {
  void BlockOnPublicGatewayImpl() override {}
};

TEST_F(RunnerTest, PublicGatewayRefusesBlockedCommandsInRelayContext) {
  reg.Register("blocked", [] {
    auto c = std::make_unique<blockedCmd>();
    c->name = "blocked";
    return c;
  });
  SetPublicGatewayModeForTesting(true);
  curl = true;
  auto r = RunLine(reg, {"blocked", "--profile", "t-1"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "unknown command");
  curl = false;
  EXPECT_FALSE(RunLine(reg, {"blocked", "--profile", "t-1"}).err);
}

TEST_F(RunnerTest, RelayURLLeavesLocalAndHybridCommandsHere) {
  relayURL = "http://127.0.0.1:9/api/v1";  // never contacted
  bool hadClient = true;
  reg.Register("connect", [&] {
    auto c = std::make_unique<stepCmd>();
    c->name = "connect";
    c->log = &log;
    return c;
  });
  reg.Register("create", [&] {
    auto c = std::make_unique<stepCmd>();
    c->name = "create";
    return c;
  });
  auto local = RunLine(reg, {"connect", "--profile", "t-1"});
  ASSERT_FALSE(local.err) << local.err->Message();
  EXPECT_TRUE(builtFor.empty());  // a local command gets no client
  (void)hadClient;
  auto hybrid = RunLine(reg, {"create", "--profile", "t-1"});
  ASSERT_FALSE(hybrid.err) << hybrid.err->Message();
  EXPECT_EQ(builtFor, std::vector<std::string>{"t-1"});
}

TEST_F(RunnerTest, CallerProductReachesTheClientHeaders) {
  ::setenv("MORVELIN_CLI_CALLER_PRODUCT", "pipeline", 1);
  auto r1 = RunLine(reg, {"step"}, getCLIConfig());
  ASSERT_FALSE(r1.err);
  EXPECT_EQ(lastConfig.CustomHeaders["Morvelinclicallerproduct"], std::vector<std::string>{"pipeline"});
  auto r2 = RunLine(reg, {"step", "--caller-product", "ide"}, getCLIConfig());
  ASSERT_FALSE(r2.err);
  EXPECT_EQ(lastConfig.CustomHeaders["Morvelinclicallerproduct"], std::vector<std::string>{"ide"});
  ::unsetenv("MORVELIN_CLI_CALLER_PRODUCT");
}

// ---- the tree --------------------------------------------------------------

struct plainRunner : Command<plainRunner> {
  void Reflect(reflect::Fields&) {}
  RunResult Run(const RunContext&, sdk::Client*, bool) override { return {}; }
};

struct hiddenCmd : stepCmd, Hidden, Aliaser {
  void Hide() override {}
  std::vector<std::string> Alias() const override { return {"hid"}; }
};

TEST_F(RunnerTest, TreeFromRegistry) {
  reg.Register("no-node", [] { return std::make_unique<plainRunner>(); });
  reg.Register("secret", [] {
    auto c = std::make_unique<hiddenCmd>();
    c->name = "secret";
    return c;
  });
  reg.Register("group", [] {
    auto c = std::make_unique<stepCmd>();
    c->name = "group";
    return c;
  });
  reg.RegisterMember({"group", "member"},
                     [] {
                       auto c = std::make_unique<stepCmd>();
                       c->name = "member";
                       return c;
                     },
                     {"group-member"});

  ::unsetenv("SHOW_HIDDEN_CLI_COMMANDS");
  auto root = testing::RootFor(reg);
  EXPECT_EQ(root->Route({"no-node"}), nullptr);
  ASSERT_NE(root->Route({"secret"}), nullptr);
  EXPECT_TRUE(root->Route({"secret"})->Hidden);
  EXPECT_EQ(root->Route({"secret"})->Aliases, std::vector<std::string>{"hid"});
  ASSERT_NE(root->Route({"group", "member"}), nullptr);
  EXPECT_EQ(root->Route({"group-member"}), nullptr);  // a flat alias is no command-line word

  ::setenv("SHOW_HIDDEN_CLI_COMMANDS", "", 1);
  auto shown = testing::RootFor(reg);
  EXPECT_FALSE(shown->Route({"secret"})->Hidden);
  ::unsetenv("SHOW_HIDDEN_CLI_COMMANDS");
}

TEST(RunnerTree, ProcessTreeHoldsRegisteredWordsInOrder) {
  // Each command family adds its registrations when it is built; the tree
  // receives the top-level words sorted.
  std::vector<std::string> names;
  for (const auto& t : RegisteredCommandTree()) names.push_back(t.command->Name);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_NE(std::find(names.begin(), names.end(), "get-secret-value"), names.end());
}

TEST(RunnerArgs, GetArgValue) {
  const std::vector<std::string> words = {"--a", "1", "--b=2", "--c"};
  EXPECT_EQ(getArgValue("--a", words), "1");
  EXPECT_EQ(getArgValue("--b", words), "2");
  EXPECT_EQ(getArgValue("--c", words), "");  // last word: no value
  EXPECT_EQ(getArgValue("--d", words), "");
  EXPECT_TRUE(argExists("--c", words));
  EXPECT_FALSE(argExists("--b", words));
}

// A flag given more than once is parsed as its last value: the words'
// last one, in either form, is the one the program's start prepares for.
TEST(RunnerArgs, GetLastArgValue) {
  const std::vector<std::string> words = {"--e", ".a", "--f", "x", "--e=.b | length", "--g", "--e", ".c", "--h"};
  EXPECT_EQ(getArgValue("--e", words), ".a");
  EXPECT_EQ(getLastArgValue("--e", words), ".c");
  EXPECT_EQ(getLastArgValue("--f", words), "x");
  EXPECT_EQ(getLastArgValue("--h", words), "");  // last word: no value
  EXPECT_EQ(getLastArgValue("--i", words), "");
  EXPECT_EQ(getLastArgValue("--e", {"--e", ".c", "--e=.d"}), ".d");
}

}  // namespace
}  // namespace morvelin::client
