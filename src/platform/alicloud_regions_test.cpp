/*
 * Pins how regions are normalized, validated and quoted in errors, and how many are accepted.
 */
#include "platform/alicloud_regions.h"

#include <gtest/gtest.h>

namespace morvelin::platform::alicloud {
namespace {

TEST(AliCloudRegions, ValidateRegion) {
  // An empty err means the region must pass; otherwise the whole message has to match, quoting and
  // escapes included.
  struct Case {
    std::string region, err;
  } cases[] = {
      {"", ""},
      {"  \t", ""},
      {"cn-hangzhou", ""},
      {" CN-Zhengzhou-JVA ", ""},
      {"me-central-1", ""},
      {"cn-mars", "invalid AliCloud region \"cn-mars\""},
      {" EU-West-9 ", "invalid AliCloud region \" EU-West-9 \""},
      {"cn-\"x", "invalid AliCloud region \"cn-\\\"x\""},
  };
  for (const auto& c : cases) {
    auto r = ValidateRegion(c.region);
    EXPECT_EQ(r ? "" : r.error().Message(), c.err) << c.region;
  }
  // Adding or removing a region fails here until the count is changed as well.
  EXPECT_EQ(AcceptedRegions().size(), 36u);
  EXPECT_EQ(NormalizeAliCloudRegion("  AP-SouthEast-1\n"), "ap-southeast-1");
}

}  // namespace
}  // namespace morvelin::platform::alicloud
