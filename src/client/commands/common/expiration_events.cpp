/*
 * Turns day counts given as text into seconds for notification events. Both list converters stop
 * at the first bad value, so no partial list comes back.
 */
#include "client/commands/common/expiration_events.h"

#include <limits>

#include "core/gofmt.h"
#include "core/strconv.h"

namespace morvelin::commands {

namespace {
constexpr int64_t kSecondsPerDay = 86400;
// Days beyond this overflow a 64-bit count of nanoseconds.
constexpr int64_t kMaxDays = std::numeric_limits<int64_t>::max() / (kSecondsPerDay * 1000000000LL);
}  // namespace

Result<int64_t> daysToSeconds(const std::string& days) {
  auto n = strconv::ParseInt(days, 10, 64);
  // The limit is 106751 days either way, tested before the product so that it cannot overflow.
  // Zero and negative counts pass.
  if (!n || *n > kMaxDays || *n < -kMaxDays) return Fail("{} is not a valid amount of days", Q(days));
  return *n * kSecondsPerDay;
}

Result<std::vector<types::CertificateExpirationEvent>> parseExpirationEvents(const std::vector<std::string>& days) {
  std::vector<types::CertificateExpirationEvent> out;
  for (const auto& d : days) {
    MORVELIN_TRY(seconds, daysToSeconds(d));
    out.push_back(types::CertificateExpirationEvent{seconds});
  }
  return out;
}

Result<std::vector<types::NextAutoRotationEvent>> NextRotationEventsParams::ParseRotationEvents() const {
  // The count is checked before any text is parsed, so four values fail for their number even if
  // one is malformed.
  if (RotationEventsInDays.size() > 3) return Fail("the maximum of 3 'expiration-event-in' can be defined");
  std::vector<types::NextAutoRotationEvent> out;
  for (const auto& d : RotationEventsInDays) {
    auto n = strconv::ParseInt(d, 10, 64);
    // Same range as daysToSeconds, but that function's message would put the value in quotes.
    if (!n || *n > kMaxDays || *n < -kMaxDays) return Fail("{} is not a valid amount of days", d);
    types::NextAutoRotationEvent e;
    e.SecondsBefore = *n * kSecondsPerDay;
    out.push_back(e);
  }
  return out;
}

}  // namespace morvelin::commands
