// Small shapes shared by the hand-written client operations.
#pragma once

#include <utility>

#include "core/error.h"

namespace morvelin::sdk::internal {

// An empty result record on success, the error as it came otherwise.
template <class Out, class R>
Result<Out> emptyOnSuccess(R&& r) {
  if (!r) return Fail(std::move(r).error());
  return Out{};
}

}  // namespace morvelin::sdk::internal
