/*
 * Runs the AWS key manager against a fake KMS and checks what KMS ends up holding, which calls
 * arrived in which order, and the error texts. FakeKms verifies the signature of each KMS request
 * and keeps keys and aliases per region, so a test acts through the manager and then looks into
 * the fake's maps. AwsTest joins the fake to the store harness with fixed keys; AwsExternalIdTest
 * adds STS replies on the same route, which hand out a role's keys. Tests steer the fake through
 * its fields, such as queued failures, before they call the manager.
 */
#include "classic_keys/targets/aws/manager.h"

#include <gtest/gtest.h>

#include <ctime>

#include "classic_keys/targets/aws/kms_client.h"
#include "fake/cloud/aws_sts.h"
#include "classic_keys/targets/stores_testing.h"
#include "core/urlx.h"
#include "platform/aws.h"
#include "platform/platform_testing.h"

namespace morvelin::kms::aws {
namespace {

using nlohmann::json;
using platform::testing::ScopedEnv;

// Generated once and shared by the tests, since making an RSA key is slow. The 2048 bits match the
// RSA_2048 spec that handle insists on, and the private half lets tests recover the imported
// material.
const pki_testing::TestKey& wrappingKey() {
  static const pki_testing::TestKey k = pki_testing::NewRsaKey(2048);
  return k;
}

// AwsTest::target puts these keys into the target and FakeKms expects them by default; the empty
// third value means no session token.
const platform::aws::Credentials kCreds{"AKIDTEST", "test-secret-key", ""};

// AWS KMS speaking JSON 1.1: every request's signature is checked; keys,
// replicas, aliases, tags and states are kept per region.
class FakeKms {
 public:
  // One key as one region sees it. A replica is a separate entry under the same id, so its tags,
  // material and state can differ from the primary's.
  struct Key {
    std::string arn, description;
    bool multiRegion = false, enabled = true, scheduled = false;
    json tags = json::array();
    std::string material;  // the encrypted material imported
    // GetParametersForImport requests still to be refused as "is creating". A positive number is
    // counted down, a negative one stays.
    int creatingReads = 0;
  };
  // Held by handle while it works on the maps and by Calls while it copies. Tests read the maps
  // without it, after the manager's call has returned.
  std::mutex mu;
  std::map<std::string, std::map<std::string, Key>> keys;            // region -> id -> key
  std::map<std::string, std::map<std::string, std::string>> aliases;  // region -> alias -> id
  // A call takes the first name off its operation's list, so one entry fails one call and the next
  // goes through.
  std::map<std::string, std::vector<std::string>> failures;           // operation -> exceptions to answer
  // In order of arrival. Calls that are answered with an exception are listed too, but requests
  // with a wrong signature are not.
  std::vector<std::string> calls;                                     // "region Operation"
  // Copied into creatingReads when ReplicateKey makes a replica, so a change affects replicas made
  // later and not those already there.
  int replicaCreatingReads = 0;  // -1: for ever
  // Makes KMS hand out valid base64 that holds no DER key, so the failure comes from parsing the
  // key and not from decoding the reply.
  bool junkPublicKey = false;
  // Counts over all regions, so no two created keys share a number.
  int nextKey = 1;
  // The keys that every KMS call must be signed with.
  platform::aws::Credentials creds = kCreds;
  // Answers the STS calls (requests without X-Amz-Target) when set.
  std::function<fake::Reply(const fake::RecordedRequest&)> sts;

  // One route serves all operations, as KMS takes every request at "/" and reads the operation
  // from a header. The handler captures this, so the fake must stay at its address while the
  // server uses the route.
  explicit FakeKms(fake::FakeServer& s) {
    s.Route("POST", "/", [this](const fake::RecordedRequest& r) { return handle(r); });
  }

  std::vector<std::string> Calls() {
    std::lock_guard lock(mu);
    return calls;
  }
  // The region of a request signed with `creds` for `service`, else none.
  static std::optional<std::string> SignedRegion(const fake::RecordedRequest& r,
                                                 const platform::aws::Credentials& creds, const std::string& service) {
    return verify(r, creds, service);
  }

 private:
  // The form of a KMS error in JSON 1.1: the exception name travels in __type, from where the
  // client takes it.
  static fake::Reply fail(const std::string& type, const std::string& msg) {
    return fake::Reply::Json(400, json{{"__type", type}, {"message", msg}}.dump());
  }

  static std::optional<std::string> verify(const fake::RecordedRequest& r, const platform::aws::Credentials& creds,
                                           const std::string& service) {
    return fake::aws::SignedRegion(r, creds, service);
  }

  // Works in a fixed order: STS calls are passed on, the signature gives the region, the call is
  // recorded, a queued failure is answered, and then the operation runs against that region's
  // maps.
  fake::Reply handle(const fake::RecordedRequest& r) {
    // Requests to STS carry no X-Amz-Target. They are passed on before the lock is taken, and the
    // STS handler does its own locking.
    if (sts && r.Header("X-Amz-Target").empty()) return sts(r);
    auto region = verify(r, creds, "kms");
    // Returns before the call is recorded, so an entry in calls proves that the request was signed
    // with the expected keys.
    if (!region) return fail("InvalidSignatureException", "The request signature we calculated does not match");
    std::lock_guard lock(mu);
    // Cuts the service prefix: TrentService.CreateKey becomes CreateKey.
    const std::string op = r.Header("X-Amz-Target").substr(std::string("TrentService.").size());
    calls.push_back(*region + " " + op);
    // operator[] adds an empty list for an operation without queued failures, and the request then
    // goes on to the operation itself.
    if (auto& queue = failures[op]; !queue.empty()) {
      std::string type = queue.front();
      queue.erase(queue.begin());
      return fail(type, "injected");
    }
    json b = json::parse(r.body);
    // References into a std::map stay valid when ReplicateKey adds another region to keys further
    // down.
    auto& regionKeys = keys[*region];
    auto& regionAliases = aliases[*region];
    auto key = [&]() -> Key* {
      auto it = regionKeys.find(b.value("KeyId", ""));
      return it == regionKeys.end() ? nullptr : &it->second;
    };
    const auto notFound = fail("NotFoundException", "Key '" + b.value("KeyId", "") + "' does not exist");
    auto ok = [](json j = json::object()) { return fake::Reply::Json(200, j.dump()); };
    if (op == "CreateKey") {
      // Origin EXTERNAL is what makes a KMS key accept imported material; the MultiRegion choice
      // has to be spelled out even when it is false.
      if (b["KeyUsage"] != "ENCRYPT_DECRYPT" || b["Origin"] != "EXTERNAL" || !b.contains("MultiRegion")) {
        return fail("ValidationException", "bad key spec");
      }
      // The prefix shows which kind was made: the first key is mrk-1 when multi-Region and key-1
      // otherwise.
      const std::string id = (b["MultiRegion"].get<bool>() ? "mrk-" : "key-") + std::to_string(nextKey++);
      Key k{.arn = "arn:aws:kms:" + *region + ":111122223333:key/" + id, .description = b["Description"],
            .multiRegion = b["MultiRegion"], .tags = b["Tags"]};
      regionKeys[id] = k;
      return ok({{"KeyMetadata", {{"KeyId", id}, {"Arn", k.arn}}}});
    }
    if (op == "ReplicateKey") {
      Key* k = key();
      if (k == nullptr) return notFound;
      // A copy without the material, so a replica that holds material at the end of a test got it
      // from an import in its own region.
      Key replica = *k;
      replica.material.clear();
      replica.creatingReads = replicaCreatingReads;
      replica.description = b["Description"];
      replica.tags = b["Tags"];
      keys[b["ReplicaRegion"].get<std::string>()][b["KeyId"].get<std::string>()] = replica;
      return ok();
    }
    if (op == "ListAliases") {
      // The map yields the aliases in name order. A page holds two, and the marker is the index of
      // the next entry: four aliases give a page with the marker "2" and then a last page without
      // one.
      std::vector<std::pair<std::string, std::string>> all(regionAliases.begin(), regionAliases.end());
      const size_t start = b.contains("Marker") ? std::stoul(b["Marker"].get<std::string>()) : 0;
      json page = json::array();
      for (size_t i = start; i < std::min(all.size(), start + 2); ++i) {
        page.push_back({{"AliasName", all[i].first}, {"TargetKeyId", all[i].second}});
      }
      json reply = {{"Aliases", page}};
      if (start + 2 < all.size()) reply["NextMarker"] = std::to_string(start + 2);
      return ok(reply);
    }
    if (op == "CreateAlias" || op == "UpdateAlias") {
      const std::string alias = b["AliasName"];
      // Create refuses an alias that exists and update refuses one that does not, so a manager
      // that picks the wrong call fails its test.
      if (op == "CreateAlias" && regionAliases.contains(alias)) {
        return fail("AlreadyExistsException", "An alias with the name " + alias + " already exists");
      }
      if (op == "UpdateAlias" && !regionAliases.contains(alias)) return fail("NotFoundException", "no alias");
      regionAliases[alias] = b["TargetKeyId"];
      return ok();
    }
    if (op == "DeleteAlias") {
      if (regionAliases.erase(b["AliasName"].get<std::string>()) == 0) return fail("NotFoundException", "no alias");
      return ok();
    }
    // The operations from here on work on an existing key, so one lookup answers for all of them.
    Key* k = key();
    if (k == nullptr) return notFound;
    if (op == "GetParametersForImport") {
      // With 2, two requests are refused and the third succeeds; -1 is never counted down. The
      // words "is creating" are what isPendingState looks for in the message.
      if (k->creatingReads != 0) {
        if (k->creatingReads > 0) --k->creatingReads;
        return fail("KMSInvalidStateException", k->arn + " is creating");
      }
      if (b["WrappingAlgorithm"] != "RSAES_OAEP_SHA_256" || b["WrappingKeySpec"] != "RSA_2048") {
        return fail("ValidationException", "bad wrapping");
      }
      return ok({{"KeyId", b["KeyId"]},
                 {"PublicKey", crypto_ex::Base64Encode(crypto_ex::AsBytes(
                                   junkPublicKey ? std::string("not a key") : wrappingKey().PublicDer()))},
                 {"ImportToken", crypto_ex::Base64Encode(crypto_ex::AsBytes("token-" + *region))}});
    }
    if (op == "ImportKeyMaterial") {
      // The token carries the region's name, so one handed out in us-east-1 is refused in
      // eu-west-1. This catches a manager that reuses the primary region's import parameters for a
      // replica.
      if (b["ImportToken"] != crypto_ex::Base64Encode(crypto_ex::AsBytes("token-" + *region)) ||
          b["ExpirationModel"] != "KEY_MATERIAL_DOES_NOT_EXPIRE") {
        return fail("InvalidImportTokenException", "bad token");
      }
      // Stored still encrypted, so a test has to decrypt it and thereby checks the wrapping as
      // well.
      k->material = crypto_ex::ToString(crypto_ex::Base64Decode(b["EncryptedKeyMaterial"].get<std::string>()).value());
      return ok();
    }
    if (op == "DescribeKey") return ok({{"KeyMetadata", {{"KeyId", b["KeyId"]}, {"Arn", k->arn}}}});
    // The plain changes of state from here on share the empty reply at the end.
    if (op == "EnableKey" || op == "DisableKey") k->enabled = op == "EnableKey";
    // Appends without replacing a tag of the same key, so a tag sent twice would show up twice.
    if (op == "TagResource") {
      for (const auto& t : b["Tags"]) k->tags.push_back(t);
    }
    if (op == "UntagResource") {
      // Builds a new array of the tags to keep, as erasing from k->tags inside the loop would
      // invalidate the iteration.
      json kept = json::array();
      for (const auto& t : k->tags) {
        if (std::find(b["TagKeys"].begin(), b["TagKeys"].end(), t["TagKey"]) == b["TagKeys"].end()) kept.push_back(t);
      }
      k->tags = kept;
    }
    if (op == "UpdateKeyDescription") k->description = b["Description"];
    if (op == "DeleteImportedKeyMaterial") k->material.clear();
    if (op == "ScheduleKeyDeletion") {
      // Pins the waiting period that DeleteKey passes.
      if (b["PendingWindowInDays"] != 7) return fail("ValidationException", "window");
      k->scheduled = true;
    }
    return ok();
  }
};

class AwsTest : public ::testing::Test {
 protected:
  // Turns the metadata service off and points the credential files at paths that do not exist, so
  // keys of the machine running the tests do not come into play. The member order matters: the
  // environment is set before the harness is built, and kms registers its route on the harness's
  // server.
  AwsTest()
      : env1("AWS_EC2_METADATA_DISABLED", "true"),
        env2("AWS_ACCESS_KEY_ID", nullptr),
        env3("AWS_SHARED_CREDENTIALS_FILE", "/nonexistent/credentials"),
        env4("AWS_CONFIG_FILE", "/nonexistent/config"),
        h({"kms.us-east-1.amazonaws.com", "kms.eu-west-1.amazonaws.com", "kms.ap-south-1.amazonaws.com",
           "sts.us-east-1.amazonaws.com", "sts.eu-west-1.amazonaws.com"}),
        kms(*h.srv) {}

  static types::GetTargetDetailsOutput target(const std::string& region = "us-east-1") {
    types::AWSTargetDetails d;
    d.AWSAccessKeyID = kCreds.AccessKeyID;
    d.AWSSecretAccessKey = kCreds.SecretAccessKey;
    d.AWSRegion = region;
    types::GetTargetDetailsOutput t;
    t.Value.emplace();
    t.Value->AWSTargetDetails = d;
    return t;
  }
  // Uses the primary region us-east-1 and the alias helper "helper", so without a custom name the
  // alias is alias/managed-by-morvelin-helper.
  std::unique_ptr<TargetKMSI> manager(AssocAttributes assoc = {}) {
    auto m = NewAWSTargetKMS(target(), "helper", assoc);
    EXPECT_TRUE(m) << m.error().Message();
    return std::move(*m);
  }
  // The tag texts cover the cases of parseTagString: the first four give env, solo, lead and
  // trail, the last two give no tag. ItemMetadata stays empty, so the default description applies.
  static types::Item item() {
    types::Item i;
    i.ItemName = "/k";
    i.ItemID = 5;
    i.LastVersion = 2;
    i.Tags = {"env:prod", "solo", ":lead", "trail:", ":", ""};
    return i;
  }
  std::string material = std::string(32, 'k');

  ScopedEnv env1, env2, env3, env4;
  kms::testing::StoreHarness h;
  FakeKms kms;
};

// The primary region is compared trimmed and in lower case, so " US-EAST-1 " clashes with
// us-east-1. In the last two cases the list goes unchecked, because multi_region is absent or is
// "yes", which does not count as true.
TEST_F(AwsTest, ConstructionChecksTheReplicaRegions) {
  struct Case {
    std::string primary;
    AssocAttributes assoc;
    std::string error;
  } cases[] = {
      {" US-EAST-1 ", {{"multi_region", "true"}, {"regions", "us-east-1,eu-west-1"}},
       "cannot replicate key to region us-east-1 as it is the primary target region"},
      {"us-east-1", {{"multi_region", "true"}, {"regions", "eu-west-1,mars-1"}}, "invalid AWS region \"mars-1\""},
      // A blank after the comma is kept: not the primary region, and a
      // region once trimmed.
      {"us-east-1", {{"multi_region", "true"}, {"regions", "eu-west-1, us-east-1"}}, ""},
      {"us-east-1", {{"regions", "mars-1"}}, ""},
      {"us-east-1", {{"multi_region", "yes"}, {"regions", "us-east-1"}}, ""},
  };
  for (const auto& c : cases) {
    auto m = NewAWSTargetKMS(target(c.primary), "h", c.assoc);
    if (c.error.empty()) {
      EXPECT_TRUE(m) << m.error().Message();
    } else {
      ASSERT_FALSE(m) << c.error;
      EXPECT_EQ(m.error().Message(), c.error);
    }
  }
}

// The length limit includes the six characters of "alias/", which is why 250 further characters
// pass and 251 fail.
TEST_F(AwsTest, AliasNames) {
  struct Case {
    std::string name;
    std::string error;
  } cases[] = {
      {"my/key_1", ""},
      {"with:colon", ""},
      {"aws/x", "invalid alias name 'alias/aws/x': cannot begin with 'alias/aws/'"},
      {"a b", "invalid alias name 'alias/a b': only alphanumeric, forward slashes, underscores, and dashes are allowed"},
      {std::string(250, 'n'), ""},
      {std::string(251, 'n'),
       "invalid alias name 'alias/" + std::string(251, 'n') + "': should not be greater 256 characters"},
  };
  for (const auto& c : cases) {
    auto r = ValidateAWSAliasName("alias/" + c.name);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error().Message();
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().Message(), c.error);
    }
  }
  // The name is checked before KMS is asked anything.
  auto bad = manager({{"external_key_name", "aws/x"}})->CreateKey(item(), crypto_ex::AsBytes(material));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "invalid alias name 'alias/aws/x': cannot begin with 'alias/aws/'");
  // Not even ListAliases was sent, although a custom name normally starts with that lookup.
  EXPECT_TRUE(kms.Calls().empty());
}

// The split is at the first colon, so b:c stays whole, and both sides are trimmed. An empty side
// takes the text of the other; blanks alone count as empty.
TEST_F(AwsTest, TagTexts) {
  using KV = std::optional<std::pair<std::string, std::string>>;
  struct Case {
    std::string text;
    KV kv;
  } cases[] = {
      {"env:prod", KV({"env", "prod"})}, {"prod", KV({"prod", "prod"})},   {":prod", KV({"prod", "prod"})},
      {"env:", KV({"env", "env"})},      {" a : b:c ", KV({"a", "b:c"})}, {":", std::nullopt},
      {"", std::nullopt},                {"  ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseTagString(c.text), c.kv) << "'" << c.text << "'";
}

TEST_F(AwsTest, CreateImportsWrappedMaterialAndNamesTheKey) {
  auto id = manager()->CreateKey(item(), crypto_ex::AsBytes(material));
  ASSERT_TRUE(id) << id.error().Message();
  EXPECT_EQ((*id)->KeyId, "key-1");
  EXPECT_EQ((*id)->KeyReference, "arn:aws:kms:us-east-1:111122223333:key/key-1");
  const auto& key = kms.keys["us-east-1"]["key-1"];
  EXPECT_EQ(key.description, "Managed by Morvelin");
  EXPECT_FALSE(key.multiRegion);
  // Four of the item's six tag texts survive, in their order, followed by the three tags built
  // from the item's id, name and version.
  EXPECT_EQ(key.tags, json::parse(R"([{"TagKey":"env","TagValue":"prod"},{"TagKey":"solo","TagValue":"solo"},
      {"TagKey":"lead","TagValue":"lead"},{"TagKey":"trail","TagValue":"trail"},{"TagKey":"ItemID","TagValue":"5"},
      {"TagKey":"ItemName","TagValue":"/k"},{"TagKey":"ItemVersion","TagValue":"2"}])"));
  // The material, recovered by openssl from what KMS received.
  EXPECT_EQ(kms::testing::OpensslOaepDecrypt(wrappingKey(), key.material, "sha256"), material);
  EXPECT_EQ(kms.aliases["us-east-1"]["alias/managed-by-morvelin-helper"], "key-1");
  // Under the default name no ListAliases comes before the creation and no display_id tag after
  // the alias.
  EXPECT_EQ(kms.Calls(), (std::vector<std::string>{"us-east-1 CreateKey", "us-east-1 GetParametersForImport",
                                                   "us-east-1 ImportKeyMaterial", "us-east-1 CreateAlias"}));
}

TEST_F(AwsTest, AnExistingAliasIsAdopted) {
  // Pages hold two names in order, so alias/ext is the last entry of the second page and is found
  // only when the marker is followed.
  for (const char* a : {"alias/a1", "alias/a2", "alias/b1", "alias/ext"}) kms.aliases["us-east-1"][a] = "key-77";
  kms.keys["us-east-1"]["key-77"] = FakeKms::Key{.arn = "arn:aws:kms:us-east-1:111122223333:key/key-77"};
  auto id = manager({{"external_key_name", "ext"}})->CreateKey(item(), crypto_ex::AsBytes(material));
  ASSERT_TRUE(id) << id.error().Message();
  EXPECT_EQ((*id)->KeyId, "key-77");
  EXPECT_EQ((*id)->KeyReference, "arn:aws:kms:us-east-1:111122223333:key/key-77");
  // Paged through the aliases; no key created, no material imported; the
  // alias exists already, and the key still gets its display id.
  EXPECT_EQ(kms.Calls(), (std::vector<std::string>{"us-east-1 ListAliases", "us-east-1 ListAliases",
                                                   "us-east-1 DescribeKey", "us-east-1 CreateAlias",
                                                   "us-east-1 TagResource"}));
  // The key started without tags, so this one was added by setAliasAndDisplayId after CreateAlias
  // had answered AlreadyExistsException.
  EXPECT_EQ(kms.keys["us-east-1"]["key-77"].tags, json::parse(R"([{"TagKey":"display_id","TagValue":"helper"}])"));
}

TEST_F(AwsTest, ReplicasWaitWhileTheyAreCreated) {
  // Each replica refuses its first two requests for import parameters and answers the third.
  kms.replicaCreatingReads = 2;
  auto m = manager({{"multi_region", "true"}, {"regions", "eu-west-1,ap-south-1"}});
  auto id = m->CreateKey(item(), crypto_ex::AsBytes(material));
  ASSERT_TRUE(id) << id.error().Message();
  EXPECT_EQ((*id)->KeyId, "mrk-1");
  for (const char* region : {"eu-west-1", "ap-south-1"}) {
    const auto& replica = kms.keys[region]["mrk-1"];
    EXPECT_EQ(kms::testing::OpensslOaepDecrypt(wrappingKey(), replica.material, "sha256"), material) << region;
    EXPECT_EQ(kms.aliases[region]["alias/managed-by-morvelin-helper"], "mrk-1") << region;
  }
  // For each region: refused, wait 2 seconds, refused, wait 4, accepted. The second region starts
  // again at 2.
  EXPECT_EQ(h.Sleeps(), (std::vector<Duration>{Seconds(2), Seconds(4), Seconds(2), Seconds(4)}));

  // Replicas made from here on stay in creation. The manager makes a new key for this run and
  // fails before it reaches the alias, so the alias left by the first run is not in the way.
  kms.replicaCreatingReads = -1;
  auto stuck = m->CreateKey(item(), crypto_ex::AsBytes(material));
  ASSERT_FALSE(stuck);
  EXPECT_TRUE(stuck.error().Message().starts_with("failed to get aws params for replica import. Error: operation "
                                                  "error KMS: GetParametersForImport, https response error "
                                                  "StatusCode: 400"))
      << stuck.error().Message();
  EXPECT_NE(stuck.error().Message().find("KMSInvalidStateException"), std::string::npos);
  auto sleeps = h.Sleeps();
  // Skips the four waits of the first half. Five waits stand for six requests, and ap-south-1 adds
  // none because the failure in eu-west-1 ends the operation.
  EXPECT_EQ(std::vector<Duration>(sleeps.begin() + 4, sleeps.end()),
            (std::vector<Duration>{Seconds(2), Seconds(4), Seconds(8), Seconds(16), Seconds(32)}));
}

TEST_F(AwsTest, OneRepeatAfterADependencyTimeout) {
  // One queued failure is hidden by the client's single repeat.
  kms.failures["CreateAlias"] = {"DependencyTimeoutException"};
  ASSERT_TRUE(manager()->CreateKey(item(), crypto_ex::AsBytes(material)));
  // Two failures use up the call and its repeat. With the aliases cleared, a third attempt would
  // succeed, so the error below shows that none is made.
  kms.failures["CreateAlias"] = {"DependencyTimeoutException", "DependencyTimeoutException"};
  kms.aliases.clear();
  auto r = manager()->CreateKey(item(), crypto_ex::AsBytes(material));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with(
      "Failed to create alias. Error: operation error KMS: CreateAlias, https response error StatusCode: 400"))
      << r.error().Message();
  EXPECT_NE(r.error().Message().find("DependencyTimeoutException: injected"), std::string::npos);
  // ListAliases is never repeated.
  kms.failures["ListAliases"] = {"KMSInternalException"};
  // A custom name is needed to reach ListAliases at all. One queued failure is enough, since a
  // repeat would have found an empty list and gone on to create the key.
  auto l = manager({{"external_key_name", "x"}})->CreateKey(item(), crypto_ex::AsBytes(material));
  ASSERT_FALSE(l);
  EXPECT_TRUE(l.error().Message().starts_with("failed to get key id by alias: failed to find key id by alias: "
                                              "failed to list aliases: "))
      << l.error().Message();
}

TEST_F(AwsTest, DeletionSchedulesKeysAndRemovesTheAliasOnlyForTheWholeKey) {
  auto m = manager({{"multi_region", "true"}, {"regions", "eu-west-1"}});
  auto id = m->CreateKey(item(), crypto_ex::AsBytes(material)).value().value();
  // Without wholeKey the key goes in both regions while the alias stays, as it may serve another
  // version of the key.
  ASSERT_TRUE(m->DeleteKey(id.KeyId, id.KeyReference, false));
  EXPECT_TRUE(kms.keys["us-east-1"][id.KeyId].scheduled);
  EXPECT_TRUE(kms.keys["eu-west-1"][id.KeyId].scheduled);
  EXPECT_TRUE(kms.keys["eu-west-1"][id.KeyId].material.empty());
  EXPECT_TRUE(kms.aliases["us-east-1"].contains("alias/managed-by-morvelin-helper"));

  // Marks where the second deletion starts in the list of calls. The fake lets a key that is
  // already scheduled be scheduled again.
  auto before = kms.Calls().size();
  ASSERT_TRUE(m->DeleteKey(id.KeyId, id.KeyReference, true));
  auto calls = kms.Calls();
  // Both regions are scheduled before the first alias is deleted, so a failed schedule would have
  // kept the aliases.
  EXPECT_EQ(std::vector<std::string>(calls.begin() + before, calls.end()),
            (std::vector<std::string>{"us-east-1 DeleteImportedKeyMaterial", "us-east-1 ScheduleKeyDeletion",
                                      "eu-west-1 DeleteImportedKeyMaterial", "eu-west-1 ScheduleKeyDeletion",
                                      "us-east-1 DeleteAlias", "eu-west-1 DeleteAlias"}));
  EXPECT_TRUE(kms.aliases["us-east-1"].empty());

  // A key KMS does not know keeps the exception name in the error's text.
  auto gone = m->DeleteKey("key-404", "", false);
  ASSERT_FALSE(gone);
  // The failure to remove the material is ignored, so this exception comes from
  // ScheduleKeyDeletion.
  EXPECT_NE(gone.error().Message().find("NotFoundException"), std::string::npos) << gone.error().Message();
}

TEST_F(AwsTest, StateTagsAndDescription) {
  // The alias does not exist yet, so the lookup finds nothing and a new key is created under the
  // custom name.
  auto m = manager({{"external_key_name", "team/k"}});
  auto id = m->CreateKey(item(), crypto_ex::AsBytes(material)).value().value();
  ASSERT_TRUE(m->ChangeKeyState(id.KeyId, id.KeyReference, false));
  EXPECT_FALSE(kms.keys["us-east-1"][id.KeyId].enabled);
  // The message names the alias even though the id passed in is unknown to KMS.
  auto r = m->ChangeKeyState("key-404", "", true);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("Failed change state of key alias/team/k to state true. Error: "))
      << r.error().Message();

  // Adds owner and drops ":"; removes env and ItemID by key, the value in "env:prod" playing no
  // part. The empty metadata stands for the default description.
  ASSERT_TRUE(m->UpdateKey(id.KeyId, id.KeyReference, {{"owner:me", ":"}, {"env:prod", "ItemID"}, ""}));
  const auto& key = kms.keys["us-east-1"][id.KeyId];
  EXPECT_EQ(key.description, "Managed by Morvelin");
  std::set<std::string> tagKeys;
  for (const auto& t : key.tags) tagKeys.insert(t["TagKey"]);
  // Creation left eight tags, display_id among them; one added and two removed leave seven.
  EXPECT_EQ(tagKeys, (std::set<std::string>{"solo", "lead", "trail", "ItemName", "ItemVersion", "display_id", "owner"}));
}

TEST_F(AwsTest, AMalformedWrappingKeyStopsTheImport) {
  // The KMS key is created before the public key is parsed, so the failure falls in the middle of
  // createKey, ahead of the import.
  kms.junkPublicKey = true;
  auto r = manager()->CreateKey(item(), crypto_ex::AsBytes(material));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with(
      "failed to create key: Failed to prepare classic key for import. Error: error parsing public key: "))
      << r.error().Message();
  // The key material must not turn up in an error text, which may be logged or shown.
  EXPECT_EQ(r.error().Message().find(material), std::string::npos);
  // The failure stops CreateKey before the alias step, so no name leads to a key without material.
  EXPECT_TRUE(kms.aliases["us-east-1"].empty());
}

TEST_F(AwsTest, RotationMovesTheAliasAndRollbackMovesItBack) {
  // "1" counts as true for the attribute, as "true" does in the other tests.
  auto m = manager({{"auto_disable_prev_key_ver", "1"}});
  auto first = m->CreateKey(item(), crypto_ex::AsBytes(material)).value().value();
  const std::string next(32, 'n');
  auto rotated = m->RotateKey(item(), crypto_ex::AsBytes(next), first);
  ASSERT_TRUE(rotated) << rotated.error().Message();
  // Rotation makes a second KMS key and leaves the material of the first as it was.
  EXPECT_NE((*rotated)->KeyId, first.KeyId);
  EXPECT_EQ(kms.aliases["us-east-1"]["alias/managed-by-morvelin-helper"], (*rotated)->KeyId);
  EXPECT_FALSE(kms.keys["us-east-1"][first.KeyId].enabled);
  EXPECT_EQ(kms::testing::OpensslOaepDecrypt(wrappingKey(), kms.keys["us-east-1"][(*rotated)->KeyId].material,
                                             "sha256"),
            next);

  // The order of the last two arguments matters: the rotated key is deleted, and the previous one
  // gets the alias back.
  ASSERT_TRUE(m->RollbackRotation(item(), crypto_ex::AsBytes(next), *rotated, first));
  EXPECT_EQ(kms.aliases["us-east-1"]["alias/managed-by-morvelin-helper"], first.KeyId);
  EXPECT_TRUE(kms.keys["us-east-1"][(*rotated)->KeyId].scheduled);
  EXPECT_TRUE(m->RollbackSupported());
}

// The gateway's own identity (the environment's keys) signs the STS calls;
// the customer role's keys, handed out by AssumeRole, sign the KMS calls.
class AwsExternalIdTest : public AwsTest {
 protected:
  // The base class has set its environment by now, so these values replace its setting for
  // AWS_ACCESS_KEY_ID.
  AwsExternalIdTest()
      : id("AWS_ACCESS_KEY_ID", gateway.AccessKeyID.c_str()),
        secret("AWS_SECRET_ACCESS_KEY", gateway.SecretAccessKey.c_str()),
        token("AWS_SESSION_TOKEN", nullptr) {
    // From here on KMS accepts the role's keys and refuses a call signed with the gateway's own.
    kms.creds = role;
    kms.sts = [this](const fake::RecordedRequest& r) {
      // This is the fixture's own mutex, which guards forms; the one in FakeKms is not held while
      // this handler runs.
      std::lock_guard lock(mu);
      auto form = urlx::ParseQuery(r.body).value();
      forms.push_back(form);
      // Compares an optional region: a signature that does not verify gives none, so a wrong key
      // and a wrong region are both refused here.
      if (FakeKms::SignedRegion(r, gateway, "sts") != "us-east-1") {
        return stsReply(403, "<ErrorResponse><Error><Code>SignatureDoesNotMatch</Code><Message>bad signature"
                             "</Message></Error></ErrorResponse>");
      }
      if (form["Action"][0] == "GetCallerIdentity") {
        return stsReply(200, "<GetCallerIdentityResponse><GetCallerIdentityResult><Arn>" + callerArn +
                                 "</Arn><UserId>AROA:S</UserId><Account>111122223333</Account>"
                                 "</GetCallerIdentityResult></GetCallerIdentityResponse>");
      }
      // Comes after GetCallerIdentity has been answered, so a refusal hits AssumeRole alone.
      if (!refusal.empty()) return stsReply(403, refusal);
      return stsReply(200, "<AssumeRoleResponse><AssumeRoleResult><Credentials><AccessKeyId>" + role.AccessKeyID +
                               "</AccessKeyId><SecretAccessKey>" + role.SecretAccessKey +
                               "</SecretAccessKey><SessionToken>" + role.SessionToken +
                               "</SessionToken><Expiration>2030-01-01T00:00:00Z</Expiration></Credentials>"
                               "</AssumeRoleResult></AssumeRoleResponse>");
    };
  }
  // Takes status and body through the JSON helper and then sets the content type, since STS
  // answers in XML.
  static fake::Reply stsReply(int status, std::string body) {
    fake::Reply r = fake::Reply::Json(status, std::move(body));
    r.contentType = "text/xml";
    return r;
  }
  // The target carries no access keys. It relies on the gateway's identity and the external id,
  // and an empty roleArn asks for the gateway's own role.
  static std::unique_ptr<TargetKMSI> gatewayManager(const std::string& roleArn) {
    types::AWSTargetDetails d;
    d.AWSRegion = "us-east-1";
    d.AWSUseDefaultIdentity = true;
    d.DefaultIdentityExternalIdOpt = {.IsEnabled = true, .GeneratedExternalId = "ext-4711", .RoleARN = roleArn};
    types::GetTargetDetailsOutput t;
    t.Value.emplace();
    t.Value->AWSTargetDetails = d;
    auto m = NewAWSTargetKMS(t, "helper", {});
    EXPECT_TRUE(m) << m.error().Message();
    return std::move(*m);
  }
  std::vector<urlx::Values> Forms() {
    std::lock_guard lock(mu);
    return forms;
  }

  // Has to be declared before the ScopedEnv members, whose construction reads its strings.
  const platform::aws::Credentials gateway{"AKIDGATEWAY", "gateway-secret", ""};
  const platform::aws::Credentials role{"ASIAROLE", "role-secret", "role-session-token"};
  ScopedEnv id, secret, token;
  std::mutex mu;
  std::vector<urlx::Values> forms;
  // What GetCallerIdentity reports: the role Ops in the session S. A test replaces it with a
  // caller that is not a role.
  std::string callerArn = "arn:aws:sts::111122223333:assumed-role/Ops/S";
  std::string refusal;  // an AssumeRole error reply, when set
};

TEST_F(AwsExternalIdTest, TheRoleIsAssumedWithTheExternalIdAndItsKeysSignKms) {
  auto id = gatewayManager("arn:aws:iam::444455556666:role/kms-writer")->CreateKey(item(), crypto_ex::AsBytes(material));
  ASSERT_TRUE(id) << id.error().Message();
  // Calls lists requests that verified against the role's keys, so one entry is enough to show
  // that they were used.
  ASSERT_FALSE(kms.Calls().empty()) << "every KMS call carried the role's signature";
  auto sent = Forms();
  ASSERT_FALSE(sent.empty());
  // With a role ARN given, the gateway need not ask who it is, so no form is a GetCallerIdentity.
  for (auto& f : sent) {
    EXPECT_EQ(f["Action"], std::vector<std::string>{"AssumeRole"});
    EXPECT_EQ(f["ExternalId"], std::vector<std::string>{"ext-4711"});
    EXPECT_EQ(f["RoleArn"], std::vector<std::string>{"arn:aws:iam::444455556666:role/kms-writer"});
    EXPECT_EQ(f["Version"], std::vector<std::string>{"2011-06-15"});
    ASSERT_EQ(f["RoleSessionName"].size(), 1u);
    EXPECT_GE(f["RoleSessionName"][0].size(), 19u) << "Unix time in nanoseconds";
    EXPECT_EQ(f["RoleSessionName"][0].find_first_not_of("0123456789"), std::string::npos);
    // Left out, so STS applies its default session length.
    EXPECT_FALSE(f.contains("DurationSeconds"));
  }
}

TEST_F(AwsExternalIdTest, WithoutARoleArnTheGatewaysOwnRoleIsAssumed) {
  ASSERT_TRUE(gatewayManager("")->CreateKey(item(), crypto_ex::AsBytes(material)));
  auto sent = Forms();
  ASSERT_GE(sent.size(), 2u);
  // The caller is looked up first, and its session ARN is turned into the ARN of the role:
  // assumed-role/Ops/S under sts becomes role/Ops under iam.
  EXPECT_EQ(sent[0]["Action"], std::vector<std::string>{"GetCallerIdentity"});
  EXPECT_EQ(sent[1]["RoleArn"], std::vector<std::string>{"arn:aws:iam::111122223333:role/Ops"});
  EXPECT_EQ(sent[1]["ExternalId"], std::vector<std::string>{"ext-4711"});

  // An IAM user has no role to derive, so the operation ends before AssumeRole.
  callerArn = "arn:aws:iam::111122223333:user/alice";
  auto user = gatewayManager("")->CreateKey(item(), crypto_ex::AsBytes(material));
  ASSERT_FALSE(user);
  EXPECT_EQ(user.error().Message(),
            "failed to get creds with external id. error: failed to resolve role ARN : caller is an IAM user, not a role");
}

TEST_F(AwsExternalIdTest, ARefusedRoleStopsBeforeKms) {
  refusal = "<ErrorResponse><Error><Code>AccessDenied</Code><Message>not authorized to perform: sts:AssumeRole"
            "</Message></Error></ErrorResponse>";
  auto r = gatewayManager("arn:aws:iam::444455556666:role/kms-writer")->CreateKey(item(), crypto_ex::AsBytes(material));
  ASSERT_FALSE(r);
  // The error code and message of STS reach the caller unchanged, behind the steps that led there.
  EXPECT_EQ(r.error().Message(),
            "failed to get creds with external id. error: error assuming role with external id: operation error STS: "
            "AssumeRole, https response error StatusCode: 403, api error AccessDenied: not authorized to perform: "
            "sts:AssumeRole");
  // Without the role's keys no KMS client is made, so nothing was created that would need cleaning
  // up.
  EXPECT_TRUE(kms.Calls().empty());
}

// Needs no fixture, as the function works on text alone. The session name is dropped, while the
// partition aws-cn and the role path team/Ops are kept. A user, a group and a text that is no ARN
// each give an error of their own.
TEST(AwsRoleOfCaller, Table) {
  struct Case {
    std::string arn, role, error;
  } cases[] = {
      {"arn:aws:sts::111122223333:assumed-role/Ops/S", "arn:aws:iam::111122223333:role/Ops", ""},
      {"arn:aws-cn:sts::210987654321:assumed-role/Ops/S", "arn:aws-cn:iam::210987654321:role/Ops", ""},
      {"arn:aws:iam::111122223333:role/team/Ops", "arn:aws:iam::111122223333:role/team/Ops", ""},
      {"arn:aws:iam::111122223333:user/alice", "", "caller is an IAM user, not a role"},
      {"arn:aws:iam::111122223333:group/admins", "", "unrecognized ARN format: group/admins"},
      {"not-an-arn", "", "failed to parse ARN arn: invalid prefix"},
  };
  for (const auto& c : cases) {
    auto r = resolveRoleARNFromARN(c.arn);
    if (c.error.empty()) {
      EXPECT_EQ(r.value(), c.role) << c.arn;
    } else {
      ASSERT_FALSE(r) << c.arn;
      EXPECT_EQ(r.error().Message(), c.error);
    }
  }
}

}  // namespace
}  // namespace morvelin::kms::aws
