// Byte strings as the cryptographic code passes them around, and the few
// conversions every file here needs.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace morvelin::crypto_ex {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

inline Bytes ToBytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
inline Bytes ToBytes(ByteView v) { return Bytes(v.begin(), v.end()); }
inline std::string_view AsString(ByteView v) { return {reinterpret_cast<const char*>(v.data()), v.size()}; }
inline std::string ToString(ByteView v) { return std::string(AsString(v)); }
inline ByteView AsBytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Standard base64 with padding (Go's encoding/base64 StdEncoding rules).
std::string Base64Encode(ByteView data);
Result<Bytes> Base64Decode(std::string_view text);

// Lower-case hexadecimal, as tests and messages show bytes.
std::string HexEncode(ByteView data);
Result<Bytes> HexDecode(std::string_view text);

}  // namespace morvelin::crypto_ex
