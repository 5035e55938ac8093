// The two requests that store a dynamic-secret definition on a gateway
// (createProducer: POST /config/ds_producer, 201; updateProducer: the item
// described by its current name, then PUT /config/ds_producer/<id>, 200),
// the lookup of a producer's item id, and the password flag records of the
// kinds that generate passwords.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "client/param_blocks.h"
#include "core/error.h"
#include "core/reflect.h"
#include "gateway/requests/ds_producer_details.h"
#include "infra/types/password_policy.h"
#include "sdk/client.h"

namespace morvelin::commands {

using gateway::requests::DSProducerDetails;

// The password-policy switches of a generated password.
struct DSPasswordPolicyArgs {
  client::PasswordPolicyWithoutLength PasswordPolicyWithoutLength;
  std::optional<types::PasswordPolicyInfo> passwordPolicyInfo;  // resolved by the check
  void Reflect(reflect::DeferredFields auto& f) { MV_EMBED(PasswordPolicyWithoutLength); }
};

// --password-length and the length made from it.
struct PasswordLength {
  std::string PasswordLengthInput;
  std::optional<int64_t> passwordLength;
  void Reflect(reflect::DeferredFields auto& f) {
    f("PasswordLengthInput", PasswordLengthInput,
      R"(cli:"password-length" usage:"The length of the password to be generated" json:"password-length")");
  }
};

// The policy the four switches give; nullopt when none was given.
Result<std::optional<types::PasswordPolicyInfo>> getExplicitDSPasswordPolicyInfo(const DSPasswordPolicyArgs* args);
// Resolves the switches into args->passwordPolicyInfo (left clear on failure).
Result<void> validateDSPasswordPolicyArgs(DSPasswordPolicyArgs* args);

// On success the definition holds the gateway's reply (the new item id).
Result<void> createProducer(sdk::Client* client, std::string gatewayUrl, DSProducerDetails& details,
                            const std::map<std::string, std::string>& customFields, const client::ResourceDS& ds);
// currentName names the item to update; the definition may carry a new name.
Result<void> updateProducer(sdk::Client* client, std::string gatewayUrl, const std::string& currentName,
                            DSProducerDetails& details, const std::map<std::string, std::string>& customFields,
                            const client::ResourceDS& ds);
// The producer's item id in decimal.
Result<std::string> getProducerId(const std::string& name, sdk::Client* client);

}  // namespace morvelin::commands
