#include "infra/types/event_types.h"

#include "infra/types/tables.h"
#include "infra/types/text_ops.h"

namespace morvelin::types {
namespace {

struct EventTypeRow {
  std::string_view type, display, level;
  int64_t order;
  std::string_view message;
  bool link;
};

// The event types with their display text, level, sort position, the
// message added to notifications and whether notifications link to the
// event. The texts are sent as they stand (the trailing blank of
// "secret-sync" included).
constexpr EventTypeRow kEventTypes[] = {
    {"certificate-expired", "Certificate Expired", "warning", 1,
     "certificate has expired. Please update your certificate.", false},
    {"certificate-pending-expiration", "Certificate About to expire", "warning", 2,
     "certificate is about to expire in %d days. Please update your certificate.", false},
    {"certificate-provisioning-success", "Certificate provisioning succeeded", "info", 3, "", false},
    {"certificate-provisioning-failure", "Certificate provisioning failed", "error", 3, "", false},
    {"ssh-key-provisioning-success", "SSH Keys Provisioning Success", "info", 37, "", false},
    {"ssh-key-provisioning-failure", "SSH Keys Provisioning Failure", "error", 37, "", false},
    {"certificate-scanning-success", "Certificate scanning succeeded", "info", 3,
     "%d added, %d updated on %d hosts/ports", false},
    {"certificate-scanning-failure", "Certificate scanning failed", "error", 3, "", false},
    {"certificate-error", "Certificate Error", "error", 3, "", false},
    {"gateway-cert-expired", "Certificate Expired", "warning", 4,
     "certificate has expired. Please update your certificate.", false},
    {"gateway-cert-pending-expiration", "Certificate About to expire", "warning", 5,
     "certificate is about to expire in %d days. Please update your certificate.", false},
    {"kmip-cert-expired", "KMIP Certificate Expired", "warning", 27,
     "kmip certificate has expired. Please update your certificate.", false},
    {"kmip-cert-pending-expiration", "KMIP Certificate About to expire", "warning", 28,
     "kmip certificate is about to expire in %d days. Please update your certificate.", false},
    {"injector-cert-expired", "Kubernetes injector certificate expired", "warning", 32,
     "kubernetes injector certificate has expired. Please rotate the injector certificate.", false},
    {"injector-cert-pending-expiration", "Kubernetes injector certificate about to expire", "warning", 33,
     "kubernetes injector certificate is about to expire in %d days. Please rotate the injector certificate.",
     false},
    {"rotated-secret-success", "Rotated Secret Success", "info", 6, "%s has been successfully rotated",
     false},
    {"rotated-secret-failure", "Rotated Secret Failure", "error", 7, "Failed to rotate %s", false},
    {"rotated-secret-partial-failure", "Rotated Secret Partial Failure", "warning", 8, "", false},
    {"dynamic-secret-failure", "Dynamic Secret Failure", "error", 9, "", false},
    {"static-secret-updated", "Secret Value Updated", "info", 10,
     "has been updated. Please click on the link below to view the event.", true},
    {"request-access", "Request Access", "info", 11, "", false},
    {"access-request-expired", "Access Request Expired", "info", 12, "", false},
    {"access-request-approved", "Access Request Approved", "info", 12, "", false},
    {"access-request-denied", "Access Request Denied", "info", 12, "", false},
    {"next-automatic-rotation", "Next Automatic Rotation", "info", 13,
     "%s will be automatically rotated in %d days.", false},
    {"auth-method-expired", "Auth Method Expired", "warning", 14, "", false},
    {"auth-method-pending-expiration", "Auth Method About to expire", "warning", 15,
     "Auth method will expire in %d days", false},
    {"multi-auth-failure", "Multi Auth Failure", "error", 16, "", false},
    {"uid-rotation-failure", "UID Rotation Failure", "error", 17, "", false},
    {"uid-token-about-to-expire", "UID Token About to Expire", "warning", 18,
     "Token TTL reached the configured threshold of %d%%", false},
    {"apply-justification", "Request Justification", "info", 19, "", false},
    {"email-auth-method-approved", "Email Auth Method Approved", "info", 20, "", false},
    {"usage-unused", "Usage", "info", 21, "", false},
    {"usage-unrotated", "Rotation Usage", "info", 22, "", false},
    {"gateway-inactive", "Gateway Inactive", "warning", 23, "gateway is inactive. Please check your gateway.",
     false},
    {"rate-limiting", "Rate Limiting", "error", 24,
     "A transaction threshold of 100% of the allowed transactions per minute has been reached", false},
    {"usage-report", "Usage Report", "warning", 25, "Your account has reached %d clients in %s", false},
    {"secret-sync", "Secret Sync", "error", 26, "failed to sync on the %s, %s endpoint, %s ", false},
    {"locked-user", "Locked User", "info", 29, "", false},
    {"unlocked-user", "Unlocked User", "info", 30, "", false},
    {"password-reset", "Password Reset", "info", 31, "", false},
    {"secret-unlocked", "Secret Unlocked", "info", 34, "", false},
    {"resource-accessed", "Resource Accessed", "info", 35, "", false},
    {"client-exceeded-limit", "Client Exceeded Limit", "warning", 36,
     "Auth method %s has exceeded the allowed daily transaction quota and generated its %s exceeding client.",
     false},
};

// Short display texts of the certificate expiry events (the gateway's keep
// their full text).
constexpr std::pair<std::string_view, std::string_view> kShortDisplay[] = {
    {"certificate-expired", "Expired"},
    {"kmip-cert-expired", "Expired"},
    {"injector-cert-expired", "Expired"},
    {"certificate-pending-expiration", "About to expire"},
    {"kmip-cert-pending-expiration", "About to expire"},
    {"injector-cert-pending-expiration", "About to expire"},
};

constexpr int64_t kUnknownEventTypeOrder = 100;

const EventSettings* Lookup(std::string_view type) {
  const auto& table = EventTypeSettings();
  auto it = table.find(type);
  return it == table.end() ? nullptr : &it->second;
}

}  // namespace

const std::map<std::string, EventSettings, std::less<>>& EventTypeSettings() {
  static const auto* table = [] {
    auto* m = new std::map<std::string, EventSettings, std::less<>>();
    for (const EventTypeRow& r : kEventTypes) {
      (*m)[std::string(r.type)] =
          EventSettings{std::string(r.display), EventLevel(r.level), r.order, std::string(r.message), r.link};
    }
    return m;
  }();
  return *table;
}

bool EventType::Valid() const { return Lookup(*this) != nullptr; }

std::string EventType::DisplayString() const {
  const EventSettings* s = Lookup(*this);
  return s != nullptr ? s->DisplayString : str();
}

std::string EventType::DisplayStringShort() const {
  for (const auto& [type, text] : kShortDisplay) {
    if (*this == type) return std::string(text);
  }
  return DisplayString();
}

std::string EventType::Message() const {
  const EventSettings* s = Lookup(*this);
  if (s == nullptr) return textops::ToLower(*this);
  return s->AdditionalMsg.empty() ? textops::ToLower(s->DisplayString) : s->AdditionalMsg;
}

types::EventLevel EventType::EventLevel() const {
  const EventSettings* s = Lookup(*this);
  return s != nullptr ? s->Level : types::EventLevel("warning");
}

bool EventType::DisplayEventsLink() const {
  const EventSettings* s = Lookup(*this);
  return s != nullptr && s->DisplayEventsLink;
}

int64_t EventType::SortOrder() const {
  const EventSettings* s = Lookup(*this);
  return s != nullptr ? s->Order : kUnknownEventTypeOrder;
}

bool EventType::IsFailure() const {
  return EventLevel().IsError() || PartialFailureEventTypes().contains(std::string_view(*this));
}

std::string EventType::JsonString() const {
  std::string out = str();
  for (char& c : out) {
    if (c == '-') c = '_';
  }
  return out;
}

}  // namespace morvelin::types

MORVELIN_TYPES_EVENT_TYPES_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
