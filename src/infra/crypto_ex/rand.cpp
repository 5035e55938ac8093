// The random engine: key material, random texts, nonces, passwords with
// guaranteed character groups and certificate serial numbers.
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>

#include "infra/crypto_ex/internal/std_engines.h"

namespace morvelin::crypto_ex {
namespace {

constexpr std::string_view kDigits = "0123456789";
constexpr std::string_view kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kLower = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kAlphaNumeric = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kIdentifier = "0123456789abcdefghijklmnopqrstuvwxyz";
// The slash is listed twice on purpose: it is drawn twice as often.
constexpr std::string_view kDefaultSpecials = "~=+%^*/()[]{}/!@#$?|";

class SystemSource final : public RandSource {
 public:
  Result<void> Fill(std::span<uint8_t> out) override {
    if (out.empty()) return {};
    // Only a return of 1 means that the buffer was filled; 0 and -1 are both failures.
    if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1)
      return Fail("crypto/rand: failed to read random data");
    return {};
  }
};

// Every draw goes through src_, so a replaced or failing source affects all generators alike. The
// methods can be const because only the shared source changes state, not the engine.
class RandApiImpl final : public RandEngine {
 public:
  explicit RandApiImpl(std::shared_ptr<RandSource> src) : src_(std::move(src)) {}

  Result<Bytes> GenerateAES128CBCKey() const override { return GenerateRandomBytes(16); }
  Result<Bytes> GenerateAES128Key() const override { return GenerateRandomBytes(16); }
  // SIV splits its key into a MAC half and a cipher half, so the key is twice the AES key size: 32
  // bytes here and 64 for AES-256.
  Result<Bytes> GenerateAES128SIVKey() const override { return GenerateRandomBytes(32); }
  Result<Bytes> GenerateAES256CBCKey() const override { return GenerateRandomBytes(32); }
  Result<Bytes> GenerateAES256Key() const override { return GenerateRandomBytes(32); }
  Result<Bytes> GenerateAES256SIVKey() const override { return GenerateRandomBytes(64); }

  // Eight bytes give the 16 hex characters that ValidateNonce expects. The return type carries no
  // error, so a failed draw ends the process.
  std::string GenerateNonce() const override {
    auto b = GenerateRandomBytes(8);
    if (!b) {
      std::fprintf(stderr, "Failed to generate nonce, error: %s\n", b.error().Message().c_str());
      std::exit(1);
    }
    return HexEncode(*b);
  }

  Result<std::string> GeneratePassword(int length) const override {
    return GeneratePasswordWithSpecials(length, kDefaultSpecials);
  }

  // Draws the free characters from the joined alphabet, then inserts one character of each group
  // at a random position, so each group is present. Length 12 with specials is 8 free characters
  // plus 4 mandatory ones. The three fixed groups take 62 characters, so more than 193 specials
  // exceed the alphabet limit of GenerateRandomString and fail.
  Result<std::string> GeneratePasswordWithSpecials(int length, std::string_view specials) const override {
    std::vector<std::string_view> groups = {kDigits};
    if (!specials.empty()) groups.push_back(specials);
    groups.push_back(kUpper);
    groups.push_back(kLower);
    int mandatory = static_cast<int>(groups.size());
    if (length < mandatory)
      return Fail("password length {} is below the {} characters every group needs", length, mandatory);
    std::string all;
    for (auto g : groups) all += g;
    // At the minimum length this asks for zero characters, and RandomInsert starts from an empty
    // text.
    MORVELIN_TRY(pw, GenerateRandomString(length - mandatory, all));
    for (auto g : groups) {
      MORVELIN_TRY(c, GenerateRandomString(1, g));
      MORVELIN_TRY(next, RandomInsert(pw, c));
      pw = std::move(next);
    }
    return pw;
  }

  // Adds a second character of each group to a base password and keeps the special one off both
  // ends. Length 16 with specials is a base of 12, three insertions up to 15, then the special
  // character at an index from 1 to 14.
  Result<std::string> GeneratePasswordWithPolicy(int length, std::string_view specials) const override {
    int extra = specials.empty() ? 3 : 4;
    // The base password holds every group itself, so the policy password
    // needs twice the mandatory characters.
    if (length < 2 * extra)
      return Fail("password length {} is below the {} characters the policy needs", length, 2 * extra);
    MORVELIN_TRY(pw, GeneratePasswordWithSpecials(length - extra, specials));
    for (auto g : {kUpper, kLower, kDigits}) {
      MORVELIN_TRY(c, GenerateRandomString(1, g));
      MORVELIN_TRY(next, RandomInsert(pw, c));
      pw = std::move(next);
    }
    if (specials.empty()) return pw;
    MORVELIN_TRY(c, GenerateRandomString(1, specials));
    return RandomInsertInTheMiddle(pw, c);
  }

  // The length counts the random part only; the prefix comes on top.
  Result<std::string> GenerateRandId(std::string_view prefix, int length) const override {
    MORVELIN_TRY(s, GenerateRandomString(length, kIdentifier));
    return std::string(prefix) + s;
  }
  Result<std::string> GenerateRandomAlphaNumericString(int length) const override {
    return GenerateRandomString(length, kAlphaNumeric);
  }
  Result<std::string> GenerateRandomNumericString(int length) const override {
    return GenerateRandomString(length, kDigits);
  }

  Result<Bytes> GenerateRandomBytes(int64_t count) const override {
    if (count < 0) return Fail("random byte count {} is negative", count);
    Bytes out(static_cast<size_t>(count));
    MORVELIN_TRY_VOID(src_->Fill(out));
    return out;
  }

  // Rejection sampling: a byte is used only below the largest multiple of the
  // alphabet's length, so every character is equally likely.
  Result<std::string> GenerateRandomString(int length, std::string_view alphabet) const override {
    if (alphabet.empty() || alphabet.size() > 255)
      return Fail("random string alphabet must hold between 1 and 255 characters, got {}", alphabet.size());
    if (length < 0) return Fail("random string length {} is negative", length);
    const unsigned n = static_cast<unsigned>(alphabet.size());
    // An alphabet of 62 gives 256 - 8 = 248, so the byte values 248 to 255 are rejected.
    const unsigned limit = 256 - 256 % n;
    std::string out;
    out.reserve(static_cast<size_t>(length));
    Bytes buf;
    // Asks for 8 bytes more than are missing, so a few rejected bytes seldom cost another round.
    // Surplus bytes are dropped: 3 characters take at least 11 bytes from the source.
    while (out.size() < static_cast<size_t>(length)) {
      buf.resize(static_cast<size_t>(length) - out.size() + 8);
      MORVELIN_TRY_VOID(src_->Fill(buf));
      for (uint8_t b : buf) {
        if (b >= limit) continue;
        out.push_back(alphabet[b % n]);
        if (out.size() == static_cast<size_t>(length)) break;
      }
    }
    return out;
  }

  // The count is in random bytes, not characters: 3 bytes become 4 characters.
  Result<std::string> GenerateRandomStringURLSafe(int count) const override {
    MORVELIN_TRY(b, GenerateRandomBytes(count));
    std::string s = Base64Encode(b);
    for (char& c : s) {
      if (c == '+') c = '-';
      if (c == '/') c = '_';
    }
    return s;
  }

  // Doubling 1 for 159 rounds gives an exclusive bound of 2^159. The serial thus fits in 20 bytes
  // with the top bit clear.
  Result<BigInt> GenerateSerialNumber() const override {
    BigInt max = BigInt(1);
    for (int i = 0; i < 159; ++i) max = max + max;
    auto r = internal::RandInt(*src_, max);
    if (!r) return Fail("failed to generate serial number. error: {}", r.error().Message());
    return r;
  }

  // Takes effect from the next draw on. The source must not be null, since each draw dereferences
  // it.
  void SetRandReader(std::shared_ptr<RandSource> source) override { src_ = std::move(source); }

  Result<void> ValidateNonce(std::string_view nonce) const override {
    if (nonce.size() != 16) return Fail("Invalid Nonce length");
    for (char c : nonce) {
      bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      if (!hex) return Fail("Nonce has non-hex characters");
    }
    return {};
  }

 private:
  // Picks one of size + 1 gaps with equal chance, both ends included. A text of 8 characters draws
  // 0 to 8, and inserting at 8 appends.
  Result<std::string> RandomInsert(const std::string& text, const std::string& piece) const {
    if (text.empty()) return piece;
    MORVELIN_TRY(pos, internal::RandInt(*src_, BigInt(text.size() + 1)));
    std::string out = text;
    out.insert(static_cast<size_t>(std::stoull(pos.ToDecimal())), piece);
    return out;
  }
  // Draws 0 to size - 2 and shifts by one, so neither end can be hit: 15 characters allow 1 to 14.
  // A single character has no inner gap and is refused.
  Result<std::string> RandomInsertInTheMiddle(const std::string& text, const std::string& piece) const {
    if (text.empty()) return piece;
    if (text.size() < 2) return Fail("text too short for an insertion away from both ends");
    MORVELIN_TRY(pos, internal::RandInt(*src_, BigInt(text.size() - 1)));
    std::string out = text;
    out.insert(static_cast<size_t>(std::stoull(pos.ToDecimal())) + 1, piece);
    return out;
  }

  std::shared_ptr<RandSource> src_;
};

}  // namespace

std::shared_ptr<RandSource> SystemRandSource() {
  static const auto source = std::make_shared<SystemSource>();
  return source;
}

// A null source selects the shared system source.
std::unique_ptr<RandEngine> NewRandEngine(std::shared_ptr<RandSource> source) {
  return std::make_unique<RandApiImpl>(source ? std::move(source) : SystemRandSource());
}

namespace internal {

// Returns a uniform value in [0, max) by masking surplus top bits and drawing again when the
// result is too large. For max 10, n is 9 and needs 4 bits, so one byte is masked with 0x0f and 10
// to 15 are drawn again. Each try succeeds with a chance above one half.
Result<BigInt> RandInt(RandSource& src, const BigInt& max) {
  if (max.IsZero()) return Fail("crypto/rand: argument to Int is <= 0");
  BigInt n = max - BigInt(1);
  int bitLen = n.BitLen();
  // Here max is 1, so 0 is the only answer and the source is not touched.
  if (bitLen == 0) return BigInt();
  size_t k = (static_cast<size_t>(bitLen) + 7) / 8;
  int b = bitLen % 8;
  // A bit length divisible by 8 uses the whole top byte; with b left at 0 the mask would be 0 and
  // wipe it.
  if (b == 0) b = 8;
  Bytes buf(k);
  for (;;) {
    MORVELIN_TRY_VOID(src.Fill(buf));
    buf[0] &= static_cast<uint8_t>((1 << b) - 1);
    BigInt r = BigInt::FromBytes(buf);
    if (r < max) return r;
  }
}

}  // namespace internal
}  // namespace morvelin::crypto_ex
