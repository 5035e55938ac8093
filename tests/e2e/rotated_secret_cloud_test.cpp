// The cloud-account kinds of rotated secret through the real binary against
// the fake platform (an aws target, stored aws rotated secrets) and a fake
// gateway: the value and grace fields sent, the remote-access record, and
// the checks that stop a command before anything is sent.
#include <fstream>

#include "core/urlx.h"
#include "rotated_secret_road.h"

namespace morvelin::e2e {
namespace {

// Drives rotated-secret create and update commands for aws, alicloud, azure and gcp, then compares
// the request body or the error text with expected values. The tests share seeded targets and
// items: a create names a target whose type must fit the provider, while an update names an item
// whose stored rotator and credentials types shape the result. Accepted commands go through Run,
// and then LastCreate or LastUpdate gives the body to inspect. Refused commands must exit with 1,
// put their message in the error text and leave the Sent count unchanged. Expected bodies are
// compared as exact text, so quotes and key order matter.
class RotatedSecretCloud : public RotatedSecretRoad {
 protected:
  RotatedSecretCloud() : RotatedSecretRoad(kSeed) {}
  // The array is static because the constructor hands it to the base class before any member of
  // this class would be initialized. Some records are incomplete on purpose of the cases that use
  // them: /aws/other, /gcp/target and /ali/target store no rotator_creds_type, and /ali/key
  // carries a password policy. Changing a stored type here changes what the update tests expect.
  static constexpr const char* kSeed = R"([
      {"kind": "target", "name": "aws-t", "target_type": "aws"},
      {"kind": "target", "name": "db-t", "target_type": "mysql"},
      {"kind": "target", "name": "ali-t", "target_type": "alicloud"},
      {"kind": "target", "name": "az-t", "target_type": "azure"},
      {"kind": "target", "name": "gcp-t", "target_type": "gcp"},
      {"kind": "item", "name": "/az/sa", "item_type": "ROTATED_SECRET", "item_sub_type": "azure",
       "item_general_info": {"rotated_secret_details": {"rotator_type": "azure-storage-account-rotator",
                                                        "rotator_creds_type": "use-target-creds"}}},
      {"kind": "item", "name": "/az/pw", "item_type": "ROTATED_SECRET", "item_sub_type": "azure",
       "item_general_info": {"rotated_secret_details": {"rotator_type": "user-pass-rotator",
                                                        "rotator_creds_type": "use-target-creds"}}},
      {"kind": "item", "name": "/gcp/sa", "item_type": "ROTATED_SECRET", "item_sub_type": "gcp",
       "item_general_info": {"rotated_secret_details": {"rotator_type": "service-account-rotator",
                                                        "rotator_creds_type": "use-target-creds"}}},
      {"kind": "item", "name": "/gcp/target", "item_type": "ROTATED_SECRET", "item_sub_type": "gcp",
       "item_general_info": {"rotated_secret_details": {"rotator_type": "target-rotator"}}},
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
  // The three create helpers fix only the provider, the name and a target of the matching type.
  // The caller supplies --rotator-type in more, along with the flags that go with it.
  std::vector<std::string> CreateAws(const std::vector<std::string>& more) {
    return Cmd({"rotated-secret", "create", "aws", "--name", "/aws/rs", "--target-name", "aws-t"}, more);
  }
  std::vector<std::string> CreateAzure(const std::vector<std::string>& more) {
    return Cmd({"rotated-secret", "create", "azure", "--name", "/az/rs", "--target-name", "az-t"}, more);
  }
  std::vector<std::string> CreateGcp(const std::vector<std::string>& more) {
    return Cmd({"rotated-secret", "create", "gcp", "--name", "/gcp/rs", "--target-name", "gcp-t"}, more);
  }
};

TEST_F(RotatedSecretCloud, AwsCreateValuesAndGraceFields) {
  // Expected texts keep the JSON form of the field: a string has its own quotes, as in
  // "\"after\"", while numbers, booleans and objects have none. "<absent>" is the expected text
  // for a field that is not in the body.
  struct Case {
    std::vector<std::string> more;
    std::string value, rotatorType, grace, timing, interval, hour;
  };
  // Short and full rotator names must give the same stored type, so api-key and api-key-rotator
  // both become api-key-rotator. Turning grace on without a timing yields "after"; a given timing
  // is trimmed and lowercased, so " BEFORE " becomes "before". Interval 3 and hour 4 go out as
  // numbers.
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
    // The cases reuse the name /aws/rs, so the loop relies on a repeated create succeeding.
    auto r = Run(CreateAws(c.more));
    // A failed command must end the test here, because the checks below read the last create and
    // could otherwise be looking at the body of an earlier case.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "A new rotated secret named /aws/rs was successfully created\n");
    auto body = LastCreate();
    auto details = Member(body, "rotated_secret_details");
    // Index 1 is the rotator type as typed. This needs each case to begin with --rotator-type and
    // its value; a case with fewer than two arguments would read past the end.
    const std::string label = c.more[1];
    EXPECT_EQ(Text(body, "value"), c.value) << label;
    EXPECT_EQ(Text(details, "rotator_type"), c.rotatorType) << label;
    EXPECT_EQ(Text(details, "rotator_target_type"), "\"aws\"") << label;
    // The grace fields belong to the nested details, whereas the secret value sits at the top
    // level of the body. That is why the two are looked up in different objects.
    EXPECT_EQ(Text(details, "grace_rotation"), c.grace) << label;
    EXPECT_EQ(Text(details, "grace_rotation_timing"), c.timing) << label;
    EXPECT_EQ(Text(details, "grace_rotation_interval"), c.interval) << label;
    EXPECT_EQ(Text(details, "grace_rotation_hour"), c.hour) << label;
    // Without --secure-access-enable the whole remote-access record must be left out, not sent
    // with false in it.
    EXPECT_EQ(Text(body, "trellant_details"), "<absent>") << label;
  }
  // No key, password or API key appears in what is printed.
  EXPECT_EQ(Run(CreateAws({"--rotator-type", "api-key", "--api-id", "AK", "--api-key", "SK-secret"}))
                .err.find("SK-secret"),
            std::string::npos);
}

TEST_F(RotatedSecretCloud, AwsRefusalsBeforeAnythingIsSent) {
  // Here args is a complete command, not a list of extra flags, so creates, updates and a create
  // with the wrong target can share one loop.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Known short names are expanded before they are judged: password is refused as
  // user-pass-rotator, while nope is unknown and is echoed as typed. Grace timing is refused when
  // the switch is explicitly false, on create and on update alike. The db-t case fails because
  // that target is seeded as mysql.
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
    // The message is searched for as a part of the error text, so a prefix or a trailing line does
    // not break the test. A miss prints the whole text.
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // One check after the loop covers all the cases, since a single sent request would lift the
  // count above zero. Some refusals depend on a stored target or item, so looking up such a record
  // must not add to this count.
  EXPECT_EQ(Sent(), 0u);
}

// Checks how the aws flags map to the remote-access record: what the region falls back to, which
// issuer flag wins, and when is_cli appears.
TEST_F(RotatedSecretCloud, AwsRemoteAccessRecord) {
  struct Case {
    std::vector<std::string> more;
    // The field issuer is what bastion_issuer must hold, whichever of the two issuer flags it came
    // from.
    std::string region, issuer, cli;
  };
  // With no extra flags the region is us-east-2 and neither issuer nor is_cli is sent. An issuer
  // from either flag also sets is_cli to true. When both flags are given the certificate issuer
  // wins, so "/new" is expected although "/old" comes later on the command line.
  for (const Case& c : std::vector<Case>{
           {{}, "\"us-east-2\"", "<absent>", "<absent>"},
           {{"--aws-region", "eu-west-1", "--secure-access-bastion-issuer", "/old"}, "\"eu-west-1\"", "\"/old\"",
            "true"},
           {{"--secure-access-certificate-issuer", "/new", "--secure-access-bastion-issuer", "/old"},
            "\"us-east-2\"", "\"/new\"", "true"}}) {
    // The account id is part of the common arguments because enabling remote access for aws
    // without it is refused.
    auto args = CreateAws({"--rotator-type", "target", "--secure-access-enable", "true",
                           "--secure-access-aws-account-id", "1234"});
    args.insert(args.end(), c.more.begin(), c.more.end());
    auto r = Run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto t = Member(LastCreate(), "trellant_details");
    EXPECT_EQ(Text(t, "enable"), "true");
    // The id looks like a number but has to stay a string, so 1234 is expected with quotes.
    EXPECT_EQ(Text(t, "account_id"), "\"1234\"");
    EXPECT_EQ(Text(t, "region"), c.region);
    EXPECT_EQ(Text(t, "bastion_issuer"), c.issuer);
    EXPECT_EQ(Text(t, "is_cli"), c.cli);
  }
  // Only the exact word "true" turns remote access on.
  for (const std::string word : {"True", "1"}) {
    // No account id is passed here. With the word true this same command would be refused, so the
    // zero exit also shows that the account check is skipped when remote access stays off.
    auto r = Run(CreateAws({"--rotator-type", "target", "--secure-access-enable", word}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Text(LastCreate(), "trellant_details"), "<absent>") << word;
  }
}

// On update the stored rotator type decides which value is built, and the stored credentials type
// is sent again unless there is none.
TEST_F(RotatedSecretCloud, AwsUpdateValueByTheStoredType) {
  struct Case {
    std::string name;
    std::vector<std::string> more;
    std::string value, creds;
  };
  // A stored target-rotator or an api-key-rotator without new keys sends an empty object. With
  // keys, AK2 and SK2 become username and password. For /aws/other, stored as user-pass-rotator,
  // no value is sent at all, and since its record has no credentials type the request carries
  // use-user-creds.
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
    // No case passes --authentication-credentials, so the expected type can come only from the
    // seeded record or from the fallback.
    EXPECT_EQ(Text(Member(body, "rotated_secret_details"), "rotator_creds_type"), c.creds) << c.name;
  }
  // An update that only turns grace on gets the same "after" timing as a create does.
  auto grace = Run(Cmd({"rotated-secret", "update", "aws", "--name", "/aws/key", "--grace-rotation", "true"}));
  ASSERT_EQ(grace.exitCode, 0) << grace.err;
  auto details = Member(LastUpdate(), "rotated_secret_details");
  EXPECT_EQ(Text(details, "grace_rotation"), "true");
  EXPECT_EQ(Text(details, "grace_rotation_timing"), "\"after\"");
}

// The alicloud names differ from what is sent: access-key becomes api-key-rotator, the access key
// id goes out as username and the access key as password.
TEST_F(RotatedSecretCloud, AliCloudAccessKeysWithoutPasswordPolicy) {
  auto r = Run(Cmd({"rotated-secret", "create", "alicloud", "--name", "/ali/rs", "--target-name", "ali-t",
                    "--rotator-type", "access-key", "--access-key-id", "I", "--access-key", "K", "--grace-rotation",
                    "true"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto body = LastCreate();
  EXPECT_EQ(Text(body, "value"), R"({"password":"K","username":"I"})");
  EXPECT_EQ(Text(Member(body, "rotated_secret_details"), "rotator_type"), "\"api-key-rotator\"");
  EXPECT_EQ(Text(Member(body, "rotated_secret_details"), "grace_rotation_timing"), "\"after\"");
  // No policy flag is given on this create, and the body must not contain an empty or default
  // policy in its place.
  EXPECT_EQ(Text(body, "password_policy"), "<absent>");

  // The stored policy is not sent back; the stored credentials type stays.
  auto u = Run(Cmd({"rotated-secret", "update", "alicloud", "--name", "/ali/key", "--access-key-id", "I2",
                    "--access-key", "K2-Gs8Pv4Nx6Q", "--add-tag", "x"}));
  ASSERT_EQ(u.exitCode, 0) << u.err;
  auto update = LastUpdate();
  EXPECT_EQ(Text(update, "new_secret_value"), R"({"password":"K2-Gs8Pv4Nx6Q","username":"I2"})");
  // The seeded /ali/key has a password_length of 24, so an update that copied the stored item into
  // its request would show up here.
  EXPECT_EQ(Text(update, "password_policy"), "<absent>");
  EXPECT_EQ(Text(Member(update, "rotated_secret_details"), "rotator_creds_type"), "\"use-target-creds\"");
}

// Covers the flag combinations that alicloud refuses on create and update, including rules that
// depend on the stored item instead of the flags.
TEST_F(RotatedSecretCloud, AliCloudRefusals) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<std::string> create{"rotated-secret", "create", "alicloud", "--name", "/ali/rs",
                                        "--target-name", "ali-t"};
  // The base is taken by value, so appending to it leaves the shared create prefix unchanged for
  // the next case.
  auto with = [&](std::vector<std::string> base, const std::vector<std::string>& more) {
    base.insert(base.end(), more.begin(), more.end());
    return Cmd(base);
  };
  // The type api-key is refused although access-key is sent as api-key-rotator, so only the
  // alicloud spelling counts. Updating /ali/key needs both key parts even for a tag: with neither
  // given the error names access-key, and with only the key given it names access-key-id. For
  // /ali/target the stored target type makes the same flags irrelevant. The /aws/key item fails on
  // its provider.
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
    EXPECT_EQ(r.err.find("K2-Gs8Pv4Nx6Q"), std::string::npos);
  }
  // Updates that fail on a stored item's type are in the loop too, so reading that item must not
  // count as a sent request.
  EXPECT_EQ(Sent(), 0u);
}

// Shows which flags fill the azure value for each rotator type. The same username field holds an
// API id, a user name or a storage key name, depending on the type.
TEST_F(RotatedSecretCloud, AzureValuesByRotatorType) {
  struct Case {
    std::vector<std::string> more;
    std::string rotatorType, value;
  };
  // The expected objects list their keys in alphabetical order because the comparison is on text.
  // With own credentials api-key sends id, key and application id; with the target's it may send
  // the application id alone. Setting --explicitly-set-sa to true adds a nested payload with the
  // resource group, the resource name and a true flag, next to the usual username.
  for (const Case& c : std::vector<Case>{
           {{"--rotator-type", "target"}, "\"target-rotator\"", "{}"},
           {{"--rotator-type", "api-key", "--api-id", "I", "--api-key", "K", "--app-id", "A"}, "\"api-key-rotator\"",
            R"({"application_id":"A","password":"K","username":"I"})"},
           // With the target's credentials an application id stands for the API id.
           {{"--rotator-type", "api-key", "--app-id", "A", "--authentication-credentials", "use-target-creds"},
            "\"api-key-rotator\"", R"({"application_id":"A"})"},
           {{"--rotator-type", "password", "--username", "u@d", "--password", "p", "--authentication-credentials",
             "use-target-creds"},
            "\"user-pass-rotator\"", R"({"password":"p","username":"u@d"})"},
           {{"--rotator-type", "azure-storage-account", "--storage-account-key-name", "key1",
             "--authentication-credentials", "use-target-creds"},
            "\"azure-storage-account-rotator\"", R"({"username":"key1"})"},
           {{"--rotator-type", "azure-storage-account-rotator", "--storage-account-key-name", "kerb2",
             "--authentication-credentials", "use-target-creds", "--explicitly-set-sa", "true",
             "--resource-group-name", "rg", "--resource-name", "sa"},
            "\"azure-storage-account-rotator\"",
            R"({"azure_storage_account_payload":{"azure_resource_group_name":"rg","azure_resource_name":"sa",)"
            R"("provide_account_details":true},"username":"kerb2"})"}}) {
    auto r = Run(CreateAzure(c.more));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "A new rotated secret named /az/rs was successfully created\n");
    auto body = LastCreate();
    // The rotator type and target type are read from the nested details, while the value itself is
    // at the top level.
    auto details = Member(body, "rotated_secret_details");
    EXPECT_EQ(Text(body, "value"), c.value) << c.more[1];
    EXPECT_EQ(Text(details, "rotator_type"), c.rotatorType) << c.more[1];
    EXPECT_EQ(Text(details, "rotator_target_type"), "\"azure\"") << c.more[1];
  }
}

TEST_F(RotatedSecretCloud, AzureRemoteAccessRecord) {
  // Flags such as --secure-access-web stand without a value, while --lock-during-tvx-session needs
  // an explicit true. The grace flag is added to show that it ends up in the rotation details and
  // not in the remote-access record.
  auto r = Run(CreateAzure({"--rotator-type", "target", "--secure-access-enable", "true", "--secure-access-web",
                            "--secure-access-url", "https://portal", "--secure-access-web-proxy",
                            "--secure-access-disable-concurrent-connections", "--lock-during-tvx-session", "true",
                            "--rotate-after-disconnect", "15", "--grace-rotation", "true"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto body = LastCreate();
  // The whole record is marshalled and compared, so an extra field fails the test as surely as a
  // missing one. The single flag value 15 gives two fields: rotate_after_disconnect as true and
  // the delay in minutes as 15. If marshalling fails, value_or turns that into an empty string and
  // a plain mismatch.
  EXPECT_EQ(json::Marshal(Any::Of(Member(body, "trellant_details"))).value_or(""),
            R"({"block_concurrent_connections":true,"enable":true,"is_web":true,"lock_during_tvx_session":true,)"
            R"("rotate_after_disconnect":true,"rotate_after_disconnect_delay_mins":15,"url":"https://portal",)"
            R"("web_proxy":true})");
  EXPECT_EQ(Text(Member(body, "rotated_secret_details"), "grace_rotation_timing"), "\"after\"");
  // The update sends the same record.
  auto u = Run(Cmd({"rotated-secret", "update", "azure", "--name", "/az/sa", "--storage-account-key-name", "key2",
                    "--secure-access-enable", "true", "--secure-access-web-browsing"}));
  ASSERT_EQ(u.exitCode, 0) << u.err;
  // The browsing flag is sent as isolated. No URL is needed, because --secure-access-web is not
  // set, and options that were not given add no false fields.
  EXPECT_EQ(json::Marshal(Any::Of(Member(LastUpdate(), "trellant_details"))).value_or(""),
            R"({"enable":true,"isolated":true})");
}

// Groups the azure checks by rule: required keys, storage account limits, remote-access choices,
// and checks made while the value is built.
TEST_F(RotatedSecretCloud, AzureRefusalsBeforeAnythingIsSent) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<std::string> storage{"--rotator-type", "azure-storage-account", "--authentication-credentials",
                                         "use-target-creds"};
  // The shared storage flags are inserted in front, so a case lists only what differs. The
  // parameter is a copy, which leaves the caller's list and the shared one untouched.
  auto withStorage = [&](std::vector<std::string> more) {
    more.insert(more.begin(), storage.begin(), storage.end());
    return CreateAzure(more);
  };
  // The storage rules build on each other: the type needs the target's credentials, then one of
  // the listed key names, so key3 fails. A resource name needs --explicitly-set-sa, and with that
  // set to true a missing resource group is refused. Updates follow the stored type, so even a tag
  // change on /az/sa needs a key name, and one on /az/pw needs a username.
  for (const Case& c : std::vector<Case>{
           {CreateAzure({"--rotator-type", "api-key", "--api-key", "K"}), "api-id is required."},
           {CreateAzure({"--rotator-type", "api-key", "--api-id", "I"}), "api-key is required."},
           {CreateAzure({"--rotator-type", "custom"}), "invalid rotator-type custom-rotator"},
           {CreateAzure({"--rotator-type", "azure-storage-account", "--storage-account-key-name", "key1"}),
            "azure storage account rotator can only be used with use-target-creds"},
           {withStorage({"--storage-account-key-name", "key3"}),
            "storage-account-key-name is required to be one of [key1/key2/kerb1/kerb2]"},
           {withStorage({"--storage-account-key-name", "key1", "--resource-name", "sa"}),
            "resource-name can only be used when explicitly-set-sa is set"},
           {withStorage({"--storage-account-key-name", "key1", "--explicitly-set-sa", "true", "--resource-name", "sa"}),
            "resource-group-name is required when explicitly-set-sa is set"},
           {withStorage({"--storage-account-key-name", "key1", "--explicitly-set-sa", "maybe"}),
            "invalid parameter - 'explicitly-set-sa' should be true or false"},
           {CreateAzure({"--rotator-type", "target", "--secure-access-enable", "true", "--secure-access-web"}),
            "missing required parameter for web access - secure-access-url"},
           {CreateAzure({"--rotator-type", "target", "--secure-access-enable", "true", "--secure-access-web-proxy",
                         "--secure-access-web-browsing"}),
            "please select one of the following options: web-browsing or web-proxy"},
           {CreateAzure({"--rotator-type", "target", "--secure-access-enable", "true", "--lock-during-tvx-session",
                         "maybe"}),
            "maybe is not a valid value for lock-during-tvx-session"},
           {CreateAzure({"--rotator-type", "target", "--delete-protection", "maybe"}),
            "invalid delete-protection. Valid options [true, false]"},
           // The password type's checks come with the value, in the build.
           {CreateAzure({"--rotator-type", "password", "--authentication-credentials", "use-target-creds"}),
            "failed to build rotated secret details: missing required parameter for password rotator: username"},
           {CreateAzure({"--rotator-type", "password", "--username", "u", "--password", "p"}),
            "failed to build rotated secret details: authentication-credentials must be 'use-target-creds' when "
            "using password rotator type"},
           // A stored storage-account secret is checked again on update.
           {Cmd({"rotated-secret", "update", "azure", "--name", "/az/sa", "--storage-account-key-name", "key1",
                 "--authentication-credentials", "use-user-creds"}),
            "azure storage account rotator can only be used with use-target-creds"},
           {Cmd({"rotated-secret", "update", "azure", "--name", "/az/sa", "--add-tag", "x"}),
            "storage-account-key-name is required to be one of [key1/key2/kerb1/kerb2]"},
           {Cmd({"rotated-secret", "update", "azure", "--name", "/az/pw", "--add-tag", "x"}),
            "failed to build rotated secret details: missing required parameter for password rotator: username"}}) {
    auto r = Run(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.message;
    // Errors raised while the value is built carry the prefix "failed to build rotated secret
    // details", which is part of the expected message in those cases.
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("\"K\""), std::string::npos);
  }
  EXPECT_EQ(Sent(), 0u);
}

// Neither command passes --authentication-credentials. The password and storage account types
// accept only the target's credentials, so these updates succeed only because use-target-creds is
// taken from the seeded items.
TEST_F(RotatedSecretCloud, AzureUpdateKeepsTheStoredCredentialsType) {
  auto r = Run(Cmd({"rotated-secret", "update", "azure", "--name", "/az/pw", "--username", "u2", "--password", "p2",
                    "--add-tag", "x"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto body = LastUpdate();
  EXPECT_EQ(Text(body, "new_secret_value"), R"({"password":"p2","username":"u2"})");
  EXPECT_EQ(Text(Member(body, "rotated_secret_details"), "rotator_creds_type"), "\"use-target-creds\"");
  auto sa = Run(Cmd({"rotated-secret", "update", "azure", "--name", "/az/sa", "--storage-account-key-name", "key2"}));
  ASSERT_EQ(sa.exitCode, 0) << sa.err;
  EXPECT_EQ(Text(LastUpdate(), "new_secret_value"), R"({"username":"key2"})");
}

// Follows a service account key from three sources, an unencoded file, a base64 file and an inline
// flag, to one identical value, then checks the relayed form and the refusals.
TEST_F(RotatedSecretCloud, GcpServiceAccountKey) {
  const std::string keyJson = R"({"type":"service_account","private_key_id":"kid"})";
  const std::string plainFile = seedDir_.path() + "/key.json", base64File = seedDir_.path() + "/key.b64";
  // The stream is a temporary that closes at the end of the statement. The content is therefore
  // flushed to disk before the binary is run and opens the file.
  std::ofstream(plainFile) << keyJson;
  std::ofstream(base64File) << urlx::Base64StdEncode(keyJson);
  struct Case {
    std::vector<std::string> more;
    std::string value;
  };
  // The key is sent as a JSON string, not as a nested object. Marshalling the text adds the outer
  // quotes and escapes the inner ones, so {"type": becomes "{\"type\": inside the value.
  const std::string withKey = std::string(R"({"service_account_email":"sa@p","service_account_key":)") +
                              json::Marshal(Any::Of(keyJson)).value_or("") + "}";
  // The fallback to unencoded text applies to a key file only: the inline --gcp-key must be
  // base64, and text that does not decode is refused further down. With the target's credentials,
  // an email and a key id are enough, and the key field is left out.
  for (const Case& c : std::vector<Case>{
           {{"--rotator-type", "target"}, "{}"},
           // A key file that is not base64 is sent as it is; one that is, decoded.
           {{"--rotator-type", "service-account", "--gcp-service-account-email", "sa@p", "--gcp-key-file-path",
             plainFile},
            withKey},
           {{"--rotator-type", "service-account-rotator", "--gcp-service-account-email", "sa@p",
             "--gcp-key-file-path", base64File},
            withKey},
           {{"--rotator-type", "service-account", "--gcp-service-account-email", "sa@p", "--gcp-key",
             urlx::Base64StdEncode(keyJson)},
            withKey},
           // The target's credentials with an email need no key.
           {{"--rotator-type", "service-account", "--gcp-service-account-email", "sa@p",
             "--gcp-service-account-key-id", "kid", "--authentication-credentials", "use-target-creds"},
            R"({"service_account_email":"sa@p","service_account_key_id":"kid"})"}}) {
    auto r = Run(CreateGcp(c.more));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto body = LastCreate();
    // The last argument serves as the label. In the key cases it is the file path or the encoded
    // key, which tells apart cases that expect the same value.
    EXPECT_EQ(Text(body, "value"), c.value) << c.more.back();
    EXPECT_EQ(Text(Member(body, "rotated_secret_details"), "rotator_target_type"), "\"gcp\"");
    EXPECT_EQ(Text(body, "trellant_details"), "<absent>");
    // The key JSON contains service_account with an underscore, while the flag names are written
    // with hyphens. A match in the error text would therefore point to key content and not to an
    // echoed flag.
    EXPECT_EQ(r.err.find("service_account"), std::string::npos) << r.err;
  }
  // A key read from a file here travels base64 in the relayed command.
  auto [relayed, rr] = Relayed(CreateGcp({"--rotator-type", "service-account", "--gcp-service-account-email", "sa@p",
                                          "--gcp-key-file-path", plainFile}));
  ASSERT_EQ(rr.exitCode, 0) << rr.err;
  // The unencoded file is expected as base64 under gcp-key, which is the form the inline flag
  // requires.
  EXPECT_EQ(Text(relayed, "gcp-key"), "\"" + urlx::Base64StdEncode(keyJson) + "\"");
  // The path is dropped because it has meaning only on the machine where the command was typed;
  // the content travels in its place.
  EXPECT_EQ(Text(relayed, "gcp-key-file-path"), "<absent>");

  struct Refusal {
    std::vector<std::string> args;
    std::string message;
  };
  // The creates above have already been sent, so the refusals are measured against this count and
  // not against zero. It must be taken after the last command that is meant to succeed.
  const size_t before = Sent();
  // A key is required unless the target's credentials and an email are both present, so each of
  // the two alone still fails. The same requirement holds for an update of /gcp/target, although a
  // create with the target type needs no key.
  for (const Refusal& c : std::vector<Refusal>{
           {CreateGcp({"--rotator-type", "service-account", "--gcp-service-account-email", "sa@p"}),
            "Missing service account key"},
           {CreateGcp({"--rotator-type", "service-account", "--gcp-key", "not base64!"}),
            "failed to decode service account key"},
           // Even the target's credentials need an email to go without a key.
           {CreateGcp({"--rotator-type", "service-account", "--authentication-credentials", "use-target-creds"}),
            "Missing service account key"},
           {CreateGcp({"--rotator-type", "password"}), "invalid rotator-type user-pass-rotator"},
           {CreateGcp({"--rotator-type", "target", "--delete-protection", "yes please"}),
            "invalid delete-protection. Valid options [true, false]"},
           // The update applies the rule whatever the stored type.
           {Cmd({"rotated-secret", "update", "gcp", "--name", "/gcp/target", "--rotator-type", "target"}),
            "Missing service account key"}}) {
    auto r = Run(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // The framework requires --rotator-type on update too.
  EXPECT_EQ(Run(Cmd({"rotated-secret", "update", "gcp", "--name", "/gcp/sa", "--gcp-service-account-email", "sa@p"}))
                .exitCode,
            1);
  // Covers the refusals in the loop and also the update that lacked --rotator-type.
  EXPECT_EQ(Sent(), before);
}

// The --rotator-type given on a gcp update is required but does not change the outcome: the stored
// type decides what is sent.
TEST_F(RotatedSecretCloud, GcpUpdateByTheStoredType) {
  // Only a tag: the stored target credentials with an email need no key.
  auto r = Run(Cmd({"rotated-secret", "update", "gcp", "--name", "/gcp/sa", "--rotator-type", "target",
                    "--gcp-service-account-email", "sa@p", "--add-tag", "x", "--grace-rotation", "true"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto body = LastUpdate();
  // The value holds only the email, which also shows that no empty key field is added when the key
  // is missing.
  EXPECT_EQ(Text(body, "new_secret_value"), R"({"service_account_email":"sa@p"})");
  auto details = Member(body, "rotated_secret_details");
  // The command said target, yet the stored service-account-rotator is what goes out.
  EXPECT_EQ(Text(details, "rotator_type"), "\"service-account-rotator\"");
  EXPECT_EQ(Text(details, "rotator_creds_type"), "\"use-target-creds\"");
  EXPECT_EQ(Text(details, "grace_rotation_timing"), "\"after\"");
  // Here the stored type is target and no credentials type is stored, so a key must be passed for
  // the command to be accepted. The encoded "{}" is enough to meet that check.
  auto t = Run(Cmd({"rotated-secret", "update", "gcp", "--name", "/gcp/target", "--rotator-type", "target",
                    "--gcp-key", urlx::Base64StdEncode("{}")}));
  ASSERT_EQ(t.exitCode, 0) << t.err;
  // A key that was sent would appear under service_account_key. The bare object shows that the
  // target type leaves it out, even though the flag was needed.
  EXPECT_EQ(Text(LastUpdate(), "new_secret_value"), "{}");
}

}  // namespace
}  // namespace morvelin::e2e
