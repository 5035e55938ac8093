/*
 * Turns stored queue settings, forwarder settings and events into the values callers need, and
 * checks lock input. An event's text starts from the template of its type: Message fills the
 * template's verbs from the record and its payload, while ErrorMessage picks a text from the
 * payload detail that belongs to the failure type. Both read the payload as an EventPayload and
 * treat other content as no details. Scan is the one method here that changes its object. Failures
 * come back as Result errors, except in the hash key, where an empty string reports them.
 */
#include "infra/morvelin_api/duz/records.h"

#include <openssl/evp.h>

#include <cctype>

#include "core/gofmt.h"
#include "core/json.h"
#include "infra/utils/utils.h"

namespace morvelin::duz {

// Parses the JSON in place, through a view over the column's bytes, so nothing is copied before
// decoding. A value of another type, including a std::string, gives an error that names the type
// found.
Result<void> DynamicSecretMessageQueueInfo::Scan(const Any& value) {
  if (const auto* bytes = value.As<std::vector<uint8_t>>()) {
    return json::Unmarshal(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                           *this);
  }
  return Fail("value field must be a []byte, got {} instead", gofmt::TypeName(value));
}

// The key is taken over the JSON text, so a renamed key, a new field or a changed omitempty in
// ForwardData::Reflect changes the keys of unchanged settings.
std::string ForwardData::CalcHashKey() const {
  auto text = json::Marshal(*this);
  if (!text) return "";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(text->data(), text->size(), digest, &len, EVP_md5(), nullptr) != 1) return "";
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    // High half of the byte first, then the low half: 0xA7 becomes "a7". Sixteen digest bytes give
    // the 32 digits.
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

std::string EventForwardData::ExtractMessageFromPayload() const {
  if (const auto* p = Payload.As<EventPayload>()) return p->EventMessage;
  return "";
}

namespace {

// Go's Sprintf for the verbs the event texts hold: %s and %d take the next
// value (given as text), %% is a percent sign.
std::string FillVerbs(std::string_view format, const std::vector<std::string>& values) {
  // A verb is one character, with no width or flags: "%5d" with the value "7" gives "7d". Surplus
  // values are ignored.
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    // A percent sign at the very end has no verb after it and is copied as it is; this test also
    // keeps the read of format[++i] inside the text.
    if (format[i] != '%' || i + 1 == format.size()) {
      out += format[i];
      continue;
    }
    char verb = format[++i];
    if (verb == '%') {
      out += '%';
    } else if (next < values.size()) {
      out += values[next++];
    } else {
      // With no value left, the gap stays visible in Go's own form, for example "%!d(MISSING)".
      out += std::string("%!") + verb + "(MISSING)";
    }
  }
  return out;
}

// Callers search for "in 0 days" with its leading word, so "in 10 days" is left alone. A text
// without the phrase comes back unchanged.
std::string ReplaceFirst(std::string s, std::string_view from, std::string_view to) {
  auto at = s.find(from);
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

// Whole days from now until t, cut toward zero.
int64_t DaysUntil(const Time& t) {
  // Two truncating divisions: 47 h 59 min gives 47 hours, then 1 day; 23 hours gives 0, which
  // Message words as "today"; 30 hours ago gives -1.
  int64_t hours = t.Sub(Time::Now()).ns / kHour.ns;
  return hours / 24;
}

// The platform's product lines by code.
std::string ProductDisplayName(std::string_view code) {
  // std::less<> lets find take the string_view without building a string. An unknown code gives an
  // empty name.
  static const std::map<std::string, std::string, std::less<>> kNames = {
      {"sm", "Secrets Management"}, {"tvx", "Secure Remote Access"},  {"pm", "Password Manager"},
      {"dp", "Data Protection"},    {"ca", "Certificate Automation"}, {"kvt", "Kovantis"},
  };
  auto it = kNames.find(code);
  return it == kNames.end() ? std::string() : it->second;
}

}  // namespace

std::string EventForwardData::Message() const {
  const std::string text = types::EventType(EventType).Message();
  const EventPayload* p = Payload.As<EventPayload>();
  auto d = [](int64_t n) { return std::to_string(n); };
  // These two need only ItemName, so they come before the payload check and are filled even when
  // the payload is missing.
  if (EventType == "rotated-secret-success" || EventType == "rotated-secret-failure") {
    return FillVerbs(text, {ItemName});
  }
  // From here on the values come from the payload. Without it, or without the matching detail, the
  // template is returned with its verbs unfilled.
  if (p == nullptr) return text;
  if (EventType == "secret-sync" && p->SecretSyncDetails) {
    const auto& x = *p->SecretSyncDetails;
    return FillVerbs(text, {x.QJNItemName, x.QJNType, x.Error});
  }
  if (EventType == "usage-report" && p->ClientsUsageDetails) {
    const auto& x = *p->ClientsUsageDetails;
    return FillVerbs(text, {d(x.ClientsLimit), ProductDisplayName(x.Product)});
  }
  if (EventType == "client-exceeded-limit" && p->ClientExceededLimitDetails) {
    return FillVerbs(text, {ItemName, utils::Ordinal(p->ClientExceededLimitDetails->ExceededClientsCount)});
  }
  if (EventType == "next-automatic-rotation" && p->NextAutomaticRotationDetails) {
    return ReplaceFirst(
        FillVerbs(text, {ItemName, d(DaysUntil(p->NextAutomaticRotationDetails->NextRotationIn))}),
        "in 0 days", "today");
  }
  if (EventType == "uid-token-about-to-expire" && p->UidTokenAboutToExpirePayload) {
    const auto& x = *p->UidTokenAboutToExpirePayload;
    // The percentage wins when positive; otherwise the payload's own description replaces the
    // template, and an empty description leaves the template as it is.
    if (x.PercentPassed > 0) return FillVerbs(text, {d(x.PercentPassed)});
    return x.Description.empty() ? text : x.Description;
  }
  if (EventType == "certificate-scanning-success" && p->CertificateScanningPayload) {
    const auto& x = *p->CertificateScanningPayload;
    return FillVerbs(text, {d(x.Added), d(x.Updated), d(x.Hosts)});
  }
  if (EventType == "kmip-cert-pending-expiration" && p->KMIPCertificateDetails) {
    return ReplaceFirst(FillVerbs(text, {d(p->KMIPCertificateDetails->NotificationDays)}), "in 0 days",
                        "today");
  }
  if (EventType == "auth-method-pending-expiration" && p->AuthMethodDetails) {
    return ReplaceFirst(FillVerbs(text, {d(DaysUntil(p->AuthMethodDetails->ExpiresAt))}), "in 0 days",
                        "today");
  }
  if (EventType == "certificate-pending-expiration" && p->CertificateDetails) {
    return ReplaceFirst(FillVerbs(text, {d(DaysUntil(p->CertificateDetails->ExpiresAt))}),
                        "is about to expire in 0 days", "will expire today");
  }
  if (EventType == "gateway-cert-pending-expiration" && p->GatewayCertificateDetails) {
    return ReplaceFirst(FillVerbs(text, {d(p->GatewayCertificateDetails->NotificationDays)}), "in 0 days",
                        "today");
  }
  if (EventType == "injector-cert-pending-expiration" && p->InjectorCertificateDetails) {
    return ReplaceFirst(FillVerbs(text, {d(p->InjectorCertificateDetails->NotificationDays)}), "in 0 days",
                        "today");
  }
  return text;
}

// The local static is built once, on the first call, and keeps its address, which recognition by
// identity relies on.
const Error& ErrEventTypeNotAnError() {
  static const Error e("this event type is not an error");
  return e;
}
const Error& ErrEventTypeNotSupported() {
  static const Error e("this event type is not supported");
  return e;
}

Result<std::string> EventForwardData::ErrorMessage() const {
  if (!types::EventType(EventType).IsFailure()) return Fail(ErrEventTypeNotAnError());
  const EventPayload* p = Payload.As<EventPayload>();
  // Takes two member pointers: the detail inside the payload and the text inside that detail. A
  // missing payload or detail gives "", which is still a success.
  auto text = [&](auto member, auto field) -> std::string {
    if (p == nullptr || !(p->*member)) return "";
    return (*(p->*member)).*field;
  };
  if (EventType == "certificate-error") {
    return text(&EventPayload::CertificateErrorEventDetails, &types::CertificateErrorEventDetails::Message);
  }
  if (EventType == "multi-auth-failure") return std::string();
  if (EventType == "uid-rotation-failure") {
    return text(&EventPayload::UidRotationFailurePayload,
                &types::UidRotationFailureEventDetails::RotationError);
  }
  if (EventType == "dynamic-secret-failure") {
    return text(&EventPayload::DynamicSecretPayload, &types::DynamicSecretEventDetails::DynamicSecretStatus);
  }
  if (EventType == "rotated-secret-failure" || EventType == "rotated-secret-partial-failure") {
    return text(&EventPayload::RotatedSecretPayload, &types::RotatedSecretEventDetails::RotationError);
  }
  if (EventType == "ssh-key-provisioning-failure") {
    return text(&EventPayload::SSHKeyProvisioningPayload, &types::SSHKeyProvisioningDetails::Error);
  }
  if (EventType == "certificate-provisioning-failure") {
    return text(&EventPayload::CertificateDetails, &types::CertificateEventDetails::Description);
  }
  // Reached by types that count as failures but have no branch above, so a new failure type ends
  // here until it gets one.
  return Fail(ErrEventTypeNotSupported());
}

// "a" and "/a" both become "/a" and share one entry; an empty name becomes "/".
std::map<std::string, std::string> UserEventReqParams::ExtractNamesMap() const {
  std::map<std::string, std::string> out;
  for (const auto& n : EventItemNames) {
    std::string v = n.starts_with('/') ? n : "/" + n;
    out[v] = v;
  }
  return out;
}

std::map<int64_t, int64_t> UserEventReqParams::ExtractIDsMap() const {
  std::map<int64_t, int64_t> out;
  for (int64_t id : EventItemIds) out[id] = id;
  return out;
}

// Both ends are allowed, and 2880 minutes are 48 hours. The default appears only in the message: 0
// is refused, not replaced by 60.
Result<void> ValidateLockTTLBounds(int64_t minutes) {
  constexpr int64_t kMin = 1, kMax = 2880, kDefault = 60;
  if (minutes < kMin || minutes > kMax) {
    return Fail("lock TTL must be between {} and {} minutes (default {})", kMin, kMax, kDefault);
  }
  return {};
}

// "read, update" passes, as does a repeated action. "Read" fails because case counts, and "read,"
// fails because an empty piece follows the comma.
Result<void> ValidateLockActions(std::string_view actions) {
  if (actions.empty()) return Fail("actions must not be empty");
  std::string_view rest = actions;
  while (true) {
    auto comma = rest.find(',');
    std::string_view piece = rest.substr(0, comma);
    while (!piece.empty() && std::isspace(static_cast<unsigned char>(piece.front()))) piece.remove_prefix(1);
    while (!piece.empty() && std::isspace(static_cast<unsigned char>(piece.back()))) piece.remove_suffix(1);
    if (piece.empty()) return Fail("empty action is not allowed");
    if (piece != "read" && piece != "update") {
      return Fail("invalid action '{}'; allowed values: read, update", piece);
    }
    // Must come before the cut: npos + 1 wraps to 0, so nothing would be removed and the loop
    // would test the last piece forever.
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return {};
}

}  // namespace morvelin::duz
