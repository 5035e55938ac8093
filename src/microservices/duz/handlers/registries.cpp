/*
 * Builds the handlers' constant tables, patterns and error values as function-local statics, so
 * each comes into being on first use, is built once even if several threads get there together,
 * and is then shared by reference. The matchers run a path or text against patterns held the same
 * way. The gauge is the one value here that callers change, and its two accessors draw on a single
 * shared object.
 */
#include "microservices/duz/handlers/registries.h"

#include <fmt/format.h>

namespace morvelin::duz_handlers {

const std::set<std::string, std::less<>>& AccessRulesTypes() {
  static const std::set<std::string, std::less<>> s = {"oidc", "saml2"};
  return s;
}

// The caller's choice picks the pattern, not the path: /ocsp/acc-1/iss/ gives two captures as Ocsp
// but no match as OcspRequest, which needs a non-empty third segment and takes no trailing slash.
std::optional<std::vector<std::string>> MatchCAPath(CAPath which, std::string_view path) {
  static const registry::Pattern certificate(R"(^/ca/(acc-[^/]+)/([^/]+)/?$)");
  static const registry::Pattern crl(R"(^/crl/(acc-[^/]+)/([^/]+)/?$)");
  static const registry::Pattern ocsp(R"(^/ocsp/(acc-[^/]+)/([^/]+)/?$)");
  static const registry::Pattern ocspRequest(R"(^/ocsp/(acc-[^/]+)/([^/]+)/([^/]+)$)");
  switch (which) {
    case CAPath::Certificate:
      return certificate.Captures(path);
    case CAPath::Crl:
      return crl.Captures(path);
    case CAPath::Ocsp:
      return ocsp.Captures(path);
    case CAPath::OcspRequest:
      return ocspRequest.Captures(path);
  }
  return std::nullopt;
}

// The part before the slash takes no dot or plus but the subtype does, so application/vnd.api+json
// passes. A semicolon must have something after it.
bool IsMediaType(std::string_view text) {
  static const registry::Pattern p(R"(^[a-zA-Z0-9][a-zA-Z0-9!#$&\-^_]*\/[a-zA-Z0-9][a-zA-Z0-9!#$&\-^_.+]*(\s*;\s*.+)?$)");
  return p.Matches(text);
}

// Two object types share auth-method-rule, so a rule type does not lead back to a single object
// type.
const std::map<std::string, std::string, std::less<>>& ObjectTypeToPathRuleType() {
  static const std::map<std::string, std::string, std::less<>> m = {{"item", "item-rule"},
                                                                     {"auth_method", "auth-method-rule"},
                                                                     {"group", "auth-method-rule"},
                                                                     {"role", "role-rule"},
                                                                     {"target", "target-rule"}};
  return m;
}

const std::map<std::string, std::string, std::less<>>& PolicyTypes() {
  static const std::map<std::string, std::string, std::less<>> m = {{"keys", "keys"}};
  return m;
}

const std::set<std::string, std::less<>>& ItemTypes() {
  static const std::set<std::string, std::less<>> s = {"STATIC_SECRET", "ROTATED_SECRET"};
  return s;
}

const std::set<std::string, std::less<>>& UserWords() {
  static const std::set<std::string, std::less<>> s = {"email", "user", "users"};
  return s;
}

// Region and account may be empty, but their colons must be there:
// arn:aws:iam::123456789012:role/ops splits into arn, aws, iam, an empty region, the account, role
// and /ops.
const std::string& AwsArnPatternText() {
  static const std::string text = fmt::format("(?i)^({}):({}):({}):({}*):({}*):({}*)(:({}+))?(/({}+))*$", "arn",
                                              "(aws[[:alnum:]-]*)", "([^:/*?]+)", "([^:/])", "([^:/])", "([^:/])",
                                              "([^:/])", "([^:/])");
  return text;
}

bool IsAwsArn(std::string_view text) {
  static const registry::Pattern p(AwsArnPatternText());
  return p.Matches(text);
}

// Return this object or a copy of it, as with the two below: a new Error with the same text does
// not compare as the same error.
const Error& ErrPolicyViolation() {
  static const Error e("policy violation");
  return e;
}
const Error& ErrInvalidFormat() {
  static const Error e("invalid format");
  return e;
}
const Error& ErrExpired() {
  static const Error e("expired");
  return e;
}

const std::vector<registry::FunnelSpec>& RequestFunnels() {
  static const std::vector<registry::FunnelSpec> f = {
      {"auth-method management", Seconds(20), Duration()},
      {"results kept briefly", Duration(), Seconds(5)},
      {"default", Duration(), Duration()},
      {"ten-second wait", Seconds(10), Duration()},
  };
  return f;
}

const std::vector<registry::CacheSpec>& Caches() {
  static const std::vector<registry::CacheSpec> c = {
      {"hourly", 200, Hours(1)},     {"large a", 5000, Duration()},   {"large b", 5000, Duration()},
      {"short", 200, Minutes(5)},    {"largest", 10000, Duration()},
  };
  return c;
}

namespace {
struct ScimGauge {
  std::shared_ptr<prometheus::Registry> holder = std::make_shared<prometheus::Registry>();
  // Must stay declared after holder: members are built in declaration order and this initializer
  // dereferences holder. The pointer is good for as long as holder keeps the registry alive.
  prometheus::Gauge* gauge = &prometheus::BuildGauge()
                                  .Name("scim_revocations_oldest_age_seconds")
                                  .Help("Age in seconds of the oldest queued SCIM group revocation, 0 when none is queued")
                                  .Register(*holder)
                                  .Add({});
};
ScimGauge& scimGauge() {
  static ScimGauge g;
  return g;
}
}  // namespace

prometheus::Gauge& ScimRevocationsOldestAgeSeconds() { return *scimGauge().gauge; }
std::shared_ptr<prometheus::Registry> ScimRevocationsGaugeHolder() { return scimGauge().holder; }

}  // namespace morvelin::duz_handlers
