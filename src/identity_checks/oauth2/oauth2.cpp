/*
 * Authenticates a provider's JWT against access rules and flattens its claims into named string
 * lists. Authenticate picks an inline or remote key set, lets VerifyToken check form, issuer,
 * audience, algorithm and signature, and only then tests times, client id and bound claims. Remote
 * sets are cached per verifier by URI and fetch their keys lazily, through one HTTP client shared
 * by the process. Role matching is a separate path: it flattens a token without verifying it, then
 * compares the result with the role associations.
 */
#include "identity_checks/oauth2/oauth2.h"

#include <chrono>
#include <nlohmann/json.hpp>

#include "core/gofmt.h"
#include "core/json.h"
#include "core/strconv.h"
#include "core/urlx.h"
#include "infra/cache/in_memory_cache.h"
#include "infra/log/log.h"

namespace morvelin::authentication::oauth2 {
namespace {

const Duration kKeySetLifetime = Seconds(7200);
// Limits two separate counters: the depth of Flatten and the level of ConvertJson. Each starts at
// 0.
constexpr int kMaxDepth = 5;
// Matched exactly against the token's "alg" before any key is consulted, so "none" or "HS256" is
// refused without a key fetch.
const std::vector<std::string> kSupportedAlgs = {"RS256", "ES256", "ES384", "ES512"};
constexpr std::string_view kGoogleIssuer = "https://accounts.google.com";

// The key-set cache holds KeySet objects; Any needs a reflected type.
struct KeySetHolder {
  // Shared ownership lets a call that is still verifying keep its set after the cache has dropped
  // the entry.
  std::shared_ptr<KeySet> set;
  void Reflect(reflect::Fields&) {}
};

// Guards the slot, not the client in it. Callers copy the shared_ptr under the lock and send
// requests after releasing it, so replacing the client leaves a running request its own copy.
std::mutex gClientMu;
std::shared_ptr<http_ex::HttpClient>& ClientSlot() {
  static std::shared_ptr<http_ex::HttpClient> c;
  return c;
}
http_ex::ClientOptions DefaultClientOptions() {
  http_ex::ClientOptions o;
  // Authenticate passes a background context, so this timeout is the limit set here on a key
  // fetch, during which RemoteKeySet holds its lock.
  o.timeout = Seconds(30);
  return o;
}
std::shared_ptr<http_ex::HttpClient> KeySetClient() {
  std::lock_guard lock(gClientMu);
  auto& c = ClientSlot();
  if (!c) c = std::make_shared<http_ex::HttpClient>(DefaultClientOptions());
  return c;
}

double WallNow() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// ---- claims as the verifier reads them -------------------------------------

struct IdToken {
  std::string iss;
  // A single string is stored as a list of one; without the claim the list is empty and fails any
  // audience rule.
  std::vector<std::string> aud;
  Any claims;  // the whole payload, read once
};

// Checks the types of the registered claims before the signature is verified. Absent claims pass
// here; only a value of the wrong type fails. "sub" and the times are not stored, as Authenticate
// reads them again from the full claims.
Result<IdToken> ReadIdToken(const std::string& payload) {
  auto bad = [](std::string_view why) { return Fail("oidc: failed to unmarshal claims: {}", why); };
  auto any = json::ParseAny(payload);
  if (!any) return bad(any.error().Message());
  const AnyMap* m = any->As<AnyMap>();
  if (!m) return bad(fmt::format("json: cannot unmarshal {} into Go value of type oidc.idToken",
                                 any->As<AnyList>() ? "array" : any->As<std::string>() ? "string" : "value"));
  IdToken t;
  // A claim that is present but null counts as absent.
  auto field = [&](const char* n) -> const Any* {
    auto it = m->find(n);
    return it == m->end() || it->second.IsNil() ? nullptr : &it->second;
  };
  if (const Any* i = field("iss")) {
    if (!i->As<std::string>()) return bad("json: cannot unmarshal \"iss\" into Go value of type string");
    t.iss = *i->As<std::string>();
  }
  if (const Any* s = field("sub"); s && !s->As<std::string>())
    return bad("json: cannot unmarshal \"sub\" into Go value of type string");
  if (const Any* a = field("aud")) {
    if (const std::string* one = a->As<std::string>()) {
      t.aud = {*one};
    } else if (const AnyList* l = a->As<AnyList>()) {
      for (const Any& e : *l) {
        if (!e.As<std::string>()) return bad("json: cannot unmarshal \"aud\" into Go value of type string");
        t.aud.push_back(*e.As<std::string>());
      }
    } else {
      return bad("json: cannot unmarshal \"aud\" into Go value of type []string");
    }
  }
  for (const char* n : {"exp", "iat", "nbf"})
    if (const Any* x = field(n); x && !x->As<double>())
      return bad(fmt::format("json: cannot unmarshal \"{}\" into Go value of type float64", n));
  // m points into any, so this move has to come after the last lookup. iss and aud are copies and
  // stay valid.
  t.claims = std::move(*any);
  return t;
}

// The verifier of step 4: form, issuer, audience, algorithm, signature.
Result<Any> VerifyToken(const http_ex::CancelContext& ctx, std::string_view jwt,
                        const types::OAuth2AccessRules& rules, KeySet& keys) {
  // The parts are read unverified so that the rule checks can run first: a token with the wrong
  // issuer, audience or algorithm fails before a remote set would be fetched.
  MORVELIN_TRY(jws, ParseJws(jwt));
  MORVELIN_TRY(tok, ReadIdToken(jws.payload));
  if (!rules.Issuer.empty() && tok.iss != rules.Issuer) {
    // Google's tokens name their issuer without the scheme.
    bool google = rules.Issuer == kGoogleIssuer && tok.iss == kGoogleIssuer.substr(8);
    if (!google)
      return Fail("oidc: id token issued by a different provider, expected {} got {}", Q(rules.Issuer), Q(tok.iss));
  }
  // One exact match is enough: a token for "a" and "b" passes a rule of "b". An empty rule skips
  // the check.
  if (!rules.Audience.empty() && std::find(tok.aud.begin(), tok.aud.end(), rules.Audience) == tok.aud.end())
    return Fail("oidc: expected audience {} got {}", Q(rules.Audience), gofmt::QuoteList(tok.aud));
  if (jws.signature.empty()) return Fail("oidc: id token not signed");
  if (std::find(kSupportedAlgs.begin(), kSupportedAlgs.end(), jws.alg) == kSupportedAlgs.end())
    return Fail("oidc: id token signed with unsupported algorithm, expected {} got {}",
                gofmt::QuoteList(kSupportedAlgs), Q(jws.alg));
  auto payload = keys.VerifySignature(ctx, jwt);
  if (!payload) return Fail(Wrapf(payload.error(), "failed to verify signature: {}"));
  // The claims returned below come from the local parse, while the key set parsed the token by
  // itself. Equal payloads tie those claims to the bytes whose signature was verified, whatever
  // KeySet implementation is plugged in.
  if (*payload != jws.payload) return Fail("oidc: internal error, payload parsed did not match previous payload");
  return std::move(tok.claims);
}

// A number claim (0 when absent); a claim of another kind is refused.
Result<double> NumberClaim(const AnyMap& claims, const char* name) {
  auto it = claims.find(name);
  if (it == claims.end() || it->second.IsNil()) return 0.0;
  if (const double* d = it->second.As<double>()) return *d;
  return Fail("the token's \"{}\" claim is not a number", name);
}

Result<std::string> StringClaim(const AnyMap& claims, const char* name) {
  auto it = claims.find(name);
  if (it == claims.end() || it->second.IsNil()) return std::string();
  if (const std::string* s = it->second.As<std::string>()) return *s;
  return Fail("the token's \"{}\" claim is not a string", name);
}

// The values of a bound claim: a string or a list of strings.
Result<std::vector<std::string>> BoundClaimValues(const AnyMap& claims, const std::string& name) {
  // An empty result means the claim is absent, null or an empty list, and Authenticate reports all
  // three as missing. One element that is not a string fails the whole claim.
  auto it = claims.find(name);
  if (it == claims.end() || it->second.IsNil()) return std::vector<std::string>{};
  if (const std::string* s = it->second.As<std::string>()) return std::vector<std::string>{*s};
  if (const AnyList* l = it->second.As<AnyList>()) {
    std::vector<std::string> out;
    for (const Any& e : *l) {
      const std::string* s = e.As<std::string>();
      if (!s) return Fail("bound custom claims {} holds a value that is not a string", name);
      out.push_back(*s);
    }
    return out;
  }
  return Fail("bound custom claims {} is neither a string nor a list of strings", name);
}

// ---- flattening --------------------------------------------------------------

std::string Decimal(double d) { return strconv::FormatFloat(d, 'f', -1, 64); }

Any ConvertJson(const nlohmann::json& j, int level);

AnyMap ConvertObject(const nlohmann::json& j, int level) {
  AnyMap m;
  for (auto it = j.begin(); it != j.end(); ++it) m[it.key()] = ConvertJson(it.value(), level + 1);
  return m;
}

// A JSON value read from a claim's text: numbers with a "." as doubles,
// others as 64-bit integers; containers below 5 levels become null.
Any ConvertJson(const nlohmann::json& j, int level) {
  if (j.is_object() || j.is_array()) {
    // The object unpacked by StringValues is level 0 and its direct values are level 1. In
    // {"a":{"b":{"c":{"d":{"e":{}}}}}} the innermost object is at level 5 and becomes null, and
    // Values yields nothing for a null.
    if (level >= kMaxDepth) return Any();
    if (j.is_object()) return Any::Of(ConvertObject(j, level));
    AnyList l;
    for (const auto& e : j) l.push_back(ConvertJson(e, level + 1));
    return Any::Of(std::move(l));
  }
  if (j.is_string()) return Any::Of(j.get<std::string>());
  if (j.is_boolean()) return Any::Of(j.get<bool>());
  if (j.is_number()) {
    // dump() writes the parsed value, not the source text: 1e2 comes out as "100.0" and stays a
    // double, while 7 has no "." and becomes an integer.
    std::string text = j.dump();
    if (text.find('.') != std::string::npos) return Any::Of(j.get<double>());
    return Any::Of(strconv::ParseInt(text, 10, 64).value_or(0));
  }
  return Any();
}

void Flatten(const AnyMap& m, const std::string& prefix, int depth, std::vector<types::OAuth2CustomClaim>& out);

// Unpacks a string claim whose text is itself JSON: "[1,2]" gives "1" and "2", and an object is
// flattened under the claim's name. Text that is not JSON, such as admin or 007, is returned
// unchanged. The text null gives no values, so the claim is left out.
std::vector<std::string> StringValues(const std::string& text, const std::string& name, int depth,
                                      std::vector<types::OAuth2CustomClaim>& out) {
  if (!json::Valid(text)) return {text};
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(text);
  } catch (const std::exception&) {
    return {text};
  }
  if (j.is_string()) return {j.get<std::string>()};
  if (j.is_boolean()) return {j.get<bool>() ? "true" : "false"};
  if (j.is_number()) {
    // The number as written decides: a "." makes it a decimal.
    auto start = text.find_first_not_of(" \t\r\n");
    // JSON allows blanks around a value, so they are trimmed before the number is parsed: " 4.50 "
    // is read as 4.50 and returned as "4.5".
    std::string written = text.substr(start, text.find_last_not_of(" \t\r\n") - start + 1);
    if (written.find('.') != std::string::npos) return {Decimal(strconv::ParseFloat(written, 64).value_or(0))};
    return {strconv::Itoa(strconv::ParseInt(written, 10, 64).value_or(0))};
  }
  if (j.is_array()) {
    std::vector<std::string> v;
    // Elements stay JSON text, so a string element keeps its quotes here, unlike the elements of a
    // real list, which Values formats with FormatV.
    for (const auto& e : j) v.push_back(*json::Compact(e.dump()));
    return v;
  }
  // The nested claims go straight into out, and the empty return below keeps the caller from
  // adding an entry for the object itself. The conversion level restarts at 0, but depth carries
  // on, so JSON nested in strings still counts towards the limit.
  if (j.is_object() && depth < kMaxDepth) Flatten(ConvertObject(j, 0), name, depth + 1, out);
  return {};
}

// Returns the values for one name, or nothing when the claim has none of its own. Maps are the
// special case: their members are appended to out by Flatten, with dotted names.
std::vector<std::string> Values(const Any& v, const std::string& name, int depth,
                                std::vector<types::OAuth2CustomClaim>& out) {
  if (const double* d = v.As<double>()) return {Decimal(*d)};
  if (const int64_t* i = v.As<int64_t>()) return {strconv::Itoa(*i)};
  if (const bool* b = v.As<bool>()) return {*b ? "true" : "false"};
  if (const AnyList* l = v.As<AnyList>()) {
    std::vector<std::string> vals;
    // Lists are not descended into: a map inside one is formatted as a single value. An empty list
    // yields no values, so its claim disappears from the output.
    for (const Any& e : *l) vals.push_back(gofmt::FormatV(e));
    return vals;
  }
  if (const AnyMap* m = v.As<AnyMap>()) {
    // The top level is depth 0 and maps are entered up to depth 5, so a name joins at most six
    // keys, as in a.b.c.d.e.f. A map below that is dropped.
    if (depth < kMaxDepth) Flatten(*m, name, depth + 1, out);
    return {};
  }
  if (const std::string* s = v.As<std::string>()) return StringValues(*s, name, depth, out);
  return {};
}

void Flatten(const AnyMap& m, const std::string& prefix, int depth, std::vector<types::OAuth2CustomClaim>& out) {
  for (const auto& [key, value] : m) {
    // A key may contain a dot itself, so {"a.b":1,"a":{"b":2}} produces two entries named a.b.
    std::string name = prefix.empty() ? key : prefix + "." + key;
    auto vals = Values(value, name, depth, out);
    if (!vals.empty()) out.push_back({name, std::move(vals)});
  }
}

}  // namespace

// ---- key sets -------------------------------------------------------------

Result<std::string> InMemoryKeySet::VerifySignature(const http_ex::CancelContext&, std::string_view jwt) {
  // The keys are fixed, so a failure is final: there is no fetch to retry with and the context is
  // not used.
  MORVELIN_TRY(jws, ParseJws(jwt));
  return VerifyWithKeys(jws, JWK);
}

// Leaves keys_ alone and returns the new set, so a failed fetch does not cost the caller the keys
// it holds. Any status other than 200 is a failure.
Result<std::vector<JSONWebKey>> RemoteKeySet::fetch(const http_ex::CancelContext& ctx) {
  http_ex::HttpRequest req;
  req.url = uri_;
  auto resp = KeySetClient()->Do(ctx, req);
  if (!resp) return Fail("fetching keys oidc: get keys failed {}", resp.error().Message());
  if (resp->bodyError) return Fail("fetching keys unable to read response body: {}", resp->bodyError->Message());
  if (resp->status != 200) return Fail("fetching keys oidc: get keys failed: {} {}", resp->statusLine, resp->body);
  auto keys = ParseJSONWebKeySet(resp->body);
  if (!keys) return Fail("fetching keys oidc: failed to decode keys: {} {}", keys.error().Message(), resp->body);
  return keys;
}

Result<std::string> RemoteKeySet::VerifySignature(const http_ex::CancelContext& ctx, std::string_view jwt) {
  MORVELIN_TRY(jws, ParseJws(jwt));
  // Held during the fetch as well. Callers that arrive meanwhile wait, then find the new keys and
  // need no fetch of their own if those verify their token.
  std::lock_guard lock(mu_);
  if (fetched_) {
    // Any failure falls through to a fetch, a signature mismatch as well as an unknown key id,
    // since VerifyWithKeys reports both alike.
    if (auto p = VerifyWithKeys(jws, keys_)) return p;
  }
  // Nothing held yet, or the held keys are stale: fetch the set again.
  MORVELIN_TRY(fresh, fetch(ctx));
  // The whole set is replaced, not merged, so keys the provider has withdrawn go away here.
  keys_ = std::move(fresh);
  fetched_ = true;
  return VerifyWithKeys(jws, keys_);
}

// ---- the verifier -----------------------------------------------------------

OAuth2Impl::OAuth2Impl()
    : ch(std::make_unique<cache::LRUStore>(1000, kKeySetLifetime)),
      newRemoteKeySetFunc([](const std::string& uri) { return std::make_shared<RemoteKeySet>(uri); }),
      newInMemoryKeySetFunc([](std::vector<JSONWebKey> keys) { return std::make_shared<InMemoryKeySet>(std::move(keys)); }),
      now(WallNow) {}

// Defined here because the header only forward-declares LRUStore, and destroying the unique_ptr
// needs the complete type.
OAuth2Impl::~OAuth2Impl() = default;

// Caches the set object before it has fetched anything; the keys arrive with its first
// VerifySignature. Two callers that miss together may each create a set, and both sets work.
std::shared_ptr<KeySet> OAuth2Impl::getRemoteKeySet(const std::string& uri) {
  if (auto hit = ch->Get(uri))
    if (const KeySetHolder* h = hit->As<KeySetHolder>()) return h->set;
  auto set = newRemoteKeySetFunc(uri);
  // A set refetches only when verification fails, so this expiry is what finally drops a withdrawn
  // key that still verifies tokens: the next set starts empty.
  ch->SetWithExpire(uri, Any::Of(KeySetHolder{set}), kKeySetLifetime);
  return set;
}

Result<types::OAuth2ResourceParams> OAuth2Impl::Authenticate(std::string_view jwt,
                                                             const types::OAuth2AccessRules* rules) {
  if (!rules) return Fail("access rules must be provided");
  std::shared_ptr<KeySet> keys;
  // The URL normally wins. Inline data is used when there is no URL, or when a gateway cluster
  // name is set along with the data; with a URL and data but no cluster name, the data is ignored.
  if (rules->JWKeySetURL.empty() || (!rules->AuthorizedGwClusterName.empty() && !rules->JWKeySetJsonData.empty())) {
    if (rules->JWKeySetJsonData.empty()) return Fail("missing JWKS configuration: provide jwks_uri or jwks_json_data");
    auto raw = urlx::Base64StdDecode(rules->JWKeySetJsonData);
    if (!raw) return Fail("failed to decode JWKeySetJsonData: {}", raw.error().Message());
    auto set = ParseJSONWebKeySet(*raw);
    if (!set) return Fail("failed to Unmarshal rawJWKeySet: {}", set.error().Message());
    keys = newInMemoryKeySetFunc(std::move(*set));
  } else {
    keys = getRemoteKeySet(rules->JWKeySetURL);
  }

  auto verified = VerifyToken(http_ex::CancelContext::Background(), jwt, *rules, *keys);
  if (!verified) return Fail(Wrapf(verified.error(), "failed to Verify oidcVerifier: {}"));
  // claimsAny, claimsPtr and claims all refer into verified, which must stay alive and unmoved
  // until the claims have been flattened.
  const Any& claimsAny = *verified;
  const AnyMap* claimsPtr = claimsAny.As<AnyMap>();
  if (!claimsPtr) return Fail("the token's claims are not a JSON object");
  const AnyMap& claims = *claimsPtr;
  MORVELIN_TRY(exp, NumberClaim(claims, "exp"));
  MORVELIN_TRY(iat, NumberClaim(claims, "iat"));
  MORVELIN_TRY(nbf, NumberClaim(claims, "nbf"));
  MORVELIN_TRY(cid, StringClaim(claims, "cid"));
  MORVELIN_TRY(sub, StringClaim(claims, "sub"));

  // Only logged: a token without the unique identifier still goes on to the checks below.
  if (!claims.contains(rules->UniqueIdentifier))
    log::Warnf("subclaims {} do not contain unique identifier {} as required", V(claimsAny), rules->UniqueIdentifier);

  const double t = std::floor(now());
  const double lee = static_cast<double>(leeway);
  // With a leeway of 120, an "exp" of 1000 is accepted up to 1120 and refused from 1121. A missing
  // "exp" reads as 0 and so counts as expired, while a missing "iat" or "nbf" passes.
  if (t - lee > exp) return Fail("the token is expired (Token Expired At: {})", V(exp));
  if (iat > t + lee) return Fail("the token was issued in the future (Token Issued At: {})", V(iat));
  // A token is not honoured before its "nbf" either, with the same leeway.
  if (nbf > t + lee) return Fail("the token is not valid yet (Token Not Before: {})", V(nbf));

  // A token without "cid" is compared as the empty string.
  if (!rules->BoundClientsIDs.empty() && !StrListContains(rules->BoundClientsIDs, {cid}))
    return Fail("client id not authorized: {}", V(std::vector<std::string>{cid}));

  for (const auto& cond : rules->BoundCustomClaims) {
    // Every condition must hold. The name is looked up as a top-level key, so "a.b" does not reach
    // into a nested object as the flattened names do.
    MORVELIN_TRY(vals, BoundClaimValues(claims, cond.Name));
    if (vals.empty()) return Fail("bound custom claims {} is missing", cond.Name);
    // A condition without values only requires that the claim is present.
    if (cond.Values.empty()) continue;
    if (!StrListContains(cond.Values, vals)) return Fail("{} not authorized: {}", cond.Name, V(vals));
  }

  types::OAuth2ResourceParams out;
  out.ClientID = cid;
  out.SubjectID = sub;
  out.CustomClaims = FlattenClaims(claims);
  return out;
}

std::unique_ptr<OAuth2> NewOAuth2() { return std::make_unique<OAuth2Impl>(); }

std::vector<types::OAuth2CustomClaim> FlattenClaims(const AnyMap& claims) {
  std::vector<types::OAuth2CustomClaim> out;
  Flatten(claims, "", 0, out);
  return out;
}

// Checks neither signature nor times, so the caller must have verified the token before relying on
// the result.
Result<SubClaims> BuildMapSubClaimsFromJwt(std::string_view jwt) {
  auto claims = jwt::ParseUnverifiedMap(jwt);
  if (!claims) return Fail("failed to parse JWT from cache: failed to parse JWT: {}", claims.error().Message());
  SubClaims out;
  // When two claims flatten to the same name, the later one replaces the earlier.
  for (auto& c : FlattenClaims(*claims)) out[c.Name] = std::move(c.Values);
  return out;
}

std::vector<int64_t> AccumulateMatchingRoleIds(const std::vector<types::AuthMethodRoleAssociation>& assocs,
                                               const SubClaims& subClaims,
                                               const std::vector<std::string>& delimiters,
                                               std::string_view accessId) {
  auto split = GetSplitSubClaimsByDelimitersFunc(delimiters);
  SubClaims splitClaims;
  // Split once up front, because every association is matched against the same values. Names are
  // kept as they are.
  for (const auto& [name, values] : subClaims) splitClaims[name] = split(values);
  std::vector<int64_t> ids;
  for (const auto& a : assocs)
    if (IsClientSubClaimsMatchRoleAssoc(a.AuthMethodSubClaims, splitClaims, a.IsSubClaimsCaseSensitive, accessId))
      ids.push_back(a.RoleId);
  return ids;
}

// Passing no options restores the defaults. Key sets already cached pick up the new client too,
// since each fetch asks for the current one.
void SetKeySetClientOptionsForTesting(std::optional<http_ex::ClientOptions> opts) {
  std::lock_guard lock(gClientMu);
  ClientSlot() = std::make_shared<http_ex::HttpClient>(opts ? *opts : DefaultClientOptions());
}

}  // namespace morvelin::authentication::oauth2
