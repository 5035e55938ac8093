#include <gtest/gtest.h>

#include <memory>

#include "core/json.h"
#include "infra/log/log.h"
#include "infra/log/testing.h"
#include "remote/op/onepass.h"

namespace morvelin::op {
namespace {

OnePassItem Item(const std::string& json) {
  OnePassItem item;
  auto decoded = parseResponse(json, item);
  EXPECT_TRUE(decoded.has_value()) << decoded.error().Message();
  return item;
}

TEST(ToImporterSecret, LoginWithCustomLabelsHistoryAndNote) {
  const std::string note(2000, 'n');
  OnePassItem item = Item(R"({
    "id": "item-1", "title": "Mail", "category": "LOGIN", "tags": ["t1", "t2"],
    "updated_at": "2024-05-01T14:00:00Z",
    "urls": [{"href": "https://a.example"}, {"primary": true, "href": "https://b.example"}],
    "sections": [{"id": "s1", "label": "Security"}, {"id": "s2", "label": "Other"}],
    "fields": [
      {"id": "username", "type": "STRING", "value": "alice"},
      {"id": "password", "type": "CONCEALED", "value": "current",
       "password_details": {"history": ["oldest", "older"]}},
      {"id": "notesPlain", "type": "STRING", "value": ")" + note + R"("},
      {"id": "k1", "type": "CONCEALED", "label": "API key", "value": "first"},
      {"id": "k2", "type": "CONCEALED", "label": "API key", "value": "second"},
      {"id": "otp1", "type": "OTP", "label": "one-time password", "section": {"id": "s1"}, "value": "otpauth://a"},
      {"id": "otp2", "type": "OTP", "label": "one-time password", "section": {"id": "s2"}, "value": "otpauth://b"},
      {"id": "pin", "type": "STRING", "value": 1234},
      {"id": "", "label": "", "value": "dropped"}
    ]})");
  auto secret = item.ToImporterSecret(types::ItemAccessibility(2));
  ASSERT_TRUE(secret.has_value()) << secret.error().Message();
  EXPECT_EQ(secret->SubType, "password");
  EXPECT_EQ(secret->Tags, (std::vector<std::string>{"t1", "t2"}));
  EXPECT_EQ(secret->LastUpdated.FormatRFC3339(), "2024-05-01T14:00:00Z");
  EXPECT_EQ(secret->ItemAccessibility.value, 2);
  EXPECT_EQ(secret->Metadata, std::string(1024, 'n'));
  ASSERT_TRUE(secret->ItemAttributes.has_value());
  const auto& info = *secret->ItemAttributes;
  EXPECT_EQ(info.StaticSecretInfo->Username, "alice");
  EXPECT_EQ(info.StaticSecretInfo->Websites, (std::vector<std::string>{"https://a.example", "https://b.example"}));
  ASSERT_TRUE(info.ImporterInfo.has_value());
  EXPECT_EQ(info.ImporterInfo->ExternalItemId, "item-1");
  EXPECT_EQ(info.ImporterInfo->Version, 2);
  EXPECT_EQ(info.DisplayMetadata,
            R"J({"fields":[{"label":"API key"},{"label":"API key (1)"},{"label":"otpauth"},)J"
            R"J({"label":"one-time password"},{"label":"pin"}]})J");

  auto payload = [](const std::string& password) {
    return "{\n    \"API key\": \"first\",\n    \"API key (1)\": \"second\",\n"
           "    \"one-time password\": \"otpauth://b\",\n    \"otpauth\": \"otpauth://a\",\n"
           "    \"password\": \"" + password + "\",\n    \"pin\": 1234\n}";
  };
  ASSERT_EQ(secret->Versions.size(), 3u);
  EXPECT_EQ(secret->Versions[0].Version, "1");
  EXPECT_EQ(secret->Versions[0].Value, payload("oldest"));
  EXPECT_EQ(secret->Versions[1].Version, "2");
  EXPECT_EQ(secret->Versions[1].Value, payload("older"));
  EXPECT_EQ(secret->Versions[2].Version, "3");
  EXPECT_EQ(secret->Versions[2].Value, payload("current"));
}

TEST(ToImporterSecret, PasswordWithoutExtrasHasNullDisplayFields) {
  OnePassItem item = Item(R"({"id":"p","category":"PASSWORD","fields":[{"id":"password"}]})");
  auto secret = item.ToImporterSecret({});
  ASSERT_TRUE(secret.has_value()) << secret.error().Message();
  EXPECT_EQ(secret->ItemAttributes->DisplayMetadata, R"({"fields":null})");
  EXPECT_TRUE(secret->ItemAttributes->StaticSecretInfo->Websites.empty());
  ASSERT_EQ(secret->Versions.size(), 1u);
  EXPECT_EQ(secret->Versions[0].Value, "{\n    \"password\": null\n}");
  EXPECT_EQ(secret->Versions[0].Version, "1");
}

TEST(ToImporterSecret, Failures) {
  struct Case {
    std::string json, error;
  };
  const std::vector<Case> cases = {
      {R"({"category":"LOGIN","fields":[{"id":"username","value":5}]})", "username hold unexpected value=5"},
      {R"({"category":"LOGIN","fields":[{"id":"notesPlain","value":["a"]}]})", "notesPlain hold unexpected value=[a]"},
      {R"({"category":"CREDIT_CARD","fields":[]})", "category of type=CREDIT_CARD, is not supported"},
  };
  for (const auto& c : cases) {
    auto item = Item(c.json);
    auto secret = item.ToImporterSecret({});
    ASSERT_FALSE(secret.has_value()) << c.json;
    EXPECT_EQ(secret.error().Message(), c.error);
  }
}

TEST(ToImporterSecret, SecureNoteJsonTextBecomesAnObject) {
  OnePassItem item = Item(R"({"id":"n","category":"SECURE_NOTE","fields":[
    {"id":"notesPlain","type":"STRING","purpose":"NOTES","label":"notesPlain","value":"{\"k\": \"v\"}"},
    {"id":"plain","type":"STRING","value":"[1,2]"},
    {"id":"nul","type":"STRING","value":"null","section":{"id":"s"}}]})");
  auto secret = item.ToImporterSecret({});
  ASSERT_TRUE(secret.has_value()) << secret.error().Message();
  EXPECT_EQ(secret->SubType, "generic");
  ASSERT_EQ(secret->Versions.size(), 1u);
  EXPECT_EQ(secret->Versions[0].Version, "1");
  EXPECT_EQ(secret->Versions[0].Value, R"([
    {
        "id": "notesPlain",
        "type": "STRING",
        "purpose": "NOTES",
        "label": "notesPlain",
        "password_details": {},
        "value": {
            "k": "v"
        }
    },
    {
        "id": "plain",
        "type": "STRING",
        "password_details": {},
        "value": "[1,2]"
    },
    {
        "id": "nul",
        "section": {
            "id": "s"
        },
        "type": "STRING",
        "password_details": {},
        "value": null
    }
])");
}

TEST(SaveCustomLabel, HundredLabelsAtMost) {
  AnyMap values;
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(saveCustomLabel(values, "x", Any::Of(std::string("v"))).has_value());
  EXPECT_TRUE(values.contains("x (99)"));
  auto full = saveCustomLabel(values, "x", Any::Of(std::string("v")));
  ASSERT_FALSE(full.has_value());
  EXPECT_EQ(full.error().Message(), "reach max allowed labels of 100, unable to find free labels");
}

TEST(ToImporterSecret, FieldWithoutFreeLabelIsDroppedAndLogged) {
  std::string fields;
  for (int i = 0; i < 101; ++i) fields += R"({"id":"f)" + std::to_string(i) + R"(","label":"x","value":"v"},)";
  fields.pop_back();
  OnePassItem item = Item(R"({"category":"LOGIN","fields":[)" + fields + "]}");
  auto logger = std::make_shared<log::testing::RecordingLogger>();
  auto previous = log::GetLogger();
  log::SetLogger(logger);
  auto secret = item.ToImporterSecret({});
  log::SetLogger(previous);
  ASSERT_TRUE(secret.has_value());
  EXPECT_TRUE(logger->Has("INFO: [onepassword-migration] error on save custom label: reach max allowed labels of 100"));
}

TEST(GetValue, SectionAndFieldLabels) {
  OnePassItem item = Item(R"({"sections":[{"id":"s1","label":"Security"},{"id":"s2","label":"Other"}],
    "fields":[
      {"id":"a","label":"one-time password","section":{"id":"s2"},"value":"other"},
      {"id":"b","label":"one-time password","section":{"id":"s1"},"value":"secure"},
      {"id":"c","label":"a.b.c","value":"dotted"},
      {"id":"d","label":"plain","value":"free"}]})");
  auto text = [](const Any& a) { return a.As<std::string>() ? *a.As<std::string>() : std::string("<nil>"); };
  EXPECT_EQ(text(item.GetValue("Security.one-time password")), "secure");
  EXPECT_EQ(text(item.GetValue("one-time password")), "other");
  EXPECT_EQ(text(item.GetValue("a.b.c")), "dotted");
  EXPECT_EQ(text(item.GetValue("Security.plain")), "free");  // a field outside sections is not skipped
  EXPECT_EQ(text(item.GetValue("missing")), "<nil>");
  EXPECT_EQ(text(OnePassItem{}.GetValue("x")), "<nil>");
}

}  // namespace
}  // namespace morvelin::op
