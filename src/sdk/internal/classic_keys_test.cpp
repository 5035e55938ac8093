/*
 * Checks that locking and unlocking a classic key's rotation each send one PUT to the account
 * service, with the item name as an encoded query value: "/ck/a" must arrive as "%2Fck%2Fa".
 */
#include <gtest/gtest.h>

#include "sdk/internal/management_forward_testing.h"

namespace morvelin::sdk::internal {
namespace {

using forwardtest::AsJson;

class ClassicKeys : public forwardtest::ForwardTest {};

TEST_F(ClassicKeys, EachOperationForwardsOneRequest) {
  Run({
      {"lock rotation", "LockClassicKeyRotation",
       [](AdminClient& c) { return AsJson(c.LockClassicKeyRotation("/ck/a")); }, "PUT",
       "/classic-key-rotation-lock", "item_name=%2Fck%2Fa", std::nullopt, "", {}},
      {"unlock rotation", "UnlockClassicKeyRotation",
       [](AdminClient& c) { return AsJson(c.UnlockClassicKeyRotation("/ck/a")); }, "PUT",
       "/classic-key-rotation-unlock", "item_name=%2Fck%2Fa", std::nullopt, "", {}},
  });
}

}  // namespace
}  // namespace morvelin::sdk::internal
