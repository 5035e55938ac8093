/*
 * Formats sixteen kernel random bytes as a UUID string.
 */
#include "core/uuid.h"

#include "core/sysrandom.h"

namespace morvelin {

Result<std::string> NewUUIDv4() {
  unsigned char b[16];
  if (!ReadKernelRandom(b, sizeof b)) return Fail("cannot read the kernel's random source");
  // Sets the version digit: 0xAB becomes 0x4B.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  // Sets the top bits to 10: 0xFF becomes 0xBF, so the digit is 8 to b.
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; i++) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(hex[b[i] >> 4]);
    out.push_back(hex[b[i] & 15]);
  }
  return out;
}

}  // namespace morvelin
