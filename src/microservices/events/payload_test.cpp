/*
 * Checks the conversion from stored event to payload by comparing its JSON with literal text,
 * which pins field names and omitted fields as well as values. Stored builds the events and
 * MembersJson strips the message, so the detail member and the message text are tested apart. Two
 * tests record the log to check warnings. The e-mail test sets the process's encryption key and
 * the time zone test changes TZ, so both touch state beyond their own variables.
 */
#include "microservices/events/payload.h"

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include "core/json.h"
#include "core/urlx.h"
#include "infra/crypto_ex/aes_keys.h"
#include "infra/log/testing.h"
#include "microservices/duz/email_dec/email_dec.h"

namespace morvelin::events {
namespace {

using LogCapture = log::testing::ScopedRecordingLogger;

// The event id 41 reappears in the expected warning text, and the level is derived from the type
// so that the two agree. Tests that depend on the item name pass their own in place of the default
// path.
models::EventDbObj Stored(const char* type, models::EventDetails details, std::string itemName = "/prod/db") {
  models::EventDbObj e;
  e.EventId = 41;
  e.ItemId = 9;
  e.ItemName = std::move(itemName);
  e.ItemType = "STATIC_SECRET";
  e.EventType = types::EventType(type);
  e.Level = e.EventType.EventLevel();
  e.EventDetails = std::move(details);
  return e;
}

// The payload's JSON without its message.
std::string MembersJson(duz::EventPayload p) {
  // With the message cleared it drops out of the JSON, which is why an event without a usable
  // detail compares equal to "{}".
  p.EventMessage.clear();
  auto text = json::Marshal(p);
  // On a marshalling error the error text is returned, so the failed comparison shows the cause.
  return text ? *text : text.error().Message();
}

// Each row pairs an event with the exact JSON expected from it, covering both the precedence
// between details and the copying of their fields.
TEST(EventPayload, FirstDetailMemberDecides) {
  models::EventDetails both;
  // The auth method is assigned first, yet the certificate must win: precedence comes from the
  // order of the tests in getPayload, not from the order of assignment.
  both.AuthMethodDetails = types::AuthMethodEventDetails{"am", "p-1", Time::Unix(0), "d"};
  // 1700000000 is 2023-11-14T22:13:20Z in the expected JSON, the metadata text becomes the
  // description, and 12 becomes the parent issuer.
  both.CertificateDetails = models::CertificateEventDetails{"cert of prod", Time::Unix(1700000000), 12};
  models::EventDetails onlyAuth;
  // The empty description is expected to be missing from the JSON, not written as an empty string.
  onlyAuth.AuthMethodDetails = types::AuthMethodEventDetails{"am", "p-1", Time::Unix(1700000000), ""};
  models::EventDetails tokenWithCertificate;
  tokenWithCertificate.CertificateDetails = models::CertificateEventDetails{"c", Time::Unix(1700000000), 0};
  models::EventDetails token;
  token.UidTokenAboutToExpireDetails =
      types::UidTokenAboutToExpireEventDetails{"uid-am", "p-2", "tok-1", "note", Time::Unix(1700000000), 80, "desc"};
  // The certificate is set as well, to show that a token event with both members still yields the
  // token details.
  token.CertificateDetails = models::CertificateEventDetails{"c", Time::Unix(1700000000), 0};
  models::EventDetails justification;
  justification.ApplyJustificationDetails = models::ApplyJustificationDetails{"p-3", "why", {}};
  models::EventDetails requestThenRotation;
  // getPayload does not test the request and gateway members, so the rotated secret error is the
  // first one it finds.
  requestThenRotation.RequestAccessDetails = models::RequestAccessEventDetails{};
  requestThenRotation.GatewayEventDetails = models::GatewayEventDetails{"gw"};
  requestThenRotation.RotatedSecretDetails = models::RotatedSecretEventDetails{"timeout"};
  models::EventDetails scanning;
  scanning.CertificateScanningDetails = models::CertificateScanningDetails{3, 1, 7};
  models::EventDetails provisioning;
  provisioning.SSHKeyProvisioningDetails = models::SSHKeyProvisioningDetails{"tgt", "denied"};
  models::EventDetails sync;
  sync.SecretSyncEventDetails = models::SecretSyncEventDetails{"ext-item", types::TargetType("aws"), "boom"};
  models::EventDetails usageReport;
  usageReport.ClientsUsageEventDetails = models::ClientsUsageEventDetails{50, types::Product("sm")};

  struct Case {
    const char* name;
    models::EventDbObj event;
    const char* want;
  };
  for (const auto& c : std::vector<Case>{
           {"certificate wins over auth method", Stored("certificate-expired", both),
            R"({"certificate_details":{"expires_at":"2023-11-14T22:13:20Z","description":"cert of prod",)"
            R"("parent_pki_certificate_issuer":12}})"},
           {"auth method alone", Stored("auth-method-expired", onlyAuth),
            R"({"auth_method_details":{"auth_method_name":"am","access_id":"p-1","expires_at":"2023-11-14T22:13:20Z"}})"},
           {"a token event looks only at token details", Stored("uid-token-about-to-expire", tokenWithCertificate),
            "{}"},
           {"token details copied whole", Stored("uid-token-about-to-expire", token),
            R"({"uid_token_about_to_expire_payload":{"auth_method_name":"uid-am","access_id":"p-2",)"
            R"("uid_token_id":"tok-1","comment":"note","expires_at":"2023-11-14T22:13:20Z","percent_passed":80,)"
            R"("description":"desc"}})"},
           {"justification gives no payload", Stored("apply-justification", justification), "{}"},
           {"request and gateway details are passed over", Stored("rotated-secret-failure", requestThenRotation),
            R"({"rotated_secret_payload":{"rotation_error":"timeout"}})"},
           {"scanning counts", Stored("certificate-scanning-success", scanning),
            R"({"certificate_scanning_payload":{"added":3,"updated":1,"hosts":7}})"},
           {"ssh provisioning", Stored("ssh-key-provisioning-failure", provisioning),
            R"({"ssh_key_provisioning_payload":{"target_name":"tgt","error":"denied"}})"},
           {"secret sync", Stored("secret-sync", sync),
            R"({"secret_sync_details":{"qjn_item_name":"ext-item","qjn_type":"aws","error":"boom"}})"},
           {"clients usage", Stored("usage-report", usageReport),
            R"({"clients_usage_details":{"clients_limit":50,"product":"sm"}})"},
           {"no details", Stored("certificate-expired", models::EventDetails{}), "{}"},
       }) {
    // The trace adds the row's name to a failure, since the rows share one expectation.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MembersJson(EventPayloadFromEventDbObj(c.event)), c.want);
  }
  // Absent details are a separate path from the "no details" row above, where the object exists
  // but has no member set. Both must give an empty payload.
  models::EventDbObj bare = Stored("certificate-expired", {});
  bare.EventDetails.reset();
  EXPECT_EQ(MembersJson(EventPayloadFromEventDbObj(bare)), "{}");
}

// Covers the half that MembersJson strips: the text is expected to carry numbers from the details,
// which requires the payload to be in place before the message is built.
TEST(EventPayload, MessageIsFilledFromThePayload) {
  models::EventDetails scanning;
  scanning.CertificateScanningDetails = models::CertificateScanningDetails{3, 1, 7};
  auto p = EventPayloadFromEventDbObj(Stored("certificate-scanning-success", scanning));
  EXPECT_EQ(p.EventMessage, "3 added, 1 updated on 7 hosts/ports");
  models::EventDetails token;
  token.UidTokenAboutToExpireDetails = types::UidTokenAboutToExpireEventDetails{};
  // The other token fields keep their defaults, as the expected text needs just the percentage.
  token.UidTokenAboutToExpireDetails->PercentPassed = 80;
  EXPECT_EQ(EventPayloadFromEventDbObj(Stored("uid-token-about-to-expire", token)).EventMessage,
            "Token TTL reached the configured threshold of 80%");
}

// The item name "db-pass" begins the full sentence and must be gone from Info, while the space
// that followed it remains.
TEST(EventPayload, UsageTextWithoutTheItemName) {
  LogCapture logs;
  models::EventDetails usage;
  usage.UsageEventDetails = models::UsageEventDetails{30};
  struct Case {
    const char* type;
    const char* info;
  };
  for (const auto& c : std::vector<Case>{{"usage-unused", " has not been modified or used in the last 30 days."},
                                         {"usage-unrotated", " has not been rotated in the last 30 days."}}) {
    SCOPED_TRACE(c.type);
    auto p = EventPayloadFromEventDbObj(Stored(c.type, usage, "db-pass"));
    ASSERT_TRUE(p.UsageEventPayload);
    EXPECT_EQ(p.UsageEventPayload->Info, c.info);
  }
  // A certificate type with usage details still reaches the usage branch, because the details
  // decide. The text builder does not know the type, so Info is empty and a warning is logged, but
  // the payload member itself is set.
  auto odd = EventPayloadFromEventDbObj(Stored("certificate-expired", usage, "db-pass"));
  ASSERT_TRUE(odd.UsageEventPayload);
  EXPECT_EQ(odd.UsageEventPayload->Info, "");
  EXPECT_TRUE(logs.logger->Has("WARN: event id 41 has unsupported usage event type certificate-expired"));
  EXPECT_EQ(MembersJson(odd), R"({"usage_event_payload":{}})");
}

TEST(EventPayload, ApprovedEmailIsDecryptedOrLeftEmptyWithAWarning) {
  LogCapture logs;
  // The same 32 bytes serve twice: base64 encoded as the configured key, and raw to seal the
  // address below, so that decryption has to give the address back.
  const std::string key(32, '\x05');
  email_dec::SetEmailEncryptionKey(urlx::Base64StdEncode(key));
  auto sealed = crypto_ex::encryptWithAesSivKey(crypto_ex::AsBytes(key), crypto_ex::AsBytes("ann@example.com"), {});
  ASSERT_TRUE(sealed);
  models::EventDetails good;
  // The stored form is base64 text around the sealed bytes, so the test encodes them before
  // placing them in the event.
  good.EmailAuthMethodApprovedDetails =
      models::EmailAuthMethodApprovedEventDetails{urlx::Base64StdEncode(std::string(sealed->begin(), sealed->end()))};
  EXPECT_EQ(MembersJson(EventPayloadFromEventDbObj(Stored("email-auth-method-approved", good, "ann-am"))),
            R"({"email_auth_method_approved_payload":{"auth_method_name":"ann-am","email":"ann@example.com"}})");
  // Checked before the failing case below, which logs a warning into the same recorder.
  EXPECT_FALSE(logs.logger->Has("WARN"));

  models::EventDetails bad;
  // "%%%" is not valid base64, so decryption fails at the decoding step, as the expected error
  // text says. The name must survive and the e-mail must appear as an empty string.
  bad.EmailAuthMethodApprovedDetails = models::EmailAuthMethodApprovedEventDetails{"%%%"};
  EXPECT_EQ(MembersJson(EventPayloadFromEventDbObj(Stored("email-auth-method-approved", bad, "ann-am"))),
            R"({"email_auth_method_approved_payload":{"auth_method_name":"ann-am","email":""}})");
  EXPECT_TRUE(logs.logger->Has("WARN: failed to decrypt email of auth method ann-am for event notification, error: "
                               "decryptEmail: failed to decrypt, error=failed to base64 decode encrypted value"));

  // An identifier that cannot be decrypted passes through as stored. The remaining fields check
  // the trip through JSON, including the timestamp.
  models::EventDetails rate;
  rate.RateLimitEventDetails = models::RateLimitEventDetails{"acc-1", "p-1", "not-encrypted", "get_item",
                                                             Time::Unix(1700000000)};
  EXPECT_EQ(MembersJson(EventPayloadFromEventDbObj(Stored("rate-limiting", rate))),
            R"({"rate_limit_details":{"account_id":"acc-1","access_id":"p-1","unique_identifier":"not-encrypted",)"
            R"("action":"get_item","timestamp":"2023-11-14T22:13:20Z"}})");
  // The sealed address from the first case is reused as the identifier, so the same event now has
  // to show the plain address.
  rate.RateLimitEventDetails->UniqueIdentifier = good.EmailAuthMethodApprovedDetails->EncEmail;
  EXPECT_EQ(MembersJson(EventPayloadFromEventDbObj(Stored("rate-limiting", rate))),
            R"({"rate_limit_details":{"account_id":"acc-1","access_id":"p-1","unique_identifier":"ann@example.com",)"
            R"("action":"get_item","timestamp":"2023-11-14T22:13:20Z"}})");
  email_dec::SetEmailEncryptionKey("");
}

TEST(EventPayload, NextRotationInTheLocalZone) {
  const char* old = std::getenv("TZ");
  // The value is copied because the pointer from getenv may no longer be valid once setenv changes
  // the variable.
  const std::string saved = old != nullptr ? old : "";
  // POSIX TZ strings count the offset westward, so -5:30 means 5 hours 30 minutes east of UTC. The
  // part in angle brackets is just the zone's name. tzset makes the C library read the new value.
  setenv("TZ", "<+0530>-5:30", 1);
  tzset();
  models::EventDetails rotation;
  rotation.ItemNextRotationEventDetails = models::ItemNextRotationEventDetails{0};
  // The result is taken while the zone is in force and compared after TZ is restored, so a
  // mismatch cannot leave the changed zone to later tests.
  const std::string got = MembersJson(EventPayloadFromEventDbObj(Stored("next-automatic-rotation", rotation)));
  if (old != nullptr) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  // Rotation time 0 is midnight UTC on 1970-01-01, which the shifted zone shows as 05:30 with its
  // offset.
  EXPECT_EQ(got, R"({"next_automatic_rotation_details":{"next_rotation_in":"1970-01-01T05:30:00+05:30"}})");
}

}  // namespace
}  // namespace morvelin::events
