// The older flat rotated-secret commands through the program against the
// fake platform (targets, stored rotated secrets) and the fake gateway: the
// rotator-type table, the credentials type, the value by type and the
// remote-access checks by target type of gateway-create-rotated-secret.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rotated_secret_road.h"

namespace morvelin::e2e {
namespace {

constexpr const char* kSeed = R"([
  {"kind": "target", "name": "aws-t", "target_type": "aws"},
  {"kind": "target", "name": "ssh-t", "target_type": "ssh"},
  {"kind": "target", "name": "ldap-t", "target_type": "ldap"},
  {"kind": "target", "name": "mysql-t", "target_type": "mysql"},
  {"kind": "target", "name": "ali-t", "target_type": "alicloud"},
  {"kind": "target", "name": "azure-t", "target_type": "azure"},
  {"kind": "target", "name": "/t/one", "target_type": "ssh"},
  {"kind": "target", "name": "/t/two", "target_type": "ssh"},
  {"kind": "item", "name": "/u/other", "item_type": "ROTATED_SECRET", "item_metadata": "stored desc",
   "auto_rotate": true, "rotation_interval": 9,
   "item_general_info": {"rotated_secret_details": {"rotator_type": "odd-rotator", "rotation_hour": 5,
     "rotator_creds_type": "use-target-creds"}}},
  {"kind": "item", "name": "/u/target", "item_type": "ROTATED_SECRET",
   "item_general_info": {"rotated_secret_details": {"rotator_type": "target-rotator"}}},
  {"kind": "item", "name": "/u/azure", "item_type": "ROTATED_SECRET",
   "item_general_info": {"rotated_secret_details": {"rotator_type": "azure-storage-account-rotator",
     "rotator_creds_type": "use-target-creds"}}},
  {"kind": "item", "name": "/u/ldap", "item_type": "ROTATED_SECRET",
   "item_general_info": {"rotated_secret_details": {"rotator_type": "ldap-rotator"}}},
  {"kind": "item", "name": "/u/pass", "item_type": "ROTATED_SECRET",
   "item_general_info": {"rotated_secret_details": {"rotator_type": "user-pass-rotator"}}},
  {"kind": "item", "name": "/u/tvx", "item_type": "ROTATED_SECRET",
   "item_general_info": {"rotated_secret_details": {"rotator_type": "target-rotator"},
     "trellant_details": {"enable": true, "isolated": true, "host": ["h1", "h2"], "domain": "d"}}},
  {"kind": "target_item", "target_name": "ssh-t", "associated_name": "/u/tvx", "attributes": {"tvx": "true"}},
  {"kind": "target_item", "target_name": "/t/one", "associated_name": "/u/tvx", "attributes": {"tvx": "true"}}
])";

class FlatRotatedSecret : public RotatedSecretRoad {
 protected:
  FlatRotatedSecret() : RotatedSecretRoad(kSeed) {}
  std::vector<std::string> Create(const std::string& type, const std::vector<std::string>& more,
                                  const std::string& target = "ssh-t") {
    return Cmd({"gateway-create-rotated-secret", "--name", "/flat/rs", "--target-name", target, "--rotator-type",
                type},
               more);
  }
  AnyMap Created(const std::vector<std::string>& args) {
    auto r = Run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return LastCreate();
  }
};

TEST_F(FlatRotatedSecret, RotatorTypesAreSentByTheirStoredNames) {
  struct Case {
    std::string word;
    std::vector<std::string> more;
    std::string stored, value;
  } cases[] = {
      {"password", {"--rotated-username", "u", "--rotated-password", "s3cr3t-Fy5Kw9Tb3N"}, "user-pass-rotator",
       R"({"password":"s3cr3t-Fy5Kw9Tb3N","username":"u"})"},
      {"user-pass-rotator", {"--ssh-username", "old", "--ssh-password", "pw"}, "user-pass-rotator",
       R"({"password":"pw","username":"old"})"},
      {"api-key", {"--api-id", "id", "--api-key", "k"}, "api-key-rotator", R"({"password":"k","username":"id"})"},
      {"api-key-rotator", {"--app-id", "app", "--authentication-credentials", "use-target-creds"},
       "api-key-rotator", R"({"application_id":"app"})"},
      {"ldap", {"--rotated-username", "u", "--rotated-password", "p", "--user-dn", "dc=x"}, "ldap-rotator",
       R"({"ldap_payload":{"ldap_user_dn":"dc=x"},"password":"p","username":"u"})"},
      {"custom", {"--custom-payload", "pl"}, "custom-rotator", R"({"payload":"pl"})"},
      {"target", {}, "target-rotator", "{}"},
      {"azure-storage-account",
       {"--storage-account-key-name", "kerb2", "--authentication-credentials", "use-target-creds"},
       "azure-storage-account-rotator", R"({"username":"kerb2"})"},
      // {"k":1} in base64.
      {"service-account", {"--gcp-key", "eyJrIjoxfQ==", "--gcp-service-account-email", "e@x"},
       "service-account-rotator", R"({"service_account_email":"e@x","service_account_key":"{\"k\":1}"})"},
      // With the target's credentials and both names, no key is needed.
      {"service-account",
       {"--authentication-credentials", "use-target-creds", "--gcp-service-account-email", "e@x",
        "--gcp-service-account-key-id", "k1"},
       "service-account-rotator", R"({"service_account_email":"e@x","service_account_key_id":"k1"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    auto body = Created(Create(c.word, c.more));
    EXPECT_EQ(Text(Member(body, "rotated_secret_details"), "rotator_type"), "\"" + c.stored + "\"");
    EXPECT_EQ(Text(body, "value"), c.value);
  }
  auto r = Run(Create("password", {"--rotated-username", "u", "--rotated-password", "s3cr3t-Fy5Kw9Tb3N"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "A new rotated secret named /flat/rs was successfully created\n");
}

TEST_F(FlatRotatedSecret, CredentialsType) {
  struct Case {
    std::vector<std::string> more;
    std::string creds;
  } cases[] = {
      {{}, "use-self-creds"},
      {{"--authentication-credentials", "use-target-creds"}, "use-target-creds"},
      // The deprecated flag wins.
      {{"--rotator-creds-type", "use-self-creds", "--authentication-credentials", "use-target-creds"},
       "use-self-creds"},
      {{"--rotator-creds-type", "use-target-creds"}, "use-target-creds"},
  };
  for (const auto& c : cases) {
    auto body = Created(Create("target", c.more));
    EXPECT_EQ(Text(Member(body, "rotated_secret_details"), "rotator_creds_type"), "\"" + c.creds + "\"");
  }
  // A custom rotator always uses its own credentials.
  auto custom = Created(Create("custom", {"--custom-payload", "p", "--authentication-credentials", "use-target-creds"}));
  EXPECT_EQ(Text(Member(custom, "rotated_secret_details"), "rotator_creds_type"), R"("use-self-creds")");
}

TEST_F(FlatRotatedSecret, RefusalsBeforeAnythingIsSent) {
  ExpectRefused({
      {Create("target", {"--rotator-creds-type", "use-self-cred"}), "invalid rotator_creds_type use-self-cred"},
      {Create("target", {"--authentication-credentials", "mine"}), "invalid rotator_creds_type mine"},
      {Create("Password", {}), "invalid rotator-type Password"},
      {Create("password", {"--rotated-password", "s3cr3t-Fy5Kw9Tb3N"}), "rotated-username is required."},
      {Create("api-key", {"--api-key", "s3cr3t-Fy5Kw9Tb3N"}), "api-id is required."},
      {Create("api-key", {"--api-id", "i"}), "api-key is required."},
      {Create("api-key", {"--api-id", "i", "--api-key", "s3cr3t-Fy5Kw9Tb3N", "--app-id", "a"}),
       "app-id can only be used with authentication-credentials=use-target-creds."},
      {Create("ldap", {"--rotated-password", "s3cr3t-Fy5Kw9Tb3N"}), "rotated-username is required."},
      {Create("ldap", {"--rotated-username", "u"}), "rotated-password is required."},
      {Create("ldap", {"--rotated-username", "u", "--rotated-password", "s3cr3t-Fy5Kw9Tb3N"}), "User Dn is required."},
      {Create("custom", {}), "custom-payload is required."},
      {Create("service-account", {"--gcp-service-account-email", "e@x", "--gcp-service-account-key-id", "k1"}),
       "Missing service account key"},
      {Create("service-account", {"--authentication-credentials", "use-target-creds", "--gcp-service-account-email",
                                  "e@x"}),
       "Missing service account key"},
      {Create("azure-storage-account", {"--storage-account-key-name", "key1"}),
       "azure storage account rotator can only be used with use-target-creds"},
      {Create("azure-storage-account",
              {"--storage-account-key-name", "KEY1", "--authentication-credentials", "use-target-creds"}),
       "storage-account-key-name is required to be one of [key1/key2/kerb1/kerb2]"},
            {Create("target", {"--grace-rotation", "maybe"}),
       "invalid parameter value - grace-rotation should be true or false"},
      {Create("target", {"--lock-during-tvx-session", "sometimes"}),
       "sometimes is not a valid value for lock-during-tvx-session"},
      {Create("target", {"--secure-access-web-browsing", "--secure-access-web-proxy"}),
       "Please select one of the following options: web-browsing or web-proxy"},
      {Create("target", {"--delete-protection", "yes-please"}),
       "invalid delete-protection. Valid options [true, false]"},
      {Create("target", {"--auto-rotate", "sometimes"}), "bad auto-rotate value 'sometimes': must be true/false"},
  });
}

TEST_F(FlatRotatedSecret, PasswordAskedOnAConsoleAndRequiredWhenRelayed) {
  auto r = RunOnTerminal(Create("password", {"--rotated-username", "u"}), Options(), {{"Password:", "typed-pw-Rc7Hm2Xq5L\n"}});
  ASSERT_EQ(r.second, 0) << r.first;
  EXPECT_EQ(r.first.find("typed-pw-Rc7Hm2Xq5L"), std::string::npos) << "the password was echoed: " << r.first;
  EXPECT_EQ(Text(LastCreate(), "value"), R"({"password":"typed-pw-Rc7Hm2Xq5L","username":"u"})");
  // With the target's credentials nothing is asked.
  auto target = Created(Create("password", {"--rotated-username", "u", "--authentication-credentials",
                                            "use-target-creds"}));
  EXPECT_EQ(Text(target, "value"), R"({"username":"u"})");
}

TEST_F(FlatRotatedSecret, RotationDescriptionAndProtection) {
  auto body = Created(Create("custom", {"--custom-payload", "p", "--auto-rotate", "TRUE", "--rotation-interval", "30",
                                        "--metadata", "old", "--description", "new", "--delete-protection", "true"}));
  const AnyMap d = Member(body, "rotated_secret_details");
  EXPECT_EQ(Text(d, "auto_rotate"), "true");
  EXPECT_EQ(Text(d, "rotation_interval"), "30");
  EXPECT_EQ(Text(d, "rotation_interval_min"), "true");
  EXPECT_EQ(Text(body, "metadata"), R"("new")");
  EXPECT_EQ(Text(body, "delete_protection"), "true");
  // An interval without auto-rotation is not read.
  auto plain = Created(Create("target", {"--rotation-interval", "nine", "--metadata", "old"}));
  EXPECT_EQ(Text(Member(plain, "rotated_secret_details"), "rotation_interval"), "<absent>");
  EXPECT_EQ(Text(plain, "metadata"), R"("old")");
}

TEST_F(FlatRotatedSecret, RemoteAccessByTargetType) {
  ExpectRefused({
      {Create("target", {"--secure-access-enable", "true"}, "aws-t"),
       "missing required parameter - secure-access-aws-account-id"},
      {Create("target", {"--secure-access-enable", "true", "--host-provider", "target", "--target", "t1"}, "ssh-t"),
       "missing required parameter - secure-access-host"},
      {Create("target", {"--secure-access-enable", "true", "--secure-access-host", "h", "--target", "t1"}, "ldap-t"),
       "cannot create with both explicit hosts and a target specified"},
      {Create("target",
              {"--secure-access-enable", "true", "--secure-access-host", "h", "--secure-access-web"}, "mysql-t"),
       "missing required parameter - secure-access-db-name"},
      {Create("target", {"--secure-access-enable", "true"}, "ali-t"),
       "failed to build rotated secret details: invalid TVX options: trellant is not supported for alicloud "
       "rotated secrets"},
      {Create("target", {"--secure-access-enable", "true"}, "none-t"), "failed to get target: none-t"},
  });
  // "True" is not "true": no record, no target read.
  auto off = Created(Create("target", {"--secure-access-enable", "True"}, "none-t"));
  EXPECT_EQ(Text(off, "trellant_details"), "<absent>");

  auto body = Created(Create("target",
                             {"--secure-access-enable", "true", "--secure-access-host", "h1", "--secure-access-host",
                              "h2", "--secure-access-bastion-issuer", "/iss", "--secure-access-rdp-domain", "dom",
                              "--secure-access-url", "https://u", "--secure-access-web-proxy",
                              "--secure-access-disable-concurrent-connections", "--rotate-after-disconnect", "15",
                              "--lock-during-tvx-session", "true"},
                             "ldap-t"));
  const AnyMap t = Member(body, "trellant_details");
  EXPECT_EQ(Text(t, "enable"), "true");
  EXPECT_EQ(Text(t, "host"), R"(["h1","h2"])");
  EXPECT_EQ(Text(t, "bastion_issuer"), R"("/iss")");
  EXPECT_EQ(Text(t, "is_cli"), "true");
  EXPECT_EQ(Text(t, "category"), R"("rdp")");
  EXPECT_EQ(Text(t, "domain"), R"("dom")");
  EXPECT_EQ(Text(t, "web_proxy"), "true");
  EXPECT_EQ(Text(t, "region"), R"("us-east-2")");
  EXPECT_EQ(Text(t, "block_concurrent_connections"), "true");
  EXPECT_EQ(Text(t, "rotate_after_disconnect"), "true");
  EXPECT_EQ(Text(t, "rotate_after_disconnect_delay_mins"), "15");
  EXPECT_EQ(Text(t, "lock_during_tvx_session"), "true");

  auto ssh = Created(Create("target", {"--secure-access-enable", "true", "--secure-access-host", "h"}, "ssh-t"));
  EXPECT_EQ(Text(Member(ssh, "trellant_details"), "is_web"), "true");
}

// ---- update-rotated-secret ----

std::vector<std::string> Update(const std::string& name, std::vector<std::string> more = {}) {
  std::vector<std::string> args{"update-rotated-secret", "--name", name};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST_F(FlatRotatedSecret, UpdateSendsBackTheStoredSettings) {
  auto r = Run(Cmd(Update("/u/other")));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "The rotated secret /u/other was successfully updated\n");
  const AnyMap body = LastUpdate();
  const AnyMap d = Member(body, "rotated_secret_details");
  EXPECT_EQ(Text(body, "metadata"), R"("stored desc")");
  EXPECT_EQ(Text(body, "new_name"), R"("/u/other")");
  EXPECT_EQ(Text(d, "rotation_hour"), "5");
  EXPECT_EQ(Text(d, "auto_rotate"), "true");
  EXPECT_EQ(Text(d, "rotation_interval"), "<absent>");
  // Not given, the credentials type stays the stored one.
  EXPECT_EQ(Text(d, "rotator_creds_type"), R"("use-target-creds")");
  EXPECT_EQ(Text(body, "new_secret_value"), "<absent>");
  EXPECT_EQ(Text(body, "trellant_details"), "<absent>");
  EXPECT_EQ(Text(body, "create_new_version"), "<absent>");

  ASSERT_EQ(Run(Cmd(Update("/u/target", {"--rotator-creds-type", "use-self-creds", "--auto-rotate", "true"}))).exitCode,
            0);
  const AnyMap target = LastUpdate();
  EXPECT_EQ(Text(target, "new_secret_value"), "{}");
  EXPECT_EQ(Text(Member(target, "rotated_secret_details"), "rotator_creds_type"), R"("use-self-creds")");

  // An Azure storage-account secret keeps its credentials type.
  ASSERT_EQ(Run(Cmd(Update("/u/azure", {"--storage-account-key-name", "key2"}))).exitCode, 0);
  EXPECT_EQ(Text(LastUpdate(), "new_secret_value"), R"({"username":"key2"})");

  // An API id and key replace a user-password value.
  ASSERT_EQ(Run(Cmd(Update("/u/pass", {"--api-id", "i", "--api-key", "k", "--rotated-password", "p"}))).exitCode, 0);
  EXPECT_EQ(Text(LastUpdate(), "new_secret_value"), R"({"password":"k","username":"i"})");

  ASSERT_EQ(Run(Cmd(Update("/u/target", {"--new-version"}))).exitCode, 0);
  EXPECT_EQ(Text(LastUpdate(), "create_new_version"), "true");
  ASSERT_EQ(Run(Cmd(Update("/u/target", {"--new-version", "--keep-prev-version", "false"}))).exitCode, 0);
  EXPECT_EQ(Text(LastUpdate(), "create_new_version"), "false");
}

TEST_F(FlatRotatedSecret, UpdateRefusals) {
  ExpectRefused({
      {Cmd(Update("/u/ldap", {"--rotated-password", "s3cr3t-Fy5Kw9Tb3N", "--user-dn", "dc=x"})), "rotated-username is required."},
      {Cmd(Update("/u/ldap", {"--rotated-username", "u", "--rotated-password", "s3cr3t-Fy5Kw9Tb3N"})), "User Dn is required."},
      {Cmd(Update("/u/azure", {"--rotator-creds-type", "use-self-creds", "--storage-account-key-name", "key1"})),
       "azure storage account rotator can only be used with use-target-creds"},
      {Cmd(Update("/u/target", {"--keep-prev-version", "maybe"})), "invalid keep-prev-version. Valid options [true, false]"},
      {Cmd(Update("/u/tvx", {"--secure-access-web-proxy", "true"})),
       "Please select one of the following options: web-browsing or web-proxy"},
      {Cmd(Update("/u/tvx", {"--secure-access-enable", "true", "--secure-access-host", "h", "--target", "/t/one"})),
       "cannot create with both explicit hosts and a target specified"},
  });
}

TEST_F(FlatRotatedSecret, UpdateLaysTheFlagsOverTheStoredRemoteAccess) {
  // Off: laid over and sent disabled, no check.
  ASSERT_EQ(Run(Cmd(Update("/u/tvx", {"--secure-access-enable", "false", "--secure-access-web-proxy", "true"}))).exitCode,
            0);
  AnyMap t = Member(LastUpdate(), "trellant_details");
  EXPECT_EQ(Text(t, "enable"), "<absent>");
  EXPECT_EQ(Text(t, "web_proxy"), "true");
  EXPECT_EQ(Text(t, "isolated"), "true");

  // A host provider of targets alone clears the stored hosts; "True" is not true.
  ASSERT_EQ(Run(Cmd(Update("/u/tvx", {"--host-provider", "target", "--secure-access-allow-external-user", "True"})))
                .exitCode,
            0);
  t = Member(LastUpdate(), "trellant_details");
  EXPECT_EQ(Text(t, "host"), "<absent>");
  EXPECT_EQ(Text(t, "enable"), "true");
  EXPECT_EQ(Text(t, "allow_providing_external_username"), "<absent>");

  // On: the first remote-access association stands for the rotation target
  // (ssh), whose hosts rule applies to the merged record.
  auto noHosts = Run(Cmd(Update("/u/tvx", {"--secure-access-enable", "true", "--host-provider", "explicit",
                                           "--secure-access-web-browsing", "false", "--target", "/t/two"})));
  EXPECT_EQ(noHosts.exitCode, 1);
  EXPECT_NE(noHosts.err.find("cannot create with host provider that is explicit with empty host names"),
            std::string::npos)
      << noHosts.err;

  // Targets as host provider: sent, then the associations follow the targets.
  auto r = Run(Cmd(Update("/u/tvx", {"--secure-access-enable", "true", "--host-provider", "target", "--target",
                                     "/t/two"})));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  t = Member(LastUpdate(), "trellant_details");
  EXPECT_EQ(Text(t, "targets"), R"(["/t/two"])");
  EXPECT_EQ(Text(t, "is_web"), "true");
  auto described = Run({"describe-item", "--name", "/u/tvx", "--json"});
  EXPECT_NE(described.out.find("/t/two"), std::string::npos) << described.out;

  // A failed repair ends the command; the update stays applied.
  platform_->FailObjectOpWhen("CreateTargetItemAssoc", [](const fake::RecordedRequest&) { return true; },
                              fake::Reply::Json(500, R"({"error":"store down"})"));
  const size_t before = Sent();
  auto failed = Run(Cmd(Update("/u/tvx", {"--secure-access-enable", "true", "--host-provider", "target", "--target",
                                          "/t/one", "--target", "/t/new"})));
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_NE(failed.err.find("failed to create tvx target associations: "), std::string::npos) << failed.err;
  EXPECT_EQ(Sent(), before + 1);
}

}  // namespace
}  // namespace morvelin::e2e
