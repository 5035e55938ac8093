#include "client/commands/certificates/pki_cert_issuer.h"

#include <arpa/inet.h>

#include "cli/context.h"
#include "client/commands/certificates/certificate_renewal.h"
#include "client/commands/common/gateway_rest.h"
#include "client/commands/common/util.h"
#include "client/common/prompts.h"
#include "client/registry.h"
#include "core/strconv.h"
#include "infra/pki_utils/extra_extensions.h"
#include "infra/pki_utils/key_usage.h"
#include "infra/pki_utils/scep_challenge.h"
#include "infra/types/text_ops.h"

namespace morvelin::commands {

namespace {

constexpr const char* kDefaultKeyUsage = "DigitalSignature,KeyAgreement,KeyEncipherment";

// An IPv4 or IPv6 address, "/", and a prefix length that fits it.
bool isCIDR(std::string_view s) {
  const size_t slash = s.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string addr(s.substr(0, slash));
  const std::string_view bits = s.substr(slash + 1);
  if (bits.empty() || bits.size() > 3) return false;
  for (char c : bits)
    if (c < '0' || c > '9') return false;
  if (bits.size() > 1 && bits[0] == '0') return false;
  const int n = std::stoi(std::string(bits));
  unsigned char buf[16];
  if (addr.find(':') == std::string::npos) {
    // Dotted quad only: inet_pton refuses shortened or zero-led forms too.
    return ::inet_pton(AF_INET, addr.c_str(), buf) == 1 && n <= 32;
  }
  return addr.find('%') == std::string::npos && ::inet_pton(AF_INET6, addr.c_str(), buf) == 1 && n <= 128;
}

Result<int64_t> ttlSeconds(const std::string& text, const char* failure) {
  auto s = parseTtl(text);
  if (!s) return Fail(Error(failure));
  return *s;
}

bool hasOcsp(const PKICertIssuerParams& p) { return p.CreatePrivateOcsp || p.CreatePublicOcsp; }

}  // namespace

std::vector<std::string> splitAll(const std::string& text) {
  std::vector<std::string> out;
  for (auto part : types::textops::Split(text, ",")) out.emplace_back(part);
  return out;
}

void PKICertIssuerParams::Reflect(reflect::Fields& f) {
  f("SignerKeyName", SignerKeyName,
    R"x(cli:"s,signer-key-name" nonBlank:"true" usage:"A key to sign the certificate with, required in Private CA mode" json:"signer-key-name")x");
  f("GWClusterURL", GWClusterURL,
    R"x(cli:"gw-cluster-url" usage:"The GW cluster URL to issue the certificate from. Required in Public CA mode, to allow CRLs on private CA, or to enable ACME" json:"gw-cluster-url")x");
  f("MaxTTL", MaxTTL,
    R"x(cli:"*t,ttl" usage:"The maximum requested Time To Live for issued certificate by default in seconds, supported formats are s,m,h,d. In case of Public CA, this is based on the CA target's supported maximum TTLs. Not supported for Let's Encrypt, which always uses the CA default lifetime (about 90 days)." json:"ttl")x");
  f("DestinationPath", DestinationPath,
    R"x(cli:"destination-path" usage:"A path in Morvelin which to save generated certificates" json:"destination-path")x");
  f("ProtectGeneratedCertificates", ProtectGeneratedCertificates,
    R"x(cli:"protect-certificates" usage:"Whether to protect generated certificates from deletion" json:"protect-certificates")x");
  f("SplitCertificateChain", SplitCertificateChain,
    R"x(cli:"split-certificate-chain" usage:"When enabled, separates the leaf certificate from the certificate chain." json:"split-certificate-chain")x");
  f("AllowedDomains", AllowedDomains,
    R"x(cli:"allowed-domains" usage:"A list of the allowed domains that clients can request to be included in the certificate (in a comma-delimited list)" json:"allowed-domains")x");
  f("AllowedURISANs", AllowedURISANs,
    R"x(cli:"allowed-uri-sans" usage:"A list of the allowed URIs that clients can request to be included in the certificate as part of the URI Subject Alternative Names (in a comma-delimited list)" json:"allowed-uri-sans")x");
  f("AllowedIPSANs", AllowedIPSANs,
    R"x(cli:"allowed-ip-sans" usage:"A list of the allowed CIDRs for ips that clients can request to be included in the certificate as part of the IP Subject Alternative Names (in a comma-delimited list)" json:"allowed-ip-sans")x");
  f("AllowSubdomains", AllowSubdomains,
    R"x(cli:"allow-subdomains" usage:"If set, clients can request certificates for subdomains of the allowed domains" json:"allow-subdomains")x");
  f("NotEnforceHostnames", NotEnforceHostnames,
    R"x(cli:"not-enforce-hostnames" usage:"If set, any names are allowed for CN and SANs in the certificate and not only a valid host name" json:"not-enforce-hostnames")x");
  f("AllowAnyName", AllowAnyName,
    R"x(cli:"allow-any-name" usage:"If set, clients can request certificates for any CN" json:"allow-any-name")x");
  f("NotRequireCN", NotRequireCN,
    R"x(cli:"not-require-cn" usage:"If set, clients can request certificates without a CN" json:"not-require-cn")x");
  f("DisableWildcards", DisableWildcards,
    R"x(cli:"disable-wildcards" usage:"If set, generation of wildcard certificates will be disabled." json:"disable-wildcards")x");
  f("OrganizationalUnits", OrganizationalUnits,
    R"x(cli:"organization-units" usage:"A comma-separated list of organizational units (OU) that will be set in the issued certificate" json:"organizational-units")x");
  f("Organizations", Organizations,
    R"x(cli:"organizations" usage:"A comma-separated list of organizations (O) that will be set in the issued certificate" json:"organizations")x");
  f("Country", Country,
    R"x(cli:"country" usage:"A comma-separated list of countries that will be set in the issued certificate" json:"country")x");
  f("Locality", Locality,
    R"x(cli:"locality" usage:"A comma-separated list of localities that will be set in the issued certificate" json:"locality")x");
  f("Province", Province,
    R"x(cli:"province" usage:"A comma-separated list of provinces that will be set in the issued certificate" json:"province")x");
  f("StreetAddress", StreetAddress,
    R"x(cli:"street-address" usage:"A comma-separated list of street addresses that will be set in the issued certificate" json:"street-address")x");
  f("PostalCode", PostalCode,
    R"x(cli:"postal-code" usage:"A comma-separated list of postal codes that will be set in the issued certificate" json:"postal-code")x");
  f("ServerFlag", ServerFlag,
    R"x(cli:"server-flag" usage:"If set, certificates will be flagged for server auth use" json:"server-flag")x");
  f("ClientFlag", ClientFlag,
    R"x(cli:"client-flag" usage:"If set, certificates will be flagged for client auth use" json:"client-flag")x");
  f("CodeSigningFlag", CodeSigningFlag,
    R"x(cli:"code-signing-flag" usage:"If set, certificates will be flagged for code signing use" json:"code-signing-flag")x");
  f("KeyUsage", KeyUsage,
    R"x(cli:"key-usage" dft:"DigitalSignature,KeyAgreement,KeyEncipherment" usage:"A comma-separated string or list of key usages" json:"key-usage")x");
  f("CriticalKeyUsage", CriticalKeyUsage,
    R"x(cli:"critical-key-usage" dft:"true" usage:"Mark key usage as critical [true/false]" json:"critical-key-usage")x");
  f("IsCA", IsCA,
    R"x(cli:"is-ca" hidden:"true" usage:"If set, the basic constraints extension will be added to certificate" json:"is-ca")x");
  f("BasicConstraints", BasicConstraints,
    R"x(cli:"basic-constraints" usage:"Defines the X.509 Basic Constraints extension for certificates issued by this PKI issuer template. Format: [critical,]CA:true|false[,pathlen:N] (pathlen is ignored when CA:false)" json:"basic-constraints")x");
  f("MaxPathLen", MaxPathLen,
    R"x(cli:"max-path-len" dft:"-1" usage:"The maximum path length for the generated certificate. -1, means unlimited" json:"max-path-len")x");
  f.Embed("CertificateExtensionParams", Extensions);
  f("EnableAcme", EnableAcme,
    R"x(cli:"enable-acme" usage:"If set, the cert issuer will support the acme protocol" json:"enable-acme")x");
  f("EnableScep", EnableScep,
    R"x(cli:"enable-scep" usage:"If set, the cert issuer will support the scep protocol" json:"enable-scep")x");
  f("ScepChallengeType", ScepChallengeType,
    R"x(cli:"scep-challenge-type" usage:"SCEP challenge type. Only static is supported" json:"scep-challenge-type")x");
  f("ScepPassword", ScepPassword,
    R"x(cli:"scep-password" usage:"SCEP static challenge password" json:"scep-password")x");
  f("CreatePublicCrl", CreatePublicCrl,
    R"x(cli:"create-public-crl" usage:"Set this to allow the cert issuer will expose a public CRL endpoint" json:"create-public-crl")x");
  f("CreatePrivateCrl", CreatePrivateCrl,
    R"x(cli:"create-private-crl" usage:"Set this to allow the issuer will expose a CRL endpoint in the Gateway" json:"create-private-crl")x");
  f("CreatePrivateOcsp", CreatePrivateOcsp,
    R"x(cli:"create-private-ocsp" usage:"Set this to enable an OCSP endpoint in the Gateway and include its URL in AIA" json:"create-private-ocsp")x");
  f("CreatePublicOcsp", CreatePublicOcsp,
    R"x(cli:"create-public-ocsp" usage:"Set this to enable a public OCSP endpoint and include its URL in AIA (served by DUZ and includes account id)" json:"create-public-ocsp")x");
  f("OcspNextUpdate", OcspNextUpdate,
    R"x(cli:"ocsp-ttl" usage:"OCSP NextUpdate window for OCSP responses (min 10m). Supports s,m,h,d suffix." json:"ocsp-ttl")x");
  f.Embed("ExpirationEventsParams", ExpirationEvents);
  f.Embed("AutoRenewCertificateParams", AutoRenew);
  f.Embed("ScheduledRenewCertificateParams", ScheduledRenew);
  f.Embed("Description", Description);
  f.Embed("ItemCustomFieldsParams", CustomFields);
  f.Embed("ObjectProtected", Protection);
}

// ---- checks ----

Result<std::optional<std::tuple<bool, std::optional<int64_t>>>> parseBasicConstraintsConfig(std::string_view text) {
  using Out = std::optional<std::tuple<bool, std::optional<int64_t>>>;
  auto cfg = pki_utils::ParseBasicConstraintsConfig(text);
  if (cfg) {
    if (!cfg->IsSet) return Out{};
    return Out{std::tuple{cfg->IsCA, cfg->MaxPathLen}};
  }
  const auto* e = As<pki_utils::BasicConstraintsParseError>(cfg.error());
  if (e == nullptr) return Fail(cfg.error());
  switch (e->Kind) {
    case pki_utils::kBasicConstraintsDuplicateCritical:
      return Fail("basic-constraints critical flag can only be set once");
    case pki_utils::kBasicConstraintsDuplicateCA:
      return Fail("basic-constraints CA value can only be set once");
    case pki_utils::kBasicConstraintsDuplicatePathLen:
      return Fail("basic-constraints pathlen can only be set once");
    case pki_utils::kBasicConstraintsUnknownField:
      return Fail("invalid basic-constraints value: {}", e->Token);
    case pki_utils::kBasicConstraintsMissingCA:
      return Fail("basic-constraints must include CA:true or CA:false");
    case pki_utils::kBasicConstraintsInvalidCA:
      if (e->Err) return Fail(Wrapf(*e->Err, "invalid basic-constraints CA value: {}"));
      return Fail("invalid basic-constraints CA value");
    case pki_utils::kBasicConstraintsInvalidPathLen:
      if (e->Err) return Fail(Wrapf(*e->Err, "invalid basic-constraints pathlen value: {}"));
      return Fail("invalid basic-constraints pathlen value");
    case pki_utils::kBasicConstraintsNegativePathLen:
      return Fail("basic-constraints pathlen must be greater than or equal to 0");
  }
  return Fail("invalid basic-constraints value");
}

Result<void> PKICertIssuerParams::validateAndApplyBasicConstraints() {
  if (BasicConstraints.empty()) return {};
  if (IsCA) return Fail("--is-ca and --basic-constraints are mutually exclusive");
  MORVELIN_TRY(parsed, parseBasicConstraintsConfig(BasicConstraints));
  if (!parsed) return {};
  const auto& [ca, pathLen] = *parsed;
  IsCA = ca;
  BasicConstraintsValidForNonCA = !ca;
  if (pathLen) MaxPathLen = *pathLen;
  return {};
}

Result<void> PKICertIssuerParams::ValidateAllowedIpSans() const {
  if (AllowedIPSANs.empty()) return {};
  for (const auto& cidr : splitAll(AllowedIPSANs)) {
    if (!isCIDR(cidr)) return Fail(Wrapf(Error(fmt::format("invalid CIDR address: {}", cidr)), "error parsing CIDR: {}"));
  }
  return {};
}

Result<void> applyScepCLIParams(PKICertIssuerParams& p, bool create, bool curl) {
  if (!p.EnableScep) return {};
  if (p.EnableAcme) return Fail("scep and acme cannot both be enabled");
  if (!p.ScepChallengeType.empty() && p.ScepChallengeType != "static")
    return Fail("scep challenge type must be static");
  if (p.DestinationPath.empty()) return Fail("must enable destination path to enable scep");
  if (p.GWClusterURL.empty()) return Fail("must set gw cluster url to enable scep");
  p.CreatePrivateCrl = true;
  if (p.ScepPassword.empty() && create) {
    if (!curl) {
      MORVELIN_TRY(pw, clicommon::PromptPasswordFor("scep-password", "SCEP challenge password:"));
      p.ScepPassword = std::move(pw);
    }
    if (p.ScepPassword.empty()) return Fail("scep challenge password is required");
  }
  if (!p.ScepPassword.empty()) MORVELIN_TRY_VOID(pki_utils::ValidatePlaintext(p.ScepPassword));
  return {};
}

Result<void> validateScheduledRenew(int64_t days, int64_t maxTtlSeconds) {
  if (days < 0) return Fail("renew before expiration in days can't be negative");
  if (days == 0) return {};
  if (maxTtlSeconds < 1) return Fail("certificate max ttl must be set to allow certificate auto-renewal");
  if (days >= maxTtlSeconds / 86400)
    return Fail("certificate max ttl must be greater than renew before expiration in days by at least 1 day");
  return {};
}

Result<void> PKICertIssuerParams::preRun(bool create, bool hasCATarget, bool curl) {
  if (KeyUsage.empty()) KeyUsage = kDefaultKeyUsage;
  if (CriticalKeyUsage.empty()) CriticalKeyUsage = "true";
  MORVELIN_TRY_VOID(validateAndApplyBasicConstraints());
  if (!IsCA) {
    if (MaxPathLen > 0) return Fail("max-path-len is only allowed for CA issuers");
    if (MaxPathLen == 0) MaxPathLen = -1;
  }
  if (!Extensions.AllowedExtraExtensionsFilePath.empty()) {
    if (curl) return Fail("files not allowed in curl context");
    auto text = loadFile(Extensions.AllowedExtraExtensionsFilePath);
    if (!text) return Fail(Wrapf(text.error(), "failed to read file: {}"));
    Extensions.AllowedExtraExtensionsFilePath.clear();
    Extensions.AllowedExtraExtensions = std::move(*text);
  }
  if (!Extensions.AllowedExtraExtensions.empty()) {
    if (create && hasCATarget) return Fail("extra extensions not allowed with public CA");
    if (auto r = pki_utils::ParseAllowedExtraExtensions(Extensions.AllowedExtraExtensions); !r)
      return Fail(Wrapf(r.error(), "failed to parse extra extensions definitions: {}"));
  }
  MORVELIN_TRY_VOID(ValidateAllowedIpSans());
  if (EnableAcme) {
    if (DestinationPath.empty()) return Fail("must enable destination path to enable acme");
    if (GWClusterURL.empty()) return Fail("must set gw cluser url to enable acme");
    if (!SignerKeyName.empty() && !CreatePrivateCrl && !CreatePublicCrl) CreatePrivateCrl = true;
  }
  MORVELIN_TRY_VOID(applyScepCLIParams(*this, create, curl));
  const bool crl = CreatePrivateCrl || CreatePublicCrl;
  if (crl && (create || !SignerKeyName.empty())) {
    if (create && hasCATarget) return Fail("CRLs are not allowed with public CA");
    if (DestinationPath.empty()) return Fail("must enable destination path to allow CRLs");
    if (GWClusterURL.empty()) return Fail("a gateway must be attached to a PKI Certificate Issuer to allow CRLs");
  }
  if (AutoRenew.AutoRenew) {
    if (DestinationPath.empty()) return Fail("must set destination path to allow certificate auth-renewal");
    if (GWClusterURL.empty())
      return Fail("a gateway must be attached to a PKI Certificate Issuer to allow certificate auth-renewal");
  }
  MORVELIN_TRY(maxTtl, ttlSeconds(MaxTTL, "failed to parse max ttl param"));
  if (create && hasOcsp(*this) && OcspNextUpdate.empty()) OcspNextUpdate = "12h";
  if (!OcspNextUpdate.empty()) {
    MORVELIN_TRY(ocsp, ttlSeconds(OcspNextUpdate, "failed to parse ocsp-ttl"));
    if (ocsp < 600) return Fail("ocsp-ttl must be at least 10m");
  }
  MORVELIN_TRY_VOID(validateScheduledRenew(ScheduledRenew.ScheduledRenew, maxTtl));
  if (auto r = validateExpirationEventsInDays(ExpirationEvents.ExpirationEventsInDays); !r)
    return Fail(Wrapf(r.error(), "failed to parse expiration events. error: {}"));
  if (hasOcsp(*this) && GWClusterURL.empty())
    return Fail("a gateway must be attached to a PKI Certificate Issuer if OCSP is enabled");
  return {};
}

// ---- the gateway's answers ----

namespace {

Result<void> checkAllowedOn(sdk::Client* client, const std::string& gatewayUrl, const char* path,
                            const char* action, const char* failure) {
  auto auth = createAuthHeader(client);
  if (!auth) return Fail(Wrapf(auth.error(), "failed to authenticate: {}"));
  auto reply = doMorvelinReq("GET", gatewayUrl, path, action, nullptr, {}, &*auth, {200});
  if (reply.Err) return Fail(Wrapf(*reply.Err, fmt::runtime(failure)));
  return {};
}

}  // namespace

Result<void> checkAllowedOnAcme(sdk::Client* client, const std::string& gatewayUrl) {
  return checkAllowedOn(client, gatewayUrl, "/config/acme", "get allowed acme operation",
                        "failed to create or update acme issuer: {}");
}

Result<void> checkAllowedOnScep(sdk::Client* client, const std::string& gatewayUrl) {
  return checkAllowedOn(client, gatewayUrl, "/config/scep", "get allowed scep operation",
                        "failed to create or update scep issuer: {}");
}

// ---- the settings sent ----

Result<types::PKICertificateIssueDetails> PKICertIssuerParams::details(sdk::Client* client) const {
  types::PKICertificateIssueDetails d;
  d.AllowedDomains = splitAll(AllowedDomains);
  d.AllowedURISANs = splitAll(AllowedURISANs);
  if (!AllowedIPSANs.empty()) d.AllowedIPSANs = splitAll(AllowedIPSANs);
  d.EnforceHostnames = !NotEnforceHostnames;
  d.AllowSubdomains = AllowSubdomains;
  d.AllowAnyName = AllowAnyName;
  d.RequireCN = !NotRequireCN;
  d.KeyUsage = splitAll(KeyUsage);
  auto critical = strconv::ParseBool(CriticalKeyUsage);
  if (!critical) return Fail(Wrapf(critical.error(), "failed to parse critical-key-usage: {}"));
  d.NonCriticalKeyUsage = !*critical;
  d.ServerFlag = ServerFlag;
  d.ClientFlag = ClientFlag;
  d.CodeSigningFlag = CodeSigningFlag;
  d.OrganizationalUnit = splitAll(OrganizationalUnits);
  d.Organization = splitAll(Organizations);
  d.Country = splitAll(Country);
  d.Locality = splitAll(Locality);
  d.Province = splitAll(Province);
  d.StreetAddress = splitAll(StreetAddress);
  d.PostalCode = splitAll(PostalCode);
  d.DestinationPath = DestinationPath;
  d.ProtectGeneratedCertificates = ProtectGeneratedCertificates;

  auto events = parseExpirationEvents(ExpirationEvents.ExpirationEventsInDays);
  if (!events) return Fail(Wrapf(events.error(), "failed to parse expiration events. error: {}"));
  MORVELIN_TRY(completed, ifEmptyCompleteEventsFromAccount(std::move(*events), client));
  d.ExpirationNotification = std::move(completed);

  if (!Extensions.AllowedExtraExtensions.empty()) {
    auto ext = pki_utils::ParseAllowedExtraExtensions(Extensions.AllowedExtraExtensions);
    if (!ext) return Fail(Wrapf(ext.error(), "failed to parse extra extensions: {}"));
    d.AllowedExtraExtensions = std::move(*ext);
  }
  d.IsCA = IsCA;
  d.BasicConstraintsValidForNonCA = BasicConstraintsValidForNonCA;
  d.BasicConstraints = BasicConstraints;
  if (MaxPathLen >= 0) d.MaxPathLen = MaxPathLen;
  d.AllowCopyExtFromCsr = Extensions.AllowCopyExtFromCsr;
  d.CreatePublicCrl = CreatePublicCrl;
  d.CreatePrivateCrl = CreatePrivateCrl;
  d.CreatePrivateOcsp = CreatePrivateOcsp;
  d.CreatePublicOcsp = CreatePublicOcsp;
  if (!OcspNextUpdate.empty()) {
    auto ocsp = parseTtl(OcspNextUpdate);
    if (!ocsp) return Fail(Wrapf(ocsp.error(), "failed to parse ocsp-ttl: {}"));
    d.OcspNextUpdate = *ocsp;
  }
  d.AcmeEnabled = EnableAcme;
  d.ScepEnabled = EnableScep;
  if (EnableScep) d.ScepChallengeMode = ScepChallengeType.empty() ? "static" : ScepChallengeType;
  d.AutoRenewCertificate = AutoRenew.AutoRenew;
  d.RenewBeforeExpirationInDays = ScheduledRenew.ScheduledRenew;
  d.DisableWildcards = DisableWildcards;
  d.SplitCertificateChain = SplitCertificateChain;
  return d;
}

namespace {

// The gateway URL as the commands settle it and its cluster's id.
Result<void> applyGateway(sdk::Client* client, std::string& url, types::PKICertificateIssueDetails& d) {
  MORVELIN_TRY_VOID(validateGatewayUrl(&url));
  MORVELIN_TRY(id, gwIdFromUrl(client, url, true));
  d.GWClusterURL = url;
  d.GwClusterID = id;
  return {};
}

types::CertificateIssueInfo issueInfo(int64_t maxTtl, types::PKICertificateIssueDetails d) {
  types::CertificateIssueInfo info;
  info.MaxTTL = maxTtl;
  info.CertIssuerType = types::kPKICertIssuer;
  info.PKICertIssueDetails = std::move(d);
  return info;
}

std::optional<types::SetItemRequestBodyParams> scepBody(const PKICertIssuerParams& p) {
  types::SetItemRequestBodyParams body;
  body.ScepChallengePassword = p.ScepPassword;
  return body;
}

}  // namespace

// ---- create-pki-cert-issuer ----

Result<void> CreatePKICertIssuer::PreRun(const client::RunContext&, cli::Context&, bool curl) {
  return Params.preRun(true, !CATarget.empty(), curl);
}

client::RunResult CreatePKICertIssuer::Run(const client::RunContext&, sdk::Client* client, bool) {
  auto fields = ValidateAndCollectItemCustomFieldsInput(client, "PKI_CERT_ISSUER", Params.CustomFields.ItemCustomFields,
                                                        {});
  if (!fields) return fields.error();
  auto d = Params.details(client);
  if (!d) return d.error();
  if (!Params.GWClusterURL.empty()) {
    if (auto r = applyGateway(client, Params.GWClusterURL, *d); !r) return r.error();
    if (Params.EnableAcme) {
      if (auto r = checkAllowedOnAcme(client, Params.GWClusterURL); !r) return r.error();
    }
    if (Params.EnableScep) {
      if (auto r = checkAllowedOnScep(client, Params.GWClusterURL); !r) return r.error();
    }
  }
  auto maxTtl = parseTtl(Params.MaxTTL);
  if (!maxTtl) return maxTtl.error();
  d->CAMode = types::kCAModePrivate;

  types::CreateCertIssuerInput in;
  in.TargetAssoc.emplace();
  if (!CATarget.empty()) {
    in.TargetAssoc->ItemName = IssuerName;
    in.TargetAssoc->TargetName = CATarget;
    d->CAMode = types::CAMode("public");
    if (Params.GWClusterURL.empty()) return Error("when setting CA target, GW cluster URL must be set");
  }
  in.Name = IssuerName;
  in.SignerKeyName = Params.SignerKeyName;
  in.Metadata = Params.Description.GetDescription();
  in.Tags = Tags;
  in.IssueInfo = issueInfo(*maxTtl, std::move(*d));
  in.Body = scepBody(Params);
  in.ItemProtected = Params.Protection.GetObjectProtectedPtr();
  in.ItemCustomFieldsDetails = std::move(*fields);
  if (auto r = client->CreateCertIssuer(in); !r) return Wrapf(r.error(), "failed to create PKI certificate issuer: {}");
  out = createPKICertIssuerOutput{IssuerName};
  return client::RunResult::Of(*out);
}

Result<void> CreatePKICertIssuer::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  fctx.Printf("PKI Certificate Issuer named {} was successfully created\n", fctx.Color().Bold(out->Name));
  return {};
}

// ---- update-pki-cert-issuer ----

Result<void> UpdatePKICertIssuer::PreRun(const client::RunContext&, cli::Context&, bool curl) {
  return Params.preRun(false, false, curl);
}

client::RunResult UpdatePKICertIssuer::Run(const client::RunContext&, sdk::Client* client, bool) {
  auto d = Params.details(client);
  if (!d) return d.error();
  if (!Params.GWClusterURL.empty()) {
    if (auto r = applyGateway(client, Params.GWClusterURL, *d); !r) return r.error();
  }
  auto maxTtl = parseTtl(Params.MaxTTL);
  if (!maxTtl) return maxTtl.error();

  sdk::DescribeItemInput di;
  di.Name = IssuerName;
  auto existing = client->DescribeItem(di);
  if (!existing || !existing->Item) return Error(fmt::format("failed to get existing cert issuer item {}", IssuerName));
  const auto& stored = existing->Item->CertificateIssueInfo.PKICertIssueDetails;
  if (stored && !Params.GWClusterURL.empty() && (Params.EnableAcme || stored->CAMode.str() == "public")) {
    if (auto r = applyGateway(client, Params.GWClusterURL, *d); !r) return r.error();
    if (Params.EnableAcme) {
      if (auto r = checkAllowedOnAcme(client, Params.GWClusterURL); !r) return r.error();
    }
  }
  if (Params.EnableScep && !Params.GWClusterURL.empty()) {
    if (auto r = checkAllowedOnScep(client, Params.GWClusterURL); !r) return r.error();
  }

  types::UpdateCertIssuerInput in;
  in.Name = IssuerName;
  in.NewName = NewName;
  in.Metadata = Params.Description.GetDescription();
  in.AddTags = AddTags;
  in.RemoveTags = RemoveTags;
  in.SignerKeyName = Params.SignerKeyName;
  in.IssueInfo = issueInfo(*maxTtl, std::move(*d));
  in.Body = scepBody(Params);
  in.ItemProtected = Params.Protection.GetObjectProtectedPtr();
  if (auto r = client->UpdateCertIssuer(in); !r) return Wrapf(r.error(), "failed to update PKI certificate issuer: {}");
  out = updatePKICertIssuerOutput{IssuerName};
  return client::RunResult::Of(*out);
}

Result<void> UpdatePKICertIssuer::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  fctx.Printf("PKI Certificate Issuer named {} was successfully updated\n", fctx.Color().Bold(out->Name));
  return {};
}

void RegisterPKICertIssuerCommands(client::Registry& r) {
  r.Register("create-pki-cert-issuer", [] { return std::make_unique<CreatePKICertIssuer>(); });
  r.Register("update-pki-cert-issuer", [] { return std::make_unique<UpdatePKICertIssuer>(); });
}

}  // namespace morvelin::commands
