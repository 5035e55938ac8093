// The client's customer fragments: loading (and reusing the process-wide
// stored set), the availability check and the ephemeral value per key type.
#include <gtest/gtest.h>

#include <string>

#include "infra/crypto_ex/adapter.h"
#include "sdk/internal/client_impl.h"

namespace morvelin::sdk::internal {
namespace {

using customer_fragment::CustomerFragmentConfig;

// Builds a fragments document that keeps the order of the pairs, which matters because the hash
// depends on it.
std::shared_ptr<CustomerFragmentsConfigJson> docOf(std::vector<std::pair<std::string, std::string>> frags) {
  auto doc = std::make_shared<CustomerFragmentsConfigJson>();
  for (auto& [id, value] : frags) {
    CustomerFragmentConfig cf;
    cf.Id = id;
    cf.Value = value;
    cf.FragmentType = "standard";
    doc->Fragments.push_back(cf);
  }
  return doc;
}

// Every call draws 64 fresh random bytes, so two fragments, or two versions of one, differ in
// value.
std::string randomValue() {
  return crypto_ex::Base64Encode(crypto_ex::SharedCryptoAdapter().Rand()->GenerateRandomBytes(64).value());
}

// Creates a client with static credentials and local addresses. On failure it records the error
// and returns null, so callers check the pointer before going on.
std::shared_ptr<ClientImpl> newClient(std::shared_ptr<CustomerFragmentsConfigJson> doc) {
  Credentials creds;
  creds.DUZAccessCredentials = "duz-creds";
  creds.Expiry = 4102444800;
  auto c = NewClient(NewConfig(
      "http://127.0.0.1:9",
      {WithStaticCreds(creds, "p-static"), WithAuthURL("http://127.0.0.1:9"), WithCustomerFragments(doc)}));
  // The streamed message is evaluated only when the check fails, so error() is not called on a
  // good result.
  EXPECT_TRUE(c.has_value()) << c.error().Message();
  return c ? std::dynamic_pointer_cast<ClientImpl>(*c) : nullptr;
}

class CustomerFragments : public ::testing::Test {
 protected:
  // The stored set outlives a test, so it is emptied to keep later clients from picking up these
  // fragments.
  void TearDown() override { customer_fragment::SetStoredCustomerFragments({}); }
};

TEST_F(CustomerFragments, StoredSetIsReusedForTheSameDocument) {
  const std::string v1 = randomValue(), v2 = randomValue();
  auto stored = docOf({{"cf-1", v1}, {"cf-2", v2}});
  auto loaded = customer_fragment::InitCustomerFragments(stored->Fragments, nullptr);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().Message();
  // Stores the loaded fragments under the hash of their document, the pair that
  // initCustomerFragments compares with a new document.
  customer_fragment::SetStoredCustomerFragments({*loaded, customer_fragment::CalcCFHash(stored->Fragments)});
  // Kept as a pointer because reuse is judged by object identity: a reload would give an equal
  // fragment in a new object.
  const auto storedCf1 = loaded->at("cf-1");

  struct Case {
    const char* name;
    std::shared_ptr<CustomerFragmentsConfigJson> doc;
    bool reused;  // the stored fragment object is the one the client holds
  };
  // The hash covers the whole document. Changing only cf-2 also replaces the cf-1 object, and the
  // same two fragments in reverse order count as a different document.
  const Case cases[] = {
      {"same document", docOf({{"cf-1", v1}, {"cf-2", v2}}), true},
      {"no document", nullptr, true},
      {"no fragments", docOf({}), true},
      {"another value", docOf({{"cf-1", v1}, {"cf-2", randomValue()}}), false},
      {"another order", docOf({{"cf-2", v2}, {"cf-1", v1}}), false},
  };
  for (const auto& k : cases) {
    auto c = newClient(k.doc);
    ASSERT_NE(c, nullptr) << k.name;
    ASSERT_NE(c->GetCustomerFragment("cf-1"), nullptr) << k.name;
    EXPECT_EQ(c->GetCustomerFragment("cf-1") == storedCf1, k.reused) << k.name;
    // The client keeps the very document it was given, even a null or empty one, when its
    // fragments come from the stored set.
    EXPECT_EQ(c->GetCustomerFragments(), k.doc) << k.name;
  }
}

TEST_F(CustomerFragments, AvailabilityAndEphemeralValue) {
  auto c = newClient(docOf({{"cf-1", randomValue()}}));
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->verifyCustomerFragmentAvailable("").has_value());
  EXPECT_TRUE(c->verifyCustomerFragmentAvailable("cf-1").has_value());
  auto missing = c->verifyCustomerFragmentAvailable("cf-9");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Message(),
            "customer fragment cf-9 is required for this operation but not available");

  EXPECT_TRUE(c->extractCFEphemeralVal("", "AES256GCM").value().empty());
  struct Case {
    const char* keyType;
    size_t size;
  };
  // For RSA the length is that of the modulus, 2048 / 8 = 256 bytes. AES256SIV needs 64 because
  // SIV mode uses two 32-byte keys. An unknown type is not an error and yields no bytes.
  for (const Case& k : {Case{"AES128GCM", 16}, Case{"AES256GCM", 32}, Case{"AES256SIV", 64},
                        Case{"RSA2048", 256}, Case{"RSA4096", 512}, Case{"UNKNOWN", 0}}) {
    auto v = c->extractCFEphemeralVal("cf-1", k.keyType);
    ASSERT_TRUE(v.has_value()) << k.keyType << ": " << v.error().Message();
    EXPECT_EQ(v->size(), k.size) << k.keyType;
  }
  EXPECT_EQ(c->extractCFEphemeralVal("cf-9", "AES256GCM").error().Message(),
            "customer fragment cf-9 is required for this operation but not available");

  // A document that does not load leaves the client as it was.
  auto before = c->GetCustomerFragments();
  // The bad document names only cf-2, so finding cf-1 afterwards shows that the old map was kept
  // along with the old document.
  auto bad = docOf({{"cf-2", "not base64!"}});
  EXPECT_FALSE(c->SetCustomerFragments(bad).has_value());
  EXPECT_EQ(c->GetCustomerFragments(), before);
  EXPECT_NE(c->GetCustomerFragment("cf-1"), nullptr);
}

}  // namespace
}  // namespace morvelin::sdk::internal
