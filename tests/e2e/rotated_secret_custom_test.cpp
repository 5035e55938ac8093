// The custom kind of rotated secret through the real binary against the
// fake platform and a fake gateway: the payload, the time-out, minute
// intervals, the password policy of the flags alone, the custom fields and
// the remote-access record, and the refusals before anything is sent.
#include "rotated_secret_road.h"

namespace morvelin::e2e {
namespace {

class RotatedSecretCustom : public RotatedSecretRoad {
 protected:
  RotatedSecretCustom() : RotatedSecretRoad(kSeed) {}
  static constexpr const char* kSeed = R"([
      {"kind": "target", "name": "web", "target_type": "web"},
      {"kind": "item", "name": "/c/rs", "item_type": "ROTATED_SECRET", "item_sub_type": "custom",
       "item_general_info": {
         "rotated_secret_details": {"rotator_type": "custom-rotator", "rotator_creds_type": "use-self-creds",
                                    "timeout_seconds": 90, "max_versions": 4},
         "password_policy": {"password_length": 24, "use_numbers": true}}}
    ])";
  std::vector<std::string> Create(const std::vector<std::string>& more = {}) {
    std::vector<std::string> args{"rotated-secret", "create", "custom", "--name", "/c/new", "--target-name", "web",
                                  "--custom-payload", "p4yload-Secret"};
    args.insert(args.end(), more.begin(), more.end());
    return Cmd(args);
  }
  std::vector<std::string> Update(const std::vector<std::string>& more = {}) {
    std::vector<std::string> args{"rotated-secret", "update", "custom", "--name", "/c/rs"};
    args.insert(args.end(), more.begin(), more.end());
    return Cmd(args);
  }
  AnyMap Details(const AnyMap& body, const std::string& key) { return Member(body, key); }
};

TEST_F(RotatedSecretCustom, CreateSendsPayloadTimeoutAndMinuteIntervals) {
  struct Case {
    std::vector<std::string> more;
    std::string timeout;
  } cases[] = {{{}, "40"}, {{"--timeout-sec", "360"}, "360"}, {{"--timeout-sec", "0"}, "40"},
               {{"--timeout-sec=-5"}, "40"}};
  for (const auto& c : cases) {
    auto r = Run(Create(c.more));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "A new rotated secret named /c/new was successfully created\n");
    auto body = LastCreate();
    EXPECT_EQ(Text(body, "value"), R"({"payload":"p4yload-Secret"})");
    auto d = Details(body, "rotated_secret_details");
    EXPECT_EQ(Text(d, "timeout_seconds"), c.timeout);
    EXPECT_EQ(Text(d, "rotator_type"), "\"custom-rotator\"");
    EXPECT_EQ(Text(d, "rotator_target_type"), "\"web\"");
    EXPECT_EQ(Text(d, "rotator_creds_type"), "\"use-self-creds\"");
  }
  auto r = Run(Create({"--auto-rotate", "true", "--rotation-interval", "30", "--authentication-credentials",
                       "use-target-creds", "--enable-password-policy", "true", "--skip-dry-run", "true"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto d = Details(LastCreate(), "rotated_secret_details");
  EXPECT_EQ(Text(d, "rotation_interval"), "30");
  EXPECT_EQ(Text(d, "rotation_interval_min"), "true");
  EXPECT_EQ(Text(d, "rotator_creds_type"), "\"use-self-creds\"");
  EXPECT_EQ(Text(d, "enable_custom_password_policy"), "true");
  EXPECT_EQ(Text(d, "skip_dry_run"), "true");
  // Without --auto-rotate neither the interval nor the minute switch is sent.
  ASSERT_EQ(Run(Create({"--rotation-interval", "30"})).exitCode, 0);
  auto off = Details(LastCreate(), "rotated_secret_details");
  EXPECT_EQ(Text(off, "rotation_interval"), "<absent>");
  EXPECT_EQ(Text(off, "rotation_interval_min"), "<absent>");
}

TEST_F(RotatedSecretCustom, RemoteAccessRecordCarriesTheHostProvider) {
  auto r = Run(Create({"--secure-access-enable", "true", "--secure-access-web", "--secure-access-url",
                       "https://app", "--secure-access-web-proxy", "--host-provider", "target", "--target", "t1",
                       "--secure-access-enforce-hosts-restriction", "--secure-access-certificate-issuer", "/iss",
                       "--secure-access-ssh-user", "ops"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto t = Details(LastCreate(), "trellant_details");
  EXPECT_EQ(Text(t, "enable"), "true");
  EXPECT_EQ(Text(t, "is_web"), "true");
  EXPECT_EQ(Text(t, "web_proxy"), "true");
  EXPECT_EQ(Text(t, "url"), "\"https://app\"");
  EXPECT_EQ(Text(t, "bastion_issuer"), "\"/iss\"");
  EXPECT_EQ(Text(t, "is_cli"), "true");
  EXPECT_EQ(Text(t, "ssh_user"), "\"ops\"");
  EXPECT_EQ(Text(t, "host_provider_type"), "\"target\"");
  EXPECT_EQ(Text(t, "targets"), R"(["t1"])");
  EXPECT_EQ(Text(t, "enforce_hosts_restriction"), "true");
  // Remote access off: the same flags are accepted and nothing is sent.
  ASSERT_EQ(Run(Create({"--secure-access-web-proxy", "--secure-access-web-browsing"})).exitCode, 0);
  EXPECT_EQ(Text(LastCreate(), "trellant_details"), "<absent>");
}

TEST_F(RotatedSecretCustom, UpdateKeepsStoredTimeoutAndSendsOnlyTheFlagsPolicy) {
  auto u = Run(Update({"--custom-payload", "new-p4yload"}));
  ASSERT_EQ(u.exitCode, 0) << u.err;
  EXPECT_EQ(u.out, "The rotated secret /c/rs was successfully updated\n");
  auto body = LastUpdate();
  EXPECT_EQ(Text(body, "new_secret_value"), R"({"payload":"new-p4yload"})");
  EXPECT_EQ(Text(Details(body, "rotated_secret_details"), "timeout_seconds"), "90");
  EXPECT_EQ(Text(Details(body, "rotated_secret_details"), "max_versions"), "4");
  EXPECT_EQ(Text(body, "password_policy"), "<absent>");
  ASSERT_EQ(Run(Update({"--custom-payload", "x", "--timeout-sec", "120", "--password-length", "30"})).exitCode, 0);
  body = LastUpdate();
  EXPECT_EQ(Text(Details(body, "rotated_secret_details"), "timeout_seconds"), "120");
  EXPECT_EQ(Text(Member(body, "password_policy"), "password_length"), "30");
  EXPECT_NE(Text(Member(body, "password_policy"), "use_numbers"), "true");
  // With the target's credentials an empty payload is sent as an empty value.
  ASSERT_EQ(Run(Update({"--authentication-credentials", "use-target-creds"})).exitCode, 0);
  EXPECT_EQ(Text(LastUpdate(), "new_secret_value"), "{}");
}

TEST_F(RotatedSecretCustom, RefusalsBeforeAnythingIsSent) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {Create({"--timeout-sec", "361"}), "exceeded the maximum custom rotated secret limit 360"},
      {Cmd({"rotated-secret", "create", "custom", "--name", "/c/x", "--target-name", "web"}),
       "custom-payload is required."},
      {Create({"--authentication-credentials", "nobody"}), "invalid rotator-creds type nobody"},
      {Create({"--enable-password-policy", "maybe"}), "enable-password-policy must be a valid boolean"},
      {Create({"--max-versions", "0"}), "invalid max-versions. should be a positive number"},
      {Create({"--secure-access-enable", "true", "--secure-access-web-proxy", "--secure-access-web-browsing"}),
       "please select one of the following options: web-browsing or web-proxy"},
      {Create({"--secure-access-enable", "true", "--secure-access-host", "h1", "--target", "t1"}),
       "cannot create with both explicit hosts and a target specified"},
      // The custom fields are checked against the account's fields, as for
      // every kind.
      {Create({"--item-custom-fields", R"({"f":"v"})"}),
       "failed to build rotated secret details: no custom fields are available for item type: ROTATED_SECRET"},
      {Update(), "Missing required param: Payload"},
      {Update({"--custom-payload", "p4yload-Secret", "--timeout-sec", "361"}),
       "exceeded the maximum custom rotated secret limit 360"},
      {Update({"--custom-payload", "p4yload-Secret", "--authentication-credentials", "nobody"}),
       "invalid rotator-creds type nobody"},
  };
  for (const auto& c : cases) {
    auto r = Run(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << "want: " << c.err << "\ngot: " << r.err;
    EXPECT_EQ(r.err.find("p4yload-Secret"), std::string::npos) << r.err;
  }
  EXPECT_EQ(Sent(), 0u);
}

}  // namespace
}  // namespace morvelin::e2e
