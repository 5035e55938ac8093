// Events, event types and notification forwarders: the settings table and
// its lookups, client-event checks and the JSON forms.
#include <gtest/gtest.h>

#include <functional>

#include "core/json.h"
#include "infra/types/event_types.h"
#include "infra/types/events.h"

namespace morvelin::types {
namespace {

template <class T>
std::string ToJSON(const T& v) {
  auto r = json::Marshal(v);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().Message());
  return r ? *r : "";
}

template <class T>
T FromJSON(std::string_view text) {
  T v{};
  auto r = json::Unmarshal(text, v);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().Message());
  return v;
}

std::string ErrorText(const Result<void>& r) { return r ? "" : r.error().Message(); }

TEST(EventType, SettingsTable) {
  const auto& table = EventTypeSettings();
  EXPECT_EQ(table.size(), 44u);
  for (const auto& [type, s] : table) {
    EXPECT_TRUE(s.Level == "info" || s.Level == "warning" || s.Level == "error") << type;
    EXPECT_LT(s.Order, 100) << type;
  }
  EXPECT_EQ(table.at("secret-sync").AdditionalMsg, "failed to sync on the %s, %s endpoint, %s ");
  EXPECT_EQ(table.at("uid-token-about-to-expire").AdditionalMsg,
            "Token TTL reached the configured threshold of %d%%");
  EXPECT_TRUE(table.at("static-secret-updated").DisplayEventsLink);
  EXPECT_EQ(table.at("ssh-key-provisioning-failure").Order, 37);
}

TEST(EventType, Lookups) {
  struct Case {
    const char* type;
    bool valid;
    const char* display;
    const char* shortDisplay;
    const char* message;
    const char* level;
    int64_t order;
    bool failure, link;
  };
  const Case cases[] = {
      {"certificate-expired", true, "Certificate Expired", "Expired",
       "certificate has expired. Please update your certificate.", "warning", 1, false, false},
      {"kmip-cert-pending-expiration", true, "KMIP Certificate About to expire", "About to expire",
       "kmip certificate is about to expire in %d days. Please update your certificate.", "warning", 28,
       false, false},
      {"gateway-cert-expired", true, "Certificate Expired", "Certificate Expired",
       "certificate has expired. Please update your certificate.", "warning", 4, false, false},
      {"request-access", true, "Request Access", "Request Access", "request access", "info", 11, false,
       false},
      {"rotated-secret-partial-failure", true, "Rotated Secret Partial Failure",
       "Rotated Secret Partial Failure", "rotated secret partial failure", "warning", 8, true, false},
      {"secret-sync", true, "Secret Sync", "Secret Sync", "failed to sync on the %s, %s endpoint, %s ",
       "error", 26, true, false},
      {"static-secret-updated", true, "Secret Value Updated", "Secret Value Updated",
       "has been updated. Please click on the link below to view the event.", "info", 10, false, true},
      {"Brand-New", false, "Brand-New", "Brand-New", "brand-new", "warning", 100, false, false},
      {"Certificate-Expired", false, "Certificate-Expired", "Certificate-Expired", "certificate-expired",
       "warning", 100, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EventType t(c.type);
    EXPECT_EQ(t.Valid(), c.valid);
    EXPECT_EQ(t.DisplayString(), c.display);
    EXPECT_EQ(t.DisplayStringShort(), c.shortDisplay);
    EXPECT_EQ(t.Message(), c.message);
    EXPECT_EQ(t.EventLevel(), c.level);
    EXPECT_EQ(t.SortOrder(), c.order);
    EXPECT_EQ(t.IsFailure(), c.failure);
    EXPECT_EQ(t.DisplayEventsLink(), c.link);
  }
  EXPECT_EQ(EventType("certificate-pending-expiration").JsonString(), "certificate_pending_expiration");
  EXPECT_EQ(EventType("Brand-New").JsonString(), "Brand_New");
}

TEST(EventEnumerations, PredicatesAndCapitalize) {
  EXPECT_EQ(Capitalize("error"), "Error");
  EXPECT_EQ(Capitalize("e"), "E");
  EXPECT_EQ(Capitalize(""), "");
  EXPECT_EQ(EventLevel("warning").DisplayString(), "Warning");
  EXPECT_TRUE(EventLevel("error").IsError());
  EXPECT_FALSE(EventLevel("Error").IsError());
  EXPECT_TRUE(EventStatus("acknowledged").Valid());
  EXPECT_FALSE(EventStatus("Open").Valid());
  EXPECT_TRUE(InjectorCertificateThreshold("expired").Valid());
  EXPECT_FALSE(InjectorCertificateThreshold("30D").Valid());
  EXPECT_TRUE(NotiForwarderType("email").IsLocal());
  EXPECT_FALSE(NotiForwarderType("slack").IsLocal());
  EXPECT_TRUE(NotiForwarderRunnerType("periodic").Valid());
  EXPECT_TRUE(NotiForwarderRunnerType("immediate").Valid());
  EXPECT_FALSE(NotiForwarderRunnerType("").Valid());
  EXPECT_FALSE(NotiForwarderRunnerType("Periodic").Valid());
}

TEST(ClientEvent, Validation) {
  const std::string fp(64, 'A');
  auto valid = [&] {
    InjectorCertificateEvent e;
    e.InstallationID = "inst";
    e.InjectorNamespace = "ns";
    e.InjectorName = "injector";
    e.FingerprintSHA256 = fp;
    e.Threshold = InjectorCertificateThreshold("7d");
    e.NotAfter = Time::Unix(1800000000);
    return e;
  };
  struct Case {
    std::function<void(InjectorCertificateEvent&)> change;
    const char* error;
  };
  const Case cases[] = {
      {[](InjectorCertificateEvent&) {}, ""},
      {[](InjectorCertificateEvent& e) { e.InjectorNamespace.clear(); },
       "installation-id, injector-namespace and injector-name are required"},
      {[](InjectorCertificateEvent& e) { e.FingerprintSHA256.pop_back(); },
       "fingerprint-sha256 must be a SHA-256 fingerprint"},
      {[](InjectorCertificateEvent& e) { e.FingerprintSHA256[10] = 'g'; },
       "fingerprint-sha256 must be hexadecimal"},
      {[](InjectorCertificateEvent& e) { e.Threshold = InjectorCertificateThreshold("30D"); },
       "threshold must be one of: 30d, 7d, 1d, expired"},
      {[](InjectorCertificateEvent& e) { e.Threshold = InjectorCertificateThreshold("expired"); }, ""},
      {[](InjectorCertificateEvent& e) { e.NotAfter = Time{}; }, "not-after is required"},
      {[](InjectorCertificateEvent& e) { e.InjectorName = std::string(256, 'n'); },
       "injector identity fields must not exceed 255 characters"},
      {[](InjectorCertificateEvent& e) { e.InstallationID = std::string(255, 'i'); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    InjectorCertificateEvent e = valid();
    c.change(e);
    EXPECT_EQ(ErrorText(e.Validate()), c.error);
  }

  ClientEvent ev;
  ev.EventType = "other";
  EXPECT_EQ(ErrorText(ev.Validate()), "event_type must be one of: injector-cert");
  ev.EventType = "injector-cert";
  EXPECT_EQ(ErrorText(ev.Validate()), "injector_certificate is required");
  ev.InjectorCertificate = valid();
  EXPECT_EQ(ErrorText(ev.Validate()), "");
  ev.InjectorCertificate->Threshold = InjectorCertificateThreshold("");
  EXPECT_EQ(ErrorText(ev.Validate()), "threshold must be one of: 30d, 7d, 1d, expired");

  const std::string text =
      R"({"event_type":"injector-cert","injector_certificate":{"installation-id":"i","injector-namespace":"n",)"
      R"("injector-name":"x","fingerprint-sha256":"ab","threshold":"1d","not-after":"2030-01-01T00:00:00Z"}})";
  EXPECT_EQ(ToJSON(FromJSON<ClientEvent>(text)), text);
}

constexpr std::string_view kEventFixture =
    R"({"event_id":17,"item_id":5,"item_name":"/c","item_type":"CERTIFICATE","event_type":"certificate-expired",)"
    R"("level":"warning","status":"open","delivery_status":"pending","creation_date":"2024-05-01T14:00:00Z",)"
    R"("modification_date":"0001-01-01T00:00:00Z","event_details":{"request_access_details":{"access_id":"p-1",)"
    R"("client_sub_claims":{"group":"ops"},"capabilities":["read"],"ttl_in_min":30,"status":"pending"},)"
    R"("certificate_details":{"expires_at":"2024-06-01T00:00:00Z","description":"d",)"
    R"("parent_pki_certificate_issuer":9},"auth_method_details":{"expires_at":"0001-01-01T00:00:00Z"},)"
    R"("secret_sync_event_details":{"qjn_type":"aws"},"resource_accessed_details":)"
    R"({"lock_triggered":true,"lock_ttl":60}},"restricted_access":false,"gateway_cluster_id":3})";

TEST(Event, GoldenRoundTripWritesOnlySetDetails) {
  auto e = FromJSON<Event>(kEventFixture);
  ASSERT_TRUE(e.EventDetails.has_value());
  EXPECT_TRUE(e.EventDetails->RequestAccessDetails.has_value());
  EXPECT_TRUE(e.EventDetails->CertificateDetails.has_value());
  EXPECT_FALSE(e.EventDetails->RotatedSecretDetails.has_value());
  EXPECT_EQ(e.EventDetails->SecretSyncEventDetails->QJNType, "aws");
  ASSERT_TRUE(e.RestrictedAccess.has_value());
  EXPECT_EQ(ToJSON(e), kEventFixture);

  EventDetails only;
  only.UsageEventDetails = UsageEventDetails{"unused for 90 days"};
  EXPECT_EQ(ToJSON(only), R"({"usage_event_details":{"info":"unused for 90 days"}})");
  EXPECT_EQ(ToJSON(EventDetails{}), "{}");
  // Time points are records: written even when zero.
  EXPECT_EQ(ToJSON(Event{}),
            R"({"creation_date":"0001-01-01T00:00:00Z","modification_date":"0001-01-01T00:00:00Z"})");
  EXPECT_EQ(ToJSON(NextAutoRotationEventDetails{}), R"({"next_rotation_in":"0001-01-01T00:00:00Z"})");
  EXPECT_EQ(ToJSON(ApplyJustificationDetails{}), R"({"access_id":"","comment":"","unique_id":""})");
}

TEST(Event, OperationRecords) {
  EXPECT_EQ(ToJSON(ListEventsInput{}), R"({"pagination_token":""})");
  ListEventsInput filtered;
  filtered.ItemsPerPage = 20;
  filtered.LevelFilter = "error";
  filtered.Ascending = "true";
  EXPECT_EQ(ToJSON(filtered),
            R"({"items_per_page":20,"pagination_token":"","level_filter":"error","ascending":"true"})");
  EXPECT_EQ(ToJSON(ListEventsResponse{}), R"({"events":null,"next_page":""})");
  EXPECT_EQ(ToJSON(CountEventsResponse{4}), R"({"count":4})");
  EXPECT_EQ(ToJSON(GetEventInput{4}), R"({"event_id":4})");

  CreateUserEventInput user;
  user.EventItemNames = {"/s"};
  user.EventType = EventType("request-access");
  user.RequestedAccessTtlMin = 60;
  EXPECT_EQ(
      ToJSON(user),
      R"({"event_item_ids":null,"event_item_names":["/s"],"item_type":"","event_type":"request-access",)"
      R"("comment":"","capabilities":null,"source":"","request_access_ttl_min":60})");
  EXPECT_EQ(ToJSON(GetLastUserEventStatusInput{"/s", "STATIC_SECRET", EventType("request-access"),
                                               EventSource("tvx"), ""}),
            R"({"event_item_name":"/s","event_item_type":"STATIC_SECRET","event_type":"request-access",)"
            R"("event_source":"tvx","time_back":""})");
  auto status = FromJSON<GetUserEventStatusOutput>(
      R"({"status":"open","event_created_at":"2024-05-01T14:00:00Z","access_status":"approved"})");
  EXPECT_EQ(status.AccessStatus, "approved");
  EXPECT_EQ(ToJSON(GetUserEventStatusOutput{}), R"({"status":"","event_created_at":"0001-01-01T00:00:00Z"})");
}

constexpr std::string_view kForwarderFixture =
    R"({"noti_forwarder_id":8,"noti_forwarder_name":"/fw","noti_forwarder_type":"webhook",)"
    R"("event_types":["certificate-expired","secret-sync"],"paths":["/prod/*"],"runner_type":"periodic",)"
    R"("timespan_in_seconds":3600,"gateway_cluster_id":0,"with_customer_fragment":false,)"
    R"("noti_forwarder_versions":[{"version":1,"creation_date":"2024-01-01T00:00:00Z",)"
    R"("modification_date":"0001-01-01T00:00:00Z"},null],"client_permissions":["read"],"last_version":1,)"
    R"("is_enabled":true,"creation_date":"2024-01-01T00:00:00Z","modification_date":"0001-01-01T00:00:00Z",)"
    R"("noti_forwarder_public_details":{"email_noti_forwarder_public_details":{"to_emails":)"
    R"([{"to_email":"ops@example.com","to_name":"Ops"}],"include_error":false},)"
    R"("webhook_noti_forwarder_public_details":{"auth_type":"bearer-token","endpoint_url":"https://hook"},)"
    R"("slack_noti_forwarder_public_details":{}}})";

TEST(NotiForwarder, GoldenRoundTripAndAlwaysWrittenKeys) {
  auto fw = FromJSON<NotiForwarder>(kForwarderFixture);
  EXPECT_EQ(fw.NotificationTypes.size(), 2u);
  ASSERT_EQ(fw.NotiForwarderVersions.size(), 2u);
  EXPECT_FALSE(fw.NotiForwarderVersions[1].has_value());
  ASSERT_TRUE(fw.NotiForwarderPublicDetailsInput.has_value());
  EXPECT_TRUE(fw.NotiForwarderPublicDetailsInput->SlackPublicDetails.has_value());
  EXPECT_EQ(ToJSON(fw), kForwarderFixture);

  EXPECT_EQ(ToJSON(WebHookNotiForwarderPublicDetails{}), R"({"auth_type":""})");
  EXPECT_EQ(ToJSON(EmailNotiForwarderPublicDetails{}), R"({"to_emails":null})");
  EXPECT_EQ(ToJSON(CreateNotiForwarderInput{}),
            R"({"runner_type":"","timespan_in_seconds":0,"gateway_cluster_id":0})");
  EXPECT_EQ(
      ToJSON(UpdateNotiForwarderInput{}),
      R"({"Name":"","NewName":"","NewComment":"","NewGatewayClusterId":0,"Enable":null,"EventTypes":null,)"
      R"("Paths":null,"NewPublicDetails":null})");
  EXPECT_EQ(ToJSON(DeleteNotiForwarderInput{"/fw", 2}), R"({"Name":"/fw","NotiForwarderVersion":2})");
  EXPECT_EQ(ToJSON(GetNotiForwarderInput{"/fw", 0, true, 0}),
            R"({"Name":"/fw","Version":0,"AllVersions":true,"Id":0})");
  EXPECT_EQ(ToJSON(UpdateNotiForwarderOutput{}), "{}");
  EXPECT_EQ(ToJSON(DeleteNotiForwarderOutput{}), "{}");
  EXPECT_EQ(
      ToJSON(ListNotiForwardersInPathInput{}),
      R"({"path":"","filter":"","includes_folders":false,"pagination_token":"","noti_forwarder_types":null})");

  // Secret details: the parsed ServiceNow key stays in memory only.
  NotiForwarderDetailsInput secret;
  secret.ServiceNowNotiForwarderDetails = ServiceNowNotiForwarderDetails{};
  secret.ServiceNowNotiForwarderDetails->AdminPwd = "pw";
  secret.ServiceNowNotiForwarderDetails->AppPrivateKey = PrivateKey{};
  secret.TeamsDetails = TeamsNotiForwarderDetails{"https://teams"};
  EXPECT_EQ(ToJSON(secret), R"({"service_now_noti_forwarder_details":{"password":"pw"},)"
                            R"("teams_noti_forwarder_details":{"webhook_url":"https://teams"}})");
  auto details = FromJSON<GetNotiForwarderDetailsOutput>(
      R"({"value":{"slack_noti_forwarder_details":{"endpoint_url":"u"}}})");
  ASSERT_TRUE(details.Value.has_value());
  EXPECT_EQ(details.Value->SlackDetails->EndpointURL, "u");
  EXPECT_FALSE(details.Forwarder.has_value());
}

TEST(HostileJSON, EventRecords) {
  const char* events[] = {
      R"({"event_details":[]})",
      R"({"event_details":{"request_access_details":{"client_sub_claims":{"a":1}}}})",
      R"({"event_id":"17"})",
      R"({"creation_date":17})",
      R"({"event_details":{"certificate_details":)",
  };
  for (const char* doc : events) {
    Event e;
    EXPECT_FALSE(json::Unmarshal(doc, e).has_value()) << doc;
  }
  NotiForwarder fw;
  EXPECT_FALSE(json::Unmarshal(R"({"event_types":"certificate-expired"})", fw).has_value());
  EXPECT_FALSE(json::Unmarshal(R"({"last_version":4294967296})", fw).has_value());
  EXPECT_FALSE(json::Unmarshal(R"({"noti_forwarder_versions":[{"version":"1"}]})", fw).has_value());
  ClientEvent ce;
  EXPECT_FALSE(json::Unmarshal(R"({"injector_certificate":{"not-after":"tomorrow"}})", ce).has_value());
}

}  // namespace
}  // namespace morvelin::types
