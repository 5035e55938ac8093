// The KMIP capabilities an access rule of a KMIP client may grant and the
// KMIP operations a client may ask for, each with one bit of a 64-bit mask;
// the capability of a lower-case name; the error by which an authoriser
// refuses an operation.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"

namespace morvelin::kmip {

// The operation names in the order of their KMIP operation codes, from
// "CREATE" (code 1) to "EXPORT" (code 43).
std::span<const std::string_view> OperationNames();

// The mask of a capability ("deny" is bit 0, an operation its code's bit) or
// of an operation, by its exact name; nullopt for a name not in the table.
std::optional<uint64_t> CapabilityMask(std::string_view capability);
std::optional<uint64_t> OperationMask(std::string_view operation);
// The number of entries of each table.
size_t CapabilityCount();
size_t OperationCount();

// The capability text of a lower-case name ("get" gives "GET", "deny" gives
// "deny"); nullopt for a name the service does not know.
std::optional<std::string> CapabilityByName(std::string_view lowerName);

// The supported capabilities, "deny" first.
std::span<const std::string_view> SupportedCapabilities();

// The refusal of an operation by an authoriser: an error whose message is its
// text, unchanged. Recognised anywhere in a chain with As<AuthorizationError>.
struct AuthorizationError {
  std::string text;
  const std::string& Error() const { return text; }
};
morvelin::Error NewAuthorizationError(std::string text);

// Error values declared for the service.
const morvelin::Error& ErrInvalidMetadata();  // "invalid metadata"
const morvelin::Error& ErrUnknownClient();    // "unknown client"

}  // namespace morvelin::kmip
