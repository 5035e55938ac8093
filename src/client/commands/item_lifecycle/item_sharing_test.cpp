#include "client/commands/item_lifecycle/item_sharing.h"

#include <gtest/gtest.h>

namespace morvelin::commands {
namespace {

// Lists the items given and answers reads with fixed values.
class stubUnwrapClient : public unwrapClient {
 public:
  std::vector<types::Item> items;
  std::vector<std::string> reads;  // "secret <name>" / "rotated <name>"

  Result<types::GetRotatedSecretValueOutput> GetRotatedSecretValue(
      const types::GetRotatedSecretValueInput& in) override {
    reads.push_back("rotated " + in.Name + " " + in.RequestedHttpMethod);
    types::GetRotatedSecretValueOutput out;
    out.Value.Username = "u";
    out.Value.Password = "p\"w";
    return out;
  }
  Result<types::GetSecretValueOutput> GetSecretValue(const types::GetSecretValueInput& in) override {
    reads.push_back("secret " + in.Name + " " + in.RequestedHttpMethod + (in.UnwrapToken ? " unwrap" : ""));
    types::GetSecretValueOutput out;
    out.Value = "v";
    return out;
  }
  Result<types::ListItemsOutput> ListItems(const types::ListItemsInput& in) override {
    EXPECT_EQ(in.ItemTypes.size(), 2u);
    types::ListItemsOutput out;
    out.Items = items;
    return out;
  }
};

types::Item item(const std::string& name, const std::string& type) {
  types::Item it;
  it.ItemName = name;
  it.ItemType = types::ItemType(type);
  return it;
}

TEST(UnwrapToken, TheOneSharedSecretByType) {
  struct Case {
    std::vector<types::Item> items;
    std::string value, err, read;
  } cases[] = {
      {{item("/s", "STATIC_SECRET")}, "v", "", "secret /s POST unwrap"},
      {{item("/r", "ROTATED_SECRET")}, R"({"username":"u","password":"p\"w"})", "", "rotated /r POST"},
      {{}, "", "token is not shared with a secret", ""},
      {{item("/a", "STATIC_SECRET"), item("/b", "STATIC_SECRET")}, "", "token is not shared with a secret", ""},
      {{item("/k", "CLASSIC_KEY")}, "", "token is not shared with a secret", ""},
  };
  for (const auto& c : cases) {
    stubUnwrapClient stub;
    stub.items = c.items;
    auto got = fetchSharedItemValue(stub);
    if (c.err.empty()) {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(*got, c.value);
      ASSERT_EQ(stub.reads.size(), 1u);
      EXPECT_EQ(stub.reads[0], c.read);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Message(), c.err);
      EXPECT_TRUE(stub.reads.empty());
    }
  }
}

}  // namespace
}  // namespace morvelin::commands
