// Activate, Revoke and Destroy against the fake platform through the real
// SDK client.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "kmip/operation/testing/platform_fixture.h"
#include "kmip/protocol/kmip20.h"

namespace morvelin::kmip::operation {
namespace {

using testing::Batch;
using testing::Map;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using KmipLifecycle = testing::KmipPlatformTest;

// Same clock and unit as the code under test, so its stamps can be compared directly with values
// taken before and after a call.
int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Works for any payload type with a UniqueIdentifier field, which lets one helper build Activate,
// Destroy and 2.0 Revoke requests.
template <class T>
std::shared_ptr<T> WithId(std::string uid) {
  auto r = std::make_shared<T>();
  r->UniqueIdentifier = std::move(uid);
  return r;
}
// Builds the kmip:: flavour of the request, not the kmip20:: one. Leaving out the last argument
// sends a default DateTime.
std::shared_ptr<kmip::RevokeRequest> Revoke1(std::string uid, uint32_t reason, DateTime compromised = {}) {
  auto r = WithId<kmip::RevokeRequest>(std::move(uid));
  r->RevocationReason.RevocationReasonCode = reason;
  r->CompromiseOccurrenceDate = compromised;
  return r;
}

// Adds direct access to the platform's item state, which the tests need to check or set separately
// from the "State" attribute.
class KmipLifecycleStates : public KmipLifecycle {
 protected:
  std::string State(const std::string& name) {
    types::DescribeItemInput in;
    in.Name = name;
    // The state may have just changed, so the read must not be answered from a cache.
    in.IgnoreCache = true;
    auto out = p_->client->DescribeItem(in);
    // A failed call and a reply without an item both read as "<gone>", which is how the tests
    // recognise a deleted item.
    return out && out->Item ? out->Item->ItemState.str() : "<gone>";
  }
  void SetState(const std::string& name, const char* state) {
    types::SetItemStateInput in;
    in.ItemName = name;
    in.ItemState = std::string(state);
    // A fatal assertion leaves only this helper, not the calling test, and needs a function
    // returning void.
    ASSERT_TRUE(p_->client->SetItemState(in));
  }
};

// Covers the full success path: item state, attributes, cache invalidation, log lines and the
// operation name sent for authorization.
TEST_F(KmipLifecycleStates, ActivateEnablesAPreActiveKey) {
  const std::string name = "/kmip/srv/data/k";
  const std::string id = Key(name, "AES256GCM", Bytes(32, 1), {{"State", {"1"}}, {"Name", {"k"}}});
  // Starts from "Disabled" so that reading "Enabled" later proves Activate made the change.
  SetState(name, "Disabled");
  std::vector<std::string> invalidated;
  // The hook records each invalidated name in a local vector, so the test can require exactly one
  // call, with the item name.
  valueCacheHooks().classicKeyValueCacheInvalidator = [&](const std::string& n) { invalidated.push_back(n); };
  // Together with the Now() call after activation this brackets the stored time, so the test needs
  // no fixed clock.
  const int64_t before = Now();
  auto r = d_.Activate(ctx_, Batch(18, WithId<ActivateRequest>(id)));
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(dynamic_cast<ActivateResponse&>(**r).UniqueIdentifier, id);
  EXPECT_EQ(State(name), "Enabled");
  auto attrs = AttributesOf(id);
  EXPECT_EQ(attrs["State"], std::vector<std::string>{"2"});
  ASSERT_EQ(attrs["Activation Date"].size(), 1u);
  const int64_t at = std::stoll(attrs["Activation Date"][0]);
  EXPECT_GE(at, before);
  EXPECT_LE(at, Now());
  EXPECT_THAT(invalidated, ElementsAre(name));
  // ElementsAre demands these three lines, in this order, and no others.
  EXPECT_THAT(lines_, ElementsAre("KMIP: activate", "KMIP: activate " + id, "KMIP: activate complete " + id));
  EXPECT_EQ(auth_->Asks().back().operation, "ACTIVATE");

  // The first call left State at "2", so repeating the same request fails the "1" check;
  // activation is not idempotent.
  auto again = d_.Activate(ctx_, Batch(18, WithId<ActivateRequest>(id)));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Message(), "cannot activate an object which isn't in pre-active state");
}

// Each row breaks one check and pins the exact message. The key "two" has a supported type and
// "cbc" a valid state, so each fails for a single reason.
TEST_F(KmipLifecycleStates, ActivateRefusals) {
  const std::string two = Key("/kmip/srv/data/two", "AES256GCM", Bytes(32, 1), {{"State", {"1", "2"}}});
  const std::string cbc = Key("/kmip/srv/data/cbc", "AES128CBC", Bytes(16, 1), {{"State", {"1"}}});
  const std::string ok = Key("/kmip/srv/data/ok", "AES128GCM", Bytes(16, 1), {{"State", {"1"}}});
  struct Case {
    const char* what;
    std::shared_ptr<Payload> payload;
    std::string want;
  } cases[] = {
      {"two states", WithId<ActivateRequest>(two), "invalid state: [1 2]"},
      {"a CBC key", WithId<ActivateRequest>(cbc), "unsupported item type 'AES128CBC'"},
      {"no id", WithId<ActivateRequest>(""), "invalid activate request: missing unique identifier"},
      {"another record", WithId<DestroyRequest>(ok),
       "invalid activate request: activate has type '*kmip.DestroyRequest': invalid request payload"},
  };
  for (const auto& c : cases) {
    auto r = d_.Activate(ctx_, Batch(18, c.payload));
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().Message(), c.want) << c.what;
  }
  // With no client the lookup yields null, not an error. The key is otherwise fit for activation,
  // so this reaches the client check.
  auth_->client = nullptr;
  auto noClient = d_.Activate(ctx_, Batch(18, WithId<ActivateRequest>(ok)));
  ASSERT_FALSE(noClient);
  EXPECT_EQ(noClient.error().Message(), "could not locate kmip client");
  // The refusal came before any write, so the attribute still holds "1".
  EXPECT_EQ(AttributesOf(ok)["State"], std::vector<std::string>{"1"});
}

// Runs both sides of the reason split: 2 and 3 must give State "4", while 4, 5 and 1 must give
// "3".
TEST_F(KmipLifecycleStates, RevokeReasons) {
  struct Case {
    uint32_t reason;
    const char* wantState;
    bool compromiseDate;
  } cases[] = {{2, "4", true}, {3, "4", true}, {4, "3", false}, {5, "3", false}, {1, "3", false}};
  int n = 0;
  for (const auto& c : cases) {
    // Each reason gets its own key, r1 to r5, so no attribute left by one revocation can affect
    // the next.
    const std::string name = "/kmip/srv/data/r" + std::to_string(++n);
    const std::string id = Key(name, "AES256GCM", Bytes(32, 1), {{"State", {"2"}}});
    const int64_t before = Now();
    // Every row sends a compromise date, including those that must ignore it; the checks below
    // then show that it is stored for reasons 2 and 3 only.
    auto r = d_.Revoke(ctx_, Batch(19, Revoke1(id, c.reason, DateTime::Unix(1600000000))));
    ASSERT_TRUE(r) << c.reason << ": " << r.error().Message();
    auto attrs = AttributesOf(id);
    EXPECT_EQ(attrs["State"], std::vector<std::string>{c.wantState}) << c.reason;
    if (c.compromiseDate) {
      EXPECT_EQ(attrs["Compromise Date"], std::vector<std::string>{"1600000000"}) << c.reason;
      // The two dates exclude each other: a revocation writes one of them and must leave the other
      // absent.
      EXPECT_FALSE(attrs.contains("Deactivation Date")) << c.reason;
    } else {
      ASSERT_EQ(attrs["Deactivation Date"].size(), 1u) << c.reason;
      EXPECT_GE(std::stoll(attrs["Deactivation Date"][0]), before) << c.reason;
      EXPECT_FALSE(attrs.contains("Compromise Date")) << c.reason;
    }
    EXPECT_EQ(lines_.back(), "KMIP: revoke compelete" + id);
  }
  // A 2.0 request gets the 2.0 reply.
  const std::string id = Key("/kmip/srv/data/v2", "AES256GCM", Bytes(32, 1), {{"State", {"2"}}});
  auto v2 = WithId<kmip20::RevokeRequest>(id);
  v2->RevocationReason.RevocationReasonCode = 5;
  auto r = d_.Revoke(ctx_, Batch(19, v2));
  ASSERT_TRUE(r) << r.error().Message();
  // The cast yields null for any other reply type, so this proves the reply matches the request's
  // protocol generation.
  EXPECT_NE(dynamic_cast<kmip20::RevokeResponse*>(r->get()), nullptr);
}

// Walks one key through refusal, revocation and deletion, showing that Revoke looks at the item
// state and Destroy at the attribute.
TEST_F(KmipLifecycleStates, ADisabledKeyCannotBeRevokedAndAnActiveOneNotDestroyed) {
  const std::string name = "/kmip/srv/data/k";
  const std::string id = Key(name, "AES256GCM", Bytes(32, 1), {{"State", {"2"}}});
  // Only the platform side changes; the attribute stays "2", so the refusal below can come only
  // from the item state.
  SetState(name, "Disabled");
  auto refused = d_.Revoke(ctx_, Batch(19, Revoke1(id, 1)));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "cannot revoke an object which isn't in active state");
  SetState(name, "Enabled");

  // The item is enabled again but State is still "2", which Destroy does not accept.
  auto active = d_.Destroy(ctx_, Batch(20, WithId<DestroyRequest>(id)));
  ASSERT_FALSE(active);
  EXPECT_EQ(active.error().Message(), "cannot destroy an object which isn't in inactive state");
  // Reason 1 moves State from "2" to "3", and the same Destroy request that just failed now
  // succeeds.
  ASSERT_TRUE(d_.Revoke(ctx_, Batch(19, Revoke1(id, 1))));
  auto destroyed = d_.Destroy(ctx_, Batch(20, WithId<DestroyRequest>(id)));
  ASSERT_TRUE(destroyed) << destroyed.error().Message();
  EXPECT_EQ(State(name), "<gone>");
  EXPECT_EQ(lines_.back(), "KMIP: destroy complete " + id);
}

// Shows that the state check applies to classic keys only: a secret is deleted without one, while
// a key with a malformed state is refused.
TEST_F(KmipLifecycleStates, CertificatesAndSecretsAreDestroyedWithoutAStateCheck) {
  types::CreateSecretInput secret;
  secret.Name = "/kmip/srv/data/opaque";
  secret.Value = "data";
  ASSERT_TRUE(p_->client->CreateSecret(secret));
  types::DescribeItemInput in;
  in.Name = secret.Name;
  // The secret is created directly on the platform, so its KMIP identifier is read back from
  // DisplayId.
  const std::string id = p_->client->DescribeItem(in)->Item->DisplayId;
  auto r = d_.Destroy(ctx_, Batch(20, WithId<DestroyRequest>(id)));
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(State(secret.Name), "<gone>");
  // "3" and "4" would each be accepted alone; the refusal is about having two values, and it comes
  // before either is compared.
  const std::string twoStates = Key("/kmip/srv/data/k2", "AES256GCM", Bytes(32, 1), {{"State", {"3", "4"}}});
  auto bad = d_.Destroy(ctx_, Batch(20, WithId<DestroyRequest>(twoStates)));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "invalid state [3 4]");
}

}  // namespace
}  // namespace morvelin::kmip::operation
