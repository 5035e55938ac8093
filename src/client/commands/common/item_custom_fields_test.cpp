#include "client/commands/common/item_custom_fields.h"

#include <gtest/gtest.h>

#include "sdk/testing/client_stub.h"

namespace morvelin::commands {
namespace {

types::AccountCustomField def(int64_t id, std::string name, bool required) {
  types::AccountCustomField d;
  d.ID = id;
  d.Name = std::move(name);
  d.Required = required;
  return d;
}

class ItemCustomFieldsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetAccountCustomFieldsLister([this](sdk::Client*, const std::string& object,
                                        const std::string& type) -> Result<types::ListAccountCustomFieldOutput> {
      asked.push_back(object + "/" + type);
      return defs;
    });
  }
  void TearDown() override { SetAccountCustomFieldsLister(nullptr); }

  types::ListAccountCustomFieldOutput defs;
  std::vector<std::string> asked;
};

TEST_F(ItemCustomFieldsTest, NoDefinitionsAndNoFieldsSendsNothing) {
  auto r = ValidateAndCollectItemCustomFieldsInput(nullptr, "STATIC_SECRET", {}, {});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->empty());
  EXPECT_EQ(asked, std::vector<std::string>{"ITEM/STATIC_SECRET"});

  auto e = ValidateAndCollectItemCustomFieldsInput(nullptr, "STATIC_SECRET", {{"a", "1"}}, {});
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().Message(), "no custom fields are available for item type: STATIC_SECRET");
}

TEST_F(ItemCustomFieldsTest, CheckedAgainstTheAccountsDefinitions) {
  defs = {def(7, "owner", true), def(8, "note", false)};
  struct Case {
    std::map<std::string, std::string> input;
    std::string message;  // "" when accepted
  };
  const std::vector<Case> cases = {
      {{}, "missing required custom field(s): owner"},
      {{{"owner", ""}}, "required custom field 'owner' value cannot be empty"},
      {{{"Owner", "x"}}, "custom field with name 'Owner' is not available for this item type"},
      {{{"owner", "me"}, {"note", ""}}, ""},
  };
  for (const auto& c : cases) {
    auto r = ValidateAndCollectItemCustomFieldsInput(nullptr, "STATIC_SECRET", c.input, {});
    if (c.message.empty()) {
      ASSERT_TRUE(r) << r.error().Message();
      ASSERT_EQ(r->size(), 2u);
      for (const auto& d : *r) {
        EXPECT_EQ(d.ID, 0);
        EXPECT_EQ(d.FieldID, d.Name == "owner" ? 7 : 8);
        EXPECT_EQ(d.Value, d.Name == "owner" ? "me" : "");
        EXPECT_EQ(d.Required, d.Name == "owner");
      }
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Message(), c.message);
    }
  }
}

TEST_F(ItemCustomFieldsTest, UpdateKeepsTheItemsCurrentFields) {
  types::ItemCustomFieldsDetails owner{1, 7, "owner", "me", true};
  types::ItemCustomFieldsDetails note{2, 8, "note", "old", false};
  auto r = ValidateAndCollectItemCustomFieldsInput(nullptr, "STATIC_SECRET", {{"note", "new"}}, {owner, note});
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_TRUE(asked.empty());  // the item's list is the source of the definitions
  ASSERT_EQ(r->size(), 2u);
  std::map<std::string, std::string> values;
  for (const auto& d : *r) values[d.Name] = d.Value;
  EXPECT_EQ(values, (std::map<std::string, std::string>{{"note", "new"}, {"owner", "me"}}));

  auto e = ValidateAndCollectItemCustomFieldsInput(nullptr, "STATIC_SECRET", {{"other", "x"}}, {owner});
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().Message(), "custom field with name 'other' is not available for this item type");
}

// Without another lister the account's definitions come from the platform.
class DefinitionsPlatform : public sdk::testing::ClientStub {
 public:
  std::vector<std::string> asked;
  Result<std::optional<types::ListAccountCustomFieldOutput>> ListAccountCustomFields(
      const std::string& object, const std::string& objectType) override {
    asked.push_back(object + "/" + objectType);
    return std::optional<types::ListAccountCustomFieldOutput>({def(5, "team", false)});
  }
};

TEST(ItemCustomFieldsDefaultLister, AsksThePlatformForTheDefinitions) {
  SetAccountCustomFieldsLister(nullptr);
  DefinitionsPlatform platform;
  auto r = ValidateAndCollectItemCustomFieldsInput(&platform, "TOKENIZER", {{"team", "blue"}}, {});
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(platform.asked, std::vector<std::string>{"ITEM/TOKENIZER"});
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].FieldID, 5);
  EXPECT_EQ((*r)[0].Value, "blue");

  auto e = ValidateAndCollectItemCustomFieldsInput(&platform, "TOKENIZER", {{"Team", "x"}}, {});
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().Message(), "custom field with name 'Team' is not available for this item type");
}

}  // namespace
}  // namespace morvelin::commands
