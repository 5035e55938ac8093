#include "infra/utils/random.h"

#include "core/sysrandom.h"

namespace morvelin::utils {

Result<std::string> RandomAlphaNumeric(size_t n) {
  static constexpr std::string_view kChars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  // Bytes of 248 and above are dropped so every character is equally likely.
  constexpr unsigned kLimit = 256 - 256 % kChars.size();
  std::string out;
  out.reserve(n);
  unsigned char buf[64];
  while (out.size() < n) {
    // Read straight from the kernel, so that a command's first request id
    // does not wait for the crypto library's own generator to be set up.
    if (!ReadKernelRandom(buf, sizeof buf)) return Fail("crypto/rand: failed to read random data");
    for (unsigned char b : buf) {
      if (b >= kLimit) continue;
      out += kChars[b % kChars.size()];
      if (out.size() == n) break;
    }
  }
  return out;
}
}  // namespace morvelin::utils
