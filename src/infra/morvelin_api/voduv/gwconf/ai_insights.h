// The "AiInsights" part: whether the gateway's AI features are on and which
// model targets they use: up to four entries, exactly one "default".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/any.h"
#include "core/error.h"
#include "core/reflect.h"
#include "infra/morvelin_api/voduv/gwconf/part.h"
#include "infra/types/text_types.h"

namespace morvelin::voduv {

struct AiModelRole : types::TextType {
  using TextType::TextType;
  bool IsValid() const { return *this == "default" || *this == "quorum"; }
};

}  // namespace morvelin::voduv

MORVELIN_TEXT_TYPE(morvelin::voduv::AiModelRole)

namespace morvelin::voduv {

inline constexpr size_t kMaxAiModels = 4;
inline constexpr size_t kMaxAiModelNameBytes = 256;

// Every error of the model list wraps this sentinel (compare with Is).
const Error& ErrInvalidAiModelConfiguration();
// Model-name errors also wrap this one.
const Error& ErrInvalidAiModelName();

Result<void> ValidateAiModelName(std::string_view model);

struct AiModelEntry {
  int64_t TargetId = 0;
  std::string TargetName;
  std::string Model;
  AiModelRole Role;
  std::string TargetType;
  std::string Provider;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(TargetId, R"(json:"target_id")");
    MV_FIELD(TargetName, R"(json:"target_name")");
    MV_FIELD(Model, R"(json:"model")");
    MV_FIELD(Role, R"(json:"role")");
    MV_FIELD(TargetType, R"(json:"target_type,omitempty")");
    MV_FIELD(Provider, R"(json:"provider,omitempty")");
  }
  // Same model name and target: equal ids when both are set, else equal
  // names once one leading "/" is dropped from each.
  bool SameModel(const AiModelEntry& other) const;
  Result<void> Validate() const;
  friend bool operator==(const AiModelEntry&, const AiModelEntry&) = default;
};

// One update of an entry; fields left zero or absent keep their values.
struct AiModelUpdate {
  int64_t TargetId = 0;
  std::string TargetName;
  std::string Model;
  int64_t NewTargetId = 0;
  std::string NewTargetName;
  std::string NewModel;
  std::optional<std::string> NewProvider;
  std::optional<std::string> NewTargetType;
  std::optional<AiModelRole> Role;
};

struct AiInsightsConfigPart {
  bool Enable = false;
  int64_t TargetId = 0;  // the older single-model form mirrors the default entry
  std::string TargetName;
  std::string Model;
  Nilable<std::vector<AiModelEntry>> Models;
  int64_t Version = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Enable, R"(json:"enable")");
    MV_FIELD(TargetId, R"(json:"target_id")");
    MV_FIELD(TargetName, R"(json:"target_name")");
    MV_FIELD(Model, R"(json:"model")");
    MV_FIELD(Models, R"(json:"models,omitempty")");
    MV_FIELD(Version, R"(json:"version,omitempty")");
  }
  Result<void> Scan(const Any& value) {
    return ScanRecord(value, *this, ScanAbsent::Reset, ScanEmpty::Reset);
  }

  // The list, or the older single model as a one-entry list (a copy).
  std::vector<AiModelEntry> EffectiveModels() const;
  // A normalised copy; the part is not changed.
  std::vector<AiModelEntry> PolicyModels() const;
  std::optional<AiModelEntry> DefaultModel() const;
  std::vector<AiModelEntry> QuorumModels() const;
  void Normalize();
  Result<void> Validate() const;
  bool EqualIgnoringVersion(const AiInsightsConfigPart& other) const;
  Result<void> AddModel(const AiModelEntry& entry);
  Result<void> UpdateModel(const AiModelUpdate& update);
  Result<void> DeleteModel(int64_t targetId, const std::string& targetName, const std::string& model);
  void SetEnable(bool enable) { Enable = enable; }

 private:
  bool HasLegacyEntry() const { return TargetId != 0 || !TargetName.empty(); }
  void SyncLegacyFields();
  Result<void> SetModels(std::vector<AiModelEntry> models);
};

}  // namespace morvelin::voduv

// The type descriptions of these records are compiled once, in ai_insights.cpp;
// every other unit calls them.
#define MORVELIN_VODUV_GWCONF_AI_INSIGHTS_RECORDS(X) \
  X(morvelin::voduv::AiModelEntry)                   \
  X(morvelin::voduv::AiInsightsConfigPart)
MORVELIN_VODUV_GWCONF_AI_INSIGHTS_RECORDS(MORVELIN_REFLECT_EXTERN)
