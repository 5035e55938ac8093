// The KMIP capabilities an access rule of a KMIP client may grant: every
// name the service knows, looked up by its lower-case form, and the ones the
// service supports, in the order they are offered to users.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace morvelin::kmip {

// The capability text of a lower-case name ("get" gives "GET", "deny" gives
// "deny"); nullopt for a name the service does not know.
std::optional<std::string> CapabilityByName(std::string_view lowerName);

// The supported capabilities, "deny" first.
std::span<const std::string_view> SupportedCapabilities();

}  // namespace morvelin::kmip
