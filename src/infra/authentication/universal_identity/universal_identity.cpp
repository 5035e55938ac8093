/*
 * Decodes a token locally in one pass: prefix check, base64, a little-endian 16-bit version from
 * the first two bytes, then a dot-separated field chosen by that version. Version 1 takes the last
 * field, version 2 the first field after an eight-byte header.
 */
#include "infra/authentication/universal_identity/universal_identity.h"

#include <vector>

#include "core/urlx.h"

namespace morvelin::universal_identity {
namespace {

// The pieces are views into s, which must outlive them. Empty pieces are kept, and "nodots" gives
// one piece, which the callers' size check refuses.
std::vector<std::string_view> splitDots(std::string_view s) {
  std::vector<std::string_view> parts;
  for (size_t at = 0;;) {
    size_t dot = s.find('.', at);
    parts.push_back(s.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at));
    if (dot == std::string_view::npos) return parts;
    at = dot + 1;
  }
}

}  // namespace

Result<std::string> ExtractAccessIdFromUid(std::string_view token) {
  if (token.empty()) return Fail("Empty UID token");
  if (!token.starts_with("u-")) return Fail("invalid UID token");
  auto payload = urlx::Base64StdDecode(token.substr(2));
  if (!payload) return Fail("invalid UID token");
  std::string_view d = *payload;
  // Shorter than its version, or a version-2 payload without its header:
  // not a token.
  if (d.size() < 2) return Fail("invalid uid-token ");
  unsigned version = static_cast<unsigned char>(d[0]) | (static_cast<unsigned>(static_cast<unsigned char>(d[1])) << 8);
  if (version == 1) {
    // The two version bytes stay on the first piece, which is not used here.
    auto parts = splitDots(d);
    if (parts.size() >= 2) return "p-" + std::string(parts.back());
  } else if (version == 2 && d.size() >= 8) {
    auto parts = splitDots(d.substr(8));
    if (parts.size() >= 2) return "p-" + std::string(parts.front());
  }
  return Fail("invalid uid-token ");
}

}  // namespace morvelin::universal_identity
