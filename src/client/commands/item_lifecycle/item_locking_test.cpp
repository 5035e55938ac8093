#include "client/commands/item_lifecycle/item_locking.h"

#include <gtest/gtest.h>

#include "core/json.h"

namespace morvelin::commands {
namespace {

TEST(SetItemState, ProducerActionByState) {
  EXPECT_EQ(dsActionByState("Enabled").value(), "start");
  EXPECT_EQ(dsActionByState("Disabled").value(), "stop");
  ASSERT_FALSE(dsActionByState("enabled"));
  EXPECT_EQ(dsActionByState("enabled").error().Message(), "invalid state enabled");
}

}  // namespace
}  // namespace morvelin::commands
