// The webhook forwarder: the events as a JSON array POSTed to a customer's
// endpoint, with a user name and password, a bearer token or a TLS client
// certificate, and optionally a server certificate trusted instead of the
// system's roots.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "noti_forwarder/noti_forwarder.h"

namespace morvelin::noti_forwarder::webhook {

// The authentication kinds, compared exactly ("barer-token" is the stored
// spelling of the bearer kind).
inline constexpr std::string_view kUserPass = "user-pass";
inline constexpr std::string_view kBearerToken = "barer-token";
inline constexpr std::string_view kCertificate = "certificate";

Result<void> ValidateConfig(const std::optional<types::WebHookNotiForwarderPublicDetails>& publicDetails,
                            const std::optional<types::WebhookNotiForwarderDetails>& details);

// The body of a delivery: the events as a JSON array ([] for none).
Result<std::string> EventsBody(const std::vector<duz::EventForwardData>& events);

}  // namespace morvelin::noti_forwarder::webhook
