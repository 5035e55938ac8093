/*
 * Checks that used objects go to the headers or to the recorder but not to both, and pins the
 * access words and message lifetimes.
 */
#include "infra/morvelin_api/common/usage.h"

#include <gtest/gtest.h>

namespace morvelin::common {
namespace {

TEST(Usage, HeadersWithoutRecorder) {
  http_ex::Header h;
  AddTransactionObjectUsage(nullptr, h, "ROLE", "7");
  AddTransactionObjectUsage(nullptr, h, "ITEM", "9");
  AddTransactionObjectUsage(nullptr, h, "ROLE", "8");
  // Lower-case role is not the type ROLE, so it joins ITEM-9 under the object header and keeps its
  // spelling as role-1.
  AddTransactionObjectUsage(nullptr, h, "role", "1");
  EXPECT_EQ(h["Morvelin-Transaction-Role-Usage"], (std::vector<std::string>{"ROLE-7", "ROLE-8"}));
  EXPECT_EQ(h["Morvelin-Transaction-Object-Usage"], (std::vector<std::string>{"ITEM-9", "role-1"}));
}

TEST(Usage, RecorderTakesEntriesInOrder) {
  UsageRecorder rec;
  http_ex::Header h;
  AddTransactionObjectUsage(&rec, h, "ROLE", "1");
  AddTransactionObjectUsage(&rec, h, "ITEM", "2");
  EXPECT_TRUE(h.empty());
  auto e = rec.Entries();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].ObjectType + e[0].ObjectId + e[1].ObjectType + e[1].ObjectId, "ROLE1ITEM2");
}

TEST(Usage, AccessModesAndLifetimes) {
  for (auto [mode, has] : std::vector<std::pair<std::string, bool>>{
           {"none", false}, {"", false}, {"self", true}, {"scoped", true}, {"all", true}, {"ALL", false}}) {
    // Words are matched exactly: the empty mode and upper-case ALL give no access.
    EXPECT_EQ(AccessMode{mode}.HasAccess(), has) << mode;
  }
  EXPECT_EQ(MessageLifetime("ds"), Seconds(120));
  EXPECT_EQ(MessageLifetime("morvelinOperation"), Seconds(900));
  // This type has no rule of its own and falls to the default of 86400 seconds.
  EXPECT_EQ(MessageLifetime("userNotify"), Hours(24));
  EXPECT_EQ(MessageLifetime("tvxRevoke"), Seconds(120));
  EXPECT_EQ(MessageLifetime("other"), Hours(24));
}

}  // namespace
}  // namespace morvelin::common
