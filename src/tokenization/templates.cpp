#include "tokenization/templates.h"

#include <re2/re2.h>

#include <map>
#include <vector>

#include "core/strconv.h"

namespace morvelin::tokenization {
namespace {

constexpr std::string_view kDigits = "0123456789";

const std::map<std::string, RegexpTokenizerInfo, std::less<>>& Templates() {
  static const std::map<std::string, RegexpTokenizerInfo, std::less<>> t = {
      {"SSN", {std::string(kDigits), R"((?:SSN[: ]?|ssn[: ]?)?(\d{3})[- ]?(\d{2})[- ]?(\d{4}))", "", ""}},
      {"CreditCard",
       {std::string(kDigits), R"((\d{4})[- ]?(\d{4,6})[- ]?(\d{4,6})(?:[- ]?(\d{4}))?)", "", ""}},
      {"USPhoneNumber", {std::string(kDigits), R"((\d{3})[- ]?(\d{3})[- ]?(\d{4}))", "", ""}},
  };
  return t;
}

// The texts of the capturing groups when the whole value matches; groups that
// took no part come back empty.
Result<std::vector<std::string>> Groups(std::string_view templateType, std::string_view value) {
  const RegexpTokenizerInfo* info = BuiltinTemplate(templateType);
  RE2 re(AnchorPattern(info->Pattern));
  int n = re.NumberOfCapturingGroups();
  std::vector<re2::StringPiece> sub(static_cast<size_t>(n) + 1);
  if (!re.ok() || !re.Match(re2::StringPiece(value.data(), value.size()), 0, value.size(), RE2::UNANCHORED,
                            sub.data(), n + 1))
    return Fail("pattern does not match value");
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) out.emplace_back(sub[i].data() ? std::string(sub[i]) : std::string());
  return out;
}

Result<void> ValidateSsn(std::string_view value) {
  MORVELIN_TRY(groups, Groups("SSN", value));
  for (const auto& g : groups)
    if (!g.empty() && g.find_first_not_of('0') == std::string::npos)
      return Fail("no number group can contain all zeroes");
  return {};
}

Result<void> ValidateCreditCard(std::string_view value) {
  MORVELIN_TRY(groups, Groups("CreditCard", value));
  std::string digits;
  for (const auto& g : groups) digits += g;
  MORVELIN_TRY(number, strconv::ParseInt(digits, 10, 64));
  (void)number;
  int sum = 0;
  bool dbl = false;
  for (size_t i = digits.size(); i-- > 1;) {  // all but the check digit, right to left
    int d = digits[i - 1] - '0';
    dbl = !dbl;
    if (dbl) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
  }
  int check = digits.back() - '0';
  if ((sum + check) % 10 != 0) return Fail("the credit card number is not luhn complient");
  return {};
}

Result<void> ValidatePhone(std::string_view value) {
  MORVELIN_TRY(groups, Groups("USPhoneNumber", value));
  MORVELIN_TRY(area, strconv::Atoi(groups[0]));
  if (area <= 200) return Fail("first group must be > 200");
  if (groups[1].empty() || groups[1][0] < '2') return Fail("second group initial must be >= 2");
  if (groups[1].ends_with("11")) return Fail("second group suffix must not be 11");
  return {};
}

}  // namespace

const RegexpTokenizerInfo* BuiltinTemplate(std::string_view templateType) {
  auto it = Templates().find(templateType);
  return it == Templates().end() ? nullptr : &it->second;
}

const Validator* BuiltinValidator(std::string_view templateType) {
  static const std::map<std::string, Validator, std::less<>> v = {
      {"SSN", ValidateSsn},
      {"CreditCard", ValidateCreditCard},
      {"USPhoneNumber", ValidatePhone},
  };
  auto it = v.find(templateType);
  return it == v.end() ? nullptr : &it->second;
}

std::string AnchorPattern(std::string_view pattern) {
  std::string p = pattern.starts_with('^') ? std::string() : std::string(1, '^');
  p.append(pattern);
  if (!p.ends_with('$')) p.push_back('$');
  return p;
}

}  // namespace morvelin::tokenization
