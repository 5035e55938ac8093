#include "kmip/capabilities.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace morvelin::kmip {
namespace {

// Operation code i + 1 is kOperations[i].
constexpr std::array<std::string_view, 43> kOperations{
    "CREATE",           "CREATE_KEY_PAIR",  "REGISTER",       "REKEY",
    "DERIVE_KEY",       "CERTIFY",          "RECERTIFY",      "LOCATE",
    "CHECK",            "GET",              "GET_ATTRIBUTES", "GET_ATTRIBUTE_LIST",
    "ADD_ATTRIBUTE",    "MODIFY_ATTRIBUTE", "DELETE_ATTRIBUTE", "OBTAIN_LEASE",
    "GET_USAGE_ALLOCATION", "ACTIVATE",     "REVOKE",         "DESTROY",
    "ARCHIVE",          "RECOVER",          "VALIDATE",       "QUERY",
    "CANCEL",           "POLL",             "NOTIFY",         "PUT",
    "REKEY_KEY_PAIR",   "DISCOVER_VERSIONS", "ENCRYPT",       "DECRYPT",
    "SIGN",             "SIGNATURE_VERIFY", "MAC",            "MAC_VERIFY",
    "RNG_RETRIEVE",     "RNG_SEED",         "HASH",           "CREATE_SPLIT_KEY",
    "JOIN_SPLIT_KEY",   "IMPORT",           "EXPORT",
};
constexpr std::string_view kDeny = "deny";

constexpr std::array<std::string_view, 15> kSupported{
    "deny",   "CREATE",  "CREATE_KEY_PAIR", "REGISTER",      "REKEY",           "LOCATE",
    "GET",    "GET_ATTRIBUTES", "ACTIVATE", "REVOKE",        "DESTROY",         "ADD_ATTRIBUTE",
    "DELETE_ATTRIBUTE", "MODIFY_ATTRIBUTE", "GET_ATTRIBUTE_LIST",
};

bool equalsLower(std::string_view text, std::string_view lower) {
  return text.size() == lower.size() && std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

}  // namespace

std::span<const std::string_view> OperationNames() { return kOperations; }

std::optional<uint64_t> OperationMask(std::string_view operation) {
  for (size_t i = 0; i < kOperations.size(); ++i)
    if (kOperations[i] == operation) return uint64_t{1} << (i + 1);
  return std::nullopt;
}

std::optional<uint64_t> CapabilityMask(std::string_view capability) {
  if (capability == kDeny) return uint64_t{1};
  return OperationMask(capability);
}

size_t CapabilityCount() { return kOperations.size() + 1; }
size_t OperationCount() { return kOperations.size(); }

std::optional<std::string> CapabilityByName(std::string_view lowerName) {
  if (equalsLower(kDeny, lowerName)) return std::string(kDeny);
  for (auto c : kOperations)
    if (equalsLower(c, lowerName)) return std::string(c);
  return std::nullopt;
}

std::span<const std::string_view> SupportedCapabilities() { return kSupported; }

morvelin::Error NewAuthorizationError(std::string text) {
  std::string msg = text;
  return morvelin::Error::WithPayload(std::move(msg), AuthorizationError{std::move(text)});
}

const morvelin::Error& ErrInvalidMetadata() {
  static const morvelin::Error e("invalid metadata");
  return e;
}
const morvelin::Error& ErrUnknownClient() {
  static const morvelin::Error e("unknown client");
  return e;
}

}  // namespace morvelin::kmip
