#include "client/commands/keys/key_classic_create.h"

#include <algorithm>

#include "cli/context.h"
#include "client/commands/common/gateway_rest.h"
#include "client/commands/common/util.h"
#include "core/gofmt.h"
#include "core/json.h"
#include "core/strconv.h"
#include "core/urlx.h"
#include "infra/pki_utils/encodings.h"
#include "infra/utils/utils.h"

namespace morvelin::commands {

namespace {

const std::vector<std::string>& gpgAlgorithms() {
  static const std::vector<std::string> kAlgs = {"RSA1024", "RSA2048", "RSA3072", "RSA4096", "Ed25519"};
  return kAlgs;
}

}  // namespace

const std::vector<std::string>& classicKeyTypes() {
  static const std::vector<std::string> kTypes = {
      "AES256GCM", "AES128GCM", "AES256CBC", "AES128CBC", "AES256SIV", "AES128SIV", "RSA1024",
      "RSA2048",   "RSA3072",   "RSA4096",   "EC224",     "EC256",     "EC384",     "EC521",
      "GPG",       "MLDSA44",   "MLDSA65",   "MLDSA87",   "MLKEM768",  "MLKEM1024", "MLKEM768X25519"};
  return kTypes;
}

Result<void> CreateClassicKey::PreRun(const client::RunContext&, cli::Context&, bool curl) {
  MORVELIN_TRY_VOID(validateAlgorithm(Alg, classicKeyTypes()));
  fullKeyType = Alg;
  isImportedKey = !ClassicKeyValue.empty() || !ClassicKeyValueFilePath.empty();
  if (Alg == "GPG" && !isImportedKey) {
    if (GPGAlg.empty()) return Fail("missing gpg-alg parameter for key type: {}", Alg);
    const auto& algs = gpgAlgorithms();
    if (std::find(algs.begin(), algs.end(), GPGAlg) == algs.end())
      return Fail("invalid algorithm {} for key type {}; valid options are: {}", GPGAlg, Alg, V(algs));
    fullKeyType = "GPG" + GPGAlg;
  }
  if (!ClassicKeyValue.empty()) {
    if (!urlx::Base64StdDecode(ClassicKeyValue)) return Fail("key value must be in Base64 format");
  } else if (!ClassicKeyValueFilePath.empty() && !curl) {
    // The file holds the Base64 text itself, sent as it is.
    MORVELIN_TRY(value, readSecretValueFromFile(ClassicKeyValueFilePath, "classic key"));
    ClassicKeyValue = std::move(value);
  }
  if (CertFileData.empty() && !CertFile.empty() && !curl) {
    MORVELIN_TRY(cert, readSecretValueFromFile(CertFile, "certificate"));
    CertFileData = urlx::Base64StdEncode(cert);
  }
  MORVELIN_TRY_VOID(SelfSignedCertOptions.ValidateTTL());
  if (auto v = validateExpirationEventsInDays(ExpirationEventsParams.ExpirationEventsInDays); !v)
    return Fail(Wrapf(v.error(), "failed to parse expiration events. error: {}"));
  return SelfSignedCertOptions.LoadAndValidateFileData(curl);
}

client::RunResult CreateClassicKey::Run(const client::RunContext&, sdk::Client* client, bool curl) {
  auto fields =
      ValidateAndCollectItemCustomFieldsInput(client, "ENCRYPTION_KEY", ItemCustomFieldsParams.ItemCustomFields, {});
  if (!fields) return fields.error();
  auto rotation = extractAutoRotationDetails(ClassicKeyAutoRotateParams);
  if (!rotation) return rotation.error();
  if (auto v = validateGatewayUrl(&GatewayUrl); !v) return v.error();
  std::string certPem;
  if (!CertFileData.empty()) {
    auto c = urlx::Base64StdDecode(CertFileData);
    if (!c) return Wrapf(c.error(), "failed to decode the certificate data: {}");
    certPem = std::move(*c);
  }
  auto tmpl = SelfSignedCertOptions.GetTemplateInfo();
  auto events = parseExpirationEvents(ExpirationEventsParams.ExpirationEventsInDays);
  if (!events) return Wrapf(events.error(), "failed to parse expiration events. error: {}");
  auto filled = ifEmptyCompleteEventsFromAccount(std::move(*events), client);
  if (!filled) return filled.error();
  auto rot = NextRotationEventsParams.ParseRotationEvents();
  if (!rot) return Wrapf(rot.error(), "failed to parse rotation events. error: {}");

  std::string protectionKey = ProtectionKey;
  if (curl && protectionKey.empty()) {
    // Without it the gateway falls back to the account's default key.
    if (auto k = getGWDefaultKey(client)) protectionKey = *k;
  }

  gwCreateClassicKeyInput in;
  in.Name = ClassicKeyName;
  in.KeyType = fullKeyType;
  in.ProtectionKey = protectionKey;
  in.Metadata = Description.GetDescription();
  in.Tags = Tag.Tags;
  in.ValueBase64 = ClassicKeyValue;
  in.PemEncodedCertificate = std::move(certPem);
  in.ItemProtected = ObjectProtected.GetObjectProtectedPtr();
  in.CertificateTemplateInfo = std::move(tmpl);
  in.CertificateFormat = CertificateFormatRequest.CertificateFormat;
  in.AutoRotate = rotation->autoRotate;
  in.RotationInterval = rotation->interval;
  in.ExpirationEvents = std::move(*filled);
  in.NextRotationEvents = std::move(*rot);
  in.ItemCustomFieldsDetails = std::move(*fields);

  auto auth = createAuthHeader(client);
  if (!auth) return Wrapf(auth.error(), "failed to authenticate: {}");
  utils::TrimSpacesInObjectName(in.Name);
  auto reply = doMorvelinReq("POST", GatewayUrl, "/config/classic_key", "create classic key", nullptr,
                             ReqBody::Of(in), &*auth, {201});
  if (reply.Err) return Wrapf(*reply.Err, "failed to create classic key: {}");
  gwCreateClassicKeyReply created;
  if (auto r = json::Unmarshal(reply.Body, created); !r) return Wrapf(r.error(), "failed to unmarshal the response: {}");
  std::string publicKey;
  if (!created.PublicKey.empty()) {
    auto raw = urlx::Base64StdDecode(created.PublicKey);
    if (!raw) return Wrapf(raw.error(), "failed to decoded the public key: {}");
    publicKey = pki_utils::PemEncodePublicKey(*raw, fullKeyType);
  }
  out = CreateClassicKeyOutput{in.Name, fullKeyType, created.DisplayId, std::move(publicKey)};
  return client::RunResult::Of(*out);
}

Result<void> CreateClassicKey::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  const auto& c = fctx.Color();
  if (Alg == "GPG" && !isImportedKey) {
    fctx.Printf("Classic Key {} of type {} and algorithm {} successfully created\n", c.Bold(out->ClassicKeyName),
                c.Bold("GPG"), c.Bold(GPGAlg));
  } else {
    fctx.Printf("Classic Key {} of type {} successfully created\n", c.Bold(out->ClassicKeyName), c.Bold(Alg));
  }
  fctx.Printf("- {} {}\n", c.Bold("Classic Key ID:"), strconv::EscapeUnprintable(out->ClassicKeyId));
  return {};
}

}  // namespace morvelin::commands
