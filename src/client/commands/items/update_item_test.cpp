/*
 * Runs the update-item command against a fake platform and checks the request it would send, the
 * printed text and the error messages. The fake answers DescribeItem with an item the test
 * prepares, and records the lookups, updates and custom-field queries it receives. The fixture's
 * Update helper runs the command line, after which sent and sentTrellant return the single
 * recorded request. Tests that run the command more than once clear the recorded updates in
 * between, because those helpers expect exactly one.
 */
#include "client/commands/items/update_item.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "client/commands/common/items_read_test_support.h"
#include "client/commands/common/util.h"
#include "core/testing/scratch_dir.h"
#include "core/urlx.h"

namespace morvelin::commands {
namespace {

// Stands in for the platform. Tests set item, definitions and updateErr beforehand and read the
// recorded vectors afterwards. An update is recorded but never applied to item, so a second run in
// the same test starts from the same settings unless the test changes them.
class UpdatePlatform : public client::testing::FakeClient {
 public:
  types::Item item;
  std::vector<types::DescribeItemInput> describes;
  std::vector<types::UpdateItemInput> updates;
  std::vector<std::string> definitionsAsked;
  types::ListAccountCustomFieldOutput definitions;
  std::optional<Error> updateErr;

  Result<types::DescribeItemOutput> DescribeItem(const sdk::DescribeItemInput& in) override {
    describes.push_back(in);
    types::DescribeItemOutput out;
    out.Item = item;
    return out;
  }
  Result<types::UpdateItemOutput> UpdateItem(const types::UpdateItemInput& in) override {
    // Recorded before the error is returned, so a refused update still counts as sent. An empty
    // updates vector therefore proves that the command stopped before this call.
    updates.push_back(in);
    if (updateErr) return Fail(*updateErr);
    return types::UpdateItemOutput{};
  }
  Result<std::optional<types::ListAccountCustomFieldOutput>> ListAccountCustomFields(
      const std::string& object, const std::string& objectType) override {
    // Object and type are joined into one string, for example "ITEM/ENCRYPTION_KEY", so a test can
    // compare the whole query at once.
    definitionsAsked.push_back(object + "/" + objectType);
    return std::optional<types::ListAccountCustomFieldOutput>(definitions);
  }
};

// Gives each test a static secret named "/s" with a known description. Tests that need another
// type overwrite ItemType before running the command.
class UpdateItemTest : public testing::ItemCommandTest<UpdatePlatform> {
 protected:
  void SetUp() override {
    ItemCommandTest::SetUp();
    platform->item.ItemName = "/s";
    platform->item.ItemType = types::ItemType("STATIC_SECRET");
    platform->item.ItemMetadata = "current description";
  }
  // Puts the command name and "--name /s" in front, so a test lists only the flags it is about.
  client::testing::RunOutcome Update(std::vector<std::string> args) {
    args.insert(args.begin(), {"update-item", "--name", "/s"});
    return Run(args);
  }
  // Requires exactly one recorded update. After an earlier run in the same test, clear
  // platform->updates first, or the count check fails.
  const types::UpdateItemInput& sent() {
    EXPECT_EQ(platform->updates.size(), 1u);
    return platform->updates.back();
  }
  // The remote-access record of the one update sent.
  types::Trellant sentTrellant() {
    const auto& body = sent().Body;
    EXPECT_TRUE(body && body->TrellantInfo);
    // The expectation above does not stop the test, so an empty record is returned instead of
    // dereferencing a missing one.
    return body && body->TrellantInfo ? *body->TrellantInfo : types::Trellant{};
  }
  void withTrellant(types::Trellant t) { platform->item.ItemGeneralInfo->TrellantInfo = std::move(t); }
};

// A complete web record with a URL and one host. The URL matters: without it the command refuses
// the record, as DisablingClearsEnable shows.
types::Trellant webRecord(bool enabled) {
  types::Trellant t;
  t.Enable = enabled;
  t.URL = "https://app";
  t.Host = {"h1"};
  t.AccessCategory = types::TrellantCategory("web");
  t.AccessWebCategory = true;
  return t;
}

// With no flags but the name, the request repeats the item's own name, description and custom
// fields, while optional parts such as protection, regions and static-secret details stay unset.
// The key-certificate event switch is on even though the event list is empty.
TEST_F(UpdateItemTest, NameAloneResendsTheCurrentSettings) {
  // Field 7 with the value "me" has to come back unchanged in the request.
  types::ItemCustomFieldsDetails owner{3, 7, "owner", "me", true};
  platform->item.ItemCustomFieldsDetails = {owner};
  auto r = Update({});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, "The item was successfully updated\n");
  ASSERT_EQ(platform->describes.size(), 1u);
  EXPECT_EQ(platform->describes[0].Name, "/s");
  EXPECT_TRUE(platform->describes[0].WithCustomFieldsDetails);
  const auto& in = sent();
  EXPECT_EQ(in.Name, "/s");
  EXPECT_EQ(in.NewName, "/s");
  EXPECT_EQ(in.Metadata, "current description");
  EXPECT_FALSE(in.ItemProtected.has_value());
  ASSERT_EQ(in.ItemCustomFieldsDetails.size(), 1u);
  EXPECT_EQ(in.ItemCustomFieldsDetails[0].FieldID, 7);
  EXPECT_EQ(in.ItemCustomFieldsDetails[0].Value, "me");
  ASSERT_TRUE(in.Body);
  EXPECT_TRUE(in.Body->SetKeyCertificateEvents);
  EXPECT_TRUE(in.Body->KeyCertificateExpirationEvent.empty());
  EXPECT_FALSE(in.Body->TrellantInfo.has_value());
  EXPECT_FALSE(in.Body->StaticSecretInfo.has_value());
  EXPECT_FALSE(in.Body->GcpSmRegions.has_value());
  // Current custom fields are returned without asking for the definitions; that query is made when
  // new field values are given.
  EXPECT_TRUE(platform->definitionsAsked.empty());
}

TEST_F(UpdateItemTest, JsonPrintsTheResultRecord) {
  auto r = Update({"--json"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, "{\n  \"updated\": true\n}\n");
}

// Covers the order of choice: --description wins over --new-metadata, even "y" against "x" in one
// call. An explicit empty description is sent as empty, and only the absence of both flags keeps
// the current text.
TEST_F(UpdateItemTest, DescriptionChoice) {
  struct Case {
    std::vector<std::string> args;
    std::string want;
  };
  for (const auto& c : {Case{{"--description", ""}, ""}, Case{{"--new-metadata", "x"}, "x"},
                        Case{{"--description", "y", "--new-metadata", "x"}, "y"}, Case{{}, "current description"}}) {
    platform->updates.clear();
    auto r = Update(c.args);
    ASSERT_FALSE(r.err) << r.err->Message();
    EXPECT_EQ(sent().Metadata, c.want);
  }
}

// Passes many flags in one call and follows each to its place in the request. Blanks and empty
// entries are dropped from the comma-separated lists, so " a ,, b " becomes a and b.
TEST_F(UpdateItemTest, FlagsReachTheRequest) {
  auto r = Update({"--new-name", "/t", "--add-tag", "a", "--add-tag", "b", "--rm-tag", "c", "--delete-protection",
                   "true", "-e", "7", "--gcp-sm-regions", " us-east1 ,, us-west1 ", "--qjn-tags", " a ,, b ",
                   "--use-tags-as-filter", "false", "--lock-on-read", "true", "--lock-ttl", "30",
                   "--certificate-format", "der", "--accessibility", "personal"});
  ASSERT_FALSE(r.err) << r.err->Message();
  const auto& in = sent();
  EXPECT_EQ(in.NewName, "/t");
  EXPECT_EQ(in.AddTags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(in.RemoveTags, std::vector<std::string>{"c"});
  EXPECT_EQ(in.ItemProtected, std::optional<bool>(true));
  EXPECT_EQ(in.ItemAccessibility, types::ItemAccessibility(1));
  const auto& body = *in.Body;
  ASSERT_EQ(body.KeyCertificateExpirationEvent.size(), 1u);
  // 7 days times 86400 seconds a day gives 604800.
  EXPECT_EQ(body.KeyCertificateExpirationEvent[0].SecondsBefore, 604800);
  EXPECT_EQ(body.GcpSmRegions, std::optional<std::string>("us-east1,us-west1"));
  EXPECT_EQ(body.QJNTags, (std::vector<std::string>{"a", "b"}));
  // An explicit false has to arrive as an engaged optional, not as an unset one.
  EXPECT_EQ(body.UseTagsAsFilter, std::optional<bool>(false));
  EXPECT_EQ(body.LockOnRead, std::optional<bool>(true));
  EXPECT_EQ(body.LockTTL, std::optional<int64_t>(30));
  EXPECT_EQ(body.CertificateFormat, types::CertificateFormat("der"));
}

// The flag is present with an empty value, so the request must hold an engaged empty string. A
// nullopt would mean that the flag was not given.
TEST_F(UpdateItemTest, EmptyGcpRegionsClearsThem) {
  auto r = Update({"--gcp-sm-regions", ""});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(sent().Body->GcpSmRegions, std::optional<std::string>(""));
}

TEST_F(UpdateItemTest, MaxVersionsAndChangeEventOnlyForStaticSecrets) {
  // Neither flag touches this field, so finding it in the request shows that the current details
  // were copied before the two changes were applied.
  platform->item.ItemGeneralInfo->StaticSecretInfo->Username = "user";
  ASSERT_FALSE(Update({"--max-versions", "3", "--change-event", "true"}).err);
  auto info = sent().Body->StaticSecretInfo;
  ASSERT_TRUE(info);
  EXPECT_EQ(info->MaxVersions, std::optional<int64_t>(3));
  EXPECT_EQ(info->NotifyOnChangeEvent, std::optional<bool>(true));
  EXPECT_EQ(info->Username, "user");

  platform->updates.clear();
  // The same kind of flag on another item type succeeds but sends no static-secret details.
  platform->item.ItemType = types::ItemType("DYNAMIC_SECRET");
  ASSERT_FALSE(Update({"--change-event", "true"}).err);
  EXPECT_FALSE(sent().Body->StaticSecretInfo.has_value());
}

TEST_F(UpdateItemTest, CustomFieldDefinitionsFollowTheItemType) {
  for (auto [type, word] : std::vector<std::pair<std::string, std::string>>{{"AES256GCM", "ENCRYPTION_KEY"},
                                                                            {"CLASSIC_KEY", "ENCRYPTION_KEY"},
                                                                            {"VAULT_TOK", "TOKENIZER"},
                                                                            {"STATIC_SECRET", "STATIC_SECRET"}}) {
    EXPECT_EQ(customFieldTypeWord(type), word);
  }
  // No definitions are set on the fake, so the lookup for a new field comes back empty and the
  // command fails. The message and the recorded query both show the mapped word, not AES256GCM.
  platform->item.ItemType = types::ItemType("AES256GCM");
  auto r = Update({"--item-custom-fields", "team=blue"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "no custom fields are available for item type: ENCRYPTION_KEY");
  EXPECT_EQ(platform->definitionsAsked, std::vector<std::string>{"ITEM/ENCRYPTION_KEY"});
  EXPECT_TRUE(platform->updates.empty());
}

// Each case must end in an error with no update recorded. Some are stopped in PreRun, while
// others, such as the tag filter and the expiration days, are found in Run after the item was
// described, so the test makes no claim about describes.
TEST_F(UpdateItemTest, RefusedBeforeAnyUpdate) {
  // Thirteen names, one above the limit of 12 regions.
  const std::string tooMany = "a,b,c,d,e,f,g,h,i,j,k,l,m";
  struct Case {
    std::vector<std::string> args;
    // An empty message means that the case checks only that an error occurs, not its wording.
    std::string message;
  };
  for (const auto& c : std::vector<Case>{
           {{"--certificate-format", "jks"}, "invalid certificate format: jks"},
           {{"--cert-file-data", "%%%"}, ""},
           {{"--gcp-sm-regions", tooMany}, "gcp-sm-regions: maximum 12 regions allowed, got 13"},
           {{"--change-event", "maybe"}, "invalid parameter value - change-event should be true or false"},
           {{"--max-versions", "0"}, "invalid max-versions. should be a positive number "},
           {{"--lock-ttl", "3000"}, ""},
           {{"--use-tags-as-filter", "x"}, "use-tags-as-filter: must be true or false"},
           {{"-e", "x"}, "failed to parse key certificate expiration event: \"x\" is not a valid amount of days"},
           {{"--host-provider", "cloud"}, "invalid host provider type: cloud"},
           {{"--host-provider", "target", "--secure-access-host", "h"},
            "must remove tvx host when changing to host provider of type target"},
           {{"--target", "t1", "--secure-access-host", "h"},
            "cannot create with both explicit hosts and a target specified. Only one of them needs to be provided"},
           {{"--target", "t1"}, "cannot create with host provider that is explicit with empty host names"},
       }) {
    auto r = Update(c.args);
    ASSERT_TRUE(r.err) << c.args[0];
    if (!c.message.empty()) {
      EXPECT_EQ(r.err->Message(), c.message);
    }
    EXPECT_TRUE(platform->updates.empty()) << c.args[0];
  }
}

// The file holds plain text, not a real certificate, and is still accepted: the command encodes
// the bytes and checks the base64, not the certificate structure.
TEST_F(UpdateItemTest, CertificateFileIsSentInBase64) {
  const test_env::ScratchDir dir("mv-update-item");
  const std::string path = dir.File("cert.pem");
  {
    // The inner scope closes the stream, so the bytes are flushed to disk before the command reads
    // the file.
    std::ofstream f(path);
    f << "PEM BYTES";
  }
  ASSERT_FALSE(Update({"--cert-file-path", path}).err);
  EXPECT_EQ(sent().Body->Certificates, urlx::Base64StdEncode("PEM BYTES"));
}

// Pins the exact error text, including the double space after "update", and checks that no success
// line is printed.
TEST_F(UpdateItemTest, UpdateFailureKeepsTheTwoBlanks) {
  platform->updateErr = Error("denied");
  auto r = Update({});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "failed to update  the requested item: denied");
  EXPECT_EQ(r.out, "");
}

// ---- remote access --------------------------------------------------------------

TEST_F(UpdateItemTest, DisablingClearsEnable) {
  // Starts from an enabled record, so a false in the request can only come from the flag. The URL
  // has to survive the change.
  withTrellant(webRecord(true));
  ASSERT_FALSE(Update({"--secure-access-enable", "false"}).err);
  auto t = sentTrellant();
  EXPECT_FALSE(t.Enable);
  EXPECT_EQ(t.URL, "https://app");

  // A record without a URL cannot be checked as a web record.
  platform->updates.clear();
  // Even a request to disable is refused when the resulting web record has no URL, because the
  // record is checked whatever the switch says.
  auto bare = webRecord(true);
  bare.URL.clear();
  withTrellant(bare);
  auto r = Update({"--secure-access-enable", "false"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "Missing required parameter - Trellant url");
}

TEST_F(UpdateItemTest, UnknownEnableTextKeepsTheCurrentSwitch) {
  // The record starts disabled, which makes a kept value distinguishable from one that the command
  // turned on.
  withTrellant(webRecord(false));
  ASSERT_FALSE(Update({"--secure-access-enable", "maybe"}).err);
  EXPECT_FALSE(sentTrellant().Enable);
}

// The item has no remote-access settings, so the URL flag alone creates the record. It is enabled
// and put in the web category without either being asked for.
TEST_F(UpdateItemTest, UrlOnAnItemWithoutSettingsMakesAnEnabledWebRecord) {
  ASSERT_FALSE(Update({"--secure-access-url", "u"}).err);
  auto t = sentTrellant();
  EXPECT_TRUE(t.Enable);
  EXPECT_EQ(t.URL, "u");
  EXPECT_EQ(t.AccessCategory, types::TrellantCategory("web"));
  EXPECT_TRUE(t.AccessWebCategory);
}

// Adding a host that is already there is an error, and so is removing one that is not there. A
// removal naming both h2 and h3 from {h1, h2} still succeeds and leaves h1, so an unknown host is
// tolerated beside a known one. --secure-access-host replaces the whole list.
TEST_F(UpdateItemTest, HostsAddedRemovedAndReplaced) {
  struct Case {
    std::vector<std::string> current;
    std::vector<std::string> args;
    std::vector<std::string> want;
    std::string message;
  };
  for (const auto& c : std::vector<Case>{
           {{"h1"}, {"--secure-access-add-host", "h2"}, {"h1", "h2"}, ""},
           {{"h1", "h2"},
            {"--secure-access-add-host", "h2"},
            {},
            "Invalid parameter - SecureAccessAddHost h2. The following host(s) already exist: h2"},
           {{"h1", "h2"},
            {"--secure-access-rm-host", "h3"},
            {},
            "Invalid parameter - SecureAccessRemoveHost h3. The following host(s) does not exist."},
           {{"h1", "h2"}, {"--secure-access-rm-host", "h2", "--secure-access-rm-host", "h3"}, {"h1"}, ""},
           {{"h1"}, {"--secure-access-host", "a", "--secure-access-host", "b"}, {"a", "b"}, ""},
       }) {
    platform->updates.clear();
    // Built anew for each case and disabled, so hosts do not carry over and a switch turned on by
    // mistake would show.
    auto rec = webRecord(false);
    rec.Host = c.current;
    withTrellant(rec);
    auto r = Update(c.args);
    if (!c.message.empty()) {
      ASSERT_TRUE(r.err);
      EXPECT_EQ(r.err->Message(), c.message);
      EXPECT_TRUE(platform->updates.empty());
      continue;
    }
    ASSERT_FALSE(r.err) << r.err->Message();
    auto t = sentTrellant();
    EXPECT_EQ(t.Host, c.want);
    EXPECT_FALSE(t.Enable);  // adding or removing hosts keeps the current switch
  }
}

TEST_F(UpdateItemTest, SessionFlagsAlone) {
  // On an item without settings there is nothing to change.
  auto r = Update({"--lock-during-tvx-session", "true"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "cannot set TVX session parameters: item does not have Trellant configured");

  // Once a record exists the same flag succeeds, and the rest of the record is kept.
  withTrellant(webRecord(true));
  ASSERT_FALSE(Update({"--lock-during-tvx-session", "true"}).err);
  auto t = sentTrellant();
  EXPECT_TRUE(t.LockDuringTvxSession);
  EXPECT_EQ(t.URL, "https://app");

  // Rotation after a session applies to rotated secrets only.
  platform->updates.clear();
  // The item is still a static secret here. The flag is accepted without an error, but no
  // remote-access record is sent.
  ASSERT_FALSE(Update({"--rotate-after-disconnect", "30"}).err);
  EXPECT_FALSE(sent().Body->TrellantInfo.has_value());

  platform->updates.clear();
  platform->item.ItemType = types::ItemType("ROTATED_SECRET");
  ASSERT_FALSE(Update({"--rotate-after-disconnect", "30"}).err);
  t = sentTrellant();
  EXPECT_TRUE(t.RotateAfterDisconnect);
  // The single number sets two fields: 30 turns rotation on and is also stored as the delay in
  // minutes.
  EXPECT_EQ(t.RotateAfterDisconnectDelayMins, 30);

  platform->updates.clear();
  // The equals sign keeps the value in the same argument as its flag, since a separate "-1" would
  // begin with a dash like a flag.
  r = Update({"--rotate-after-disconnect=-1"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "rotate-after-disconnect delay must be non-negative, got -1");
}

// The required settings depend on the item type and, for dynamic secrets, on the producer. Among
// the cases here mysql asks for a database name and aws for an account id, while k8s is satisfied
// with the enable flag alone. An empty message marks the case that has to succeed.
TEST_F(UpdateItemTest, ChecksByTypeAndProducerKind) {
  struct Case {
    std::string type;
    std::string producer;
    std::vector<std::string> args;
    std::string message;
  };
  for (const auto& c : std::vector<Case>{
           {"STATIC_SECRET", "", {"--secure-access-ssh-creds", "private-key"},
            "Missing required parameter - Trellant bastion issuer"},
           {"STATIC_SECRET", "", {"--secure-access-web-browsing", "true", "--secure-access-web-proxy", "true",
                                   "--secure-access-url", "u"},
            "Please select one of the following options: web-browsing or web-proxy"},
           {"DYNAMIC_SECRET", "mysql", {"--secure-access-host", "db"}, "Missing required parameter - Trellant db name"},
           {"DYNAMIC_SECRET", "aws", {"--secure-access-enable", "true"},
            "missing required parameter - secure-access-aws-account-id"},
           {"DYNAMIC_SECRET", "k8s", {"--secure-access-enable", "true"}, ""},
           {"SSH_CERT_ISSUER", "", {"--secure-access-api", "not a url"}, "Invalid URL for bastion api not a url"},
           {"CERTIFICATE", "", {"--secure-access-url", "u"}, "Trellant is not supported fot type: CERTIFICATE. "},
       }) {
    platform->updates.clear();
    platform->item.ItemType = types::ItemType(c.type);
    // Set in each round, even to an empty string, so the producer of an earlier case does not stay
    // on the item.
    platform->item.ItemGeneralInfo->DynamicSecretProducerInfo->ProducerType = c.producer;
    auto r = Update(c.args);
    if (c.message.empty()) {
      ASSERT_FALSE(r.err) << c.type << ": " << r.err->Message();
      EXPECT_TRUE(sentTrellant().Enable);
    } else {
      ASSERT_TRUE(r.err) << c.type;
      EXPECT_EQ(r.err->Message(), c.message);
      EXPECT_TRUE(platform->updates.empty());
    }
  }
}

// Giving an SSH credential kind puts the record in the "cli" category. The kind "password" sets
// only the password switch, and the issuer is supplied because SSH credentials without one are
// refused.
TEST_F(UpdateItemTest, SshCredentialKindMakesACommandLineRecord) {
  ASSERT_FALSE(
      Update({"--secure-access-ssh-creds", "password", "--secure-access-certificate-issuer", "/issuer"}).err);
  auto t = sentTrellant();
  EXPECT_EQ(t.AccessCategory, types::TrellantCategory("cli"));
  EXPECT_TRUE(t.AccessCliCategory);
  EXPECT_TRUE(t.SSHPassword);
  EXPECT_FALSE(t.SSHPrivateKey);
  EXPECT_EQ(t.BastionIssuer, "/issuer");
}

// The record starts with host h1. Changing to the target provider empties the host list and stores
// the target, so the request does not name hosts and a target together.
TEST_F(UpdateItemTest, TargetProviderClearsTheHosts) {
  withTrellant(webRecord(true));
  ASSERT_FALSE(Update({"--host-provider", "target", "--target", "t1"}).err);
  auto t = sentTrellant();
  EXPECT_TRUE(t.Host.empty());
  EXPECT_EQ(t.Targets, std::vector<std::string>{"t1"});
  EXPECT_EQ(t.HostProviderType, types::HostProviderType("target"));
}

// Trimming comes before the comparison, so " a" and "a" count as the same entry. The first
// occurrence keeps its place, and empty entries disappear, including the one after a trailing
// comma.
TEST(UpdateItemHelpers, UniqueTrimsAndDropsRepeats) {
  EXPECT_EQ(unique({" a", "", "b ", "a", "c"}), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(parseCommaSeparatedList(" x ,, y ,"), (std::vector<std::string>{"x", "y"}));
  EXPECT_TRUE(parseCommaSeparatedList("").empty());
}

}  // namespace
}  // namespace morvelin::commands
