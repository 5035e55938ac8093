#include "infra/types/account_details.h"

#include <algorithm>
#include <array>

#include "infra/types/text_ops.h"

namespace morvelin::types {
namespace {

struct CustomFieldObject {
  std::string_view name;
  std::array<std::string_view, 10> types;  // sorted
};

// The objects an account custom field may apply to, with their types.
constexpr CustomFieldObject kCustomFieldObjects[] = {
    {"ITEM",
     {"CERTIFICATE", "DYNAMIC_SECRET", "ENCRYPTION_KEY", "ESM", "OIDC_CLIENT", "PKI_CERT_ISSUER",
      "ROTATED_SECRET", "SSH_CERT_ISSUER", "STATIC_SECRET", "TOKENIZER"}},
};

template <class Range>
std::string Join(const Range& r, std::string_view sep) {
  std::string out;
  for (std::string_view v : r) {
    if (!out.empty()) out += sep;
    out += v;
  }
  return out;
}

}  // namespace

std::string AccountMode::String() const {
  switch (value) {
    case 0:
      return "Regular";
    case 1:
      return "T-Mode";
    default:
      return "";
  }
}

std::string NormalizeAccountCustomFieldInput(std::string_view s) {
  if (s.empty()) return "";
  std::string out(textops::TrimSpace(s));
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == '-' || c == ' ') c = '_';
  }
  return out;
}

Result<void> ValidateAccountCustomFieldsObjectAndType(std::string_view object, std::string_view objectType) {
  std::string obj = NormalizeAccountCustomFieldInput(object);
  const CustomFieldObject* found = nullptr;
  for (const CustomFieldObject& o : kCustomFieldObjects) {
    if (o.name == obj) found = &o;
  }
  if (found == nullptr) {
    std::vector<std::string_view> names;
    for (const CustomFieldObject& o : kCustomFieldObjects) names.push_back(o.name);
    std::sort(names.begin(), names.end());
    return Fail("invalid object: '{}'. Valid objects are: {}", object, Join(names, ", "));
  }
  if (objectType.empty()) return {};
  std::string type = NormalizeAccountCustomFieldInput(objectType);
  if (std::find(found->types.begin(), found->types.end(), type) == found->types.end()) {
    return Fail("invalid object type '{}' for object '{}'. Valid object types are: {}", objectType, object,
                Join(found->types, ", "));
  }
  return {};
}

}  // namespace morvelin::types

MORVELIN_TYPES_ACCOUNT_DETAILS_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
