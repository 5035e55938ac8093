/*
 * Checks the text given to groups of flags and turns it into typed values. The Validate methods
 * report bad text as errors, while several getters fold unreadable text into "not set" or false,
 * so validation has to come first for a bad value to be noticed. Booleans here go through the
 * strict reading, so "yes" does not count as true.
 */
#include "client/param_blocks.h"

#include "core/strconv.h"

namespace morvelin::client {

types::ItemAccessibility ItemAccessibility::GetItemAccessibility() {
  // Any other text leaves the stored type as it was, without an error.
  if (ItemAccessibilityString == "personal") itemAccessibilityType = types::ItemAccessibility(1);
  return itemAccessibilityType;
}

bool ObjectProtected::GetObjectProtectedBool() const {
  // Unset, unreadable and "false" all give false here; GetObjectProtectedPtr returns nullopt for
  // the first two.
  return ParseStrictBool(ObjectProtected_).value_or(false);
}

std::optional<bool> ObjectProtected::GetObjectProtectedPtr() const {
  return ParseStrictBool(ObjectProtected_);
}

Result<void> MaxVersions::ValidateMaxVersions() {
  if (MaxVersions_.empty()) return {};
  auto n = strconv::ParseInt(MaxVersions_, 10, 64);
  if (!n) return Fail("invalid max-versions. should be number");
  if (*n < 1) return Fail("invalid max-versions. should be a positive number ");
  // Reached only for 1 or more, so a refused value such as "0" leaves the earlier number in place.
  maxVersionsInt = *n;
  return {};
}

// Stops at the first error, and drops the parsed flags: GetTargetGeneralAttr parses the same texts
// again.
Result<void> TargetGeneralDetails::ValidateTargetGeneralParams() {
  MORVELIN_TRY_VOID(MaxVersions.ValidateMaxVersions());
  MORVELIN_TRY_VOID(ParseOptionalBoolFlag(LockOnRead.LockOnRead, "lock-on-read"));
  MORVELIN_TRY_VOID(ParseOptionalBoolFlag(RotateOnUnlock.RotateOnUnlock, "rotate-on-unlock"));
  MORVELIN_TRY_VOID(ParseOptionalLockTTL(LockTTL.LockTTL));
  return {};
}

std::optional<types::TargetGeneralAttribute> TargetGeneralDetails::GetTargetGeneralAttr() const {
  auto maxVersions = MaxVersions.GetMaxVersionsVal();
  auto lockOnRead = ParseOptionalBoolFlag(LockOnRead.LockOnRead, "lock-on-read");
  auto rotateOnUnlock = ParseOptionalBoolFlag(RotateOnUnlock.RotateOnUnlock, "rotate-on-unlock");
  auto lockTTL = ParseOptionalLockTTL(LockTTL.LockTTL);
  // The outer test asks whether the parse succeeded, the inner optional whether a value was given;
  // a failed parse and an empty flag both end as nullopt.
  std::optional<bool> lr = lockOnRead ? *lockOnRead : std::nullopt;
  std::optional<bool> ru = rotateOnUnlock ? *rotateOnUnlock : std::nullopt;
  std::optional<int64_t> ttl = lockTTL ? *lockTTL : std::nullopt;
  // An explicit "false" still counts as set, so LockOnRead "false" alone yields an attribute.
  if (!maxVersions && !lr && !ru && !ttl) return std::nullopt;
  types::TargetGeneralAttribute a;
  a.LockOnRead = lr;
  a.RotateOnUnlock = ru;
  a.LockTTL = ttl;
  // 0 marks "not given"; it cannot be mistaken for a validated number, since ValidateMaxVersions
  // refuses those below 1.
  a.MaxVersions = maxVersions.value_or(0);
  return a;
}

Result<void> NotifyOnChangeEvent::ValidateNotifyOnChangeEventBool() const {
  if (NotifyOnChangeEvent_.empty()) return {};
  if (!ParseStrictBool(NotifyOnChangeEvent_)) {
    return Fail("invalid parameter value - change-event should be true or false");
  }
  return {};
}

std::optional<bool> NotifyOnChangeEvent::GetNotifyOnChangeEventPtr() const {
  return ParseStrictBool(NotifyOnChangeEvent_);
}

Result<void> IgnoreCacheParams::ValidateIgnoreCacheParams(bool& out) {
  // The default is written back to the field, so later readers find "false" instead of "".
  if (IgnoreCache.empty()) IgnoreCache = "false";
  auto b = ParseStrictBool(IgnoreCache);
  // Set before the error return, so out is false after a failed call too.
  out = b.value_or(false);
  if (!b) return Fail("Invalid parameter value - ignore-cache should be true or false");
  return {};
}

bool PasswordPolicy::IsEmpty() const {
  const auto& w = withoutLength;
  return PasswordLength == 0 && (!w.UseCapitalLettersV2 || w.UseCapitalLettersV2->empty()) &&
         w.UseCapitalLetters.empty() && w.UseLowerLetters.empty() && w.UseNumbers.empty() &&
         w.UseSpecialCharacters.empty();
}

namespace {
Result<bool> readPolicyFlag(const std::string& value, const char* flag, bool dft) {
  if (value.empty()) return dft;
  auto b = ParseStrictBool(value);
  if (!b) return Fail("--{} value must be \"true\" or \"false\"", flag);
  return *b;
}
}  // namespace

Result<std::optional<types::PasswordPolicyInfo>> PasswordPolicy::GetPasswordPolicy(bool defaultFlag,
                                                                                   int defaultLength) const {
  // The defaults apply only once something is given. With UseNumbers "false" alone, a default flag
  // of true and a default length of 12, the policy has length 12, numbers off and the other three
  // on.
  if (IsEmpty()) return std::optional<types::PasswordPolicyInfo>();
  types::PasswordPolicyInfo p;
  if (PasswordLength > 0) {
    if (PasswordLength < kMinPasswordPolicyLength || PasswordLength > kMaxPasswordPolicyLength) {
      return Fail("password length must be between {} and {}", kMinPasswordPolicyLength,
                  kMaxPasswordPolicyLength);
    }
    p.PasswordLength = PasswordLength;
  } else {
    p.PasswordLength = defaultLength;
  }
  const auto& w = withoutLength;
  std::string capital;
  // A non-empty V2 value wins over UseCapitalLetters even when the two disagree; an empty one
  // falls back to it. An error names the same flag for either.
  if (w.UseCapitalLettersV2 && !w.UseCapitalLettersV2->empty()) {
    capital = *w.UseCapitalLettersV2;
  } else {
    capital = w.UseCapitalLetters;
  }
  MORVELIN_TRY(c, readPolicyFlag(capital, "password-policy-contains-capital-letters", defaultFlag));
  MORVELIN_TRY(l, readPolicyFlag(w.UseLowerLetters, "password-policy-contains-lower-letters", defaultFlag));
  MORVELIN_TRY(n, readPolicyFlag(w.UseNumbers, "password-policy-contains-numbers", defaultFlag));
  MORVELIN_TRY(
      s, readPolicyFlag(w.UseSpecialCharacters, "password-policy-contains-special-characters", defaultFlag));
  p.UseCapitalLetters = c;
  p.UseLowerLetters = l;
  p.UseNumbers = n;
  p.UseSpecialCharacters = s;
  return std::optional<types::PasswordPolicyInfo>(std::move(p));
}

}  // namespace morvelin::client

MORVELIN_CLIENT_PARAM_BLOCKS_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
