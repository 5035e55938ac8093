/*
 * Drives the prompt functions with scripted input and checks both what they return and what they
 * print, then tests a gateway status probe against a local fake server. The fixture replaces the
 * line reader and the prompt output with string streams, so a test calls Answer before it prompts,
 * and TearDown clears both hooks again.
 */
#include "client/common/prompts.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/prompt.h"
#include "fake/fake_server.h"

namespace morvelin::clicommon {
namespace {

class PromptTest : public ::testing::Test {
 protected:
  void Answer(const std::string& lines) {
    in_ = std::make_unique<std::istringstream>(lines);
    out_.str("");
    // The reader is built on *in_ and out_, which belong to the fixture, so it must not stay
    // installed once they are gone.
    cli::SetLineReader(cli::NewStreamLineReader(*in_, out_));
    SetPromptOutput(&long_);
  }
  void TearDown() override {
    cli::SetLineReader(nullptr);
    SetPromptOutput(nullptr);
  }
  std::unique_ptr<std::istringstream> in_;
  std::ostringstream out_, long_;
};

TEST_F(PromptTest, PromptBool) {
  struct Case {
    std::string answer;
    bool want;
  };
  // An unknown word is a plain no, not an error: "ye" and "true" still give a value, and that
  // value is false.
  for (const auto& c : std::vector<Case>{
           {"Y", true}, {"yes", true}, {"YES", true}, {"ye", false}, {"true", false}, {"", false}}) {
    Answer(c.answer + "\n");
    auto r = PromptBool("Continue?");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, c.want) << c.answer;
  }
}

TEST_F(PromptTest, DefaultsRequiredAnswersAndEndOfInput) {
  Answer("\n");
  EXPECT_EQ(*PromptWithDefault("Region:", "us-east-2"), "us-east-2");
  EXPECT_NE(out_.str().find("Region: (Default: us-east-2) "), std::string::npos);
  // The two empty lines are passed over and the third line is the answer.
  Answer("\n\nvalue\n");
  EXPECT_EQ(*PromptBasic("Name:", true), "value");
  Answer("");
  EXPECT_FALSE(PromptPassword("Password:").has_value());  // never asks forever
  Answer("\n");
  EXPECT_FALSE(GetSecretFromUser("Access Key:").has_value());
}

// A flag's missing value: asked as usual, but never in non-interactive mode,
// and an input that ends is the same missing value.
TEST_F(PromptTest, AFlagsValueIsNotAskedInNonInteractiveMode) {
  // The variable may be inherited from the environment that runs the tests.
  unsetenv("MORVELIN_CLI_NON_INTERACTIVE");
  Answer("typed\n");
  EXPECT_EQ(PromptPasswordFor("ssh-password", "SSH Password:").value_or("<failed>"), "typed");
  EXPECT_EQ(out_.str(), "SSH Password: \n");
  Answer("");
  auto ended = PromptBasicFor("username", "Username:", true);
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().Message(), "missing value for --username flag");
  // An error from the reader keeps its own text instead of turning into the missing-flag message.
  struct Interrupted : cli::LineReader {
    Result<std::string> ReadLine(std::string_view, bool) override { return Fail("interrupted"); }
  };
  cli::SetLineReader(std::make_shared<Interrupted>());
  auto interrupted = PromptPasswordFor("x", "X:");
  ASSERT_FALSE(interrupted);
  EXPECT_EQ(interrupted.error().Message(), "interrupted");

  setenv("MORVELIN_CLI_NON_INTERACTIVE", "true", 1);
  // An answer is ready, so the failure below comes from the mode and not from an input that ended.
  Answer("y\n");
  auto quiet = PromptBoolFor("identity-file", "Create one? (Y/n)");
  // Cleared before the ASSERT, which leaves the test at once when it fails and would let the
  // variable reach later tests.
  unsetenv("MORVELIN_CLI_NON_INTERACTIVE");
  ASSERT_FALSE(quiet);
  EXPECT_EQ(quiet.error().Message(), "missing value for --identity-file flag");
  EXPECT_EQ(out_.str(), "");
}

TEST_F(PromptTest, LongQuestions) {
  const std::string q72(72, 'q');
  EXPECT_EQ(longMsgCut(q72), q72);
  SetPromptOutput(&long_);
  // One character past the limit: the full question goes to long_ and a short one takes its place.
  const std::string q73(73, 'q');
  EXPECT_EQ(longMsgCut(q73), "Please type your answer:");
  EXPECT_EQ(long_.str(), q73 + "\n");
  SetPromptOutput(nullptr);
}

TEST(GatewayServiceType, StatusProbe) {
  auto srv = fake::FakeServer::Start();
  ASSERT_NE(srv, nullptr);
  srv->Route("GET", "/gw/status", fake::Reply::Json(200, R"({"service_type":"gateway"})"));
  // The trailing slash must not double: "/gw/" is probed as "/gw/status".
  EXPECT_EQ(ResolveGatewayServiceType(srv->BaseUrl() + "/gw/"), "gateway");
  EXPECT_EQ(srv->Requests().back().target, "/gw/status");
  srv->Route("GET", "/status", fake::Reply::Json(200, R"({"service_type":"Gateway"})"));
  EXPECT_EQ(ResolveGatewayServiceType(srv->BaseUrl() + "?x=1"), "");
  // The right body does not count under status 500.
  srv->Route("GET", "/other/status", fake::Reply::Json(500, R"({"service_type":"gateway"})"));
  EXPECT_EQ(ResolveGatewayServiceType(srv->BaseUrl() + "/other"), "");
  EXPECT_EQ(ResolveGatewayServiceType(""), "");
  srv->Stop();
  EXPECT_EQ(ResolveGatewayServiceType("http://127.0.0.1:" + std::to_string(srv->Port())), "");
}

}  // namespace
}  // namespace morvelin::clicommon
