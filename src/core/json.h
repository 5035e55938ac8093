// JSON over reflection, with the output, the rules and the error texts of
// Go's encoding/json:
//
//   MORVELIN_TRY(text, json::Marshal(item));          // compact
//   MORVELIN_TRY(out, json::MarshalIndent(item, "", "  "));
//   MORVELIN_TRY_VOID(json::Unmarshal(body, item));
//   json::DecodeBudget budget(64 << 20);              // at most 64 MiB held
//   MORVELIN_TRY_VOID(json::Unmarshal(body, page, budget));
//
// Records are written field by field in declaration order, keyed by the
// `json` tag (or the declared name), with omitempty, omitzero, "-" and
// ",string"; embedded records are promoted. Decoding matches keys
// case-insensitively, ignores unknown keys and merges into existing values.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/any.h"
#include "core/error.h"
#include "core/reflect.h"

namespace morvelin::json {

struct Options {
  // Write < > & as \u003c \u003e \u0026 (and U+2028/9 as escapes).
  bool escapeHTML = true;
};

Result<std::string> MarshalValue(const void* p, const reflect::TypeInfo* t, const Options& opts = {});
Result<std::string> MarshalIndentValue(const void* p, const reflect::TypeInfo* t, std::string_view prefix,
                                       std::string_view indent, const Options& opts = {});

// What decoding may hold, in bytes, charged before the decoder allocates:
// the room of every list's elements as the list grows, each map entry, each
// box or shared target made present, each string's own room beside the
// record that holds it, each dynamic value. A hook's own decoding
// (UnmarshalJSON calling Unmarshal) charges the same budget as it
// allocates, and so does the hook's text, which it may keep. A hook whose
// type tells what it holds (`size_t HeldBytes() const`, with HeldRoom below)
// is charged that once it returns, what its temporaries held given back:
// the budget counts what the decoded value holds, not what decoding it
// allocated on the way. One budget may
// serve several decodings one after another (the pages of one listing):
// what each holds adds up. Past the bound decoding stops with "json: the
// decoded value would hold more than <bound> bytes", whose payload is
// DecodeBudgetSpent; the value is then partly filled and should be dropped.
class DecodeBudget {
 public:
  explicit DecodeBudget(size_t bound) : bound_(bound) {}
  // Counts n bytes more; false (nothing counted) when they do not fit.
  bool Charge(size_t n) {
    if (n > bound_ - held_) return false;
    held_ += n;
    return true;
  }
  // Gives back bytes charged for room that was let go again.
  void Refund(size_t n) { held_ -= n < held_ ? n : held_; }
  size_t Held() const { return held_; }
  size_t Bound() const { return bound_; }

 private:
  size_t bound_;
  size_t held_ = 0;
};
struct DecodeBudgetSpent {
  size_t bound = 0;
};

// The heap room a value holds as a budget counts it, for a hook's
// HeldBytes: a string's characters past its inline room; a map of texts'
// nodes with the room of their texts.
size_t HeldRoom(const std::string& s);
size_t HeldRoom(const std::map<std::string, std::string>& m);

// With a budget, or none (nullptr: the budget of a decoding this one runs
// within, from a hook, if any; else no bound).
Result<void> UnmarshalValue(std::string_view data, void* p, const reflect::TypeInfo* t,
                            DecodeBudget* budget = nullptr);

template <class T>
Result<std::string> Marshal(const T& v, const Options& opts = {}) {
  return MarshalValue(&v, reflect::TypeOf<T>(), opts);
}
template <class T>
Result<std::string> MarshalIndent(const T& v, std::string_view prefix, std::string_view indent,
                                  const Options& opts = {}) {
  return MarshalIndentValue(&v, reflect::TypeOf<T>(), prefix, indent, opts);
}
// The length of Marshal(v, opts), counted without writing the text for
// Go's dynamic forms (nothing, bool, string, Number, AnyList, AnyMap);
// a value of any other type is marshalled to be measured. Fails where
// Marshal fails.
Result<size_t> MarshaledSize(const Any& v, const Options& opts = {});
Result<size_t> MarshaledSize(const AnyMap& m, const Options& opts = {});
template <class T>
Result<void> Unmarshal(std::string_view data, T& v) {
  return UnmarshalValue(data, &v, reflect::TypeOf<T>());
}
template <class T>
Result<void> Unmarshal(std::string_view data, T& v, DecodeBudget& budget) {
  return UnmarshalValue(data, &v, reflect::TypeOf<T>(), &budget);
}
// Decodes into Go's dynamic forms (bool, double, string, AnyList, AnyMap).
Result<Any> ParseAny(std::string_view data);

// A number carried as its decimal text and written as it stands (Go's
// json.Number): a BIGINT past 2^53 or a DECIMAL(38,10) keeps every digit,
// with no trip through a double. Its %v text is the digits; empty text is
// written as 0, text that is no JSON number fails the encoding.
struct Number {
  std::string text;
  Result<std::string> MarshalJSON() const;
  std::string GoString() const { return text; }
  bool operator==(const Number&) const = default;
};
// Whether s is a JSON number ("-0.5e3"; not "+1", ".5", "NaN").
bool IsNumber(std::string_view s);

// Syntax check with Go's error texts.
bool Valid(std::string_view data);
Result<void> Validate(std::string_view data);
// Go's json.Compact / json.Indent (the input must be valid JSON).
Result<std::string> Compact(std::string_view data);
Result<std::string> Indent(std::string_view data, std::string_view prefix, std::string_view indent);
// A JSON string literal of s, as the encoder writes it.
std::string QuoteString(std::string_view s, bool escapeHTML = true);
// QuoteString(s, escapeHTML).size(), without building the literal.
size_t QuotedSize(std::string_view s, bool escapeHTML = true);

// Error payloads, found with As<...>(err).
struct SyntaxError {
  std::string msg;
  int64_t offset = 0;  // bytes read before the error
};
struct UnmarshalTypeError {
  std::string value;   // "string", "number", "number 300", "bool", "array", "object"
  std::string type;    // Go type name of the target
  std::string record;  // record name, when inside one
  std::string field;   // dotted JSON path of the field
  int64_t offset = 0;
};
struct UnsupportedValueError {
  std::string str;  // "NaN", "+Inf", "-Inf"
};

}  // namespace morvelin::json
