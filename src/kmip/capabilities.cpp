#include "kmip/capabilities.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace morvelin::kmip {
namespace {

// Every capability text; each is found under its lower-case form.
constexpr std::array<std::string_view, 44> kCapabilities{
    "deny",
    "CREATE",
    "CREATE_KEY_PAIR",
    "REGISTER",
    "REKEY",
    "DERIVE_KEY",
    "CERTIFY",
    "RECERTIFY",
    "LOCATE",
    "CHECK",
    "GET",
    "GET_ATTRIBUTES",
    "GET_ATTRIBUTE_LIST",
    "ADD_ATTRIBUTE",
    "MODIFY_ATTRIBUTE",
    "DELETE_ATTRIBUTE",
    "OBTAIN_LEASE",
    "GET_USAGE_ALLOCATION",
    "ACTIVATE",
    "REVOKE",
    "DESTROY",
    "ARCHIVE",
    "RECOVER",
    "VALIDATE",
    "QUERY",
    "CANCEL",
    "POLL",
    "NOTIFY",
    "PUT",
    "REKEY_KEY_PAIR",
    "DISCOVER_VERSIONS",
    "ENCRYPT",
    "DECRYPT",
    "SIGN",
    "SIGNATURE_VERIFY",
    "MAC",
    "MAC_VERIFY",
    "RNG_RETRIEVE",
    "RNG_SEED",
    "HASH",
    "CREATE_SPLIT_KEY",
    "JOIN_SPLIT_KEY",
    "IMPORT",
    "EXPORT",
};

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

std::optional<std::string> CapabilityByName(std::string_view lowerName) {
  for (auto c : kCapabilities)
    if (equalsLower(c, lowerName)) return std::string(c);
  return std::nullopt;
}

std::span<const std::string_view> SupportedCapabilities() { return kSupported; }

}  // namespace morvelin::kmip
