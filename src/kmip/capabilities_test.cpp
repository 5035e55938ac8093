#include "kmip/capabilities.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvelin::kmip {
namespace {

TEST(KmipCapabilities, LowerCaseNamesGiveTheirCapabilityText) {
  struct Case {
    const char* name;
    std::optional<std::string> want;
  } cases[] = {
      {"deny", "deny"},
      {"get", "GET"},
      {"create_key_pair", "CREATE_KEY_PAIR"},
      {"signature_verify", "SIGNATURE_VERIFY"},
      {"export", "EXPORT"},
      {"rng_seed", "RNG_SEED"},
      {"GET", std::nullopt},  // only the lower-case form is a name
      {"bogus", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(CapabilityByName(c.name), c.want) << c.name;
}

TEST(KmipCapabilities, TheSupportedOnesAreFifteenDenyFirst) {
  std::vector<std::string> got(SupportedCapabilities().begin(), SupportedCapabilities().end());
  const std::vector<std::string> want{"deny",           "CREATE",   "CREATE_KEY_PAIR", "REGISTER",
                                      "REKEY",          "LOCATE",   "GET",             "GET_ATTRIBUTES",
                                      "ACTIVATE",       "REVOKE",   "DESTROY",         "ADD_ATTRIBUTE",
                                      "DELETE_ATTRIBUTE", "MODIFY_ATTRIBUTE", "GET_ATTRIBUTE_LIST"};
  EXPECT_EQ(got, want);
  // Each supported one is a known name.
  for (const auto& c : got) {
    std::string lower;
    for (char ch : c) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(CapabilityByName(lower), c);
  }
}

}  // namespace
}  // namespace morvelin::kmip
