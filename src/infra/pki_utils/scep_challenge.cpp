/*
 * Measures a challenge twice, in characters for the minimum and in bytes for the maximum. Sixteen
 * four-byte characters (64 bytes) pass, while 43 three-byte ones (129 bytes) are too long.
 */
#include "infra/pki_utils/scep_challenge.h"

namespace morvelin::pki_utils {

namespace {

constexpr size_t kMinChallengeChars = 16;
constexpr size_t kMaxChallengeBytes = 128;

// Code points of UTF-8 text; a byte that starts no valid sequence counts as
// one character.
size_t CountRunes(std::string_view s) {
  size_t count = 0;
  for (size_t i = 0; i < s.size(); ++count) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c & 0xe0) == 0xc0 ? 2 : (c & 0xf0) == 0xe0 ? 3 : (c & 0xf8) == 0xf0 ? 4 : 0;
    // A sequence cut off by the end of the text is invalid, and testing this first keeps the loop
    // below inside s.
    bool valid = n > 0 && i + n <= s.size();
    for (size_t k = 1; valid && k < n; ++k) valid = (static_cast<unsigned char>(s[i + k]) & 0xc0) == 0x80;
    i += valid ? n : 1;
  }
  return count;
}

}  // namespace

Result<void> ValidatePlaintext(std::string_view challenge) {
  if (CountRunes(challenge) < kMinChallengeChars) {
    return Fail("scep challenge must be at least {} characters", kMinChallengeChars);
  }
  if (challenge.size() > kMaxChallengeBytes) {
    return Fail("scep challenge must be at most {} UTF-8 bytes", kMaxChallengeBytes);
  }
  return {};
}

}  // namespace morvelin::pki_utils
