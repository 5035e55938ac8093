// A read of a value relayed through a gateway: every honest reply passes
// and prints as the relay prints a reply (an object as JSON indented by two
// blanks, its line break and an empty line; --json the response indented
// and its line break; printed lines one a line), and --jq-expression runs
// over the relayed response; a reply without a value of what was asked
// fails with nothing on standard output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gateway_road.h"

namespace morvelin::e2e {
namespace {

bool FailedCleanly(const ProcessResult& r) { return r.exitCode >= 1 && r.exitCode <= 123; }

class RelayedValueReads : public GatewayConfig {
 protected:
  // The gateway answers the relayed command with `reply` and keeps the
  // body it was sent.
  ProcessResult Over(const std::vector<std::string>& args, const fake::Reply& reply) {
    sent_.clear();
    gw_->SetRelay([this, reply](const AnyMap& body) {
      sent_ = body;
      return reply;
    });
    return Relayed(args);
  }
  ProcessResult Over(const std::vector<std::string>& args, const std::string& response) {
    return Over(args, ObjectReply(response));
  }
  AnyMap sent_;
};

// Each honest reply of get-secret-value, printed byte for byte as the relay
// prints it.
TEST_F(RelayedValueReads, EveryHonestReplyOfASecretsValuePrintsAsTheRelayPrintsIt) {
  struct Case {
    std::vector<std::string> args;
    std::string response;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"get-secret-value", "-n", "/s"}, R"({"/s":"v1"})", "{\n  \"/s\": \"v1\"\n}\n\n"},
      // Written as it came: no escape of <, > and &.
      {{"get-secret-value", "-n", "/s"}, R"({"/s":"a<b>&c"})", "{\n  \"/s\": \"a<b>&c\"\n}\n\n"},
      {{"get-secret-value", "-n", "/s"}, R"({"/s":""})", "{\n  \"/s\": \"\"\n}\n\n"},
      {{"get-secret-value", "-n", "s"}, R"({"/s":"v1"})", "{\n  \"/s\": \"v1\"\n}\n\n"},
      {{"get-secret-value", "-n", "/s"}, R"({"s":"v1"})", "{\n  \"s\": \"v1\"\n}\n\n"},
      {{"get-secret-value", "-n", "/a", "-n", "/b"},
       R"({"/a":"x","/b":"y"})",
       "{\n  \"/a\": \"x\",\n  \"/b\": \"y\"\n}\n\n"},
      {{"get-secret-value", "-n", "/s", "--version", "3"}, R"({"/s":"v3"})", "{\n  \"/s\": \"v3\"\n}\n\n"},
      {{"get-secret-value", "-n", "/s", "--version=-2"},
       R"({"1":"a","2":"b"})",
       "{\n  \"1\": \"a\",\n  \"2\": \"b\"\n}\n\n"},
      {{"get-secret-value", "-n", "/s", "--version=-3"}, R"({"4":"d"})", "{\n  \"4\": \"d\"\n}\n\n"},
      // A name the reply reports failed travels beside the other's value.
      {{"get-secret-value", "-n", "/a", "-n", "/b"},
       R"({"/a":"x","errors":"{\"/b\":\"item not found\"}"})",
       "{\n  \"/a\": \"x\",\n  \"errors\": \"{\\\"/b\\\":\\\"item not found\\\"}\"\n}\n\n"},
      // --json: the response indented, with its one line break.
      {{"get-secret-value", "-n", "/s", "--json"}, R"({"/s":"v1"})", "{\n  \"/s\": \"v1\"\n}\n"},
      {{"get-secret-value", "-n", "/s", "--json"},
       R"({"/s":{"k":"v"}})",
       "{\n  \"/s\": {\n    \"k\": \"v\"\n  }\n}\n"},
      {{"get-secret-value", "-n", "/a", "-n", "/b", "--json"},
       R"({"/a":"x","/b":"y"})",
       "{\n  \"/a\": \"x\",\n  \"/b\": \"y\"\n}\n"},
      {{"get-secret-value", "-n", "/s", "--version=-2", "--json"},
       R"({"1":"a","2":"b"})",
       "{\n  \"1\": \"a\",\n  \"2\": \"b\"\n}\n"},
      // A gateway's printed lines, one a line.
      {{"get-secret-value", "-n", "/s"}, R"(["v1"])", "v1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + " over " + c.response);
    auto r = Over(c.args, c.response);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(Str(sent_, "cmd"), "get-secret-value");
  }
  // The version asked travels as its decimal text.
  auto versions = Over({"get-secret-value", "-n", "/s", "--version=-2"}, R"({"1":"a","2":"b"})");
  EXPECT_EQ(versions.exitCode, 0) << versions.err;
  EXPECT_EQ(Str(sent_, "version"), "-2");
}

// The filter runs over the relayed response, with and without --json.
TEST_F(RelayedValueReads, TheFilterRunsOverTheRelayedResponse) {
  struct Case {
    std::vector<std::string> args;
    std::string response;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"get-secret-value", "-n", "/s", "--jq-expression", R"(.["/s"])"}, R"({"/s":"v1"})", "v1\n"},
      {{"get-secret-value", "-n", "/s", "--json", "--jq-expression", R"(.["/s"])"}, R"({"/s":"v1"})", "v1\n"},
      {{"get-secret-value", "-n", "/a", "-n", "/b", "--jq-expression", R"(.["/b"])"},
       R"({"/a":"x","/b":"y"})",
       "y\n"},
      {{"get-secret-value", "-n", "/s", "--version=-2", "--jq-expression", R"(.["2"])"},
       R"({"1":"a","2":"b"})",
       "b\n"},
      // Each result in its default text form.
      {{"get-secret-value", "-n", "/s", "--jq-expression", "keys"}, R"({"/s":"v1"})", "[/s]\n"},
      {{"get-secret-value", "-n", "/s", "--json", "--jq-expression", R"(.["/s"].k)"},
       R"({"/s":{"k":"v"}})",
       "v\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + " over " + c.response);
    auto r = Over(c.args, c.response);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

// A reply without a value of what was asked fails every form of the read,
// and nothing reaches standard output.
TEST_F(RelayedValueReads, AReplyWithoutAValueOfWhatWasAskedFailsWithNothingPrinted) {
  const std::vector<std::vector<std::string>> reads = {
      {"get-secret-value", "-n", "/s"},
      {"get-secret-value", "-n", "/s", "--json"},
      {"get-secret-value", "-n", "/s", "--version", "3"},
      {"get-secret-value", "-n", "/s", "--version=-2"},
      {"get-secret-value", "-n", "/s", "--version=-2", "--json"},
      {"get-secret-value", "-n", "/s", "--jq-expression", "."},
      {"get-secret-value", "-n", "/s", "-n", "/b"},
      {"get-secret-value", "-n", "/s", "-n", "/b", "--json"},
  };
  const fake::Reply absent = fake::Reply::Json(200, R"({"status":"success","command":"c"})");
  const std::vector<std::string> responses = {
      "null", "{}", R"("v1")", "[]", "[1]", R"({"/other":"v1"})", R"({"/s":null})", R"({"/b":"y"})",
  };
  for (const auto& args : reads) {
    const bool versions = args.size() > 3 && args[3] == "--version=-2";
    for (const auto& response : responses) {
      SCOPED_TRACE(::testing::PrintToString(args) + " over " + response);
      auto r = Over(args, response);
      EXPECT_TRUE(FailedCleanly(r)) << r.exitCode << " " << r.out;
      EXPECT_NE(r.err.find("the reply holds no value"), std::string::npos) << r.err;
      EXPECT_EQ(r.out, "");
    }
    SCOPED_TRACE(::testing::PrintToString(args) + " over no response");
    auto r = Over(args, absent);
    EXPECT_TRUE(FailedCleanly(r)) << r.exitCode << " " << r.out;
    EXPECT_NE(r.err.find("the reply holds no value"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    // Versions are what a read of the last versions asks, and no other.
    auto keyed = Over(args, R"({"1":"a","2":"b"})");
    if (versions) {
      EXPECT_EQ(keyed.exitCode, 0) << keyed.err;
    } else {
      EXPECT_TRUE(FailedCleanly(keyed)) << keyed.exitCode << " " << keyed.out;
      EXPECT_EQ(keyed.out, "");
    }
  }
}

// The other relayed reads whose reply the check reads: an honest reply of
// each passes and prints as the relay prints it.
TEST_F(RelayedValueReads, TheOtherReadsPrintAnHonestReplyAsTheRelayPrintsIt) {
  struct Case {
    std::vector<std::string> args;
    std::string response;
    std::string out;
  };
  const std::string pem = R"(-----BEGIN CERTIFICATE-----\nMIIBkTCB+w==\n-----END CERTIFICATE-----\n)";
  const std::vector<Case> cases = {
      {{"get-rotated-secret-value", "-n", "/r"},
       R"({"value":{"password":"p-Wq3","username":"u1"}})",
       "{\n  \"value\": {\n    \"password\": \"p-Wq3\",\n    \"username\": \"u1\"\n  }\n}\n\n"},
      {{"rotated-secret", "get-value", "-n", "/r"},
       R"({"value":{"linked_hosts":{"h1":{"password":"x"}}}})",
       "{\n  \"value\": {\n    \"linked_hosts\": {\n      \"h1\": {\n        \"password\": \"x\"\n      }\n  "
       "  }\n  "
       "}\n}\n\n"},
      {{"export-classic-key", "-n", "/k"},
       R"({"key":"AAECAwQFBgc=","ssh":"ssh-ed25519 AAAA"})",
       "{\n  \"key\": \"AAECAwQFBgc=\",\n  \"ssh\": \"ssh-ed25519 AAAA\"\n}\n\n"},
      {{"target", "get-details", "-n", "/t"},
       R"({"target":{"target_name":"/t"},"value":{"db_server_info":{"host":"h","port":"5432"}}})",
       "{\n  \"target\": {\n    \"target_name\": \"/t\"\n  },\n  \"value\": {\n    \"db_server_info\": {\n   "
       "   "
       "\"host\": \"h\",\n      \"port\": \"5432\"\n    }\n  }\n}\n\n"},
      {{"get-target-details", "-n", "/t"},
       R"({"target":{"target_name":"/t"},"value":{"user_name":"u"}})",
       "{\n  \"target\": {\n    \"target_name\": \"/t\"\n  },\n  \"value\": {\n    \"user_name\": \"u\"\n  }\n}\n\n"},
      // A target made with a name alone has no details.
      {{"get-target-details", "-n", "/t"},
       R"({"target":{"target_name":"/t"}})",
       "{\n  \"target\": {\n    \"target_name\": \"/t\"\n  }\n}\n\n"},
      {{"get-dynamic-secret-value", "-n", "/ds"},
       R"({"id":"tmp-1","password":"p","user":"u"})",
       "{\n  \"id\": \"tmp-1\",\n  \"password\": \"p\",\n  \"user\": \"u\"\n}\n\n"},
      {{"dynamic-secret", "get-value", "-n", "/ds"},
       R"({"credentials":{"user":"u"}})",
       "{\n  \"credentials\": {\n    \"user\": \"u\"\n  }\n}\n\n"},
      {{"dynamic-secret", "tmp-creds", "get", "-n", "/ds"},
       R"([{"id":"t1"}])",
       "[\n  {\n    \"id\": \"t1\"\n  }\n]\n\n"},
      {{"gateway-get-producer-tmp-creds", "-n", "/ds"},
       R"([{"id":"t1","ttl":60},{"id":"t2"}])",
       "[\n  {\n    \"id\": \"t1\",\n    \"ttl\": 60\n  },\n  {\n    \"id\": \"t2\"\n  }\n]\n\n"},
      // None issued: an empty list prints an empty line.
      {{"dynamic-secret", "tmp-creds", "get", "-n", "/ds"}, "[]", "\n"},
      // A gateway's printed lines, one a line.
      {{"get-dynamic-secret-value", "-n", "/ds"}, R"(["user: u1","password: p"])", "user: u1\npassword: p\n"},
      // A command with a step after the reply prints what that step gives,
      // as JSON indented by two blanks and its line break.
      {{"get-certificate-value", "-n", "/c"},
       R"({"certificate_pem":")" + pem + R"("})",
       "{\n  \"certificate_pem\": \"" + pem + "\"\n}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + " over " + c.response);
    auto r = Over(c.args, c.response);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

// The other reads fail with nothing on standard output over a reply that
// holds no value: none, null, an empty record or list (the hand-over
// check's words), or a text, which the relay prints in no form.
TEST_F(RelayedValueReads, TheOtherReadsFailWithNothingPrintedOverAReplyWithoutAValue) {
  const std::vector<std::vector<std::string>> reads = {
      {"get-rotated-secret-value", "-n", "/r"},     {"rotated-secret", "get-value", "-n", "/r"},
      {"export-classic-key", "-n", "/k"},           {"get-target-details", "-n", "/t"},
      {"target", "get-details", "-n", "/t"},        {"get-dynamic-secret-value", "-n", "/ds"},
      {"dynamic-secret", "get-value", "-n", "/ds"},
  };
  const fake::Reply absent = fake::Reply::Json(200, R"({"status":"success","command":"c"})");
  for (const auto& args : reads) {
    const std::string noun = args[0].find("dynamic") != std::string::npos ? "credentials"
                             : args[0] == "export-classic-key"              ? "key"
                             : args[0].find("target") != std::string::npos  ? "target"
                                                                            : "value";
    for (const std::string response : {"null", "{}", "[]"}) {
      SCOPED_TRACE(::testing::PrintToString(args) + " over " + response);
      auto r = Over(args, response);
      EXPECT_TRUE(FailedCleanly(r)) << r.exitCode << " " << r.out;
      EXPECT_NE(r.err.find("the reply holds no " + noun), std::string::npos) << r.err;
      EXPECT_EQ(r.out, "");
    }
    SCOPED_TRACE(::testing::PrintToString(args) + " over no response");
    auto none = Over(args, absent);
    EXPECT_TRUE(FailedCleanly(none)) << none.exitCode << " " << none.out;
    EXPECT_NE(none.err.find("the reply holds no " + noun), std::string::npos) << none.err;
    EXPECT_EQ(none.out, "");
    SCOPED_TRACE(::testing::PrintToString(args) + " over a text");
    auto text = Over(args, R"("v1")");
    EXPECT_TRUE(FailedCleanly(text)) << text.exitCode << " " << text.out;
    EXPECT_EQ(text.out, "");
  }
}

}  // namespace
}  // namespace morvelin::e2e
