/*
 * Runs a table of flag texts through the create and update functions side by side and requires the
 * same outcome from both. Rows that must fail compare the error text; the others rebuild a small
 * JSON text from the filled fields and compare that.
 */
#include "client/commands/common/lock_on_read.h"

#include <gtest/gtest.h>

#include "core/json.h"

namespace morvelin::commands {
namespace {

TEST(LockOnRead, FlagTextsFillTheRequestOrFail) {
  struct Case {
    std::string lockOnRead, rotateOnUnlock, lockTTL;
    std::string json;  // the request's three keys as sent
    // A non-empty text marks a row that must fail; its json is then not looked at.
    std::string err;
  } cases[] = {
      {"", "", "", "{}", ""},
      {"true", "0", "120", R"({"lock_on_read":true,"rotate_on_unlock":false,"lock_ttl":120})", ""},
      {"yes", "", "", "", "yes is not a valid value for lock-on-read"},
      {"", "maybe", "", "", "maybe is not a valid value for rotate-on-unlock"},
      {"", "", "0", "", "lock TTL must be between 1 and 2880 minutes (default 60)"},
      {"", "", "2881", "", "lock TTL must be between 1 and 2880 minutes (default 60)"},
      {"", "", "60m", "", "60m is not a valid value for lock-ttl"},
      {"", "", "2880", R"({"lock_ttl":2880})", ""},
  };
  for (const auto& c : cases) {
    types::CreateRotatedSecretInput create;
    types::UpdateRotatedSecretValueInput update;
    auto r1 = applyLockOnReadToCreateInput(&create, c.lockOnRead, c.rotateOnUnlock, c.lockTTL);
    auto r2 = applyLockOnReadToUpdateInput(&update, c.lockOnRead, c.rotateOnUnlock, c.lockTTL);
    if (!c.err.empty()) {
      ASSERT_FALSE(r1) << c.lockTTL;
      EXPECT_EQ(r1.error().Message(), c.err);
      ASSERT_FALSE(r2);
      EXPECT_EQ(r2.error().Message(), c.err);
      continue;
    }
    ASSERT_TRUE(r1) << r1.error().Message();
    ASSERT_TRUE(r2) << r2.error().Message();
    // Absent and false are different answers: an empty text must leave the field unset.
    for (const auto* opt : {&create.LockOnRead, &update.LockOnRead})
      EXPECT_EQ(opt->has_value(), !c.lockOnRead.empty());
    std::string got = "{";
    auto add = [&](const char* key, const std::string& v) {
      // The size is 1 while only the brace is there, so the first key gets no comma, whichever
      // field it is.
      got += (got.size() > 1 ? "," : "") + std::string("\"") + key + "\":" + v;
    };
    if (create.LockOnRead) add("lock_on_read", *create.LockOnRead ? "true" : "false");
    if (create.RotateOnUnlock) add("rotate_on_unlock", *create.RotateOnUnlock ? "true" : "false");
    if (create.LockTTL) add("lock_ttl", std::to_string(*create.LockTTL));
    EXPECT_EQ(got + "}", c.json);
    // The JSON came from create alone, so update is held against it field by field.
    EXPECT_EQ(update.LockTTL, create.LockTTL);
    EXPECT_EQ(update.RotateOnUnlock, create.RotateOnUnlock);
  }
  // No request: nothing to fill, no error.
  EXPECT_TRUE(applyLockOnReadToCreateInput(nullptr, "bad", "bad", "bad"));
}

}  // namespace
}  // namespace morvelin::commands
