// The e-mail forwarder: each event rendered as an HTML page of its event
// type, a batch as a digest that counts its events by kind, one e-mail per
// recipient handed to the process's notifier.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "noti_forwarder/email/pages.h"
#include "noti_forwarder/noti_forwarder.h"

namespace morvelin::noti_forwarder::email {

inline constexpr std::string_view kDefaultSubject = "Security Notice: Your attention is required";
inline constexpr std::string_view kDefaultSenderName = "Morvelin Security";

// The page that renders an event type ("event-general" and "digest" are
// keys too); nullptr when the type has no page of its own.
EventPage PageOfEventType(std::string_view eventType);

// The digest group of a short event name: "Certificate Digest", "Auth Method
// Expiration", "Access Request" or "Other".
std::string DigestGroupOf(std::string_view shortName);

// The digest data of a batch (Year, To and the customisation left to the
// caller).
BulkMessageData DigestData(const std::vector<duz::EventForwardData>& events);

std::string ResolveEmailSubject(const std::optional<types::EmailCustomization>& c, std::string_view fallback);
std::string ResolveEmailSenderName(const std::optional<types::EmailCustomization>& c);
// A copy whose RenderedFooterHTML is the footer cleaned again (the default
// footer when cleaning fails or leaves only white space).
std::optional<types::EmailCustomization> PrepareEmailCustomizationForRendering(
    const std::optional<types::EmailCustomization>& c);

}  // namespace morvelin::noti_forwarder::email
