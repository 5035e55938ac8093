#include "infra/utils/random.h"

#include <sys/random.h>

#include <cerrno>

namespace morvelin::utils {

namespace {

// Fills buf from the kernel's random source. getrandom(2) blocks only until
// the source is first seeded, and reads of up to 256 bytes are never short.
// Reading it directly keeps the first request of a command from paying for
// setting up the crypto library's own generator.
bool FillRandom(unsigned char* buf, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t got = getrandom(buf + done, size - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

Result<std::string> RandomAlphaNumeric(size_t n) {
  static constexpr std::string_view kChars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  // Bytes of 248 and above are dropped so every character is equally likely.
  constexpr unsigned kLimit = 256 - 256 % kChars.size();
  std::string out;
  out.reserve(n);
  unsigned char buf[64];
  while (out.size() < n) {
    if (!FillRandom(buf, sizeof buf)) return Fail("crypto/rand: failed to read random data");
    for (unsigned char b : buf) {
      if (b >= kLimit) continue;
      out += kChars[b % kChars.size()];
      if (out.size() == n) break;
    }
  }
  return out;
}

}  // namespace morvelin::utils
