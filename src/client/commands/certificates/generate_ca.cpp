/*
 * Builds private certificate authorities on the platform: generate-ca makes a root and an
 * intermediate in one run, generate-intermediate-ca adds an intermediate under an existing parent
 * issuer. PreRun normalizes and checks the members, and Run works from those values. The steps
 * depend on each other: an issuer names its signer key, and the root's issuer must exist before it
 * can sign the intermediate. The permitted path length shrinks by one with each level.
 * generate-intermediate-ca also remembers what it has created, so that a later failure can delete
 * it.
 */
#include "client/commands/certificates/generate_ca.h"

#include <algorithm>

#include "client/commands/certificates/certificate_renewal.h"
#include "client/commands/common/gateway_rest.h"
#include "client/commands/common/classic_key_commands_common.h"
#include "client/commands/certificates/pki_cert_issuer.h"
#include "client/commands/common/util.h"
#include "client/common/prompts.h"
#include "client/registry.h"
#include "core/urlx.h"
#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/ecdsa.h"
#include "infra/crypto_ex/rsa.h"
#include "infra/encoding_ex/certificate/certificate.h"
#include "infra/morvelin_api/common/api_error.h"
#include "infra/pki_utils/key_usage.h"
#include "infra/pki_utils/scep_challenge.h"
#include "infra/types/text_ops.h"
#include "infra/utils/utils.h"

namespace morvelin::commands {

namespace {

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char can hold for bytes outside ASCII.
std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// "/" and the name without leading and trailing "/".
std::string rooted(std::string_view name) { return "/" + std::string(types::textops::TrimSlashes(name)); }

// Text made only of white space counts as missing, so "  " does not pass for a required value.
bool blank(std::string_view s) { return types::textops::TrimSpace(s).empty(); }

// The three extended-key-usage switches of a comma list.
Result<void> parseExtKeyUsages(std::string& list, bool& server, bool& client, bool& codeSigning) {
  // The list is changed in place, so the caller's member holds the default as well. With an empty
  // list the server and client switches end up set and code signing stays as it was.
  if (list.empty()) list = "serverauth,clientauth";
  for (auto part : types::textops::Split(list, ",")) {
    auto code = pki_utils::ExtKeyUsageStringToExtKeyUsage(part);
    if (!code) return Fail("unsupported extended key usage {}", part);
    // Switches are only turned on here and never cleared; the caller passes them in as false.
    if (*code == types::kExtKeyUsageServerAuth) server = true;
    if (*code == types::kExtKeyUsageClientAuth) client = true;
    if (*code == types::kExtKeyUsageCodeSigning) codeSigning = true;
  }
  return {};
}

// A locally generated key pair: the private key's DER and its public key in
// PEM.
struct localKeyPair {
  // Both halves come from one generation. generate-ca has the root sign the public half and stores
  // the private half as the intermediate's key, so they must stay together.
  crypto_ex::Bytes privateDer;
  std::string publicPem;
};

// Alg must already be in upper case, because the names are compared exactly. RSA and EC keys take
// separate paths through the adapter but end in the same pair of private bytes and public PEM.
Result<localKeyPair> generateKeyPair(const std::string& alg) {
  const auto& adapter = crypto_ex::SharedCryptoAdapter();
  if (alg.starts_with("RSA")) {
    const auto* rsa = adapter.Rsa();
    // The result starts out as a failure, so an RSA name that none of the three lines below
    // matches leaves with the invalid algorithm error.
    Result<std::pair<crypto_ex::Bytes, crypto_ex::Bytes>> pair = Fail("invalid algorithm {}", alg);
    if (alg == "RSA2048") pair = rsa->GenerateRSA2048KeyPair();
    if (alg == "RSA3072") pair = rsa->GenerateRSA3072KeyPair();
    if (alg == "RSA4096") pair = rsa->GenerateRSA4096KeyPair();
    if (!pair) return Fail(pair.error());
    // The public half is taken from the parsed private key, which makes certain that the PEM
    // belongs to the key returned with it.
    MORVELIN_TRY(key, rsa->ParsePrivateKey(pair->first));
    MORVELIN_TRY(pem, rsa->ConvertPublicKeyToPEM(key.Public()));
    return localKeyPair{std::move(pair->first), std::move(pem)};
  }
  crypto_ex::Curve curve;
  // The curve has no value until one of these names matches, and the last branch returns, so it is
  // never used unset.
  if (alg == "EC256") curve = crypto_ex::Curve::P256;
  else if (alg == "EC384") curve = crypto_ex::Curve::P384;
  else if (alg == "EC521") curve = crypto_ex::Curve::P521;
  else return Fail("invalid algorithm {}", alg);
  const auto* ec = adapter.Ecdsa();
  MORVELIN_TRY(pair, ec->GeneratePublicPrivateKeyPair(curve));
  // For EC keys the generator returns the public half as bytes in the second member, so it is
  // decoded from there and not derived from the private key.
  MORVELIN_TRY(pub, ec->BytesToPubKey(pair.second));
  MORVELIN_TRY(pem, ec->ConvertPublicKeyToPEM(pub));
  return localKeyPair{std::move(pair.first), std::move(pem)};
}

// A classic key created through the gateway's configuration API.
Result<void> createClassicKeyAtGateway(sdk::Client* client, const std::string& gatewayUrl,
                                       gwCreateClassicKeyInput in) {
  // The request is a copy owned by this function, so cleaning the name does not change the
  // caller's value.
  utils::TrimSpacesInObjectName(in.Name);
  auto auth = createAuthHeader(client);
  if (!auth) return Fail(Wrapf(auth.error(), "failed to authenticate: {}"));
  // Only status 201 counts as created; another status is reported as an error.
  auto reply = doMorvelinReq("POST", gatewayUrl, "/config/classic_key", "create classic key", nullptr,
                             ReqBody::Of(in), &*auth, {201});
  if (reply.Err) return Fail(Wrapf(*reply.Err, "failed to create classic key: {}"));
  return {};
}

// The protection key of a classic key: the flag, or in relay context the
// gateway's default key.
std::string classicProtectionKey(sdk::Client* client, const std::string& given, bool curl) {
  // A given key wins, and outside the relay context an empty one stays empty. In relay context a
  // failed lookup also gives an empty name and not an error, so the caller goes on without a
  // protection key.
  if (!given.empty() || !curl) return given;
  auto k = getGWDefaultKey(client);
  return k ? *k : std::string();
}

// Both commands build their issuers here. The details are taken by value and completed: the CA
// mode and the protection of generated certificates are set at this point and replace whatever the
// caller had put there.
types::CreateCertIssuerInput pkiIssuer(const std::string& name, const std::string& signer, int64_t maxTtl,
                                       types::PKICertificateIssueDetails d, std::optional<bool> protection) {
  types::CreateCertIssuerInput in;
  in.Name = name;
  in.SignerKeyName = signer;
  in.IssueInfo.MaxTTL = maxTtl;
  in.IssueInfo.CertIssuerType = types::kPKICertIssuer;
  d.CAMode = types::kCAModePrivate;
  // The details hold a plain bool, so an unset choice becomes false here, while ItemProtected
  // below keeps the difference between unset and false.
  d.ProtectGeneratedCertificates = protection.value_or(false);
  in.IssueInfo.PKICertIssueDetails = std::move(d);
  in.ItemProtected = protection;
  return in;
}

}  // namespace

// For base "/ca" and kind "root" this gives "/ca/pki/issuers/root/issuer", "/ca/pki/keys/root/key"
// and "/ca/pki/certs/root/cert". The last is a folder: a common name is appended to it for the
// certificate itself.
caNames buildNames(const std::string& base, const std::string& kind) {
  return {fmt::format("{}/pki/{}/{}/{}", base, "issuers", kind, "issuer"),
          fmt::format("{}/pki/{}/{}/{}", base, "keys", kind, "key"),
          fmt::format("{}/pki/{}/{}/{}", base, "certs", kind, "cert")};
}

// "/team/web" gives "web", and a name without a slash is returned unchanged.
std::string extractLeafName(const std::string& base) {
  const size_t slash = base.rfind('/');
  return slash == std::string::npos ? base : base.substr(slash + 1);
}

// Only the added label is filtered, not the leaf. With leaf "web", label "Root" and a space among
// the forbidden characters, the result is "webRootCA"; with nothing forbidden it is "web Root CA".
std::string formatCommonName(const std::string& leaf, const std::string& label, const std::string& forbidden) {
  std::string tail = fmt::format(" {} CA", label);
  std::erase_if(tail, [&](char c) { return forbidden.find(c) != std::string::npos; });
  return leaf + tail;
}

// A successful describe is the failure case, because it means the name is taken.
Result<void> validateItemNotExist(const std::string& name, sdk::Client* client) {
  sdk::DescribeItemInput d;
  d.Name = name;
  auto found = client->DescribeItem(d);
  if (found) return Fail("item named {} already exists", name);
  const auto* api = As<common::ApiError>(found.error());
  if (api == nullptr || api->ErrorCode == common::ErrCodeNotFound) return {};
  // An API error with another code, such as a refused read, does not show that the name is free,
  // so it is passed on and stops the run.
  return Fail(found.error());
}

// The path length given here is the full one, because the root stands at the top of the chain. The
// key usages are the three that rd.KeyUsage allows for the certificates the root issues.
std::string rootCsrConf(const std::string& commonName, int64_t maxPathLen) {
  return fmt::format(
      "[distinguished_name]\n"
      "\t\t\tcommonName\t\t\t\t= {}\t\n"
      "\t\t\t[ v3_req ]\n"
      "\t\t\tbasicConstraints        = critical, CA:TRUE, pathlen:{}\n"
      "\t\t\tkeyUsage                = critical, cRLSign, digitalSignature, keyCertSign",
      commonName, maxPathLen);
}

// ---- generate-ca ----

Result<void> GenerateCA::PreRun(const client::RunContext&, cli::Context&, bool) {
  // Both forms would become "/" in rooted, leaving no leaf from which to build the common names.
  if (PkiChainName.empty() || PkiChainName == "/") return Fail("must provide a folder name");
  PkiChainName = rooted(PkiChainName);
  // The key type goes to lower case and the algorithm to upper case, so the flags may be typed
  // either way. The members are overwritten because Run and generateKeyPair compare them exactly.
  KeyType = types::textops::ToLower(KeyType);
  Alg = upper(Alg);
  static const std::vector<std::string> rsa{"RSA1024", "RSA2048", "RSA3072", "RSA4096"};
  static const std::vector<std::string> ec{"EC224", "EC256", "EC384", "EC521"};
  const bool isRsa = std::ranges::find(rsa, Alg) != rsa.end();
  const bool isEc = std::ranges::find(ec, Alg) != ec.end();
  // This type is limited to RSA, as Run uploads the intermediate's key through the RSA adapter and
  // UploadRSAKey.
  if (KeyType == "qmx") {
    if (!isRsa) return Fail("invalid algorithm type {}", Alg);
  } else if (KeyType == "classic-key") {
    if (!isRsa && !isEc) return Fail("invalid algorithm type {}", Alg);
  } else {
    return Fail("invalid key type {}", KeyType);
  }
  // The switches are kept in members for Run, which copies them into the intermediate's issuer.
  MORVELIN_TRY_VOID(parseExtKeyUsages(ExtendedKeyUsage, serverFlag, clientFlag, codeSigningFlag));
  // The parsed value is dropped. The call is made so that a malformed duration is refused before
  // any request, and Run parses the text again.
  MORVELIN_TRY_VOID(parseTtl(MaxTTL));
  // One level has to remain below the root for the intermediate, which gets path length 0 when
  // this is 1.
  if (MaxPathLen < 1) return Fail("max path len must be >= 1");
  return {};
}

client::RunResult GenerateCA::Run(const client::RunContext&, sdk::Client* client, bool curl) {
  auto account = client->GetAccountDetails();
  if (!account) return account.error();
  std::string forbidden;
  // An account without this setting leaves the list empty, and the common names then keep their
  // spaces.
  if (account->GeneralSettings && account->GeneralSettings->InvalidCharacters)
    forbidden = *account->GeneralSettings->InvalidCharacters;
  const std::string leaf = extractLeafName(PkiChainName);
  const std::string rootCN = formatCommonName(leaf, "Root", forbidden);
  const std::string intCN = formatCommonName(leaf, "Intermediate", forbidden);
  const caNames root = buildNames(PkiChainName, "root");
  const caNames inter = buildNames(PkiChainName, "intermediate");
  // For "/ca" with nothing forbidden this is "/ca/pki/certs/root/cert/ca Root CA".
  const std::string rootCert = root.certFolder + "/" + rootCN;
  const std::string leafDestination = PkiChainName + "/certificates";

  // All four names are checked before the first item is created, so a clash found here leaves
  // nothing behind.
  for (const auto* name : {&root.issuer, &root.key, &inter.issuer, &inter.key}) {
    if (auto r = validateItemNotExist(*name, client); !r) return r.error();
  }
  // This pair is for the intermediate only. The root's key is created by the platform or the
  // gateway further down.
  auto pair = generateKeyPair(Alg);
  if (!pair) return pair.error();

  // The id stays 0 when no gateway URL is given, and both issuers store it together with that URL.
  int64_t clusterId = 0;
  if (!GatewayUrl.empty()) {
    if (auto r = validateGatewayUrl(&GatewayUrl); !r) return r.error();
    auto id = gwIdFromUrl(client, GatewayUrl, false);
    if (!id) return id.error();
    clusterId = *id;
  }
  const std::optional<bool> protection = GetObjectProtectedPtr();
  auto parsedTtl = parseTtl(MaxTTL);
  if (!parsedTtl) return parsedTtl.error();
  const int64_t ttl = *parsedTtl;

  // ---- the root: a self-signed key, its certificate item and its issuer ----
  types::CertificateTemplateInfo tmpl;
  tmpl.SelfSignedEnabled = true;
  // The template counts in days and the TTL is in seconds, so it is rounded up: 86400 gives 1 and
  // 90000 gives 2. Rounding down would let the root expire before certificates issued for the full
  // TTL.
  tmpl.TTL = (ttl + 86399) / 86400;
  tmpl.CsrCNFBase64 = urlx::Base64StdEncode(rootCsrConf(rootCN, MaxPathLen));
  std::string rootPem;
  if (KeyType == "qmx") {
    types::CreateKeyInput key;
    key.Name = root.key;
    key.Alg = types::Algorithm(Alg);
    key.SplitLevel = SplitLevel;
    key.ItemProtected = protection;
    key.CertificateFormat = types::CertificateFormat("pem");
    key.CertificateTemplateInfo = tmpl;
    if (auto r = client->CreateKey(key); !r) return r.error();
    // The self-signed certificate is read back from the key's item, where it is stored as base64
    // around the PEM text.
    sdk::DescribeItemInput d;
    d.Name = root.key;
    auto item = client->DescribeItem(d);
    if (!item) return item.error();
    auto pem = urlx::Base64StdDecode(item->Item ? item->Item->Certificates : "");
    if (!pem) return pem.error();
    rootPem = std::move(*pem);
  } else {
    // No key value is set, in contrast to the intermediate's request below, which carries the
    // locally generated one.
    gwCreateClassicKeyInput key;
    key.Name = root.key;
    key.KeyType = Alg;
    key.ProtectionKey = classicProtectionKey(client, ProtectionKey, curl);
    key.ItemProtected = protection;
    key.CertificateFormat = "pem";
    key.CertificateTemplateInfo = tmpl;
    if (auto r = createClassicKeyAtGateway(client, GatewayUrl, std::move(key)); !r) return r.error();
    types::GetClassicKeyValueInput v;
    v.ItemName = root.key;
    // Only the certificate is needed from the reply, so the private half is not requested.
    v.PublicKeyOnly = true;
    auto value = client->GetClassicKeyValue(v);
    if (!value) return value.error();
    auto pem = urlx::Base64StdDecode(value->Certificate);
    if (!pem) return pem.error();
    rootPem = std::move(*pem);
  }
  // The certificate item takes the parsed chain as well as the PEM text, so the root is parsed
  // here whichever branch produced it.
  auto parser = encoding_ex::certificate::NewParserByFormat("pem", "");
  if (!parser) return parser.error();
  auto chain = (*parser)->ParseChain(rootPem);
  if (!chain) return Wrapf(chain.error(), "error parsing certifiates: {}");
  types::CreateCertificateInput cert;
  cert.Name = rootCert;
  cert.ProtectionKey = ProtectionKey;
  cert.ItemProtected = protection;
  types::SetCertificateInfo body;
  body.CertificateChain = std::move(*chain);
  body.CertificatePem = rootPem;
  body.CertificateFormat = types::CertificateFormat("pem");
  cert.Body = std::move(body);
  // The key already carries this certificate. Saving it as an item of its own puts it at the
  // rootCert path that the command reports.
  if (auto r = client->CreateCertificate(cert); !r) return Wrapf(r.error(), "failed to save root issuer certificate: {}");

  types::PKICertificateIssueDetails rd;
  // The root's issuer is limited to one name, so sign.CommonName below has to be this same string.
  rd.AllowedDomains = {intCN};
  rd.KeyUsage = {"digitalSignature", "cRLSign", "keyCertSign"};
  rd.GWClusterURL = GatewayUrl;
  rd.GwClusterID = clusterId;
  // Certificates from the root's issuer land in this folder, which is why the output names the
  // intermediate as inter.certFolder plus its common name.
  rd.DestinationPath = inter.certFolder;
  // One less than the root's own limit: with MaxPathLen 3 the root has 3 and the intermediate 2.
  rd.BasicConstraints = fmt::format("critical,CA:true,pathlen:{}", std::max<int64_t>(MaxPathLen - 1, 0));
  rd.PkiIssuerType = types::PkiIssuerType("root");
  if (auto r = client->CreateCertIssuer(pkiIssuer(root.issuer, root.key, ttl, std::move(rd), protection)); !r)
    return r.error();

  // ---- the intermediate: a certificate from the root issuer for the local
  // key, the key stored with it, and its issuer ----
  types::SignPKICertInput sign;
  // The request names the issuer created just above, so the two steps cannot change places.
  sign.IssuerName = root.issuer;
  sign.CommonName = intCN;
  // Only the public half goes out with the signing request. The private half is stored afterwards,
  // together with the certificate that comes back.
  sign.ClientPublicKey = crypto_ex::ToBytes(pair->publicPem);
  sign.Ttl = ttl;
  // This has to agree with the path length in the root issuer's constraints above, so both use the
  // same expression.
  sign.MaxPathLen = std::max<int64_t>(MaxPathLen - 1, 0);
  auto issued = client->SignPKICert(sign);
  if (!issued) return Wrapf(issued.error(), "failed to generate intermediate certificate: {}");
  const std::string issuedPem(issued->CertPEM.begin(), issued->CertPEM.end());
  // The upload takes PEM, so the DER form is parsed and converted first. The certificate travels
  // with the key and needs no separate update.
  if (KeyType == "qmx") {
    const auto* rsa = crypto_ex::SharedCryptoAdapter().Rsa();
    auto key = rsa->ParsePrivateKey(pair->privateDer);
    if (!key) return key.error();
    auto keyPem = rsa->ConvertPrivateKeyToPEM(*key);
    if (!keyPem) return keyPem.error();
    types::UploadRSAKeyInput up;
    up.Name = inter.key;
    up.Algorithm = types::Algorithm(Alg);
    up.SplitLevel = SplitLevel;
    up.RSAPrivateKey = types::RSAKeyPEM{std::move(*keyPem)};
    up.CertByte = crypto_ex::ToBytes(issuedPem);
    up.CertificateFormat = types::CertificateFormat("pem");
    up.ItemProtected = protection;
    if (auto r = client->UploadRSAKey(up); !r) return Wrapf(r.error(), "failed to update intermediate key: {}");
  } else {
    gwCreateClassicKeyInput key;
    key.Name = inter.key;
    // Sending the value makes the stored key the one whose public half was just signed. A key
    // generated at the gateway would not match the certificate.
    key.ValueBase64 = crypto_ex::Base64Encode(pair->privateDer);
    key.KeyType = Alg;
    key.ProtectionKey = classicProtectionKey(client, ProtectionKey, curl);
    key.ItemProtected = protection;
    key.PemEncodedCertificate = issuedPem;
    key.CertificateFormat = "pem";
    if (auto r = createClassicKeyAtGateway(client, GatewayUrl, std::move(key)); !r) return r.error();
  }
  types::PKICertificateIssueDetails id;
  // Spaces around the commas are removed, so "a.test, b.test" gives two plain names.
  for (auto part : types::textops::Split(AllowedDomains, ","))
    id.AllowedDomains.emplace_back(types::textops::TrimSpace(part));
  id.KeyUsage = {"digitalSignature", "keyAgreement", "keyEncipherment"};
  id.ServerFlag = serverFlag;
  id.ClientFlag = clientFlag;
  id.CodeSigningFlag = codeSigningFlag;
  id.GWClusterURL = GatewayUrl;
  id.GwClusterID = clusterId;
  id.DestinationPath = leafDestination;
  // Two levels are used up by the root and the intermediate: MaxPathLen 3 gives pathlen 1 and 2
  // gives pathlen 0. With 1 the intermediate itself has path length 0 and may not sign another CA,
  // so its issuer makes only end certificates.
  id.BasicConstraints =
      MaxPathLen > 1 ? fmt::format("critical,CA:true,pathlen:{}", MaxPathLen - 2) : std::string("critical,CA:false");
  id.PkiIssuerType = types::PkiIssuerType("intermediate");
  if (auto r = client->CreateCertIssuer(pkiIssuer(inter.issuer, inter.key, ttl, std::move(id), protection)); !r)
    return r.error();

  // The values are assigned by position: issuer, key and certificate of the root, then the same
  // three for the intermediate.
  out = GenerateCAOutput{root.issuer, root.key, rootCert, inter.issuer, inter.key, inter.certFolder + "/" + intCN};
  return client::RunResult::Of(*out);
}

// ---- generate-intermediate-ca ----

Result<void> GenerateIntermediateCA::ensureClientFreeInputs(bool curl) {
  // PreRun and Run both call this, and the flag lets the second call return at once. It is set
  // only at the very end, so a pass that stopped at an error is checked again from the start.
  if (clientFreeReady) return {};
  if (BaseName.empty() || BaseName == "/") return Fail("must provide a name");
  BaseName = rooted(BaseName);
  if (blank(ParentCAName)) return Fail("parent-ca-name is required");
  ParentCAName = rooted(ParentCAName);
  if (blank(AllowedDomains)) return Fail("allowed-domains is required");
  Alg = upper(Alg);
  if (Alg != "RSA2048" && Alg != "RSA4096") return Fail("invalid algorithm type {}", Alg);
  if (MaxPathLen < 0) return Fail("max-path-len must be greater than or equal to 0");
  // A SCEP issuer hands out end certificates only, so no further CA level may be asked for.
  if (EnableScep && MaxPathLen != 0) return Fail("max-path-len must be 0 when enable-scep is set");
  MORVELIN_TRY_VOID(parseExtKeyUsages(ExtendedKeyUsage, serverFlag, clientFlag, codeSigningFlag));
  if (blank(MaxTTL)) return Fail("ttl is required");
  MORVELIN_TRY(ttl, parseTtl(MaxTTL));
  // The signing request and the issuer both use ttlSeconds, so a zero or negative lifetime is
  // stopped here.
  if (ttl < 1) return Fail("ttl must be greater than 0");
  ttlSeconds = ttl;
  // There is no client at this stage to ask for the account's forbidden characters, so none are
  // removed. "/team/web" gives "web Intermediate CA", or "web SCEP CA" with SCEP enabled.
  if (CommonName.empty()) CommonName = formatCommonName(extractLeafName(BaseName), EnableScep ? "SCEP" : "Intermediate", "");
  if (EnableScep) {
    MORVELIN_TRY_VOID(validateGatewayUrl(&GatewayUrl));
    if (blank(DestinationPath)) return Fail("destination-path is required when enable-scep is set");
    DestinationPath = rooted(DestinationPath);
    // The password is asked for only outside the relay context. In it, a missing password falls
    // through to the error below.
    if (ScepPassword.empty() && !curl) {
      MORVELIN_TRY(pw, clicommon::PromptPasswordFor("scep-password", "SCEP challenge password:"));
      ScepPassword = std::move(pw);
    }
    if (ScepPassword.empty()) return Fail("scep challenge password is required");
    MORVELIN_TRY_VOID(pki_utils::ValidatePlaintext(ScepPassword));
  }
  clientFreeReady = true;
  return {};
}

Result<void> GenerateIntermediateCA::PreRun(const client::RunContext&, cli::Context&, bool curl) {
  return ensureClientFreeInputs(curl);
}

namespace {

// What generate-intermediate-ca has created so far, deleted again when a
// later step fails.
struct intermediateCACreatedNames {
  // An empty name means the item has not been created, and the rollback passes over it.
  std::string key, issuer;

  // The step's error, or "%w. rollback failed to delete: %s" naming what
  // could not be deleted.
  Error rollbackIntermediateCAWithCause(sdk::Client* client, Error cause) const {
    std::vector<std::string> failed;
    // The issuer goes first because it refers to the key as its signer.
    for (const auto* name : {&issuer, &key}) {
      if (name->empty()) continue;
      types::DeleteItemInput del;
      del.Name = *name;
      del.DeleteInDays = -1;
      del.DeleteImmediately = true;
      // A failed deletion does not end the loop, so the other item is still tried and the message
      // can name everything left behind.
      if (!client->DeleteItem(del)) failed.push_back(*name);
    }
    if (failed.empty()) return cause;
    // The text is built before the cause is moved into the new error on the next line; the other
    // way round, its message would already be gone.
    std::string msg = fmt::format("{}. rollback failed to delete: {}", cause.Message(), fmt::join(failed, ", "));
    return Error(std::move(msg), std::move(cause));
  }
};

}  // namespace

client::RunResult GenerateIntermediateCA::Run(const client::RunContext&, sdk::Client* client, bool curl) {
  // After a successful PreRun this returns at once. The call makes Run hold its own preconditions
  // when it is entered without one.
  if (auto r = ensureClientFreeInputs(curl); !r) return r.error();
  // SCEP has its own branch of names, so a plain intermediate and a SCEP one can share a base
  // name.
  const caNames names = buildNames(BaseName, EnableScep ? "scep" : "intermediate");
  if (auto r = validateItemNotExist(names.key, client); !r) return r.error();

  sdk::DescribeItemInput pd;
  pd.Name = ParentCAName;
  auto parent = client->DescribeItem(pd);
  if (!parent) return Wrapf(parent.error(), "failed to describe parent CA: {}");
  std::string parentDestination;
  if (parent->Item) {
    const auto& info = parent->Item->ItemGeneralInfo->CertificateIssueInfo.PKICertIssueDetails;
    if (info) parentDestination = info->DestinationPath;
  }
  std::string certificateName;
  // The name is worked out from the parent's destination folder and is used only in the output.
  // Without a destination it stays empty.
  if (!parentDestination.empty()) {
    certificateName = parentDestination + "/" + CommonName;
    // With destination "ca/certs" and common name "*.web CA" the result is "/ca/certs/~.web CA".
    std::replace(certificateName.begin(), certificateName.end(), '*', '~');
    if (!certificateName.starts_with("/")) certificateName.insert(0, "/");
  }
  int64_t clusterId = 0;
  if (EnableScep) {
    // The SCEP check and the gateway lookup come before the key is created, so a refusal here
    // needs no rollback.
    if (auto r = checkAllowedOnScep(client, GatewayUrl); !r) return r.error();
    auto id = gwIdFromUrl(client, GatewayUrl, false);
    if (!id) return id.error();
    clusterId = *id;
  }
  const std::optional<bool> protection = GetObjectProtectedPtr();

  types::CreateKeyInput key;
  key.Name = names.key;
  key.Alg = types::Algorithm(Alg);
  key.SplitLevel = SplitLevel;
  key.ItemProtected = protection;
  // Nothing exists yet if this fails, so the error is returned directly and not through the
  // rollback.
  if (auto r = client->CreateKey(key); !r) return Wrapf(r.error(), "failed to create intermediate signer key: {}");
  intermediateCACreatedNames created{names.key, ""};
  // From here on each failure goes through this helper. It captures the record by reference, so
  // the issuer name filled in later is seen as well.
  auto fail = [&](Error e) -> client::RunResult { return created.rollbackIntermediateCAWithCause(client, std::move(e)); };

  // The key pair was generated by the platform, and the run handles only its public half, which is
  // all the parent needs for signing.
  types::ObtainRSAPubKeyInput pk;
  pk.KeyName = names.key;
  auto pub = client->ObtainRSAPubKey(pk);
  if (!pub) return fail(Wrapf(pub.error(), "failed to obtain intermediate signer public key: {}"));
  if (!pub->Result) return fail(Error("failed to encode intermediate signer public key: no public key"));
  const std::string pubPem = pub->Result->PEM;

  types::SignPKICertInput sign;
  sign.IssuerName = ParentCAName;
  sign.CommonName = CommonName;
  sign.ClientPublicKey = crypto_ex::ToBytes(pubPem);
  sign.Ttl = ttlSeconds;
  if (EnableScep) {
    sign.ScepSubordinate = true;
    sign.ScepSignerKeyName = names.key;
    // The issuer with this name is created only further down. The request and the later creation
    // must therefore use the same string.
    sign.ScepIssuerName = names.issuer;
  } else {
    // In the SCEP branch no path length is sent; the input check has already required it to be 0.
    sign.MaxPathLen = MaxPathLen;
  }
  auto issued = client->SignPKICert(sign);
  if (!issued) return fail(Wrapf(issued.error(), "failed to issue intermediate CA certificate: {}"));

  // The key had to exist before its certificate could be issued, so the certificate is attached
  // afterwards by an update, as base64 around the PEM bytes.
  types::UpdateItemInput upd;
  upd.Name = names.key;
  types::SetItemRequestBodyParams ub;
  ub.Certificates = crypto_ex::Base64Encode(issued->CertPEM);
  ub.CertificateFormat = types::CertificateFormat("pem");
  upd.Body = std::move(ub);
  if (auto r = client->UpdateItem(upd); !r) return fail(Wrapf(r.error(), "failed to attach intermediate CA certificate: {}"));

  types::PKICertificateIssueDetails d;
  if (auto domains = utils::SplitAndFilter(AllowedDomains, ",")) d.AllowedDomains = std::move(*domains);
  d.KeyUsage = {"digitalSignature", "keyAgreement", "keyEncipherment"};
  d.ServerFlag = serverFlag;
  d.ClientFlag = clientFlag;
  d.CodeSigningFlag = codeSigningFlag;
  d.BasicConstraints = "critical,CA:false";
  d.PkiIssuerType = types::PkiIssuerType("intermediate");
  // An intermediate with levels to spare gets an issuer for further CAs: MaxPathLen 2 gives
  // pathlen 1 and the usages for signing certificates and CRLs. With 0, or with SCEP, the end
  // certificate values set above remain.
  if (!EnableScep && MaxPathLen > 0) {
    d.KeyUsage = {"digitalSignature", "cRLSign", "keyCertSign"};
    d.BasicConstraints = fmt::format("critical,CA:true,pathlen:{}", MaxPathLen - 1);
  }
  auto issuer = pkiIssuer(names.issuer, names.key, ttlSeconds, std::move(d), protection);
  if (EnableScep) {
    // The details were moved into the issuer by pkiIssuer, so the SCEP settings are added through
    // the issuer and no longer through d.
    auto& sd = *issuer.IssueInfo.PKICertIssueDetails;
    sd.GWClusterURL = GatewayUrl;
    sd.GwClusterID = clusterId;
    sd.DestinationPath = DestinationPath;
    sd.CreatePrivateCrl = true;
    sd.ScepEnabled = true;
    sd.ScepChallengeMode = "static";
    types::SetItemRequestBodyParams sb;
    sb.ScepChallengePassword = ScepPassword;
    issuer.Body = std::move(sb);
  }
  if (auto r = client->CreateCertIssuer(issuer); !r) return fail(Wrapf(r.error(), "failed to create intermediate issuer: {}"));
  // Recorded only after the creation succeeded, so a failed creation does not lead to deleting an
  // issuer this run did not make. If the describe step below fails, both items are removed.
  created.issuer = names.issuer;

  // The last two values belong to SCEP and stay empty without it.
  out = GenerateIntermediateCAOutput{names.issuer, names.key, certificateName, "", ""};
  if (EnableScep) {
    // The display id is assigned when the issuer is created, and the SCEP URL ends in it, so the
    // new issuer has to be read back first.
    sdk::DescribeItemInput di;
    di.Name = names.issuer;
    auto described = client->DescribeItem(di);
    if (!described) return fail(Wrapf(described.error(), "failed to describe scep issuer: {}"));
    out->IssuerDisplayID = described->Item ? described->Item->DisplayId : "";
    std::string base = GatewayUrl;
    // One trailing slash is dropped to avoid a double one: base "gw/" and display id "d-7" give
    // "gw/scep/d-7".
    if (base.ends_with("/")) base.pop_back();
    out->ScepURL = base + "/scep" + "/" + out->IssuerDisplayID;
  }
  return client::RunResult::Of(*out);
}

// Each factory call builds a new command object. The commands keep flags, the ready marker and
// their output in members, which must not carry over from one run to the next.
void RegisterGenerateCACommands(client::Registry& r) {
  r.Register("generate-ca", [] { return std::make_unique<GenerateCA>(); });
  r.Register("generate-intermediate-ca", [] { return std::make_unique<GenerateIntermediateCA>(); });
}

}  // namespace morvelin::commands
