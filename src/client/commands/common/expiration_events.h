// The day-count flags of the key and certificate commands: certificate-expiry
// notifications (--expiration-event-in) and rotation notifications
// (--rotation-event-in), and their conversion into the platform's events.
#pragma once

#include <string>
#include <vector>

#include "core/error.h"
#include "core/reflect.h"
#include "infra/types/certificates.h"
#include "infra/types/rotated_secrets.h"

namespace morvelin::commands {

// The seconds of a whole number of days, refused ("%q is not a valid amount
// of days") when the text is not a decimal whole number or the days do not
// fit a 64-bit count of nanoseconds.
Result<int64_t> daysToSeconds(const std::string& days);

struct ExpirationEventsParams {
  std::vector<std::string> ExpirationEventsInDays;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ExpirationEventsInDays", ExpirationEventsInDays,
      R"x(cli:"e,expiration-event-in" usage:"How many days before the expiration of the certificate would you like to be notified. To specify multiple events, use argument multiple times: --expiration-event-in 1 --expiration-event-in 5" json:"expiration-event-in")x");
  }
};

// Day counts to events, in the order given; the first bad value stops the
// conversion.
Result<std::vector<types::CertificateExpirationEvent>> parseExpirationEvents(const std::vector<std::string>& days);

struct NextRotationEventsParams {
  std::vector<std::string> RotationEventsInDays;
  void Reflect(reflect::DeferredFields auto& f) {
    f("RotationEventsInDays", RotationEventsInDays,
      R"x(cli:"rotation-event-in" usage:"How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5" json:"rotation-event-in")x");
  }
  // At most three; "%s is not a valid amount of days" for a bad value.
  Result<std::vector<types::NextAutoRotationEvent>> ParseRotationEvents() const;
};

}  // namespace morvelin::commands
