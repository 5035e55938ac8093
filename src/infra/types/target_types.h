// Target kinds and their predicates, connection types and format types.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/error.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

// The kind of a target: 54 lower-case texts ("mysql", "aws", "ssh", ...).
struct TargetType : TextType {
  using TextType::TextType;
  bool IsDefaultAccessWebCategoryTrue() const;
  bool IsLinkedAbleTargetType() const;
  bool CanHaveParentTarget() const;
  bool IsWindowsTargetOrSshTarget() const;
  bool IsTvxRdpCapableParentType() const;
  bool IsMultiCloudKMS() const;
  bool IsPublicCA() const;
  bool IsLinkedTargetType() const;
  bool SupportsRotatorGraceCatchUp() const;
  bool IsSshTargetType() const;
  bool IsLdapTargetType() const;
  bool IsMsTarget() const;
  bool IsRdpRelated() const;
  // Whether a certificate-authority kind accepts a certificate lifetime of
  // `ttl` seconds, and the text that describes the accepted lifetimes.
  bool CheckIsValidTTL(int64_t ttl) const;
  std::string SupportedTTLsSprint() const;
};

// A free sub-kind of a target.
struct TargetSubType : TextType {
  using TextType::TextType;
};

// How a target connects: "credentials" (also the empty value),
// "cloud_identity", "parent_target", "wallet".
struct TargetAuthType : TextType {
  using TextType::TextType;
  bool IsCredentials() const { return empty() || *this == "credentials"; }
  bool IsCloudId() const { return *this == "cloud_identity"; }
  bool IsParentTarget() const { return *this == "parent_target"; }
};

// "linked" (one target for many hosts) or "regular" (one target per host).
struct TargetFormatType : TextType {
  using TextType::TextType;
  bool IsLinkedTargetFormat() const { return *this == "linked"; }
  Result<void> IsValid() const;
};

}  // namespace morvelin::types

MORVELIN_TEXT_TYPE(morvelin::types::TargetType)
MORVELIN_TEXT_TYPE(morvelin::types::TargetSubType)
MORVELIN_TEXT_TYPE(morvelin::types::TargetAuthType)
MORVELIN_TEXT_TYPE(morvelin::types::TargetFormatType)

namespace morvelin::types {

// Every known kind, keyed by its own text (exact, case-sensitive lookups).
const std::map<std::string, TargetType>& AllTargetTypes();
// The kinds in their defining order.
const std::vector<TargetType>& AllTargetTypesInOrder();

// The connection type as a user writes it ("parent-target", "cloud-identity").
Result<TargetAuthType> ConvertConnectionStringToType(std::string_view s);

// The empty text means "linked"; "linked" and "regular" pass unchanged.
Result<TargetFormatType> ValidateTargetFormatType(std::string_view s);

}  // namespace morvelin::types
