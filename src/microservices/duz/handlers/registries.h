// The account service handlers' start-up tables: access-rule kinds, the
// certificate-authority paths, content types, the rule type of each object
// type, AWS ARNs, the handlers' error values, request funnels and caches.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <memory>

#include <prometheus/gauge.h>
#include <prometheus/registry.h>

#include "core/error.h"
#include "microservices/common/registry/registry.h"

namespace morvelin::duz_handlers {

// AccessRulesType: "oidc", "saml2".
const std::set<std::string, std::less<>>& AccessRulesTypes();

// The certificate-authority paths; each match gives the account id
// ("acc-..."), the issuer name and, for an OCSP request in the path, that
// third segment.
enum class CAPath { Certificate, Crl, Ocsp, OcspRequest };
std::optional<std::vector<std::string>> MatchCAPath(CAPath which, std::string_view path);

// A content type: type "/" subtype, optional ";" parameters.
bool IsMediaType(std::string_view text);

// ObjectType -> PathRuleType; groups fall under the auth-method rules.
const std::map<std::string, std::string, std::less<>>& ObjectTypeToPathRuleType();
// PolicyType by text: "keys".
const std::map<std::string, std::string, std::less<>>& PolicyTypes();
// ItemType: "STATIC_SECRET", "ROTATED_SECRET".
const std::set<std::string, std::less<>>& ItemTypes();
// "email", "user", "users".
const std::set<std::string, std::less<>>& UserWords();

// The AWS ARN pattern (case-insensitive), as text and compiled.
const std::string& AwsArnPatternText();
bool IsAwsArn(std::string_view text);

// The handlers' error values, compared by identity.
const Error& ErrPolicyViolation();  // "policy violation"
const Error& ErrInvalidFormat();    // "invalid format"
const Error& ErrExpired();          // "expired"

// The gauge "scim_revocations_oldest_age_seconds", made here; its users set
// it and register ScimRevocationsGaugeHolder() with the process registry.
prometheus::Gauge& ScimRevocationsOldestAgeSeconds();
std::shared_ptr<prometheus::Registry> ScimRevocationsGaugeHolder();

const std::vector<registry::FunnelSpec>& RequestFunnels();
const std::vector<registry::CacheSpec>& Caches();

}  // namespace morvelin::duz_handlers
