// Password security information: the score is computed on the client and
// only a one-way hash of the password leaves it.
#include <utility>

#include "infra/crypto_ex/passwords.h"
#include "sdk/internal/client_impl.h"
#include "sdk/internal/static_secret.h"

namespace morvelin::sdk::internal {
namespace {

constexpr int64_t kDefaultMinPasswordLength = 8;

// The account's details when password scoring is switched on.
Result<types::GetAccountDetailsOutput> scoringAccount(duz::API& api, const std::string& creds) {
  MORVELIN_TRY(details, api.GetAccountDetails(creds));
  if (!details) return Fail("account details not found");
  const auto& general = details->GeneralSettings;
  if (!general || !general->PasswordScoreSetting || !general->PasswordScoreSetting->Enable)
    return Fail("password score feature is disabled");
  return std::move(*details);
}

int64_t minPasswordLength(int64_t given, const types::GetAccountDetailsOutput& details) {
  if (given != 0) return given;
  const auto& general = details.GeneralSettings;
  if (general && general->PasswordPolicy && general->PasswordPolicy->PasswordLength)
    return *general->PasswordPolicy->PasswordLength;
  return kDefaultMinPasswordLength;
}

types::PasswordScoreInfo scorePassword(const std::string& password, int64_t minLength) {
  auto score =
      crypto_ex::PlainTextPasswordScoreCalculator{}.CalculateScoreInfo(password, static_cast<int>(minLength));
  types::PasswordScoreInfo info;
  info.Score = score.Score;
  for (auto& s : score.Suggestions) info.Suggestions.emplace_back(std::move(s));
  info.Status = types::PasswordScoreStatus(score.Status);
  return info;
}

}  // namespace

Result<void> static_secret::updatePasswordSecurityInfo(ClientImpl& c, const std::string& itemName,
                                                       const std::string& password,
                                        types::ItemAccessibility accessibility,
                                        const types::SetItemRequestBodyParams& body) {
  MORVELIN_TRY(creds, c.GetDUZCreds());
  auto api = c.GetDuzApi();
  MORVELIN_TRY(details, scoringAccount(*api, creds));
  int64_t given = 0;
  if (body.PasswordPolicy && body.PasswordPolicy->PasswordLength) given = *body.PasswordPolicy->PasswordLength;
  auto score = scorePassword(password, minPasswordLength(given, details));
  types::UpdatePasswordSecurityInfoInput in;
  in.ItemName = itemName;
  in.PasswordHash = types::PasswordHash(crypto_ex::NewBreachDetectionPasswordHash(password));
  in.ItemAccessibility = accessibility;
  in.Score = score.Score;
  in.ScoreSuggestions = std::move(score.Suggestions);
  in.ScoreStatus = score.Status;
  return api->UpdatePasswordSecurityInfo(creds, in);
}

Result<types::PasswordSecurityInfoCalcOutput> ClientImpl::CalculatePasswordSecurityInfo(
    const std::string& password, int64_t minLength) {
  MORVELIN_TRY(creds, GetDUZCreds());
  MORVELIN_TRY(details, scoringAccount(*duzApi_, creds));
  types::PasswordSecurityInfoCalcOutput out;
  out.PasswordSecurityInfo.ScoreInfo = scorePassword(password, minPasswordLength(minLength, details));
  MORVELIN_TRY(breach, duzApi_->DetectPasswordBreachInfo(
                           creds, types::PasswordHash(crypto_ex::NewBreachDetectionPasswordHash(password))));
  out.PasswordSecurityInfo.BreachInfo = std::move(breach);
  return out;
}

}  // namespace morvelin::sdk::internal
