#include "client/commands/auth_methods/auth_method_cert_gcp.h"

#include "client/config/weburl.h"
#include "core/json.h"
#include "core/urlx.h"
#include "infra/fsutil/fsutil.h"
#include "infra/types/certificates.h"
#include "infra/types/text_ops.h"
#include "infra/utils/validators.h"
#include "platform/gcp.h"

namespace morvelin::commands {

namespace {
constexpr std::string_view kFilesInCurl = "Files are not availiable in curl context";
constexpr const char* kUniqueIdTag =
    R"(cli:"*u,unique-identifier" usage:"A unique identifier (ID) value should be configured for OIDC, OAuth2, LDAP and SAML authentication method types and is usually a value such as the email, username, or upn for example. Whenever a user logs in with a token, these authentication types issue a sub claim that contains details uniquely identifying that user. This sub claim includes a key and a value, and the key is what is set here" json:"unique-identifier")";
}  // namespace

// ---- certificate ----

void AuthMethodCert::Reflect(reflect::Fields& f) {
  f("CertificateData", CertificateData,
    R"x(cli:"certificate-data" usage:"The certificate data in base64, if no file was provided." json:"certificate-data")x");
  // The file is read on the caller's side and never relayed.
  f("CertificateFile", CertificateFile,
    R"x(cli:"certificate-file-name" usage:"the path to the file containing the CA certificate" json:"-")x");
  f("BoundCommonNames", BoundCommonNames,
    R"x(cli:"bound-common-names" usage:"A list of names. At least one must exist in the Common Name. Supports globbing." json:"bound-common-names")x");
  f("BoundDnsSans", BoundDnsSans,
    R"x(cli:"bound-dns-sans" usage:"A list of DNS names. At least one must exist in the SANs. Supports globbing." json:"bound-dns-sans")x");
  f("BoundEmailSans", BoundEmailSans,
    R"x(cli:"bound-email-sans" usage:"A list of Email Addresses. At least one must exist in the SANs. Supports globbing." json:"bound-email-sans")x");
  f("BoundUriSans", BoundUriSans,
    R"x(cli:"bound-uri-sans" usage:"A list of URIs. At least one must exist in the SANs. Supports globbing." json:"bound-uri-sans")x");
  f("BoundOrganizationalUnits", BoundOrganizationalUnits,
    R"x(cli:"bound-organizational-units" usage:"A list of Organizational Units names. At least one must exist in the OU field." json:"bound-organizational-units")x");
  f("BoundExtensions", BoundExtensions,
    R"x(cli:"bound-extensions" usage:"A list of extensions formatted as 'oid:value'. Expects the extension value to be some type of ASN1 encoded string. All values much match. Supports globbing on 'value'." json:"bound-extensions")x");
  f("RevokedCertIds", RevokedCertIds,
    R"x(cli:"revoked-cert-ids" usage:"A list of revoked cert ids" json:"revoked-cert-ids")x");
  f("RequireCrlDp", RequireCrlDp,
    R"x(cli:"require-crl-dp" usage:"Require certificate CRL distribution points (CDP) and enforce CRL validation during authentication" json:"require-crl-dp")x");
  f("UniqueIdentifier", UniqueIdentifier, kUniqueIdTag);
  f("AllowedCors", AllowedCors,
    R"x(cli:"allowed-cors" usage:"Comma separated list of allowed CORS domains to be validated as part of the authentication flow." json:"allowed-cors")x");
}

Result<void> AuthMethodCert::preRun(const cli::Context&, bool curl) {
  if (curl && !CertificateFile.empty()) return Fail(Error(std::string(kFilesInCurl)));
  if (CertificateFile.empty() && CertificateData.empty()) return Fail(Error("certificate data not provided"));
  if (!CertificateFile.empty()) {
    auto pem = fsutil::ReadNamedFile(CertificateFile, utils::kKeyFileMaxSize);
    if (!pem) return Fail("error reading certificate file: {}", pem.error().Message());
    std::string_view rest;
    auto block = types::DecodePem(*pem, &rest);
    if (!block) return Fail(Error("error reading certificate file"));
    if (auto cert = types::X509Cert::ParseDER(block->Bytes); !cert) {
      return Fail("error reading certificate file: {}", cert.error().Message());
    }
    // The whole PEM text travels, every block included.
    CertificateData = urlx::Base64StdEncode(*pem);
    CertificateFile.clear();
  }
  for (const auto& uri : BoundUriSans) {
    if (auto u = config::ParseWebURL(uri); !u) return Fail("error parsing url: {}", u.error().Message());
  }
  return {};
}

Result<types::CertAccessRules> AuthMethodCert::buildAccessRules() const {
  auto cert = urlx::Base64StdDecode(CertificateData);
  if (!cert)
    return Fail("failed to decode certificate data {}, error: {}", CertificateData, cert.error().Message());
  types::CertAccessRules r;
  r.Certificate = std::move(*cert);
  r.BoundCommonNames = BoundCommonNames;
  r.BoundDnsSans = BoundDnsSans;
  r.BoundEmailSans = BoundEmailSans;
  r.BoundUriSans = BoundUriSans;
  r.BoundOrganizationalUnits = BoundOrganizationalUnits;
  r.BoundExtensions = BoundExtensions;
  r.RevokedCertIds = RevokedCertIds;
  r.RequireCrlDp = RequireCrlDp;
  r.UniqueIdentifier = UniqueIdentifier;
  for (auto part : types::textops::Split(AllowedCors, ",")) {
    r.AllowedCors.emplace_back(types::textops::TrimSpace(part));
  }
  return r;
}

Result<createdAccess> AuthMethodCert::createAuthMethod(sdk::Client& client,
                                                       const types::CreateAuthMethodCommonInput& in) {
  MORVELIN_TRY(rules, buildAccessRules());
  types::CreateAuthMethodWithCertAccessInput req;
  req.CreateAuthMethodCommonInput = in;
  req.AccessRules = std::move(rules);
  MORVELIN_TRY(out, client.CreateAuthMethodWithCertAccess(req));
  return createdAccess{out.AccessID, "", ""};
}

Result<void> AuthMethodCert::updateAuthMethod(sdk::Client& client, const std::string& newName,
                                              const types::AuthMethod&) {
  MORVELIN_TRY(rules, buildAccessRules());
  types::UpdateAuthMethodCertAccessRulesInput in{newName, std::move(rules)};
  MORVELIN_TRY_VOID(client.UpdateAuthMethodCertAccessRules(in));
  return {};
}

// ---- GCP ----

namespace {
constexpr std::string_view kCloudPlatformScope = "https://www.googleapis.com/auth/cloud-platform";
constexpr std::string_view kAudienceFlag = "audience";
constexpr std::string_view kCredsDataFlag = "service-account-creds-data";
constexpr std::string_view kProjectsFlag = "bound-projects";
constexpr std::string_view kAccountsFlag = "bound-service-accounts";
constexpr std::string_view kZonesFlag = "bound-zones";
constexpr std::string_view kRegionsFlag = "bound-regions";
constexpr std::string_view kLabelsFlag = "bound-labels";
constexpr std::string_view kUniqueIdFlag = "unique-identifier";
}  // namespace

Result<void> validateServiceAccountCreds(std::string_view json) {
  auto parsed = json::ParseAny(json);
  if (!parsed)
    return Fail("invalid Service Account credentials data supplied, error: {}", parsed.error().Message());
  if (auto r = platform::gcp::CheckCredentialsForScope(json, kCloudPlatformScope); !r) {
    return Fail("invalid Service Account credentials data supplied, error: {}", r.error().Message());
  }
  return {};
}

template <bool Update>
void AuthMethodGCP<Update>::Reflect(reflect::Fields& f) {
  f("Type", Type, R"x(cli:"*t,type" usage:"The type of the GCP Auth Method (iam/gce)" json:"type")x");
  if constexpr (Update) {
    f("Audience", Audience,
      R"x(cli:"a,audience" usage:"The audience to verify in the JWT received by the client" json:"audience")x");
  } else {
    f("Audience", Audience,
      R"x(cli:"*a,audience" dft:"morvelin.io" usage:"The audience to verify in the JWT received by the client" json:"audience")x");
  }
  // The key file is read on the caller's side and never relayed.
  f("ServiceAccountCredsFile", ServiceAccountCredsFile,
    R"x(cli:"service-account-creds-file" usage:"Service Account creds key file path" json:"-")x");
  f("ServiceAccountCredsFileData", ServiceAccountCredsFileData,
    R"x(cli:"service-account-creds-data" usage:"Service Account creds data, base64 encoded" json:"service-account-creds-data")x");
  f("BoundProjects", BoundProjects,
    R"x(cli:"bound-projects" usage:"A list of GCP project IDs. Only entities belonging to any of the provided projects can authenticate" json:"bound-projects")x");
  f("BoundServiceAccounts", BoundServiceAccounts,
    R"x(cli:"bound-service-accounts" usage:"A list of service accounts; the caller must be one of them" json:"bound-service-accounts")x");
  f("BoundZones", BoundZones,
    R"x(cli:"bound-zones" usage:"GCE only: a list of zones that a GCE instance must belong to in order to be authenticated" json:"bound-zones")x");
  f("BoundRegions", BoundRegions,
    R"x(cli:"bound-regions" usage:"GCE only: a list of regions that a GCE instance must belong to in order to be authenticated" json:"bound-regions")x");
  f("BoundLabels", BoundLabels,
    R"x(cli:"bound-labels" usage:"GCE only: labels formatted as key:value that must be set on authorized GCE instances" json:"bound-labels")x");
  f.Embed("UniqueIdentifierField", uniqueIdentifier);
}

template <bool Update>
Result<void> AuthMethodGCP<Update>::preRun(const cli::Context& fctx, bool curl) {
  given.note(fctx, {kAudienceFlag, kCredsDataFlag, kProjectsFlag, kAccountsFlag, kZonesFlag, kRegionsFlag,
                    kLabelsFlag, kUniqueIdFlag});
  if (curl && !ServiceAccountCredsFile.empty()) return Fail(Error(std::string(kFilesInCurl)));
  if (!ServiceAccountCredsFile.empty()) {
    auto data = fsutil::ReadNamedFile(ServiceAccountCredsFile, utils::kKeyFileMaxSize);
    if (!data)
      return Fail(Wrapf(data.error(), "can't read creds file from '{}': {}", ServiceAccountCredsFile));
    MORVELIN_TRY_VOID(validateServiceAccountCreds(*data));
    ServiceAccountCredsFileData = urlx::Base64StdEncode(*data);
    ServiceAccountCredsFile.clear();
    given.names.insert(std::string(kCredsDataFlag));
  }
  // An update checks the bounds against the stored rules (checkStored).
  if constexpr (!Update) {
    if (!BoundLabels.empty() && ServiceAccountCredsFileData.empty()) {
      return Fail(
          Error("either service-account-creds-file or service-account-creds-data must be supplied when using "
                "bound labels"));
    }
    if (BoundLabels.empty() && ServiceAccountCredsFileData.empty() && BoundProjects.empty()) {
      return Fail(Error("either service-account-creds or bound-projects are required"));
    }
  }
  const std::string type = types::textops::ToLower(Type);
  if (type != "iam" && type != "gce")
    return Fail("invalid GCP auth method type, must be {} or {}", "iam", "gce");
  return {};
}

template <bool Update>
Result<types::GCPAccessRules> AuthMethodGCP<Update>::buildAccessRules(
    const std::optional<types::GCPAccessRules>& stored) const {
  auto given_ = [this](std::string_view flag) { return !Update || given.has(flag); };
  types::GCPAccessRules r = stored.value_or(types::GCPAccessRules{});
  r.Type = types::GCPAccessRulesType(Type);
  if (given_(kAudienceFlag) || r.Audience.empty()) r.Audience = Audience.empty() ? "morvelin.io" : Audience;
  if (given_(kCredsDataFlag)) {
    r.ServiceAccount.clear();
    if (!ServiceAccountCredsFileData.empty()) {
      auto raw = urlx::Base64StdDecode(ServiceAccountCredsFileData);
      if (!raw) return Fail(Wrapf(raw.error(), "failed to decode service account credentials: {}"));
      if (auto ok = validateServiceAccountCreds(*raw); !ok) {
        return Fail("failed to read Service Account credentials, error: {}", ok.error().Message());
      }
      r.ServiceAccount = urlx::Base64StdEncode(*raw);
    }
  }
  if (given_(kProjectsFlag)) r.BoundProjects = givenList(BoundProjects);
  if (given_(kAccountsFlag)) r.BoundServiceAccounts = givenList(BoundServiceAccounts);
  if (given_(kZonesFlag)) r.BoundZones = givenList(BoundZones);
  if (given_(kRegionsFlag)) r.BoundRegions = givenList(BoundRegions);
  if (given_(kLabelsFlag)) {
    r.BoundLabels.clear();
    for (const auto& label : givenList(BoundLabels)) {
      auto parts = types::textops::Split(label, ":");
      if (parts.size() != 2) return Fail(Error("bound labels format must be key:value"));
      r.BoundLabels[std::string(parts[0])] = std::string(parts[1]);
    }
  }
  if (given_(kUniqueIdFlag)) r.UniqueIdentifier = uniqueIdentifier.UniqueIdentifier;
  if (Update) {
    if (!r.BoundLabels.empty() && r.ServiceAccount.empty()) {
      return Fail(
          Error("either service-account-creds-file or service-account-creds-data must be supplied when using "
                "bound labels"));
    }
    if (r.BoundLabels.empty() && r.ServiceAccount.empty() && r.BoundProjects.empty()) {
      return Fail(Error("either service-account-creds or bound-projects are required"));
    }
  }
  return r;
}

template <bool Update>
Result<void> AuthMethodGCP<Update>::checkStored(const types::AuthMethod& stored) const {
  if (auto r = buildAccessRules(stored.AccessInfo.GCPAccessRules); !r) {
    return Fail(Wrapf(r.error(), "failed to update auth method: {}"));
  }
  return {};
}

template <bool Update>
Result<createdAccess> AuthMethodGCP<Update>::createAuthMethod(sdk::Client& client,
                                                              const types::CreateAuthMethodCommonInput& in) {
  MORVELIN_TRY(rules, buildAccessRules(std::nullopt));
  types::CreateAuthMethodWithGCPAccessInput req;
  req.CreateAuthMethodCommonInput = in;
  req.AccessRules = std::move(rules);
  MORVELIN_TRY(out, client.CreateAuthMethodWithGCPAccess(req));
  return createdAccess{out.AccessID, "", ""};
}

template <bool Update>
Result<void> AuthMethodGCP<Update>::updateAuthMethod(sdk::Client& client, const std::string& newName,
                                                     const types::AuthMethod& stored) {
  MORVELIN_TRY(rules, buildAccessRules(stored.AccessInfo.GCPAccessRules));
  types::UpdateAuthMethodGCPAccessRulesInput in{newName, std::move(rules)};
  MORVELIN_TRY_VOID(client.UpdateAuthMethodGCPAccessRules(in));
  return {};
}

template struct AuthMethodGCP<false>;
template struct AuthMethodGCP<true>;

}  // namespace morvelin::commands
