/*
 * Turns command-line flags into SDK requests that create or update auth methods of several kinds
 * (API key, email, AWS and Alibaba Cloud IAM, Azure AD, OCI, universal identity), and prints the
 * outcome. A kind's preRun has to come before its create or update call, because it fills in
 * defaults, refuses bad values and records in the shared flag set which flags were really given.
 * Create sends the fields as they then stand and hands back the new access id. Update starts from
 * the stored rules and lays the given flags over them, except for OCI, whose rules are replaced
 * whole. Replies relayed by a gateway take a separate path: an object is decoded directly, while
 * text lines are searched for the access id and private key.
 */
#include "client/commands/auth_methods/auth_method_commands.h"

#include "client/commands/common/util.h"
#include "core/gofmt.h"
#include "core/strconv.h"
#include "infra/regex/regex.h"
#include "infra/types/text_ops.h"
#include "infra/utils/validators.h"

namespace morvelin::commands {

namespace {

// The same label text that amCreateCommonOutput prints; labelledAccessId finds the id by it, so
// the two have to stay in step.
constexpr std::string_view kAccessIdLabel = "Access ID:";

// The private key of a "PrivateKey: <value>" line; nullopt when the line is
// not one (a value holding a colon splits into three parts and is not read).
std::optional<std::string> privateKeyOfLine(const std::string& line) {
  // The word may stand anywhere in the line, so a leading dash does not matter: "- PrivateKey:
  // abc" splits into "- PrivateKey" and " abc", and the trimmed second part gives "abc".
  if (line.find("PrivateKey") == std::string::npos) return std::nullopt;
  auto parts = types::textops::Split(line, ":");
  if (parts.size() != 2) return std::nullopt;
  return std::string(types::textops::TrimSpace(parts[1]));
}

// The access id of a line labelled "Access ID:" (the first word after the
// label, when it has the access-id form).
std::optional<std::string> labelledAccessId(const std::string& line) {
  // The search starts right after the label, so a matching pattern earlier in the line cannot be
  // picked up.
  const size_t at = line.find(kAccessIdLabel);
  if (at == std::string::npos) return std::nullopt;
  // The id is "p-" with exactly 12 or 14 letters or digits, followed by white space or the end of
  // the line. That last condition makes a 13-character body fail instead of being cut to 12. Group
  // 1 leaves out the surrounding space. Being static, the pattern is built once and reused.
  static const rx::Pattern kWholeId("^\\s*(p-(?:[A-Za-z0-9]{14}|[A-Za-z0-9]{12}))(?:\\s|$)");
  return kWholeId.Find(std::string_view(line).substr(at + kAccessIdLabel.size()), 1);
}

// The unlabelled search: it accepts an id found anywhere in the line, so callers use it only as a
// fallback.
std::optional<std::string> anyAccessId(const std::string& line) { return utils::FindAccessId(line); }

// A relayed reply: an object is decoded into out (nullopt is returned), a
// non-empty list gives its lines; anything else is refused with the reply's
// own text.
template <class T>
Result<std::optional<std::vector<std::string>>> readRelayedReply(const client::CurlOutput& reply, T& out) {
  // The empty optional tells the caller that out is already filled and there are no lines to
  // search; a failed conversion returns its error instead.
  if (const auto* m = reply.Response.As<AnyMap>()) {
    MORVELIN_TRY_VOID(convertMapToStruct(*m, out));
    return std::nullopt;
  }
  const auto* l = reply.Response.As<AnyList>();
  // The null test has to come first, since l is dereferenced by the second test. An empty list is
  // refused along with non-lists, so callers that get lines have at least one.
  if (l == nullptr || l->empty()) return Fail(Error(ReceivedV(reply.Response)));
  std::vector<std::string> lines;
  for (const auto& v : *l) {
    const auto* s = v.As<std::string>();
    // A single entry that is not text refuses the whole reply, so no result is built from part of
    // the lines.
    if (s == nullptr) return Fail("unexpected gateway reply: a line is not text");
    lines.push_back(*s);
  }
  return lines;
}

}  // namespace

// A list flag given with an empty value arrives as one empty string, and that is how a user clears
// a stored list on update: {""} becomes {}. Longer lists pass through untouched, so {"", "a"}
// keeps both entries.
std::vector<std::string> givenList(const std::vector<std::string>& v) {
  if (v.size() == 1 && v[0].empty()) return {};
  return v;
}

// Records which of the listed flags the user typed, in the double-dash or the single-dash
// spelling. Updates need this because a field's value alone does not tell a typed value from a
// default. Names are stored without dashes, the form in which the flag constants are later looked
// up.
void givenFlags::note(const cli::Context& fctx, std::initializer_list<std::string_view> flags) {
  for (auto flag : flags) {
    const std::string name(flag);
    if (fctx.IsSet({"--" + name, "-" + name})) names.insert(name);
  }
}

// ---- outputs ----------------------------------------------------------------------

void printScimBaseUrl(cli::Context& fctx, const std::string& url) {
  // Prints nothing for an empty URL, so callers can pass the field without testing it.
  if (!url.empty())
    fctx.Printf("- {} {}\n", fctx.Color().Bold("SCIM Base URL:"), strconv::EscapeUnprintable(url));
}

// Refuses to print when there is no result or when the caller is not a command-line context. The
// optional lines for the access key, private key and SCIM URL appear only when their value is
// non-empty, so one function serves the different kinds.
Result<void> amCreateCommonOutput(const std::optional<authMethodCreateOutput>& out, bool cliContext,
                                  cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  if (!cliContext) return Fail(client::ErrCustomOutputNotSupported());
  const auto& c = fctx.Color();
  fctx.Printf("Auth method {} successfully created\n", c.Bold(out->Name));
  // Values from the reply are escaped before printing, so control characters in them do not reach
  // the terminal raw.
  fctx.Printf("- {} {}\n", c.Bold("Access ID:"), strconv::EscapeUnprintable(out->AccessID));
  if (!out->AccessKey.empty())
    fctx.Printf("- {} {}\n", c.Bold("Access Key:"), strconv::EscapeUnprintable(out->AccessKey));
  // A private key can span several lines, so its line ends are kept while other unprintable
  // characters are still escaped.
  if (!out->PrivateKey.empty())
    fctx.Printf("- {} {}\n", c.Bold("PrivateKey:"), strconv::EscapeUnprintableKeepingLineEnds(out->PrivateKey));
  printScimBaseUrl(fctx, out->ScimBaseUrl);
  return {};
}

// Same checks as the create output, but it prints no access id or access key.
Result<void> amUpdateCommonOutput(const std::optional<authMethodUpdateOutput>& out, bool cliContext,
                                  cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  if (!cliContext) return Fail(client::ErrCustomOutputNotSupported());
  const auto& c = fctx.Color();
  fctx.Printf("Auth method {} successfully updated\n", c.Bold(out->Name));
  if (!out->PrivateKey.empty())
    fctx.Printf("- {} {}\n", c.Bold("PrivateKey:"), strconv::EscapeUnprintableKeepingLineEnds(out->PrivateKey));
  printScimBaseUrl(fctx, out->ScimBaseUrl);
  return {};
}

// ---- relayed replies ----------------------------------------------------------------

Result<authMethodCreateOutput> parseAuthMethodCreateCurlOut(const client::CurlOutput& reply) {
  authMethodCreateOutput out;
  MORVELIN_TRY(read, readRelayedReply(reply, out));
  // No lines means the reply was an object and out already holds its fields.
  if (!read) return out;
  const std::vector<std::string>& lines = *read;
  // The labelled line names the access id; a name elsewhere in the reply
  // (the success line's auth-method name) may hold the same pattern.
  std::optional<std::string> accessId, fallbackId, privateKey;
  for (const auto& line : lines) {
    // Each value keeps its first match, so later lines cannot overwrite it. The fallback is
    // collected in the same pass because the labelled line may come after a line that merely
    // contains an id-like name.
    if (!accessId) accessId = labelledAccessId(line);
    if (!fallbackId) fallbackId = anyAccessId(line);
    if (!privateKey) privateKey = privateKeyOfLine(line);
  }
  // The labelled id wins wherever it stands in the reply, then the first id-like text, then an
  // empty string. A reply with neither is not an error here.
  out.AccessID = accessId.value_or(fallbackId.value_or(""));
  out.PrivateKey = privateKey.value_or("");
  return out;
}

Result<authMethodUpdateOutput> parseAuthMethodUpdateCurlOut(const client::CurlOutput& reply,
                                                            const std::string& name) {
  authMethodUpdateOutput out;
  MORVELIN_TRY(read, readRelayedReply(reply, out));
  if (!read) return out;
  const std::vector<std::string>& lines = *read;
  // The text lines are searched only for the key, so the name comes from the caller; an object
  // reply returned above keeps the name it was decoded with.
  out.Name = name;
  for (const auto& line : lines) {
    if (auto key = privateKeyOfLine(line)) {
      out.PrivateKey = *key;
      // The first private key line wins, as in the create parser.
      break;
    }
  }
  return out;
}

// ---- kinds ------------------------------------------------------------------------------

Result<types::AuthMethod> storedAuthMethod(sdk::Client& client, const std::string& name) {
  types::GetAuthMethodInput in;
  in.Name = name;
  MORVELIN_TRY(got, client.GetAuthMethod(in));
  // A call that succeeds but carries no auth method becomes an error here, so callers get either a
  // usable record or a failure.
  if (!got.AuthMethod) return Fail("auth method {} not found", name);
  return *got.AuthMethod;
}

Result<createdAccess> AuthMethodApiKey::createAuthMethod(sdk::Client& client,
                                                         const types::CreateAuthMethodCommonInput& in) {
  types::CreateAuthMethodInput req;
  req.CreateAuthMethodCommonInput = in;
  MORVELIN_TRY(out, client.CreateAuthMethod(req));
  // The API key goes in the second slot, after the access id; the other kinds in these sources
  // leave that slot empty.
  return createdAccess{out.AccessID, out.APIKey, ""};
}

// Sets mfaType from the two text flags, and must run before the email rules are built. MFA counts
// as enabled only if the flag was given and its value is "true" in any letter case; otherwise
// mfaType stays at its default and MfaType is not checked at all.
Result<void> AuthMethodMfaFlags::validateMfaType(const cli::Context& fctx) {
  enableGiven = fctx.IsSet({"--enable-mfa"});
  // Reset first, so that a disabled or failed check does not leave an earlier type behind.
  mfaType = types::MFAType();
  if (!enableGiven || types::textops::ToLower(EnableMfa) != "true") return {};
  const std::string kind = types::textops::ToLower(MfaType);
  if (kind == "app") {
    // The flag's word differs from the stored one: "App" is lowered to "app" and sent as "google",
    // while "email" keeps its name.
    mfaType = types::MFAType("google");
  } else if (kind == "email") {
    mfaType = types::MFAType("email");
  } else {
    return Fail("invalid MFA type: {}", MfaType);
  }
  return {};
}

Result<void> AuthMethodEmail::preRun(const cli::Context& fctx, bool) {
  if (!utils::IsValidEmail(EmailAddress)) return Fail("Email address is not valid");
  return Mfa.validateMfaType(fctx);
}

Result<createdAccess> AuthMethodEmail::createAuthMethod(sdk::Client& client,
                                                        const types::CreateAuthMethodCommonInput& in) {
  types::CreateAuthMethodWithEmailAccessInput req;
  req.CreateAuthMethodCommonInput = in;
  types::EmailPassAccessRules rules;
  rules.Email = EmailAddress;
  // Mfa.mfaType is the value worked out in preRun, not the raw flag text.
  rules.MfaType = Mfa.mfaType;
  req.AccessRules = std::move(rules);
  MORVELIN_TRY(out, client.CreateAuthMethodWithEmailAccess(req));
  return createdAccess{out.AccessID, "", ""};
}

namespace {
// These names must equal the cli names in the Reflect tags. If one differed, note would not find
// the flag and an update would quietly keep the stored value although the user gave a new one.
constexpr std::string_view kStsFlag = "sts-url";
constexpr std::string_view kArnFlag = "bound-arn";
constexpr std::string_view kRoleNameFlag = "bound-role-name";
constexpr std::string_view kRoleIdFlag = "bound-role-id";
constexpr std::string_view kResourceIdFlag = "bound-resource-id";
constexpr std::string_view kUserNameFlag = "bound-user-name";
constexpr std::string_view kUserIdFlag = "bound-user-id";
constexpr std::string_view kUniqueIdFlag = "unique-identifier";

// One template fills both the AWS and the Alibaba rules because the two types share these field
// names; a field added here must exist in both.
template <class Rules, bool Ali>
Rules cloudRulesOf(const AuthMethodCloudIAM<Ali>& p) {
  Rules r;
  r.AccountID = p.BoundAccountID;
  r.Arn = p.BoundArn;
  r.RoleName = p.BoundRoleName;
  r.RoleID = p.BoundRoleID;
  r.ResourceID = p.BoundResourceID;
  r.UserName = p.BoundUserName;
  r.UserID = p.BoundUserID;
  r.StsEndpoint = p.STSEndpoint;
  r.UniqueIdentifier = p.uniqueIdentifier.UniqueIdentifier;
  return r;
}
}  // namespace

template <bool Ali>
void AuthMethodCloudIAM<Ali>::Reflect(reflect::Fields& f) {
  // The two clouds differ only in the account flag's name and in the default STS URL; the
  // remaining flags are shared.
  if constexpr (Ali) {
    f("BoundAccountID", BoundAccountID,
      R"(cli:"*b,bound-account-id" usage:"A list of account-IDs that the access is restricted to" json:"bound-account-id")");
    f("STSEndpoint", STSEndpoint,
      R"(cli:"sts-url" dft:"https://sts.aliyuncs.com" usage:"sts URL" json:"sts-url")");
  } else {
    f("BoundAccountID", BoundAccountID,
      R"(cli:"*b,bound-aws-account-id" usage:"A list of AWS account-IDs that the access is restricted to" json:"bound-aws-account-id")");
    f("STSEndpoint", STSEndpoint,
      R"(cli:"sts-url" dft:"https://sts.amazonaws.com" usage:" sts URL" json:"sts-url")");
  }
  f("BoundArn", BoundArn,
    R"(cli:"bound-arn" usage:"A list of full arns that the access is restricted to" json:"bound-arn")");
  f("BoundRoleName", BoundRoleName,
    R"(cli:"bound-role-name" usage:"A list of full role-name that the access is restricted to" json:"bound-role-name")");
  f("BoundRoleID", BoundRoleID,
    R"(cli:"bound-role-id" usage:"A list of full role ids that the access is restricted to" json:"bound-role-id")");
  f("BoundResourceID", BoundResourceID,
    R"(cli:"bound-resource-id" usage:"A list of full resource ids that the access is restricted to" json:"bound-resource-id")");
  f("BoundUserName", BoundUserName,
    R"(cli:"bound-user-name" usage:"A list of full user-name that the access is restricted to" json:"bound-user-name")");
  f("BoundUserID", BoundUserID,
    R"(cli:"bound-user-id" usage:"A list of full user ids that the access is restricted to" json:"bound-user-id")");
  f.Embed("UniqueIdentifierField", uniqueIdentifier);
}

template <bool Ali>
Result<void> AuthMethodCloudIAM<Ali>::preRun(const cli::Context& fctx, bool) {
  // What was given is read from the context, not from the fields, so the STS default filled in
  // next does not count as a user's choice and will not replace a stored endpoint.
  given.note(fctx, {kStsFlag, kArnFlag, kRoleNameFlag, kRoleIdFlag, kResourceIdFlag, kUserNameFlag,
                    kUserIdFlag, kUniqueIdFlag});
  if (STSEndpoint.empty()) STSEndpoint = std::string(kDefaultSts);
  return {};
}

template <bool Ali>
Result<createdAccess> AuthMethodCloudIAM<Ali>::createAuthMethod(
    sdk::Client& client, const types::CreateAuthMethodCommonInput& in) {
  if constexpr (Ali) {
    types::CreateAuthMethodWithAliCloudAccessInput req;
    req.CreateAuthMethodCommonInput = in;
    req.AccessRules = cloudRulesOf<types::AliCloudAccessRules>(*this);
    MORVELIN_TRY(out, client.CreateAuthMethodWithAliCloudAccess(req));
    return createdAccess{out.AccessID, "", ""};
  } else {
    types::CreateAuthMethodWithAWSIAMAccessInput req;
    req.CreateAuthMethodCommonInput = in;
    req.AccessRules = cloudRulesOf<types::AWSIAMAccessRules>(*this);
    MORVELIN_TRY(out, client.CreateAuthMethodWithAWSIAMAccess(req));
    return createdAccess{out.AccessID, "", ""};
  }
}

template <bool Ali>
Result<void> AuthMethodCloudIAM<Ali>::updateAuthMethod(sdk::Client& client, const std::string& newName,
                                                       const types::AuthMethod& stored) {
  using Rules = std::conditional_t<Ali, types::AliCloudAccessRules, types::AWSIAMAccessRules>;
  // Points into stored so that one merge below works for both rule types. It stays null only until
  // the branch picks the member, and the rules are copied before they are changed.
  const std::optional<Rules>* storedRules = nullptr;
  if constexpr (Ali) {
    storedRules = &stored.AccessInfo.AliCloudAccessRules;
  } else {
    storedRules = &stored.AccessInfo.AwsIamAccessRules;
  }
  // An update replaces only what its flags name; the rest stays as stored.
  Rules r = storedRules->value_or(Rules{});
  // No given test here: each update replaces the stored account list with the one from the flags.
  r.AccountID = BoundAccountID;
  // For example, with stored arns {a, b}, leaving the flag off keeps both, giving it as c leaves
  // {c}, and giving it empty clears the list through givenList.
  if (given.has(kArnFlag)) r.Arn = givenList(BoundArn);
  if (given.has(kRoleNameFlag)) r.RoleName = givenList(BoundRoleName);
  if (given.has(kRoleIdFlag)) r.RoleID = givenList(BoundRoleID);
  if (given.has(kResourceIdFlag)) r.ResourceID = givenList(BoundResourceID);
  if (given.has(kUserNameFlag)) r.UserName = givenList(BoundUserName);
  if (given.has(kUserIdFlag)) r.UserID = givenList(BoundUserID);
  if (given.has(kUniqueIdFlag)) r.UniqueIdentifier = uniqueIdentifier.UniqueIdentifier;
  // An endpoint is needed in any case, so an empty stored one is filled from the field, which
  // preRun has made non-empty. A stored custom endpoint survives unless the flag is given.
  if (given.has(kStsFlag) || r.StsEndpoint.empty()) r.StsEndpoint = STSEndpoint;
  if constexpr (Ali) {
    types::UpdateAuthMethodAliCloudAccessRulesInput in;
    // The request carries newName, not the name held in stored.
    in.Name = newName;
    in.AccessRules = std::move(r);
    MORVELIN_TRY_VOID(client.UpdateAuthMethodAliCloudAccessRules(in));
  } else {
    types::UpdateAuthMethodAWSIAMAccessRulesInput in;
    in.Name = newName;
    in.AccessRules = std::move(r);
    MORVELIN_TRY_VOID(client.UpdateAuthMethodAWSIAMAccessRules(in));
  }
  return {};
}

// ---- Azure AD ----

namespace {
// This text also appears inside the default issuer and in the issuer flag's default tag; all three
// must match, or the tenant is not put in.
constexpr std::string_view kTenantPlaceholder = "---bound_tenant_id---";
constexpr std::string_view kDefaultAzureIssuer = "https://sts.windows.net/---bound_tenant_id---";
// These three key-set URLs are the only ones preRun accepts, and they are compared as exact text
// after trimming.
constexpr std::string_view kAzureJwksPublic = "https://login.microsoftonline.com/common/discovery/keys";
constexpr std::string_view kAzureJwksUsGov = "https://login.microsoftonline.us/common/discovery/keys";
constexpr std::string_view kAzureJwksChina = "https://login.chinacloudapi.cn/common/discovery/keys";
constexpr std::string_view kDefaultAzureAudience = "https://management.azure.com/";
constexpr std::string_view kIssuerFlag = "issuer";
constexpr std::string_view kJwksFlag = "jwks-uri";
constexpr std::string_view kAudienceFlag = "audience";
constexpr std::string_view kSpidFlag = "bound-spid";
constexpr std::string_view kGroupIdFlag = "bound-group-id";
constexpr std::string_view kSubIdFlag = "bound-sub-id";
constexpr std::string_view kRgIdFlag = "bound-rg-id";
constexpr std::string_view kProvidersFlag = "bound-providers";
constexpr std::string_view kResourceTypesFlag = "bound-resource-types";
constexpr std::string_view kResourceNamesFlag = "bound-resource-names";

std::string withTenant(std::string issuer, const std::string& tenant) {
  // Replaces the first placeholder only. With tenant t1, an issuer ending in the placeholder ends
  // in t1; an issuer without it comes back unchanged, so a custom URL passes through.
  if (size_t at = issuer.find(kTenantPlaceholder); at != std::string::npos) {
    issuer.replace(at, kTenantPlaceholder.size(), tenant);
  }
  return issuer;
}
}  // namespace

void AuthMethodAzureAD::Reflect(reflect::Fields& f) {
  f("BoundTenantID", BoundTenantID,
    R"(cli:"*b,bound-tenant-id" usage:"The Azure tenant id that the access is restricted to" json:"bound-tenant-id")");
  f("Issuer", Issuer,
    R"(cli:"issuer" dft:"https://sts.windows.net/---bound_tenant_id---" usage:"Issuer URL" json:"issuer")");
  f("JWKeySetURL", JWKeySetURL,
    R"(cli:"jwks-uri" dft:"https://login.microsoftonline.com/common/discovery/keys" usage:"The URL to the JSON Web Key Set (JWKS) that containing the public keys that should be used to verify any JSON Web Token (JWT) issued by the authorization server." json:"jwks-uri")");
  f("Audience", Audience,
    R"(cli:"audience" dft:"https://management.azure.com/" usage:"(Deprecated) The audience in the JWT" json:"audience")");
  f("BoundServicePrincipalIDs", BoundServicePrincipalIDs,
    R"(cli:"bound-spid" usage:"A list of service principal IDs that the access is restricted to" json:"bound-spid")");
  f("BoundGroupIDs", BoundGroupIDs,
    R"(cli:"bound-group-id" usage:"A list of group ids that the access is restricted to" json:"bound-group-id")");
  f("BoundSubscriptionsIDs", BoundSubscriptionsIDs,
    R"(cli:"bound-sub-id" usage:"A list of subscription ids that the access is restricted to" json:"bound-sub-id")");
  f("BoundResourceGroups", BoundResourceGroups,
    R"(cli:"bound-rg-id" usage:"A list of resource groups that the access is restricted to" json:"bound-rg-id")");
  // The x delimiter is needed because the usage text ends in a parenthesis followed by a quote,
  // which would close a plain raw string early.
  f("BoundResourceProviders", BoundResourceProviders,
    R"x(cli:"bound-providers" usage:"A list of resource providers that the access is restricted to (e.g, Microsoft.Compute, Microsoft.ManagedIdentity, etc)" json:"bound-providers")x");
  f("BoundResourceTypes", BoundResourceTypes,
    R"x(cli:"bound-resource-types" usage:"A list of resource types that the access is restricted to (e.g, virtualMachines, userAssignedIdentities, etc)" json:"bound-resource-types")x");
  f("BoundResourceNames", BoundResourceNames,
    R"x(cli:"bound-resource-names" usage:"A list of resource names that the access is restricted to (e.g, a virtual machine name, scale set name, etc)." json:"bound-resource-names")x");
  f("BoundResourceIds", BoundResourceIds,
    R"(cli:"bound-resource-id" usage:"A list of full resource ids that the access is restricted to" json:"bound-resource-id")");
  f.Embed("UniqueIdentifierField", uniqueIdentifier);
}

Result<void> AuthMethodAzureAD::preRun(const cli::Context& fctx, bool) {
  given.note(fctx, {kIssuerFlag, kJwksFlag, kAudienceFlag, kSpidFlag, kGroupIdFlag, kSubIdFlag, kRgIdFlag,
                    kProvidersFlag, kResourceTypesFlag, kResourceNamesFlag, kResourceIdFlag, kUniqueIdFlag});
  // Defaults are filled before the key-set check, so an empty jwks-uri passes as the public URL.
  // One made only of spaces is not empty, gets no default and is refused below.
  if (Issuer.empty()) Issuer = std::string(kDefaultAzureIssuer);
  if (Audience.empty()) Audience = std::string(kDefaultAzureAudience);
  if (JWKeySetURL.empty()) JWKeySetURL = std::string(kAzureJwksPublic);
  // A view into JWKeySetURL, so the field must not change while the view is in use; the final
  // assignment copies the text into a new string first.
  const std::string_view trimmed = types::textops::TrimSpace(JWKeySetURL);
  if (trimmed != kAzureJwksPublic && trimmed != kAzureJwksUsGov && trimmed != kAzureJwksChina) {
    return Fail("invalid default jwks-uri value: {}. supported values: {}, {}, {}", JWKeySetURL,
                kAzureJwksPublic, kAzureJwksUsGov, kAzureJwksChina);
  }
  // The URL is sent as it was checked.
  JWKeySetURL = std::string(trimmed);
  return {};
}

types::AzureADAccessRules AuthMethodAzureAD::buildAccessRules() const {
  types::AzureADAccessRules r;
  // The tenant is put into the issuer here and not in preRun, so the Issuer field still holds the
  // placeholder while the rules sent to the service do not.
  r.Issuer = withTenant(Issuer, BoundTenantID);
  r.JWKeySetURL = JWKeySetURL;
  r.Audience = Audience;
  r.BoundTenantID = BoundTenantID;
  r.BoundServicePrincipalIDs = BoundServicePrincipalIDs;
  r.BoundGroupIDs = BoundGroupIDs;
  r.BoundSubscriptionsIDs = BoundSubscriptionsIDs;
  r.BoundResourceGroups = BoundResourceGroups;
  r.BoundResourceProviders = BoundResourceProviders;
  r.BoundResourceTypes = BoundResourceTypes;
  r.BoundResourceNames = BoundResourceNames;
  r.BoundResourceIds = BoundResourceIds;
  r.UniqueIdentifier = uniqueIdentifier.UniqueIdentifier;
  return r;
}

Result<createdAccess> AuthMethodAzureAD::createAuthMethod(sdk::Client& client,
                                                          const types::CreateAuthMethodCommonInput& in) {
  types::CreateAuthMethodWithAzureADAccessInput req;
  req.CreateAuthMethodCommonInput = in;
  req.AccessRules = buildAccessRules();
  MORVELIN_TRY(out, client.CreateAuthMethodWithAzureADAccess(req));
  return createdAccess{out.AccessID, "", ""};
}

Result<void> AuthMethodAzureAD::updateAuthMethod(sdk::Client& client, const std::string& newName,
                                                 const types::AuthMethod& stored) {
  // The complete rules as the flags and defaults give them, with the tenant already in the issuer;
  // the merge below picks single fields from here.
  const types::AzureADAccessRules flags = buildAccessRules();
  // With no stored Azure rules there is nothing to preserve, so the flags and their defaults are
  // sent whole.
  if (!stored.AccessInfo.AzureADAccessRules) {
    types::UpdateAuthMethodAzureADAccessRulesInput in{newName, flags};
    MORVELIN_TRY_VOID(client.UpdateAuthMethodAzureADAccessRules(in));
    return {};
  }
  // An update replaces only what its flags name; the rest stays as stored.
  types::AzureADAccessRules r = *stored.AccessInfo.AzureADAccessRules;
  // Saved before the next line overwrites it, because recognising a stored default issuer needs
  // the old tenant.
  const std::string storedTenant = r.BoundTenantID;
  r.BoundTenantID = flags.BoundTenantID;
  // A given issuer wins, and an empty stored one is filled. Otherwise the stored issuer is
  // compared with the default built for the old tenant, and only an exact match is rewritten.
  if (given.has(kIssuerFlag) || r.Issuer.empty()) {
    r.Issuer = flags.Issuer;
  } else if (r.Issuer == withTenant(std::string(kDefaultAzureIssuer), storedTenant)) {
    // For example, moving from tenant t1 to t2 turns a default issuer ending in t1 into one ending
    // in t2. Without this the rules would bind t2 but still expect tokens issued for t1. A custom
    // issuer is left alone.
    r.Issuer =
        withTenant(std::string(kDefaultAzureIssuer), flags.BoundTenantID);  // the default follows the tenant
  }
  // The defaults set in preRun are used only where nothing is stored, so a stored government or
  // China key-set URL is not reset to the public one by an unrelated update.
  if (given.has(kJwksFlag) || r.JWKeySetURL.empty()) r.JWKeySetURL = flags.JWKeySetURL;
  if (given.has(kAudienceFlag) || r.Audience.empty()) r.Audience = flags.Audience;
  // From here on an empty stored value is legitimate, so these bounds change only when their flag
  // is given; an empty flag clears the list.
  if (given.has(kSpidFlag)) r.BoundServicePrincipalIDs = givenList(flags.BoundServicePrincipalIDs);
  if (given.has(kGroupIdFlag)) r.BoundGroupIDs = givenList(flags.BoundGroupIDs);
  if (given.has(kSubIdFlag)) r.BoundSubscriptionsIDs = givenList(flags.BoundSubscriptionsIDs);
  if (given.has(kRgIdFlag)) r.BoundResourceGroups = givenList(flags.BoundResourceGroups);
  if (given.has(kProvidersFlag)) r.BoundResourceProviders = givenList(flags.BoundResourceProviders);
  if (given.has(kResourceTypesFlag)) r.BoundResourceTypes = givenList(flags.BoundResourceTypes);
  if (given.has(kResourceNamesFlag)) r.BoundResourceNames = givenList(flags.BoundResourceNames);
  if (given.has(kResourceIdFlag)) r.BoundResourceIds = givenList(flags.BoundResourceIds);
  if (given.has(kUniqueIdFlag)) r.UniqueIdentifier = flags.UniqueIdentifier;
  types::UpdateAuthMethodAzureADAccessRulesInput in{newName, std::move(r)};
  MORVELIN_TRY_VOID(client.UpdateAuthMethodAzureADAccessRules(in));
  return {};
}

// ---- OCI ----

Result<createdAccess> AuthMethodOCI::createAuthMethod(sdk::Client& client,
                                                      const types::CreateAuthMethodCommonInput& in) {
  types::CreateAuthMethodWithOCIAccessInput req;
  req.CreateAuthMethodCommonInput = in;
  req.AccessRules = buildAccessRules();
  MORVELIN_TRY(out, client.CreateAuthMethodWithOCIAccess(req));
  return createdAccess{out.AccessID, "", ""};
}

// The stored rules are not consulted: whatever buildAccessRules yields replaces them, so a bound
// left off the command line is not carried over.
Result<void> AuthMethodOCI::updateAuthMethod(sdk::Client& client, const std::string& newName,
                                             const types::AuthMethod&) {
  types::UpdateAuthMethodOCIAccessRulesInput in{newName, buildAccessRules()};
  MORVELIN_TRY_VOID(client.UpdateAuthMethodOCIAccessRules(in));
  return {};
}

// ---- universal identity ----

namespace {
// Limits in minutes: 525600 is 365 days and the child default of 43200 is 30 days.
constexpr int32_t kMaxUidTTL = 525600;
constexpr int32_t kDefaultChildTTLLimit = 43200;
constexpr int32_t kMaxTreeLength = 200;
constexpr std::string_view kDenyRotateFlag = "deny-rotate";
constexpr std::string_view kDenyInheritanceFlag = "deny-inheritance";
constexpr std::string_view kTtlFlag = "ttl";
constexpr std::string_view kChildTtlFlag = "child-ttl-limit";
constexpr std::string_view kTreeLengthFlag = "tree-length";

// Shared by create and update, so a bad event list reads the same in both.
Error invalidUidEvents(const Error& e) { return Wrapf(e, "failed to validate uid expiration events: {}"); }
}  // namespace

Result<void> AuthMethodUniversalIdentity::preRun(const cli::Context& fctx, bool) {
  given.note(fctx, {kDenyRotateFlag, kDenyInheritanceFlag, kTtlFlag, kChildTtlFlag, kTreeLengthFlag});
  // Zero means "not set" for the child limit and the tree length, and becomes 43200 and 200. This
  // must come before the range checks, as a child limit of 0 would fail them. BoundTTL has no such
  // fallback, so a TTL of 0 is refused.
  if (BoundChildTTLLimit == 0) BoundChildTTLLimit = kDefaultChildTTLLimit;
  if (BoundTreeLength == 0) BoundTreeLength = kMaxTreeLength;
  if (BoundTTL < 1 || BoundTTL > kMaxUidTTL) {
    return Fail("invalid TTL: {}, must be in range {} and {} minutes", BoundTTL, 1, kMaxUidTTL);
  }
  if (BoundChildTTLLimit < 1 || BoundChildTTLLimit > kMaxUidTTL) {
    return Fail("invalid child TTL limit: {}, must be in range {} and {} minutes", BoundChildTTLLimit, 1,
                kMaxUidTTL);
  }
  // A length of 0 has already become 200, so what fails here is a negative length or one above the
  // maximum, such as 201.
  if (BoundTreeLength < 0 || BoundTreeLength > kMaxTreeLength) {
    return Fail("invalid tree length: {}, must be in range {} and {}", BoundTreeLength, 0, kMaxTreeLength);
  }
  return {};
}

types::UniversalIdentityAccessRules AuthMethodUniversalIdentity::buildAccessRules() const {
  // The values are matched by position, two booleans and then three integers. Swapping neighbours
  // would still compile and would silently exchange their meaning, so the order must follow the
  // rules type.
  return {BoundDenyRotate, BoundDenyInheritance, BoundTTL, BoundChildTTLLimit, BoundTreeLength};
}

Result<void> AuthMethodUniversalIdentity::adjustCommonInput(types::CreateAuthMethodCommonInput& in) const {
  auto events = client::parseUidExpirationEvents(UidExpirationEventPercents);
  if (!events) return Fail(invalidUidEvents(events.error()));
  // The events and their marker are set together and only for a non-empty list, so a user who
  // gives no events leaves the common input as it was. A parse error also returns before anything
  // is changed.
  if (!events->empty()) {
    in.UidExpirationEvents = std::move(*events);
    in.SetUidExpirationEvents = true;
  }
  return {};
}

// The update's counterpart of adjustCommonInput: an empty optional means no events were given,
// which the caller can tell apart from a list to send.
Result<std::optional<std::vector<types::UidExpirationEvent>>>
AuthMethodUniversalIdentity::uidEventsForUpdate() const {
  auto events = client::parseUidExpirationEvents(UidExpirationEventPercents);
  if (!events) return Fail(invalidUidEvents(events.error()));
  if (events->empty()) return std::optional<std::vector<types::UidExpirationEvent>>();
  return std::optional<std::vector<types::UidExpirationEvent>>(std::move(*events));
}

Result<createdAccess> AuthMethodUniversalIdentity::createAuthMethod(
    sdk::Client& client, const types::CreateAuthMethodCommonInput& in) {
  types::CreateAuthMethodWithUniversalIdentityAccessInput req;
  req.CreateAuthMethodCommonInput = in;
  req.AccessRules = buildAccessRules();
  MORVELIN_TRY(out, client.CreateAuthMethodWithUniversalIdentityAccess(req));
  return createdAccess{out.AccessID, "", ""};
}

Result<void> AuthMethodUniversalIdentity::updateAuthMethod(sdk::Client& client, const std::string& newName,
                                                           const types::AuthMethod& stored) {
  // An update replaces only the limits its flags name; the rest stays as stored.
  types::UniversalIdentityAccessRules r =
      stored.AccessInfo.UniversalIdentityRules.value_or(buildAccessRules());
  const types::UniversalIdentityAccessRules flags = buildAccessRules();
  // A boolean has no value that could mean "not stored", so the two deny settings follow their
  // flags alone; false in the stored rules is kept as a real choice.
  if (given.has(kDenyRotateFlag)) r.DenyRotate = flags.DenyRotate;
  if (given.has(kDenyInheritanceFlag)) r.DenyInheritance = flags.DenyInheritance;
  // A stored 0 counts as missing and is filled from the flags. For example, with stored TTL 60 and
  // child limit 0, an update giving only a TTL of 120 sends 120 and takes the child limit from its
  // field, which preRun has made non-zero.
  if (given.has(kTtlFlag) || r.TTL == 0) r.TTL = flags.TTL;
  if (given.has(kChildTtlFlag) || r.ChildTTLLimit == 0) r.ChildTTLLimit = flags.ChildTTLLimit;
  if (given.has(kTreeLengthFlag) || r.TreeLength == 0) r.TreeLength = flags.TreeLength;
  types::UpdateAuthMethodUniversalIdentityAccessRulesInput in{newName, r};
  MORVELIN_TRY_VOID(client.UpdateAuthMethodUniversalIdentityAccessRules(in));
  return {};
}

// The member templates are defined in this source file, so both variants are instantiated here for
// other sources to link against.
template struct AuthMethodCloudIAM<false>;
template struct AuthMethodCloudIAM<true>;

}  // namespace morvelin::commands
