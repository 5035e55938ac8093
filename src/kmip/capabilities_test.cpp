#include "kmip/capabilities.h"

#include <gtest/gtest.h>

#include <bit>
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

namespace morvelin::kmip {
namespace {

TEST(KmipCapabilities, EachNameHasItsOwnBit) {
  struct Case {
    const char* name;
    uint64_t mask;
  } cases[] = {
      {"deny", 0x1},          {"CREATE", 0x2},           {"GET", 0x400},
      {"ACTIVATE", 0x40000},  {"ENCRYPT", 0x80000000},   {"DECRYPT", 0x100000000},
      {"EXPORT", 0x80000000000},
  };
  for (const auto& c : cases) EXPECT_EQ(CapabilityMask(c.name), c.mask) << c.name;
  EXPECT_EQ(OperationMask("deny"), std::nullopt);
  EXPECT_EQ(OperationMask("GET"), 0x400u);
  EXPECT_EQ(CapabilityMask("get"), std::nullopt);
  EXPECT_EQ(CapabilityMask("DENY"), std::nullopt);

  EXPECT_EQ(CapabilityCount(), 44u);
  EXPECT_EQ(OperationCount(), 43u);
  uint64_t seen = 0;
  for (auto op : OperationNames()) {
    auto m = OperationMask(op);
    ASSERT_TRUE(m) << op;
    EXPECT_EQ(std::popcount(*m), 1) << op;
    EXPECT_EQ(seen & *m, 0u) << op << " shares a bit";
    seen |= *m;
    std::string lower;
    for (char ch : op) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(CapabilityByName(lower), std::string(op));
  }
  EXPECT_EQ(seen & 1u, 0u);
  EXPECT_EQ(seen >> 44, 0u);
}

TEST(KmipAuthorizationError, PrintsItsTextAloneAndIsFoundInAChain) {
  auto refusal = NewAuthorizationError("client c1 may not GET /kmip/data/k");
  EXPECT_EQ(refusal.Message(), "client c1 may not GET /kmip/data/k");
  auto wrapped = Wrapf(refusal, "authorization failed: {}");
  const auto* found = As<AuthorizationError>(wrapped);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Error(), "client c1 may not GET /kmip/data/k");
  EXPECT_EQ(As<AuthorizationError>(Errorf("other")), nullptr);
  EXPECT_EQ(ErrUnknownClient().Message(), "unknown client");
  EXPECT_EQ(ErrInvalidMetadata().Message(), "invalid metadata");
}

}  // namespace
}  // namespace morvelin::kmip
