// Go's %v, %+v, %q and %T texts for reflected values, and the glue that lets
// fmt messages use them:
//
//   Errorf("unknown unit {} in duration {}", Q(unit), Q(text));
//   Errorf("unexpected value {}", V(record));
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/any.h"
#include "core/reflect.h"

namespace morvelin {
namespace gofmt {

// %v: bools, numbers (floats in the shortest %g form), strings as they are,
// lists `[a b]`, maps `map[k:v]` (sorted keys), records `{v1 v2}`, references
// to records/lists/maps `&{...}`, absent values `<nil>`, a GoString() hook's
// text. Go prints the address of a reference to a scalar; we print the
// pointee, which is what a reader of a message wants.
std::string FormatV(const void* p, const reflect::TypeInfo* t);
// %+v: like %v, records as `{Name:v1 Age:v2}`.
std::string FormatPlusV(const void* p, const reflect::TypeInfo* t);
std::string FormatV(const Any& a);
std::string FormatPlusV(const Any& a);
// %T of a dynamic value: "string", "float64", "map[string]interface {}",
// "<nil>" for nothing.
std::string TypeName(const Any& a);
// %q of a list of strings: ["a" "b"].
std::string QuoteList(const std::vector<std::string>& list);

}  // namespace gofmt

// %v of any reflected value, for fmt's "{}".
template <class T>
std::string V(const T& v) {
  if constexpr (std::is_same_v<T, Any>) {
    return gofmt::FormatV(v);
  } else {
    return gofmt::FormatV(&v, reflect::TypeOf<T>());
  }
}
inline std::string V(const Error& e) { return e.Message(); }
// %v of a value a peer sent (a decoded reply), as a message quotes it:
// whole up to 1 KiB, else cut as CutServerText cuts a server's text, and
// escaped, so that an error about a large reply is never itself large.
std::string ReceivedV(const Any& a);
inline std::string_view V(const char* s) { return s; }
inline std::string_view V(std::string_view s) { return s; }
// %+v.
template <class T>
std::string PlusV(const T& v) {
  if constexpr (std::is_same_v<T, Any>) {
    return gofmt::FormatPlusV(v);
  } else {
    return gofmt::FormatPlusV(&v, reflect::TypeOf<T>());
  }
}
// %q of a string or a list of strings.
std::string Q(std::string_view s);
inline std::string Q(const char* s) { return Q(std::string_view(s)); }
inline std::string Q(const std::string& s) { return Q(std::string_view(s)); }
std::string Q(const std::vector<std::string>& list);
}  // namespace morvelin
