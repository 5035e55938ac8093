// Start-up order and failure handling of the program entry, with the
// settings steps replaced by a recording double.
#include "client/cli/entry.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <new>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "client/cli/root_listing.h"
#include "infra/log/standard_output.h"
#include "core/testing/thread_count.h"
#include "client/runner.h"

namespace morvelin::clientcli {
namespace {

class RecordingStartup : public config::Startup {
 public:
  std::vector<std::string> calls;
  std::optional<Error> firstRunError, versionError, dnsError;
  std::string gatewayURL;
  bool nonInteractive = false;
  std::pair<bool, std::string> latest{false, ""};

  void ApplyNonInteractiveFlag(const std::vector<std::string>&) override { calls.push_back("noninteractive"); }
  Result<void> FirstTimeInstallation(std::vector<std::string>&) override {
    calls.push_back("install");
    if (firstRunError) return Fail(*firstRunError);
    return {};
  }
  void ApplyStartupProfileTLS(const std::vector<std::string>&) override { calls.push_back("tls"); }
  Result<void> DownloadLastVersionInfo(bool) override {
    calls.push_back("download");
    if (versionError) return Fail(*versionError);
    return {};
  }
  std::string EffectiveCurlGatewayURL(const std::vector<std::string>&) override { return gatewayURL; }
  config::StatusFailurePolicy lateFailure;
  Result<void> InitDuzDns(config::StatusFailurePolicy onLateFailure) override {
    calls.push_back("dns");
    lateFailure = std::move(onLateFailure);
    if (dnsError) return Fail(*dnsError);
    return {};
  }
  bool IsCliNonInteractive() override { return nonInteractive; }
  void SetCliInitialFlags(const std::vector<std::string>&) override { calls.push_back("flags"); }
  std::pair<bool, std::string> CheckVersion() override { return latest; }
};

struct Outcome {
  int code;
  std::string out, err;
};

Outcome RunEntry(RecordingStartup& s, std::vector<std::string> args) {
  std::ostringstream out, err;
  args.insert(args.begin(), "morvelin");
  int code = Main(args, s, out, err);
  return {code, out.str(), err.str()};
}

TEST(Entry, StepsRunInOrder) {
  RecordingStartup s;
  auto o = RunEntry(s, {"logout"});
  EXPECT_EQ(s.calls, (std::vector<std::string>{"noninteractive", "install", "tls", "download", "dns", "flags"}));
}

// The flag sets the environment, which no other thread may be reading then:
// it is applied before the run starts the HTTP engine's preparing thread.
TEST(Entry, NonInteractiveFlagAppliedBeforeAnyThreadStarts) {
  struct CountingStartup : RecordingStartup {
    size_t threadsThen = 0;
    void ApplyNonInteractiveFlag(const std::vector<std::string>& args) override {
      threadsThen = test_env::ThreadCount();
      RecordingStartup::ApplyNonInteractiveFlag(args);
    }
  } s;
  const size_t before = test_env::ThreadCount();
  (void)RunEntry(s, {"logout", "--non-interactive"});
  EXPECT_EQ(s.threadsThen, before);
}

TEST(Entry, ServiceAddressesSkippedForBareCallHelpAndRelay) {
  struct Case {
    std::vector<std::string> args;
    std::string gateway;
    bool dns;
  } cases[] = {
      {{}, "", false},
      {{"-h"}, "", false},
      {{"--version", "--help"}, "", false},
      {{"--help=x"}, "", true},  // only an exact "--help" counts
      {{"logout"}, "https://gw:8080", false},
      {{"logout"}, "", true},
      // The version is a local answer too, by either name.
      {{"--version"}, "", false},
      {{"-v"}, "", false},
      {{"--json", "--version"}, "", false},
      {{"update", "--version", "1.2.3"}, "", true},  // a command's own flag
  };
  for (const auto& c : cases) {
    RecordingStartup s;
    s.gatewayURL = c.gateway;
    (void)RunEntry(s, c.args);
    bool called = std::find(s.calls.begin(), s.calls.end(), "dns") != s.calls.end();
    EXPECT_EQ(called, c.dns) << ::testing::PrintToString(c.args);
  }
}

// A local answer reads no profile at start (its version check applies the
// profile's trust when it asks); a command reads it before anything else.
TEST(Entry, ProfileTrustReadAtStartByCommandsOnly) {
  struct Case {
    std::vector<std::string> args;
    bool tls;
  } cases[] = {
      {{}, false},
      {{"-h"}, false},
      {{"get-secret-value", "--help"}, false},
      {{"--version"}, false},
      {{"--json", "-v"}, false},
      {{"logout"}, true},
      {{"update", "--version", "1.2.3"}, true},
  };
  for (const auto& c : cases) {
    RecordingStartup s;
    (void)RunEntry(s, c.args);
    bool called = std::find(s.calls.begin(), s.calls.end(), "tls") != s.calls.end();
    EXPECT_EQ(called, c.tls) << ::testing::PrintToString(c.args);
  }
}

TEST(Entry, FirstRunFailureEndsOnStandardOutput) {
  RecordingStartup s;
  s.firstRunError = Error("no home");
  auto o = RunEntry(s, {"--version"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.out, "failed to initialize CLI, error: no home\n");
  EXPECT_EQ(s.calls.back(), "install");
}

TEST(Entry, VersionCheckFailureGoesToStderrAndContinues) {
  RecordingStartup s;
  s.versionError = Error("offline");
  auto o = RunEntry(s, {"--version", "--json"});
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.err, "failed to check latest CLI version, error: offline\n");
  EXPECT_EQ(o.out.rfind("{\n  \"version\": ", 0), 0u) << o.out;  // JSON output stays clean
}

TEST(Entry, AddressFailureInteractiveStopsNonInteractiveWarns) {
  RecordingStartup s;
  s.dnsError = Error("no settings");
  auto o = RunEntry(s, {"no-such-command"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, "no settings\n");
  EXPECT_EQ(o.out, "");

  RecordingStartup t;
  t.dnsError = Error("no settings");
  t.nonInteractive = true;
  o = RunEntry(t, {"no-such-command"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err,
            "warning: failed to initialize SaaS DNS (continuing): no settings\n"
            "ERR! command no-such-command not found\n");

  // Whatever the network does, the version is printed and the run succeeds.
  RecordingStartup v;
  v.dnsError = Error("no settings");
  v.versionError = Error("offline");
  o = RunEntry(v, {"-v"});
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.out.rfind("Version: ", 0), 0u) << o.out;
}

// The look-up the first platform client makes later fails the same way as
// one at start-up: a warning when non-interactive, the error otherwise.
TEST(Entry, LateAddressFailureFollowsTheSameRule) {
  for (bool nonInteractive : {true, false}) {
    RecordingStartup s;
    s.nonInteractive = nonInteractive;
    std::ostringstream out, err;
    (void)Main({"morvelin", "logout"}, s, out, err);
    ASSERT_TRUE(s.lateFailure);
    err.str("");
    auto r = s.lateFailure(Error("an error occurred when calling the DUZ server. error: refused"));
    if (nonInteractive) {
      EXPECT_TRUE(r);
      EXPECT_EQ(err.str(),
                "warning: failed to initialize SaaS DNS (continuing): an error occurred when calling the DUZ "
                "server. error: refused\n");
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Message(), "an error occurred when calling the DUZ server. error: refused");
      EXPECT_EQ(err.str(), "");
    }
  }
}

TEST(Entry, UpdateNoticeOnlyForBareCallOrHelp) {
  for (auto args : std::vector<std::vector<std::string>>{{}, {"-h"}}) {
    RecordingStartup s;
    s.latest = {true, "9.9.9"};
    auto o = RunEntry(s, args);
    EXPECT_EQ(o.code, 0);
    std::string notice = "A new version of Morvelin CLI is available: 9.9.9 \nTo update, run: morvelin update\n";
    ASSERT_GE(o.out.size(), notice.size());
    EXPECT_EQ(o.out.substr(o.out.size() - notice.size()), notice);
  }
}

TEST(Entry, VersionReportsNewerVersion) {
  RecordingStartup s;
  s.latest = {true, "9.9.9"};
  auto o = RunEntry(s, {"--version"});
  EXPECT_NE(o.out.find("A new version of Morvelin CLI is available: 9.9.9 \n"
                       "To update, run: morvelin update as an administrator \n"),
            std::string::npos)
      << o.out;
  auto j = RunEntry(s, {"--version", "--json"});
  EXPECT_NE(j.out.find("\"latest\": \"9.9.9\""), std::string::npos) << j.out;
}

// The program's root help lists the commands from the table of the build;
// it prints what the help of the built command tree prints, byte for byte.
TEST(Entry, RootHelpFromTheListingEqualsTheBuiltTree) {
  struct Case {
    std::vector<std::string> args;
    bool nonInteractive;
    bool newer;
    bool showHidden;
  } cases[] = {
      {{"-h"}, true, false, false}, {{"-h"}, false, false, false},         {{"--help"}, false, true, false},
      {{"-h"}, true, false, true},  {{"--json", "-h"}, false, true, true},
  };
  ASSERT_FALSE(GeneratedRootListing().empty());
  for (const auto& c : cases) {
    if (c.showHidden) {
      setenv("SHOW_HIDDEN_CLI_COMMANDS", "", 1);
    } else {
      unsetenv("SHOW_HIDDEN_CLI_COMMANDS");
    }
    Outcome runs[2];
    for (int listed = 0; listed < 2; ++listed) {
      UseRootListing(listed ? GeneratedRootListing() : std::span<const RootListingRow>{});
      RecordingStartup s;
      s.nonInteractive = c.nonInteractive;
      if (c.newer) s.latest = {true, "9.9.9"};
      runs[listed] = RunEntry(s, c.args);
    }
    UseRootListing({});
    const std::string what = ::testing::PrintToString(c.args) + (c.showHidden ? " hidden shown" : "");
    EXPECT_EQ(runs[1].code, runs[0].code) << what;
    EXPECT_EQ(runs[1].out, runs[0].out) << what;
    EXPECT_EQ(runs[1].err, runs[0].err) << what;
    EXPECT_NE(runs[0].out.find("\nCommands:\n\n  "), std::string::npos) << what << runs[0].out;
  }
  unsetenv("SHOW_HIDDEN_CLI_COMMANDS");
}

// A run of one command makes its node from the families its row names
// alone; the help of every top-level word and alias is what the whole tree
// prints, byte for byte.
TEST(Entry, EachCommandsHelpFromItsFamiliesEqualsTheWholeTree) {
  unsetenv("SHOW_HIDDEN_CLI_COMMANDS");
  std::vector<std::string> words;
  for (const RootListingRow& r : GeneratedRootListing()) {
    EXPECT_NE(r.families, 0U) << r.name;
    words.emplace_back(r.name);
    for (auto a : r.aliases) words.emplace_back(a);
  }
  ASSERT_GT(words.size(), 100U);
  for (const RootListingRow& r : GeneratedRootListing()) {
    auto alone = client::RegisteredCommandNode(std::string(r.name), r.families);
    auto whole = client::RegisteredCommandNode(std::string(r.name));
    ASSERT_TRUE(alone && whole) << r.name;
    EXPECT_EQ(alone->Usage(nullptr), whole->Usage(nullptr)) << r.name;
  }
  for (const auto& w : words) {
    Outcome runs[2];
    for (int listed = 0; listed < 2; ++listed) {
      UseRootListing(listed ? GeneratedRootListing() : std::span<const RootListingRow>{});
      RecordingStartup s;
      s.nonInteractive = true;
      runs[listed] = RunEntry(s, {w, "-h"});
    }
    UseRootListing({});
    EXPECT_EQ(runs[1].code, runs[0].code) << w;
    EXPECT_EQ(runs[1].out, runs[0].out) << w;
    EXPECT_EQ(runs[1].err, runs[0].err) << w;
  }
}

// Output that standard output did not take fails the run after whatever
// else the run said, on every road out of the entry.
TEST(Entry, OutputNotTakenFailsTheRun) {
  struct Row {
    const char* what;
    std::vector<std::string> args;
    std::optional<Error> firstRunError, versionError;
    std::string err;
  };
  const std::string full = "write error: No space left on device\n";
  const Row rows[] = {
      {"version", {"--version"}, {}, {}, full},
      {"help", {"-h"}, {}, {}, full},
      {"a failed first run", {"--version"}, Error("no home"), {}, full},
      {"a failed version check", {"--version"}, {}, Error("offline"),
       "failed to check latest CLI version, error: offline\n" + full},
  };
  for (const auto& row : rows) {
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    RecordingStartup s;
    s.firstRunError = row.firstRunError;
    s.versionError = row.versionError;
    log::CheckedFdBuffer buf(fd);
    std::ostream out(&buf);
    std::ostringstream err;
    std::vector<std::string> args = row.args;
    args.insert(args.begin(), "morvelin");
    EXPECT_EQ(Main(args, s, out, err), 1) << row.what;
    EXPECT_EQ(err.str(), row.err) << row.what;
    ::close(fd);
  }
}

TEST(Entry, CrashGuardReportsFault) {
  class Throwing : public RecordingStartup {
    void SetCliInitialFlags(const std::vector<std::string>&) override { throw std::runtime_error("boom"); }
  } s;
  auto o = RunEntry(s, {"--version"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, "boom\n");
}

constexpr const char* kOutOfMemory = "out of memory: the command needs more memory than the system grants it\n";

TEST(Entry, AllocationFailureIsAnErrorNotAnAbort) {
  class Starved : public RecordingStartup {
    void SetCliInitialFlags(const std::vector<std::string>&) override { throw std::bad_alloc(); }
  } s;
  auto o = RunEntry(s, {"--version"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, kOutOfMemory);
}

// A length past what a container holds is the program's fault in its own
// words, never "out of memory", where it unwinds to the entry and where it
// ends a thread of its own.
TEST(Entry, ALengthErrorIsAnInternalError) {
  class TooLong : public RecordingStartup {
    void SetCliInitialFlags(const std::vector<std::string>&) override {
      throw std::length_error("vector::reserve");
    }
  } s;
  auto o = RunEntry(s, {"--version"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, "internal error: a length past what the program can hold: vector::reserve\n");
}

TEST(EntryDeathTest, ALengthErrorOnAnotherThreadExitsWithOneInItsWords) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  class ThreadTooLong : public RecordingStartup {
    void SetCliInitialFlags(const std::vector<std::string>&) override {
      std::thread([] { throw std::length_error("vector::reserve"); }).join();
    }
  };
  EXPECT_EXIT(
      {
        ThreadTooLong s;
        (void)RunEntry(s, {"--version"});
      },
      ::testing::ExitedWithCode(1), "internal error: a length past what the program can hold");
}

// A command's own thread that runs out of memory: nothing unwinds to the
// entry, and the process still ends with the message and 1.
TEST(EntryDeathTest, AllocationFailureOnAnotherThreadExitsWithOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  class ThreadStarved : public RecordingStartup {
    void SetCliInitialFlags(const std::vector<std::string>&) override {
      std::thread([] { throw std::bad_alloc(); }).join();
    }
  };
  EXPECT_EXIT(
      {
        ThreadStarved s;
        (void)RunEntry(s, {"--version"});
      },
      ::testing::ExitedWithCode(1), "out of memory: the command needs more memory than the system grants it");
}

}  // namespace
}  // namespace morvelin::clientcli
