#include "infra/crypto_ex/passwords.h"

#include <openssl/sha.h>
#include <unicode/uchar.h>

#include <algorithm>

#include "core/strconv.h"
#include "infra/unicode_props/unicode_props.h"

namespace morvelin::crypto_ex {

std::string NewBreachDetectionPasswordHash(std::string_view password) {
  unsigned char d[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(password.data()), password.size(), d);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : d) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

namespace {

// 0 upper, 1 lower, 2 digit, 3 special, -1 none (by Unicode general category).
int ClassOf(char32_t r) {
  switch (unicode_props::CharType(static_cast<UChar32>(r))) {
    case U_UPPERCASE_LETTER:
      return 0;
    case U_LOWERCASE_LETTER:
      return 1;
    case U_DECIMAL_DIGIT_NUMBER:
      return 2;
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_CONNECTOR_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
    case U_MATH_SYMBOL:
    case U_CURRENCY_SYMBOL:
    case U_MODIFIER_SYMBOL:
    case U_OTHER_SYMBOL:
      return 3;
    default:
      return -1;
  }
}

}  // namespace

PasswordScore PlainTextPasswordScoreCalculator::CalculateScoreInfo(std::string_view p, int m) const {
  PasswordScore r;
  if (m == 0 || p.empty()) {
    r.Score = 0;
    r.Suggestions = {"PASSWORD_TOO_SHORT_SUGGESTION"};
    r.Status = "WEAK_PASSWORD";
    return r;
  }
  bool seen[4] = {};
  for (size_t i = 0; i < p.size();) {
    size_t size = 0;
    char32_t c = strconv::DecodeRune(p.substr(i), &size);  // invalid bytes give U+FFFD, a symbol
    int cls = ClassOf(c);
    if (cls >= 0) seen[cls] = true;
    i += size == 0 ? 1 : size;
  }
  int k = static_cast<int>(std::count(std::begin(seen), std::end(seen), true));
  int L = static_cast<int>(p.size());
  int raw = L < m ? 3 * (L - m) + 5 * k : (L - m) + 10 * k;
  r.Score = std::clamp(raw, 0, 100);
  auto set = [&](const char* s, const char* st) {
    r.Suggestions = {s};
    r.Status = st;
  };
  if (r.Score == 0) {
    set("ZERO_PASSWORD_SCORE_SUGGESTION", "WEAK_PASSWORD");
  } else if (L < m) {
    set("PASSWORD_TOO_SHORT_SUGGESTION", "WEAK_PASSWORD");
  } else if (L == m) {
    set("INCREASE_PASSWORD_LENGTH_SUGGESTION", "WEAK_PASSWORD");
  } else if (k < 4) {
    set("ADD_CHARACTER_VARIETY_SUGGESTION", "WEAK_PASSWORD");
  } else if (r.Score >= 26 && r.Score <= 67) {
    set("LOW_PASSWORD_SCORE_SUGGESTION", "WEAK_PASSWORD");
  } else {
    set("NO_ISSUES_DETECTED_SUGGESTION", "HEALTHY_PASSWORD");
  }
  return r;
}

}  // namespace morvelin::crypto_ex
