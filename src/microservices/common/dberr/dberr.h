// The errors of the database model layer, and the tests of its not-found
// codes.
#pragma once

#include <cstdint>
#include <string>

#include "core/error.h"

namespace morvelin::dberr {

struct ModelsError {
  uint32_t ErrorCode = 0;
  std::string Description;
};

inline constexpr uint32_t kNotFound = 2;
inline constexpr uint32_t kRoleIdNotFound = 3;
inline constexpr uint32_t kTargetIdNotFound = 4;
inline constexpr uint32_t kAuthMethodIdNotFound = 5;

// An error value carrying a ModelsError; its text is the description.
Error NewModelsError(uint32_t code, std::string description);

// Only the error itself is looked at, never the errors wrapped inside it.
bool IsRoleIdNotFoundError(const Error& err);
bool IsAuthMethodIdNotFoundError(const Error& err);
bool IsTargetIdNotFoundError(const Error& err);
// Any of the not-found codes (2, 3, 5, 4).
bool IsNotFoundError(const Error& err);

}  // namespace morvelin::dberr
