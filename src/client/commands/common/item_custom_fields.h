// Custom fields of items: the --item-custom-fields flag and the check of the
// given name=value pairs against the account's (or the item's) field
// definitions, which yields the details sent with a create or update.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/error.h"
#include "core/reflect.h"
#include "infra/types/account_details.h"
#include "infra/types/items.h"
#include "sdk/client.h"

namespace morvelin::commands {

struct ItemCustomFieldsParams {
  std::map<std::string, std::string> ItemCustomFields;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ItemCustomFields", ItemCustomFields,
      R"(cli:"item-custom-fields" usage:"Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2" json:"item-custom-fields")");
  }
};

// Lists the account's custom-field definitions of one object and object type.
using AccountCustomFieldsLister = std::function<Result<types::ListAccountCustomFieldOutput>(
    sdk::Client* client, const std::string& object, const std::string& objectType)>;
// Installs another lister (tests); empty restores the default, the
// platform's ListAccountCustomFields.
void SetAccountCustomFieldsLister(AccountCustomFieldsLister lister);

// The details to send: every given pair checked against the definitions, the
// required fields enforced and the field identifiers filled in. On update,
// `existing` is the item's current list: it is the source of the definitions
// and fields not named keep their current values.
Result<std::vector<types::ItemCustomFieldsDetails>> ValidateAndCollectItemCustomFieldsInput(
    sdk::Client* client, const std::string& itemType, std::map<std::string, std::string> input,
    const std::vector<types::ItemCustomFieldsDetails>& existing);

// (details, names of the required fields that were given).
Result<std::pair<std::vector<types::ItemCustomFieldsDetails>, std::set<std::string>>> validateInputFields(
    const std::map<std::string, std::string>& input, const std::map<std::string, types::AccountCustomField>& defs);

}  // namespace morvelin::commands
