// Fuzzes the JWT parser: any text gives a token or an error carrying its
// kinds, never a crash; a verified parse with a fixed HMAC key never accepts
// a token that is not signed with it, and unverified parsing never verifies.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "infra/jwt/jwt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace morvelin;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  static const jwt::Key key = jwt::Key::Secret("fuzz-secret");
  auto verified = jwt::Parse(text, [](const jwt::Token&) -> Result<jwt::Key> { return key; });
  if (verified) {
    // Only a token really signed with the key may pass: sign its own input
    // again and compare.
    const jwt::SigningMethod* m = verified->Method;
    if (m == nullptr || m->family() != jwt::Family::HMAC) std::abort();
    size_t dot = text.rfind('.');
    auto sig = m->Sign(text.substr(0, dot), key);
    auto got = jwt::DecodeSegment(text.substr(dot + 1));
    if (!sig || !got || *sig != *got) std::abort();
  } else if (jwt::ErrorKinds(verified.error()) == 0) {
    std::abort();
  }
  AnyMap claims;
  auto unverified = jwt::Parser{}.ParseUnverified(text, jwt::ClaimsRef::OfMap(claims));
  if (unverified && unverified->Valid) std::abort();
  (void)jwt::ParseUnverifiedMap(text);
  (void)jwt::ClaimsSegment(text);
  return 0;
}
