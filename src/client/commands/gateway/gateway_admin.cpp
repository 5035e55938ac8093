#include "client/commands/gateway/gateway_admin.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

#include "cli/context.h"
#include "client/commands/common/util.h"
#include "infra/crypto_ex/internal/keys.h"
#include "core/urlx.h"
#include "infra/morvelin_api/voduv/gwconf/document.h"
#include "infra/morvelin_api/voduv/gwconf/registries.h"
#include "infra/pki_utils/encodings.h"
#include "infra/types/gateway_clusters.h"
#include "infra/types/gateways.h"
#include "infra/types/item_operations.h"

namespace morvelin::commands {

namespace {

template <class T>
client::RunResult result(T v) {
  return client::RunResult::Of(std::move(v));
}

void embedCommon(reflect::Fields& f, client::GatewayURL* gateway, client::Profile& profile, client::Cmd& cmd) {
  if (gateway != nullptr) f.Embed("GatewayURL", *gateway);
  f.Embed("Profile", profile);
  f.Embed("Cmd", cmd);
}

// A GET of a whole record from a gateway (200), with the caller's texts.
template <class T>
Result<T> getRecord(const std::string& url, const ReqHeaders& auth, const char* path, const char* action,
                    std::string_view failed, std::string_view decodeFailed) {
  auto reply = doMorvelinReq("GET", url, path, action, nullptr, {}, &auth, {200});
  if (reply.Err) return Fail(wrapWith(failed, *reply.Err));
  T v{};
  if (auto r = json::Unmarshal(reply.Body, v); !r) return Fail(wrapWith(decodeFailed, r.error()));
  return v;
}

constexpr const char* kMasked = "*** MASKED ***";

void mask(std::string& s) {
  if (!s.empty()) s = kMasked;
}

Result<std::string> decodeBase64(const std::string& text, const char* message) {
  auto d = urlx::Base64StdDecode(text);
  if (!d) return Fail(Error(message));
  return d;
}

}  // namespace

// ---- listing and the whole document ------------------------------------------

void listGateways::Reflect(reflect::Fields& f) { embedCommon(f, nullptr, *this, *this); }

client::RunResult listGateways::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(list, client->ListGateways(""));
  types::GatewaysListResponse out;
  if (list) out.GwClusterList = list->GwClusterList;
  return result(out);
}

void deleteGwCluster::Reflect(reflect::Fields& f) {
  f("ClusterName", ClusterName,
    R"(cli:"*c,cluster-name" nonBlank:"true" usage:"Gateway Cluster, e.g. acc-abcd12345678/p-123456789012/defaultCluster" json:"cluster-name")");
  f("ForceDeletion", ForceDeletion,
    R"(cli:"force" usage:"Delete cluster even if there is an active gateway or associated secrets. All Gateway secrets will be deleted." json:"force-deletion")");
  embedCommon(f, nullptr, *this, *this);
}

namespace {
struct deleteGwClusterOutput {
  void Reflect(reflect::Fields&) {}
};
}  // namespace

client::RunResult deleteGwCluster::Run(const client::RunContext&, sdk::Client* client, bool) {
  types::DeleteGwClusterInput in;
  in.ClusterId = ClusterName;
  in.IsForce = ForceDeletion;
  if (auto r = client->DeleteGwCluster(in); !r) {
    return Fail(Wrapf(r.error(), "failed to delete cluster '{}': {}", ClusterName));
  }
  ran = true;
  return result(deleteGwClusterOutput{});
}

Result<void> deleteGwCluster::Output(const client::RunContext&, cli::Context& fctx) {
  if (!ran) return Fail(client::ErrCommandNotExecuted());
  fctx.Printf("Cluster {} was successfully deleted\n", fctx.Color().Bold(ClusterName));
  return {};
}

void gatewayGetConfig::Reflect(reflect::Fields& f) { embedCommon(f, &gateway, *this, *this); }

client::RunResult gatewayGetConfig::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(auth, gatewayRequestStart(&gateway.GatewayUrl, client));
  MORVELIN_TRY(doc, getRecord<voduv::MorvelinGatewayConfig>(gateway.GatewayUrl, auth, "/config/full",
                                                            "get full config",
                                                            "failed to get gateway configuration: {}",
                                                            "failed to unmarshal gateway configuration: {}"));
  return result(doc);
}

void gatewayListRotatedSecrets::Reflect(reflect::Fields& f) { embedCommon(f, &gateway, *this, *this); }

client::RunResult gatewayListRotatedSecrets::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(auth, gatewayRequestStart(&gateway.GatewayUrl, client));
  MORVELIN_TRY(page, getRecord<types::ListItemsOutput>(gateway.GatewayUrl, auth, "/config/rotated_secret",
                                                       "get available rotated secrets",
                                                       "failed to list rotated secrets: {}",
                                                       "failed to unmarshal rotated secrets list reponse: {}"));
  return result(page);
}

// ---- LDAP auth configuration -------------------------------------------------

void gatewayGetLdapAuthConfig::Reflect(reflect::Fields& f) { embedCommon(f, &gateway, *this, *this); }

client::RunResult gatewayGetLdapAuthConfig::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(auth, gatewayRequestStart(&gateway.GatewayUrl, client));
  MORVELIN_TRY(part, kLdapPart.Read(gateway.GatewayUrl, auth));
  mask(part.LdapPrivateKey);
  mask(part.LdapCertificate);
  mask(part.LdapBindPassword);
  out = part;
  return result(part);
}

Result<void> gatewayGetLdapAuthConfig::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  fctx.JSONIndentln(*out, "", "\t");
  return {};
}

void GatewayUpdateLdapAuthConfigParams::Reflect(reflect::Fields& f) {
  f("LdapEnable", LdapEnable, R"(cli:"ldap-enable" usage:"Enabling ldap authentication" json:"ldap-enable")");
  f("AuthMethodAccessId", AuthMethodAccessId,
    R"(cli:"access-id" usage:"The access ID of the Ldap auth method" json:"access-id")");
  f("AuthMethodSigningKey", AuthMethodSigningKey,
    R"x(cli:"signing-key-data" usage:"The private key (base64 encoded), associated with the public key defined in the Ldap auth" json:"signing-key-data")x");
  f("AuthMethodSigningKeyFile", AuthMethodSigningKeyFile,
    R"(cli:"signing-key-file-name" usage:"the path to the file containing the private key" json:"-")");
  f("LdapUrlAddress", LdapUrlAddress,
    R"(cli:"ldap-url" usage:"LDAP Server URL, e.g. ldap://example.com:389" json:"ldap-url")");
  f("LdapCACert", LdapCACert, R"x(cli:"t,ldap-ca-cert" usage:"LDAP CA Certificate (base64 encoded)" json:"ldap-ca-cert")x");
  f("LdapCACertFile", LdapCACertFile,
    R"(cli:"ldap-ca-cert-file-name" usage:"the path to the file containing the CA certificate" json:"-")");
  f("LdapAnonymousSearchV2", LdapAnonymousSearchV2,
    R"(cli:"anonymous-search" relay:"optional" usage:"Enable LDAP Anonymous Search" json:"anonymous-search")");
  f("LdapAnonymousSearch", LdapAnonymousSearch,
    R"(cli:"anonymous-search-bc" hidden:"true" relay:"optional" usage:"Enable LDAP Anonymous Search" json:"anonymous-search-bc")");
  f("BindDn", BindDn, R"(cli:"bind-dn" usage:"LDAP Bind DN" json:"bind-dn")");
  f("BindDnPassword", BindDnPassword, R"(cli:"bind-dn-password" usage:"Password for LDAP Bind DN" json:"bind-dn-password")");
  f("UserDn", UserDn, R"(cli:"user-dn" usage:"User Base DN" json:"user-dn")");
  f("UserAttribute", UserAttribute, R"(cli:"user-attribute" usage:"LDAP User Attribute" json:"user-attribute")");
  f("GroupDn", GroupDn, R"(cli:"group-dn" usage:"Base DN to perform group membership search" json:"group-dn")");
  f("GroupFilter", GroupFilter,
    R"(cli:"group-filter" usage:"A template from which the gateway builds the group membership query; it can use the context variables UserDN and Username" json:"group-filter")");
  f("GroupAttr", GroupAttr,
    R"(cli:"group-attr" usage:"LDAP attribute to follow on objects returned by ldap_group_filter in order to enumerate user group membership" json:"group-attr")");
}

void gatewayUpdateLdapAuthConfig::Reflect(reflect::Fields& f) {
  f.Embed("GatewayUpdateLdapAuthConfigParams", params);
  embedCommon(f, &gateway, *this, *this);
}

Result<void> gatewayUpdateLdapAuthConfig::PreRun(const client::RunContext&, cli::Context& fctx, bool curl) {
  auto& p = params;
  if (!p.LdapCACert.empty()) {
    MORVELIN_TRY(cert, decodeBase64(p.LdapCACert, "certificate value must be in Base64 format"));
    p.LdapCACert = std::move(cert);
  } else if (!p.LdapCACertFile.empty() && !curl) {
    MORVELIN_TRY(cert, readSecretValueFromFile(p.LdapCACertFile, "LDAP certificate"));
    p.LdapCACert = std::move(cert);
  }
  if (!p.AuthMethodSigningKey.empty()) {
    MORVELIN_TRY(key, decodeBase64(p.AuthMethodSigningKey, "signing key value must be in Base64 format"));
    p.AuthMethodSigningKey = std::move(key);
  } else if (!p.AuthMethodSigningKeyFile.empty() && !curl) {
    MORVELIN_TRY(key, readSecretValueFromFile(p.AuthMethodSigningKeyFile, "private key"));
    p.AuthMethodSigningKey = std::move(key);
  }
  // A given anonymous-search flag sets the stored switch; the current name
  // wins over its older twin.
  if (fctx.IsSet("--anonymous-search")) {
    p.anonymousSearch = p.LdapAnonymousSearchV2;
  } else if (fctx.IsSet("--anonymous-search-bc")) {
    p.anonymousSearch = p.LdapAnonymousSearch;
  }
  return {};
}

namespace {

Result<void> updateModifiedDetails(voduv::LdapConfigPart& part, const GatewayUpdateLdapAuthConfigParams& p) {
  if (!p.LdapEnable.empty()) {
    auto b = strconv::ParseBool(p.LdapEnable);
    if (!b) return Fail(Wrapf(b.error(), "failed to parse boolean param ldap-enable: {}"));
    part.LdapEnable = *b;
  }
  auto set = [](std::string& field, const std::string& value) {
    if (!value.empty()) field = value;
  };
  set(part.LdapAccessId, p.AuthMethodAccessId);
  set(part.LdapPrivateKey, p.AuthMethodSigningKey);
  set(part.LdapUrlAddress, p.LdapUrlAddress);
  set(part.LdapCertificate, p.LdapCACert);
  if (p.anonymousSearch) part.LdapAnonymousSearch = *p.anonymousSearch;
  set(part.LdapBindDn, p.BindDn);
  set(part.LdapBindPassword, p.BindDnPassword);
  set(part.LdapUserDn, p.UserDn);
  set(part.LdapUserAttr, p.UserAttribute);
  set(part.LdapGroupDn, p.GroupDn);
  set(part.LdapGroupFilter, p.GroupFilter);
  set(part.LdapGroupAttr, p.GroupAttr);
  return {};
}

Result<void> validateLdapAuthConfigParams(const voduv::LdapConfigPart& part) {
  if (part.LdapAccessId.empty()) return Fail("missing required param: access-id");
  if (part.LdapPrivateKey.empty()) return Fail("missing required param: signing-key-data");
  if (part.LdapUrlAddress.empty()) return Fail("missing required param: ldap-url");
  if (part.LdapUserDn.empty()) return Fail("missing required param: user-dn");
  if (part.LdapBindPassword.empty() && !part.LdapAnonymousSearch) {
    return Fail("missing required param: bind-dn-password");
  }
  return {};
}

}  // namespace

client::RunResult gatewayUpdateLdapAuthConfig::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(auth, gatewayRequestStart(&gateway.GatewayUrl, client));
  MORVELIN_TRY(part, kLdapPart.Read(gateway.GatewayUrl, auth));
  // Every fetched value travels back, the token expiration included.
  MORVELIN_TRY_VOID(updateModifiedDetails(part, params));
  MORVELIN_TRY_VOID(validateLdapAuthConfigParams(part));
  MORVELIN_TRY_VOID(kLdapPart.Write(gateway.GatewayUrl, auth, part));
  ran = true;
  return result(gatewayUpdateOutput{true});
}

Result<void> gatewayUpdateLdapAuthConfig::Output(const client::RunContext&, cli::Context& fctx) {
  if (!ran) return Fail(client::ErrCommandNotExecuted());
  fctx.String("Ldap Auth config was successfully updated.\n");
  return {};
}

// ---- certificate store -------------------------------------------------------

namespace {

constexpr const char* kCertificateStorePath = "/config/certificate_store";
constexpr const char* kFilesInCurl = "Files are not availiable in curl context";
constexpr const char* kExpirationEventsTag =
    R"(cli:"e,expiration-event-in" usage:"How many days before the expiration of the certificate would you like to be notified. To specify multiple events, use argument multiple times: --expiration-event-in 1 --expiration-event-in 5" json:"expiration-event-in")";

}  // namespace

void gatewayGetCertificateStore::Reflect(reflect::Fields& f) { embedCommon(f, &gateway, *this, *this); }

// The certificate-store commands settle their gateway URL like every other
// gateway command, so that an absent --gateway-url reaches the local gateway.
client::RunResult gatewayGetCertificateStore::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(auth, gatewayRequestStart(&gateway.GatewayUrl, client));
  MORVELIN_TRY(part, getRecord<voduv::CaCertificatesConfigPart>(
                         gateway.GatewayUrl, auth, kCertificateStorePath, "get certificate store config",
                         "failed to get certificate store config: {}",
                         "failed to unmarshal certificate store config response: {}"));
  out = part;
  return result(part);
}

Result<void> gatewayGetCertificateStore::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  fctx.JSONIndentln(*out, "", "\t");
  return {};
}

void gatewayUpdateCertificateStore::Reflect(reflect::Fields& f) {
  f("DisplayName", DisplayName, R"(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"Certificate Display name" json:"name")");
  f.Embed("GatewayURL", gateway);
  f("CertificatePath", CertificatePath,
    R"(cli:"p,certificate-path" usage:"Path to a file that contain the certificate pem format" json:"-")");
  f("CertificateData", CertificateData,
    R"(cli:"certificate-data" usage:"Content of the certificate in a Base64 format." json:"certificate-data")");
  f("ExpirationEventsInDays", ExpirationEventsInDays, kExpirationEventsTag);
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

Result<void> gatewayUpdateCertificateStore::PreRun(const client::RunContext&, cli::Context&, bool curl) {
  if (curl && !CertificatePath.empty()) return Fail(Error(kFilesInCurl));
  std::string bytes;
  if (!CertificatePath.empty()) {
    auto data = readSecretValueFromFile(CertificatePath, "certificate");
    if (!data) return Fail(Wrapf(data.error(), "error loading certificate data: {}"));
    bytes = std::move(*data);
    // The path stays here; a relayed command carries the file's content.
    CertificateData = urlx::Base64StdEncode(bytes);
  } else {
    if (CertificateData.empty()) return Fail("must provide either certificate path or certificate data");
    auto d = urlx::Base64StdDecode(CertificateData);
    if (!d) return Fail(Wrapf(d.error(), "error loading certificate data: {}"));
    bytes = std::move(*d);
  }
  if (bytes.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
    MORVELIN_TRY(pem, pki_utils::DerToPem(bytes));
    bytes = std::move(pem);
  }
  certificatePem = urlx::Base64StdEncode(bytes);
  MORVELIN_TRY(events, parseAndValidateExpirationEvents(ExpirationEventsInDays));
  parsedExpirationEvents = std::move(events);
  return validateGatewayUrl(&gateway.GatewayUrl);
}

client::RunResult gatewayUpdateCertificateStore::Run(const client::RunContext&, sdk::Client* client, bool) {
  auto auth = createAuthHeader(client);
  if (!auth) return Fail(Wrapf(auth.error(), "failed to authenticate: {}"));
  voduv::AddCertificatesStoreConfigParams body;
  body.Name = DisplayName;
  body.CertificatePem = certificatePem;
  body.ExpirationEvents = parsedExpirationEvents;
  auto reply = doMorvelinReq("POST", gateway.GatewayUrl, kCertificateStorePath, "update certificate store config",
                             nullptr, ReqBody::Of(body), &*auth, {201});
  if (reply.Err) return Fail(Wrapf(*reply.Err, "failed to update certificate store config: {}"));
  return result(gatewayUpdateOutput{true});
}

void gatewayDeleteCertificateStore::Reflect(reflect::Fields& f) {
  f("DisplayName", DisplayName, R"(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"Certificate Display name" json:"name")");
  f("GatewayUrl", GatewayUrl,
    R"x(cli:"u,gateway-url" usage:"Gateway URL (Configuration Management port)" dft:"http://localhost:8000" ignoreDft:"true" json:"-")x");
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

Result<void> gatewayDeleteCertificateStore::PreRun(const client::RunContext&, cli::Context&, bool) {
  return validateGatewayUrl(&GatewayUrl);
}

namespace {
struct gatewayDeleteOutput {
  bool Deleted = false;
  void Reflect(reflect::Fields& f) { f("Deleted", Deleted, R"(json:"deleted")"); }
};
}  // namespace

client::RunResult gatewayDeleteCertificateStore::Run(const client::RunContext&, sdk::Client* client, bool) {
  auto auth = createAuthHeader(client);
  if (!auth) return Fail(Wrapf(auth.error(), "failed to authenticate: {}"));
  urlx::Values query;
  query["name"] = {DisplayName};
  auto reply = doMorvelinReq("DELETE", GatewayUrl, kCertificateStorePath, "delete certificate store config", &query,
                             {}, &*auth, {202});
  if (reply.Err) return Fail(Wrapf(*reply.Err, "failed to delete certificate store config: {}"));
  return result(gatewayDeleteOutput{true});
}

// ---- TLS certificate ---------------------------------------------------------

namespace {


struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};

std::unique_ptr<BIO, BioFree> memBio(const std::string& s) {
  return std::unique_ptr<BIO, BioFree>(BIO_new_mem_buf(s.data(), static_cast<int>(s.size())));
}

int emptyPassphrase(char*, int, int, void*) { return 0; }

}  // namespace

Result<void> validateCert(const std::string& certPem, const std::string& keyPem) {
  // The first PEM block of the key text.
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* data = nullptr;
  long len = 0;
  auto keyBio = memBio(keyPem);
  if (PEM_read_bio(keyBio.get(), &name, &header, &data, &len) != 1) {
    ERR_clear_error();
    return Fail("decoded PEM is blank");
  }
  const bool encrypted = header != nullptr && std::string_view(header).find("DEK-Info") != std::string_view::npos;
  OPENSSL_free(name);
  OPENSSL_free(header);
  OPENSSL_free(data);
  auto again = memBio(keyPem);
  std::unique_ptr<EVP_PKEY, PkeyFree> key(PEM_read_bio_PrivateKey(again.get(), nullptr, emptyPassphrase, nullptr));
  if (!key) {
    if (encrypted) return Fail("decrypting PEM block failed. error: {}", crypto_ex::internal::LastOpenSslError("unknown error"));
    ERR_clear_error();
    return Fail("tls: failed to parse private key");
  }
  auto certBio = memBio(certPem);
  std::unique_ptr<X509, X509Free> cert(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
  if (!cert) {
    ERR_clear_error();
    return Fail("tls: failed to find any PEM data in certificate input");
  }
  if (X509_check_private_key(cert.get(), key.get()) != 1) {
    ERR_clear_error();
    return Fail("tls: private key does not match public key");
  }
  return {};
}

void GatewayUpdateTlsCert::Reflect(reflect::Fields& f) {
  f("CertData", CertData, R"x(cli:"cert-data" usage:"TLS Certificate (base64 encoded)" json:"cert-data")x");
  f("CertFile", CertFile,
    R"x(cli:"cert-file-name" usage:"Path to the file containing the TLS Certificate (if cert-data is supplied this flag is ignored)" json:"-")x");
  f("KeyData", KeyData, R"x(cli:"key-data" usage:"TLS Private Key (base64 encoded)" json:"key-data")x");
  f("KeyFile", KeyFile,
    R"x(cli:"key-file-name" usage:"Path to the file containing the TLS Private Key (if key-data is supplied this flag is ignored)" json:"-")x");
  f("ExpirationEventsInDays", ExpirationEventsInDays, kExpirationEventsTag);
  embedCommon(f, &gateway, *this, *this);
}

Result<void> GatewayUpdateTlsCert::PreRun(const client::RunContext&, cli::Context&, bool curl) {
  if (CertData.empty() && (curl || CertFile.empty())) return Fail("missing TLS Certificate");
  if (KeyData.empty() && (curl || KeyFile.empty())) return Fail("missing TLS Private Key");
  auto take = [](const std::string& dataText, const std::string& file, std::string& out) -> Result<void> {
    if (!dataText.empty()) {
      MORVELIN_TRY(d, decodeBase64(dataText, "certificate value must be in Base64 format"));
      out = std::move(d);
      return {};
    }
    MORVELIN_TRY(d, readSecretValueFromFile(file, "certificate"));
    out = std::move(d);
    return {};
  };
  MORVELIN_TRY_VOID(take(CertData, CertFile, certText));
  MORVELIN_TRY_VOID(take(KeyData, KeyFile, keyText));
  // The files stay here; a relayed command carries their content.
  if (CertData.empty()) CertData = urlx::Base64StdEncode(certText);
  if (KeyData.empty()) KeyData = urlx::Base64StdEncode(keyText);
  MORVELIN_TRY_VOID(validateCert(certText, keyText));
  MORVELIN_TRY(events, parseAndValidateExpirationEvents(ExpirationEventsInDays));
  parsedExpirationEvents = std::move(events);
  return {};
}

client::RunResult GatewayUpdateTlsCert::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(auth, gatewayRequestStart(&gateway.GatewayUrl, client));
  MORVELIN_TRY(part, kTlsPart.Read(gateway.GatewayUrl, auth));
  part.TLSCert = certText;
  part.TLSKey = keyText;
  if (!parsedExpirationEvents.empty()) part.TlsCertExpirationEvents = parsedExpirationEvents;
  MORVELIN_TRY_VOID(kTlsPart.Write(gateway.GatewayUrl, auth, part));
  ran = true;
  return result(gatewayUpdateOutput{true});
}

Result<void> GatewayUpdateTlsCert::Output(const client::RunContext&, cli::Context& fctx) {
  if (!ran) return Fail(client::ErrCommandNotExecuted());
  fctx.String("Gateway TLS was successfully updated.\n");
  return {};
}

}  // namespace morvelin::commands
