// A reply that says part of the work failed fails the command: the reply is
// still printed, standard error names what failed, and the run exits 1. A
// share that some addresses did not take is no failure of the share: the
// reply is printed, one line on standard error names what failed, exit 0.
// So is a renewal whose provisioning did not all take, on every output
// form.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gateway_road.h"

namespace morvelin::e2e {
namespace {

class PartialOutcome : public GatewayConfig {};

TEST_F(PartialOutcome, APartialReplyFailsTheCommand) {
  struct Case {
    std::vector<std::string> args;
    std::string method, path, reply;
    int status;
    std::string printed;  // a member of the printed reply
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"move-objects", "-s", "/a", "-t", "/b"},
       "PUT",
       "/move-objects",
       R"({"moved_count":3,"failed_count":2,"error":"permission Vb7n denied"})",
       200,
       "permission Vb7n denied",
       "failed to move 2 of the objects from /a to /b: permission Vb7n denied\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.path);
    platform_->Account().Server().Route(c.method, c.path, fake::Reply::Json(c.status, c.reply));
    auto r = Run(c.args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find(c.printed), std::string::npos) << r.out;
    EXPECT_EQ(r.err, c.err);
  }
  // A reply without failures is a success.
  platform_->Account().Server().Route("PUT", "/move-objects", fake::Reply::Json(200, R"({"moved_count":3})"));
  auto r = Run({"move-objects", "-s", "/a", "-t", "/b"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("Object(s) moved successfully from"), std::string::npos) << r.out;
}

TEST_F(PartialOutcome, AShareSomeAddressesDidNotTakeIsPrintedAndSaidOnOneLine) {
  Put("/shared/db", "v");
  struct Case {
    std::vector<std::string> args;
    std::string method, path, reply;
    int status;
    std::string printed;  // a member of the printed reply
    std::string err;      // the whole of standard error
  };
  const std::vector<Case> cases = {
      {{"share-item", "-n", "/shared/db", "-a", "start", "-e", "bob@example.com", "-t", "60m"},
       "POST",
       "/share-items",
       R"({"sharing_url":"https://share.example/Lk8vQ2","email_error":{"bob@example.com":"mailbox Zr5tW9 unavailable"}})",
       200,
       "https://share.example/Lk8vQ2",
       "warning: could not share the item /shared/db with 1 of the addresses: \"bob@example.com\": \"mailbox Zr5tW9 "
       "unavailable\"\n"},
      // The platform's text stays on the one line.
      {{"share-item", "-n", "/shared/db", "-a", "start", "-e", "bob@example.com", "-e", "eve@example.com", "-t", "2h"},
       "POST",
       "/share-items",
       R"({"sharing_url":"https://share.example/Pq4mX7","email_error":{"bob@example.com":"no\nsuch Wd3k","eve@example.com":"quota Jf8s"}})",
       200,
       "https://share.example/Pq4mX7",
       "warning: could not share the item /shared/db with 2 of the addresses: \"bob@example.com\": \"no\\nsuch "
       "Wd3k\"; \"eve@example.com\": \"quota Jf8s\"\n"},
      {{"share-item", "-n", "/shared/db", "-a", "stop", "-e", "bob@example.com"},
       "DELETE",
       "/share-items",
       R"({"items_error":[{"item_name":"/shared/db","errors":[{"email":"bob@example.com","error":"not Hq3x shared"}]}]})",
       202,
       "not Hq3x shared",
       "warning: could not stop sharing the item /shared/db with 1 of the addresses: \"bob@example.com\": \"not Hq3x "
       "shared\"\n"},
      {{"share-item", "-n", "/shared/db", "-a", "stop", "--share-type", "token", "-s", "st-Rk2v9Q"},
       "DELETE",
       "/share-items",
       R"({"items_error":[{"item_name":"/shared/db","errors":[{"token":"st-Rk2v9Q","error":"expired Nc5t"}]}]})",
       202,
       "expired Nc5t",
       "warning: could not stop sharing the item /shared/db with 1 of the tokens: \"st-Rk2v9Q\": \"expired Nc5t\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[4] + " " + c.args[6]);
    platform_->Account().Server().Route(c.method, c.path, fake::Reply::Json(c.status, c.reply));
    auto r = Run(c.args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(c.printed), std::string::npos) << r.out;
    EXPECT_EQ(r.err, c.err);
  }
  // Relayed whole to a gateway, the reply it hands back is printed and told
  // of alike.
  for (const auto& c : cases) {
    SCOPED_TRACE("relayed " + c.args[4] + " " + c.args[6]);
    const std::string reply = c.reply;
    gw_->SetRelay([reply](const AnyMap&) { return ObjectReply(reply); });
    auto r = Relayed(c.args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(c.printed), std::string::npos) << r.out;
    EXPECT_EQ(r.err, c.err);
  }
  // A share every address took says nothing on standard error.
  platform_->Account().Server().Route("POST", "/share-items",
                                      fake::Reply::Json(200, R"({"sharing_url":"https://share.example/Tz6b"})"));
  auto r = Run({"share-item", "-n", "/shared/db", "-a", "start", "-e", "bob@example.com", "-t", "60m"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("https://share.example/Tz6b"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
}

// A renewed certificate whose provisioning did not all take is a renewal
// that succeeded: the text output tells each target on its own line, in
// the words of what failed (a schedule not made, a target not reached);
// the JSON output and a filter's output hold only the result, and one line
// on standard error tells the same, the gateway's texts quoted on it. A line
// end in a gateway's text is shown escaped on either stream: it begins no
// line of its own.
TEST_F(PartialOutcome, ARenewalTellsTheProvisioningThatDidNotTakeOnEveryForm) {
  const std::string cert = "-----BEGIN CERTIFICATE-----\nMIIBrenewedQz7Kp\n-----END CERTIFICATE-----\n";
  const std::string reply = R"({"cert":)" + json::Marshal(Any::Of(cert)).value_or("") +
                            R"(,"item_id":"11","provisioning_schedule_errors":["web: schedule Kv4p refused"],)"
                            R"("provisioning_errors":["db: gateway\nWn8s unreachable"]})";
  gw_->SetRelay([reply](const AnyMap&) { return ObjectReply(reply); });
  const std::string told =
      "warning: provisioning was not scheduled for \"web: schedule Kv4p refused\"; the renewed certificate was not "
      "provisioned to \"db: gateway\\nWn8s unreachable\". Run provision-certificate to provision it now\n";
  struct Form {
    std::vector<std::string> flags;
    std::string err;
    std::function<void(const std::string& out)> check;
  };
  const std::vector<Form> forms = {
      {{},
       "",
       [&](const std::string& out) {
         EXPECT_EQ(out, "PKI certificate successfully created: " + cert +
                            "Warning: provisioning was not scheduled for web: schedule Kv4p refused. Run "
                            "provision-certificate to provision it now\n"
                            "Warning: the renewed certificate was not provisioned to db: gateway\\nWn8s unreachable. "
                            "Run provision-certificate to provision it now\n");
       }},
      {{"--json"},
       told,
       [&](const std::string& out) {
         auto doc = Obj(out);
         EXPECT_EQ(Str(doc, "cert"), cert) << out;
         EXPECT_EQ(Str(doc, "item_id"), "11") << out;
         EXPECT_NE(out.find("\"web: schedule Kv4p refused\""), std::string::npos) << out;
         EXPECT_NE(out.find("\"db: gateway\\nWn8s unreachable\""), std::string::npos) << out;
       }},
      {{"--jq-expression", ".item_id"}, told, [](const std::string& out) { EXPECT_EQ(out, "11\n"); }},
  };
  for (const auto& f : forms) {
    SCOPED_TRACE(f.flags.empty() ? "text" : f.flags[0]);
    std::vector<std::string> args{"renew-certificate", "-n", "/c"};
    args.insert(args.end(), f.flags.begin(), f.flags.end());
    auto r = Relayed(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    f.check(r.out);
    EXPECT_EQ(r.err, f.err);
  }
  // A gateway that ran the renewal and printed its text output: its
  // warning lines are told again, and are no part of the certificate.
  gw_->SetRelay([](const AnyMap&) {
    return fake::FakeGateway::Success({"PKI certificate successfully created: -----BEGIN CERTIFICATE-----",
                                       "MIIBrenewedQz7Kp", "-----END CERTIFICATE-----",
                                       "Warning: provisioning was not scheduled for web: schedule Kv4p refused. Run "
                                       "provision-certificate to provision it now",
                                       "Warning: the renewed certificate was not provisioned to db: gateway Wn8s "
                                       "unreachable. Run provision-certificate to provision it now"});
  });
  auto lines = Relayed({"renew-certificate", "-n", "/c", "--json"});
  EXPECT_EQ(lines.exitCode, 0) << lines.err;
  auto doc = Obj(lines.out);
  EXPECT_EQ(Str(doc, "cert").find("Warning"), std::string::npos) << lines.out;
  EXPECT_NE(Str(doc, "cert").find("MIIBrenewedQz7Kp"), std::string::npos) << lines.out;
  EXPECT_EQ(lines.err,
            "warning: provisioning was not scheduled for \"web: schedule Kv4p refused\"; the renewed certificate was "
            "not provisioned to \"db: gateway Wn8s unreachable\". Run provision-certificate to provision it now\n");
  lines = Relayed({"renew-certificate", "-n", "/c"});
  EXPECT_EQ(lines.exitCode, 0) << lines.err;
  EXPECT_TRUE(lines.out.ends_with("-----END CERTIFICATE-----"
                                  "Warning: provisioning was not scheduled for web: schedule Kv4p refused. Run "
                                  "provision-certificate to provision it now\n"
                                  "Warning: the renewed certificate was not provisioned to db: gateway Wn8s unreachable. "
                                  "Run provision-certificate to provision it now\n"))
      << lines.out;
  EXPECT_EQ(lines.err, "");

  // A renewal whose provisioning all took says nothing on standard error.
  const std::string took = R"({"cert":)" + json::Marshal(Any::Of(cert)).value_or("") + R"(,"item_id":"11"})";
  gw_->SetRelay([took](const AnyMap&) { return ObjectReply(took); });
  for (const auto& f : forms) {
    std::vector<std::string> args{"renew-certificate", "-n", "/c"};
    args.insert(args.end(), f.flags.begin(), f.flags.end());
    auto r = Relayed(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
}  // namespace morvelin::e2e
