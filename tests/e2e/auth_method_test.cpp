// The auth-method commands through the real binary against the fake platform.
#include "auth_method_road.h"

namespace morvelin::e2e {
namespace {

TEST_F(AuthMethodRoad, CreateAwsIamSendsDefaultStsAndNoEmptyRuleKeys) {
  auto c = Run({"auth-method", "create", "aws-iam", "-n", "/a", "--bound-aws-account-id", "123"});
  ASSERT_EQ(c.exitCode, 0) << c.err;
  EXPECT_TRUE(c.out.starts_with("Auth method /a successfully created\n- Access ID: p-")) << c.out;
  // Two newlines mean two lines, the success message and the access ID; this kind has no key to
  // print.
  EXPECT_EQ(std::count(c.out.begin(), c.out.end(), '\n'), 2) << c.out;

  auto sent = AccessCredsRequests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Text(sent[0], "access_rules_type"), R"("aws_iam")");
  // The whole rules object is compared as text, so an extra member, such as an empty list for a
  // flag that was not given, would fail. The endpoint is the default, since no flag sets it.
  EXPECT_EQ(Text(Member(sent[0], "rules"), "aws_iam_access_rules"),
            R"({"account_id":["123"],"sts_endpoint":"https://sts.amazonaws.com"})");

  auto j = Run({"auth-method", "create", "aws-iam", "-n", "/b", "-b", "1", "--json"});
  ASSERT_EQ(j.exitCode, 0) << j.err;
  auto texts = JsonTexts(j.out);
  // Exactly two members: the grouped create reports the name beside the access ID.
  EXPECT_EQ(texts.size(), 2u) << j.out;
  EXPECT_EQ(texts["name"], "/b");
  EXPECT_TRUE(texts["access_id"].starts_with("p-")) << j.out;
}

TEST_F(AuthMethodRoad, FlatFormsPrintTheirOwnLinesAndStayHidden) {
  auto c = Run({"create-auth-method-aws-iam", "-n", "/a", "-b", "123"});
  ASSERT_EQ(c.exitCode, 0) << c.err;
  EXPECT_TRUE(c.out.starts_with("Auth Method /a successfully created\n- Access ID: p-")) << c.out;
  auto j = Run({"create-auth-method-aws-iam", "-n", "/b", "-b", "123", "--json"});
  ASSERT_EQ(j.exitCode, 0) << j.err;
  // Unlike the grouped create, the flat one leaves the name out, so the access ID is the only
  // member.
  EXPECT_EQ(JsonTexts(j.out).size(), 1u) << j.out;
  EXPECT_TRUE(JsonTexts(j.out)["access_id"].starts_with("p-")) << j.out;
  auto u = Run({"update-auth-method-aws-iam", "-n", "/b", "-b", "9", "--json"});
  ASSERT_EQ(u.exitCode, 0) << u.err;
  // An update of this kind has nothing to report but still prints a valid JSON object.
  EXPECT_EQ(u.out, "{}\n");

  auto opts = Options();
  auto plain = RunMorvelin({"-h"}, opts);
  // The same options are used for both help runs, so this variable is the only difference between
  // them.
  opts.env["SHOW_HIDDEN_CLI_COMMANDS"] = "1";
  auto shown = RunMorvelin({"-h"}, opts);
  // The search is for substrings: when "update-auth-method" is missing from the plain help, longer
  // names such as update-auth-method-aws-iam are missing too.
  for (const char* flat : {"create-auth-method-aws-iam", "update-auth-method", "get-auth-method"}) {
    EXPECT_EQ(plain.out.find(flat), std::string::npos) << flat;
    EXPECT_NE(shown.out.find(flat), std::string::npos) << flat;
  }
  // Guards the absence checks above, which an empty help text would also pass.
  EXPECT_NE(plain.out.find("auth-method"), std::string::npos);
}

TEST_F(AuthMethodRoad, ApiKeyCreatePrintsTheAccessKeyOnce) {
  auto c = Run({"auth-method", "create", "api-key", "-n", "/k"});
  ASSERT_EQ(c.exitCode, 0) << c.err;
  EXPECT_NE(c.out.find("\n- Access Key: "), std::string::npos) << c.out;
  auto sent = AccessCredsRequests();
  ASSERT_EQ(sent.size(), 1u);
  auto rules = Member(Member(sent[0], "rules"), "api_key_access_rules");
  EXPECT_EQ(Text(rules, "alg"), R"("ECDSA_P256_SHA256")") << json::Marshal(rules).value_or("");
  // The platform gets the public key only.
  const std::string key = c.out.substr(c.out.find("Access Key: ") + 12);
  // The last character is the newline of the output line and is dropped. Left in, it could not
  // match inside JSON, where newlines are escaped, and the check would prove nothing.
  EXPECT_EQ(json::Marshal(sent[0]).value_or("").find(key.substr(0, key.size() - 1)), std::string::npos);

  // The flat command without a kind in its name creates an API key method, as the access key in
  // its reply shows.
  auto flat = Run({"create-auth-method", "-n", "/k2", "--json"});
  ASSERT_EQ(flat.exitCode, 0) << flat.err;
  auto texts = JsonTexts(flat.out);
  EXPECT_EQ(texts["name"], "/k2");
  EXPECT_FALSE(texts["access_key"].empty()) << flat.out;
}

TEST_F(AuthMethodRoad, DescriptionOnlyUpdateKeepsTheOtherSettings) {
  ASSERT_EQ(
      Run({"auth-method", "create", "aws-iam", "-n", "/a", "-b", "123", "--bound-ips", "10.0.0.0/8",
           "--access-expires", "1900000000", "--bound-arn", "arn:aws:iam::123:role/x", "--jwt-ttl", "30"})
          .exitCode,
      0);
  // The account ID is repeated with the value it already has, so the description is the only real
  // change.
  auto u = Run({"auth-method", "update", "aws-iam", "-n", "/a", "--bound-aws-account-id", "123",
                "--description", "x"});
  ASSERT_EQ(u.exitCode, 0) << u.err;
  EXPECT_EQ(u.out, "Auth method /a successfully updated\n");
  auto sent = AccessCredsRequests();
  // The log is not cleared after the create, so it holds one request from the create and two from
  // the update. sent[1] is therefore the update's first request.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(Text(sent[1], "update_modes"), R"(["update_description"])");

  // The requests show what was sent; reading the method back shows what the platform kept,
  // including settings the update never named.
  auto am = Get("/a");
  EXPECT_EQ(Text(am, "description"), R"("x")");
  auto info = Member(am, "access_info");
  EXPECT_EQ(Text(info, "cidr_whitelist"), R"("10.0.0.0/8")");
  // Numbers appear without quotes in the JSON text, unlike the strings around them.
  EXPECT_EQ(Text(info, "access_expires"), "1900000000");
  EXPECT_EQ(Text(info, "jwt_ttl"), "30");
  EXPECT_EQ(Text(Member(info, "aws_iam_access_rules"), "arn"), R"(["arn:aws:iam::123:role/x"])");

  // A flag given empty still clears its setting.
  ASSERT_EQ(
      Run({"auth-method", "update", "aws-iam", "-n", "/a", "-b", "123", "--bound-arn", "", "--bound-ips", ""})
          .exitCode,
      0);
  info = Member(Get("/a"), "access_info");
  // The two settings are cleared in different ways: the IP list stays as an empty string, while
  // the bound ARN drops out of the rules altogether.
  EXPECT_EQ(Text(info, "cidr_whitelist"), R"("")");
  EXPECT_EQ(Text(Member(info, "aws_iam_access_rules"), "arn"), "<absent>");
  // The expiry flag was not given in this update, so its value has to survive the clearing of the
  // others.
  EXPECT_EQ(Text(info, "access_expires"), "1900000000");
}

TEST_F(AuthMethodRoad, RenameSendsTheRulesUnderTheNewName) {
  ASSERT_EQ(Run({"auth-method", "create", "alicloud", "-n", "/a", "-b", "1"}).exitCode, 0);
  // The spaces around the new name are deliberate: the requests below must carry it trimmed, as
  // /b.
  auto u = Run({"auth-method", "update", "alicloud", "-n", "/a", "-b", "2", "--new-name", " /b "});
  ASSERT_EQ(u.exitCode, 0) << u.err;
  // The message names the method as it was called in the command, not by its new name.
  EXPECT_EQ(u.out, "Auth method /a successfully updated\n");
  auto puts = AccountRequests("PUT");
  // The rename is a PUT of its own. The second PUT has to address /b already, because /a is gone
  // once the first has gone through.
  ASSERT_EQ(puts.size(), 2u);
  EXPECT_EQ(puts[0].query["new_auth_method_name"], std::vector<std::string>{"/b"});
  EXPECT_EQ(puts[1].query["auth_method_name"], std::vector<std::string>{"/b"});
  auto rules = Member(Member(Get("/b"), "access_info"), "alicloud_access_rules");
  EXPECT_EQ(Text(rules, "account_id"), R"(["2"])");
  EXPECT_EQ(Text(rules, "sts_endpoint"), R"("https://sts.aliyuncs.com")");
}

TEST_F(AuthMethodRoad, CommonChecksFailBeforeAnyRequest) {
  // Each row adds one wrong input to an otherwise valid create. 4 and 721 lie just outside the
  // allowed 5 to 720, whose ends are accepted further down. The client type UI comes back as ui,
  // so the message shows the lowered value.
  struct Case {
    std::vector<std::string> flags;
    std::string err;
  } cases[] = {
      {{"--jwt-ttl", "4"}, "failed to validate input: jwtTtl range is 5 to 720 minutes\n"},
      {{"--jwt-ttl", "721"}, "failed to validate input: jwtTtl range is 5 to 720 minutes\n"},
      {{"--expiration-event-in", "3"}, "expiration events can't be set without setting expiration time\n"},
      {{"--expiration-event-in", "abc"}, "failed to validate input: abc is not a valid amount of days\n"},
      {{"--allowed-client-type", "UI"}, "failed to validate input: not allowed client type: ui\n"},
      {{"--product-type", "nope"}, "failed to validate input: invalid product type: nope\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"auth-method", "create", "aws-iam", "-n", "/a", "-b", "1"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Run(args);
    EXPECT_EQ(r.exitCode, 1) << c.flags[0];
    EXPECT_EQ(r.err, c.err) << c.flags[0];
  }
  auto u = Run({"auth-method", "update", "aws-iam", "-n", "/a", "-b", "1", "--delete-protection", "yes"});
  EXPECT_EQ(u.exitCode, 1);
  // Only the opening is compared: an update puts its own prefix before the reason of the refusal.
  EXPECT_TRUE(u.err.starts_with("failed to update auth method: failed to validate parameter: ")) << u.err;
  // These checks cover the refused creates and the refused update together. They have to stand
  // before the accepted creates below, which do send requests.
  EXPECT_TRUE(AccessCredsRequests().empty());
  EXPECT_TRUE(AccountRequests("POST").empty());
  EXPECT_TRUE(AccountRequests("PUT").empty());

  // jwt-ttl 0 and the range ends pass.
  for (const char* ttl : {"0", "5", "720"}) {
    // The value is part of the name (/t0, /t5, /t720), so the three creates do not collide.
    EXPECT_EQ(
        Run({"auth-method", "create", "api-key", "-n", std::string("/t") + ttl, "--jwt-ttl", ttl}).exitCode,
        0)
        << ttl;
  }
}

TEST_F(AuthMethodRoad, ListGetAndDelete) {
  ASSERT_EQ(Run({"auth-method", "create", "api-key", "-n", "/dir/a"}).exitCode, 0);
  auto l = Run({"auth-method", "list"});
  ASSERT_EQ(l.exitCode, 0) << l.err;
  // The list is printed as indented JSON, hence the space after the colon, which the compact text
  // from json::Marshal does not have.
  EXPECT_NE(l.out.find(R"("auth_method_name": "/dir/a")"), std::string::npos) << l.out;
  EXPECT_EQ(l.out.find("\"access_date\""), std::string::npos) << l.out;

  auto none = Run({"auth-method", "delete", "-n", "/none"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_TRUE(none.err.starts_with("auth method not found: ")) << none.err;
  // A missing method is noticed before the deletion is attempted, so no DELETE goes out.
  EXPECT_TRUE(AccountRequests("DELETE").empty());

  auto d = Run({"auth-method", "delete", "-n", "/dir/a"});
  ASSERT_EQ(d.exitCode, 0) << d.err;
  EXPECT_EQ(d.out, "Auth Method /dir/a was successfully deleted\n");
  // Run is used directly because the Get helper expects the command to succeed, while here the
  // failure is the proof of the deletion.
  EXPECT_EQ(Run({"auth-method", "get", "-n", "/dir/a"}).exitCode, 1);

  // A second method is needed because /dir/a is already gone; this one is removed through its
  // folder path instead of its name.
  ASSERT_EQ(Run({"auth-method", "create", "api-key", "-n", "/dir/b"}).exitCode, 0);
  auto all = Run({"delete-auth-methods", "-p", "/dir"});
  ASSERT_EQ(all.exitCode, 0) << all.err;
  EXPECT_EQ(all.out, "Auth Method(s) deleted successfully from /dir\n");
  EXPECT_EQ(Run({"get-auth-method", "-n", "/dir/b"}).exitCode, 1);
}

TEST_F(AuthMethodRoad, EmailCreateChecksTheAddressAndTheMfaType) {
  // The accepted rows show how the type is settled: APP is sent as google whatever its case, no
  // type gives email, and with MFA off nothing is sent, so even sms goes unchallenged. The refused
  // addresses have no dot in the domain, an upper-case ending, or an ending of five letters.
  struct Case {
    std::vector<std::string> flags;
    int exit;
    std::string err;
    std::string mfa;  // the MFA type sent, as JSON
  } cases[] = {
      {{"-e", "a@b.io", "--enable-mfa", "TRUE", "--mfa-type", "APP"}, 0, "", R"("google")"},
      {{"-e", "a@b.io", "--enable-mfa", "true"}, 0, "", R"("email")"},
      {{"-e", "a@b.io", "--enable-mfa", "false", "--mfa-type", "sms"}, 0, "", "<absent>"},
      {{"-e", "a@b.io", "--enable-mfa", "true", "--mfa-type", "sms"}, 1, "invalid MFA type: sms\n", ""},
      {{"-e", "a@bio"}, 1, "Email address is not valid\n", ""},
      {{"-e", "a@b.IO"}, 1, "Email address is not valid\n", ""},
      {{"-e", "a@b.abcde"}, 1, "Email address is not valid\n", ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Clearing the log for each row lets the size check below count the requests of that row
    // alone.
    platform_->Auth().Server().ClearRequests();
    // The counter gives each row its own name, /e0, /e1 and so on, so a create never meets a
    // method left by an earlier row.
    std::vector<std::string> args{"auth-method", "create", "email", "-n", "/e" + std::to_string(n++)};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Run(args);
    EXPECT_EQ(r.exitCode, c.exit) << c.flags[1];
    EXPECT_EQ(r.err, c.err) << c.flags[1];
    auto sent = AccessCredsRequests();
    if (c.exit != 0) {
      // A refused row must not have reached the platform, and there are no rules to look at, so
      // the loop moves on.
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    auto rules = Member(Member(sent[0], "rules"), "email_pass_access_rules");
    EXPECT_EQ(Text(rules, "email"), R"("a@b.io")");
    // Reading flags[3] is fine only for accepted rows, which all have at least four entries; the
    // rows with two are refused and never get here.
    EXPECT_EQ(Text(rules, "mfa_type"), c.mfa) << c.flags[3];
  }
  auto flat = Run({"create-auth-method-email", "-n", "/f", "-e", "a@b.io"});
  ASSERT_EQ(flat.exitCode, 0) << flat.err;
  EXPECT_TRUE(flat.out.starts_with("Auth Method /f successfully created\n- Access ID: p-")) << flat.out;
}

TEST_F(AuthMethodRoad, EmailUpdateTouchesMfaOnlyWhenEnableMfaIsGiven) {
  ASSERT_EQ(Run({"auth-method", "create", "email", "-n", "/e", "-e", "a@b.io"}).exitCode, 0);
  // Drops the create's request, so that sent[0] and sent[1] are the two updates in order.
  platform_->Auth().Server().ClearRequests();
  ASSERT_EQ(Run({"auth-method", "update", "email", "-n", "/e", "--enable-mfa", "false"}).exitCode, 0);
  ASSERT_EQ(Run({"auth-method", "update", "email", "-n", "/e", "--description", "d"}).exitCode, 0);
  auto sent = AccessCredsRequests();
  ASSERT_EQ(sent.size(), 2u);
  // Giving the flag counts as a change even with the value false; the description update after it
  // does not mention MFA at all.
  EXPECT_EQ(Text(sent[0], "update_modes"), R"(["update_mfa"])");
  EXPECT_EQ(Text(sent[1], "update_modes"), R"(["update_description"])");
  // The address is fixed at creation: an update that tries to pass one fails.
  EXPECT_EQ(Run({"auth-method", "update", "email", "-n", "/e", "-e", "b@b.io"}).exitCode, 1);
}

TEST_F(AuthMethodRoad, AzureAdRulesDefaultsAndJwksCheck) {
  constexpr const char* kJwks = "https://login.microsoftonline.com/common/discovery/keys";
  auto c = Run({"auth-method", "create", "azure-ad", "-n", "/z", "-b", "t1", "--jwks-uri",
                std::string(" ") + kJwks + " ", "--bound-group-id", "g1"});
  ASSERT_EQ(c.exitCode, 0) << c.err;
  auto sent = AccessCredsRequests();
  ASSERT_EQ(sent.size(), 1u);
  auto rules = Member(Member(sent[0], "rules"), "azure_ad_access_rules");
  // No issuer was given, so it is built from the tenant: t1 is appended to the default base
  // address.
  EXPECT_EQ(Text(rules, "issuer"), R"("https://sts.windows.net/t1")");
  // Checked trimmed, so sent trimmed.
  EXPECT_EQ(Text(rules, "jwks_uri"), std::string("\"") + kJwks + "\"");
  EXPECT_EQ(Text(rules, "ad_endpoint"), R"("https://management.azure.com/")");
  EXPECT_EQ(Text(rules, "bound_group_ids"), R"(["g1"])");

  auto bad = Run(
      {"auth-method", "create", "azure-ad", "-n", "/y", "-b", "t1", "--jwks-uri", "https://evil.io/keys"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.err,
            "invalid default jwks-uri value: https://evil.io/keys. supported values: "
            "https://login.microsoftonline.com/common/discovery/keys, "
            "https://login.microsoftonline.us/common/discovery/keys, "
            "https://login.chinacloudapi.cn/common/discovery/keys\n");
  // The count is still the one request of the first create, so the refused key address sent
  // nothing.
  EXPECT_EQ(AccessCredsRequests().size(), 1u);

  // An update that names only the tenant keeps the bound groups; the
  // default issuer follows the new tenant.
  ASSERT_EQ(Run({"auth-method", "update", "azure-ad", "-n", "/z", "-b", "t2"}).exitCode, 0);
  rules = Member(Member(Get("/z"), "access_info"), "azure_ad_access_rules");
  EXPECT_EQ(Text(rules, "bound_group_ids"), R"(["g1"])");
  // The issuer stored for t1 must not be carried over like the groups, or it would no longer match
  // the tenant.
  EXPECT_EQ(Text(rules, "issuer"), R"("https://sts.windows.net/t2")");
  EXPECT_EQ(Text(rules, "bound_tenant_id"), R"("t2")");
}

TEST_F(AuthMethodRoad, OciSendsTheTenantAndTheGroupsInOrder) {
  auto c = Run({"auth-method", "create", "oci", "-n", "/o", "-t", "ocid1.tenancy", "-g", "ocid1.g2", "-g",
                "ocid1.g1"});
  ASSERT_EQ(c.exitCode, 0) << c.err;
  // at(0) throws when no request was recorded, which fails the test instead of reading past the
  // end.
  auto rules = Member(Member(AccessCredsRequests().at(0), "rules"), "oci_access_rules");
  // The members come out in alphabetical order, but the groups keep the order of the command line:
  // g2 stays before g1.
  EXPECT_EQ(json::Marshal(rules).value_or(""),
            R"({"group_ocids":["ocid1.g2","ocid1.g1"],"tenant_ocid":"ocid1.tenancy"})");
  auto u = Run({"update-auth-method-oci", "-n", "/o", "-t", "ocid1.t2", "-g", "ocid1.g3", "--json"});
  ASSERT_EQ(u.exitCode, 0) << u.err;
  // The flat update prints the access ID member with an empty value instead of leaving it out.
  EXPECT_EQ(u.out, "{\n  \"access_id\": \"\"\n}\n");
  rules = Member(Member(Get("/o"), "access_info"), "oci_access_rules");
  // The group given on update replaces the stored list; g1 and g2 are not merged with g3.
  EXPECT_EQ(Text(rules, "group_ocids"), R"(["ocid1.g3"])");
}

TEST_F(AuthMethodRoad, UniversalIdentityRangesThresholdsAndUpdate) {
  // The refused values sit just past the limits, such as 525601 against 525600 and 201 against
  // 200. The negative length is joined with an equals sign so that -1 is not read as a flag. A
  // threshold may appear only once.
  struct Case {
    std::vector<std::string> flags;
    std::string err;
  } refused[] = {
      {{"--ttl", "0"}, "invalid TTL: 0, must be in range 1 and 525600 minutes\n"},
      {{"--ttl", "525601"}, "invalid TTL: 525601, must be in range 1 and 525600 minutes\n"},
      {{"--child-ttl-limit", "525601"},
       "invalid child TTL limit: 525601, must be in range 1 and 525600 minutes\n"},
      {{"--tree-length", "201"}, "invalid tree length: 201, must be in range 0 and 200\n"},
      {{"--tree-length=-1"}, "invalid tree length: -1, must be in range 0 and 200\n"},
      {{"--uid-expiration-event-at", "100"},
       "failed to validate uid expiration events: percent 100 must be between 1 and 99\n"},
      {{"--uid-expiration-event-at", "5", "--uid-expiration-event-at", "5"},
       "failed to validate uid expiration events: duplicate percent value 5\n"},
  };
  // The rows can share the name /u because none of them creates anything, which also leaves it
  // free for the accepted create below.
  for (const auto& c : refused) {
    std::vector<std::string> args{"auth-method", "create", "universal-identity", "-n", "/u"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Run(args);
    EXPECT_EQ(r.exitCode, 1) << c.flags[0];
    EXPECT_EQ(r.err, c.err) << c.flags[0];
  }
  EXPECT_TRUE(AccessCredsRequests().empty());

  auto c = Run({"auth-method", "create", "universal-identity", "-n", "/u", "--ttl", "525600",
                "--child-ttl-limit", "0", "--tree-length", "0", "--deny-rotate", "--uid-expiration-event-at",
                "80", "--uid-expiration-event-at", "50"});
  ASSERT_EQ(c.exitCode, 0) << c.err;
  auto rules = Member(Member(AccessCredsRequests().at(0), "rules"), "universal_identity_access_rules");
  // Zero stands for the default in two of the limits: a child limit of 0 is sent as 43200 and a
  // tree length of 0 as 200. The TTL has no such meaning for 0, which is refused above, and is
  // sent as given.
  EXPECT_EQ(json::Marshal(rules).value_or(""),
            R"({"child_ttl_limit":43200,"deny_rotate":true,"tree_length":200,"ttl":525600})");
  auto post = AccountRequests("POST").at(0);
  // The thresholds travel in the account service's POST, not in the access rules, and keep the
  // order given: 80 before 50.
  EXPECT_NE(post.body.find(R"("uid_expiration_events":[{"percent_passed":80},{"percent_passed":50}])"),
            std::string::npos)
      << post.body;
  EXPECT_NE(post.body.find(R"("set_uid_expiration_events":true)"), std::string::npos) << post.body;

  // Only the limits named change.
  ASSERT_EQ(Run({"auth-method", "update", "universal-identity", "-n", "/u", "--tree-length", "7"}).exitCode,
            0);
  rules = Member(Member(Get("/u"), "access_info"), "universal_identity_access_rules");
  // The rotation ban stays in force although its flag was not repeated, and the limits not named
  // keep the values filled in at creation.
  EXPECT_EQ(json::Marshal(rules).value_or(""),
            R"({"child_ttl_limit":43200,"deny_rotate":true,"tree_length":7,"ttl":525600})");
}


// A protected auth method is not deleted; the flat delete shortens the
// platform's refusal to its own sentence, the group delete wraps it.
TEST_F(AuthMethodRoad, ProtectedAuthMethodIsNotDeleted) {
  ASSERT_EQ(Run({"auth-method", "create", "api-key", "-n", "/kept", "--delete-protection", "true"}).exitCode, 0);
  auto flat = Run({"delete-auth-method", "-n", "/kept"});
  EXPECT_EQ(flat.exitCode, 1);
  EXPECT_EQ(flat.err, "failed to delete auth method /kept. This auth method is protected from deletion\n");
  // The refusal goes to the error output only, so a script reading standard output gets nothing.
  EXPECT_EQ(flat.out, "");
  auto group = Run({"auth-method", "delete", "-n", "/kept"});
  EXPECT_EQ(group.exitCode, 1);
  // Only the platform's sentence is searched for, since the grouped command puts more text around
  // it.
  EXPECT_NE(group.err.find("This auth method is protected from deletion"), std::string::npos) << group.err;
  // Confirms on the platform itself that neither attempt removed the method.
  EXPECT_EQ(Run({"auth-method", "get", "-n", "/kept"}).exitCode, 0);
}

}  // namespace
}  // namespace morvelin::e2e
