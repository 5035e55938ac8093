/*
 * Keeps the error as one object, so callers can compare identity.
 */
#include "targets/user_payload.h"

namespace morvelin::targets {

const Error& ErrInvalidUserPayload() {
  static const Error e("invalid user payload");
  return e;
}

}  // namespace morvelin::targets
