// Converting a flag's text into a field value, by kind.
#include <cctype>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "cli/flags.h"
#include "core/strconv.h"

namespace morvelin::cli {

using reflect::Kind;

namespace {

// Go's reflect kind names, for the messages that name a kind.
std::string KindName(const reflect::TypeInfo* t) {
  switch (t->kind) {
    case Kind::Bool:
      return "bool";
    case Kind::Int:
    case Kind::Uint:
      return t->name;  // "int", "int64", "uint8", ...
    case Kind::Float:
      return "float" + std::to_string(t->bits);
    case Kind::String:
      return "string";
    case Kind::List:
      return "slice";
    case Kind::Map:
      return "map";
    case Kind::Pointer:
      return "ptr";
    case Kind::Any:
      return "interface";
    case Kind::Record:
    case Kind::Opaque:
      break;
  }
  // Records and opaque values leave the switch and share this name.
  return "struct";
}

// The width a field really has: our "int"/"unsigned" (bits 0) are 32 bits.
int Width(const reflect::TypeInfo* t) { return t->bits == 0 ? 32 : t->bits; }

// Parses at full 64-bit width first, then narrows, so text that is no number and a number too
// large for the field give different messages.
Result<void> SetInt(const reflect::TypeInfo* t, void* p, std::string_view s) {
  auto v = strconv::ParseInt(s, 10, 64);
  if (!v) return Fail("`{}' couldn't converted to an {}", strconv::EscapeUnprintable(s), "int");
  const int bits = Width(t);
  // A 64-bit field needs no further check, and computing its limits this way would overflow. For 8
  // bits, max is (1 << 7) - 1 = 127 and min is -128, so "200" parses but is refused.
  if (bits < 64) {
    const int64_t max = (int64_t{1} << (bits - 1)) - 1;
    const int64_t min = -max - 1;
    if (*v < min || *v > max) return Fail("value overflow");
  }
  t->setInt(p, *v);
  return {};
}

Result<void> SetUint(const reflect::TypeInfo* t, void* p, std::string_view s) {
  auto v = strconv::ParseUint(s, 10, 64);
  if (!v) return Fail("`{}' couldn't converted to an {}", strconv::EscapeUnprintable(s), "uint");
  const int bits = Width(t);
  // The width test must come first, since shifting a 64-bit value by 64 is undefined. With 8 bits
  // the limit is 256 - 1 = 255.
  if (bits < 64 && *v > (uint64_t{1} << bits) - 1) return Fail("value overflow");
  t->setUint(p, *v);
  return {};
}

Result<void> SetFloat(const reflect::TypeInfo* t, void* p, std::string_view s) {
  auto v = strconv::ParseFloat(s, 64);
  if (!v) return Fail("`{}' couldn't converted to a {}", strconv::EscapeUnprintable(s), "float");
  const double max = t->bits == 32 ? 3.4028234663852886e38 : std::numeric_limits<double>::max();
  // Written as a negated comparison so that NaN, which compares false with everything, is refused
  // along with infinity.
  if (!(std::fabs(*v) <= max)) return Fail("value overflow");
  t->setFloat(p, *v);
  return {};
}

// Gives a map value slot its zero value before it is converted again.
void ResetValue(const reflect::TypeInfo* t, void* p) {
  // Needed when a key is given twice: a pointer value with empty text is left untouched by the
  // conversion, so without the reset it would keep what the earlier entry stored.
  switch (t->kind) {
    case Kind::Bool:
      t->setBool(p, false);
      break;
    case Kind::Int:
      t->setInt(p, 0);
      break;
    case Kind::Uint:
      t->setUint(p, 0);
      break;
    case Kind::Float:
      t->setFloat(p, 0);
      break;
    case Kind::String:
      t->setString(p, std::string());
      break;
    case Kind::Pointer:
      t->reset(p);
      break;
    default:
      break;
  }
}

Result<void> SetMapEntry(const flag& fl, const reflect::TypeInfo* t, void* p, std::string_view s) {
  if (s.empty()) return Fail("empty key,val pair");
  std::string_view keyText = s;
  std::string_view valText;
  // Only the first separator splits. With "=" as separator, "a=b=c" gives key "a" and value "b=c";
  // a lone "a" is a key with an empty value, which a bool map reads as true.
  if (auto at = s.find(fl.tag.sep); at != std::string_view::npos) {
    keyText = s.substr(0, at);
    valText = s.substr(at + fl.tag.sep.size());
  }
  // The key is a temporary of a type known only at run time, so it is released through that type's
  // own deleter on every return path.
  std::unique_ptr<void, void (*)(void*)> key(t->newKey(), t->deleteKey);
  MORVELIN_TRY_VOID(setWithProperType(fl, t->key, key.get(), keyText, true));
  // A failed conversion fails the whole run, so the entry may be written in
  // place; it starts from the zero value like a fresh one.
  void* slot = t->slot(p, key.get());
  ResetValue(t->elem, slot);
  return setWithProperType(fl, t->elem, slot, valText, true);
}

}  // namespace

// Empty text means true, which lets a bool flag stand without a value. Words are matched
// regardless of case; otherwise an integer counts as true unless it is zero, so "-3" is true and
// "0" is false.
Result<bool> getBool(std::string_view s) {
  std::string lower(s);
  // The cast matters: std::tolower is undefined for a negative char.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "true" || lower == "yes" || lower == "y" || lower.empty()) return true;
  if (lower == "false" || lower == "none" || lower == "no" || lower == "not" || lower == "n") return false;
  if (auto v = strconv::ParseInt(lower, 10, 64); v) return *v != 0;
  return Fail("`{}' couldn't converted to a {}", strconv::EscapeUnprintable(lower), "bool");
}

// Tries three ways in order: the tag's own parser, the type's text decoder, then conversion by
// kind. Lists, maps and pointers call back into this function for the values they hold, with
// isSubField telling it that the value sits inside a list or map.
Result<void> setWithProperType(const flag& fl, const reflect::TypeInfo* t, void* p, std::string_view text,
                               bool isSubField) {
  // The tag's parser is for the field as a whole, so elements, keys and map values bypass it.
  if (!isSubField && fl.tag.parserCreator != nullptr) {
    std::unique_ptr<FlagParser> parser = (*fl.tag.parserCreator)(p, t);
    if (!parser) return Fail("unsupported type: {}", KindName(t));
    return parser->Parse(text);
  }
  if (t->decodeText != nullptr) return t->decodeText(p, text);

  switch (t->kind) {
    case Kind::Bool: {
      MORVELIN_TRY(b, getBool(text));
      t->setBool(p, b);
      return {};
    }
    case Kind::Int:
      return SetInt(t, p, text);
    case Kind::Uint:
      return SetUint(t, p, text);
    case Kind::Float:
      return SetFloat(t, p, text);
    case Kind::String:
      t->setString(p, std::string(text));
      return {};
    case Kind::List: {
      if (isSubField) return Fail("unsupported type {} as a sub field", KindName(t));
      const reflect::TypeInfo* et = t->elem;
      // Checked before append, so a nested list or map is refused without adding an element.
      if (et->kind == Kind::List || et->kind == Kind::Map)
        return Fail("unsupported type {} as a sub field", KindName(et));
      // One call adds one element: "1" and then "2" on an int list leave 1, 2.
      return setWithProperType(fl, et, t->append(p), text, true);
    }
    case Kind::Map:
      if (isSubField) return Fail("unsupported type {} as a sub field", KindName(t));
      return SetMapEntry(fl, t, p, text);
    case Kind::Pointer:
      // Empty text leaves the pointer as it was, so a null one stays null instead of pointing at a
      // zero value.
      if (text.empty()) return {};
      // isSubField is passed on unchanged, so a pointer to a list works as a field but is refused
      // as an element.
      return setWithProperType(fl, t->elem, t->emplace(p), text, isSubField);
    default:
      return Fail("unsupported type: {}", KindName(t));
  }
}

}  // namespace morvelin::cli
