#include "infra/unicode_props/unicode_props.h"
#include "infra/fsutil/gate_streams.h"

#include <dlfcn.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unicode/uversion.h>


namespace morvelin::unicode_props {
namespace {

// ICU's functions carry its version in their names (u_charType_72, ...);
// the headers rename them, and the names are taken from the same macros.
#define MV_ICU_NAME2(x) #x
#define MV_ICU_NAME(x) MV_ICU_NAME2(x)

struct Icu {
  int8_t (*charType)(UChar32) = nullptr;
  UChar32 (*toLower)(UChar32) = nullptr;
  UChar32 (*foldCase)(UChar32, uint32_t) = nullptr;
  UChar32 (*prevBody)(const uint8_t*, int32_t, int32_t*, UChar32, UBool) = nullptr;
};

Icu loadIcu() {
  Icu icu;
  void* lib = fsutil::LoadSystemLibrary("libicuuc.so." U_ICU_VERSION_SHORT, RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) return icu;
  Icu found;
  found.charType = reinterpret_cast<decltype(found.charType)>(dlsym(lib, MV_ICU_NAME(u_charType)));
  found.toLower = reinterpret_cast<decltype(found.toLower)>(dlsym(lib, MV_ICU_NAME(u_tolower)));
  found.foldCase = reinterpret_cast<decltype(found.foldCase)>(dlsym(lib, MV_ICU_NAME(u_foldCase)));
  found.prevBody = reinterpret_cast<decltype(found.prevBody)>(dlsym(lib, MV_ICU_NAME(utf8_prevCharSafeBody)));
  // All or nothing: answers never mix ICU's tables with the ASCII fallback.
  if (found.charType && found.toLower && found.foldCase && found.prevBody) return found;
  return icu;
}

const Icu& icu() {
  static const Icu loaded = loadIcu();
  return loaded;
}

int8_t asciiCharType(UChar32 c) {
  if (c >= 'A' && c <= 'Z') return U_UPPERCASE_LETTER;
  if (c >= 'a' && c <= 'z') return U_LOWERCASE_LETTER;
  if (c >= '0' && c <= '9') return U_DECIMAL_DIGIT_NUMBER;
  if (c > ' ' && c < 0x7f) return U_OTHER_PUNCTUATION;  // symbols too
  return U_UNASSIGNED;
}

UChar32 asciiLower(UChar32 c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

}  // namespace

int8_t CharType(UChar32 c) { return icu().charType ? icu().charType(c) : asciiCharType(c); }

UChar32 ToLower(UChar32 c) { return icu().toLower ? icu().toLower(c) : asciiLower(c); }

UChar32 FoldCase(UChar32 c, uint32_t options) {
  return icu().foldCase ? icu().foldCase(c, options) : asciiLower(c);
}

UChar32 Utf8Prev(const uint8_t* s, int32_t start, int32_t* i) {
  UChar32 c = s[--*i];
  if (U8_IS_SINGLE(c)) return c;
  // As U8_PREV: a negative value for an ill-formed sequence.
  if (icu().prevBody) return icu().prevBody(s, start, i, c, -1);
  return -1;
}

bool IcuLoaded() { return icu().charType != nullptr; }

}  // namespace morvelin::unicode_props
