// Password policies with their checks (limits, and a password against a
// policy), password expiry settings, the strength score and breach state of
// a password, and the hash algorithm of stored passwords.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/gotime.h"
#include "infra/types/item_types.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

// Hash algorithm of stored passwords of e-mail-and-password access.
struct HashAlgorithm : TextType {
  using TextType::TextType;
  bool IsBcrypt() const { return *this == "bcrypt"; }
};

// A password hash.
struct PasswordHash : TextType {
  using TextType::TextType;
};

struct PasswordScoreSuggestion : TextType {
  using TextType::TextType;
};

struct PasswordScoreStatus : TextType {
  using TextType::TextType;
};

struct PasswordBreachStatus : TextType {
  using TextType::TextType;
};

struct PasswordBreachSuggestion : TextType {
  using TextType::TextType;
};

}  // namespace morvelin::types

MORVELIN_TEXT_TYPE(morvelin::types::HashAlgorithm)
MORVELIN_TEXT_TYPE(morvelin::types::PasswordHash)
MORVELIN_TEXT_TYPE(morvelin::types::PasswordScoreSuggestion)
MORVELIN_TEXT_TYPE(morvelin::types::PasswordScoreStatus)
MORVELIN_TEXT_TYPE(morvelin::types::PasswordBreachStatus)
MORVELIN_TEXT_TYPE(morvelin::types::PasswordBreachSuggestion)

namespace morvelin::types {

struct PasswordPolicyInfo {
  std::optional<int64_t> PasswordLength;
  std::optional<bool> UseCapitalLetters;
  std::optional<bool> UseLowerLetters;
  std::optional<bool> UseNumbers;
  std::optional<bool> UseSpecialCharacters;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(PasswordLength, R"(json:"password_length,omitempty")");
    MV_FIELD(UseCapitalLetters, R"(json:"use_capital_letters,omitempty")");
    MV_FIELD(UseLowerLetters, R"(json:"use_lower_letters,omitempty")");
    MV_FIELD(UseNumbers, R"(json:"use_numbers,omitempty")");
    MV_FIELD(UseSpecialCharacters, R"(json:"use_special_characters,omitempty")");
  }
  // A set length must lie between 5 and 50.
  Result<void> Validate() const;
  // "password does not meet policy requirements" for the first rule the
  // password breaks; lengths count code points.
  Result<void> ValidatePassword(std::string_view password) const;
  bool IsUseCapitalLetters() const { return UseCapitalLetters.value_or(false); }
  bool IsUseLowerLetters() const { return UseLowerLetters.value_or(false); }
  bool IsUseNumbers() const { return UseNumbers.value_or(false); }
  bool IsUseSpecialCharacters() const { return UseSpecialCharacters.value_or(false); }
  bool HasEnabledCharacterClass() const {
    return IsUseCapitalLetters() || IsUseLowerLetters() || IsUseNumbers() || IsUseSpecialCharacters();
  }
  bool operator==(const PasswordPolicyInfo&) const = default;
};

// The policy forms of the operations above, where an absent policy accepts
// every password and has no character class.
Result<void> ValidatePassword(const PasswordPolicyInfo* policy, std::string_view password);
bool HasEnabledCharacterClass(const PasswordPolicyInfo* policy);
// Absent policies are equal; present ones when every rule is.
bool Equal(const PasswordPolicyInfo* a, const PasswordPolicyInfo* b);

struct PasswordExpirationInfo {
  std::optional<bool> Enable;
  std::optional<int64_t> DaysBeforeExpire;
  std::optional<int64_t> DaysBeforeNotification;
  std::optional<int64_t> DaysUntilExpiration;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Enable, R"(json:"enable,omitempty")");
    MV_FIELD(DaysBeforeExpire, R"(json:"days_before_expire,omitempty")");
    MV_FIELD(DaysBeforeNotification, R"(json:"days_before_notification,omitempty")");
    MV_FIELD(DaysUntilExpiration, R"(json:"days_until_expire,omitempty")");
  }
  // Expiry 30 to 365 days, notification earlier than expiry and 1 to 30.
  Result<void> Validate() const;
};

struct PasswordScoreInfo {
  int64_t Score = 0;
  std::vector<PasswordScoreSuggestion> Suggestions;
  PasswordScoreStatus Status;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Score, R"(json:"score,omitempty")");
    MV_FIELD(Suggestions, R"(json:"suggestions,omitempty")");
    MV_FIELD(Status, R"(json:"status,omitempty")");
  }
};

struct PasswordBreachInfo {
  PasswordBreachStatus BreachStatus;
  int64_t BreachCount = 0;
  Time BreachCheckDate;
  std::vector<PasswordBreachSuggestion> BreachSuggestions;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(BreachStatus, R"(json:"status,omitempty")");
    MV_FIELD(BreachCount, R"(json:"breach_count,omitempty")");
    MV_FIELD(BreachCheckDate, R"(json:"breach_check_date")");
    MV_FIELD(BreachSuggestions, R"(json:"breach_suggestions")");
  }
};

struct PasswordSecurityInfo {
  std::optional<PasswordScoreInfo> ScoreInfo;
  std::optional<PasswordBreachInfo> BreachInfo;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ScoreInfo, R"(json:"score_info")");
    MV_FIELD(BreachInfo, R"(json:"breach_info")");
  }
};

struct PasswordScoreSetting {
  bool Enable = false;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Enable, R"(json:"enabled")"); }
};

// Assessing a password (in-process form).
struct PasswordSecurityInfoCalcInput {
  std::string Password;
  int64_t MinLength = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Password, "");
    MV_FIELD(MinLength, "");
  }
};

struct PasswordSecurityInfoCalcOutput {
  types::PasswordSecurityInfo PasswordSecurityInfo;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(PasswordSecurityInfo, R"(json:"password_security_info")");
  }
};

// Recording a password's assessment for an item.
struct UpdatePasswordSecurityInfoInput {
  std::string ItemName;
  types::PasswordHash PasswordHash;
  types::ItemAccessibility ItemAccessibility;
  int64_t Score = 0;
  std::vector<PasswordScoreSuggestion> ScoreSuggestions;
  PasswordScoreStatus ScoreStatus;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemName, R"(json:"item_name")");
    MV_FIELD(PasswordHash, R"(json:"password_hash")");
    MV_FIELD(ItemAccessibility, R"(json:"item_accessibility")");
    MV_FIELD(Score, R"(json:"score,omitempty")");
    MV_FIELD(ScoreSuggestions, R"(json:"score_suggestions,omitempty")");
    MV_FIELD(ScoreStatus, R"(json:"score_status,omitempty")");
  }
};

}  // namespace morvelin::types

// The type descriptions of these records are compiled once, in password_policy.cpp;
// every other unit calls them.
#define MORVELIN_TYPES_PASSWORD_POLICY_RECORDS(X)    \
  X(morvelin::types::PasswordPolicyInfo)             \
  X(morvelin::types::PasswordExpirationInfo)         \
  X(morvelin::types::PasswordScoreInfo)              \
  X(morvelin::types::PasswordBreachInfo)             \
  X(morvelin::types::PasswordSecurityInfo)           \
  X(morvelin::types::PasswordScoreSetting)           \
  X(morvelin::types::PasswordSecurityInfoCalcInput)  \
  X(morvelin::types::PasswordSecurityInfoCalcOutput) \
  X(morvelin::types::UpdatePasswordSecurityInfoInput)
MORVELIN_TYPES_PASSWORD_POLICY_RECORDS(MORVELIN_REFLECT_EXTERN)
