// The KMIP enumeration values the service names in messages, and the few it
// acts on by number. Each name table lists the names from code 1 on; a code
// outside its table (0 included) prints as its decimal number.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "kmip/protocol/kmip.h"

namespace morvelin::kmip {

// Object types.
inline constexpr uint32_t kObjectCertificate = 1;
inline constexpr uint32_t kObjectSymmetricKey = 2;
inline constexpr uint32_t kObjectPublicKey = 3;
inline constexpr uint32_t kObjectPrivateKey = 4;
inline constexpr uint32_t kObjectOpaqueData = 8;
// Cryptographic algorithms.
inline constexpr uint32_t kAlgorithmAES = 3;
inline constexpr uint32_t kAlgorithmRSA = 4;
inline constexpr uint32_t kAlgorithmEC = 26;
// States.
inline constexpr uint32_t kStatePreActive = 1;
inline constexpr uint32_t kStateActive = 2;
// Link types a stored link may have.
inline constexpr uint32_t kLinkReplacementObject = 262;
inline constexpr uint32_t kLinkReplacedObject = 263;
// Name types.
inline constexpr uint32_t kNameUninterpretedTextString = 1;

std::span<const std::string_view> ObjectTypeNames();         // codes 1 to 10
std::span<const std::string_view> CryptoAlgorithmNames();    // codes 1 to 56
std::span<const std::string_view> KeyFormatNames();          // codes 1 to 22
std::span<const std::string_view> KeyCompressionTypeNames(); // codes 1 to 4

std::string objectTypeString(Enum e);
std::string cryptoAlgoString(Enum e);
std::string keyFormatString(Enum e);
std::string keyCompressionTypeString(Enum e);

}  // namespace morvelin::kmip
