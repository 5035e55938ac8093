#include "infra/morvelin_api/voduv/gwconf/ai_insights.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "infra/morvelin_api/voduv/gwconf/test_util.h"

namespace morvelin::voduv {
namespace {

const std::string kPrefix = "invalid ai model configuration: ";

AiModelEntry E(int64_t id, const std::string& name, const std::string& model, const std::string& role,
               const std::string& type = "", const std::string& provider = "") {
  return AiModelEntry{id, name, model, AiModelRole(role), type, provider};
}

AiInsightsConfigPart WithList(std::vector<AiModelEntry> list) {
  AiInsightsConfigPart p;
  p.Models.value = std::move(list);
  return p;
}

std::vector<std::string> Names(const std::vector<AiModelEntry>& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e.Model + "/" + e.Role);
  return out;
}

void ExpectError(const Result<void>& r, const std::string& want, bool nameError = false) {
  ASSERT_FALSE(r) << "expected: " << want;
  EXPECT_EQ(r.error().Message(), want);
  EXPECT_TRUE(Is(r.error(), ErrInvalidAiModelConfiguration()));
  EXPECT_EQ(Is(r.error(), ErrInvalidAiModelName()), nameError);
}

TEST(AiModelEntry, ValidateAndNames) {
  const std::string nameErr = kPrefix + "ai model entry: invalid model name: ";
  struct Case {
    AiModelEntry e;
    std::string want;  // empty: valid
    bool nameError;
  };
  for (const auto& c : std::vector<Case>{
           {E(0, "", "m", "quorum"), kPrefix + "ai model entry: target id or target name is required", false},
           {E(1, "", "", "quorum"), kPrefix + "ai model entry: model is required", false},
           {E(1, "", "", "default"), "", false},
           {E(1, "", "my model", "quorum", "custom-llm"),
            nameErr + "only letters, digits and the characters . _ : / @ + - are allowed", true},
           {E(1, "", "my model", "quorum", "openai"), "", false},
           {E(1, "", std::string(257, 'a'), "quorum", "custom-llm"), nameErr + "at most 256 bytes, got 257",
            true},
           {E(1, "", std::string(256, 'a'), "quorum", "custom-llm"), "", false},
           {E(1, "", "org/m:1@v+x-y_z.q", "quorum", "custom-llm"), "", false},
           {E(1, "", "m", "Quorum"),
            kPrefix + R"(ai model entry: role must be "default" or "quorum", got "Quorum")", false},
           {E(1, "", "m", ""), kPrefix + R"(ai model entry: role must be "default" or "quorum", got "")",
            false},
       }) {
    auto r = c.e.Validate();
    if (c.want.empty()) {
      EXPECT_TRUE(r) << c.e.Model << ": " << r.error().Message();
    } else {
      ExpectError(r, c.want, c.nameError);
    }
  }
  ExpectError(ValidateAiModelName(""), nameErr + "model name is required", true);
  EXPECT_FALSE(AiModelRole("Default").IsValid());
  EXPECT_TRUE(AiModelRole("quorum").IsValid());
}

TEST(AiModelEntry, SameModel) {
  struct Case {
    AiModelEntry a, b;
    bool want;
  };
  for (const auto& c : std::vector<Case>{
           {E(7, "n", "m", "default"), E(8, "n", "m", "quorum"), false},
           {E(7, "/a", "m", "default"), E(0, "a", "m", "quorum"), true},
           {E(0, "/llm/a", "m", "default"), E(0, "llm/a", "m", "quorum", "x", "p"), true},
           {E(0, "//x", "m", "default"), E(0, "x", "m", "quorum"), false},
           {E(7, "a", "m", "default"), E(7, "b", "m2", "quorum"), false},
       }) {
    EXPECT_EQ(c.a.SameModel(c.b), c.want) << c.a.TargetName << " vs " << c.b.TargetName;
  }
}

TEST(AiInsightsConfigPart, LegacyFormAndNormalize) {
  AiInsightsConfigPart legacy;
  legacy.TargetName = "/llm/t1";
  legacy.Model = "m1";
  auto eff = legacy.EffectiveModels();
  ASSERT_EQ(eff.size(), 1u);
  EXPECT_EQ(eff[0].Role, "default");
  EXPECT_TRUE(legacy.Validate());
  legacy.Normalize();
  ASSERT_TRUE(legacy.Models.value);
  EXPECT_EQ(legacy.Models.value->size(), 1u);

  AiInsightsConfigPart modelOnly;
  modelOnly.Model = "m1";
  EXPECT_TRUE(modelOnly.EffectiveModels().empty());
  modelOnly.Normalize();
  EXPECT_EQ(modelOnly.Model, "");

  auto twoDefaults = WithList({E(1, "a", "A", "default"), E(2, "b", "B", "default")});
  ExpectError(twoDefaults.Validate(),
              kPrefix + R"(ai models: exactly one model must be marked "default", got 2)");
  twoDefaults.Normalize();
  EXPECT_EQ(Names(*twoDefaults.Models.value), (std::vector<std::string>{"A/default", "B/quorum"}));
  EXPECT_TRUE(twoDefaults.Validate());

  auto noDefault = WithList({E(1, "a", "A", "quorum"), E(2, "b", "B", "quorum")});
  noDefault.Normalize();
  EXPECT_EQ(noDefault.Models.value->front().Role, "default");

  auto lastDefault =
      WithList({E(1, "a", "A", "quorum"), E(2, "b", "B", "quorum"), E(3, "c", "C", "default")});
  EXPECT_EQ(Names(lastDefault.PolicyModels()),
            (std::vector<std::string>{"C/default", "A/quorum", "B/quorum"}));
  EXPECT_EQ(lastDefault.Models.value->front().Model, "A");  // the part itself is unchanged
  lastDefault.Normalize();
  EXPECT_EQ(lastDefault.TargetId, 3);
  EXPECT_EQ(lastDefault.Model, "C");

  auto five = WithList(
      {E(1, "", "", "x"), E(2, "", "", "x"), E(3, "", "", "x"), E(4, "", "", "x"), E(5, "", "", "x")});
  ExpectError(five.Validate(), kPrefix + "ai models: at most 4 models may be configured, got 5");

  auto dup = WithList({E(7, "/a", "m", "default"), E(0, "a", "m", "quorum")});
  ExpectError(dup.Validate(), kPrefix + R"(ai models: duplicate entry for target "a" model "m")");
}

TEST(AiInsightsConfigPart, AddModel) {
  AiInsightsConfigPart p;
  ExpectError(p.AddModel(E(1, "t", "", "")), kPrefix + "ai model entry: model is required");
  ASSERT_TRUE(p.AddModel(E(1, "t1", "m1", "quorum")));
  EXPECT_EQ(Names(*p.Models.value), (std::vector<std::string>{"m1/default"}));
  EXPECT_EQ(p.TargetId, 1);
  ExpectError(p.AddModel(E(1, "other", "m1", "")),
              kPrefix + R"(ai models: target "other" model "m1" is already configured)");
  ASSERT_TRUE(p.AddModel(E(2, "t2", "m2", "")));
  ASSERT_TRUE(p.AddModel(E(3, "t3", "m3", "default")));
  EXPECT_EQ(Names(*p.Models.value), (std::vector<std::string>{"m3/default", "m1/quorum", "m2/quorum"}));
  EXPECT_EQ(p.Model, "m3");
  ASSERT_TRUE(p.AddModel(E(4, "t4", "m4", "")));
  ExpectError(p.AddModel(E(5, "t5", "m5", "")), kPrefix + "ai models: at most 4 models may be configured");
}

TEST(AiInsightsConfigPart, UpdateModel) {
  auto p = WithList({E(1, "d", "D", "default", "", "prov"), E(2, "q", "Q", "quorum")});
  AiModelUpdate demote{1, "d", "D", 0, "", "", std::nullopt, std::nullopt, AiModelRole("quorum")};
  ExpectError(p.UpdateModel(demote),
              kPrefix + "ai models: cannot demote the default model; promote another model instead");

  AiModelUpdate promote{2, "q", "Q", 0, "", "", std::nullopt, std::nullopt, AiModelRole("default")};
  ASSERT_TRUE(p.UpdateModel(promote));
  EXPECT_EQ(Names(*p.Models.value), (std::vector<std::string>{"Q/default", "D/quorum"}));
  EXPECT_EQ(p.TargetName, "q");

  AiModelUpdate keepProvider{1, "d", "D", 0, "", "D2", std::nullopt, std::nullopt, std::nullopt};
  ASSERT_TRUE(p.UpdateModel(keepProvider));
  EXPECT_EQ(p.Models.value->at(1).Provider, "prov");
  EXPECT_EQ(p.Models.value->at(1).Model, "D2");
  AiModelUpdate clearProvider{1, "d", "D2", 0, "", "", std::string(), std::nullopt, std::nullopt};
  ASSERT_TRUE(p.UpdateModel(clearProvider));
  EXPECT_EQ(p.Models.value->at(1).Provider, "");

  AiModelUpdate missing{9, "z", "Z", 0, "", "", std::nullopt, std::nullopt, std::nullopt};
  ExpectError(p.UpdateModel(missing), kPrefix + R"(ai models: no configured entry for target "z" model "Z")");
  AiModelUpdate badRole{1, "d", "D2", 0, "", "", std::nullopt, std::nullopt, AiModelRole("lead")};
  ExpectError(p.UpdateModel(badRole),
              kPrefix + R"(ai model entry: role must be "default" or "quorum", got "lead")");
  AiModelUpdate clash{1, "d", "D2", 2, "", "Q", std::nullopt, std::nullopt, std::nullopt};
  ExpectError(p.UpdateModel(clash), kPrefix + R"(ai models: target "d" model "Q" is already configured)");
}

TEST(AiInsightsConfigPart, DeleteModel) {
  auto p = WithList({E(1, "d", "D", "default"), E(2, "q1", "Q1", "quorum"), E(3, "q2", "Q2", "quorum")});
  ASSERT_TRUE(p.DeleteModel(1, "d", "D"));
  EXPECT_EQ(Names(*p.Models.value), (std::vector<std::string>{"Q1/default", "Q2/quorum"}));
  EXPECT_EQ(p.TargetId, 2);
  EXPECT_EQ(p.TargetName, "q1");
  EXPECT_EQ(p.Model, "Q1");
  ExpectError(p.DeleteModel(1, "d", "D"),
              kPrefix + R"(ai models: no configured entry for target "d" model "D")");
  ASSERT_TRUE(p.DeleteModel(0, "/q1", "Q1"));
  ASSERT_TRUE(p.DeleteModel(3, "q2", "Q2"));
  EXPECT_TRUE(p.Models.IsZero());
  EXPECT_EQ(p.TargetId, 0);
  EXPECT_EQ(p.Model, "");
  EXPECT_TRUE(p.Validate());
}

TEST(AiInsightsConfigPart, EqualityScanAndJson) {
  auto a = WithList({E(1, "d", "D", "default")});
  auto b = a;
  b.Version = 9;
  EXPECT_TRUE(a.EqualIgnoringVersion(b));
  AiInsightsConfigPart missing, empty;
  empty.Models.value.emplace();
  EXPECT_FALSE(missing.EqualIgnoringVersion(empty));

  AiInsightsConfigPart scanned;
  ASSERT_TRUE(scanned.Scan(testing::StoredBytes(R"({"enable":true,"models":[],"version":3})")));
  EXPECT_TRUE(scanned.Models.value.has_value());
  auto out = json::Marshal(scanned);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, R"({"enable":true,"target_id":0,"target_name":"","model":"","version":3})");
  ASSERT_TRUE(scanned.Scan(Any()));
  EXPECT_FALSE(scanned.Enable);
  EXPECT_EQ(scanned.Version, 0);

  auto out2 = json::Marshal(a);
  ASSERT_TRUE(out2);
  EXPECT_EQ(*out2, R"({"enable":false,"target_id":0,"target_name":"","model":"",)"
                   R"("models":[{"target_id":1,"target_name":"d","model":"D","role":"default"}]})");
}

}  // namespace
}  // namespace morvelin::voduv
