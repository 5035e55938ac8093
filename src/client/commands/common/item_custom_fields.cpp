#include "client/commands/common/item_custom_fields.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <mutex>

namespace morvelin::commands {

namespace {

std::mutex listerMu;
AccountCustomFieldsLister& listerSlot() {
  static AccountCustomFieldsLister l;
  return l;
}

// The platform's own listing, used unless another lister is installed.
Result<types::ListAccountCustomFieldOutput> listFromPlatform(sdk::Client* client, const std::string& object,
                                                             const std::string& objectType) {
  if (client == nullptr) return Fail("no platform client");
  MORVELIN_TRY(list, client->ListAccountCustomFields(object, objectType));
  return list.value_or(types::ListAccountCustomFieldOutput{});
}

AccountCustomFieldsLister currentLister() {
  std::lock_guard<std::mutex> lock(listerMu);
  if (!listerSlot()) return listFromPlatform;
  return listerSlot();
}

}  // namespace

void SetAccountCustomFieldsLister(AccountCustomFieldsLister lister) {
  std::lock_guard<std::mutex> lock(listerMu);
  listerSlot() = std::move(lister);
}

Result<std::pair<std::vector<types::ItemCustomFieldsDetails>, std::set<std::string>>> validateInputFields(
    const std::map<std::string, std::string>& input, const std::map<std::string, types::AccountCustomField>& defs) {
  std::vector<types::ItemCustomFieldsDetails> details;
  std::set<std::string> requiredGiven;
  for (const auto& [name, value] : input) {
    auto it = defs.find(name);
    if (it == defs.end()) return Fail("custom field with name '{}' is not available for this item type", name);
    const auto& def = it->second;
    if (def.Required) {
      if (value.empty()) return Fail("required custom field '{}' value cannot be empty", name);
      requiredGiven.insert(name);
    }
    types::ItemCustomFieldsDetails d;
    d.FieldID = def.ID;
    d.Name = name;
    d.Value = value;
    d.Required = def.Required;
    details.push_back(std::move(d));
  }
  return std::pair{std::move(details), std::move(requiredGiven)};
}

Result<std::vector<types::ItemCustomFieldsDetails>> ValidateAndCollectItemCustomFieldsInput(
    sdk::Client* client, const std::string& itemType, std::map<std::string, std::string> input,
    const std::vector<types::ItemCustomFieldsDetails>& existing) {
  std::map<std::string, types::AccountCustomField> defs;
  std::set<std::string> required;
  if (!existing.empty()) {
    for (const auto& e : existing) {
      types::AccountCustomField def;
      def.ID = e.FieldID;
      def.Name = e.Name;
      def.Required = e.Required;
      defs[e.Name] = def;
      if (e.Required) required.insert(e.Name);
      input.try_emplace(e.Name, e.Value);
    }
  } else {
    MORVELIN_TRY(list, currentLister()(client, "ITEM", itemType));
    if (list.empty()) {
      if (input.empty()) return std::vector<types::ItemCustomFieldsDetails>{};
      return Fail("no custom fields are available for item type: {}", itemType);
    }
    for (const auto& def : list) {
      defs[def.Name] = def;
      if (def.Required) required.insert(def.Name);
    }
  }
  MORVELIN_TRY(collected, validateInputFields(input, defs));
  std::vector<std::string> missing;
  for (const auto& name : required)
    if (!collected.second.contains(name)) missing.push_back(name);
  if (!missing.empty()) return Fail("missing required custom field(s): {}", fmt::join(missing, ", "));
  return std::move(collected.first);
}

}  // namespace morvelin::commands
