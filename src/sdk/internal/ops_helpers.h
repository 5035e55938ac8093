// Small shapes shared by the hand-written client operations.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/error.h"

namespace morvelin::sdk::internal {

// An empty result record on success, the error as it came otherwise.
template <class Out, class R>
Result<Out> emptyOnSuccess(R&& r) {
  if (!r) return Fail(std::move(r).error());
  return Out{};
}

// Tags travel to the account service as one comma-joined text.
inline std::string joinTags(const std::vector<std::string>& tags) {
  return fmt::format("{}", fmt::join(tags, ","));
}

// The bcrypt ("$2b$", cost 10) hash of a password or client secret.
Result<std::string> bcryptHash(std::string_view password);

}  // namespace morvelin::sdk::internal
