/*
 * Runs create-secret from its command-line arguments against a fake platform and checks what the
 * platform was asked to do and what the user sees. The fixture's platform object records the
 * create and delete requests, and a test can plant an error in it to play a refusal. The tests
 * cover the request built for each kind of secret, the refusals that must come before any write,
 * the remote-access record, and the clean-up after a failed target association. Recorded requests
 * pile up within a test, so an index such as creates[1] means the second command run there.
 */
#include "client/commands/items/create_secret.h"

#include <gtest/gtest.h>

#include "client/commands/common/items_write_test_support.h"

namespace morvelin::commands {
namespace {

// Create() puts the command name in front, so each test lists only the flags it is about.
class CreateSecretTest : public testing::ItemWriteTest {
 protected:
  client::testing::RunOutcome Create(std::vector<std::string> args) {
    args.insert(args.begin(), "create-secret");
    return Run(args);
  }
};

// Sets nearly every general flag at once and follows each into the request. Two pairs overlap: -t
// and --tag feed one list in the order given, and --description "d" wins over -m "old" for
// Metadata.
TEST_F(CreateSecretTest, GenericSecretRequestAndOutput) {
  auto r = Create({"-n", "/app/db", "-v", "s3cret", "-t", "a", "--tag", "b", "-k", "my-key", "--description",
                   "d", "-m", "old", "--max-versions", "3", "--change-event", "true", "--delete-protection",
                   "true", "--lock-on-read", "true", "--lock-ttl", "30"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, "A new secret named /app/db was successfully created\n");
  // An ASSERT, because creates[0] below would be out of bounds if nothing had been sent.
  ASSERT_EQ(platform->creates.size(), 1u);
  const auto& in = platform->creates[0];
  EXPECT_EQ(in.Name, "/app/db");
  EXPECT_EQ(in.Value, "s3cret");
  EXPECT_EQ(in.Metadata, "d");
  EXPECT_EQ(in.ProtectionKey, "my-key");
  EXPECT_EQ(in.Tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(in.SubType, types::ItemSubType("generic"));
  EXPECT_EQ(in.ItemProtected, std::optional<bool>(true));
  ASSERT_TRUE(in.Body.has_value());
  // No --secure-access-enable and no rule flags were given, so these two records must be absent
  // rather than present and empty.
  EXPECT_FALSE(in.Body->TrellantInfo.has_value());
  EXPECT_FALSE(in.Body->AgenticRules.has_value());
  ASSERT_TRUE(in.Body->StaticSecretInfo.has_value());
  // No --format was given, so this is the default coming through.
  EXPECT_EQ(in.Body->StaticSecretInfo->Format, types::StaticSecretFormat("text"));
  EXPECT_EQ(in.Body->StaticSecretInfo->MaxVersions, std::optional<int64_t>(3));
  EXPECT_EQ(in.Body->StaticSecretInfo->NotifyOnChangeEvent, std::optional<bool>(true));
  EXPECT_EQ(in.Body->LockOnRead, std::optional<bool>(true));
  EXPECT_EQ(in.Body->LockTTL, std::optional<int64_t>(30));
  EXPECT_TRUE(in.ItemCustomFieldsDetails.empty());
}

// With --json the result record replaces the sentence for humans; the exact text pins the
// two-space indent and the closing line break.
TEST_F(CreateSecretTest, JsonOutputIsTheResultRecord) {
  auto r = Create({"-n", "s", "-v", "v", "--json"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, "{\n  \"name\": \"s\"\n}\n");
}

// A password secret is split up: the password and custom fields form a JSON value, while the
// username and websites go into StaticSecretInfo. The custom field username=bob clashes with a
// name of its own meaning, so it shows up in neither the value nor the metadata, and Username
// stays alice.
TEST_F(CreateSecretTest, PasswordSecretValueAndMetadata) {
  auto r = Create({"-n", "pw", "--type", "password", "-p", "pass", "-u", "alice", "-c", "note=abc", "-c",
                   "username=bob", "--url", "https://a.example"});
  ASSERT_FALSE(r.err) << r.err->Message();
  ASSERT_EQ(platform->creates.size(), 1u);
  const auto& in = platform->creates[0];
  EXPECT_EQ(in.Value, R"({"note":"abc","password":"pass"})");
  EXPECT_EQ(in.SubType, types::ItemSubType("password"));
  // Display metadata carries the labels of the custom fields, not their contents: "note" is there,
  // "abc" is not.
  EXPECT_EQ(in.Body->DisplayMetadata, R"({"fields":[{"label":"note"}]})");
  EXPECT_EQ(in.Body->StaticSecretInfo->Username, "alice");
  EXPECT_EQ(in.Body->StaticSecretInfo->Websites, std::vector<std::string>{"https://a.example"});
  // Format is sent empty although its member defaults to "text", because a format applies to the
  // generic kind only.
  EXPECT_EQ(in.Body->StaticSecretInfo->Format, types::StaticSecretFormat(""));
}

// In C++ source "a\\nb" is four characters, as a shell would pass them. The first command turns
// the pair into a real line break; the second, without the flag, must send it untouched.
TEST_F(CreateSecretTest, MultilineValue) {
  ASSERT_FALSE(Create({"-n", "m", "-v", "a\\nb", "--multiline"}).err);
  ASSERT_FALSE(Create({"-n", "m", "-v", "a\\nb"}).err);
  ASSERT_EQ(platform->creates.size(), 2u);
  EXPECT_EQ(platform->creates[0].Value, "a\nb");
  EXPECT_EQ(platform->creates[1].Value, "a\\nb");
}

// One row per refusal, each with the whole message expected. The remote-access rows show how
// checks depend on each other: --target alone leaves the host provider explicit and so fails for
// want of host names, and an RDP user needs a host.
TEST_F(CreateSecretTest, RefusedBeforeAnyWrite) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"-n", "s", "-v", "v", "--type", "blob"}, "secret type of type blob, is not valid"},
      {{"-n", "s", "-v", "v", "--type", "file"}, "file items must be created with file-item create"},
      {{"-n", "s", "-v", "v", "--max-versions", "x"}, "invalid max-versions. should be number"},
      {{"-n", "s", "-v", "v", "--lock-on-read", "maybe"}, "maybe is not a valid value for lock-on-read"},
      {{"-n", "s"}, "Missing required parameter - secret value can't be empty"},
      {{"-n", "s", "-v", "v", "-u", "bob"}, "username is for type password only"},
      {{"-n", "s", "-v", "v", "-c", "a=b"}, "custom-field is for type password only"},
      {{"-n", "s", "-v", "v", "--change-event", "maybe"},
       "invalid parameter value - change-event should be true or false"},
      {{"-n", "s", "-v", "x", "--format", "yaml"}, "format yaml is not valid"},
      {{"-n", "s", "--type", "password", "-v", "x"},
       R"(The argument "value" is relevant only for "generic" type secrets, for "password" type secrets use the argument "password")"},
      {{"-n", "s", "--type", "password", "-p", "x", "--url", "nope"}, "website nope is not valid"},
      {{"-n", "s", "--type", "password"}, "Missing required parameter for corvane - password can't be empty"},
      {{"-n", "s", "-v", "v", "--secure-access-enable", "true"}, "Missing required parameter - Trellant url"},
      {{"-n", "s", "-v", "v", "--secure-access-enable", "true", "--target", "t1"},
       "cannot create with host provider that is explicit with empty host names"},
      {{"-n", "s", "-v", "v", "--secure-access-enable", "true", "--secure-access-rdp-user", "u"},
       "missing required parameter - secure-access-host"},
      {{"-n", "s", "-v", "v", "--secure-access-enable", "true", "--secure-access-ssh-creds", "password"},
       "Missing required parameter - Trellant certificate issuer"},
      {{"-n", "s", "-v", "v", "--secure-access-enable", "yes", "--secure-access-url", "u"},
       R"(strconv.ParseBool: parsing "yes": invalid syntax)"},
      {{"-n", "s", "-v", "v", "--input-rule", "r1"},
       R"(invalid --input-rule entry "r1": expected name=...,rule=... format)"},
  };
  for (const auto& c : cases) {
    auto r = Create(c.args);
    // Stops at the first row that is wrongly accepted and prints the message it should have given,
    // which identifies the row. A merely different text is an EXPECT, so the later rows still run.
    ASSERT_TRUE(r.err) << c.message;
    EXPECT_EQ(r.err->Message(), c.message);
  }
  // One check after the loop covers every row, since a request sent by any of them would still be
  // in the list.
  EXPECT_TRUE(platform->creates.empty());
}

// Only the URL and the web proxy are asked for; the category "web" and the provider "explicit" are
// worked out by the command. The value "maybe" for --lock-during-tvx-session is taken as false
// here, unlike --lock-on-read, which refuses it.
TEST_F(CreateSecretTest, RemoteAccessRecord) {
  auto r = Create({"-n", "s", "-v", "v", "--secure-access-enable", "true", "--secure-access-url", "https://u",
                   "--secure-access-web-proxy", "--lock-during-tvx-session", "maybe"});
  ASSERT_FALSE(r.err) << r.err->Message();
  const auto& t = platform->creates.at(0).Body->TrellantInfo;
  // Without this check the t-> accesses below would read an empty optional.
  ASSERT_TRUE(t.has_value());
  EXPECT_TRUE(t->Enable);
  EXPECT_EQ(t->URL, "https://u");
  EXPECT_TRUE(t->WebProxy);
  EXPECT_FALSE(t->LockDuringTvxSession);
  EXPECT_EQ(t->AccessCategory, types::TrellantCategory("web"));
  EXPECT_TRUE(t->AccessWebCategory);
  EXPECT_EQ(t->HostProviderType, types::HostProviderType("explicit"));
}

// "false" is not the same as leaving the flag out: a record is still sent, with Enable off, so the
// platform is told explicitly. No access category is worked out for it.
TEST_F(CreateSecretTest, DisabledRemoteAccessIsSentDisabled) {
  auto r = Create({"-n", "s", "-v", "v", "--secure-access-enable", "false"});
  ASSERT_FALSE(r.err) << r.err->Message();
  const auto& t = platform->creates.at(0).Body->TrellantInfo;
  ASSERT_TRUE(t.has_value());
  EXPECT_FALSE(t->Enable);
  EXPECT_TRUE(t->AccessCategory.empty());

  // A URL given along with "false" is kept in the record and does not switch access on.
  ASSERT_FALSE(Create({"-n", "s", "-v", "v", "--secure-access-enable", "false", "--secure-access-url", "u"}).err);
  EXPECT_FALSE(platform->creates.at(1).Body->TrellantInfo->Enable);
  EXPECT_EQ(platform->creates.at(1).Body->TrellantInfo->URL, "u");
}

// --secure-access-enable decides whether the other remote-access flags are looked at. Without it,
// even the unknown host provider "bogus" passes and no record is sent.
TEST_F(CreateSecretTest, RemoteAccessFlagsWithoutEnableAreIgnored) {
  ASSERT_FALSE(Create({"-n", "s", "-v", "v", "--secure-access-url", "u", "--host-provider", "bogus"}).err);
  EXPECT_FALSE(platform->creates.at(0).Body->TrellantInfo.has_value());
}

// The item exists by the time its association with the target fails, so the command has to take it
// back. The replacement associator records its input and always fails.
TEST_F(CreateSecretTest, TargetAssociationFailureDeletesTheNewItem) {
  std::vector<types::CreateTargetItemAssocInput> assocs;
  SetTargetItemAssociator([&](sdk::Client*, const types::CreateTargetItemAssocInput& in) -> Result<void> {
    assocs.push_back(in);
    return Fail("target not found");
  });
  auto r = Create({"-n", "s", "-v", "v", "--secure-access-enable", "true", "--host-provider", "target", "--target",
                   "t1", "--secure-access-url", "u"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "couldn't create association: target not found");
  ASSERT_EQ(assocs.size(), 1u);
  EXPECT_EQ(assocs[0].TargetName, "t1");
  // The "tvx" attribute is what marks the association as made for remote access.
  EXPECT_EQ(assocs[0].Attributes, (std::map<std::string, std::string>{{"tvx", "true"}}));
  ASSERT_EQ(platform->deletes.size(), 1u);
  EXPECT_EQ(platform->deletes[0].Name, "s");
  // The clean-up removes the whole item at once: version -1 stands for all versions, and -1 days
  // goes together with DeleteImmediately.
  EXPECT_EQ(platform->deletes[0].Version, -1);
  EXPECT_EQ(platform->deletes[0].DeleteInDays, -1);
  EXPECT_TRUE(platform->deletes[0].DeleteImmediately);

  // Now the clean-up is refused as well. The user must learn of both failures, because the item is
  // still there.
  platform->deleteErr = Errorf("denied");
  r = Create({"-n", "s", "-v", "v", "--secure-access-enable", "true", "--host-provider", "target", "--target", "t1",
              "--secure-access-url", "u"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(),
            "couldn't create association: target not found, and then also failed to delete the item: denied");
  // Drops the lambda, which holds a reference to this test's local assocs and must not outlive it.
  SetTargetItemAssociator(nullptr);
}

// A refusal by the platform keeps its own text behind a prefix that says which step failed.
TEST_F(CreateSecretTest, PlatformRefusalIsWrapped) {
  platform->createErr = Errorf("item already exists");
  auto r = Create({"-n", "s", "-v", "v"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "failed to create the requested secret: item already exists");
}

}  // namespace
}  // namespace morvelin::commands
