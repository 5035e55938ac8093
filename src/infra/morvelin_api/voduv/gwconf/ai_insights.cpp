#include "infra/morvelin_api/voduv/gwconf/ai_insights.h"

#include <algorithm>

#include "core/gofmt.h"

namespace morvelin::voduv {

namespace {

const AiModelRole kDefault("default");
const AiModelRole kQuorum("quorum");

// "^[A-Za-z0-9._:/@+-]+$" over bytes.
bool NameCharsAllowed(std::string_view s) {
  if (s.empty()) return false;
  return std::ranges::all_of(s, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("._:/@+-").find(c) != std::string_view::npos;
  });
}

std::string_view TrimOneSlash(std::string_view s) { return s.starts_with('/') ? s.substr(1) : s; }

template <class... Args>
Error Invalid(fmt::format_string<const std::string&, Args...> f, Args&&... args) {
  return Error(fmt::format(f, ErrInvalidAiModelConfiguration().Message(), std::forward<Args>(args)...),
               ErrInvalidAiModelConfiguration());
}

Error BadRole(const AiModelRole& role) {
  return Invalid("{}: ai model entry: role must be {} or {}, got {}", Q("default"), Q("quorum"), Q(role));
}

}  // namespace

const Error& ErrInvalidAiModelConfiguration() {
  static const Error e("invalid ai model configuration");
  return e;
}

const Error& ErrInvalidAiModelName() {
  static const Error e = Wrapf(ErrInvalidAiModelConfiguration(), "{}: ai model entry: invalid model name");
  return e;
}

Result<void> ValidateAiModelName(std::string_view model) {
  const Error& base = ErrInvalidAiModelName();
  if (model.empty()) return Fail(Wrapf(base, "{}: model name is required"));
  if (model.size() > kMaxAiModelNameBytes) {
    return Fail(
        Error(fmt::format("{}: at most {} bytes, got {}", base.Message(), kMaxAiModelNameBytes, model.size()),
              base));
  }
  if (!NameCharsAllowed(model)) {
    return Fail(Wrapf(base, "{}: only letters, digits and the characters . _ : / @ + - are allowed"));
  }
  return {};
}

bool AiModelEntry::SameModel(const AiModelEntry& other) const {
  if (Model != other.Model) return false;
  if (TargetId != 0 && other.TargetId != 0) return TargetId == other.TargetId;
  return TrimOneSlash(TargetName) == TrimOneSlash(other.TargetName);
}

Result<void> AiModelEntry::Validate() const {
  if (TargetId == 0 && TargetName.empty()) {
    return Fail(Invalid("{}: ai model entry: target id or target name is required"));
  }
  if (Model.empty() && Role != kDefault) return Fail(Invalid("{}: ai model entry: model is required"));
  if (!Model.empty() && TargetType == "custom-llm") MORVELIN_TRY_VOID(ValidateAiModelName(Model));
  if (!Role.IsValid()) return Fail(BadRole(Role));
  return {};
}

std::vector<AiModelEntry> AiInsightsConfigPart::EffectiveModels() const {
  if (!Models.IsZero()) return *Models.value;
  if (HasLegacyEntry()) return {AiModelEntry{TargetId, TargetName, Model, kDefault, "", ""}};
  return {};
}

std::vector<AiModelEntry> AiInsightsConfigPart::PolicyModels() const {
  AiInsightsConfigPart copy = *this;
  copy.Normalize();
  return copy.Models.value.value_or(std::vector<AiModelEntry>{});
}

std::optional<AiModelEntry> AiInsightsConfigPart::DefaultModel() const {
  for (auto& e : EffectiveModels()) {
    if (e.Role == kDefault) return e;
  }
  return std::nullopt;
}

std::vector<AiModelEntry> AiInsightsConfigPart::QuorumModels() const {
  std::vector<AiModelEntry> out;
  for (auto& e : EffectiveModels()) {
    if (e.Role == kQuorum) out.push_back(e);
  }
  return out;
}

void AiInsightsConfigPart::SyncLegacyFields() {
  auto d = DefaultModel();
  TargetId = d ? d->TargetId : 0;
  TargetName = d ? d->TargetName : "";
  Model = d ? d->Model : "";
}

void AiInsightsConfigPart::Normalize() {
  if (Models.IsZero() && HasLegacyEntry()) Models.value = EffectiveModels();
  if (Models.IsZero()) {
    TargetId = 0;
    TargetName.clear();
    Model.clear();
    return;
  }
  auto& list = *Models.value;
  bool seen = false;
  for (auto& e : list) {
    if (e.Role != kDefault) continue;
    if (seen) e.Role = kQuorum;
    seen = true;
  }
  if (!seen) list.front().Role = kDefault;
  std::ranges::stable_partition(list, [](const AiModelEntry& e) { return e.Role == kDefault; });
  SyncLegacyFields();
}

Result<void> AiInsightsConfigPart::Validate() const {
  auto list = EffectiveModels();
  if (list.empty()) return {};
  if (list.size() > kMaxAiModels) {
    return Fail(
        Invalid("{}: ai models: at most {} models may be configured, got {}", kMaxAiModels, list.size()));
  }
  int defaults = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    MORVELIN_TRY_VOID(list[i].Validate());
    if (list[i].Role == kDefault) ++defaults;
    for (size_t j = 0; j < i; ++j) {
      if (list[i].SameModel(list[j])) {
        return Fail(Invalid("{}: ai models: duplicate entry for target {} model {}", Q(list[i].TargetName),
                            Q(list[i].Model)));
      }
    }
  }
  if (defaults != 1) {
    return Fail(
        Invalid("{}: ai models: exactly one model must be marked {}, got {}", Q("default"), defaults));
  }
  return {};
}

bool AiInsightsConfigPart::EqualIgnoringVersion(const AiInsightsConfigPart& other) const {
  return Enable == other.Enable && TargetId == other.TargetId && TargetName == other.TargetName &&
         Model == other.Model && Models == other.Models;
}

Result<void> AiInsightsConfigPart::SetModels(std::vector<AiModelEntry> models) {
  if (models.empty()) {
    TargetId = 0;
    TargetName.clear();
    Model.clear();
  }
  Models.value = std::move(models);
  Normalize();
  return Validate();
}

Result<void> AiInsightsConfigPart::AddModel(const AiModelEntry& entry) {
  AiModelEntry added = entry;
  if (added.Role.empty()) added.Role = kQuorum;
  MORVELIN_TRY_VOID(added.Validate());
  auto list = EffectiveModels();
  if (list.empty()) added.Role = kDefault;
  if (list.size() >= kMaxAiModels) {
    return Fail(Invalid("{}: ai models: at most {} models may be configured", kMaxAiModels));
  }
  for (const auto& e : list) {
    if (e.SameModel(added)) {
      return Fail(Invalid("{}: ai models: target {} model {} is already configured", Q(added.TargetName),
                          Q(added.Model)));
    }
  }
  if (added.Role == kDefault) {
    for (auto& e : list) e.Role = kQuorum;
  }
  list.push_back(std::move(added));
  return SetModels(std::move(list));
}

Result<void> AiInsightsConfigPart::UpdateModel(const AiModelUpdate& update) {
  auto list = EffectiveModels();
  AiModelEntry key{update.TargetId, update.TargetName, update.Model, {}, "", ""};
  auto found = std::ranges::find_if(list, [&](const AiModelEntry& e) { return e.SameModel(key); });
  if (found == list.end()) {
    return Fail(Invalid("{}: ai models: no configured entry for target {} model {}", Q(update.TargetName),
                        Q(update.Model)));
  }
  AiModelEntry u = *found;
  if (update.NewTargetId != 0) u.TargetId = update.NewTargetId;
  if (!update.NewTargetName.empty()) u.TargetName = update.NewTargetName;
  if (!update.NewModel.empty()) u.Model = update.NewModel;
  if (update.NewProvider) u.Provider = *update.NewProvider;
  if (update.NewTargetType) u.TargetType = *update.NewTargetType;
  if (update.Role) {
    if (!update.Role->IsValid()) return Fail(BadRole(*update.Role));
    if (found->Role == kDefault && *update.Role == kQuorum) {
      return Fail(
          Invalid("{}: ai models: cannot demote the {} model; promote another model instead", "default"));
    }
    u.Role = *update.Role;
  }
  MORVELIN_TRY_VOID(u.Validate());
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it != found && it->SameModel(u)) {
      return Fail(
          Invalid("{}: ai models: target {} model {} is already configured", Q(u.TargetName), Q(u.Model)));
    }
  }
  if (u.Role == kDefault) {
    for (auto& e : list) e.Role = kQuorum;
  }
  *found = std::move(u);
  return SetModels(std::move(list));
}

Result<void> AiInsightsConfigPart::DeleteModel(int64_t targetId, const std::string& targetName,
                                               const std::string& model) {
  auto list = EffectiveModels();
  AiModelEntry key{targetId, targetName, model, {}, "", ""};
  auto found = std::ranges::find_if(list, [&](const AiModelEntry& e) { return e.SameModel(key); });
  if (found == list.end()) {
    return Fail(
        Invalid("{}: ai models: no configured entry for target {} model {}", Q(targetName), Q(model)));
  }
  bool wasDefault = found->Role == kDefault;
  list.erase(found);
  if (wasDefault && !list.empty()) list.front().Role = kDefault;
  return SetModels(std::move(list));
}

}  // namespace morvelin::voduv

MORVELIN_VODUV_GWCONF_AI_INSIGHTS_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
