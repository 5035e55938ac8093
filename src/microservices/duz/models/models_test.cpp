/*
 * Tests the event builder, the forwarder path helpers, the lazily decrypted value, the JSON form
 * of event details and the fixed tables. Most tests run a table of cases, with SCOPED_TRACE naming
 * the failing row. An in-memory store stands in for the database and counts decryptions, and a
 * recording logger captures warnings so that they can be compared as text.
 */
#include "microservices/duz/models/models.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "infra/log/testing.h"
#include "infra/utils/fatal_error.h"
#include "microservices/duz/models/memory_store_testing.h"

namespace morvelin::models {
namespace {

using LogCapture = log::testing::ScopedRecordingLogger;

TEST(NewEventDbObj, AccessRequestWithoutStatusIsPending) {
  struct Case {
    const char* name;
    const char* eventType;
    const char* status;
    const char* want;
  };
  for (const auto& c : std::vector<Case>{
           {"empty status of an access request", "request-access", "", "pending"},
           {"a status already set stays", "request-access", "approved", "approved"},
           {"another type keeps the empty status", "usage-unused", "", ""},
       }) {
    SCOPED_TRACE(c.name);
    EventDetails details;
    // Filled in for every row, including the "usage-unused" one, to show that the event type and
    // not the mere presence of these details triggers the default.
    details.RequestAccessDetails = RequestAccessEventDetails{};
    details.RequestAccessDetails->Status = types::AccessRequestStatus(c.status);
    auto e = NewEventDbObj("event-1", 7, "/a", "STATIC_SECRET", "", "acc-1", "", "", types::EventType(c.eventType),
                           &details, types::EventSource(""));
    ASSERT_TRUE(e) << e.error().Message();
    // The status is checked twice, here in the caller's object and below in the event's copy,
    // because the builder must change the first before it makes the second.
    EXPECT_EQ(std::string(details.RequestAccessDetails->Status), c.want);
    ASSERT_TRUE(e->EventDetails);
    EXPECT_EQ(std::string(e->EventDetails->RequestAccessDetails->Status), c.want);
  }
}

// An empty source and "tvx" are accepted, while "TVX" shows that case matters. The made-up event
// type still succeeds and gets the "warning" level.
TEST(NewEventDbObj, SourcesLevelsAndStartingState) {
  struct Case {
    const char* source;
    const char* eventType;
    const char* wantError;  // "" for success
    const char* wantLevel;
  };
  for (const auto& c : std::vector<Case>{
           {"", "usage-unused", "", "info"},
           {"tvx", "certificate-expired", "", "warning"},
           {"", "no-such-event-type", "", "warning"},
           {"TVX", "usage-unused", R"(invalid event source supplied "TVX")", ""},
           {"web", "usage-unused", R"(invalid event source supplied "web")", ""},
       }) {
    SCOPED_TRACE(std::string(c.source) + " " + c.eventType);
    auto e = NewEventDbObj("event-2", 3, "/item", "STATIC_SECRET", "trk", "acc-1", "u-1", "bob",
                           types::EventType(c.eventType), nullptr, types::EventSource(c.source));
    if (*c.wantError != '\0') {
      ASSERT_FALSE(e);
      EXPECT_EQ(e.error().Message(), c.wantError);
      // A refused source yields no record, so the remaining checks are skipped and the row's
      // wantLevel is not read.
      continue;
    }
    ASSERT_TRUE(e) << e.error().Message();
    EXPECT_EQ(std::string(e->Level), c.wantLevel);
    EXPECT_EQ(e->Status, "open");
    EXPECT_EQ(e->DeliveryStatus, "pending");
    EXPECT_EQ(e->EventId, 0);
    EXPECT_EQ(e->TriggeringEventId, "event-2");
    EXPECT_EQ(e->ItemTrackingId, "trk");
    EXPECT_EQ(e->Requested, "bob");
    EXPECT_EQ(e->UserUniqueId, "u-1");
    // Null details must leave the optional empty, not holding an empty record.
    EXPECT_FALSE(e->EventDetails);
  }
}

TEST(ForwarderPaths, SortedByPrefixWithOneWarningPerBarePath) {
  // Must exist before ExtractCleanPaths runs, or the warning would not be recorded.
  LogCapture logs;
  NotiForwarderDbObj f;
  f.NotiForwarderName = "fw-1";
  f.Paths = {"item:/prod/*", "target:/t1", "auth_method:/am/*", "gateway:/gw-a", "k8s_injector:/inj", "/bare/path",
             "item:"};
  const ForwarderTypedPaths p = f.ExtractCleanPaths();
  // The last path, "item:", has nothing after its prefix. It lands in the list as "" and raises no
  // warning, so the one logged line belongs to "/bare/path".
  EXPECT_EQ(p.ItemPaths, (std::vector<std::string>{"/prod/*", ""}));
  EXPECT_EQ(p.TargetPaths, (std::vector<std::string>{"/t1"}));
  EXPECT_EQ(p.AuthMethodPaths, (std::vector<std::string>{"/am/*"}));
  EXPECT_EQ(p.GatewayPaths, (std::vector<std::string>{"/gw-a"}));
  EXPECT_EQ(p.K8sInjectorPaths, (std::vector<std::string>{"/inj"}));
  EXPECT_EQ(logs.logger->Lines(),
            (std::vector<std::string>{"WARN: NotiForwarder fw-1 has non-valid (without prefix) path: /bare/path"}));
  EXPECT_EQ(f.Paths.size(), 7u) << "the stored record is left as it was";
}

// The opposite of ListByObjectType, where case is ignored: here "ITEM:" and "Target:" match
// nothing, and each costs one warning.
TEST(ForwarderPaths, PrefixesAreCaseSensitive) {
  LogCapture logs;
  NotiForwarderDbObj f;
  f.NotiForwarderName = "fw-2";
  f.Paths = {"ITEM:/x", "Target:/y"};
  const ForwarderTypedPaths p = f.ExtractCleanPaths();
  EXPECT_TRUE(p.ItemPaths.empty());
  EXPECT_TRUE(p.TargetPaths.empty());
  EXPECT_EQ(logs.logger->Lines().size(), 2u);
}

TEST(ForwarderPaths, ListByObjectType) {
  // Filled by position, so this also depends on the member order of ForwarderTypedPaths. Each list
  // holds one letter that identifies it.
  ForwarderTypedPaths p{{"i"}, {"t"}, {"a"}, {"g"}, {"k"}};
  struct Case {
    const char* objectType;
    const char* want;
  };
  for (const auto& c : std::vector<Case>{{"target", "t"},
                                         {"TARGET", "t"},
                                         {"auth_method", "a"},
                                         {"AUTH_METHOD", "a"},
                                         {"gateway", "g"},
                                         {"GATEWAY", "g"},
                                         {"k8s_injector", "k"},
                                         {"K8S_INJECTOR", "k"},
                                         {"STATIC_SECRET", "i"},
                                         {"DYNAMIC_SECRET", "i"},
                                         {"", "i"}}) {
    SCOPED_TRACE(c.objectType);
    const auto& list = p.PathsByType(c.objectType);
    // Stops the test before list[0] could read from an empty list.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], c.want);
  }
}

TEST(EncryptedValue, KnownOrEmptyValuesNeedNoStore) {
  testing::MemoryStore db;
  // Has both forms set, with no decryption registered for "enc-acme", so the answer can only come
  // from the plain value.
  EncryptedVal known{"Acme", "enc-acme"};
  auto v = known.GetVal(db, "company name", "cus-1");
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, "Acme");
  EncryptedVal nothing;
  auto e = nothing.GetVal(db, "company name", "cus-1");
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, "");
  // Covers both calls above: neither a known value nor an empty one may reach the store.
  EXPECT_EQ(db.decryptCalls, 0);
}

TEST(EncryptedValue, DecryptedOnceThenKept) {
  testing::MemoryStore db;
  db.plainOf["enc-acme"] = "Acme Corp";
  // The plain value starts empty, which is what sends the first GetVal to the store.
  EncryptedVal val{"", "enc-acme"};
  auto first = val.GetVal(db, "company name", "cus-1");
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, "Acme Corp");
  auto second = val.GetVal(db, "company name", "cus-1");
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, "Acme Corp");
  // Two reads but one decryption, so the second answer came from the kept value.
  EXPECT_EQ(db.decryptCalls, 1);
  EXPECT_EQ(val.value, "Acme Corp");
}

TEST(EncryptedValue, DecryptionFailureIsFatalForTheWorkThatAsked) {
  testing::MemoryStore db;
  // No plain text is registered for this input, so the store's decryption fails.
  EncryptedVal val{"", "garbled"};
  auto v = val.GetVal(db, "customer name", "cus-1");
  ASSERT_FALSE(v);
  EXPECT_TRUE(utils::IsFatalError(v.error()));
  EXPECT_EQ(v.error().Message(),
            "Failed to decrypt value name customer name, Message: cipher: message authentication failed");
  // Nothing is kept after a failure, so a later call would ask the store again.
  EXPECT_EQ(val.value, "");
}

TEST(StoredEventDetails, JsonKeysAndOmissions) {
  struct Case {
    const char* name;
    EventDetails details;
    const char* want;
  };
  EventDetails usage;
  usage.UsageEventDetails = UsageEventDetails{30};
  EventDetails justification;
  justification.ApplyJustificationDetails = ApplyJustificationDetails{};
  EventDetails provisioning;
  provisioning.CertificateProvisioningDetails = CertificateProvisioningDetails{};
  provisioning.SSHKeyProvisioningDetails = SSHKeyProvisioningDetails{};
  EventDetails certificate;
  certificate.CertificateDetails = CertificateEventDetails{};
  // 1700000000 seconds plus 500000000 nanoseconds is half a second past 22:13:20, hence
  // "2023-11-14T22:13:20.5Z" below.
  certificate.CertificateDetails->NotAfter = Time::Unix(1700000000, 500000000);
  EventDetails scanning;
  // The middle value is zero and is omitted, which leaves just "added":3 and "hosts":7.
  scanning.CertificateScanningDetails = CertificateScanningDetails{3, 0, 7};
  EventDetails rotation;
  // Two default records with different results: the first writes {}, the second still writes its
  // timestamp.
  rotation.ItemNextRotationEventDetails = ItemNextRotationEventDetails{};
  rotation.RateLimitEventDetails = RateLimitEventDetails{};
  EventDetails request;
  // Built directly, without NewEventDbObj, so Status stays empty and no "status" key is expected.
  request.RequestAccessDetails = RequestAccessEventDetails{};
  request.RequestAccessDetails->Capabilities = {"read"};
  request.RequestAccessDetails->StatusChangedAt = 12;
  request.ClientExceededLimitEventDetails = ClientExceededLimitEventDetails{};
  // Set after the exceeded limit but expected before it, since the output follows the order in
  // Reflect.
  request.EmailAuthMethodApprovedDetails = EmailAuthMethodApprovedEventDetails{"ZW5j"};
  for (const auto& c : std::vector<Case>{
           {"nothing", EventDetails{}, "{}"},
           {"usage", usage, R"({"usage_event_details":{"interval_by_days":30}})"},
           {"justification keeps its empty texts", justification,
            R"({"apply_justification_details":{"access_id":"","comment":""}})"},
           {"target names are always written under their own name", provisioning,
            R"({"certificate_provisioning_details":{"TargetName":""},"ssh_key_provisioning_details":{"TargetName":""}})"},
           {"certificate", certificate,
            R"({"certificate_details":{"not_after":"2023-11-14T22:13:20.5Z"}})"},
           {"scanning under its stored key", scanning, R"({"certificate_success_details":{"added":3,"hosts":7}})"},
           {"zero times are written", rotation,
            R"({"item_prior_rotation_event_details":{},"rate_limit_event_details":{"timestamp":"0001-01-01T00:00:00Z"}})"},
           {"request, exceeded limit and approval", request,
            R"({"request_access_details":{"capabilities":["read"],"status_changed_at":12},)"
            R"("email_auth_method_approved_details":{"enc_email":"ZW5j"},)"
            R"("client_exceeded_limit_event_details":{"timestamp":"0001-01-01T00:00:00Z"}})"},
       }) {
    SCOPED_TRACE(c.name);
    auto text = json::Marshal(c.details);
    ASSERT_TRUE(text) << text.error().Message();
    EXPECT_EQ(*text, c.want);
    // Reads the text back and writes it again. Comparing the two texts catches a key that is
    // written but not read, without needing an equality operator on the details.
    EventDetails back;
    ASSERT_TRUE(json::Unmarshal(*text, back));
    auto again = json::Marshal(back);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *text);
  }
}

// The four inputs are a number given as text, a time that does not parse, an array in place of an
// object, and JSON that breaks off.
TEST(StoredEventDetails, WrongTypedDetailsAreRefusedNotTrusted) {
  for (const char* stored : {R"({"usage_event_details":{"interval_by_days":"30"}})",
                             R"({"certificate_details":{"not_after":"yesterday"}})",
                             R"({"request_access_details":[1,2]})", R"({"usage_event_details":)"}) {
    SCOPED_TRACE(stored);
    EventDetails d;
    EXPECT_FALSE(json::Unmarshal(stored, d));
  }
  EventDetails nulls;
  // A null detail and an unknown kind are both accepted; the null leaves its member unset, as if
  // the key were missing.
  ASSERT_TRUE(json::Unmarshal(R"({"certificate_details":null,"unknown_kind":{"x":1}})", nulls));
  EXPECT_FALSE(nulls.CertificateDetails);
}

TEST(ModelTables, FixedContents) {
  // Compares the whole map, so adding or renaming a state needs a change here too. The reverse
  // table is only sampled.
  EXPECT_EQ(ItemStateToText(), (std::map<int, std::string>{{0, "Enabled"}, {1, "Disabled"}, {2, "PendingDeletion"}}));
  EXPECT_EQ(ItemStateFromText().at("PendingDeletion"), 2);
  EXPECT_EQ(ItemStateFromText().at("Enabled"), 0);
  EXPECT_EQ(RotateStatusToText(), (std::map<int, std::string>{{0, "Free"}, {1, "Locked"}}));
  EXPECT_EQ(AutoRotateToFlag(), (std::map<int, bool>{{0, false}, {1, true}}));
  for (const char* name : {"AES256GCM", "AES128SIV", "RSA1024", "RSA4096", "EC521", "GPG", "MLDSA87", "MLKEM768X25519"}) {
    EXPECT_TRUE(KeyAlgorithmNames().contains(name)) << name;
  }
  // Near misses: the wrong case, and sizes that are not in the set.
  for (const char* name : {"aes256gcm", "RSA8192", "EC192", "MLKEM512"}) {
    EXPECT_FALSE(KeyAlgorithmNames().contains(name)) << name;
  }
}

}  // namespace
}  // namespace morvelin::models
