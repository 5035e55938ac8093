// A secret that a request makes and only its reply carries (a KMIP client's
// new private key, a rotated universal-identity token) is never lost: what
// can be checked before the request (the output folder, the name its files
// take, the flag values) refuses the run with no request sent, and a write
// that fails only after the request still prints the secret on standard
// output, as text and with --json, while the run fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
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
  fake::FakeUidTokens::Root root_;
};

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
  std::string token = root_.token;
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "--json" : "text");
    const std::string dir = home_.path() + "/tokens-" + std::to_string(json);
    std::filesystem::create_directories(dir);
    platform_->Auth().Server().BeforeReply("*", "/universal-identity-rotate",
                                           [dir](const fake::RecordedRequest&) { TakeAwayFolder(dir); });
    std::vector<std::string> args{"uid-rotate-token", "--uid-token", token, "-o", dir + "/new.token"};
    if (json) args.push_back("--json");
    auto r = Run(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("failed to write universal identity child token to file: "), std::string::npos) << r.err;
    const std::string rotated = platform_->Uid().RootToken(root_.accessId);
    ASSERT_NE(rotated, token);
    if (json) {
      EXPECT_EQ(Str(Obj(r.out), "token"), rotated) << r.out;
    } else {
      EXPECT_EQ(r.out, "ROTATED TOKEN: [" + rotated + "]\n");
    }
    token = rotated;
    std::filesystem::remove(dir);
  }
}

}  // namespace
}  // namespace morvelin::e2e
