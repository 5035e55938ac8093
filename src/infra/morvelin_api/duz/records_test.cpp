// The checks and small methods of the account service client's records.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/json.h"
#include "infra/morvelin_api/duz/api.h"

namespace morvelin::duz {
namespace {

// Both limits are inclusive: 1 and 2880 minutes (48 hours) pass, while 0 and 2881, one step
// outside, fail with the same text as a negative value.
TEST(LockChecks, Durations) {
  for (int64_t ok : {1, 60, 2880}) EXPECT_TRUE(ValidateLockTTLBounds(ok)) << ok;
  for (int64_t bad : {0, -1, 2881}) {
    auto r = ValidateLockTTLBounds(bad);
    ASSERT_FALSE(r) << bad;
    // The text is compared whole and spells out both limits, so a change of a bound has to change
    // the message and this line together.
    EXPECT_EQ(r.error().Message(), "lock TTL must be between 1 and 2880 minutes (default 60)");
  }
}

// An empty error in a case means that the check must succeed. Spaces around an action are ignored
// and repeats are accepted, but case matters. A wholly empty string and an empty part between or
// after commas fail with different texts, so "" and "read," are not the same mistake.
TEST(LockChecks, Actions) {
  struct Case {
    std::string actions, error;
  };
  for (const auto& c : std::vector<Case>{
           {"read,update", ""},
           {" update , read ", ""},
           {"read,read", ""},
           {"", "actions must not be empty"},
           {"read,,update", "empty action is not allowed"},
           {"read,", "empty action is not allowed"},
           {"read,delete", "invalid action 'delete'; allowed values: read, update"},
           {"Read", "invalid action 'Read'; allowed values: read, update"},
       }) {
    SCOPED_TRACE(c.actions);
    auto r = ValidateLockActions(c.actions);
    if (c.error.empty()) {
      EXPECT_TRUE(r);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Message(), c.error);
    }
  }
}

// The options are positional, in the order GetClassicKeyAccessCredentials fills them: code
// signing, TDE instance, sign, encryption, tokenization, KMIP. The rows show KMIP winning over
// sign and encryption, a TDE instance over encryption, sign over encryption and tokenization, and
// encryption over tokenization. Code signing adds its header beside the sign header and yields
// nothing on its own, as the second row shows.
TEST(CredentialHeaders, OneTransactionKindByPrecedence) {
  struct Case {
    AccessCredsHeaderOptions o;
    common::Headers want;
  };
  std::vector<Case> cases = {
      {{true, "", true, true, false, true}, {{"kms-kmip-transaction", "sdk"}}},
      {{true, "", false, false, false, false}, {}},
      {{false, "tde", false, true, false, false}, {{"kms-tde-instance", "tde"}}},
      {{true, "", true, true, true, false}, {{"kms-signing-transaction", "sdk"}, {"kms-code-sign", "sdk"}}},
      {{false, "", false, true, true, false}, {{"kms-encryption-transaction", "sdk"}}},
      {{false, "", false, false, true, false}, {{"kms-tokenization-transaction", "sdk"}}},
  };
  for (auto& c : cases) {
    // The credentials header is expected in each case, even where no transaction kind applies, so
    // it is added here and the table lists just the transaction headers.
    c.want["vuvazevuvov-accesscreds"] = "creds";
    EXPECT_EQ(BuildAccessCredsHeaders("creds", c.o), c.want);
  }
}

TEST(CredentialHeaders, SystemAccessCredentials) {
  SystemAccessCredentialsReplyObj s;
  s.DUZAccessCredentials = "duz";
  // With "t-" the token itself is sent in place of DUZAccessCredentials, and the two credentials
  // still empty here produce no header. With "x-token" below, DUZAccessCredentials is sent
  // instead.
  s.Token = "t-";
  EXPECT_EQ(GetSystemAccessCredsHeaderMap(s), (common::Headers{{"vuvazevuvov-accesscreds", "t-"}}));
  s.Token = "x-token";
  s.AuthAccessCredentials = "auth";
  s.KFMsAccessCredentials = "kfm";
  EXPECT_EQ(GetSystemAccessCredsHeaderMap(s), (common::Headers{{"vuvazevuvov-accesscreds", "duz"},
                                                               {"morvelinauthcreds", "auth"},
                                                               {"morvelinkfm-accesscreds", "kfm"}}));
}

TEST(RecordEncoding, ItemBodiesFlattenTheirParts) {
  CreateItemRequestParams req;
  req.ItemName = "/i";
  req.IdempotencyKey = "never written";
  CreateTargetItemAssocRequestParams assoc;
  assoc.TargetName = "t";
  auto text = json::Marshal(CreateItemBodyParams{req, assoc, std::nullopt});
  ASSERT_TRUE(text);
  // Checking the start of the text pins the field order, and shows that empty strings are written
  // rather than left out.
  EXPECT_THAT(*text, ::testing::StartsWith(R"({"item_name":"/i","item_type":"","item_sub_type":"",)"));
  // target_name follows delete_protection directly in the same object, so the association is not
  // nested under a key of its own. An unset delete_protection is written as null.
  EXPECT_THAT(*text,
              ::testing::HasSubstr(R"("delete_protection":null,"target_name":"t","associated_name":"")"));
  // The idempotency key travels as a request header in CreateItem and must stay out of the body.
  EXPECT_THAT(*text, ::testing::Not(::testing::HasSubstr("never written")));

  UpdateItemRequestParams upd;
  upd.AccessId = "acc";
  upd.UniqueIdentifier = "uid";
  // Both parts have an unkeyed UniqueIdentifier: neither is written.
  auto u = json::Marshal(UpdateItemBodyParams{upd, types::SetItemRequestBodyParams{}});
  ASSERT_TRUE(u);
  EXPECT_THAT(*u, ::testing::HasSubstr(R"("AccessId":"acc")"));
  // UpdateItem sends this value as the unique_identifier query parameter, so leaving it out of the
  // body does not lose it.
  EXPECT_THAT(*u, ::testing::Not(::testing::HasSubstr("UniqueIdentifier")));
}

TEST(RecordEncoding, RawRecordsKeepWhatTheServiceSent) {
  RateLimitEventDetails r;
  // The nested array and the member order must survive the round trip; just the whitespace of the
  // input goes, so the expected text has no space after the colon.
  ASSERT_TRUE(json::Unmarshal(R"({"token_id": 5, "extra": [1, 2]})", r));
  auto back = json::Marshal(r);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, R"({"token_id":5,"extra":[1,2]})");
}

TEST(ForwardDataKey, StableAndSensitive) {
  ForwardData f;
  f.ForwarderName = "slack";
  std::string a = f.CalcHashKey();
  // The key is 32 characters long and depends on the contents alone: a second call gives the same
  // key, and a change of RunnerType gives another.
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a, f.CalcHashKey());
  f.RunnerType = "gw";
  EXPECT_NE(a, f.CalcHashKey());
}

TEST(EventRecords, NamesAndIds) {
  UserEventReqParams p;
  // Names get a leading slash before they become keys, so "a" and "/a" fall together as "/a" and
  // the empty name becomes "/". Three names therefore give two entries, and the repeated id 3
  // gives one.
  p.EventItemNames = {"a", "/a", ""};
  p.EventItemIds = {3, 3, 4};
  EXPECT_EQ(p.ExtractNamesMap(), (std::map<std::string, std::string>{{"/", "/"}, {"/a", "/a"}}));
  EXPECT_EQ(p.ExtractIDsMap(), (std::map<int64_t, int64_t>{{3, 3}, {4, 4}}));
  EventForwardData e;
  // An event without a payload yields an empty message and not a failure.
  EXPECT_EQ(e.ExtractMessageFromPayload(), "");
  EventPayload payload;
  payload.EventMessage = "hello";
  e.Payload = Any::Of(payload);
  EXPECT_EQ(e.ExtractMessageFromPayload(), "hello");
}

TEST(DynamicSecretRecords, PushEmptinessAndQueueColumn) {
  PushDynamicSecretValueReqParams p;
  // The receipt handle and the value id do not count as content: a push holding just these is
  // empty, and setting Error makes it non-empty.
  p.MessageReceiptHandle = "h";
  p.ValueId = "v";
  EXPECT_TRUE(p.IsEmpty());
  p.Error = "failed";
  EXPECT_FALSE(p.IsEmpty());

  DynamicSecretMessageQueueInfo q;
  std::string col = R"({"mq_type":"sqs","queue_url":"u","queue_name":"n"})";
  // The column must arrive as bytes. The same kind of data held in a std::string is refused before
  // any parsing, and the error names the type it got.
  ASSERT_TRUE(q.Scan(Any::Of(std::vector<uint8_t>(col.begin(), col.end()))));
  EXPECT_EQ(q.QueueURL, "u");
  auto bad = q.Scan(Any::Of(std::string("x")));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "value field must be a []byte, got string instead");
}

}  // namespace
}  // namespace morvelin::duz

namespace morvelin::duz {
namespace {

// The payload is wrapped as an EventPayload, the type that Message() looks for. The default item
// "/db" is the name that shows up in the expected texts below.
EventForwardData Event(std::string type, EventPayload payload, std::string item = "/db") {
  EventForwardData e;
  e.EventType = std::move(type);
  e.ItemName = std::move(item);
  e.Payload = Any::Of(std::move(payload));
  return e;
}

TEST(EventMessages, FilledFromThePayload) {
  EventPayload rotation;
  // Less than a day ahead reads as "today", and 50 hours as "in 2 days". Both offsets lie hours
  // away from a whole number of days, so the time that passes before Message() runs cannot change
  // the result.
  rotation.NextAutomaticRotationDetails = types::NextAutoRotationEventDetails{Time::Now().Add(Hours(10))};
  EventPayload rotationLater;
  rotationLater.NextAutomaticRotationDetails =
      types::NextAutoRotationEventDetails{Time::Now().Add(Hours(50))};
  EventPayload cert;
  cert.CertificateDetails.emplace();
  cert.CertificateDetails->ExpiresAt = Time::Now().Add(Hours(5));
  EventPayload gw;
  gw.GatewayCertificateDetails.emplace();
  EventPayload sync;
  sync.SecretSyncDetails.emplace();
  sync.SecretSyncDetails->QJNItemName = "/conn";
  sync.SecretSyncDetails->QJNType = "aws";
  sync.SecretSyncDetails->Error = "denied";
  // One record has just a percentage and the other just a description, and each gives its own
  // text. With neither record present, the template keeps its "%d%%" unfilled.
  EventPayload uid80, uidDesc;
  uid80.UidTokenAboutToExpirePayload.emplace();
  uid80.UidTokenAboutToExpirePayload->PercentPassed = 80;
  uidDesc.UidTokenAboutToExpirePayload.emplace();
  uidDesc.UidTokenAboutToExpirePayload->Description = "token t1 expires soon";
  EventPayload scan;
  // The three numbers are added, updated and hosts, in that order.
  scan.CertificateScanningPayload = types::CertificateScanningSuccessDetails{2, 1, 7};
  EventPayload usage, usageOdd, exceeded;
  usage.ClientsUsageDetails.emplace();
  usage.ClientsUsageDetails->ClientsLimit = 250;
  // The known product "sm" is spelled out as "Secrets Management". An unknown one becomes empty
  // text, which leaves the expected message ending in "in ".
  usage.ClientsUsageDetails->Product = types::Product("sm");
  usageOdd.ClientsUsageDetails.emplace();
  usageOdd.ClientsUsageDetails->ClientsLimit = 3;
  usageOdd.ClientsUsageDetails->Product = types::Product("no-such-line");
  exceeded.ClientExceededLimitDetails.emplace();
  // 22 checks the ordinal ending: the text must say "22nd", not "22th".
  exceeded.ClientExceededLimitDetails->ExceededClientsCount = 22;

  struct Case {
    EventForwardData e;
    std::string want;
  };
  std::vector<Case> cases = {
      {Event("next-automatic-rotation", rotation), "/db will be automatically rotated today."},
      {Event("next-automatic-rotation", rotationLater), "/db will be automatically rotated in 2 days."},
      {Event("certificate-pending-expiration", cert),
       "certificate will expire today. Please update your certificate."},
      {Event("gateway-cert-pending-expiration", gw),
       "certificate is about to expire today. Please update your certificate."},
      {Event("uid-token-about-to-expire", uid80), "Token TTL reached the configured threshold of 80%"},
      {Event("uid-token-about-to-expire", uidDesc), "token t1 expires soon"},
      {Event("uid-token-about-to-expire", EventPayload{}),
       "Token TTL reached the configured threshold of %d%%"},
      {Event("secret-sync", sync), "failed to sync on the /conn, aws endpoint, denied "},
      {Event("certificate-scanning-success", scan), "2 added, 1 updated on 7 hosts/ports"},
      {Event("rotated-secret-success", EventPayload{}), "/db has been successfully rotated"},
      {Event("usage-report", usage), "Your account has reached 250 clients in Secrets Management"},
      {Event("usage-report", usageOdd), "Your account has reached 3 clients in "},
      {Event("usage-report", EventPayload{}), "Your account has reached %d clients in %s"},
      {Event("client-exceeded-limit", exceeded, "/auth/ci"),
       "Auth method /auth/ci has exceeded the allowed daily transaction quota and generated its 22nd exceeding "
       "client."},
      {Event("rate-limiting", EventPayload{}),
       "A transaction threshold of 100% of the allowed transactions per minute has been reached"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.e.EventType);
    EXPECT_EQ(c.e.Message(), c.want);
  }
  // A payload that is not the record counts as none.
  EventForwardData generic;
  generic.EventType = "next-automatic-rotation";
  generic.Payload = Any::Of(AnyMap{});
  EXPECT_EQ(generic.Message(), "%s will be automatically rotated in %d days.");
  // This text needs the item name and nothing from the payload, so it is filled although the
  // payload is still the generic map.
  generic.EventType = "rotated-secret-failure";
  generic.ItemName = "/x";
  EXPECT_EQ(generic.Message(), "Failed to rotate /x");
}

TEST(EventMessages, ErrorTexts) {
  EventPayload rotation;
  rotation.RotatedSecretPayload = types::RotatedSecretEventDetails{"password too short"};
  auto failed = Event("rotated-secret-failure", rotation).ErrorMessage();
  ASSERT_TRUE(failed);
  EXPECT_EQ(*failed, "password too short");
  // A failure event without details succeeds with an empty text. Callers can thus tell it from the
  // events below, which return an error.
  auto multi = Event("multi-auth-failure", EventPayload{}).ErrorMessage();
  ASSERT_TRUE(multi);
  EXPECT_EQ(*multi, "");
  auto info = Event("static-secret-updated", EventPayload{}).ErrorMessage();
  ASSERT_FALSE(info);
  EXPECT_TRUE(Is(info.error(), ErrEventTypeNotAnError()));
  // Neither type has an error text here, and both report "not supported" rather than "not an
  // error", even the one whose name ends in "failure".
  for (const char* type : {"certificate-scanning-failure", "rate-limiting"}) {
    auto rate = Event(type, EventPayload{}).ErrorMessage();
    ASSERT_FALSE(rate) << type;
    EXPECT_TRUE(Is(rate.error(), ErrEventTypeNotSupported())) << type;
  }
}

}  // namespace
}  // namespace morvelin::duz
