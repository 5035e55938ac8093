/*
 * Brings a name into one canonical UTF-8 form, or gives empty text when the name is blank,
 * malformed or refused. The text becomes UTF-16, in which ICU works, and passes through width
 * mapping, lower-casing and NFC in that order. Only the composed result is tested against the
 * character class and the bidi rule, so the text that is checked is the text that is returned. A
 * caller cannot tell the reasons for empty text apart.
 */
#include "infra/identity/identity.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <vector>

#include "infra/types/text_ops.h"

namespace morvelin::identity {
namespace {

using U16 = std::vector<UChar>;

// Converts in two passes: the first has no buffer and only measures, so its overflow error is
// expected, while malformed UTF-8 gives another error and false. The extra unit holds ICU's
// terminating zero and is cut off afterwards.
bool toUtf16(std::string_view s, U16& out) {
  UErrorCode err = U_ZERO_ERROR;
  int32_t len = 0;
  u_strFromUTF8(nullptr, 0, &len, s.data(), static_cast<int32_t>(s.size()), &err);
  if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err)) return false;
  // ICU functions return at once when the code passed in already holds a failure, so the overflow
  // left by measuring must be reset.
  err = U_ZERO_ERROR;
  out.resize(static_cast<size_t>(len) + 1);
  u_strFromUTF8(out.data(), len + 1, nullptr, s.data(), static_cast<int32_t>(s.size()), &err);
  out.resize(static_cast<size_t>(len));
  return U_SUCCESS(err);
}

std::string toUtf8(const U16& s) {
  UErrorCode err = U_ZERO_ERROR;
  int32_t len = 0;
  u_strToUTF8(nullptr, 0, &len, s.data(), static_cast<int32_t>(s.size()), &err);
  std::string out(static_cast<size_t>(len) + 1, '\0');
  err = U_ZERO_ERROR;
  u_strToUTF8(out.data(), len + 1, nullptr, s.data(), static_cast<int32_t>(s.size()), &err);
  out.resize(static_cast<size_t>(len));
  return U_SUCCESS(err) ? out : std::string();
}

// Measures and then writes, as toUtf16 does. `in` and `out` must be different vectors, because
// `out` is resized before `in` is read again.
bool normalize(const UNormalizer2* n, const U16& in, U16& out) {
  UErrorCode err = U_ZERO_ERROR;
  int32_t len = unorm2_normalize(n, in.data(), static_cast<int32_t>(in.size()), nullptr, 0, &err);
  if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err)) return false;
  err = U_ZERO_ERROR;
  out.resize(static_cast<size_t>(len) + 1);
  unorm2_normalize(n, in.data(), static_cast<int32_t>(in.size()), out.data(), len + 1, &err);
  out.resize(static_cast<size_t>(len));
  return U_SUCCESS(err);
}

std::vector<UChar32> codePoints(const U16& s) {
  std::vector<UChar32> out;
  for (int32_t i = 0; i < static_cast<int32_t>(s.size());) {
    UChar32 c;
    // The macro itself advances i, by two units for a surrogate pair: D83D DE00 becomes the single
    // code point U+1F600.
    U16_NEXT(s.data(), i, static_cast<int32_t>(s.size()), c);
    out.push_back(c);
  }
  return out;
}

// The identifier class of RFC 8264: printable ASCII, and letters and digits
// that have no compatibility form; everything else is refused.
bool identifierClass(UChar32 c, const UNormalizer2* nfkc) {
  // This shortcut admits signs such as '@' and '.', which the categories below would refuse. A
  // space (0x20) lies outside it and is refused there.
  if (c >= 0x21 && c <= 0x7E) return true;
  // Needed before the category test, since some invisible characters count as marks or letters,
  // such as the combining grapheme joiner U+034F.
  if (u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) return false;
  switch (u_charType(c)) {
    case U_LOWERCASE_LETTER:
    case U_UPPERCASE_LETTER:
    case U_OTHER_LETTER:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_MODIFIER_LETTER:
    case U_NON_SPACING_MARK:
    case U_COMBINING_SPACING_MARK:
      break;
    default:
      return false;
  }
  UChar buf[U16_MAX_LENGTH];
  int32_t n = 0;
  U16_APPEND_UNSAFE(buf, n, c);
  UErrorCode err = U_ZERO_ERROR;
  // A character that NFKC would change is refused: the ligature U+FB01 is a lower-case letter, but
  // its NFKC form is "fi".
  return unorm2_isNormalized(nfkc, buf, n, &err) && U_SUCCESS(err);
}

// RFC 5893, applied when the text holds right-to-left characters.
bool bidiRule(const std::vector<UChar32>& cps) {
  bool rtl = false;
  for (UChar32 c : cps) {
    UCharDirection d = u_charDirection(c);
    rtl = rtl || d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC || d == U_ARABIC_NUMBER;
  }
  // Without right-to-left characters the rule is not applied, which is why "123user" passes
  // although it starts with a digit.
  if (!rtl || cps.empty()) return true;
  UCharDirection first = u_charDirection(cps.front());
  // The last character that is not a non-spacing mark.
  size_t end = cps.size();
  while (end > 0 && u_charDirection(cps[end - 1]) == U_DIR_NON_SPACING_MARK) end--;
  if (end == 0) return false;
  // Trailing marks were skipped, so a Hebrew letter with a vowel point is judged by the letter.
  UCharDirection last = u_charDirection(cps[end - 1]);
  if (first == U_RIGHT_TO_LEFT || first == U_RIGHT_TO_LEFT_ARABIC) {
    bool en = false, an = false;
    for (UChar32 c : cps) {
      switch (u_charDirection(c)) {
        case U_RIGHT_TO_LEFT: case U_RIGHT_TO_LEFT_ARABIC: case U_COMMON_NUMBER_SEPARATOR:
        case U_EUROPEAN_NUMBER_SEPARATOR: case U_EUROPEAN_NUMBER_TERMINATOR: case U_OTHER_NEUTRAL:
        case U_BOUNDARY_NEUTRAL: case U_DIR_NON_SPACING_MARK:
          break;
        case U_EUROPEAN_NUMBER: en = true; break;
        case U_ARABIC_NUMBER: an = true; break;
        default: return false;
      }
    }
    // European and Arabic-Indic digits may each appear in right-to-left text, but not together.
    if (en && an) return false;
    return last == U_RIGHT_TO_LEFT || last == U_RIGHT_TO_LEFT_ARABIC || last == U_EUROPEAN_NUMBER ||
           last == U_ARABIC_NUMBER;
  }
  if (first == U_LEFT_TO_RIGHT) {
    for (UChar32 c : cps) {
      switch (u_charDirection(c)) {
        case U_LEFT_TO_RIGHT: case U_EUROPEAN_NUMBER: case U_EUROPEAN_NUMBER_SEPARATOR:
        case U_COMMON_NUMBER_SEPARATOR: case U_EUROPEAN_NUMBER_TERMINATOR: case U_OTHER_NEUTRAL:
        case U_BOUNDARY_NEUTRAL: case U_DIR_NON_SPACING_MARK:
          break;
        default: return false;
      }
    }
    return last == U_LEFT_TO_RIGHT || last == U_EUROPEAN_NUMBER;
  }
  // The text starts with neither kind of letter, as "1" followed by a Hebrew letter does.
  return false;
}

}  // namespace

std::string Normalize(std::string_view name) {
  std::string_view trimmed = types::textops::TrimSpace(name);
  if (trimmed.empty()) return "";
  U16 text;
  if (!toUtf16(trimmed, text)) return "";
  UErrorCode err = U_ZERO_ERROR;
  const UNormalizer2* nfkc = unorm2_getNFKCInstance(&err);
  const UNormalizer2* nfc = unorm2_getNFCInstance(&err);
  if (U_FAILURE(err)) return "";

  // Width mapping: fullwidth and halfwidth forms to their decompositions.
  U16 mapped;
  // Only width variants are replaced. NFKC over the whole text would turn the Roman numeral U+2168
  // into plain "IX" and so hide it from identifierClass.
  for (UChar32 c : codePoints(text)) {
    int dt = u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE);
    if (dt == U_DT_WIDE || dt == U_DT_NARROW) {
      UChar buf[U16_MAX_LENGTH];
      int32_t n = 0;
      U16_APPEND_UNSAFE(buf, n, c);
      U16 one(buf, buf + n), wide;
      if (!normalize(nfkc, one, wide)) return "";
      mapped.insert(mapped.end(), wide.begin(), wide.end());
    } else {
      UChar buf[U16_MAX_LENGTH];
      int32_t n = 0;
      U16_APPEND_UNSAFE(buf, n, c);
      mapped.insert(mapped.end(), buf, buf + n);
    }
  }
  // Lower-casing.
  U16 lower(mapped.size() * 3 + 1);
  err = U_ZERO_ERROR;
  // Lower-casing can lengthen text, hence the buffer of three units per input unit; running out
  // would count as a failure and refuse the name.
  int32_t len = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), mapped.data(),
                             static_cast<int32_t>(mapped.size()), "", &err);
  if (U_FAILURE(err)) return "";
  lower.resize(static_cast<size_t>(len));
  U16 composed;
  // Composing comes last, so that "e" followed by U+0301 and the single character U+00E9 end as
  // the same text.
  if (!normalize(nfc, lower, composed) || composed.empty()) return "";
  std::vector<UChar32> cps = codePoints(composed);
  for (UChar32 c : cps) {
    if (!identifierClass(c, nfkc)) return "";
  }
  if (!bidiRule(cps)) return "";
  return toUtf8(composed);
}

}  // namespace morvelin::identity
