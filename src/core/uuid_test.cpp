/*
 * Draws 64 ids, matches each against the version 4 form, and checks that they all differ.
 */
#include "core/uuid.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace morvelin {
namespace {

TEST(UUIDv4, FormVersionVariantAndUniqueness) {
  const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    auto id = NewUUIDv4();
    ASSERT_TRUE(id) << id.error().Message();
    EXPECT_TRUE(std::regex_match(*id, form)) << *id;
    seen.insert(*id);
  }
  // The set drops duplicates, so a repeat would make it smaller.
  EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
}  // namespace morvelin
