/*
 * Adds get-rotated-secret-value to the registry with a factory that builds a new command object
 * per call.
 */
#include "client/commands/items/get_rotated_secret_value.h"

#include "client/registry.h"

namespace morvelin::commands {

void RegisterGetRotatedSecretValue(client::Registry& r) {
  r.Register("get-rotated-secret-value", [] { return std::make_unique<GetRotatedSecretValue>(); });
}

}  // namespace morvelin::commands
