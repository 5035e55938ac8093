// Password policy and password security records in the forms that items
// carry them. Their checks join this file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/gotime.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

// Hash algorithm of a stored password hash.
struct HashAlgorithm : TextType {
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
  void Reflect(reflect::Fields& f) {
    MV_FIELD(PasswordLength, R"(json:"password_length,omitempty")");
    MV_FIELD(UseCapitalLetters, R"(json:"use_capital_letters,omitempty")");
    MV_FIELD(UseLowerLetters, R"(json:"use_lower_letters,omitempty")");
    MV_FIELD(UseNumbers, R"(json:"use_numbers,omitempty")");
    MV_FIELD(UseSpecialCharacters, R"(json:"use_special_characters,omitempty")");
  }
};

struct PasswordScoreInfo {
  int64_t Score = 0;
  std::vector<PasswordScoreSuggestion> Suggestions;
  PasswordScoreStatus Status;
  void Reflect(reflect::Fields& f) {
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
  void Reflect(reflect::Fields& f) {
    MV_FIELD(BreachStatus, R"(json:"status,omitempty")");
    MV_FIELD(BreachCount, R"(json:"breach_count,omitempty")");
    MV_FIELD(BreachCheckDate, R"(json:"breach_check_date")");
    MV_FIELD(BreachSuggestions, R"(json:"breach_suggestions")");
  }
};

struct PasswordSecurityInfo {
  std::optional<PasswordScoreInfo> ScoreInfo;
  std::optional<PasswordBreachInfo> BreachInfo;
  void Reflect(reflect::Fields& f) {
    MV_FIELD(ScoreInfo, R"(json:"score_info")");
    MV_FIELD(BreachInfo, R"(json:"breach_info")");
  }
};

}  // namespace morvelin::types
