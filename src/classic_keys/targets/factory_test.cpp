/*
 * Tests for the store factory, run without any network call because building a manager only checks
 * its inputs. The helpers target() and key() make the smallest inputs that satisfy the
 * constructors, and the cases then vary one thing at a time. createTargetKMSWrapper is tested for
 * its key type table and for passing constructor errors on, while NewTargetKMS is also called
 * directly, which leaves the table out of the result.
 */
#include "classic_keys/targets/factory.h"

#include <gtest/gtest.h>

namespace morvelin::kms {
namespace {

// The name "t1" is fixed because the expected error texts quote it. No credentials are filled in,
// so a manager built from this target can be constructed and asked about its properties only.
types::GetTargetDetailsOutput target(const std::string& type) {
  types::GetTargetDetailsOutput t;
  t.Value.emplace();
  t.Target.emplace();
  t.Target->TargetName = "t1";
  t.Target->TargetType = types::TargetType(type);
  return t;
}

// One attribute map serves all the stores, each reading just its own names. Purpose and algorithm
// follow the key type because the gcp constructor checks them against it: EC256 gets
// EC_SIGN_P256_SHA256, and RSA2048 falls through to the RSA default.
types::ClassicKeyDetailsInfo key(const std::string& type) {
  types::ClassicKeyDetailsInfo k;
  k.KeyType = types::ClassicKeyType(type);
  k.TargetAliasHelper = "helper";
  // Enough for every store's constructor.
  k.ClassicKeyAttributes = {{"vault-name", {"v"}},
                            {"project-id", {"p"}},
                            {"location-id", {"l"}},
                            {"keyring-name", {"r"}},
                            {"purpose", {type.starts_with("AES") ? "ENCRYPT_DECRYPT" : "ASYMMETRIC_SIGN"}},
                            {"algorithm", {type == "AES256GCM" ? "GOOGLE_SYMMETRIC_ENCRYPTION"
                                           : type == "EC256"  ? "EC_SIGN_P256_SHA256"
                                                              : "RSA_SIGN_PSS_2048_SHA256"}},
                            {"salesforce-tenant-secret-type", {"Data"}}};
  return k;
}

// The lower-case "aes256gcm", the upper-case "AWS" and the empty target type show that both
// lookups compare exactly.
TEST(TargetKMSWrapper, KeyTypesEachStoreAccepts) {
  struct Case {
    const char* target;
    const char* keyType;
    bool accepted;
  } cases[] = {
      {"aws", "AES256GCM", true},     {"aws", "RSA2048", false},       {"aws", "aes256gcm", false},
      {"azure", "RSA1024", true},     {"azure", "EC521", true},        {"azure", "AES256GCM", false},
      {"gcp", "RSA1024", false},      {"gcp", "AES256GCM", true},      {"gcp", "RSA2048", true},
      {"gcp", "EC256", true},         {"salesforce", "AES256GCM", true}, {"salesforce", "RSA2048", false},
      {"ssh", "AES256GCM", false},    {"AWS", "AES256GCM", false},     {"", "AES256GCM", false},
  };
  for (const auto& c : cases) {
    auto m = createTargetKMSWrapper(target(c.target), {}, key(c.keyType));
    if (c.accepted) {
      // The streamed text is evaluated only when the expectation fails, so error() is not called
      // on a successful result.
      EXPECT_TRUE(m) << c.target << "/" << c.keyType << ": " << m.error().Message();
    } else {
      ASSERT_FALSE(m) << c.target << "/" << c.keyType;
      EXPECT_EQ(m.error().Message(), fmt::format("Classic key of type {} not supported by target t1 of type {}",
                                                 c.keyType, c.target));
    }
  }
}

TEST(TargetKMSWrapper, ConstructorErrorsComeBackUnchanged) {
  auto k = key("RSA2048");
  k.ClassicKeyAttributes.erase("vault-name");
  auto m = createTargetKMSWrapper(target("azure"), {}, k);
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().Message(), "cannot create azure kms, missing vault name");
}

TEST(NewTargetKMS, TargetTypeIsExact) {
  for (const char* t : {"AWS", "Azure", "gcp ", "salesForce", "ssh"}) {
    // The type string is passed directly, so the refusal comes from the factory's own comparison;
    // "gcp " with its trailing space shows that nothing is trimmed.
    auto m = NewTargetKMS(t, target(t), "h", "AES256GCM", key("AES256GCM").ClassicKeyAttributes, {});
    ASSERT_FALSE(m) << t;
    EXPECT_EQ(m.error().Message(), fmt::format("Target type {} not supported", t));
  }
}

TEST(NewTargetKMS, RollbackAndAttributeDefaults) {
  types::Item item;
  item.ItemGeneralInfo->ClassicKeyInfo->ClassicKeyAttributes = key("AES256GCM").ClassicKeyAttributes;
  struct Case {
    const char* target;
    const char* keyType;
    bool rollback;
    std::vector<std::string> removed;
  } cases[] = {
      {"aws", "AES256GCM", true, {}},
      {"azure", "RSA2048", true, {"vault-name", "key-operations"}},
      {"gcp", "AES256GCM", true, {"project-id", "location-id", "keyring-name", "purpose", "algorithm"}},
      {"salesforce", "AES256GCM", false, {"salesforce-tenant-secret-type"}},
  };
  for (const auto& c : cases) {
    auto m = createTargetKMSWrapper(target(c.target), {}, key(c.keyType));
    ASSERT_TRUE(m) << c.target << ": " << m.error().Message();
    EXPECT_EQ((*m)->RollbackSupported(), c.rollback) << c.target;
    types::Item copy = item;
    copy.ItemGeneralInfo->ClassicKeyInfo->ClassicKeyAttributes["key-operations"] = {"sign"};
    copy.ItemGeneralInfo->ClassicKeyInfo->ClassicKeyAttributes["protection-level"] = {"HARDWARE"};
    // The snapshot is taken after the two extra attributes are added, so the comparison also
    // catches a store that removes too much. For gcp, "key-operations" and "protection-level" must
    // both survive.
    auto before = copy.ItemGeneralInfo->ClassicKeyInfo->ClassicKeyAttributes;
    (*m)->RemoveTargetAttributes(copy);
    for (const auto& name : c.removed) before.erase(name);
    EXPECT_EQ(copy.ItemGeneralInfo->ClassicKeyInfo->ClassicKeyAttributes, before) << c.target;
  }
}

}  // namespace
}  // namespace morvelin::kms
