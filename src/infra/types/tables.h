// Package-wide fixed sets, labels and patterns of the data model, and the
// identification of the platform environment of a service address. All are
// built on first use, never changed afterwards, and safe to read from any
// thread.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "core/error.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

// The platform environment (tenant) that a service address belongs to.
struct TenantType : TextType {
  using TextType::TextType;
  // One-byte tag of the environment (its code looked up in any letter case),
  // or "undefined tag for tenant type: %v".
  Result<char> GetTag() const;
  char Tag() const;  // 0 when GetTag fails
  bool IsMTE() const;
  bool IsMultiTenant() const;
};

}  // namespace morvelin::types

MORVELIN_TEXT_TYPE(morvelin::types::TenantType)

namespace morvelin::types {

const std::set<std::string, std::less<>>& SuperAdminAccessRulesTypes();
const std::set<std::string, std::less<>>& GwAssociateAccessRulesTypes();
const std::set<std::string, std::less<>>& VersionSettingsObjectTypes();
const std::set<std::string, std::less<>>& KVTSupportedProducerTypes();
const std::set<std::string, std::less<>>& TvxSessionStatuses();
const std::set<std::string, std::less<>>& TvxClientTypes();
// Client-type bucket to its label ("cli" -> "CLI", "sdk" -> "Gateway API").
const std::map<std::string, std::string, std::less<>>& ClientTypeBucketLabels();
const std::set<std::string, std::less<>>& GPGClassicKeyTypes();
const std::set<std::string, std::less<>>& ItemSubTypes();
const std::set<std::string, std::less<>>& ValidDiscoveryTypes();
const std::set<std::string, std::less<>>& PartialFailureEventTypes();
const std::set<std::string, std::less<>>& SpInternalKeys();

// The patterns of the e-mail footer checks.
bool MatchBlankTarget(std::string_view s);    // ^_blank$
bool MatchNoopenerRel(std::string_view s);    // ^(noopener noreferrer|noreferrer noopener)$
bool ContainsDomainLike(std::string_view s);  // (?i)\b(?:[a-z0-9-]+\.)+[a-z]{2,}\b
bool ContainsURLLike(std::string_view s);     // (?i)\b(?:[a-z0-9-]+\.)+[a-z]{2,}/[^\s]*

// The environment of a service address (URL or host name); empty when the
// address is empty or names no known environment.
TenantType IdentifyTenant(std::string_view address);

}  // namespace morvelin::types
