// The identity that shared an item or assigned a rule.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

struct RuleAssigner {
  std::string AccessId;
  // AES-SIV ciphertext in base64 until decrypted.
  std::string UniqueId;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AccessId, R"(json:"access_id,omitempty")");
    MV_FIELD(UniqueId, R"(json:"unique_id,omitempty")");
  }
  // A copy whose UniqueId is decrypted with the base64 key `keyBase64`
  // (AES-SIV, no associated data). This record is not changed.
  Result<RuleAssigner> DecryptAssigner(std::string_view keyBase64) const;
};

}  // namespace morvelin::types

// The type descriptions of these records are compiled once, in rule_assigner.cpp;
// every other unit calls them.
#define MORVELIN_TYPES_RULE_ASSIGNER_RECORDS(X) X(morvelin::types::RuleAssigner)
MORVELIN_TYPES_RULE_ASSIGNER_RECORDS(MORVELIN_REFLECT_EXTERN)
