#include "client/commands/auth_methods/auth_method_kerberos.h"

#include <fmt/ranges.h>

#include "client/commands/auth_methods/auth_method_read.h"
#include "client/commands/common/command_factory_def.h"
#include "client/commands/common/gateway_rest.h"
#include "client/config/weburl.h"
#include "core/gofmt.h"
#include "core/strconv.h"
#include "core/urlx.h"
#include "infra/fsutil/fsutil.h"
#include "infra/utils/validators.h"

namespace morvelin::commands {

namespace {

constexpr char kKerberosPath[] = "/api/auth-method/kerberos";
constexpr std::string_view kFilesInCurl = "Files are not availiable in curl context";
constexpr std::string_view kKeytabFlags[] = {"keytab-file-path", "keytab-file-data"};
constexpr std::string_view kKrb5Flags[] = {"krb5conf-file-path", "krb5conf-file-data"};
constexpr std::string_view kCaFlags[] = {"ldap-ca-cert", "ldap-ca-cert-file-name"};
constexpr std::string_view kLdapUrlFlag = "ldap-url";
constexpr std::string_view kAnonymousFlag = "anonymous-search";
constexpr std::string_view kBindDnFlag = "bind-dn";
constexpr std::string_view kBindPasswordFlag = "bind-dn-password";
constexpr std::string_view kUserDnFlag = "user-dn";
constexpr std::string_view kUserAttrFlag = "user-attribute";
constexpr std::string_view kGroupDnFlag = "group-dn";
constexpr std::string_view kGroupFilterFlag = "group-filter";
constexpr std::string_view kGroupAttrFlag = "group-attr";
constexpr std::string_view kUniqueIdFlag = "unique-identifier";

// A file read whole, its open and read failures told apart by the caller's
// two messages.
Result<std::string> readWhole(const std::string& path, std::string_view openMsg, std::string_view readMsg) {
  auto data = fsutil::ReadNamedFile(path, utils::kKeyFileMaxSize);
  if (data) return data;
  const std::string& why = data.error().Message();
  return Fail("{} {}", why.starts_with("open ") ? openMsg : readMsg, why);
}

// The request-URI rules of URL parsing: an absolute URI or a path from "/".
Result<void> parseRequestURI(const std::string& raw) {
  bool scheme = false;
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    scheme = c == ':' && i > 0;
    break;
  }
  if (!scheme && !raw.starts_with('/') && !raw.starts_with(':')) {
    return Fail("parse {}: invalid URI for request", Q(raw));
  }
  MORVELIN_TRY_VOID(config::ParseWebURL(raw));
  return {};
}

std::string joinComma(const std::vector<std::string>& v) { return fmt::format("{}", fmt::join(v, ",")); }

}  // namespace

template <bool Update>
void AuthMethodKerberos<Update>::Reflect(reflect::Fields& f) {
  // The file paths are read on the caller's side and never relayed.
  f("Krb5ConfPath", Krb5ConfPath,
    R"x(cli:"krb5conf-file-path" usage:"The path to a valid krb5.conf file, specifying the settings and parameters required for Kerberos authentication." json:"-")x");
  f("Krb5ConfData", Krb5ConfData,
    R"x(cli:"krb5conf-file-data" usage:"Base64-encoded content of a valid krb5.conf file, specifying the settings and parameters required for Kerberos authentication." json:"krb5-conf-data")x");
  f("KeytabPath", KeytabPath,
    R"x(cli:"keytab-file-path" usage:"The path to a valid keytab file, containing the service account's entry." json:"-")x");
  f("KeytabData", KeytabData,
    R"x(cli:"keytab-file-data" usage:"Base64-encoded content of a valid keytab file, containing the service account's entry." json:"keytab-file-data")x");
  if constexpr (Update) {
    f("LdapUrlAddress", LdapUrlAddress,
      R"x(cli:"ldap-url" usage:"LDAP Server URL, e.g. ldap://example.com:389" json:"ldap-url")x");
  } else {
    f("LdapUrlAddress", LdapUrlAddress,
      R"x(cli:"*ldap-url" usage:"LDAP Server URL, e.g. ldap://example.com:389" json:"ldap-url")x");
  }
  f("LdapCACert", LdapCACert,
    R"x(cli:"ldap-ca-cert" usage:"LDAP CA certificate (base64 encoded)" json:"ldap-ca-cert")x");
  f("LdapCACertFile", LdapCACertFile,
    R"x(cli:"ldap-ca-cert-file-name" usage:"Path to the file containing the CA certificate" json:"-")x");
  f("LdapAnonymousSearch", LdapAnonymousSearch,
    R"x(cli:"anonymous-search" relay:"optional" usage:"Enable LDAP anonymous search" json:"ldap-anonymous-search")x");
  f("BindDn", BindDn, R"x(cli:"bind-dn" usage:"Full DN of the LDAP user to bind with" json:"bind-dn")x");
  f("BindDnPassword", BindDnPassword,
    R"x(cli:"bind-dn-password" usage:"Password for the LDAP Bind DN" json:"bind-dn-password")x");
  f("UserDn", UserDn, R"x(cli:"user-dn" usage:"The base DN for user searches" json:"user-dn")x");
  if constexpr (Update) {
    f("UserAttribute", UserAttribute,
      R"x(cli:"user-attribute" usage:"LDAP attribute that maps to the username used for signing in" json:"user-attribute")x");
  } else {
    f("UserAttribute", UserAttribute,
      R"x(cli:"user-attribute" dft:"sAMAccountName" usage:"LDAP attribute that maps to the username used for signing in" json:"user-attribute")x");
  }
  f("GroupDn", GroupDn, R"x(cli:"group-dn" usage:"Base DN for group membership searches" json:"group-dn")x");
  f("GroupFilter", GroupFilter,
    R"x(cli:"group-filter" usage:"A template from which the gateway builds the group-membership search filter; it can use the context variables [UserDN, Username]" json:"group-filter")x");
  f("GroupAttr", GroupAttr,
    R"x(cli:"group-attr" usage:"LDAP attribute to follow on objects returned by ldap_group_filter to enumerate user group membership" json:"group-attr")x");
  f.Embed("GatewayURL", gateway);
  f.Embed("UniqueIdentifierField", uniqueIdentifier);
}

template <bool Update>
Result<void> AuthMethodKerberos<Update>::Validate(const cli::Context& fctx, bool curl) {
  given.note(fctx, {kKeytabFlags[0], kKeytabFlags[1], kKrb5Flags[0], kKrb5Flags[1], kCaFlags[0], kCaFlags[1],
                    kLdapUrlFlag, kAnonymousFlag, kBindDnFlag, kBindPasswordFlag, kUserDnFlag, kUserAttrFlag,
                    kGroupDnFlag, kGroupFilterFlag, kGroupAttrFlag, kUniqueIdFlag});
  if (curl && (!KeytabPath.empty() || !Krb5ConfPath.empty() || !LdapCACertFile.empty())) {
    return Fail(Error(std::string(kFilesInCurl)));
  }
  // 1. Keytab.
  if (!KeytabPath.empty()) {
    MORVELIN_TRY(keytab, readWhole(KeytabPath, "failed to open keytab file:", "failed to read keytab file:"));
    KeytabData = urlx::Base64StdEncode(keytab);
    KeytabPath.clear();
    given.names.insert(std::string(kKeytabFlags[1]));
  } else if (!KeytabData.empty()) {
    if (auto d = urlx::Base64StdDecode(KeytabData); !d) {
      return Fail("failed to read keytab base64 data {}", d.error().Message());
    }
  } else if (!Update) {
    return Fail(Error("must provide --keytab-path or --keytab-data"));
  }
  // 2. krb5.conf: sent as text.
  if (!Krb5ConfPath.empty()) {
    MORVELIN_TRY(conf,
                 readWhole(Krb5ConfPath, "failed to open krb5.conf file:", "failed to read krb5.conf file:"));
    Krb5ConfData = std::move(conf);
    Krb5ConfPath.clear();
    given.names.insert(std::string(kKrb5Flags[1]));
  } else if (!Krb5ConfData.empty()) {
    if (auto d = urlx::Base64StdDecode(Krb5ConfData)) Krb5ConfData = std::move(*d);
  } else if (!Update) {
    return Fail(Error("must provide --krb5conf-path or --krb5conf-data"));
  }
  // 3. LDAP URL.
  if (!Update || given.has(kLdapUrlFlag)) {
    if (auto r = parseRequestURI(LdapUrlAddress); !r) return Fail("invalid ldap url {}", r.error().Message());
  }
  // 4. Bind DN (an update checks it against the stored settings in Run).
  if (!Update && !LdapAnonymousSearch && BindDn.empty()) {
    return Fail(Error("bind dn required for non-anonymous search"));
  }
  // 5. CA certificate: sent as text, relayed as base64.
  if (!LdapCACert.empty()) {
    auto d = urlx::Base64StdDecode(LdapCACert);
    if (!d) return Fail("failed to LDAP CA certificate base64 data {}", d.error().Message());
    ldapCertificate = std::move(*d);
  }
  if (!LdapCACertFile.empty()) {
    MORVELIN_TRY(
        cert, readWhole(LdapCACertFile, "failed to open LDAP cert file:", "failed to read LDAP cert  file:"));
    ldapCertificate = std::move(cert);
    LdapCACert = urlx::Base64StdEncode(ldapCertificate);
    LdapCACertFile.clear();
    given.names.insert(std::string(kCaFlags[0]));
  }
  return {};
}

template <bool Update>
types::KerberosAuthMethodInfo AuthMethodKerberos<Update>::info(
    const types::KerberosAuthMethodInfo& stored) const {
  types::KerberosAuthMethodInfo k = stored;
  auto set = [this](std::string_view flag, std::string& field, const std::string& value) {
    if (!Update || given.has(flag)) field = value;
  };
  set(kKrb5Flags[1], k.KerberosKrb5Conf, Krb5ConfData);
  set(kKeytabFlags[1], k.KerberosKeytab, KeytabData);
  set(kLdapUrlFlag, k.LdapUrlAddress, LdapUrlAddress);
  set(kBindDnFlag, k.LdapBindDn, BindDn);
  set(kBindPasswordFlag, k.LdapBindPassword, BindDnPassword);
  set(kUserDnFlag, k.LdapUserDn, UserDn);
  set(kUserAttrFlag, k.LdapUserAttr, UserAttribute);
  set(kGroupDnFlag, k.LdapGroupDn, GroupDn);
  set(kGroupAttrFlag, k.LdapGroupAttr, GroupAttr);
  set(kGroupFilterFlag, k.LdapGroupFilter, GroupFilter);
  set(kCaFlags[0], k.LdapCertificate, ldapCertificate);
  if (!Update || given.has(kAnonymousFlag)) k.LdapAnonymousSearch = LdapAnonymousSearch;
  return k;
}

template struct AuthMethodKerberos<false>;
template struct AuthMethodKerberos<true>;

// ---- create ----

void authMethodCreateKerberos::Reflect(reflect::Fields& f) {
  f.Embed("AuthMethodParams", Params);
  f.Embed("AuthMethodSubClaimsDelimiters", Delimiters);
  f.Embed("AuthMethodKerberos", Kind);
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

Result<void> authMethodCreateKerberos::PreRun(const client::RunContext&, cli::Context& fctx, bool curl) {
  cliContext = fctx.HTTPResponse() == nullptr;
  Params.NoteGivenFlags(fctx);
  return Kind.Validate(fctx, curl);
}

client::RunResult authMethodCreateKerberos::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  MORVELIN_TRY(common, client::validateCreateAuthMethodCommonParams(*client, "kerberos", Params));
  std::string gatewayUrl = Kind.gateway.GatewayUrl;
  MORVELIN_TRY_VOID(validateGatewayUrl(&gatewayUrl));
  MORVELIN_TRY(auth, createAuthHeader(client));

  types::CreateAuthMethodWithKerberosAccessInput body;
  body.Name = common.Name;
  body.Description = common.Description;
  body.Owner = common.Owner;
  body.AccessExpires = common.AccessExpires;
  body.ForceSubClaims = common.ForceSubClaims;
  body.DeleteProtection = common.DeleteProtection.value_or(false);
  body.UniqueIdentifier = Kind.uniqueIdentifier.UniqueIdentifier;
  auto& rules = body.KerberosPayload;
  rules.CIDRWhitelist = joinComma(common.CIDRWhitelist);
  rules.GWCIDRWhitelist = joinComma(common.GWCIDRWhitelist);
  rules.JwtTtl = common.JwtTtl;
  rules.SubClaimsDelimiters = Delimiters.SubClaimsDelimiters;
  rules.ProductTypes = common.ProductTypes;
  rules.AllowedClientTypes = common.AllowedClientTypes;
  rules.AuditLogsClaims = common.AuditLogsClaims;
  rules.KerberosAuthMethodInfo = Kind.info({});

  auto reply = doMorvelinReq("POST", gatewayUrl, kKerberosPath, "create kerberos auth method", nullptr,
                             ReqBody::Of(body), &auth, {201});
  if (reply.Err) return Wrapf(*reply.Err, "failed to create auth method: {}");
  types::CreateAuthMethodOutput created;
  if (auto r = json::Unmarshal(reply.Body, created); !r) {
    return Wrapf(r.error(), "failed to parse access-id of the created auth method: {}");
  }
  out = authMethodCreateOutput{Params.AuthMethodName, created.AccessID, "", "", ""};
  return client::RunResult::Of(created);
}

// ---- update ----

void authMethodUpdateKerberos::Reflect(reflect::Fields& f) {
  f.Embed("AuthMethodNewName", NewName);
  f.Embed("AuthMethodParams", Params);
  f.Embed("AuthMethodSubClaimsDelimiters", Delimiters);
  f.Embed("AuthMethodKerberos", Kind);
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

Result<void> authMethodUpdateKerberos::PreRun(const client::RunContext&, cli::Context& fctx, bool curl) {
  cliContext = fctx.HTTPResponse() == nullptr;
  Params.NoteGivenFlags(fctx);
  Delimiters.note(fctx);
  return Kind.Validate(fctx, curl);
}

client::RunResult authMethodUpdateKerberos::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  auto invalidInput = [](const Error& e) { return Wrapf(e, "failed to validate input: {}"); };
  std::string gatewayUrl = Kind.gateway.GatewayUrl;
  MORVELIN_TRY_VOID(validateGatewayUrl(&gatewayUrl));
  if (auto r = client::validateJwtTtlInputParam(Params.JwtTtl); !r) return invalidInput(r.error());
  const std::string newName =
      NewName.AuthMethodNewName.empty() ? Params.AuthMethodName : NewName.AuthMethodNewName;
  std::optional<bool> deleteProtection;
  if (const std::string& text = Params.ObjectProtected.GetObjectProtected(); !text.empty()) {
    auto b = strconv::ParseBool(text);
    if (!b) return Wrapf(b.error(), "failed to validate parameter: {}");
    deleteProtection = *b;
  }
  types::UpdateAuthMethodWithKerberosAccessInput body;
  body.UpdateModes = {types::kUpdateExp,    types::kUpdateForceSubClaims, types::kUpdateCIDR,
                      types::kUpdateGwCIDR, types::kUpdateJwtTTL,         types::kUpdateAuditLogsClaims};
  const auto& clientTypes = Params.AllowedClientTypes;
  if (!clientTypes.empty() && !(clientTypes.size() == 1 && clientTypes[0].empty())) {
    body.UpdateModes.push_back(types::kUpdateAllowedClientType);
  }
  auto& rules = body.KerberosPayload;
  if (Params.Given("product-type")) {
    auto products = client::validateProductTypesInputParam(Params.ProductTypes);
    if (!products) return invalidInput(products.error());
    rules.ProductTypes = std::move(*products);
    body.UpdateModes.push_back(types::kUpdateProductTypes);
  }
  if (auto delimiters = Delimiters.forUpdate()) {
    MORVELIN_TRY_VOID(types::ValidateSubClaimsDelimiters(*delimiters));
    rules.SubClaimsDelimiters = *delimiters;
    body.UpdateModes.push_back(types::kUpdateSubClaimsDelimiters);
  }
  MORVELIN_TRY(auth, createAuthHeader(client));
  auto owner = client::authMethodOwnerUpdate(Params.Owner);
  if (!owner) return invalidInput(owner.error());

  // What the update does not name keeps its stored value: the auth method
  // as the platform keeps it and its Kerberos part as the gateway keeps it.
  auto stored = storedAuthMethod(*client, Params.AuthMethodName);
  if (!stored) return Wrapf(stored.error(), "failed to obtain auth method information: {}");
  MORVELIN_TRY(part, getKerberosPartAt(*client, gatewayUrl, Params.AuthMethodName));
  const types::KerberosAuthMethodInfo kerberos = Kind.info(part.AccessInfo.KerberosAccessRules);
  if (!kerberos.LdapAnonymousSearch && kerberos.LdapBindDn.empty()) {
    return Error("bind dn required for non-anonymous search");
  }
  const auto& info = stored->AccessInfo;
  body.Name = Params.AuthMethodName;
  body.NewName = newName;
  body.Owner = *owner;
  body.Description = Params.Given("description") ? Params.Description : stored->Description;
  body.AccessExpires = Params.Given("access-expires") ? Params.AccessExpires : info.AccessExpires;
  body.ForceSubClaims = Params.Given("force-sub-claims") ? Params.ForceSubClaims : info.ForceSubClaims;
  body.DeleteProtection = deleteProtection.value_or(stored->DeleteProtection.value_or(false));
  body.UniqueIdentifier = Kind.given.has(kUniqueIdFlag) || !info.KerberosAccessRules
                              ? Kind.uniqueIdentifier.UniqueIdentifier
                              : info.KerberosAccessRules->UniqueIdentifier;
  rules.CIDRWhitelist = Params.Given("bound-ips") ? joinComma(Params.CIDRWhitelist) : info.CIDRWhitelist;
  rules.GWCIDRWhitelist =
      Params.Given("gw-bound-ips") ? joinComma(Params.GWCIDRWhitelist) : info.GWCIDRWhitelist;
  rules.JwtTtl = Params.Given("jwt-ttl") ? Params.JwtTtl : info.JwtTtl;
  rules.AuditLogsClaims = Params.Given("audit-logs-claims") ? Params.AuditLogsClaims : info.AuditLogsClaims;
  rules.AllowedClientTypes = Params.AllowedClientTypes;
  rules.KerberosAuthMethodInfo = kerberos;

  auto reply = doMorvelinReq("PUT", gatewayUrl, kKerberosPath, "update kerberos auth method", nullptr,
                             ReqBody::Of(body), &auth, {204});
  if (reply.Err) return Wrapf(*reply.Err, "failed to update auth method: {}");
  out = authMethodUpdateOutput{Params.AuthMethodName, "", ""};
  return client::RunResult::Of(updateAuthMethodOutput{newName});
}

}  // namespace morvelin::commands

MORVELIN_COMMAND_FACTORY(morvelin::commands::authMethodCreateKerberos)
MORVELIN_COMMAND_FACTORY(morvelin::commands::authMethodUpdateKerberos)
