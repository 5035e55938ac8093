// A fault that input cannot cause (a broken invariant of our own state): the
// request that meets it ends as an internal failure. It travels as an error
// value carrying this payload; the request handler turns it into its
// internal-error reply.
#pragma once

#include <string>

#include "core/error.h"

namespace morvelin::utils {

struct FatalError {
  std::string Message;  // what the caller is told
};

inline Error NewFatalError(Error inner, std::string message) {
  FatalError payload{message};
  return Error::WithPayload(std::move(message), std::move(payload), std::move(inner));
}

inline bool IsFatalError(const Error& err) { return err.As<FatalError>() != nullptr; }

}  // namespace morvelin::utils
