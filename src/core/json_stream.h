// Indented JSON written to a stream as it is made, for output so large that
// holding its indented text whole would cost more than the value itself;
// and a list kept as its encoded text, for a list whose elements come a
// part at a time and are let go once encoded.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/reflect.h"

namespace morvelin::json {

// The text MarshalIndentValue gives, written to `w` in pieces; nothing is
// written when the value cannot be encoded.
Result<void> WriteIndentValue(std::ostream& w, const void* p, const reflect::TypeInfo* t, std::string_view prefix,
                              std::string_view indent, const Options& opts = {});

// A JSON list held as the compact text of its elements, each encoded as it
// is appended (with HTML escaping, as Marshal writes it), in pieces of some
// 64 KiB each: the room of a list of records is then that of its text, and
// a large element's text is never one room of its own. Where it stands in
// a value the encoder writes that text as the list's, piece by piece, so
// WriteIndentValue indents and writes each as it comes; as a marshaler's
// text would be, it stays as it was escaped whatever the encoding's
// Options. An empty one is a nil list: null, and empty for omitempty.
class EncodedList {
 public:
  // Encodes the value as the list's next element; nothing of it is kept
  // when it cannot be encoded.
  Result<void> Append(const void* p, const reflect::TypeInfo* t);
  template <class T>
  Result<void> Append(const T& v) {
    return Append(&v, reflect::TypeOf<T>());
  }

  size_t size() const { return count_; }
  bool IsZero() const { return count_ == 0; }
  // The elements' text, the commas between them included, the brackets
  // left out.
  const std::vector<std::string>& Pieces() const { return pieces_; }
  // The list's text whole, for a caller that asks a marshaler for it.
  Result<std::string> MarshalJSON() const;

 private:
  void Keep(std::string_view text);

  std::vector<std::string> pieces_;
  size_t count_ = 0;
};

}  // namespace morvelin::json
