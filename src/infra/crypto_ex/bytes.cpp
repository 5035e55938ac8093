/*
 * Converts bytes to and from base64 and hexadecimal text; base64 is delegated to urlx, hex is done
 * here, and both decoders report malformed text as an error.
 */
#include "infra/crypto_ex/bytes.h"

#include "core/urlx.h"

namespace morvelin::crypto_ex {

std::string Base64Encode(ByteView data) { return urlx::Base64StdEncode(AsString(data)); }

Result<Bytes> Base64Decode(std::string_view text) {
  auto r = urlx::Base64StdDecode(text);
  if (!r) return Fail(r.error());
  return ToBytes(*r);
}

std::string HexEncode(ByteView data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2);
  for (uint8_t b : data) {
    // High half first: 0xC0 becomes "c0".
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

// Accepts both letter cases, even mixed, and turns empty text into empty bytes. The length check
// comes first because the loop reads characters in pairs.
Result<Bytes> HexDecode(std::string_view text) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (text.size() % 2 != 0) return Fail("encoding/hex: odd length hex string");
  Bytes out(text.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    int hi = nibble(text[2 * i]), lo = nibble(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return Fail("encoding/hex: invalid byte");
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return out;
}

}  // namespace morvelin::crypto_ex
