// What a decoding hook (a type's UnmarshalJSON) may ask of the decoding it
// runs within, so that what it allocates is bounded as the decoder's own
// allocations are (json::DecodeBudget, json.h):
//
//   MORVELIN_TRY(size, json::MarshaledSize(v));
//   MORVELIN_TRY_VOID(json::ChargeWithinDecoding(json::HeldRoomOfText(size)));
//   MORVELIN_TRY(text, json::MarshalSized(v, size));
#pragma once

#include <cstddef>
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

}  // namespace morvelin::json
