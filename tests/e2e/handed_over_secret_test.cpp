// A secret that a request makes and only its reply carries (a KMIP client's
// new private key, a rotated universal-identity token, a new access key) is
// never lost: what can be checked before the request (the output folder, the
// name its files take, the flag values, the --jq-expression) refuses the run
// with no request sent; a write that fails only after the request, a filter
// that fails, or a terminating signal after the reply, still prints the
// secret on standard output while the run fails.
#include <gtest/gtest.h>

#include <algorithm>

#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "core/urlx.h"
#include "gateway_road.h"

namespace morvelin::e2e {
namespace {

// Markers no fake makes by chance: the key and certificate a rerouted
// gateway reply hands over.
const std::string kMarkerKey = "-----BEGIN PRIVATE KEY-----\nsEcr3t-7Qx9Lm2Zp4-kmipKey-W8vT3nB6\n-----END PRIVATE KEY-----\n";
const std::string kMarkerCert = "-----BEGIN CERTIFICATE-----\nc3rt-J5hR1dX0-kmipCert\n-----END CERTIFICATE-----\n";

class HandedOverSecret : public GatewayConfig {
 protected:
  void SetUp() override {
    GatewayConfig::SetUp();
    root_ = platform_->Uid().NewRoot(60, "2099-01-01 00:00:00 UTC");
  }
  // Every request the fakes were sent: the gateway's and the rotations of
  // the platform's authentication service.
  size_t AllSent() {
    size_t rotations = 0;
    for (const auto& r : platform_->Auth().Server().Requests()) rotations += r.path == "/universal-identity-rotate";
    return gw_->Requests().size() + rotations;
  }
  // A KMIP client made through the gateway's own routes.
  void MakeClient(const std::string& name) {
    auto r = Gw({"kmip-create-client", "-n", name});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  // The gateway's create and renew replies hand over the marker key.
  void HandOverMarkers() {
    const std::string reply = R"({"client_id":"kc-00000000000000000000000000000077","client_key":")" +
                              urlx::Base64StdEncode(kMarkerKey) + R"(","client_cert":")" +
                              urlx::Base64StdEncode(kMarkerCert) + R"("})";
    gw_->Server().Route("POST", "/config/kmip/client/create", fake::Reply::Json(202, reply));
    gw_->Server().Route("POST", "/config/kmip/client/renew", fake::Reply::Json(202, reply));
  }
  // Once the request is answered, a file stands where the folder was: the
  // write the command does after the request fails, whoever runs it. (A
  // hook of an earlier case finds no folder and does nothing.)
  static void TakeAwayFolder(const std::string& dir) {
    if (!std::filesystem::is_directory(dir)) return;
    std::filesystem::remove_all(dir);
    std::ofstream(dir) << "not a folder any more\n";
  }
  // Every request the fakes were sent, the platform's included, but the
  // probes of a command's set-up (GatewayConfig::EverySentButProbes).
  size_t EverySent() { return EverySentButProbes(); }
  fake::FakeUidTokens::Root root_;
};

// The commands that hand over a secret, by road: the platform's services,
// the gateway's own routes (--gateway-url), and a whole command relayed to
// the gateway. `field` is the member of the printed record that holds what
// only the reply had.
enum class Road { Platform, Gateway, Relayed };
struct SecretCommand {
  Road road;
  std::vector<std::string> args;
  std::string field;
  fake::Reply relayReply = fake::Reply::Json(200, "{}");  // Relayed: the gateway's answer
};

const std::string kGroupAssignment = R"([{"assignment_type": "group", "group_id": "g-1"}])";

// Markers of what a relayed reply hands over.
// The base64 of 32 bytes, as an API access key is.
const std::string kRelayedKey = "c0VjcjN0LXJlbGF5ZWQtSHY4TnEyV2Q1WHoxTGs3UmI=";

// Values of their fields' forms, as the platform makes them: a token ("u-"
// and 60 of base64), an access id ("p-" and 12 letters or digits), an API
// access key (the base64 of 32 bytes), a share token, a client secret.
const std::string kFormToken = "u-sEcr3tF0rmTokenTq8Yc1Wd6Ks2Rv9" + std::string(30, 'G');
const std::string kFormAccessId = "p-f0rm8Hq2Wd5X";
const std::string kFormAccessKey = "c0VjcjN0LWZvcm0tYWNjZXNzLWtleS1IdjhOcTJXZDU=";
const std::string kFormDerivedKey = "c0VjcjN0LWRlcml2ZWQta2V5LUxrN1JiNFRxOFljMVc=";
const std::string kFormMacKey = "c0VjcjN0LW1hYy1rZXktWnA0UXg5TG0yVmI2S3ExTnA=";
const std::string kFormShareToken = "s-c0VjcjN0LXNoYXJlLUY4ZEs=";
const std::string kFormSecret = "5ecr3tf0a9c1" + std::string(52, 'e');
const std::string kFormPem = "-----BEGIN PRIVATE KEY-----\nc0VjcjN0LWZvcm0tcGVt\n-----END PRIVATE KEY-----\n";

fake::Reply RelayedRecord(const std::string& members) { return ObjectReply("{" + members + "}"); }

class SecretCommands : public HandedOverSecret {
 protected:
  void SetUp() override {
    HandedOverSecret::SetUp();
    ASSERT_EQ(Run({"auth-method", "create", "api-key", "-n", "/am"}).exitCode, 0);
    ASSERT_EQ(Run({"create-oidc-app", "-n", "/app0", "-p", kGroupAssignment}).exitCode, 0);
    MakeClient("app");
  }
  // Every command, with the words it runs with now (the root token changes
  // with each rotation).
  std::vector<SecretCommand> Commands(Road road) {
    const std::string rootToken = platform_->Uid().RootToken(root_.accessId);
    const std::string n = std::to_string(++made_);
    std::vector<SecretCommand> all = {
        {Road::Platform, {"create-auth-method", "-n", "/flat-" + n}, "access_key"},
        {Road::Platform, {"auth-method", "create", "api-key", "-n", "/group-" + n}, "access_key"},
        {Road::Platform, {"reset-access-key", "-n", "/am"}, "access_key"},
        {Road::Platform, {"create-oidc-app", "-n", "/app-" + n, "-p", kGroupAssignment}, "client_secret"},
        {Road::Platform, {"rotate-oidc-client-secret", "-n", "/app0"}, "new_secret"},
        {Road::Platform, {"uid-generate-token", "-n", "/uid"}, "token"},
        {Road::Platform, {"uid-create-child-token", "--uid-token", rootToken}, "token"},
        {Road::Platform, {"uid-rotate-token", "--uid-token", rootToken}, "token"},
        {Road::Platform, {"gen-customer-fragment", "-n", "cf-" + n}, "customer_fragments"},
        {Road::Gateway, {"kmip-create-client", "-n", "c-" + n}, "key"},
        {Road::Gateway, {"kmip-renew-client-certificate", "-n", "app"}, "key"},
        {Road::Relayed,
         {"kmip-create-client", "-n", "r-" + n},
         "key",
         RelayedRecord(R"("id":"kc-00000000000000000000000000000079","key":")" + kRelayedKey + R"(","certificate":"c")")},
        {Road::Relayed,
         {"uid-rotate-token", "--uid-token", "u-" + std::string(60, 'S')},
         "token",
         // A token of the platform's form: "u-" and 60 of base64.
         RelayedRecord(R"("token":"u-AAAAAAAAAAAAAAAA)" + kRelayedKey + R"(")")},
        {Road::Relayed,
         {"create-auth-method", "-n", "/relayed-" + n},
         "access_key",
         RelayedRecord(R"("access_id":"p-relayedHv8Nq","access_key":")" + kRelayedKey + R"(","name":"/relayed")")},
        {Road::Relayed,
         {"reset-access-key", "-n", "/am"},
         "access_key",
         RelayedRecord(R"("access_key":")" + kRelayedKey + R"(")")},
    };
    std::erase_if(all, [road](const SecretCommand& c) { return c.road != road; });
    return all;
  }
  ProcessResult RunOn(const SecretCommand& c, std::vector<std::string> more) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), more.begin(), more.end());
    switch (c.road) {
      case Road::Platform:
        return Run(args);
      case Road::Gateway:
        return Gw(args);
      case Road::Relayed:
        gw_->SetRelay([reply = c.relayReply](const AnyMap&) { return reply; });
        return Relayed(args);
    }
    return {};
  }
  int made_ = 0;
};

const Road kRoads[] = {Road::Platform, Road::Gateway, Road::Relayed};

std::string RoadName(Road r) {
  return r == Road::Platform ? "platform" : r == Road::Gateway ? "gateway" : "relayed";
}

TEST_F(SecretCommands, AnExpressionThatDoesNotCompileMakesNoRequest) {
  for (const Road road : kRoads) {
    for (const auto& c : Commands(road)) {
      for (const std::string expr : {".[", "{", ".a | {{{"}) {
        SCOPED_TRACE(RoadName(road) + ": " + c.args[0] + " " + expr);
        const size_t before = EverySent();
        auto r = RunOn(c, {"--jq-expression", expr});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("failed to parse JQuery expression: " + expr + ", Error: "), std::string::npos) << r.err;
        EXPECT_EQ(EverySent(), before);
      }
    }
  }
}

// A filter that fails for any reason (a null result, no result at all, a
// runtime error, the results' bound) leaves the record whole on standard
// output, as --json prints it, and its error fails the run; the error
// names the record rather than quoting what it holds.
TEST_F(SecretCommands, AFilterThatFailsPrintsTheRecordWhole) {
  struct Filter {
    std::string expr, err;
    bool everyCommand;  // else the first of each road (the bound takes seconds)
  };
  const std::vector<Filter> filters = {
      {".acces_key", "could not find expression .acces_key or the value is empty", true},
      {"error(\"x\")", ", data: the record handed over (", true},
      {"error(\"x\")", "JQuery expression: error(\"x\"), Error: x", true},
      // No result, or only empty texts, would show the record nowhere.
      {"empty", "could not find expression empty or the value is empty", true},
      {"select(false)", "could not find expression select(false) or the value is empty", true},
      {".misspelt // empty", "could not find expression .misspelt // empty or the value is empty", true},
      {"\"\"", "could not find expression \"\" or the value is empty", true},
      // One result of 270 MB, past the results' 256 MiB.
      {"\"0123456789\" * 27000000", "gave results past their bound of 268435456 bytes", false},
  };
  for (const Road road : kRoads) {
    for (const auto& f : filters) {
      for (const bool json : {false, true}) {
        auto commands = Commands(road);
        if (!f.everyCommand) commands.resize(1);
        for (const auto& c : commands) {
          SCOPED_TRACE(RoadName(road) + ": " + c.args[0] + " " + f.expr + (json ? " --json" : ""));
          std::vector<std::string> more{"--jq-expression", f.expr};
          if (json) more.push_back("--json");
          auto r = RunOn(c, more);
          EXPECT_EQ(r.exitCode, 1);
          EXPECT_NE(r.err.find(f.err), std::string::npos) << r.err;
          const AnyMap printed = Obj(r.out);
          const std::string secret = Str(printed, c.field);
          EXPECT_NE(secret, "<absent>") << r.out;
          EXPECT_GT(secret.size(), 8u) << r.out;
          EXPECT_EQ(r.err.find(secret), std::string::npos) << r.err;
          // The token the platform holds now is the one printed.
          if (road == Road::Platform && c.args[0] == "uid-rotate-token") {
            EXPECT_EQ(secret, platform_->Uid().RootToken(root_.accessId));
          }
          if (road == Road::Relayed) {
            EXPECT_NE(r.out.find(kRelayedKey), std::string::npos) << r.out;
          }
          EXPECT_TRUE(r.out.starts_with("{\n  \"")) << r.out;
        }
      }
    }
  }
}

TEST_F(SecretCommands, AFilterThatWorksPrintsWhatItPicks) {
  for (const Road road : kRoads) {
    for (const auto& c : Commands(road)) {
      if (c.field == "customer_fragments") continue;  // a list of records, not one text
      SCOPED_TRACE(RoadName(road) + ": " + c.args[0]);
      auto r = RunOn(c, {"--jq-expression", "." + c.field});
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_GT(r.out.size(), 8u);
      EXPECT_EQ(r.out.find('{'), std::string::npos) << r.out;
      if (road == Road::Relayed) {
            EXPECT_NE(r.out.find(kRelayedKey), std::string::npos) << r.out;
          }
    }
  }
}

// A filter that fails over a secret's value, read here or relayed to a
// gateway, names the value and its size in its error, never quoting it; a
// listing's record is named the same way.
TEST_F(HandedOverSecret, AFilterThatFailsOverASecretsValueNamesIt) {
  const std::string marker = "sEcr3t-Vb6Kq1Np8Zr3-value";
  Put("/v/api", R"({"k":")" + marker + R"("})");
  gw_->SetRelay([&](const AnyMap&) { return ObjectReply(R"({"/v/api":"{\"k\":\")" + marker + R"(\"}"})"); });
  const std::vector<std::string> command{"get-secret-value", "--name", "/v/api", "--jq-expression", "error(\"x\")"};
  for (const bool relayed : {false, true}) {
    SCOPED_TRACE(relayed ? "relayed" : "local");
    auto r = relayed ? Relayed(command) : Run(command);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.find(marker), std::string::npos) << r.err;
    EXPECT_TRUE(std::regex_match(r.err, std::regex(R"(error parse data value for jq format, data: a secret's value )"
                                                   R"(\(\d+ bytes\), JQuery expression: error\("x"\), Error: x\n)")))
        << r.err;
  }
  auto local = Run(command);
  EXPECT_EQ(local.err,
            "error parse data value for jq format, data: a secret's value (33 bytes), JQuery expression: "
            "error(\"x\"), Error: x\n");
  auto listed = Run({"list-items", "--jq-expression", "error(\"x\")"});
  EXPECT_EQ(listed.exitCode, 1);
  EXPECT_TRUE(listed.err.starts_with("error parse data value for jq format, data: the record read (")) << listed.err;
}

TEST_F(HandedOverSecret, WhatCanBeCheckedIsCheckedBeforeAnyRequest) {
  const std::string missing = home_.path() + "/no-such-folder";
  const std::string aFile = home_.path() + "/a-file";
  std::ofstream(aFile) << "x";
  const std::string folder = home_.path() + "/out";
  std::filesystem::create_directories(folder);
  MakeClient("app");
  const size_t before = AllSent();

  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::string tok = root_.token;
  const std::vector<Case> cases = {
      {{"kmip-create-client", "-n", "c1", "-p", missing}, "the output folder " + missing + " does not exist"},
      {{"kmip-create-client", "-n", "c1", "-p", aFile}, "the output folder " + aFile + " is not a folder"},
      {{"kmip-create-client", "-n", "../escape", "-p", folder}, R"(the client name cannot name a file: it holds "/")"},
      {{"kmip-create-client", "-n", "..", "-p", folder}, R"(the client name cannot name a file: it is "..")"},
      {{"kmip-create-client", "-n", "c1", "-a", "maybe"}, "invalid value provided for --activate-keys-on-creation"},
      {{"kmip-renew-client-certificate", "-n", "app", "-p", missing}, "the output folder " + missing + " does not exist"},
      {{"kmip-renew-client-certificate", "-n", "app", "-p", aFile}, "the output folder " + aFile + " is not a folder"},
      {{"kmip-renew-client-certificate", "-n", "a/b", "-p", folder}, R"(the client name cannot name a file: it holds "/")"},
      {{"kmip-server-setup", "-n", "kmip.test", "-r", "keys", "-p", missing}, "the output folder " + missing + " does not exist"},
      {{"kmip-get-ca-bundle", "-p", aFile}, "the output folder " + aFile + " is not a folder"},
      {{"kmip-rotate-ca", "-p", missing}, "the output folder " + missing + " does not exist"},
      {{"uid-rotate-token", "--uid-token", tok, "-o", missing + "/t.token"}, "the output folder " + missing + " does not exist"},
      {{"uid-rotate-token", "--uid-token", tok, "-o", aFile + "/t.token"}, "the output folder " + aFile + " is not a folder"},
      {{"uid-rotate-token", "--uid-token", tok, "-o", folder}, "the output file " + folder + " is a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[c.args.size() - 1]);
    const bool gateway = c.args[0].starts_with("kmip-");
    auto r = gateway ? Gw(c.args) : Run(c.args);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(AllSent(), before);
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  EXPECT_FALSE(std::filesystem::exists(home_.path() + "/escape.key"));
  EXPECT_EQ(platform_->Uid().RootToken(root_.accessId), root_.token);
}

TEST_F(HandedOverSecret, AWriteThatFailsAfterTheRequestStillPrintsTheKey) {
  MakeClient("app");
  HandOverMarkers();
  struct Case {
    std::vector<std::string> args;
    std::string path;     // the request after which the folder goes
    std::string heading;  // the text output's first line
    std::string id;       // the client's id as printed
  };
  for (const Case& c : std::vector<Case>{
           {{"kmip-create-client", "-n", "app"}, "/config/kmip/client/create", "New client successfully created.\n",
            "kc-00000000000000000000000000000077"},
           {{"kmip-renew-client-certificate", "-n", "app"}, "/config/kmip/client/renew",
            "Client certificate renewed successfully.\n", "kc-00000000000000000000000000000001"},
       }) {
    for (const bool json : {false, true}) {
      SCOPED_TRACE(c.args[0] + (json ? " --json" : ""));
      const std::string dir = home_.path() + "/keys-" + std::to_string(json) + "-" + c.args[0];
      std::filesystem::create_directories(dir);
      gw_->Server().BeforeReply("POST", c.path, [dir](const fake::RecordedRequest&) { TakeAwayFolder(dir); });
      auto args = c.args;
      args.insert(args.end(), {"-p", dir});
      if (json) args.push_back("--json");
      const size_t sent = gw_->Requests("POST", c.path).size();
      auto r = Gw(args);
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(gw_->Requests("POST", c.path).size(), sent + 1);
      EXPECT_NE(r.err.find("failed to write client key file: "), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find(kMarkerKey), std::string::npos) << r.err;
      if (json) {
        auto printed = Obj(r.out);
        EXPECT_EQ(Str(printed, "key"), kMarkerKey) << r.out;
        EXPECT_EQ(Str(printed, "certificate"), kMarkerCert) << r.out;
        EXPECT_EQ(Str(printed, "id"), c.id) << r.out;
      } else {
        EXPECT_EQ(r.out, c.heading + "Client ID: " + c.id + "\nClient Key:\n" + kMarkerKey +
                             "\nClient Certificate:\n" + kMarkerCert + "\n");
      }
      EXPECT_TRUE(std::filesystem::is_regular_file(dir));
      std::filesystem::remove(dir);
    }
  }
}

TEST_F(HandedOverSecret, ARelayedRunWhoseLaterStepFailsStillPrintsTheSecret) {
  const std::string dir = home_.path() + "/relayed";
  const std::string token = "u-sEcr3tHn4Tq8Yc1Wd6Ks2Rv9" + std::string(36, 'R');  // a token's shape: 60 after "u-"
  struct Case {
    std::vector<std::string> args;
    fake::Reply reply;
    std::string out, err;
  };
  const std::vector<Case> cases = {
      {{"kmip-create-client", "-n", "app", "-p", dir, "--json"},
       fake::Reply::Json(200, R"({"status":"success","command":"c","response":{"id":"kc-00000000000000000000000000000078","key":)" +
                                  json::Marshal(Any::Of(kMarkerKey)).value_or("") + R"(,"certificate":)" +
                                  json::Marshal(Any::Of(kMarkerCert)).value_or("") + "}}"),
       "{\n  \"id\": \"kc-00000000000000000000000000000078\",\n  \"key\": " +
           json::Marshal(Any::Of(kMarkerKey)).value_or("") + ",\n  \"certificate\": " +
           json::Marshal(Any::Of(kMarkerCert)).value_or("") + "\n}\n",
       "failed to write client key file: "},
      {{"uid-rotate-token", "--uid-token", "u-" + std::string(60, 'S'), "-o", dir + "/new.token"},
       fake::FakeGateway::Success({"ROTATED TOKEN: [" + token + "]"}), "ROTATED TOKEN: [" + token + "]\n",
       "failed to write universal identity child token to file: "},
      // A reply of a shape the relay does not print, to a command with no
      // step of its own after it, is printed as it came: a text is no record
      // that holds the access key.
      {{"reset-access-key", "-n", "/am"},
       fake::Reply::Json(200, R"({"status":"success","command":"c","response":"access key sEcr3t-Pq7Zt3Vm8"})"),
       "\"access key sEcr3t-Pq7Zt3Vm8\"\n", "the reply holds no access key"},
      // A reply the command cannot read is printed as it came.
      {{"renew-certificate", "-n", "/c"},
       fake::Reply::Json(200, R"({"status":"success","command":"c","response":[42,"private key sEcr3t-Wd6Ks2Rv9"]})"),
       "[\n  42,\n  \"private key sEcr3t-Wd6Ks2Rv9\"\n]\n", "unexpected gateway reply: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::filesystem::create_directories(dir);
    gw_->SetRelay([dir, reply = c.reply](const AnyMap&) {
      TakeAwayFolder(dir);
      return reply;
    });
    auto r = Relayed(c.args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    std::filesystem::remove_all(dir);
  }
}

TEST_F(HandedOverSecret, ARotatedTokenWhoseFileCannotBeWrittenIsPrinted) {
  const std::string token = root_.token;
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "--json" : "text");
    const std::string dir = home_.path() + "/tokens-" + std::to_string(json);
    std::filesystem::create_directories(dir);
    platform_->Auth().Server().BeforeReply("*", "/universal-identity-rotate",
                                           [dir](const fake::RecordedRequest&) { TakeAwayFolder(dir); });
    std::vector<std::string> args{"uid-rotate-token", "--uid-token", token, "-o", dir + "/new.token"};
    if (json) args.push_back("--json");
    const auto before = platform_->Uid().Unacknowledged(root_.accessId);
    auto r = Run(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("failed to write universal identity child token to file: "), std::string::npos) << r.err;
    // Not stored, the new token is never acknowledged: the one given stays
    // the valid one, and the new one is printed all the same.
    EXPECT_EQ(platform_->Uid().RootToken(root_.accessId), token);
    std::vector<std::string> waiting;
    for (const auto& t : platform_->Uid().Unacknowledged(root_.accessId))
      if (std::find(before.begin(), before.end(), t) == before.end()) waiting.push_back(t);
    ASSERT_EQ(waiting.size(), 1u);
    const std::string rotated = waiting[0];
    ASSERT_NE(rotated, token);
    if (json) {
      EXPECT_EQ(Str(Obj(r.out), "token"), rotated) << r.out;
    } else {
      EXPECT_EQ(r.out, "ROTATED TOKEN: [" + rotated + "]\n");
    }
    std::filesystem::remove(dir);
  }
}

// A write that fails after the request prints the kept record whole, never
// filtered, whatever the expression picks.
TEST_F(HandedOverSecret, AWriteThatFailsAfterTheRequestPrintsTheRecordWholeThroughAFilter) {
  MakeClient("app");
  HandOverMarkers();
  const std::string relayedToken = "u-sEcr3tHn4Tq8Yc1Wd6Ks2Rv9" + std::string(36, 'W');
  struct Case {
    std::string label;
    std::function<ProcessResult(const std::string& dir)> run;
    std::string err;
    std::function<void(const AnyMap& printed)> check;
  };
  const std::vector<Case> cases = {
      {"gateway kmip-create-client",
       [&](const std::string& dir) {
         gw_->Server().BeforeReply("POST", "/config/kmip/client/create",
                                   [dir](const fake::RecordedRequest&) { TakeAwayFolder(dir); });
         return Gw({"kmip-create-client", "-n", "app2", "-p", dir, "--jq-expression", ".id"});
       },
       "failed to write client key file: ",
       [](const AnyMap& p) {
         EXPECT_EQ(Str(p, "key"), kMarkerKey);
         EXPECT_EQ(Str(p, "certificate"), kMarkerCert);
       }},
      {"platform uid-rotate-token",
       [&](const std::string& dir) {
         platform_->Auth().Server().BeforeReply("*", "/universal-identity-rotate",
                                                [dir](const fake::RecordedRequest&) { TakeAwayFolder(dir); });
         return Run({"uid-rotate-token", "--uid-token", platform_->Uid().RootToken(root_.accessId), "-o",
                     dir + "/new.token", "--jq-expression", ".token"});
       },
       "failed to write universal identity child token to file: ",
       [&](const AnyMap& p) {
         // Never acknowledged (not stored): printed as the platform gave it.
         const auto waiting = platform_->Uid().Unacknowledged(root_.accessId);
         ASSERT_FALSE(waiting.empty());
         EXPECT_EQ(Str(p, "token"), waiting.back());
       }},
      {"relayed kmip-create-client",
       [&](const std::string& dir) {
         gw_->SetRelay([dir](const AnyMap&) {
           TakeAwayFolder(dir);
           return ObjectReply(R"({"id":"kc-00000000000000000000000000000078","key":)" +
                              json::Marshal(Any::Of(kMarkerKey)).value_or("") + R"(,"certificate":"c"})");
         });
         return Relayed({"kmip-create-client", "-n", "app3", "-p", dir, "--jq-expression", ".id"});
       },
       "failed to write client key file: ", [](const AnyMap& p) { EXPECT_EQ(Str(p, "key"), kMarkerKey); }},
      {"relayed uid-rotate-token",
       [&](const std::string& dir) {
         gw_->SetRelay([dir, relayedToken](const AnyMap&) {
           TakeAwayFolder(dir);
           return fake::FakeGateway::Success({"ROTATED TOKEN: [" + relayedToken + "]"});
         });
         return Relayed({"uid-rotate-token", "--uid-token", "u-" + std::string(60, 'S'), "-o", dir + "/new.token",
                         "--jq-expression", ".token"});
       },
       "failed to write universal identity child token to file: ",
       [&](const AnyMap& p) { EXPECT_EQ(Str(p, "token"), relayedToken); }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string dir = home_.path() + "/filtered-" + std::to_string(++n);
    std::filesystem::create_directories(dir);
    auto r = c.run(dir);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.starts_with("{\n  \"")) << r.out;
    c.check(Obj(r.out));
    std::filesystem::remove_all(dir);
  }
}

// A reply that succeeds and lacks what the command hands over (no body,
// {}, null, the member absent, an empty text, null) fails the command, on
// the platform's road, the gateway's and the relayed one: the words name
// what is missing, nothing tells of a success, and no file is written or
// replaced.
struct LackingReply {
  std::string label;
  std::string body;  // the reply's body; relayed: the response's JSON ("" for none)
};
std::vector<LackingReply> LackingReplies(const std::string& key, const std::string& others, bool word) {
  const std::string rest = others.empty() ? "" : "," + others;
  std::vector<LackingReply> all = {{"no body", ""},
                                   {"{}", "{}"},
                                   {"null", "null"},
                                   {"the member absent", "{" + others + "}"},
                                   {"an empty text", R"({")" + key + R"(":"")" + rest + "}"},
                                   {"null member", R"({")" + key + R"(":null)" + rest + "}"}};
  // A token, an id or a key that is blank, or a word that stands for none.
  if (word) {
    for (const std::string none : {" ", R"(\u00a0\u3000)", "null", "<nil>", "Success", "u-", "p-"})
      all.push_back({"the member \"" + none + "\"", R"({")" + key + R"(":")" + none + "\"" + rest + "}"});
  }
  return all;
}

// Nothing of the run's output tells of a success.
void ExpectNoSuccessLine(const std::string& out) {
  for (const std::string word : {"saved", "succeeded", "successfully", "created", "Token: ", "ROTATED TOKEN"})
    EXPECT_EQ(out.find(word), std::string::npos) << out;
}

class LackingHandOver : public HandedOverSecret {
 protected:
  void SetUp() override {
    HandedOverSecret::SetUp();
    Put("/shared", "shared value");
    ASSERT_EQ(Run({"auth-method", "create", "api-key", "-n", "/am"}).exitCode, 0);
    ASSERT_EQ(Run({"create-oidc-app", "-n", "/app0", "-p", kGroupAssignment}).exitCode, 0);
    MakeClient("app");
    dir_ = home_.path() + "/keys";
    std::filesystem::create_directories(dir_);
    for (const std::string name : {"app", "c"}) {
      std::ofstream(dir_ + "/" + name + ".key") << "KEPT KEY\n";
      std::ofstream(dir_ + "/" + name + ".cert") << "KEPT CERT\n";
    }
  }
  // The files of the output folder stay as they were; the only file added is
  // the empty lock that a run writing a token file takes beside it.
  void ExpectFilesKept() {
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      if (e.path().filename() == "new.token.lock") {
        EXPECT_EQ(fake::ReadAll(e.path().string()), "") << e.path();
        continue;
      }
      ++files;
      const std::string kept = e.path().extension() == ".key" ? "KEPT KEY\n" : "KEPT CERT\n";
      EXPECT_EQ(fake::ReadAll(e.path().string()), kept) << e.path();
    }
    EXPECT_EQ(files, 4u);
  }
  std::string dir_;
};

TEST_F(LackingHandOver, AReplyWithoutWhatTheCommandHandsOverFailsIt) {
  struct Command {
    Road road;
    std::vector<std::string> args;
    std::string key, others, noun;
    // Platform and gateway roads: the route that answers.
    std::function<fake::FakeServer&()> server;
    std::string method, path;
    int status = 200;
  };
  const std::string token = root_.token;
  const std::string keyB64 = urlx::Base64StdEncode(kMarkerKey), certB64 = urlx::Base64StdEncode(kMarkerCert);
  auto account = [this]() -> fake::FakeServer& { return platform_->Account().Server(); };
  auto auth = [this]() -> fake::FakeServer& { return platform_->Auth().Server(); };
  auto gateway = [this]() -> fake::FakeServer& { return gw_->Server(); };
  const std::vector<std::string> share{"share-item", "-n", "/shared", "-a", "start", "--share-type", "token", "-t", "2h"};
  const std::vector<Command> commands = {
      {Road::Platform, {"uid-generate-token", "-n", "/uid"}, "universal_identity_token", "", "token", account, "POST",
       "/gen-universal-identity", 201},
      {Road::Platform, {"uid-create-child-token", "--uid-token", token}, "new-token", R"("uid_token_id":"t1")", "token",
       account, "POST", "/universal-identity-operation"},
      {Road::Platform, {"uid-rotate-token", "--uid-token", token}, "new-token", "", "token", auth, "POST",
       "/universal-identity-rotate"},
      {Road::Platform, share, "s_token", R"("shared_token_id":"st-1")", "shareable token", account, "POST",
       "/share-items"},
      {Road::Platform, {"auth-method", "create", "api-key", "-n", "/g"}, "auth_method_access_id", "", "access id",
       account, "POST", "/auth-method", 201},
      {Road::Platform, {"create-auth-method", "-n", "/f"}, "auth_method_access_id", "", "access id", account, "POST",
       "/auth-method", 201},
      {Road::Platform, {"auth-method", "create", "aws-iam", "-n", "/a", "--bound-aws-account-id", "123"},
       "auth_method_access_id", "", "access id", account, "POST", "/auth-method", 201},
      {Road::Platform, {"auth-method", "create", "universal-identity", "-n", "/u"}, "auth_method_access_id", "",
       "access id", account, "POST", "/auth-method", 201},
      {Road::Platform, {"auth-method", "create", "k8s", "-n", "/k"}, "auth_method_access_id", "", "access id", account,
       "POST", "/auth-method", 201},
      {Road::Platform, {"uid-rotate-token", "--uid-token", token, "-o", dir_ + "/new.token"}, "new-token", "", "token",
       auth, "POST", "/universal-identity-rotate"},
      {Road::Gateway, {"kmip-create-client", "-n", "c", "-p", dir_}, "client_key",
       R"("client_id":"kc-00000000000000000000000000000077","client_cert":")" + certB64 + R"(")", "client key", gateway,
       "POST", "/config/kmip/client/create", 202},
      {Road::Gateway, {"kmip-renew-client-certificate", "-n", "app", "-p", dir_}, "client_key",
       R"("client_cert":")" + certB64 + R"(")", "client key", gateway, "POST", "/config/kmip/client/renew", 202},
      {Road::Relayed, {"uid-generate-token", "-n", "/uid"}, "token", "", "token"},
      {Road::Relayed, {"uid-create-child-token", "--uid-token", "u-" + std::string(60, 'S')}, "token", "", "token"},
      {Road::Relayed, {"uid-rotate-token", "--uid-token", "u-" + std::string(60, 'S')}, "token", "", "token"},
      {Road::Relayed, {"reset-access-key", "-n", "/am"}, "access_key", "", "access key"},
      {Road::Relayed, {"create-auth-method", "-n", "/r"}, "access_id", R"("access_key":"k","name":"/r")", "access id"},
      {Road::Relayed, {"auth-method", "create", "api-key", "-n", "/r"}, "access_id", R"("access_key":"k")",
       "access id"},
      {Road::Relayed, {"rotate-oidc-client-secret", "-n", "/app0"}, "new_secret", "", "client secret"},
      // A kind that reads the relayed reply back itself; its generated
      // key pair's private half is due too.
      {Road::Relayed, {"auth-method", "create", "k8s", "-n", "/k"}, "access_id", R"("prv_key":"p")", "access id"},
      {Road::Relayed, {"uid-rotate-token", "--uid-token", "u-" + std::string(60, 'S'), "-o", dir_ + "/new.token"},
       "token", "", "token"},
      {Road::Relayed, share, "s_token", R"("shared_token_id":"st-1")", "shareable token"},
      {Road::Relayed, {"kmip-create-client", "-n", "c", "-p", dir_}, "key",
       R"("id":"kc-00000000000000000000000000000079","certificate":"c")", "client key"},
      {Road::Relayed, {"kmip-renew-client-certificate", "-n", "app", "-p", dir_}, "key", R"("certificate":"c")",
       "client key"},
  };
  for (const auto& c : commands) {
    // A PEM is judged by its lines, not as a word.
    const bool word = !c.args[0].starts_with("kmip-");
    for (const auto& lacking : LackingReplies(c.key, c.others, word)) {
      for (const bool json : {false, true}) {
        SCOPED_TRACE(RoadName(c.road) + ": " + c.args[0] + " " + c.args[1] + ", " + lacking.label +
                     (json ? " --json" : ""));
        auto args = c.args;
        if (json) args.push_back("--json");
        ProcessResult r;
        if (c.road == Road::Relayed) {
          const std::string response = lacking.body.empty() ? "" : R"(,"response":)" + lacking.body;
          gw_->SetRelay([response](const AnyMap&) {
            return fake::Reply::Json(200, R"({"status":"success","command":"c")" + response + "}");
          });
          r = Relayed(args);
        } else {
          c.server().Route(c.method, c.path, fake::Reply::Json(c.status, lacking.body));
          r = c.road == Road::Gateway ? Gw(args) : Run(args);
        }
        EXPECT_EQ(r.exitCode, 1) << r.out;
        // A body that is no record at all is refused where it is read: the
        // platform's and the gateway's replies, and the relayed replies the
        // command reads itself (a rotation's, a KMIP client's).
        const bool readsItsReply = c.args[0] == "uid-rotate-token" || c.args[0].starts_with("kmip-") ||
                                   (c.args.size() > 2 && c.args[2] == "k8s");
        const bool noRecord = (c.road != Road::Relayed && lacking.body.empty()) ||
                              (readsItsReply && (lacking.body.empty() || lacking.body == "null"));
        if (noRecord) {
          EXPECT_NE(r.err, "");
        } else {
          EXPECT_NE(r.err.find("the reply holds no " + c.noun + "\n"), std::string::npos) << r.err;
        }
        ExpectNoSuccessLine(r.out);
        // What came is printed whole, as --json prints it.
        if (!r.out.empty()) {
          EXPECT_TRUE(r.out.starts_with("{") || r.out == "null\n") << r.out;
        }
        ExpectFilesKept();
      }
    }
  }
}

// The lines a gateway printed, read back by the command itself, without
// what they hand over: the rotated token's line without a token, a key
// pair's create without the access id.
TEST_F(LackingHandOver, PrintedLinesWithoutWhatTheyHandOverFail) {
  struct Case {
    std::vector<std::string> args, lines;
    std::string noun;
  };
  const std::vector<Case> cases = {
      {{"uid-rotate-token", "--uid-token", "u-" + std::string(60, 'S'), "-o", dir_ + "/new.token"},
       {"ROTATED TOKEN: []"},
       "token"},
      {{"auth-method", "create", "k8s", "-n", "/k"}, {"Auth method /k successfully created", "- Access ID: "}, "access id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    gw_->SetRelay([lines = c.lines](const AnyMap&) { return fake::FakeGateway::Success(lines); });
    auto r = Relayed(c.args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "the reply holds no " + c.noun + "\n");
    ExpectNoSuccessLine(r.out);
    ExpectFilesKept();
  }
}

// The lines a gateway printed hand over what a command hands over only
// where a line carries a value of its shape: a label without its value, or
// words that are no token, fail as a reply without the member does.
TEST_F(LackingHandOver, PrintedLinesHandOverOnlyAValueOfTheMembersShape) {
  struct Case {
    std::vector<std::string> args, without, with;
    std::string noun;
  };
  const std::string uid = "u-" + std::string(60, 'S');
  const std::vector<Case> cases = {
      {{"uid-generate-token", "-n", "/uid"}, {"Token: "}, {"Token: " + kFormToken}, "token"},
      {{"uid-generate-token", "-n", "/uid"}, {"Token:", ""}, {kFormToken}, "token"},
      {{"uid-create-child-token", "--uid-token", uid}, {"Child Token: "}, {"Child Token: " + kFormToken}, "token"},
      {{"reset-access-key", "-n", "/am"},
       {"Access key was reset successfully", "- Access Key: "},
       {"- Access Key: " + kFormAccessKey},
       "access key"},
      {{"rotate-oidc-client-secret", "-n", "/app0"}, {"{", "  \"new_secret\": \"\"", "}"},
       {"{", "  \"new_secret\": \"" + kFormSecret + "\"", "}"}, "client secret"},
      {{"create-auth-method", "-n", "/r"}, {"Auth Method /r successfully created", "- Access ID: "},
       {"- Access ID: p-abcdefghijklmn", "- Access Key: " + kFormAccessKey}, "access id"},
      {{"uid-rotate-token", "--uid-token", uid}, {"ROTATED TOKEN: []"}, {"ROTATED TOKEN: [" + uid + "]"}, "token"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.without.front());
    gw_->SetRelay([lines = c.without](const AnyMap&) { return fake::FakeGateway::Success(lines); });
    auto r = Relayed(c.args);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.err.find("the reply holds no " + c.noun), std::string::npos) << r.err;
    // What came is printed whole, as --json prints it, and no line of its own.
    EXPECT_TRUE(r.out.empty() || r.out.starts_with("[") || r.out.starts_with("{")) << r.out;

    gw_->SetRelay([lines = c.with](const AnyMap&) { return fake::FakeGateway::Success(lines); });
    auto ok = Relayed(c.args);
    EXPECT_EQ(ok.exitCode, 0) << ok.err;
  }
}

std::string JsonText(const std::string& s) { return json::Marshal(Any::Of(s)).value_or(""); }

// Every command of the hand-over table whose reply hands over a token, an
// access id, a key or a client secret, relayed: the lines the gateway
// printed hand it over only as the command prints it (the value after the
// field's own label), and a record only where the member is a value of its
// form. What stands for none (a blank, "null", "<nil>", a status word, a
// lone prefix, another field's label beside an empty one) fails the
// command with the check's words; the command's own lines and its record
// pass and print the value.
TEST_F(LackingHandOver, EveryFieldHandedOverIsAValueOfItsForm) {
  struct Command {
    std::vector<std::string> args;
    std::string noun;                // the first field the check names
    std::string record;              // a whole record, as JSON
    std::vector<std::string> lines;  // the command's own lines, whole
    std::string value;               // what the output shows
  };
  const std::string uid = "u-" + std::string(60, 'S');
  const std::string idLine = "- Access ID: " + kFormAccessId;
  const std::string idRecord = R"({"access_id":")" + kFormAccessId + R"("})";
  // A key pair generated: its private half is due beside the id.
  const std::string pairRecord = R"({"access_id":")" + kFormAccessId + R"(","prv_key":)" + JsonText(kFormPem) + "}";
  const std::vector<std::string> pemLines{"- PrivateKey: -----BEGIN PRIVATE KEY-----", "c0VjcjN0LWZvcm0tcGVt",
                                          "-----END PRIVATE KEY-----"};
  std::vector<Command> commands;
  struct Kind {
    std::string name;
    std::vector<std::string> flags;
    bool keyPair = false;
    bool flatToo = true;  // a create-auth-method-<kind> command too
  };
  const std::vector<Kind> kinds = {
      {"alicloud", {"--bound-account-id", "1"}, false, false},
      {"aws-iam", {"--bound-aws-account-id", "123"}},
      {"azure-ad", {"--bound-tenant-id", "t"}},
      {"cert", {"--unique-identifier", "cn", "--certificate-data", urlx::Base64StdEncode(kMarkerCert)}},
      {"email", {"--email", "a@b.io"}},
      {"gcp", {"--type", "gce", "--bound-projects", "p"}},
      {"k8s", {}, true},
      {"ldap", {}, true},
      {"oauth2", {"--unique-identifier", "sub", "--jwks-uri", "https://jwks.example/keys"}},
      {"oci", {"--tenant-ocid", "t", "--group-ocid", "g"}},
      {"oidc", {"--unique-identifier", "sub", "--issuer", "https://issuer.example", "--client-id", "c"}},
      {"saml", {"--unique-identifier", "sub", "--idp-metadata-url", "https://idp.example/md"}},
      {"universal-identity", {}},
  };
  for (const Kind& k : kinds) {
    for (const bool flat : {false, true}) {
      if (flat && !k.flatToo) continue;
      std::vector<std::string> args = flat ? std::vector<std::string>{"create-auth-method-" + k.name}
                                           : std::vector<std::string>{"auth-method", "create", k.name};
      args.insert(args.end(), {"-n", "/f"});
      args.insert(args.end(), k.flags.begin(), k.flags.end());
      std::vector<std::string> lines{flat ? "Auth Method /f successfully created" : "Auth method /f successfully created",
                                     idLine};
      if (k.keyPair) lines.insert(lines.end(), pemLines.begin(), pemLines.end());
      commands.push_back({args, "access id", k.keyPair ? pairRecord : idRecord, lines, kFormAccessId});
    }
  }
  const std::string idAndKey =
      R"({"access_id":")" + kFormAccessId + R"(","access_key":")" + kFormAccessKey + R"(","name":"/f"})";
  commands.push_back({{"auth-method", "create", "api-key", "-n", "/f"},
                      "access id",
                      idAndKey,
                      {"Auth method /f successfully created", idLine, "- Access Key: " + kFormAccessKey},
                      kFormAccessKey});
  commands.push_back({{"create-auth-method", "-n", "/f"},
                      "access id",
                      idAndKey,
                      {"Auth Method /f successfully created", idLine, "- Access Key: " + kFormAccessKey},
                      kFormAccessKey});
  commands.push_back({{"reset-access-key", "-n", "/am"},
                      "access key",
                      R"({"access_key":")" + kFormAccessKey + R"("})",
                      {"The access key has successfully been reset!", "- Access Key: " + kFormAccessKey},
                      kFormAccessKey});
  commands.push_back({{"uid-generate-token", "-n", "/uid"},
                      "token",
                      R"({"token":")" + kFormToken + R"("})",
                      {"Token: " + kFormToken},
                      kFormToken});
  commands.push_back({{"uid-create-child-token", "--uid-token", uid},
                      "token",
                      R"({"token":")" + kFormToken + R"("})",
                      {"Child Token: " + kFormToken},
                      kFormToken});
  commands.push_back({{"uid-rotate-token", "--uid-token", uid},
                      "token",
                      R"({"token":")" + kFormToken + R"("})",
                      {"ROTATED TOKEN: [" + kFormToken + "]"},
                      kFormToken});
  // Commands that print their record as JSON hand it over as JSON lines.
  auto asLines = [](const std::string& record) { return std::vector<std::string>{record}; };
  // An application's client id beside its secret, the first member the
  // check names.
  const std::string appSecret = R"({"client_id":"oidc-id-F0rm3Kq8","client_secret":")" + kFormSecret + R"("})";
  commands.push_back({{"create-oidc-app", "-n", "/app", "-p", kGroupAssignment}, "client id", appSecret,
                      asLines("{\n  \"client_id\": \"oidc-id-F0rm3Kq8\",\n  \"client_secret\": \"" + kFormSecret +
                              "\"\n}"),
                      kFormSecret});
  const std::string newSecret = R"({"new_secret":")" + kFormSecret + R"("})";
  commands.push_back(
      {{"rotate-oidc-client-secret", "-n", "/app0"}, "client secret", newSecret, asLines(newSecret), kFormSecret});
  const std::string derived = R"({"Key":")" + kFormDerivedKey + R"(","Salt":"c2FsdHNhbHQ="})";
  commands.push_back({{"derive-key", "-n", "/s", "--iter", "1000"}, "derived key", derived, asLines(derived),
                      kFormDerivedKey});
  const std::string eab = R"({"kid":"kid-F0rm7Qx9","mac_key":")" + kFormMacKey + R"("})";
  commands.push_back({{"generate-acme-eab", "-c", "issuer"}, "key id", eab, asLines(eab), kFormMacKey});
  const std::string share = R"({"s_token":")" + kFormShareToken + R"(","shared_token_id":"st-1"})";
  commands.push_back({{"share-item", "-n", "/shared", "-a", "start", "--share-type", "token", "-t", "2h"},
                      "shareable token", share, asLines(share), kFormShareToken});

  // Replies that hold no value of any field's form.
  const std::vector<std::vector<std::string>> noValueLines = {
      {"ok"},
      {"Token: null"},
      {"Warning: deprecated", "Child Token: "},
      {"Child Token: <nil>"},
      {"Success"},
      {"u-"},
      {"Token: p-"},
      {"Access Key: x"},
      {"- Access ID: undefined", "- Access Key: []"},
      {"- Access ID: - Access Key:"},
      {"Token: \u00a0"},
      {"ROTATED TOKEN: [ ]"},
  };
  for (const auto& c : commands) {
    auto label = [&c](const std::string& what) {
      std::string words;
      for (const auto& a : c.args) words += (words.empty() ? "" : " ") + a;
      return words + ", " + what;
    };
    for (const auto& lines : noValueLines) {
      SCOPED_TRACE(label(lines.back()));
      gw_->SetRelay([lines](const AnyMap&) { return fake::FakeGateway::Success(lines); });
      auto r = Relayed(c.args);
      EXPECT_EQ(r.exitCode, 1) << r.out;
      EXPECT_NE(r.err.find("the reply holds no " + c.noun + "\n"), std::string::npos) << r.err;
      // What came is printed whole, as --json prints it (as the command
      // read it, where it reads its reply itself), and no line of its own.
      EXPECT_TRUE(r.out.starts_with("[\n") || r.out.starts_with("{\n")) << r.out;
    }
    // A record whose member is blank, Unicode's blanks, or a word that
    // stands for none.
    for (const std::string blank : {" ", "\u00a0\u3000", "null", "<nil>", "ok", "u-", "p-"}) {
      SCOPED_TRACE(label("a record of \"" + blank + "\""));
      const AnyMap whole = Obj(c.record);
      ASSERT_FALSE(whole.empty()) << c.record;
      // The first field the check names is the record's first member, by
      // name.
      AnyMap lacking = whole;
      lacking.begin()->second = Any::Of(blank);
      const std::string response = json::Marshal(Any::Of(lacking)).value_or("");
      gw_->SetRelay([response](const AnyMap&) { return ObjectReply(response); });
      auto r = Relayed(c.args);
      EXPECT_EQ(r.exitCode, 1) << r.out;
      EXPECT_NE(r.err.find("the reply holds no " + c.noun + "\n"), std::string::npos) << r.err;
    }
    {
      SCOPED_TRACE(label("its record"));
      gw_->SetRelay([record = c.record](const AnyMap&) { return ObjectReply(record); });
      auto r = Relayed(c.args);
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_NE(r.out.find(c.value), std::string::npos) << r.out;
    }
    {
      SCOPED_TRACE(label("its lines"));
      gw_->SetRelay([lines = c.lines](const AnyMap&) { return fake::FakeGateway::Success(lines); });
      auto r = Relayed(c.args);
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_NE(r.out.find(c.value), std::string::npos) << r.out;
    }
  }
}

// The controls: a whole reply on each road passes.
TEST_F(LackingHandOver, AWholeReplyPasses) {
  struct Control {
    Road road;
    std::vector<std::string> args;
    std::string response;  // relayed
    std::string printed;   // a piece of standard output
  };
  const std::vector<Control> controls = {
      {Road::Platform, {"uid-generate-token", "-n", "/uid"}, "", "Token: u-"},
      {Road::Platform, {"uid-create-child-token", "--uid-token", root_.token}, "", "Child Token: u-"},
      {Road::Platform, {"share-item", "-n", "/shared", "-a", "start", "--share-type", "token", "-t", "2h"}, "",
       "\"s_token\": \"s-"},
      {Road::Platform, {"auth-method", "create", "api-key", "-n", "/g"}, "", "- Access ID: p-"},
      {Road::Gateway, {"kmip-create-client", "-n", "new", "-p", dir_}, "", "Client key and certificate saved to: "},
      {Road::Relayed, {"uid-generate-token", "-n", "/uid"}, R"({"token":")" + kFormToken + R"("})", kFormToken},
      {Road::Relayed, {"uid-rotate-token", "--uid-token", "u-" + std::string(60, 'S')},
       R"({"token":")" + kFormToken + R"("})", "ROTATED TOKEN: [" + kFormToken + "]"},
      {Road::Relayed, {"reset-access-key", "-n", "/am"}, R"({"access_key":")" + kFormAccessKey + R"("})", kFormAccessKey},
      {Road::Relayed, {"share-item", "-n", "/shared", "-a", "start", "--share-type", "token", "-t", "2h"},
       R"({"s_token":")" + kFormShareToken + R"(","shared_token_id":"st-1"})", kFormShareToken},
      // A share by e-mail hands over no token.
      {Road::Relayed, {"share-item", "-n", "/shared", "-a", "start", "-e", "a@b.io", "-t", "2h"},
       R"({"sharing_url":"https://share.example/x"})", "https://share.example/x"},
      {Road::Relayed, {"kmip-create-client", "-n", "new2", "-p", dir_},
       R"({"id":"kc-00000000000000000000000000000079","key":"relayed key","certificate":"relayed cert"})",
       "Client key and certificate saved to: "},
  };
  for (const auto& c : controls) {
    SCOPED_TRACE(RoadName(c.road) + ": " + c.args[0]);
    ProcessResult r;
    if (c.road == Road::Relayed) {
      gw_->SetRelay([response = c.response](const AnyMap&) { return ObjectReply(response); });
      r = Relayed(c.args);
    } else {
      r = c.road == Road::Gateway ? Gw(c.args) : Run(c.args);
    }
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(c.printed), std::string::npos) << r.out;
  }
  EXPECT_EQ(fake::ReadAll(dir_ + "/new2.key"), "relayed key");
}

// The jq child of `pid` (a process whose parent it is) once it runs an
// expression, not merely waits: its state is R.
bool FilterRuns(pid_t pid) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string stat = fake::ReadAll(entry.path().string() + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 4 >= stat.size()) continue;
    const char state = stat[close + 2];
    const pid_t parent = static_cast<pid_t>(std::atoll(stat.c_str() + close + 4));
    if (parent == pid && state == 'R') return true;
  }
  return false;
}

// A terminating signal after the reply was read prints the record before
// the program ends by it: here while the filter runs over the record.
TEST_F(HandedOverSecret, ATerminatingSignalAfterTheReplyPrintsTheRecord) {
  const std::string relayedToken = "u-sEcr3tSg5Tq8Yc1Wd6Ks2Rv9" + std::string(36, 'G');
  gw_->SetRelay([relayedToken](const AnyMap&) {
    return fake::FakeGateway::Success({"ROTATED TOKEN: [" + relayedToken + "]"});
  });
  struct Case {
    std::string label;
    bool relayed;
    int sig;
  };
  for (const Case& c : std::vector<Case>{{"platform SIGTERM", false, SIGTERM},
                                         {"platform SIGINT", false, SIGINT},
                                         {"relayed SIGHUP", true, SIGHUP}}) {
    SCOPED_TRACE(c.label);
    const std::string token = c.relayed ? "u-" + std::string(60, 'S') : platform_->Uid().RootToken(root_.accessId);
    auto opts = Options();
    if (c.relayed) {
      std::erase(opts.unsetEnv, std::string("MORVELIN_GATEWAY_URL"));
      opts.env["MORVELIN_GATEWAY_URL"] = gw_->BaseUrl();
    }
    // The request is sent once the expression compiled; only then is a
    // running child the expression's run over the record, which never ends.
    const size_t sent = AllSent();
    auto p = fake::StartProcess(fake::MorvelinBinary(),
                                {"uid-rotate-token", "--uid-token", token, "--jq-expression", "until(false; .)"}, opts);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool running = false;
    while (!(running = AllSent() > sent && FilterRuns(p.pid())) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(running);
    kill(p.pid(), c.sig);
    auto r = p.Wait();
    EXPECT_EQ(r.exitCode, 128 + c.sig) << r.err;
    const std::string expected = c.relayed ? relayedToken : platform_->Uid().RootToken(root_.accessId);
    ASSERT_NE(expected, token);
    if (c.relayed) {
      EXPECT_NE(r.out.find(relayedToken), std::string::npos) << r.out;
      EXPECT_TRUE(r.out.starts_with("{\n  \"") || r.out.starts_with("[\n  \"")) << r.out;
    } else {
      EXPECT_EQ(Str(Obj(r.out), "token"), expected) << r.out;
    }
  }
}

// A terminating signal while the request is under way waits for its reply:
// the record it hands over prints before the program ends by the signal.
TEST_F(HandedOverSecret, ATerminatingSignalDuringTheRequestStillPrintsTheRecord) {
  const std::string relayedToken = "u-sEcr3tRq3Tq8Yc1Wd6Ks2Rv9" + std::string(36, 'Q');
  std::atomic<pid_t> pid{0};
  std::atomic<bool> signalled{false};
  // Sent once, by the fake, as the first request arrives; the second
  // (the rotation's acknowledgement) goes on.
  auto signalOnce = [&pid, &signalled] {
    while (pid.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!signalled.exchange(true)) kill(pid.load(), SIGTERM);
  };
  platform_->Auth().Server().BeforeReply("*", "/universal-identity-rotate",
                                         [&](const fake::RecordedRequest&) { signalOnce(); });
  gw_->SetRelay([&, relayedToken](const AnyMap&) {
    signalOnce();
    return fake::FakeGateway::Success({"ROTATED TOKEN: [" + relayedToken + "]"});
  });
  for (const bool relayed : {false, true}) {
    SCOPED_TRACE(relayed ? "relayed" : "platform");
    pid = 0;
    signalled = false;
    const std::string token = relayed ? "u-" + std::string(60, 'S') : platform_->Uid().RootToken(root_.accessId);
    auto opts = Options();
    if (relayed) {
      std::erase(opts.unsetEnv, std::string("MORVELIN_GATEWAY_URL"));
      opts.env["MORVELIN_GATEWAY_URL"] = gw_->BaseUrl();
    }
    auto p = fake::StartProcess(fake::MorvelinBinary(), {"uid-rotate-token", "--uid-token", token}, opts);
    pid = p.pid();
    auto r = p.Wait();
    EXPECT_TRUE(signalled.load());
    EXPECT_EQ(r.exitCode, 128 + SIGTERM) << r.err;
    const std::string expected = relayed ? relayedToken : platform_->Uid().RootToken(root_.accessId);
    ASSERT_NE(expected, token);
    EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
    EXPECT_TRUE(r.out.starts_with("{\n  \"") || r.out.starts_with("[\n  \"")) << r.out;
    EXPECT_NE(r.err.find("a second signal ends the program now, and the secret is lost\n"), std::string::npos)
        << r.err;
  }
  platform_->Auth().Server().BeforeReply("*", "/universal-identity-rotate", [](const fake::RecordedRequest&) {});
  gw_->SetRelay([](const AnyMap&) { return fake::FakeGateway::Success({}); });
}

}  // namespace
}  // namespace morvelin::e2e
