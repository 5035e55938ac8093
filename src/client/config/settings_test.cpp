/*
 * Checks the settings readers and writers, the resolution of service addresses, the relay URL
 * rules and the non-interactive switch. Tests that need files write a settings file under a
 * temporary home, call the functions and compare what comes back. The ServiceAddresses tests also
 * put a fake status fetcher in place, which records the URLs it is asked for, so that a test can
 * tell when a request is made and how many. The service addresses are process-wide and outlive a
 * test, so tests that depend on an empty one clear it first.
 */
#include "client/config/settings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "client/config/env.h"
#include "client/config/paths.h"
#include "client/config/test_home.h"
#include "client/config/toml_file.h"

namespace morvelin::config {
namespace {

using testing::TempHome;
using SettingsFile = TempHome;

TEST_F(SettingsFile, DefaultProfileOrder) {
  EXPECT_EQ(ResolveDefaultProfileName(), "default");
  Write(Dir() + "settings", "dns=\"vault.x\"\ndefault_profile = \"  prod \"\n");
  EXPECT_EQ(ResolveDefaultProfileName(), "prod");
  // Blanks trim to nothing and count as unset, so the settings file still decides; only a value
  // with text in it, as below, wins over the file.
  setenv("MORVELIN_DEFAULT_PROFILE", "   ", 1);
  EXPECT_EQ(ResolveDefaultProfileName(), "prod");
  setenv("MORVELIN_DEFAULT_PROFILE", " ci ", 1);
  EXPECT_EQ(ResolveDefaultProfileName(), "ci");
}

TEST_F(SettingsFile, WritesKeepTheOtherKeys) {
  // No settings file has been written yet, so this call has to create it. The name is stored
  // without its blanks.
  ASSERT_TRUE(SetDefaultProfileInSettings(" dev "));
  EXPECT_EQ(GetDefaultProfileFromSettings(), "dev");
  // Replaces the whole file, dropping "dev". The text has no final newline, so a writer that
  // merely appended a key would run it into the protocol line and spoil both.
  Write(Dir() + "settings", "dns=\"vault.x\"\nprotocol=\"https\"");
  ASSERT_TRUE(SetDefaultProfileInSettings("ops"));
  // Only the switch is given, so no address is known yet and the pair reads back with an empty
  // URL.
  ASSERT_TRUE(UpdateGatewayRoutingInSettings(true, std::nullopt));
  EXPECT_EQ(GetGatewayRoutingFromSettings(), std::make_pair(true, std::string()));
  // The reverse case: an absent switch means "leave it", not "false", so routing stays forced
  // while the address changes.
  ASSERT_TRUE(UpdateGatewayRoutingInSettings(std::nullopt, std::string(" https://gw:8000 ")));
  EXPECT_EQ(GetGatewayRoutingFromSettings(), std::make_pair(true, std::string("https://gw:8000")));
  // Turning routing off keeps the address, so it can be turned on again without naming the gateway
  // anew.
  ASSERT_TRUE(UpdateGatewayRoutingInSettings(false, std::nullopt));
  EXPECT_EQ(GetGatewayRoutingFromSettings(), std::make_pair(false, std::string("https://gw:8000")));
  auto text = Read(Dir() + "settings");
  for (std::string key : {"dns", "protocol", "default_profile", "gateway_url", "force_gateway_routing"}) {
    EXPECT_NE(text.find(key), std::string::npos) << key << " in " << text;
  }
  // "ops" was written before the three routing updates and has to survive them all.
  EXPECT_EQ(GetDefaultProfileFromSettings(), "ops");
  EXPECT_EQ(SetDefaultProfileInSettings("  ").error().Message(), "profile name cannot be empty");
}

TEST_F(SettingsFile, CorruptSettingsGiveDefaultsOrTheirErrors) {
  Write(Dir() + "settings", "dns = \"x\nforce_gateway_routing = ");
  EXPECT_EQ(GetDefaultProfileFromSettings(), "");
  EXPECT_EQ(GetGatewayRoutingFromSettings(), std::make_pair(false, std::string()));
  // A file that cannot be parsed is refused rather than overwritten, since its other keys could
  // not be carried over.
  auto w = SetDefaultProfileInSettings("a");
  ASSERT_FALSE(w);
  EXPECT_TRUE(w.error().Message().starts_with("failed to read settings file: toml: line 1"))
      << w.error().Message();
  auto init = InitDuzDns();
  ASSERT_FALSE(init);
  EXPECT_TRUE(init.error().Message().starts_with("Unable to read settings file. Error: toml: line 1"));
  // DefaultStartup::InitDuzDns looks for this payload, not the message text, to decide whether to
  // end the process.
  EXPECT_NE(init.error().Payload<SettingsUnreadable>(), nullptr);
}

// A folder in the settings file's place is an unreadable settings file,
// not a missing one that would leave the built-in addresses in use.
TEST_F(SettingsFile, FolderInItsPlaceIsUnreadable) {
  // With this switch on, a missing settings file would make SkipLocalCliHomeIO true. Its false
  // result below therefore shows that the folder counts as present.
  setenv("MORVELIN_CLI_NON_INTERACTIVE", "true", 1);
  ASSERT_TRUE(MkdirAll(Dir() + "settings"));
  EXPECT_TRUE(settingsFileExists());
  EXPECT_FALSE(SkipLocalCliHomeIO());
  auto init = InitDuzDns();
  ASSERT_FALSE(init);
  EXPECT_EQ(init.error().Message(),
            "Unable to read settings file. Error: open " + Dir() + "settings: not a regular file");
  EXPECT_NE(init.error().Payload<SettingsUnreadable>(), nullptr);
}

TEST_F(SettingsFile, WithoutAnAccountServiceClientOnlyTheUrlIsSet) {
  // An earlier test may have left an address behind; clearing it makes the last check show that
  // InitDuzDns filled in nothing.
  SetAuthDns("");
  Write(Dir() + "settings", "dns=\"vault.x\"\nprotocol=\"http\"\n");
  ASSERT_TRUE(InitDuzDns());
  EXPECT_EQ(GetDuzUrl(), "http://vault.x");
  EXPECT_EQ(GetAuthDns(), "");
}

// Forcing alone is not enough: an empty address gives no endpoint. With an address, its trailing
// slash goes before "/api/v1" is added. A switch that is not a boolean, such as "junk", counts as
// not forced even though an address is there.
TEST_F(SettingsFile, ForcedRoutingGivesTheRelayEndpoint) {
  Write(Dir() + "settings", "force_gateway_routing = true\ngateway_url = \"\"\n");
  EXPECT_EQ(EffectiveCurlGatewayURLFromSettings(), "");
  Write(Dir() + "settings", "force_gateway_routing = true\ngateway_url = \"https://gw:8000/\"\n");
  EXPECT_EQ(EffectiveCurlGatewayURLFromSettings(), "https://gw:8000/api/v1");
  Write(Dir() + "settings", "force_gateway_routing = \"junk\"\ngateway_url = \"https://gw:8000/\"\n");
  EXPECT_EQ(EffectiveCurlGatewayURLFromSettings(), "");
}

// The settings a run has read stay in step with the file when another
// program changes it between two reads: rewritten in place with the same
// length, or replaced by a new file of the same length. The file times are
// read in ticks of half a second, as a file system with coarse times keeps
// them, so that a rewrite right after the read leaves the file's times as
// they were.
TEST_F(SettingsFile, ChangedByAnotherProgramIsReadAnew) {
  SetFileTimeTickForTests(Milliseconds(500));
  // Restores the tick in a destructor because a failed ASSERT returns from the test early, and the
  // coarse ticks would otherwise stay on for later tests.
  struct TickBack {
    ~TickBack() { SetFileTimeTickForTests(Duration(0)); }
  } tickBack;
  struct Case {
    const char* how;
    std::string next;
    bool replace;
  } cases[] = {
      {"rewritten in place, same length", "default_profile = \"other\"\n", false},
      {"replaced, same length", "default_profile = \"final\"\n", true},
  };
  const std::string path = Dir() + "settings";
  Write(path, "default_profile = \"first\"\n");
  ASSERT_EQ(GetDefaultProfileFromSettings(), "first");
  ASSERT_EQ(ResolveDefaultProfileName(), "first");
  for (const auto& c : cases) {
    // All three texts are 26 bytes long, so size cannot reveal the change. One case keeps the same
    // file and truncates it, the other puts a different file at the path.
    if (c.replace) {
      const std::string fresh = Dir() + "settings.new";
      { std::ofstream(fresh, std::ios::binary) << c.next; }
      // The stream above is a temporary that closes at the end of its statement, so the content is
      // fully written before the file takes its place.
      std::filesystem::rename(fresh, path);
    } else {
      std::ofstream(path, std::ios::binary | std::ios::trunc) << c.next;
    }
    // Cuts the bare value out of the line: 19 characters come before it, up to and including the
    // opening quote, and a quote and a newline follow. For "other" that is 26 - 21 = 5 characters
    // from position 19.
    const std::string want = c.next.substr(19, c.next.size() - 21);
    EXPECT_EQ(GetDefaultProfileFromSettings(), want) << c.how;
    EXPECT_EQ(ResolveDefaultProfileName(), want) << c.how;
  }
  // A removed file must not leave the last value read in force; both readers go back to their
  // defaults.
  std::filesystem::remove(path);
  EXPECT_EQ(GetDefaultProfileFromSettings(), "");
  EXPECT_EQ(ResolveDefaultProfileName(), "default");
}

// A program that writes the settings and then sets their modification time
// back (a copy or an unpacking that keeps the times) leaves only the change
// time to tell that the file is new: a rewrite of the same length within one
// tick of that time, its modification time set back again, is read anew.
TEST_F(SettingsFile, ChangedWithItsOldModificationTimeKeptIsReadAnew) {
  SetFileTimeTickForTests(Milliseconds(500));
  struct TickBack {
    ~TickBack() { SetFileTimeTickForTests(Duration(0)); }
  } tickBack;
  const std::string path = Dir() + "settings";
  // An ofstream does not create missing folders, and the fixture's Write is deliberately not used
  // in this test.
  std::filesystem::create_directories(Dir());
  // Rewritten in place, as such a program does, never through this
  // program's own writes.
  auto writeWithOldTime = [&](const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    const timespec old[2] = {{1600000000, 0}, {1600000000, 0}};  // 2020-09-13
    // Sets the access and modification times only. The change time cannot be given by a program;
    // the system moves it to the present, which is the one trace left by the second write.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
  };
  writeWithOldTime("default_profile = \"first\"\n");
  ASSERT_EQ(GetDefaultProfileFromSettings(), "first");
  writeWithOldTime("default_profile = \"other\"\n");
  EXPECT_EQ(GetDefaultProfileFromSettings(), "other");
}

// Trailing slashes are dropped, then "/api/v1" is added unless the path already begins with it, so
// "/api/v1/x" stays as it is. A base path is kept in front, and a query stays behind the path:
// "/a?q=1" becomes "/a/api/v1?q=1". Addresses without a scheme follow the same rules, and blank
// input gives an empty result.
TEST(CurlProxyURL, RelayEndpoints) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"  ", ""},
      {"https://gw.example.com", "https://gw.example.com/api/v1"},
      {"https://gw.example.com/", "https://gw.example.com/api/v1"},
      {"https://gw.example.com/api/v1/", "https://gw.example.com/api/v1"},
      {"https://gw.example.com/api/v1/x", "https://gw.example.com/api/v1/x"},
      {"http://gw:8000/base", "http://gw:8000/base/api/v1"},
      {"https://gw/a?q=1", "https://gw/a/api/v1?q=1"},
      {"127.0.0.1:8000//", "127.0.0.1:8000/api/v1"},
      {"gw.example.com:8000/api/v1/", "gw.example.com:8000/api/v1"},
      {"gw.example.com/api/v1", "gw.example.com/api/v1"},
  };
  for (const auto& c : cases) EXPECT_EQ(CurlProxyURLFromGatewayURL(c.in), c.out) << c.in;
}

// Fixture with a fake account service: a URL containing "down" fails, and others get one fixed
// status. The three addresses start empty so that values from earlier tests cannot pass for
// resolved ones.
class ServiceAddresses : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    SetDuzUrl("");
    SetAuthDns("");
    SetCertAuthDns("");
    SetStatusFetcher([this](const std::string& url, Duration) -> Result<DuzStatus> {
      // Recorded before the failure is decided, so failed requests are counted too.
      asked.push_back(url);
      if (url.find("down") != std::string::npos) return Fail("connection refused");
      return DuzStatus{"https://auth.x", "https://cert.x", "s3", "bucket.eu"};
    });
  }
  void TearDown() override {
    // The fetcher holds a pointer to this fixture, which is destroyed after the test, so it must
    // be taken out here. The test that expects no account-service client also depends on its
    // absence.
    SetStatusFetcher(nullptr);
    TempHome::TearDown();
  }
  std::vector<std::string> asked;
};

TEST_F(ServiceAddresses, FromSettingsAndEnvironment) {
  Write(Dir() + "settings", "dns=\"vault.x\"\nport=8443\noptimise_dns_disable=true\n");
  ASSERT_TRUE(InitDuzDns());
  // The file names no protocol, so https is used, and the port is appended.
  EXPECT_EQ(GetDuzUrl(), "https://vault.x:8443");
  EXPECT_EQ(GetAuthDns(), "https://auth.x");
  EXPECT_EQ(GetCertAuthDns(), "https://cert.x");
  EXPECT_TRUE(GetOptimiseDnsDisable());

  // The overrides win over the file: port 80 replaces 8443. It stays in the URL even though it is
  // the usual port of http.
  setenv("MORVELIN_CLI_PROTOCOL", "http", 1);
  setenv("MORVELIN_CLI_PORT", "80", 1);
  ASSERT_TRUE(InitDuzDns());
  EXPECT_EQ(GetDuzUrl(), "http://vault.x:80");

  struct Case {
    std::string env, url;
  } cases[] = {{"vault.other", "https://vault.other"}, {"http://127.0.0.1:8772", "http://127.0.0.1:8772"}};
  for (const auto& c : cases) {
    setenv("MORVELIN_URL", c.env.c_str(), 1);
    ASSERT_TRUE(InitDuzDns());
    EXPECT_EQ(GetDuzUrl(), c.url);
  }
}

TEST_F(ServiceAddresses, Failures) {
  Write(Dir() + "settings", "protocol=\"https\"\n");
  EXPECT_EQ(InitDuzDns().error().Message(), "server DNS address could not be found in " + Dir() + "settings");
  Write(Dir() + "settings", "dns=\"down.x\"\n");
  EXPECT_EQ(InitDuzDns().error().Message(),
            "an error occurred when calling the DUZ server. error: connection refused");
  // The URL is set before the status is asked for, so it remains after the failed request.
  EXPECT_EQ(GetDuzUrl(), "https://down.x");
}

TEST_F(ServiceAddresses, DeferredLookUpRunsOnceForTheFirstReader) {
  Write(Dir() + "settings", "dns=\"vault.x\"\n");
  int failures = 0;
  ASSERT_TRUE(InitDuzDnsDeferred([&](const Error&) -> Result<void> {
    ++failures;
    return {};
  }));
  EXPECT_EQ(GetDuzUrl(), "https://vault.x");
  EXPECT_TRUE(asked.empty());  // nothing asked until an address is needed
  // This read triggers the request. The two calls after it use the same outcome, which is why one
  // URL is recorded in all.
  EXPECT_EQ(GetAuthDns(), "https://auth.x");
  EXPECT_EQ(GetCertAuthDns(), "https://cert.x");
  EXPECT_TRUE(ResolveServiceAddresses());
  EXPECT_EQ(asked, std::vector<std::string>{"https://vault.x"});
  EXPECT_EQ(failures, 0);

  // A status read before (by the version check) serves the deferred look-up.
  SetAuthDns("");
  ASSERT_TRUE(GetMorvelinStatus("https://vault.x"));
  ASSERT_TRUE(InitDuzDnsDeferred(nullptr));
  EXPECT_TRUE(ResolveServiceAddresses());
  EXPECT_EQ(GetAuthDns(), "https://auth.x");
  // One request came from the first half and one from the direct status read; the second deferred
  // look-up added none.
  EXPECT_EQ(asked.size(), 2u);
}

TEST_F(ServiceAddresses, DeferredFailureGoesThroughThePolicyOnce) {
  Write(Dir() + "settings", "dns=\"down.x\"\n");
  std::vector<std::string> seen;
  auto policy = [&](const Error& e) -> Result<void> {
    seen.push_back(e.Message());
    // Handing the error back makes the failure stand; returning success would let the run go on.
    return Fail(e);
  };
  ASSERT_TRUE(InitDuzDnsDeferred(policy));
  // The second round must repeat the stored outcome: the same error, with neither a new request
  // nor a second call of the policy.
  for (int i = 0; i < 2; i++) {
    auto r = ResolveServiceAddresses();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "an error occurred when calling the DUZ server. error: connection refused");
  }
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(asked.size(), 1u);

  // Settings errors stay start-up's, before any request.
  Write(Dir() + "settings", "protocol=\"https\"\n");
  EXPECT_EQ(InitDuzDnsDeferred(policy).error().Message(),
            "server DNS address could not be found in " + Dir() + "settings");
  EXPECT_EQ(asked.size(), 1u);

  // A policy that lets the run go on leaves the addresses empty.
  Write(Dir() + "settings", "dns=\"down.x\"\n");
  ASSERT_TRUE(InitDuzDnsDeferred([](const Error&) -> Result<void> { return {}; }));
  // Reading the address directly is possible here because the policy let the failure through; with
  // the earlier policy such a read would end the test process.
  EXPECT_EQ(GetAuthDns(), "");
  EXPECT_TRUE(ResolveServiceAddresses());
}

TEST_F(ServiceAddresses, NonInteractiveWithoutSettingsLeavesTheFolderAlone) {
  setenv("MORVELIN_CLI_NON_INTERACTIVE", "1", 1);
  ASSERT_TRUE(InitDuzDns());
  EXPECT_EQ(GetDuzUrl(), "");
  EXPECT_TRUE(asked.empty());
  // Success without a URL is the expected outcome here: nothing is asked, and the per-user folder
  // is not created as a side effect.
  EXPECT_FALSE(PathExists(Dir()));
  // The environment alone is enough to resolve everything, still without a settings file.
  setenv("MORVELIN_URL", "vault.ci", 1);
  ASSERT_TRUE(InitDuzDns());
  EXPECT_EQ(GetDuzUrl(), "https://vault.ci");
  EXPECT_EQ(GetAuthDns(), "https://auth.x");
}

TEST_F(ServiceAddresses, AuthAddressIsResolvedOnlyWhenEmpty) {
  SetAuthDns("https://known");
  EXPECT_EQ(*GetAuthDnsWithInitForSamlOrOidcAccess(), "https://known");
  EXPECT_TRUE(asked.empty());
  // A local account service maps to a fixed relay on port 8080, whatever its own port. For the
  // hosted one the first label changes and the region stays: "vault.eu" becomes "auth-relay.eu".
  SetDuzUrl("http://localhost:8772");
  EXPECT_EQ(GetPublicGatewayUrl(), "http://127.0.0.1:8080");
  SetDuzUrl("https://vault.eu.morvelin.io");
  EXPECT_EQ(GetPublicGatewayUrl(), "https://auth-relay.eu.morvelin.io");
}

TEST_F(SettingsFile, PathsLiveInTheHomeFolder) {
  EXPECT_EQ(GetFilePath("x"), home_ + "/.morvelin/x");
  EXPECT_FALSE(PathExists(Dir()));
  // Naming a folder makes none: the write of a file there does.
  EXPECT_EQ(GetProfileFilesPath(), Dir() + "profiles/");
  EXPECT_FALSE(PathExists(Dir()));
  EXPECT_EQ(GetEmailPasswordSessionPath("ci"), emailPasswordSessionPath("ci"));
  // The search starts after the folder part, since the temporary path could contain "ci" by
  // chance; only the file name must not reveal the profile.
  EXPECT_EQ(GetEmailPasswordSessionPath("ci").find("ci", Dir().size()), std::string::npos);
  setenv("MORVELIN_FRAGEMENT_DIR", "/frag", 1);
  EXPECT_EQ(GetCustomerFrgsPath(), "/frag/customer_fragments.json");
  // With SUDO_USER set, paths follow that account's home instead of the fixture's.
  setenv("SUDO_USER", "root", 1);
  EXPECT_EQ(GetFilePath("x"), *UserHomeByName("root") + "/.morvelin/x");
}

TEST(NonInteractive, SwitchAndFlag) {
  // Letter case is ignored, but only some words count: "yes" and "on" leave the switch off.
  for (auto [value, on] : std::vector<std::pair<std::string, bool>>{
           {"1", true}, {"TRUE", true}, {"yes", false}, {"on", false}, {"", false}}) {
    setenv("MORVELIN_CLI_NON_INTERACTIVE", value.c_str(), 1);
    EXPECT_EQ(IsCliNonInteractive(), on) << value;
  }
  // The first occurrence decides, so "=false" followed by the bare flag stays off. An unknown
  // value such as "maybe" and the single-dash form do not turn it on.
  struct Case {
    std::vector<std::string> args;
    bool on;
  } cases[] = {
      {{"m", "--non-interactive"}, true},
      {{"m", "--non-interactive=t"}, true},
      {{"m", "--non-interactive=false", "--non-interactive"}, false},
      {{"m", "--non-interactive=maybe"}, false},
      {{"m", "-non-interactive"}, false},
  };
  for (const auto& c : cases) {
    // The flag works by setting this variable, so a leftover from one case would turn the next one
    // on.
    unsetenv("MORVELIN_CLI_NON_INTERACTIVE");
    ApplyNonInteractiveFlag(c.args);
    EXPECT_EQ(IsCliNonInteractive(), c.on) << c.args.back();
  }
  // No fixture is involved, so the test itself must keep later tests from running
  // non-interactively.
  unsetenv("MORVELIN_CLI_NON_INTERACTIVE");
}

}  // namespace
}  // namespace morvelin::config
