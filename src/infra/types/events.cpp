#include "infra/types/events.h"

#include <algorithm>
#include <array>

namespace morvelin::types {
namespace {

constexpr std::array<std::string_view, 3> kEventStatuses = {"open", "acknowledged", "closed"};
constexpr std::array<std::string_view, 4> kInjectorThresholds = {"30d", "7d", "1d", "expired"};
// The kinds of events that clients may report.
constexpr std::array<std::string_view, 1> kClientEventTypes = {kClientEventInjectorCert};
constexpr size_t kInjectorIdentityMaxLen = 255;

template <size_t N>
bool Contains(const std::array<std::string_view, N>& set, std::string_view v) {
  return std::find(set.begin(), set.end(), v) != set.end();
}

template <size_t N>
std::string Join(const std::array<std::string_view, N>& set, std::string_view sep) {
  std::string out;
  for (std::string_view v : set) {
    if (!out.empty()) out += sep;
    out += v;
  }
  return out;
}

bool IsHex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

}  // namespace

std::string Capitalize(std::string_view s) {
  std::string out(s);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

bool EventStatus::Valid() const { return Contains(kEventStatuses, *this); }
std::string EventLevel::DisplayString() const { return Capitalize(*this); }
bool InjectorCertificateThreshold::Valid() const { return Contains(kInjectorThresholds, *this); }

Result<void> InjectorCertificateEvent::Validate() const {
  if (InstallationID.empty() || InjectorNamespace.empty() || InjectorName.empty()) {
    return Fail("installation-id, injector-namespace and injector-name are required");
  }
  if (FingerprintSHA256.size() != 64) return Fail("fingerprint-sha256 must be a SHA-256 fingerprint");
  if (!IsHex(FingerprintSHA256)) return Fail("fingerprint-sha256 must be hexadecimal");
  if (!Threshold.Valid()) return Fail("threshold must be one of: {}", Join(kInjectorThresholds, ", "));
  if (NotAfter.IsZero()) return Fail("not-after is required");
  for (const std::string* field : {&InstallationID, &InjectorNamespace, &InjectorName}) {
    if (field->size() > kInjectorIdentityMaxLen) {
      return Fail("injector identity fields must not exceed 255 characters");
    }
  }
  return {};
}

Result<void> ClientEvent::Validate() const {
  if (!Contains(kClientEventTypes, EventType)) {
    return Fail("event_type must be one of: {}", Join(kClientEventTypes, ", "));
  }
  if (!InjectorCertificate) return Fail("injector_certificate is required");
  return InjectorCertificate->Validate();
}

}  // namespace morvelin::types

MORVELIN_TYPES_EVENTS_RECORDS(MORVELIN_REFLECT_INSTANTIATE)

namespace morvelin::types {

// Defined once here rather than in every unit that includes the header, and
// made before the objects of the other units, which may read them.
[[gnu::init_priority(101)]] const EventDeliveryStatus kEventDeliveryPending{"pending"};

}  // namespace morvelin::types
