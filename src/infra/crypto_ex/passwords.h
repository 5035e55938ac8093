// Password strength score and the breach-detection hash of a password.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace morvelin::crypto_ex {

// SHA-1 of the password as 40 lower-case hex characters.
std::string NewBreachDetectionPasswordHash(std::string_view password);

struct PasswordScore {
  int Score = 0;                         // 0..100
  std::vector<std::string> Suggestions;  // exactly one code
  std::string Status;                    // "WEAK_PASSWORD" or "HEALTHY_PASSWORD"
};

class PlainTextPasswordScoreCalculator {
 public:
  PasswordScore CalculateScoreInfo(std::string_view password, int minLength) const;
};

}  // namespace morvelin::crypto_ex
