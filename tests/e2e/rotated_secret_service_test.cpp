// The other database kinds (MongoDB, Cassandra, SAP HANA, Aerospike, Redis),
// F5 BIG-IP and the API-key service kinds (OpenAI, Okta, Docker Hub) through
// the real binary against the fake platform and a fake gateway: the values
// and details sent, the order of the checks and the refusals that stop a
// command before anything is sent.
#include "rotated_secret_road.h"

namespace morvelin::e2e {
namespace {

class RotatedSecretService : public RotatedSecretRoad {
 protected:
  RotatedSecretService() : RotatedSecretRoad(kSeed) {}
  static constexpr const char* kSeed = R"([
      {"kind": "target", "name": "mongo", "target_type": "mongodb"},
      {"kind": "target", "name": "cass", "target_type": "cassandra"},
      {"kind": "target", "name": "hana", "target_type": "hanadb"},
      {"kind": "target", "name": "aero", "target_type": "aerospike"},
      {"kind": "target", "name": "redis", "target_type": "redis"},
      {"kind": "target", "name": "f5", "target_type": "f5-big-ip"},
      {"kind": "target", "name": "oai", "target_type": "openai"},
      {"kind": "target", "name": "okta", "target_type": "okta"},
      {"kind": "target", "name": "dh", "target_type": "dockerhub"},
      {"kind": "target", "name": "hv", "target_type": "hashi_vault"},
      {"kind": "target", "name": "spl", "target_type": "splunk"},
      {"kind": "item", "name": "/s/hv", "item_type": "ROTATED_SECRET", "item_sub_type": "hashi-vault",
       "item_general_info": {"rotated_secret_details": {"rotator_type": "target-rotator"},
                             "password_policy": {"password_length": 24, "use_numbers": true}}},
      {"kind": "item", "name": "/s/tok", "item_type": "ROTATED_SECRET", "item_sub_type": "splunk",
       "item_general_info": {"rotated_secret_details": {"rotator_type": "token-rotator"}}},
      {"kind": "item", "name": "/s/hec", "item_type": "ROTATED_SECRET", "item_sub_type": "splunk",
       "item_general_info": {"rotated_secret_details": {"rotator_type": "hec-token-rotator"}}},
      {"kind": "item", "name": "/s/spw", "item_type": "ROTATED_SECRET", "item_sub_type": "splunk",
       "item_general_info": {"rotated_secret_details": {"rotator_type": "user-pass-rotator"}}},
      {"kind": "item", "name": "/s/oai", "item_type": "ROTATED_SECRET", "item_sub_type": "openai",
       "item_general_info": {"rotated_secret_details": {"rotator_type": "api-key-rotator",
                                                        "rotator_creds_type": "use-self-creds"}}},
      {"kind": "item", "name": "/s/okta", "item_type": "ROTATED_SECRET", "item_sub_type": "okta",
       "item_general_info": {"rotated_secret_details": {"rotator_type": "user-pass-rotator",
                                                        "rotator_creds_type": "use-target-creds"}}},
      {"kind": "item", "name": "/s/dh", "item_type": "ROTATED_SECRET", "item_sub_type": "dockerhub",
       "item_general_info": {"rotated_secret_details": {"rotator_type": "target",
                                                        "rotator_creds_type": "use-self-creds"}}},
      {"kind": "item", "name": "/s/cass", "item_type": "ROTATED_SECRET", "item_sub_type": "cassandra",
       "item_general_info": {"rotated_secret_details": {"rotator_type": "target-rotator"}}}
    ])";
  static AnyMap Details(const AnyMap& body, const std::string& key = "rotated_secret_details") {
    return Member(body, key);
  }
  // Runs a command that must succeed and returns the body the gateway got.
  AnyMap Created(const std::vector<std::string>& args) {
    auto r = Run(Cmd(args));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return LastCreate();
  }
  AnyMap Updated(const std::vector<std::string>& args) {
    auto r = Run(Cmd(args));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "The rotated secret " + args[3 + 1] + " was successfully updated\n");
    return LastUpdate();
  }
};

TEST_F(RotatedSecretService, PasswordFamilySendsTheKindsTargetType) {
  struct Case {
    std::string kind, target, targetType;
  } cases[] = {
      {"mongodb", "mongo", "mongodb"}, {"cassandra", "cass", "cassandra"}, {"hanadb", "hana", "hanadb"},
      {"aerospike", "aero", "aerospike"}, {"redis", "redis", "redis"},     {"f5-big-ip", "f5", "f5-big-ip"},
  };
  for (const auto& c : cases) {
    auto r = Run(Cmd({"rotated-secret", "create", c.kind, "--name", "/s/new", "--target-name", c.target,
                      "--rotator-type", "password", "--rotated-username", "u", "--rotated-password", "p"}));
    ASSERT_EQ(r.exitCode, 0) << c.kind << ": " << r.err;
    EXPECT_EQ(r.out, "A new rotated secret named /s/new was successfully created\n");
    auto body = LastCreate();
    EXPECT_EQ(Text(body, "value"), R"({"password":"p","username":"u"})") << c.kind;
    EXPECT_EQ(Text(Details(body), "rotator_target_type"), "\"" + c.targetType + "\"") << c.kind;
    EXPECT_EQ(Text(Details(body), "rotator_type"), "\"user-pass-rotator\"") << c.kind;
    EXPECT_EQ(Text(Details(body), "rotator_creds_type"), "\"use-self-creds\"") << c.kind;
    EXPECT_EQ(Text(body, "trellant_details"), "<absent>") << c.kind;
  }
  // A target rotator needs no user and sends an empty value; with the
  // target's credentials the password is neither asked nor required.
  auto t = Created({"rotated-secret", "create", "redis", "--name", "/s/t", "--target-name", "redis",
                    "--rotator-type", "target"});
  EXPECT_EQ(Text(t, "value"), "{}");
  auto onConsole = RunOnTerminal(
      Cmd({"rotated-secret", "create", "hanadb", "--name", "/s/h", "--target-name", "hana", "--rotator-type",
           "password", "--rotated-username", "u", "--authentication-credentials", "use-target-creds"}),
      Options(), {});
  ASSERT_EQ(onConsole.second, 0) << onConsole.first;
  EXPECT_EQ(onConsole.first.find("Password:"), std::string::npos) << onConsole.first;
  EXPECT_EQ(Text(LastCreate(), "value"), R"({"username":"u"})");

  // F5 BIG-IP has no update command.
  auto f5 = Run(Cmd({"rotated-secret", "update", "f5-big-ip", "--name", "/s/cass"}));
  EXPECT_NE(f5.exitCode, 0);
  EXPECT_EQ(Sent(), 8u);
}

TEST_F(RotatedSecretService, PasswordFamilyAsksAMissingPasswordOnce) {
  constexpr const char* kPassword = "pr0mpted-Secret";
  auto c = RunOnTerminal(Cmd({"rotated-secret", "create", "cassandra", "--name", "/s/p", "--target-name",
                              "cass", "--rotator-type", "password", "--rotated-username", "u"}),
                         Options(), {{"Password:", std::string(kPassword) + "\n"}});
  ASSERT_EQ(c.second, 0) << c.first;
  EXPECT_EQ(c.first.find(kPassword), std::string::npos) << "the password was echoed: " << c.first;
  const size_t first = c.first.find("Password:");
  ASSERT_NE(first, std::string::npos) << c.first;
  EXPECT_EQ(c.first.find("Password:", first + 1), std::string::npos) << c.first;
  EXPECT_EQ(Text(Member(LastCreate(), "value"), "password"), std::string("\"") + kPassword + "\"");
}

TEST_F(RotatedSecretService, MongodbRemoteAccessRecord) {
  const std::vector<std::string> base{"rotated-secret", "create", "mongodb", "--name", "/s/m", "--target-name",
                                      "mongo", "--rotator-type", "target", "--secure-access-enable", "true",
                                      "--secure-access-host", "db:27017", "--secure-access-db-name", "app"};
  auto more = [&](std::vector<std::string> extra) {
    auto args = base;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  auto web = Details(Created(more({"--secure-access-web"})), "trellant_details");
  EXPECT_EQ(Text(web, "enable"), "true");
  EXPECT_EQ(Text(web, "is_web"), "true");
  EXPECT_EQ(Text(web, "db_name"), "\"app\"");
  EXPECT_EQ(Text(web, "host"), R"(["db:27017"])");
  EXPECT_NE(Text(web, "is_cli"), "true");
  auto cli = Details(Created(more({"--secure-access-certificate-issuer", "/iss"})), "trellant_details");
  EXPECT_EQ(Text(cli, "is_cli"), "true");
  EXPECT_EQ(Text(cli, "bastion_issuer"), "\"/iss\"");
  EXPECT_NE(Text(cli, "is_web"), "true");
  // Only the exact word "true" turns remote access on.
  auto off = Created({"rotated-secret", "create", "mongodb", "--name", "/s/m", "--target-name", "mongo",
                      "--rotator-type", "target", "--secure-access-enable", "True"});
  EXPECT_EQ(Text(off, "trellant_details"), "<absent>");
}

TEST_F(RotatedSecretService, ApiKeyServicesValuesAndTypes) {
  // OpenAI: the target's credentials need no key; the value keys are its own.
  auto own = Created({"rotated-secret", "create", "openai", "--name", "/s/o", "--target-name", "oai",
                      "--rotator-type", "api-key", "--authentication-credentials", "use-target-creds"});
  EXPECT_EQ(Text(own, "value"), "{}");
  EXPECT_EQ(Text(Details(own), "rotator_target_type"), "\"openai\"");
  auto keyed = Created({"rotated-secret", "create", "openai", "--name", "/s/o", "--target-name", "oai",
                        "--rotator-type", "api-key", "--api-key-id", "kid", "--api-key", "kval"});
  EXPECT_EQ(Text(keyed, "value"), R"({"api_key":"kval","api_key_id":"kid"})");
  auto pw = Created({"rotated-secret", "create", "openai", "--name", "/s/o", "--target-name", "oai",
                     "--rotator-type", "password"});
  EXPECT_EQ(Text(pw, "value"), "{}");
  EXPECT_EQ(Text(Details(pw), "rotator_type"), "\"user-pass-rotator\"");
  auto onlyKey = Updated({"rotated-secret", "update", "openai", "--name", "/s/oai", "--api-key", "kval"});
  EXPECT_EQ(Text(onlyKey, "new_secret_value"), R"({"api_key":"kval"})");
  // Without --authentication-credentials the stored type is kept.
  EXPECT_EQ(Text(Details(onlyKey, "rotated_secret_details"), "rotator_creds_type"), "\"use-self-creds\"");
  auto neither = Updated({"rotated-secret", "update", "openai", "--name", "/s/oai"});
  EXPECT_EQ(Text(neither, "new_secret_value"), "{}");

  // Docker Hub: the type "target" and an empty value; the update the stored
  // type.
  auto dh = Created({"rotated-secret", "create", "dockerhub", "--name", "/s/d", "--target-name", "dh"});
  EXPECT_EQ(Text(dh, "value"), "{}");
  EXPECT_EQ(Text(Details(dh), "rotator_type"), "\"target\"");
  auto dhu = Updated({"rotated-secret", "update", "dockerhub", "--name", "/s/dh"});
  EXPECT_EQ(Text(dhu, "new_secret_value"), "{}");

  // Okta: the password may be left out; the target's credentials are sent.
  auto okta = Created({"rotated-secret", "create", "okta", "--name", "/s/k", "--target-name", "okta",
                       "--rotator-type", "password", "--rotated-username", "jo"});
  EXPECT_EQ(Text(okta, "value"), R"({"username":"jo"})");
  EXPECT_EQ(Text(Details(okta), "rotator_type"), "\"user-pass-rotator\"");
  EXPECT_EQ(Text(Details(okta), "rotator_creds_type"), "\"use-target-creds\"");
  auto oktaU = Updated({"rotated-secret", "update", "okta", "--name", "/s/okta", "--rotated-username", "jo",
                        "--add-tag", "x"});
  EXPECT_EQ(Text(oktaU, "new_secret_value"), R"({"username":"jo"})");
}

TEST_F(RotatedSecretService, RefusalsBeforeAnythingIsSent) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"rotated-secret", "create", "redis", "--name", "/s/x", "--target-name", "redis", "--rotator-type", "key"},
       "invalid rotator-type key-rotator"},
      // Aerospike reports the rotator type first, Cassandra the credentials.
      {{"rotated-secret", "create", "aerospike", "--name", "/s/x", "--target-name", "aero", "--rotator-type",
        "bogus", "--authentication-credentials", "nope"},
       "invalid rotator-type bogus"},
      {{"rotated-secret", "create", "cassandra", "--name", "/s/x", "--target-name", "cass", "--rotator-type",
        "bogus", "--authentication-credentials", "nope"},
       "invalid rotator-creds type nope"},
      {{"rotated-secret", "create", "aerospike", "--name", "/s/x", "--target-name", "aero", "--rotator-type",
        "key", "--authentication-credentials", "nope"},
       "invalid rotator-creds type nope"},
      {{"rotated-secret", "create", "mongodb", "--name", "/s/x", "--target-name", "mongo", "--rotator-type",
        "target", "--secure-access-enable", "true", "--secure-access-host", "db", "--secure-access-db-name",
        "app"},
       "missing required parameter for Trellant: secure-access-certificate-issuer or enable secure-access-web"},
      {{"rotated-secret", "create", "hanadb", "--name", "/s/x", "--target-name", "cass", "--rotator-type",
        "target"},
       "target name cass is not of type hanadb"},
      {{"rotated-secret", "update", "cassandra", "--name", "/s/cass", "--keep-prev-version", "yes"},
       "invalid keep-prev-version. Valid options [true, false]"},
      {{"rotated-secret", "create", "openai", "--name", "/s/x", "--target-name", "oai", "--rotator-type",
        "api-key", "--api-key-id", "kid"},
       "api-key-id and api-key are required for rotator-type=api-key when authentication-credentials is not "
       "use-target-creds"},
      {{"rotated-secret", "create", "openai", "--name", "/s/x", "--target-name", "oai", "--rotator-type", "nope"},
       "invalid rotator-type nope"},
      // Okta: type, then credentials, then the user.
      {{"rotated-secret", "create", "okta", "--name", "/s/x", "--target-name", "okta", "--rotator-type",
        "target", "--authentication-credentials", "use-user-creds"},
       "Okta supports only rotator-type=password"},
      {{"rotated-secret", "create", "okta", "--name", "/s/x", "--target-name", "okta", "--rotator-type",
        "password", "--authentication-credentials", "use-user-creds"},
       "Okta requires authentication-credentials=use-target-creds"},
      {{"rotated-secret", "create", "okta", "--name", "/s/x", "--target-name", "okta", "--rotator-type",
        "password", "--rotated-password", "S3cret-Hk7Rb3Yp9M-pw"},
       "rotated-username is required."},
      {{"rotated-secret", "update", "okta", "--name", "/s/okta", "--authentication-credentials",
        "use-self-creds", "--rotated-username", "jo"},
       "Okta requires authentication-credentials=use-target-creds"},
      {{"rotated-secret", "update", "okta", "--name", "/s/okta", "--add-tag", "x"},
       "rotated-username is required."},
  };
  for (const auto& c : cases) {
    auto r = Run(Cmd(c.args));
    EXPECT_EQ(r.exitCode, 1) << c.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << "want: " << c.err << "\ngot: " << r.err;
    EXPECT_EQ(r.err.find("S3cret-Hk7Rb3Yp9M-pw"), std::string::npos) << r.err;
  }
  // The kinds without remote access take none of its flags.
  for (const std::string kind : {"cassandra", "hanadb", "aerospike", "redis"}) {
    auto r = Run(Cmd({"rotated-secret", "create", kind, "--name", "/s/x", "--target-name", "cass",
                      "--rotator-type", "target", "--secure-access-enable", "true"}));
    EXPECT_EQ(r.exitCode, 1) << kind;
  }
  EXPECT_EQ(Sent(), 0u);
}

TEST_F(RotatedSecretService, HashiVaultSendsTheTargetRotatorAndItsPolicy) {
  auto c = Created({"rotated-secret", "create", "hashi-vault", "--name", "/s/v", "--target-name", "hv",
                    "--password-length", "20"});
  EXPECT_EQ(Text(c, "value"), "{}");
  EXPECT_EQ(Text(Details(c), "rotator_type"), "\"target-rotator\"");
  EXPECT_EQ(Text(Details(c), "rotator_creds_type"), "\"use-target-creds\"");
  EXPECT_EQ(Text(Details(c), "rotator_target_type"), "\"hashi_vault\"");
  // Neither the rotator type nor the credentials type is a flag.
  for (const std::string flag : {"--rotator-type", "--authentication-credentials"}) {
    auto r = Run(Cmd({"rotated-secret", "create", "hashi-vault", "--name", "/s/v", "--target-name", "hv", flag,
                      "password"}));
    EXPECT_EQ(r.exitCode, 1) << flag;
  }
  // An update with policy flags sends them; one without sends the stored
  // policy.
  auto flags = Updated({"rotated-secret", "update", "hashi-vault", "--name", "/s/hv",
                        "--password-policy-contains-special-characters", "true", "--password-length", "30"});
  EXPECT_EQ(Text(flags, "new_secret_value"), "{}");
  EXPECT_EQ(Text(Member(flags, "password_policy"), "password_length"), "30");
  EXPECT_EQ(Text(Member(flags, "password_policy"), "use_special_characters"), "true");
  EXPECT_EQ(Text(Details(flags, "rotated_secret_details"), "rotator_creds_type"), "\"use-target-creds\"");
  auto stored = Updated({"rotated-secret", "update", "hashi-vault", "--name", "/s/hv"});
  EXPECT_EQ(Text(Member(stored, "password_policy"), "password_length"), "24");
  EXPECT_EQ(Text(Member(stored, "password_policy"), "use_numbers"), "true");
}

TEST_F(RotatedSecretService, SplunkPayloads) {
  auto tok = Created({"rotated-secret", "create", "splunk", "--name", "/s/t", "--target-name", "spl",
                      "--rotator-type", "token", "--token-owner", " admin ", "--audience", "aud",
                      "--expiration-date", "2027-01-01"});
  EXPECT_EQ(Text(Member(tok, "value"), "splunk_payload"),
            R"({"audience":"aud","expiration_date":"2027-01-01","token_owner":" admin "})");
  // Auto rotation in any letter case needs neither token nor date.
  auto auto_ = Created({"rotated-secret", "create", "splunk", "--name", "/s/t", "--target-name", "spl",
                        "--rotator-type", "token", "--token-owner", "admin", "--audience", "aud",
                        "--auto-rotate", "TRUE", "--rotation-interval", "5"});
  EXPECT_EQ(Text(Member(auto_, "value"), "splunk_payload"), R"({"audience":"aud","token_owner":"admin"})");
  auto hec = Created({"rotated-secret", "create", "splunk", "--name", "/s/h", "--target-name", "spl",
                      "--rotator-type", "hec-token", "--hec-token-name", "in1"});
  EXPECT_EQ(Text(hec, "value"), R"({"splunk_payload":{"hec_token_name":"in1"}})");
  auto target = Created({"rotated-secret", "create", "splunk", "--name", "/s/x", "--target-name", "spl",
                         "--rotator-type", "target"});
  EXPECT_EQ(Text(target, "value"), "{}");

  // Updates by stored type.
  struct Case {
    std::vector<std::string> more;
    std::string value;
  } cases[] = {
      {{"--name", "/s/tok", "--audience", "aud"}, "<absent>"},
      {{"--name", "/s/tok", "--token-owner", "admin"}, R"({"splunk_payload":{"token_owner":"admin"}})"},
      {{"--name", "/s/tok", "--splunk-token", "tk", "--audience", "aud"},
       R"({"splunk_payload":{"audience":"aud","token":"tk"}})"},
      {{"--name", "/s/hec", "--hec-token", "  "}, "<absent>"},
      {{"--name", "/s/hec", "--hec-token", "h1"}, R"({"splunk_payload":{"token":"h1"}})"},
      {{"--name", "/s/spw", "--token-owner", "admin"}, "<absent>"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"rotated-secret", "update", "splunk"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    EXPECT_EQ(Text(Updated(args), "new_secret_value"), c.value) << c.more[1] << " " << c.more[2];
  }
}

TEST_F(RotatedSecretService, SplunkRefusals) {
  const std::vector<std::string> base{"rotated-secret", "create", "splunk", "--name", "/s/x", "--target-name",
                                      "spl", "--rotator-type"};
  struct Case {
    std::vector<std::string> more;
    std::string err;
  } cases[] = {
      {{"token", "--token-owner", "   ", "--audience", "aud", "--splunk-token", "S3cret-Hk7Rb3Yp9M-pw"},
       "missing required parameter - token-owner (relevant only for rotator-type=token)"},
      {{"token", "--token-owner", "admin"},
       "missing required parameter - audience (relevant only for rotator-type=token)"},
      {{"token", "--token-owner", "admin", "--audience", "aud", "--auto-rotate", "false"},
       "missing required parameter - expiration-date (required for rotator-type=token when manual rotation is "
       "selected and no existing token is provided)"},
      {{"hec-token", "--hec-token", "S3cret-Hk7Rb3Yp9M-pw"},
       "missing required parameter - hec-token-name (relevant only for rotator-type=hec-token)"},
      {{"password", "--rotated-password", "S3cret-Hk7Rb3Yp9M-pw"}, "rotated-username is required."},
      // A type outside the four of the usage text is refused.
      {{"key"}, "invalid rotator-type key-rotator"},
      {{"api-key"}, "invalid rotator-type api-key-rotator"},
  };
  for (const auto& c : cases) {
    auto args = base;
    args.insert(args.end(), c.more.begin(), c.more.end());
    auto r = Run(Cmd(args));
    EXPECT_EQ(r.exitCode, 1) << c.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << "want: " << c.err << "\ngot: " << r.err;
    EXPECT_EQ(r.err.find("S3cret-Hk7Rb3Yp9M-pw"), std::string::npos) << r.err;
  }
  EXPECT_EQ(Sent(), 0u);
}

}  // namespace
}  // namespace morvelin::e2e
