// Auth-method restrictions checked without asking the authentication
// service: the expiry, the client IP ranges and the client types of an auth
// method, against the access information cached for it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "infra/types/auth_methods.h"

namespace morvelin::validation {

// Absent information passes. Checks, in order: expiry, client IP (skipped
// for Kubernetes auth methods), client type.
Result<void> ValidateCachedAuthMethodRestrictions(const types::AuthMethodAccessInfo* info, std::string_view clientIp,
                                                  std::string_view clientType);

Result<void> ValidateClientIPAgainstCIDR(std::string_view clientIp, std::string_view cidrList);

Result<void> ValidateClientTypeRestriction(std::string_view clientType, const std::vector<std::string>& allowed,
                                           std::string_view accessRulesType, bool enforce, bool strict,
                                           std::string_view prefix);

Result<void> ValidateClientTypeAllowedStrict(std::string_view clientType, const std::vector<std::string>& allowed,
                                             bool enforce, bool explicitRestriction, std::string_view prefix);

Result<std::vector<std::string>> ResolveAllowedClientTypes(const std::vector<std::string>& allowed,
                                                           std::string_view accessRulesType);

bool IsExplicitClientTypeRestriction(const std::vector<std::string>& allowed, std::string_view accessRulesType);

// AUTH_CLIENT_TYPE_STRICT_UNKNOWN, read at every call.
bool isClientTypeStrictUnknownEnabled();

}  // namespace morvelin::validation
