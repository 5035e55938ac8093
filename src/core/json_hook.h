// What a decoding hook (a type's UnmarshalJSON) may ask of the decoding it
// runs within, so that what it allocates is bounded as the decoder's own
// allocations are (json::DecodeBudget, json.h), and what a marshaler may
// ask of the encoding it runs within (EncodeInMarshalersPlace):
//
//   MORVELIN_TRY(size, json::MarshaledSize(v));
//   MORVELIN_TRY_VOID(json::ChargeWithinDecoding(json::HeldRoomOfText(size)));
//   MORVELIN_TRY(text, json::MarshalSized(v, size));
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "core/any.h"
#include "core/error.h"
#include "core/json.h"

namespace morvelin::json {

// The room HeldRoom counts for a string made to hold `length` characters.
size_t HeldRoomOfText(size_t length);

// From a decoding hook, before it allocates room its value keeps beside
// what decoding charged (a text it writes, say): counts `bytes` against the
// budget of the decoding the hook runs within, failing as decoding does
// past the bound (DecodeBudgetSpent). Outside a budgeted decoding nothing
// is counted. A hook whose type tells what it holds is given back what it
// charged once it returns, and charged what its value holds instead.
Result<void> ChargeWithinDecoding(size_t bytes);

// Marshal(v, opts) written into a string given the room of `size`
// characters from the start (MarshaledSize(v, opts)): the text's room is
// allocated once, at its size.
Result<std::string> MarshalSized(const Any& v, size_t size, const Options& opts = {});

// From a marshaler (a type's MarshalJSON) whose text is the encoding of
// another value `v`: has the encoding that called the marshaler on `self`
// write v in the marshaler's place as it encodes it (in pieces where it
// writes in pieces, escaped as Marshal's text is), rather than have the
// marshaler make that text whole first; its result is that of encoding v,
// and the text the marshaler then returns is not read. Nothing (nullopt)
// where no encoding called the marshaler on `self`, a value of its type S
// (a direct call): the
// marshaler makes its text itself.
std::optional<Result<void>> EncodeInMarshalersPlace(const void* self, const reflect::TypeInfo* selfType, const void* p,
                                                    const reflect::TypeInfo* t);
template <class S, class T>
std::optional<Result<void>> EncodeInMarshalersPlace(const S* self, const T& v) {
  return EncodeInMarshalersPlace(self, reflect::TypeOf<S>(), &v, reflect::TypeOf<T>());
}

}  // namespace morvelin::json
