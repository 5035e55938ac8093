// The cloud-account kinds of rotated secret through the real binary against
// the fake platform (an aws target, stored aws rotated secrets) and a fake
// gateway: the value and grace fields sent, the remote-access record, and
// the checks that stop a command before anything is sent.
#include <fstream>

#include "fake/gateway/fake_gateway.h"
#include "road.h"

namespace morvelin::e2e {
namespace {

class RotatedSecretCloud : public MainRoad {
 protected:
  void SetUp() override {
    const std::string seed = seedDir_.path() + "/seed.json";
    std::ofstream(seed) << R"([
      {"kind": "target", "name": "aws-t", "target_type": "aws"},
      {"kind": "target", "name": "db-t", "target_type": "mysql"},
      {"kind": "target", "name": "ali-t", "target_type": "alicloud"},
      {"kind": "item", "name": "/ali/key", "item_type": "ROTATED_SECRET", "item_sub_type": "alicloud",
       "item_general_info": {"rotated_secret_details": {"rotator_type": "api-key-rotator",
                                                        "rotator_creds_type": "use-target-creds"},
                             "password_policy": {"password_length": 24}}},
      {"kind": "item", "name": "/ali/target", "item_type": "ROTATED_SECRET", "item_sub_type": "alicloud",
       "item_general_info": {"rotated_secret_details": {"rotator_type": "target-rotator"}}},
      {"kind": "item", "name": "/aws/target", "item_type": "ROTATED_SECRET", "item_sub_type": "aws",
       "item_general_info": {"rotated_secret_details": {"rotator_type": "target-rotator",
                                                        "rotator_creds_type": "use-target-creds"}}},
      {"kind": "item", "name": "/aws/key", "item_type": "ROTATED_SECRET", "item_sub_type": "aws",
       "item_general_info": {"rotated_secret_details": {"rotator_type": "api-key-rotator",
                                                        "rotator_creds_type": "use-self-creds"}}},
      {"kind": "item", "name": "/aws/other", "item_type": "ROTATED_SECRET", "item_sub_type": "aws",
       "item_general_info": {"rotated_secret_details": {"rotator_type": "user-pass-rotator"}}}
    ])";
    Start({.kfmCount = 2, .seedFile = seed});
    gw_ = fake::FakeGateway::Start();
    ASSERT_NE(gw_, nullptr);
  }
  void TearDown() override {
    if (gw_) gw_->Server().Stop();
    MainRoad::TearDown();
  }
  std::vector<std::string> Cmd(std::vector<std::string> words, const std::vector<std::string>& more = {}) {
    words.insert(words.end(), {"-u", gw_->BaseUrl()});
    words.insert(words.end(), more.begin(), more.end());
    return words;
  }
  std::vector<std::string> CreateAws(const std::vector<std::string>& more) {
    return Cmd({"rotated-secret", "create", "aws", "--name", "/aws/rs", "--target-name", "aws-t"}, more);
  }
  static AnyMap Body(const fake::RecordedRequest& r) {
    auto any = json::ParseAny(r.body);
    return any && any->As<AnyMap>() ? *any->As<AnyMap>() : AnyMap{};
  }
  static std::string Text(const AnyMap& m, const std::string& key) {
    auto it = m.find(key);
    return it == m.end() ? "<absent>" : json::Marshal(it->second).value_or("?");
  }
  static AnyMap Member(const AnyMap& m, const std::string& key) {
    auto it = m.find(key);
    return it != m.end() && it->second.As<AnyMap>() ? *it->second.As<AnyMap>() : AnyMap{};
  }
  AnyMap LastCreate() {
    auto posts = gw_->Requests("POST", "/config/rotated_secret");
    return posts.empty() ? AnyMap{} : Body(posts.back());
  }
  AnyMap LastUpdate() {
    auto puts = gw_->Requests("PUT", "/config/rotated_secret/value");
    return puts.empty() ? AnyMap{} : Body(puts.back());
  }
  size_t Sent() {
    return gw_->Requests("POST", "/config/rotated_secret").size() +
           gw_->Requests("PUT", "/config/rotated_secret/value").size();
  }
  TempDir seedDir_;
  std::unique_ptr<fake::FakeGateway> gw_;
};

TEST_F(RotatedSecretCloud, AwsCreateValuesAndGraceFields) {
  struct Case {
    std::vector<std::string> more;
    std::string value, rotatorType, grace, timing, interval, hour;
  };
  for (const Case& c : std::vector<Case>{
           {{"--rotator-type", "api-key", "--api-id", "AK", "--api-key", "SK"},
            R"({"password":"SK","username":"AK"})", "\"api-key-rotator\"", "<absent>", "<absent>", "<absent>", "<absent>"},
           // The target's credentials need no key.
           {{"--rotator-type", "api-key-rotator", "--authentication-credentials", "use-target-creds"}, "{}",
            "\"api-key-rotator\"", "<absent>", "<absent>", "<absent>", "<absent>"},
           {{"--rotator-type", "target", "--grace-rotation", "true", "--grace-rotation-interval", "3",
             "--grace-rotation-hour", "4"},
            "{}", "\"target-rotator\"", "true", "\"after\"", "3", "4"},
           {{"--rotator-type", "target", "--grace-rotation", "true", "--grace-rotation-timing", " BEFORE "}, "{}",
            "\"target-rotator\"", "true", "\"before\"", "<absent>", "<absent>"},
           // An interval without the switch is ignored.
           {{"--rotator-type", "target", "--grace-rotation-interval", "5"}, "{}", "\"target-rotator\"", "<absent>",
            "<absent>", "<absent>", "<absent>"}}) {
    auto r = Run(CreateAws(c.more));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "A new rotated secret named /aws/rs was successfully created\n");
    auto body = LastCreate();
    auto details = Member(body, "rotated_secret_details");
    const std::string label = c.more[1];
    EXPECT_EQ(Text(body, "value"), c.value) << label;
    EXPECT_EQ(Text(details, "rotator_type"), c.rotatorType) << label;
    EXPECT_EQ(Text(details, "rotator_target_type"), "\"aws\"") << label;
    EXPECT_EQ(Text(details, "grace_rotation"), c.grace) << label;
    EXPECT_EQ(Text(details, "grace_rotation_timing"), c.timing) << label;
    EXPECT_EQ(Text(details, "grace_rotation_interval"), c.interval) << label;
    EXPECT_EQ(Text(details, "grace_rotation_hour"), c.hour) << label;
    EXPECT_EQ(Text(body, "trellant_details"), "<absent>") << label;
  }
  // No key, password or API key appears in what is printed.
  EXPECT_EQ(Run(CreateAws({"--rotator-type", "api-key", "--api-id", "AK", "--api-key", "SK-secret"}))
                .err.find("SK-secret"),
            std::string::npos);
}

TEST_F(RotatedSecretCloud, AwsRefusalsBeforeAnythingIsSent) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {CreateAws({"--rotator-type", "api-key", "--api-key", "SK"}), "api-id is required."},
           {CreateAws({"--rotator-type", "api-key", "--api-id", "AK"}), "api-key is required."},
           {CreateAws({"--rotator-type", "password"}), "invalid rotator-type user-pass-rotator"},
           {CreateAws({"--rotator-type", "nope"}), "invalid rotator-type nope"},
           {CreateAws({"--rotator-type", "target", "--grace-rotation", "false", "--grace-rotation-timing", "after"}),
            "grace-rotation must be true when grace-rotation-timing is set"},
           {CreateAws({"--rotator-type", "target", "--grace-rotation", "maybe"}),
            "invalid parameter value - grace-rotation should be true or false"},
           {CreateAws({"--rotator-type", "target", "--grace-rotation", "true", "--grace-rotation-interval", "x"}),
            "bad grace-rotation-interval value 'x': must be int"},
           {CreateAws({"--rotator-type", "target", "--secure-access-enable", "true"}),
            "missing required parameter - secure-access-aws-account-id"},
           {CreateAws({"--rotator-type", "target", "--delete-protection", "maybe"}),
            "invalid delete-protection. Valid options [true, false]"},
           {Cmd({"rotated-secret", "create", "aws", "--name", "/aws/rs", "--target-name", "db-t", "--rotator-type",
                 "target"}),
            "target name db-t is not of type aws"},
           {Cmd({"rotated-secret", "update", "aws", "--name", "/aws/key", "--grace-rotation", "false",
                 "--grace-rotation-timing", "before"}),
            "grace-rotation must be true when grace-rotation-timing is set"},
           {Cmd({"rotated-secret", "update", "aws", "--name", "/aws/key", "--keep-prev-version", "maybe"}),
            "invalid keep-prev-version. Valid options [true, false]"}}) {
    auto r = Run(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_EQ(Sent(), 0u);
}

TEST_F(RotatedSecretCloud, AwsRemoteAccessRecord) {
  struct Case {
    std::vector<std::string> more;
    std::string region, issuer, cli;
  };
  for (const Case& c : std::vector<Case>{
           {{}, "\"us-east-2\"", "<absent>", "<absent>"},
           {{"--aws-region", "eu-west-1", "--secure-access-bastion-issuer", "/old"}, "\"eu-west-1\"", "\"/old\"",
            "true"},
           {{"--secure-access-certificate-issuer", "/new", "--secure-access-bastion-issuer", "/old"},
            "\"us-east-2\"", "\"/new\"", "true"}}) {
    auto args = CreateAws({"--rotator-type", "target", "--secure-access-enable", "true",
                           "--secure-access-aws-account-id", "1234"});
    args.insert(args.end(), c.more.begin(), c.more.end());
    auto r = Run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto t = Member(LastCreate(), "trellant_details");
    EXPECT_EQ(Text(t, "enable"), "true");
    EXPECT_EQ(Text(t, "account_id"), "\"1234\"");
    EXPECT_EQ(Text(t, "region"), c.region);
    EXPECT_EQ(Text(t, "bastion_issuer"), c.issuer);
    EXPECT_EQ(Text(t, "is_cli"), c.cli);
  }
  // Only the exact word "true" turns remote access on.
  for (const std::string word : {"True", "1"}) {
    auto r = Run(CreateAws({"--rotator-type", "target", "--secure-access-enable", word}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Text(LastCreate(), "trellant_details"), "<absent>") << word;
  }
}

TEST_F(RotatedSecretCloud, AwsUpdateValueByTheStoredType) {
  struct Case {
    std::string name;
    std::vector<std::string> more;
    std::string value, creds;
  };
  for (const Case& c : std::vector<Case>{
           // Only a tag: the stored credentials type is kept.
           {"/aws/target", {"--add-tag", "x"}, "{}", "\"use-target-creds\""},
           {"/aws/key", {}, "{}", "\"use-self-creds\""},
           {"/aws/key", {"--api-id", "AK2", "--api-key", "SK2"}, R"({"password":"SK2","username":"AK2"})",
            "\"use-self-creds\""},
           {"/aws/other", {}, "<absent>", "\"use-user-creds\""}}) {
    auto args = Cmd({"rotated-secret", "update", "aws", "--name", c.name}, c.more);
    auto r = Run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "The rotated secret " + c.name + " was successfully updated\n");
    auto body = LastUpdate();
    EXPECT_EQ(Text(body, "new_secret_value"), c.value) << c.name;
    EXPECT_EQ(Text(Member(body, "rotated_secret_details"), "rotator_creds_type"), c.creds) << c.name;
  }
  auto grace = Run(Cmd({"rotated-secret", "update", "aws", "--name", "/aws/key", "--grace-rotation", "true"}));
  ASSERT_EQ(grace.exitCode, 0) << grace.err;
  auto details = Member(LastUpdate(), "rotated_secret_details");
  EXPECT_EQ(Text(details, "grace_rotation"), "true");
  EXPECT_EQ(Text(details, "grace_rotation_timing"), "\"after\"");
}

TEST_F(RotatedSecretCloud, AliCloudAccessKeysWithoutPasswordPolicy) {
  auto r = Run(Cmd({"rotated-secret", "create", "alicloud", "--name", "/ali/rs", "--target-name", "ali-t",
                    "--rotator-type", "access-key", "--access-key-id", "I", "--access-key", "K", "--grace-rotation",
                    "true"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto body = LastCreate();
  EXPECT_EQ(Text(body, "value"), R"({"password":"K","username":"I"})");
  EXPECT_EQ(Text(Member(body, "rotated_secret_details"), "rotator_type"), "\"api-key-rotator\"");
  EXPECT_EQ(Text(Member(body, "rotated_secret_details"), "grace_rotation_timing"), "\"after\"");
  EXPECT_EQ(Text(body, "password_policy"), "<absent>");

  // The stored policy is not sent back; the stored credentials type stays.
  auto u = Run(Cmd({"rotated-secret", "update", "alicloud", "--name", "/ali/key", "--access-key-id", "I2",
                    "--access-key", "K2", "--add-tag", "x"}));
  ASSERT_EQ(u.exitCode, 0) << u.err;
  auto update = LastUpdate();
  EXPECT_EQ(Text(update, "new_secret_value"), R"({"password":"K2","username":"I2"})");
  EXPECT_EQ(Text(update, "password_policy"), "<absent>");
  EXPECT_EQ(Text(Member(update, "rotated_secret_details"), "rotator_creds_type"), "\"use-target-creds\"");
}

TEST_F(RotatedSecretCloud, AliCloudRefusals) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<std::string> create{"rotated-secret", "create", "alicloud", "--name", "/ali/rs",
                                        "--target-name", "ali-t"};
  auto with = [&](std::vector<std::string> base, const std::vector<std::string>& more) {
    base.insert(base.end(), more.begin(), more.end());
    return Cmd(base);
  };
  for (const Case& c : std::vector<Case>{
           {with(create, {"--rotator-type", "api-key"}), "invalid rotator-type api-key, options: [target/access-key]"},
           {with(create, {"--rotator-type", "target", "--password-length", "12"}),
            "password-length and password-policy flags are not supported for alicloud rotated secrets"},
           {with(create, {"--rotator-type", "target", "--access-key-id", "I"}),
            "access-key-id and access-key are relevant only for rotator-type=access-key"},
           {Cmd({"rotated-secret", "update", "alicloud", "--name", "/ali/key", "--password-length", "12"}),
            "password-length and password-policy flags are not supported for alicloud rotated secrets"},
           {Cmd({"rotated-secret", "update", "alicloud", "--name", "/aws/key", "--access-key-id", "I"}),
            "item /aws/key is not an alicloud rotated secret"},
           {Cmd({"rotated-secret", "update", "alicloud", "--name", "/ali/key", "--add-tag", "x"}),
            "access-key is required, set the current access-key-id and access-key of the rotated secret"},
           {Cmd({"rotated-secret", "update", "alicloud", "--name", "/ali/key", "--access-key", "K"}),
            "access-key-id is required, set the current access-key-id and access-key of the rotated secret"},
           {Cmd({"rotated-secret", "update", "alicloud", "--name", "/ali/target", "--access-key-id", "I"}),
            "access-key-id and access-key are relevant only for rotator-type=access-key"}}) {
    auto r = Run(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("K2"), std::string::npos);
  }
  EXPECT_EQ(Sent(), 0u);
}

}  // namespace
}  // namespace morvelin::e2e
