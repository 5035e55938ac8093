// ReKey against the fake platform through the real SDK client.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "kmip/operation/testing/platform_fixture.h"
#include "kmip/protocol/kmip20.h"

namespace morvelin::kmip::operation {
namespace {

using testing::Batch;
using testing::Map;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using KmipReKey = testing::KmipPlatformTest;

// Takes seconds and stores nanoseconds. The default of 0 makes ReKey skip the date handling.
std::shared_ptr<kmip::ReKeyRequest> ReKey1(std::string uid, int64_t offsetSeconds = 0) {
  auto r = std::make_shared<kmip::ReKeyRequest>();
  r->UniqueIdentifier = std::move(uid);
  r->Offset.nanos = offsetSeconds * 1000000000;
  return r;
}

class KmipReKeyItems : public KmipReKey {
 protected:
  // Asks the SDK client directly, past platform_, so these look-ups neither raise its counters nor
  // meet its forced failures. A failed call and a missing item both give nullopt.
  std::optional<types::Item> ByName(const std::string& name) {
    types::DescribeItemInput in;
    in.Name = name;
    in.IgnoreCache = true;
    auto out = p_->client->DescribeItem(in);
    if (!out || !out->Item) return std::nullopt;
    return *out->Item;
  }
  // A failed listing gives an empty vector, the same as no match, so an expectation on the result
  // should name the items it wants to find.
  std::vector<std::string> NamesUnder(const std::string& prefix) {
    types::ListItemsInput in;
    in.Filter = prefix;
    auto out = p_->client->ListItems(in);
    std::vector<std::string> names;
    if (out)
      for (const auto& i : out->Items) names.push_back(i.ItemName);
    return names;
  }
};

TEST_F(KmipReKeyItems, TheOldKeyMovesAsideAndTheTwoAreLinked) {
  const std::string name = "/kmip/srv/data/k";
  const std::string oldId = Key(name, "AES256GCM", Bytes(32, 1), {{"State", {"2"}}, {"Name", {"k"}}});
  std::vector<std::string> invalidated;
  // The recorder holds a reference to a local; TearDown puts fresh hooks in place, so later tests
  // do not call it.
  valueCacheHooks().classicKeyValueCacheInvalidator = [&](const std::string& n) { invalidated.push_back(n); };
  // Taken before the call, so that the suffix of the aside name can be checked as not earlier than
  // this second.
  const auto t0 = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  auto r = Run<ReKeyResponse>(&dispatcher::ReKey, Batch(4, ReKey1(oldId)));
  ASSERT_TRUE(r) << r.error().Message();
  const std::string newId = (*r)->UniqueIdentifier;
  EXPECT_NE(newId, oldId);

  auto fresh = ByName(name);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->DisplayId, newId);
  EXPECT_EQ(fresh->ItemGeneralInfo->ClassicKeyInfo->KeyType.str(), "AES256GCM");
  // The whole map is compared, so an extra attribute would fail too. The new key points back with
  // type 263, and below the old one points forward with 262.
  EXPECT_EQ(AttributesOf(newId), (Map{{"State", {"2"}},
                                      {"Name", {"k"}},
                                      {"Link", {R"({"Type":263,"Value":")" + oldId + "\"}"}}}));
  EXPECT_EQ(AttributesOf(oldId)["Link"], std::vector<std::string>{R"({"Type":262,"Value":")" + newId + "\"}"});
  // Looked up by id because the aside name ends in a time the test cannot know beforehand.
  types::DescribeItemInput byId;
  byId.DisplayId = oldId;
  byId.IgnoreCache = true;
  const std::string aside = p_->client->DescribeItem(byId)->Item->ItemName;
  std::smatch m;
  ASSERT_TRUE(std::regex_match(aside, m, std::regex("/kmip/srv/data/k\\.old\\.(\\d+)"))) << aside;
  EXPECT_GE(std::stoll(m[1]), t0);
  // The first entry comes from the call right after the move, the other two from the call after
  // linking.
  EXPECT_THAT(invalidated, ElementsAre(name, name, aside));
  EXPECT_EQ(lines_.back(), "KMIP: register complete " + newId);

  // The old id still finds the moved key, whose replacement link now stops a second rekey.
  auto again = d_.ReKey(ctx_, Batch(4, ReKey1(oldId)));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Message(), "rekey operation was already performed for key " + oldId);
}

// With an offset of 86400 the activation goes from 1000 to 87400, and the delta of 86400 takes the
// deactivation from 5000 to 91400. "soon" is not a number, so it is copied unchanged.
TEST_F(KmipReKeyItems, AnOffsetMovesTheDates) {
  const std::string name = "/kmip/srv/data/k";
  const std::string oldId = Key(name, "AES256GCM", Bytes(32, 1),
                                {{"State", {"2"}},
                                 {"Activation Date", {"1000"}},
                                 {"Deactivation Date", {"5000"}},
                                 {"Protect Stop Date", {"soon"}}});
  auto r = Run<ReKeyResponse>(&dispatcher::ReKey, Batch(4, ReKey1(oldId, 86400)));
  ASSERT_TRUE(r) << r.error().Message();
  auto attrs = AttributesOf((*r)->UniqueIdentifier);
  EXPECT_EQ(attrs["Activation Date"], std::vector<std::string>{"87400"});
  EXPECT_EQ(attrs["Deactivation Date"], std::vector<std::string>{"91400"});
  EXPECT_EQ(attrs["Protect Stop Date"], std::vector<std::string>{"soon"});

  // Called directly because ReKey does not call it for a zero offset. The activation stays 10 + 0
  // = 10, while the Initial Date is still rewritten to the current time.
  Map oldMap{{"Activation Date", {"10"}}, {"Initial Date", {"1"}}};
  Map newMap = oldMap;
  handleOffsetAttributes(newMap, oldMap, Duration{0});
  EXPECT_EQ(newMap["Activation Date"], std::vector<std::string>{"10"});
  EXPECT_NE(newMap["Initial Date"], std::vector<std::string>{"1"});
  // An empty old map has no activation date to subtract, so the result is an error and not 0.
  EXPECT_FALSE(activationTimeDelta({}, newMap));
  // rfind with position 0 tests for a prefix, which leaves the number parser's own wording open.
  EXPECT_EQ(parseTimestamp("x").error().Message().rfind("failed to parse timestamp x: ", 0), 0u);
}

// The item state is separate from the State attribute: the attribute says "2" here while the item
// is Disabled, and ReKey must carry the item state over with its own call. RSA2048 also covers a
// second key type.
TEST_F(KmipReKeyItems, ADisabledKeyGivesADisabledKey) {
  const std::string name = "/kmip/srv/data/k";
  const std::string oldId = Key(name, "RSA2048", Bytes{}, {{"State", {"2"}}});
  types::SetItemStateInput off;
  off.ItemName = name;
  off.ItemState = std::string("Disabled");
  ASSERT_TRUE(p_->client->SetItemState(off));
  auto r = Run<ReKeyResponse>(&dispatcher::ReKey, Batch(4, ReKey1(oldId)));
  ASSERT_TRUE(r) << r.error().Message();
  auto fresh = ByName(name);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->ItemState.str(), "Disabled");
  EXPECT_EQ(fresh->ItemGeneralInfo->ClassicKeyInfo->KeyType.str(), "RSA2048");
}

TEST_F(KmipReKeyItems, NothingIsMovedForWhatCannotBeRemadeAndAFailedCreationMovesTheKeyBack) {
  types::CreateSecretInput secret;
  secret.Name = "/kmip/srv/data/s";
  secret.Value = "v";
  ASSERT_TRUE(p_->client->CreateSecret(secret));
  auto s = ByName(secret.Name);
  ASSERT_TRUE(s);
  // The type check comes before the move, so the secret must still be found under its own name
  // afterwards.
  auto refused = d_.ReKey(ctx_, Batch(4, ReKey1(s->DisplayId)));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "STATIC_SECRET: unexpected object type");
  EXPECT_TRUE(ByName(secret.Name));

  const std::string name = "/kmip/srv/data/k";
  const std::string id = Key(name, "AES256GCM", Bytes(32, 1), {{"State", {"2"}}});
  // The creation fails after the old key has been moved, so this takes the rollback path with no
  // new key to delete.
  platform_->failCreate = true;
  auto failed = d_.ReKey(ctx_, Batch(4, ReKey1(id)));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "can't create symmetric key '" + name + "': key service unavailable");
  auto back = ByName(name);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->DisplayId, id);
  // The exact set of names shows that no ".old." item is left behind.
  EXPECT_THAT(NamesUnder("/kmip/srv/data"), ::testing::UnorderedElementsAre(secret.Name, name));

  // failCreate is still on, but the payload type is refused before the platform is called, so the
  // message is about the payload.
  auto other = d_.ReKey(ctx_, Batch(4, std::make_shared<GetRequest>()));
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().Message(), "invalid rekey request: rekey has type '*kmip.GetRequest': invalid request payload");
}

}  // namespace
}  // namespace morvelin::kmip::operation
