// A value read as its JSON form shows it, in place: what Marshal would write
// of it (keys by the `json` tag, omitempty and omitzero members left out,
// embedded records promoted, an empty list or map held directly as null and
// through an Any or a pointer as [] or {}, bytes as their base64), walked by
// its members and elements without writing it as text:
//
//   const json::View v = json::View::Of(record);
//   if (auto data = v.Member("data"); data && data->Text() != nullptr) ...
//
// A type whose form is its own (a MarshalJSON hook) is read as the document
// its hook writes. A View refers to the value it was made from, which must
// outlive it and stay unchanged: a view of a temporary (View::Of(Any::Of(r)))
// does not compile, as it would outlive what it reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/any.h"
#include "core/reflect.h"

namespace morvelin::json {

class View {
 public:
  enum class Form : uint8_t { Null, Bool, Number, Text, List, Object };

  View() = default;  // null
  // The value at `p` of type `t`, as a record's member holds it.
  View(const void* p, const reflect::TypeInfo* t);
  // What an Any holds (null when it holds nothing).
  static View Of(const Any& v);
  static View Of(const Any&& v) = delete;

  Form form() const { return form_; }
  bool IsNull() const { return form_ == Form::Null; }
  // The text of a Text; nullptr for any other form.
  const std::string* Text() const;
  // The elements of a List, the members of an Object (0 for other forms).
  size_t Size() const;
  // The element at `i` of a List (i < Size()).
  View Element(size_t i) const;
  // The members of an Object as written: in a record's order, a map's by key.
  std::vector<std::pair<std::string, View>> Members() const;
  // The member of an Object written under `key`; nullopt where none is (or
  // where the value is no Object).
  std::optional<View> Member(std::string_view key) const;

 private:
  void Settle(const void* p, const reflect::TypeInfo* t, bool held, bool quoted);
  View Child(const void* p, const reflect::TypeInfo* t, bool quoted = false) const;

  Form form_ = Form::Null;
  const void* p_ = nullptr;
  const reflect::TypeInfo* t_ = nullptr;
  const std::string* text_ = nullptr;
  // What the view made to read the value (a hook's document, a computed
  // text, a zero value in an absent box), kept alive by every view into it.
  std::shared_ptr<const void> kept_;
};

}  // namespace morvelin::json
