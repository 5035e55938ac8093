/*
 * Takes agent settings from TOML text to their effect: a settings test writes a file into a
 * scratch folder, builds an Agent from it and then calls the loader it is about. Reading the file
 * and judging its settings are separate steps, so load() expects New to succeed even for template
 * lists that LoadTemplatesConfig must reject. The tables reuse one folder and overwrite the same
 * agent.toml, building a new Agent right after each write. The stop watch test stands apart and
 * runs its body with threads refused.
 */
#include "client/agent/agent.h"
#include "client/agent/gateway_store.h"
#include "client/agent/locks.h"
#include "core/testing/refused_syscalls.h"
#include "core/testing/scratch_dir.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace morvelin::agent {
namespace {

// Owns one scratch folder for the length of a test. Pass it by reference: a copy would remove the
// same folder when it is destroyed.
struct configFile {
  std::string dir;
  configFile() {
    dir = test_env::NewScratchFolder("agent-conf");
  }
  ~configFile() { std::filesystem::remove_all(dir); }
  // The stream is a temporary, so the text is flushed and the file closed before the path is
  // returned. Writing the same name again replaces the earlier text.
  std::string Write(const std::string& text, const std::string& name = "agent.toml") const {
    std::ofstream(dir + "/" + name) << text;
    return dir + "/" + name;
  }
};

// A failed New is recorded together with the text and gives null. It uses EXPECT because a gtest
// ASSERT only compiles in a function that returns void.
std::unique_ptr<Agent> load(const configFile& f, const std::string& text) {
  auto a = Agent::New(f.Write(text));
  EXPECT_TRUE(a) << text << ": " << a.error().Message();
  return a ? std::move(*a) : nullptr;
}

// Where the system grants no thread, the stop watch says why (the agent
// then does not start), and ends without one.
TEST(AgentStopWatch, WithoutAThreadItSaysWhyNeverTheProcess) {
  const std::string got = test_env::InFreshRunRefusingThreads([](const auto& refuseThreads) {
    // A failure to set up the refusal is returned as the result, so it shows as a mismatch that
    // carries its own reason.
    if (std::string err = refuseThreads(); !err.empty()) return err;
    StopWatch watch;
    // The suffix makes the one comparison also prove that a watch without a thread does not report
    // a stop.
    return watch.Refused() + (watch.Seen() ? " (seen)" : "");
  });
  EXPECT_EQ(got, "cannot start a thread: Resource temporarily unavailable");
}

TEST(AgentSettings, TheFileNameMustEndInAgentToml) {
  configFile f;
  EXPECT_TRUE(Agent::New(f.Write("", "agent.toml")));
  // The rule is a case-sensitive ending: "my-agent.toml" loads while "Agent.toml" is turned away.
  // Empty text is enough for New.
  EXPECT_TRUE(Agent::New(f.Write("", "my-agent.toml")));
  for (const char* bad : {"Agent.toml", "agent.conf"}) {
    auto a = Agent::New(f.Write("", bad));
    ASSERT_FALSE(a) << bad;
    EXPECT_EQ(a.error().Message(), "agent configuration file name must be 'agent.toml'");
  }
  // The name is valid here, so the failure has to come from reading the file.
  auto missing = Agent::New(f.dir + "/none/agent.toml");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Message().starts_with("failed to read agent config file: ")) << missing.error().Message();
  auto broken = Agent::New(f.Write("a = = 1"));
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().Message().starts_with("failed to read agent config file: toml: line 1"))
      << broken.error().Message();
}

// An unusable value ("soon"), a zero or a missing key gives the caller's default of 15 minutes,
// while a short or negative one is raised to one second. A bare number counts nanoseconds:
// "3000000000" is 3 s, and 30 is far below the floor. The key matches in any letter case.
TEST(AgentSettings, RenderIntervalTable) {
  struct Case {
    const char* line;
    Duration want;
  } cases[] = {
      {"render_interval = \"500ms\"", Seconds(1)},     {"render_interval = \"-5m\"", Seconds(1)},
      {"render_interval = \"0s\"", kMinute * 15},      {"render_interval = \"soon\"", kMinute * 15},
      {"render_interval = 30", Seconds(1)},           {"render_interval = \"2h\"", kHour * 2},
      {"", kMinute * 15},                             {"Render_Interval = \"90s\"", Seconds(90)},
      {"render_interval = \"3000000000\"", Seconds(3)},
  };
  configFile f;
  for (const auto& c : cases) {
    auto a = load(f, c.line);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->TryGetDuration("render_interval", kMinute * 15), c.want) << c.line;
  }
}

// A size of 0 or -3 falls back to 10 << 20 = 10485760 bytes, and a quoted "2" is read as a number.
// Levels are offsets on one scale: debug is -4, the default 0, and "warn+1" is 4 + 1 = 5. The
// format keeps the letter case it was written in.
TEST(AgentSettings, LogSettings) {
  struct Case {
    const char* text;
    int64_t maxBytes;
    int level;
    std::string format;
  } cases[] = {
      {"log_file_max_size_mb = 0", 10 << 20, 0, "text"},
      {"log_file_max_size_mb = -3\nlog_level = \"debug\"", 10 << 20, -4, "text"},
      {"log_file_max_size_mb = 1\nlog_format = \"JSON\"", 1 << 20, 0, "JSON"},
      {"log_file_max_size_mb = \"2\"\nlog_level = \"warn+1\"\nlog_format = \"json\"", 2 << 20, 5, "json"},
  };
  configFile f;
  for (const auto& c : cases) {
    auto a = load(f, c.text);
    ASSERT_TRUE(a);
    a->LoadLoggingConfig();
    EXPECT_EQ(a->Logging().MaxSizeBytes, c.maxBytes) << c.text;
    EXPECT_EQ(a->Logging().LogLevel, c.level) << c.text;
    EXPECT_EQ(a->Logging().OutputFormat, c.format) << c.text;
  }
}

// Templates may come as TOML tables or as a JSON array inside a string. The error rows go from a
// missing key, through a wrong type of list, to a wrong entry or field.
TEST(AgentSettings, TemplateListTable) {
  struct Case {
    std::string text;
    std::string err;  // "" when it loads
  } cases[] = {
      {"[[template]]\nsource = \"a\"\ndestination = \"b\"\n[[template]]\nSource = \"c\"\nDestination = \"d\"\n", ""},
      {R"(template = '[{"source":"a","destination":"b"},{"source":"c","destination":"d"}]')", ""},
      {"", "missing 'templates' config"},
      {"template = []", "at least one template must be specified"},
      {"template = 3", "unexpected templates format: int64"},
      {"template = ['x']", "invalid template config"},
      {"template = [{source = \"a\", destination = 5}]",
       "invalid template config - missing or invalid destination value 5"},
      {"template = [{destination = \"b\"}]", "invalid template config - missing or invalid source value <nil>"},
      {"template = '[{'", "invalid templates JSON in env var: "},
  };
  configFile f;
  for (const auto& c : cases) {
    auto a = load(f, c.text);
    ASSERT_TRUE(a);
    auto r = a->LoadTemplatesConfig();
    if (c.err.empty()) {
      ASSERT_TRUE(r) << c.text << ": " << r.error().Message();
      // Both accepted rows hold two templates. Checking the second one catches a loader that stops
      // early, and in the first row also proves that "Source" and "Destination" match with
      // capitals.
      ASSERT_EQ(a->Renderer().Files.size(), 2u);
      EXPECT_EQ(a->Renderer().Files[1].SourceFile, "c");
      EXPECT_EQ(a->Renderer().Files[1].DestFile, "d");
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_TRUE(r.error().Message().starts_with(c.err)) << c.text << ": " << r.error().Message();
    }
  }
}

TEST(AgentSettings, TheGatewayUrlChoosesTheStoreAndAWrongAccessTypeFails) {
  configFile f;
  const std::string one = "\n[[template]]\nsource = \"a\"\ndestination = \"b\"\n";
  // The login runs only when the token function is called, so Init must succeed without an answer
  // from this address.
  auto gw = load(f, "gateway_url = \"http://127.0.0.1:1\"\naccess_type = \"access_key\"" + one);
  ASSERT_TRUE(gw->Init());
  EXPECT_NE(dynamic_cast<ProxyClient*>(gw->SecretStore().get()), nullptr);

  auto badGw = load(f, "gateway_url = \"http://127.0.0.1:1\"\naccess_type = \"nonsense\"" + one);
  auto r = badGw->Init();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("failed to prepare curl token provider: invalid access_type: "))
      << r.error().Message();

  // Without a gateway_url the direct client is built. An access type that is present but empty is
  // still refused, before DNS or the profile is touched.
  auto direct = load(f, "access_type = \"\"" + one);
  auto d = direct->Init();
  ASSERT_FALSE(d);
  EXPECT_NE(d.error().Message().find("invalid access_type: "), std::string::npos) << d.error().Message();
  EXPECT_TRUE(d.error().Message().starts_with("failed to build client from config: ")) << d.error().Message();
}

}  // namespace
}  // namespace morvelin::agent
