#include "client/commands/auth_methods/auth_method_read.h"

#include "client/commands/common/command_factory_def.h"
#include "client/commands/common/gateway_rest.h"

namespace morvelin::commands {

namespace {

constexpr std::string_view kKerberosRulesType = "kerberos";
constexpr char kKerberosPath[] = "/api/auth-method/kerberos";
constexpr std::string_view kMask = "********";
constexpr std::string_view kProtectedDeletion = "This auth method is protected from deletion";

void mask(std::string& secret) {
  if (!secret.empty()) secret = std::string(kMask);
}

}  // namespace

Result<types::GetKerberosAuthMethodOutput> getKerberosPartAt(sdk::Client& client,
                                                             const std::string& gatewayUrl,
                                                             const std::string& name) {
  auto auth = createAuthHeader(&client);
  if (!auth) return Fail(Wrapf(auth.error(), "failed to get auth header: {}"));
  const urlx::Values query{{"auth_method_name", {name}}};
  auto reply = doMorvelinReq("GET", gatewayUrl, kKerberosPath, "get kerberos auth method gateway config",
                             &query, ReqBody{}, &*auth, {200});
  if (reply.Err) return Fail(Wrapf(*reply.Err, "failed to get kerberos auth method gateway config: {}"));
  types::GetKerberosAuthMethodOutput out;
  if (auto r = json::Unmarshal(reply.Body, out); !r) {
    return Fail(Wrapf(r.error(), "failed to unmarshal kerberos auth method gateway config: {}"));
  }
  return out;
}

namespace {

Result<types::GetKerberosAuthMethodOutput> getKerberosPart(sdk::Client& client, const std::string& name) {
  std::string gatewayUrl;
  if (auto r = validateGatewayUrl(&gatewayUrl); !r)
    return Fail(Wrapf(r.error(), "failed to get gatewayurl: {}"));
  return getKerberosPartAt(client, gatewayUrl, name);
}

Result<void> deleteKerberosPart(sdk::Client& client, const std::string& name) {
  std::string gatewayUrl;
  if (auto r = validateGatewayUrl(&gatewayUrl); !r)
    return Fail(Wrapf(r.error(), "failed to get gateway url: {}"));
  auto auth = createAuthHeader(&client);
  if (!auth) return Fail(Wrapf(auth.error(), "failed to get auth header: {}"));
  const urlx::Values query{{"auth_method_name", {name}}};
  auto reply = doMorvelinReq("DELETE", gatewayUrl, kKerberosPath,
                             "delete kerberos auth method gateway config", &query, ReqBody{}, &*auth, {204});
  if (reply.Err) return Fail(Wrapf(*reply.Err, "failed to delete kerberos auth method gateway config: {}"));
  return {};
}

bool isKerberos(const types::AuthMethod& am) { return am.AccessInfo.AccessRulesType == kKerberosRulesType; }

}  // namespace

void prepareAuthMethodForDisplay(types::AuthMethod& am) {
  am.ObjStatInfo.AccessDateToAccessDateDisplay();
  // The gateway hands back its Kerberos secrets; they are never printed.
  if (am.AdditionalData && am.AdditionalData->KerberosData) {
    mask(am.AdditionalData->KerberosData->KerberosKeytab);
    mask(am.AdditionalData->KerberosData->LdapBindPassword);
  }
}

Result<void> enrichWithKerberosData(sdk::Client& client, types::AuthMethod& am) {
  MORVELIN_TRY(part, getKerberosPart(client, am.AuthMethodName));
  if (!am.AdditionalData) am.AdditionalData.emplace();
  am.AdditionalData->KerberosData = std::move(part.AccessInfo.KerberosAccessRules);
  return {};
}

void amListFlags::Reflect(reflect::Fields& f) {
  f("Types", Types,
    R"x(cli:"t,type" usage:"The auth method types list of the requested method. In case it is empty, all types of auth method will be returned. options: [api_key, azure_ad, oauth2/jwt, saml2, ldap, aws_iam, alicloud, oidc, universal_identity, gcp, k8s, cert]" json:"type")x");
  f("Filter", Filter, R"(cli:"filter" usage:"Filter by auth method name or part of it " json:"filter")");
  f("Owner", Owner, R"(cli:"owner" usage:"Filter by auth method owner or part of it" json:"owner")");
  f("PaginationToken", PaginationToken,
    R"(cli:"pagination-token" usage:"Next page reference" json:"pagination-token")");
}

template <bool Flat>
client::RunResult amListCmd<Flat>::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  types::ListAuthMethodsInput in;
  in.AuthMethodTypes = flags.Types;
  in.Filter = flags.Filter;
  in.Owner = flags.Owner;
  in.PaginationToken = flags.PaginationToken;
  auto listed = client->ListAuthMethods(in);
  if (!listed) return Wrapf(listed.error(), "failed to list auth methods: {}");
  types::ListAuthMethodsOutput out = listed->value_or(types::ListAuthMethodsOutput{});
  for (auto& am : out.AuthMethods) prepareAuthMethodForDisplay(am);
  return client::RunResult::Of(std::move(out));
}

template <bool Flat>
client::RunResult amGetCmd<Flat>::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  types::GetAuthMethodInput in;
  in.Name = AuthMethodName;
  auto got = client->GetAuthMethod(in);
  if (!got) return Wrapf(got.error(), "failed to obtain auth method information: {}");
  types::AuthMethod am = got->AuthMethod.value_or(types::AuthMethod{});
  if (isKerberos(am)) {
    if (auto r = enrichWithKerberosData(*client, am); !r) {
      return Wrapf(r.error(), "failed to obtain kerberos information: {}");
    }
  }
  prepareAuthMethodForDisplay(am);
  return client::RunResult::Of(std::move(am));
}

template <bool Flat>
client::RunResult amDeleteCmd<Flat>::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  types::DeleteAuthMethodInput del;
  del.Name = AuthMethodName;
  if constexpr (Flat) {
    if (auto r = client->DeleteAuthMethod(del); !r) {
      const std::string& text = r.error().Message();
      const size_t at = text.find(kProtectedDeletion);
      if (text.find("AuthProtectedDeletion") != std::string::npos && at != std::string::npos) {
        return Errorf("failed to delete auth method {}. {}", AuthMethodName, text.substr(at));
      }
      return Wrapf(r.error(), "failed to delete auth method: {}");
    }
  } else {
    types::GetAuthMethodInput in;
    in.Name = AuthMethodName;
    auto got = client->GetAuthMethod(in);
    if (!got) return Wrapf(got.error(), "auth method not found: {}");
    Result<void> deleted;
    if (got->AuthMethod && isKerberos(*got->AuthMethod)) {
      deleted = deleteKerberosPart(*client, AuthMethodName);
    } else if (auto r = client->DeleteAuthMethod(del); !r) {
      deleted = Fail(r.error());
    }
    if (!deleted) return Wrapf(deleted.error(), "failed to delete auth method: {}");
  }
  out = amDeleteOutput{AuthMethodName};
  return client::RunResult::Of(*out);
}

template <bool Flat>
Result<void> amDeleteCmd<Flat>::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  if (!cliContext) return Fail(client::ErrCustomOutputNotSupported());
  fctx.Printf("Auth Method {} was successfully deleted\n", fctx.Color().Bold(out->Name));
  return {};
}

client::RunResult deleteAuthMethods::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  types::DeleteAuthMethodsInPathInput in;
  in.Path = Path;
  if (auto r = client->DeleteAuthMethodsInPath(in); !r) {
    return Wrapf(r.error(), "failed to delete auth methods from path '{}': {}", Path);
  }
  out = deleteAuthMethodsOutput{Path};
  return client::RunResult::Of(*out);
}

Result<void> deleteAuthMethods::Output(const client::RunContext&, cli::Context& fctx) {
  if (!cliContext) return Fail(client::ErrCustomOutputNotSupported());
  fctx.Printf("Auth Method(s) deleted successfully from {}\n", fctx.Color().Bold(Path));
  return {};
}

template struct amListCmd<false>;
template struct amListCmd<true>;
template struct amGetCmd<false>;
template struct amGetCmd<true>;
template struct amDeleteCmd<false>;
template struct amDeleteCmd<true>;

}  // namespace morvelin::commands

MORVELIN_COMMAND_FACTORY(morvelin::commands::authMethodList)
MORVELIN_COMMAND_FACTORY(morvelin::commands::listAuthMethods)
MORVELIN_COMMAND_FACTORY(morvelin::commands::authMethodGet)
MORVELIN_COMMAND_FACTORY(morvelin::commands::getAuthMethod)
MORVELIN_COMMAND_FACTORY(morvelin::commands::authMethodDelete)
MORVELIN_COMMAND_FACTORY(morvelin::commands::deleteAuthMethod)
MORVELIN_COMMAND_FACTORY(morvelin::commands::deleteAuthMethods)
