#include "client/commands/gateway/gateway_k8s_auth.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cli/context.h"
#include "client/commands/common/command_factory_def.h"
#include "client/commands/common/util.h"
#include "core/strconv.h"
#include "core/urlx.h"
#include "infra/utils/utils.h"

namespace morvelin::commands {

namespace {

constexpr const char* kK8sAuthsPath = "/config/k8s-auths";
constexpr const char* kMasked = "*** MASKED ***";
constexpr const char* kNameTag = R"(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"K8S Auth config name" json:"name")";

void embedCommon(reflect::Fields& f, client::GatewayURL& gateway, client::Profile& profile,
                 client::Cmd& cmd) {
  f.Embed("GatewayURL", gateway);
  f.Embed("Profile", profile);
  f.Embed("Cmd", cmd);
}

Result<ReqHeaders> authHeader(sdk::Client* client) {
  auto auth = createAuthHeader(client);
  if (!auth) return Fail(Wrapf(auth.error(), "failed to authenticate: {}"));
  return auth;
}

struct k8sAuthsConfiguration {
  std::vector<voduv::K8SAuth> K8SAuths;
  void Reflect(reflect::Fields& f) { f("K8SAuths", K8SAuths, R"(json:"k8s_auths")"); }
};
struct createK8sAuthsBody {
  k8sAuthsConfiguration Configuration;
  void Reflect(reflect::Fields& f) { f("Configuration", Configuration, R"(json:"k8s_auths_configuration")"); }
};
struct updateK8sAuthsBody {
  k8sAuthsConfiguration Configuration;
  bool IsPartialUpdate = false;
  void Reflect(reflect::Fields& f) {
    f("Configuration", Configuration, R"(json:"k8s_auths_configuration")");
    f("IsPartialUpdate", IsPartialUpdate, R"(json:"is_partial_update")");
  }
};
struct deleteK8sAuthsBody {
  std::vector<std::string> Ids, Names;
  void Reflect(reflect::Fields& f) {
    f("Ids", Ids, R"(json:"k8s_auths_ids")");
    f("Names", Names, R"(json:"k8s_auths_names")");
  }
};

// A change request and its reply; the ids it names.
template <class Body>
Result<voduv::UpdateGatewayConfigReplyObj> sendK8sAuths(const std::string& method, const std::string& url,
                                                        const ReqHeaders& auth, const char* action,
                                                        const Body& body, int expected, const char* failed) {
  auto reply =
      doMorvelinReq(method, url, kK8sAuthsPath, action, nullptr, ReqBody::Of(body), &auth, {expected});
  if (reply.Err) return Fail(wrapWith(failed, *reply.Err));
  voduv::UpdateGatewayConfigReplyObj out;
  if (auto r = json::Unmarshal(reply.Body, out); !r) {
    return Fail(wrapWith("failed to unmarshal k8s auth config response: {}", r.error()));
  }
  return out;
}

// The configurations the gateway answers a read by name with.
Result<voduv::K8SAuthsConfigPart> readK8sAuths(const std::string& url, const ReqHeaders& auth,
                                               const std::string& name, bool keepEncrypted) {
  urlx::Values query;
  query["name"] = {name};
  if (keepEncrypted) query["keep_encrypted"] = {"true"};
  auto reply = doMorvelinReq("GET", url, kK8sAuthsPath, "get k8s auth config", &query, {}, &auth, {200});
  if (reply.Err) return Fail(wrapWith("failed to get k8s auth config: {}", *reply.Err));
  voduv::K8SAuthsConfigPart part;
  if (auto r = json::Unmarshal(reply.Body, part); !r) {
    return Fail(wrapWith("failed to unmarshal k8s auth config response: {}", r.error()));
  }
  return part;
}

// The id of the configuration with exactly that name.
Result<std::string> getConfigId(const std::string& url, const ReqHeaders& auth, const std::string& name) {
  MORVELIN_TRY(part, readK8sAuths(url, auth, name, true));
  for (const auto& e : part.K8SAuths) {
    if (e.Name == name) return e.Id;
  }
  return Fail("k8s auth config '{}' not found", name);
}

Result<void> parseSwitch(const std::string& text, std::optional<bool>& out, const char* flag) {
  if (text.empty()) return {};
  auto b = strconv::ParseBool(text);
  if (!b) return Fail("{}: invalid format. please select one of the following: true/false", flag);
  out = *b;
  return {};
}

Result<void> validateK8sAuthType(K8sAuthTypeParams& p) {
  if (p.K8sAuthType.empty() || p.K8sAuthType == "token") {
    p.k8sDefinedAuthType = types::NativeK8sAuthType("bearer_token");
  } else if (p.K8sAuthType == "certificate") {
    p.k8sDefinedAuthType = types::NativeK8sAuthType("client_cert");
  } else {
    return Fail("invalid k8s auth type: {}", p.K8sAuthType);
  }
  return {};
}

// A value given directly, else the file's bytes in base64; `required` fails
// when neither is there (a relayed run reads no file).
Result<void> fromValueOrFile(std::string& value, const std::string& file, bool curl, const char* label,
                             const char* required) {
  if (!value.empty()) return {};
  if (curl || file.empty()) {
    if (required != nullptr) return Fail(Error(required));
    return {};
  }
  MORVELIN_TRY(bytes, readSecretValueFromFile(file, label));
  value = urlx::Base64StdEncode(bytes);
  return {};
}

Result<void> loadAndVerifyK8sClientCertificateAndKey(K8sAuthTypeParams& p, bool curl) {
  if (p.k8sDefinedAuthType.str() != "client_cert") return {};
  MORVELIN_TRY_VOID(fromValueOrFile(p.K8sClientCertificate, p.K8sClientCertificateFile, curl,
                                    "K8s client certificate", "K8s client certificate is required"));
  return fromValueOrFile(p.K8sClientKey, p.K8sClientKeyFile, curl, "K8s client key",
                         "K8s client key is required");
}

// "NAME successfully created. [ids]" and the like, both in bold.
void printChange(cli::Context& fctx, const char* verb, const std::string& name,
                 const std::vector<std::string>& ids) {
  fctx.Printf("K8S Auth config {} successfully {}. {}\n", fctx.Color().Bold(name), verb,
              fctx.Color().Bold(fmt::format("[{}]", fmt::join(ids, " "))));
}

void maskSecret(std::string& s) {
  if (!s.empty()) s = kMasked;
}

}  // namespace

// ---- flags ---------------------------------------------------------------------

void K8sAuthTypeParams::Reflect(reflect::Fields& f) {
  f("K8sAuthType", K8sAuthType,
    R"x(cli:"k8s-auth-type" dft:"token" usage:"Native K8S auth type, [token/certificate]. (relevant for native_k8s only)" json:"k8s-auth-type")x");
  f("K8sClientCertificate", K8sClientCertificate,
    R"x(cli:"k8s-client-certificate" usage:"Content of the k8 client certificate (PEM format) in a Base64 format" json:"k8s-client-certificate")x");
  f("K8sClientCertificateFile", K8sClientCertificateFile,
    R"x(cli:"k8s-client-certificate-file" usage:"Path to a file that contain the k8s client certificate in PEM format" json:"-")x");
  f("K8sClientKey", K8sClientKey,
    R"x(cli:"k8s-client-key" usage:"Content of the k8 client private key (PEM format) in a Base64 format" json:"k8s-client-key")x");
  f("K8sClientKeyFile", K8sClientKeyFile,
    R"x(cli:"k8s-client-key-file" usage:"Path to a file that contain the k8s client private key in PEM format" json:"-")x");
}

void GatewayCreateK8SAuthConfigParams::Reflect(reflect::Fields& f) {
  f("K8SAuthConfigName", K8SAuthConfigName, kNameTag);
  f("AuthMethodAccessId", AuthMethodAccessId,
    R"x(cli:"*access-id" nonBlank:"true" usage:"The access ID of the Kubernetes auth method" json:"access-id")x");
  f("AuthMethodSigningKey", AuthMethodSigningKey,
    R"x(cli:"signing-key" usage:"The private key (base64 encoded) associated with the public key defined in the Kubernetes auth" json:"signing-key")x");
  f("AuthMethodTokenExpiration", AuthMethodTokenExpiration,
    R"x(cli:"token-exp" dft:"300" usage:"Time in seconds of expiration of the Morvelin Kube Auth Method token" json:"token-exp")x");
  f("UseDefaultIdentity", UseDefaultIdentity,
    R"x(cli:"i,use-gw-service-account" usage:"Use the GW's service account" json:"use-gw-service-account")x");
  f("ClusterApiType", ClusterApiType,
    R"x(cli:"cluster-api-type" dft:"native_k8s" usage:"Cluster access type. options: [native_k8s, rancher]" json:"cluster-api-type")x");
  f("K8SHost", K8SHost, R"x(cli:"k8s-host" usage:"The URL of the kubernetes API server" json:"k8s-host")x");
  f("K8SCACert", K8SCACert,
    R"x(cli:"k8s-ca-cert" usage:"The CA Certificate (base64 encoded) to use to call into the kubernetes API server" json:"k8s-ca-cert")x");
  f.Embed("K8sAuthTypeParams", authType);
  f("K8STokenReviewerJWT", K8STokenReviewerJWT,
    R"x(cli:"token-reviewer-jwt" usage:"A Kubernetes service account JWT used to access the TokenReview API to validate other JWTs (relevant for native_k8s only)" json:"token-reviewer-jwt")x");
  f("RancherApiKey", RancherApiKey,
    R"x(cli:"rancher-api-key" usage:"The api key used to access the TokenReview API to validate other JWTs (relevant for rancher only)" json:"rancher-api-key")x");
  f("RancherClusterId", RancherClusterId,
    R"x(cli:"rancher-cluster-id" usage:"The cluster id as define in rancher (relevant for rancher only)" json:"rancher-cluster-id")x");
  f("K8SIssuer", K8SIssuer,
    R"x(cli:"k8s-issuer" dft:"kubernetes/serviceaccount" usage:"The Kubernetes JWT issuer name. If not set, this <kubernetes/serviceaccount> will be used by default." json:"k8s-issuer")x");
  f("DisableISSValidation", DisableISSValidation,
    R"x(cli:"disable-issuer-validation" dft:"true" usage:"Disable issuer validation [true/false]" json:"disable-issuer-validation")x");
}

Result<void> GatewayCreateK8SAuthConfigParams::check(bool curl) {
  MORVELIN_TRY_VOID(validateK8sAuthType(authType));
  MORVELIN_TRY_VOID(loadAndVerifyK8sClientCertificateAndKey(authType, curl));
  if (ClusterApiType.empty()) ClusterApiType = "native_k8s";
  if (AuthMethodSigningKey.empty()) return Fail("Missing required parameter - signing-key");
  if (AuthMethodAccessId.empty()) return Fail("Missing required parameter - access-id");
  if (K8SAuthConfigName.empty()) return Fail("Missing required parameter - name");
  if (AuthMethodTokenExpiration == 0) AuthMethodTokenExpiration = 300;
  disableISSValidationBool = true;
  MORVELIN_TRY_VOID(parseSwitch(DisableISSValidation, disableISSValidationBool, "disable-issuer-validation"));
  clusterType = ClusterApiType;
  if (ClusterApiType == "rancher") {
    if (UseDefaultIdentity)
      return Fail("in order to enable use-gw-service-account, please use cluster-api-type native_k8s");
    if (RancherApiKey.empty()) return Fail("Missing required parameter - rancher-api-key");
    if (RancherClusterId.empty()) return Fail("Missing required parameter - rancher-cluster-id");
  } else if (ClusterApiType == "native_k8s") {
    if (UseDefaultIdentity) return {};
    if (authType.k8sDefinedAuthType.str() == "bearer_token" && K8STokenReviewerJWT.empty()) {
      return Fail("Missing required parameter - token-reviewer-jwt");
    }
  } else {
    return Fail("Invalid cluster-api-type. supported types [native_k8s, rancher]");
  }
  if (K8SCACert.empty()) return Fail("Missing required parameter - k8s-ca-cert");
  if (K8SHost.empty()) return Fail("Missing required parameter - k8s-host");
  return {};
}

voduv::K8SAuth GatewayCreateK8SAuthConfigParams::entry(const std::string& name) const {
  voduv::K8SAuth e;
  e.Name = name;
  e.AuthMethodSigningKey = AuthMethodSigningKey;
  e.AuthMethodAccessId = AuthMethodAccessId;
  e.AuthMethodTokenExpiration = AuthMethodTokenExpiration;
  e.K8SHost = K8SHost;
  e.K8SCACert = K8SCACert;
  e.K8STokenReviewerJWT = K8STokenReviewerJWT;
  e.UseLocalCAJwt = UseDefaultIdentity;
  e.K8SIssuer = K8SIssuer;
  e.DisableISSValidation = disableISSValidationBool.value_or(true);
  e.ClusterApiType = clusterType;
  e.RancherApiKey = RancherApiKey;
  e.RancherClusterId = RancherClusterId;
  e.K8sAuthType = authType.k8sDefinedAuthType;
  e.K8sClientCertData = authType.K8sClientCertificate;
  e.K8sClientKeyData = authType.K8sClientKey;
  return e;
}

// ---- create ----------------------------------------------------------------------

void gatewayCreateK8SAuthConfig::Reflect(reflect::Fields& f) {
  f.Embed("GatewayCreateK8SAuthConfigParams", params);
  embedCommon(f, gateway, *this, *this);
}

Result<void> gatewayCreateK8SAuthConfig::PreRun(const client::RunContext&, cli::Context&, bool curl) {
  return params.check(curl);
}

client::RunResult gatewayCreateK8SAuthConfig::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY_VOID(validateGatewayUrl(&gateway.GatewayUrl));
  MORVELIN_TRY(auth, authHeader(client));
  std::string name = params.K8SAuthConfigName;
  utils::TrimSpacesInObjectName(name);
  createK8sAuthsBody body;
  body.Configuration.K8SAuths.push_back(params.entry(name));
  MORVELIN_TRY(reply, sendK8sAuths("POST", gateway.GatewayUrl, auth, "create k8s auth config", body, 201,
                                   "failed to create k8s auth config: {}"));
  ids = reply.PartsChange.LastChange.K8SAuths.CreatedK8SAuthsIDs;
  ran = true;
  return client::RunResult::Of(std::move(reply));
}

Result<void> gatewayCreateK8SAuthConfig::Output(const client::RunContext&, cli::Context& fctx) {
  if (!ran) return Fail(client::ErrCommandNotExecuted());
  printChange(fctx, "created", params.K8SAuthConfigName, ids);
  return {};
}

// ---- full update -------------------------------------------------------------------

void gatewayUpdateK8SAuthConfig::Reflect(reflect::Fields& f) {
  f.Embed("GatewayCreateK8SAuthConfigParams", params);
  f("K8SAuthConfigNewName", K8SAuthConfigNewName,
    R"x(cli:"*new-name" nonBlank:"true" emptyMeans:"the current name is kept" usage:"K8S Auth config new-name" json:"new-name")x");
  embedCommon(f, gateway, *this, *this);
}

Result<void> gatewayUpdateK8SAuthConfig::PreRun(const client::RunContext&, cli::Context&, bool curl) {
  return params.check(curl);
}

client::RunResult gatewayUpdateK8SAuthConfig::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY_VOID(validateGatewayUrl(&gateway.GatewayUrl));
  std::string newName = K8SAuthConfigNewName;
  if (newName.empty()) {
    newName = params.K8SAuthConfigName;
  } else {
    utils::TrimSpacesInObjectName(newName);
  }
  MORVELIN_TRY(auth, authHeader(client));
  MORVELIN_TRY(id, getConfigId(gateway.GatewayUrl, auth, params.K8SAuthConfigName));
  updateK8sAuthsBody body;
  voduv::K8SAuth e = params.entry(newName);
  e.Id = id;
  body.Configuration.K8SAuths.push_back(std::move(e));
  MORVELIN_TRY(reply, sendK8sAuths("PUT", gateway.GatewayUrl, auth, "update k8s auth config", body, 202,
                                   "failed to update k8s auth config: {}"));
  ids = reply.PartsChange.LastChange.K8SAuths.ChangedK8SAuthsIDs;
  ran = true;
  return client::RunResult::Of(std::move(reply));
}

Result<void> gatewayUpdateK8SAuthConfig::Output(const client::RunContext&, cli::Context& fctx) {
  if (!ran) return Fail(client::ErrCommandNotExecuted());
  printChange(fctx, "updated", params.K8SAuthConfigName, ids);
  return {};
}

// ---- partial update --------------------------------------------------------------

void GatewayPartialUpdateK8SAuthConfigParams::Reflect(reflect::Fields& f) {
  f("K8SAuthConfigName", K8SAuthConfigName, kNameTag);
  f("K8SAuthConfigNewName", K8SAuthConfigNewName,
    R"x(cli:"new-name" nonBlank:"true" emptyMeans:"the current name is kept" usage:"K8S Auth config new-name" json:"new-name")x");
  f("AuthMethodAccessId", AuthMethodAccessId,
    R"x(cli:"access-id" nonBlank:"true" emptyMeans:"left out: the current access id is kept" usage:"The access ID of the Kubernetes auth method" json:"access-id")x");
  f("AuthMethodSigningKey", AuthMethodSigningKey,
    R"x(cli:"signing-key" usage:"The private key (base64 encoded) associated with the public key defined in the Kubernetes auth" json:"signing-key")x");
  f("AuthMethodTokenExpiration", AuthMethodTokenExpiration,
    R"x(cli:"token-exp" usage:"Time in seconds of expiration of the Morvelin Kube Auth Method token" json:"token-exp")x");
  f("UseDefaultIdentity", UseDefaultIdentity,
    R"x(cli:"i,use-gw-service-account" usage:"Use the GW's service account [true/false]" json:"use-gw-service-account")x");
  f("K8SHost", K8SHost, R"x(cli:"k8s-host" usage:"The URL of the kubernetes API server" json:"k8s-host")x");
  f("K8SCACert", K8SCACert,
    R"x(cli:"k8s-ca-cert" usage:"The CA Certificate (base64 encoded) to use to call into the kubernetes API server" json:"k8s-ca-cert")x");
  f.Embed("K8sAuthTypeParams", authType);
  f("K8STokenReviewerJWT", K8STokenReviewerJWT,
    R"x(cli:"token-reviewer-jwt" usage:"A Kubernetes service account JWT used to access the TokenReview API to validate other JWTs (relevant for native_k8s only)" json:"token-reviewer-jwt")x");
  f("RancherApiKey", RancherApiKey,
    R"x(cli:"rancher-api-key" usage:"The api key used to access the TokenReview API to validate other JWTs (relevant for rancher only)" json:"rancher-api-key")x");
  f("RancherClusterId", RancherClusterId,
    R"x(cli:"rancher-cluster-id" usage:"The cluster id as define in rancher (relevant for rancher only)" json:"rancher-cluster-id")x");
  f("K8SIssuer", K8SIssuer,
    R"x(cli:"k8s-issuer" usage:"The Kubernetes JWT issuer name. If not set, this <kubernetes/serviceaccount> will be used by default." json:"k8s-issuer")x");
  f("DisableISSValidation", DisableISSValidation,
    R"x(cli:"disable-issuer-validation" usage:"Disable issuer validation [true/false]" json:"disable-issuer-validation")x");
}

void gatewayPartialUpdateK8SAuthConfig::Reflect(reflect::Fields& f) {
  f.Embed("GatewayPartialUpdateK8SAuthConfigParams", params);
  embedCommon(f, gateway, *this, *this);
}

Result<void> gatewayPartialUpdateK8SAuthConfig::PreRun(const client::RunContext&, cli::Context& fctx,
                                                       bool curl) {
  auto& p = params;
  MORVELIN_TRY_VOID(parseSwitch(p.UseDefaultIdentity, p.UseDefaultIdentityBool, "use-gw-service-account"));
  MORVELIN_TRY_VOID(
      parseSwitch(p.DisableISSValidation, p.disableISSValidationBool, "disable-issuer-validation"));
  // The auth type is changed only when asked for: its default would turn a
  // client-certificate configuration into a bearer-token one.
  p.authTypeGiven = fctx.IsSet("--k8s-auth-type") && !p.authType.K8sAuthType.empty();
  if (p.authTypeGiven) {
    MORVELIN_TRY_VOID(validateK8sAuthType(p.authType));
    return loadAndVerifyK8sClientCertificateAndKey(p.authType, curl);
  }
  MORVELIN_TRY_VOID(fromValueOrFile(p.authType.K8sClientCertificate, p.authType.K8sClientCertificateFile,
                                    curl, "K8s client certificate", nullptr));
  return fromValueOrFile(p.authType.K8sClientKey, p.authType.K8sClientKeyFile, curl, "K8s client key",
                         nullptr);
}

client::RunResult gatewayPartialUpdateK8SAuthConfig::Run(const client::RunContext&, sdk::Client* client,
                                                         bool) {
  const auto& p = params;
  MORVELIN_TRY_VOID(validateGatewayUrl(&gateway.GatewayUrl));
  MORVELIN_TRY(auth, authHeader(client));
  std::string newName = p.K8SAuthConfigNewName;
  if (newName.empty()) {
    newName = p.K8SAuthConfigName;
  } else {
    utils::TrimSpacesInObjectName(newName);
  }
  MORVELIN_TRY(id, getConfigId(gateway.GatewayUrl, auth, p.K8SAuthConfigName));
  voduv::K8SAuth e;
  e.Id = id;
  e.Name = newName;
  e.AuthMethodAccessId = p.AuthMethodAccessId;
  e.AuthMethodSigningKey = p.AuthMethodSigningKey;
  e.AuthMethodTokenExpiration = p.AuthMethodTokenExpiration;
  e.K8SHost = p.K8SHost;
  e.K8SCACert = p.K8SCACert;
  e.K8STokenReviewerJWT = p.K8STokenReviewerJWT;
  e.UseLocalCAJwt = p.UseDefaultIdentityBool;
  e.K8SIssuer = p.K8SIssuer;
  e.DisableISSValidation = p.disableISSValidationBool;
  e.RancherApiKey = p.RancherApiKey;
  e.RancherClusterId = p.RancherClusterId;
  if (p.authTypeGiven) e.K8sAuthType = p.authType.k8sDefinedAuthType;
  e.K8sClientCertData = p.authType.K8sClientCertificate;
  e.K8sClientKeyData = p.authType.K8sClientKey;
  updateK8sAuthsBody body;
  body.IsPartialUpdate = true;
  body.Configuration.K8SAuths.push_back(std::move(e));
  MORVELIN_TRY(reply, sendK8sAuths("PUT", gateway.GatewayUrl, auth, "update k8s auth config", body, 202,
                                   "failed to update k8s auth config: {}"));
  ids = reply.PartsChange.LastChange.K8SAuths.ChangedK8SAuthsIDs;
  ran = true;
  return client::RunResult::Of(std::move(reply));
}

Result<void> gatewayPartialUpdateK8SAuthConfig::Output(const client::RunContext&, cli::Context& fctx) {
  if (!ran) return Fail(client::ErrCommandNotExecuted());
  printChange(fctx, "updated", params.K8SAuthConfigName, ids);
  return {};
}

// ---- get -------------------------------------------------------------------------

void GatewayGetK8SAuthConfigOutput::Reflect(reflect::Fields& f) {
  f("Name", Name, R"(json:"name")");
  f("Id", Id, R"(json:"id")");
  f("ProtectionKey", ProtectionKey, R"(json:"protection_key")");
  f("AuthMethodAccessId", AuthMethodAccessId, R"(json:"auth_method_access_id")");
  f("AuthMethodSigningKey", AuthMethodSigningKey, R"(json:"auth_method_prv_key_pem")");
  f("AuthMethodTokenExpiration", AuthMethodTokenExpiration, R"(json:"am_token_expiration")");
  f("K8SHost", K8SHost, R"(json:"k8s_host")");
  f("K8SCACert", K8SCACert, R"(json:"k8s_ca_cert")");
  f("K8STokenReviewerJWT", K8STokenReviewerJWT, R"(json:"k8s_token_reviewer_jwt")");
  f("K8sAuthType", K8sAuthType, R"(json:"k8s_auth_type,omitempty")");
  f("K8sClientCertData", K8sClientCertData, R"(json:"k8s_client_cert_data,omitempty")");
  f("K8sClientKeyData", K8sClientKeyData, R"(json:"k8s_client_key_data,omitempty")");
  f("K8SIssuer", K8SIssuer, R"(json:"k8s_issuer")");
  f("K8SPublicKeysPEM", K8SPublicKeysPEM, R"(json:"k8s_pub_keys_pem")");
  f("DisableISSValidation", DisableISSValidation, R"(json:"disable_iss_validation")");
  f("UseLocalCAJwt", UseLocalCAJwt, R"(json:"use_local_ca_jwt")");
  f("ClusterApiType", ClusterApiType, R"(json:"cluster_api_type")");
  f("RancherApiKey", RancherApiKey, R"(json:"rancher_api_key,omitempty")");
  f("RancherClusterId", RancherClusterId, R"(json:"rancher_cluster_id,omitempty")");
}

void gatewayGetK8SAuthConfig::Reflect(reflect::Fields& f) {
  f("K8SAuthConfigName", K8SAuthConfigName, kNameTag);
  embedCommon(f, gateway, *this, *this);
}

client::RunResult gatewayGetK8SAuthConfig::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY_VOID(validateGatewayUrl(&gateway.GatewayUrl));
  MORVELIN_TRY(auth, authHeader(client));
  MORVELIN_TRY(part, readK8sAuths(gateway.GatewayUrl, auth, K8SAuthConfigName, false));
  // The name matches with or without its one leading "/".
  std::string bare = K8SAuthConfigName;
  if (!bare.empty() && bare.front() == '/') bare.erase(0, 1);
  const std::string slashed = "/" + bare;
  const voduv::K8SAuth* found = nullptr;
  for (const auto& e : part.K8SAuths) {
    if (e.Name == slashed || e.Name == bare) {
      found = &e;
      break;
    }
  }
  if (found == nullptr) return Fail("k8s auth config '{}' not found", K8SAuthConfigName);
  auto text = json::Marshal(*found);
  if (!text) return Fail(wrapWith("failed to marshal k8s config {}", text.error()));
  GatewayGetK8SAuthConfigOutput o;
  if (auto r = json::Unmarshal(*text, o); !r)
    return Fail(wrapWith("failed to unmarshal k8s config {}", r.error()));
  maskSecret(o.AuthMethodSigningKey);
  maskSecret(o.K8STokenReviewerJWT);
  maskSecret(o.K8sClientKeyData);
  maskSecret(o.RancherApiKey);
  out = o;
  return client::RunResult::Of(std::move(o));
}

Result<void> gatewayGetK8SAuthConfig::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  fctx.JSONIndentln(*out, "", "\t");
  return {};
}

// ---- delete ------------------------------------------------------------------------

void gatewayDeleteK8SAuthConfig::Reflect(reflect::Fields& f) {
  f("K8SAuthConfigName", K8SAuthConfigName, kNameTag);
  embedCommon(f, gateway, *this, *this);
}

client::RunResult gatewayDeleteK8SAuthConfig::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY_VOID(validateGatewayUrl(&gateway.GatewayUrl));
  MORVELIN_TRY(auth, authHeader(client));
  deleteK8sAuthsBody body;
  body.Names = {K8SAuthConfigName};
  MORVELIN_TRY(reply, sendK8sAuths("DELETE", gateway.GatewayUrl, auth, "delete k8s auth config", body, 202,
                                   "failed to delete k8s auth config: {}"));
  ran = true;
  return client::RunResult::Of(std::move(reply));
}

Result<void> gatewayDeleteK8SAuthConfig::Output(const client::RunContext&, cli::Context& fctx) {
  if (!ran) return Fail(client::ErrCommandNotExecuted());
  fctx.Printf("K8S Auths configs {} successfully deleted\n", fctx.Color().Bold(K8SAuthConfigName));
  return {};
}

}  // namespace morvelin::commands

MORVELIN_COMMAND_FACTORY(morvelin::commands::gatewayCreateK8SAuthConfig)
MORVELIN_COMMAND_FACTORY(morvelin::commands::gatewayDeleteK8SAuthConfig)
MORVELIN_COMMAND_FACTORY(morvelin::commands::gatewayGetK8SAuthConfig)
MORVELIN_COMMAND_FACTORY(morvelin::commands::gatewayPartialUpdateK8SAuthConfig)
MORVELIN_COMMAND_FACTORY(morvelin::commands::gatewayUpdateK8SAuthConfig)
