#include "client/commands/auth_methods/auth_method_key_pair.h"

#include "client/commands/common/util.h"
#include "core/strconv.h"
#include "core/urlx.h"
#include "infra/fsutil/fsutil.h"
#include "infra/types/certificates.h"
#include "infra/utils/validators.h"

namespace morvelin::commands {

namespace {

constexpr std::string_view kFilesInCurl = "Files are not availiable in curl context";
constexpr std::string_view kAlgorithm = "RSA2048";
constexpr std::string_view kAudienceFlag = "audience";
constexpr std::string_view kSaNamesFlag = "bound-sa-names";
constexpr std::string_view kPodNamesFlag = "bound-pod-names";
constexpr std::string_view kNamespacesFlag = "bound-namespaces";
constexpr std::string_view kUniqueIdFlag = "unique-identifier";

template <keyPairKind KK>
constexpr std::string_view keyFileError() {
  return KK == keyPairKind::K8s ? "error reading public key file" : "error reading LDAP public key file";
}

// The first PEM block of the file, whatever its label, as standard base64.
template <keyPairKind KK>
Result<std::string> getPublicKey(const std::string& path) {
  auto data = fsutil::ReadNamedFile(path, utils::kKeyFileMaxSize);
  if (!data) return Fail(Wrapf(data.error(), "{}: {}", keyFileError<KK>()));
  std::string_view rest;
  auto block = types::DecodePem(*data, &rest);
  if (!block) return Fail("{}: rsa public key not in pem format", keyFileError<KK>());
  return urlx::Base64StdEncode(block->Bytes);
}

template <keyPairKind KK>
const std::optional<
    std::conditional_t<KK == keyPairKind::K8s, types::KubernetesAccessRules, types::LDAPAccessRules>>&
storedRules(const types::AuthMethod& am) {
  if constexpr (KK == keyPairKind::K8s) {
    return am.AccessInfo.KubernetesAccessRules;
  } else {
    return am.AccessInfo.LdapAccessRules;
  }
}

}  // namespace

template <keyPairKind KK, bool Update>
void AuthMethodKeyPair<KK, Update>::Reflect(reflect::Fields& f) {
  if constexpr (KK == keyPairKind::K8s) {
    // The key file is read on the caller's side and never relayed.
    f("PublicKeyFilePath", PublicKeyFilePath,
      R"x(cli:"p,public-key-file-path" usage:"In case the gen-key parameter set to false, path to a public key for K8S authentication method is required [RSA2048]" json:"-")x");
    f("PublicKey", PublicKey,
      R"(cli:"public-key" usage:"Base64-encoded or PEM formatted public key data" json:"public-key")");
    f("Audience", Audience,
      R"(cli:"audience" usage:"The audience in the Kubernetes JWT that the access is restricted to" json:"audience")");
    f("BoundServiceAccountNames", BoundServiceAccountNames,
      R"(cli:"bound-sa-names" usage:"A list of service account names that the access is restricted to" json:"bound-sa-names")");
    f("BoundPodNames", BoundPodNames,
      R"(cli:"bound-pod-names" usage:"A list of pod names that the access is restricted to" json:"bound-pod-names")");
    f("BoundNamespaces", BoundNamespaces,
      R"(cli:"bound-namespaces" usage:"A list of namespaces that the access is restricted to" json:"bound-namespaces")");
    if constexpr (Update) {
      f("GenerateKeyPair", GenerateKeyPair,
        R"(cli:"gen-key" usage:"Automatically generate key-pair for K8S configuration. If set to false, a public key needs to be provided" json:"gen-key")");
    } else {
      f("GenerateKeyPair", GenerateKeyPair,
        R"(cli:"gen-key" dft:"true" usage:"Automatically generate key-pair for K8S configuration. If set to false, a public key needs to be provided" json:"gen-key")");
    }
  } else {
    f("PublicKeyFilePath", PublicKeyFilePath,
      R"x(cli:"p,public-key-file-path" usage:"A path to a public key generated for LDAP authentication method on Morvelin [RSA2048]" json:"-")x");
    f("PublicKeyData", PublicKey,
      R"x(cli:"public-key-data" usage:"A public key generated for LDAP authentication method on Morvelin [RSA2048] in Base64 or PEM format" json:"public-key-data")x");
    if constexpr (Update) {
      f("UniqueIdentifier", UniqueIdentifier,
        R"(cli:"unique-identifier" usage:"A unique identifier (ID) value should be configured for OAuth2, LDAP and SAML authentication method types and is usually a value such as the email, username, or upn for example. Whenever a user logs in with a token, these authentication types issue a sub claim that contains details uniquely identifying that user. This sub claim includes a key and a value, and the key is what is set here" json:"unique-identifier")");
      f("GenerateKeyPair", GenerateKeyPair,
        R"(cli:"gen-key" usage:"Automatically generate key-pair for LDAP configuration. If set to false, a public key needs to be provided" json:"gen-key")");
    } else {
      f("UniqueIdentifier", UniqueIdentifier,
        R"(cli:"unique-identifier" dft:"users" usage:"A unique identifier (ID) value should be configured for OAuth2, LDAP and SAML authentication method types and is usually a value such as the email, username, or upn for example. Whenever a user logs in with a token, these authentication types issue a sub claim that contains details uniquely identifying that user. This sub claim includes a key and a value, and the key is what is set here" json:"unique-identifier")");
      f("GenerateKeyPair", GenerateKeyPair,
        R"(cli:"gen-key" dft:"true" usage:"Automatically generate key-pair for LDAP configuration. If set to false, a public key needs to be provided" json:"gen-key")");
    }
  }
}

template <keyPairKind KK, bool Update>
Result<void> AuthMethodKeyPair<KK, Update>::preRun(const cli::Context& fctx, bool curl) {
  given.note(fctx, {kAudienceFlag, kSaNamesFlag, kPodNamesFlag, kNamespacesFlag, kUniqueIdFlag});
  if (curl && !PublicKeyFilePath.empty()) return Fail(Error(std::string(kFilesInCurl)));
  if (!Update || !GenerateKeyPair.empty()) {
    auto gen = strconv::ParseBool(GenerateKeyPair);
    if (!gen) return Fail(Wrapf(gen.error(), "invalid gen-key value: {}"));
    if (!Update && !*gen && PublicKeyFilePath.empty() && PublicKey.empty()) {
      return Fail("in case the gen-key parameter set to false, public key is required");
    }
  }
  if (!PublicKeyFilePath.empty()) {
    auto key = getPublicKey<KK>(PublicKeyFilePath);
    if (!key) return Fail(Wrapf(key.error(), "can't get public key: {}"));
    PublicKey = std::move(*key);
    PublicKeyFilePath.clear();
  }
  if (!PublicKey.empty()) PublicKey = ConvertToBase64PartOfPem(PublicKey);
  return {};
}

template <keyPairKind KK, bool Update>
bool AuthMethodKeyPair<KK, Update>::keepsStoredKey() const {
  if (!PublicKey.empty()) return false;
  auto gen = strconv::ParseBool(GenerateKeyPair);
  return !gen || !*gen;
}

template <keyPairKind KK, bool Update>
bool AuthMethodKeyPair<KK, Update>::generatesKey() const {
  auto gen = strconv::ParseBool(GenerateKeyPair);
  return PublicKey.empty() && gen && *gen;
}

template <keyPairKind KK, bool Update>
Error AuthMethodKeyPair<KK, Update>::storedReadError(const Error& e) const {
  return Wrapf(Wrapf(e, "failed to obtain auth method information: {}"),
               "failed to save last public key value: {}");
}

template <keyPairKind KK, bool Update>
Result<void> AuthMethodKeyPair<KK, Update>::checkStored(const types::AuthMethod& stored) const {
  if (!keepsStoredKey() || storedRules<KK>(stored)) return {};
  return Fail("failed to save last public key value: auth method {} is not of the {} kind",
              stored.AuthMethodName, KK == keyPairKind::K8s ? "k8s" : "ldap");
}

template <keyPairKind KK, bool Update>
Result<createdAccess> AuthMethodKeyPair<KK, Update>::createAuthMethod(
    sdk::Client& client, const types::CreateAuthMethodCommonInput& in) {
  if constexpr (KK == keyPairKind::K8s) {
    types::KubernetesAccessRules r;
    r.ServiceAccountNames = BoundServiceAccountNames;
    r.Namespaces = BoundNamespaces;
    r.PodNames = BoundPodNames;
    r.Audience = Audience;
    r.PubKeyValue = PublicKey;
    r.Algorithm = types::Algorithm(kAlgorithm);
    r.GenKeyPair = GenerateKeyPair;
    types::CreateAuthMethodWithK8SAccessInput req;
    req.CreateAuthMethodCommonInput = in;
    req.AccessRules = std::move(r);
    MORVELIN_TRY(out, client.CreateAuthMethodWithK8SAccess(req));
    return createdAccess{out.AccessID, "", out.PrivateKey};
  } else {
    types::LDAPAccessRules r;
    r.PubKeyValue = PublicKey;
    r.UniqueIdentifier = UniqueIdentifier;
    r.Algorithm = types::Algorithm(kAlgorithm);
    r.GenKeyPair = GenerateKeyPair;
    types::CreateAuthMethodWithLDAPAccessInput req;
    req.CreateAuthMethodCommonInput = in;
    req.AccessRules = std::move(r);
    MORVELIN_TRY(out, client.CreateAuthMethodWithLDAPAccess(req));
    return createdAccess{out.AccessID, "", out.PrivateKey};
  }
}

template <keyPairKind KK, bool Update>
Result<std::string> AuthMethodKeyPair<KK, Update>::updateAuthMethod(sdk::Client& client,
                                                                    const std::string& newName,
                                                                    const types::AuthMethod& stored) {
  // An update replaces only what its flags name; the rest, the public key
  // included, stays as stored.
  auto r = storedRules<KK>(stored).value_or(std::remove_cvref_t<decltype(*storedRules<KK>(stored))>{});
  if (!keepsStoredKey()) r.PubKeyValue = PublicKey;
  r.Algorithm = types::Algorithm(kAlgorithm);
  r.GenKeyPair = GenerateKeyPair;
  if constexpr (KK == keyPairKind::K8s) {
    if (given.has(kAudienceFlag)) r.Audience = Audience;
    if (given.has(kSaNamesFlag)) r.ServiceAccountNames = givenList(BoundServiceAccountNames);
    if (given.has(kPodNamesFlag)) r.PodNames = givenList(BoundPodNames);
    if (given.has(kNamespacesFlag)) r.Namespaces = givenList(BoundNamespaces);
    types::UpdateAuthMethodK8SAccessRulesInput in{newName, std::move(r)};
    MORVELIN_TRY(out, client.UpdateAuthMethodK8SAccessRules(in));
    return out.PrivateKey;
  } else {
    if (given.has(kUniqueIdFlag)) r.UniqueIdentifier = UniqueIdentifier;
    types::UpdateAuthMethodLDAPAccessRulesInput in{newName, std::move(r)};
    MORVELIN_TRY(out, client.UpdateAuthMethodLDAPAccessRules(in));
    return out.PrivateKey;
  }
}

template struct AuthMethodKeyPair<keyPairKind::K8s, false>;
template struct AuthMethodKeyPair<keyPairKind::K8s, true>;
template struct AuthMethodKeyPair<keyPairKind::Ldap, false>;
template struct AuthMethodKeyPair<keyPairKind::Ldap, true>;

}  // namespace morvelin::commands
