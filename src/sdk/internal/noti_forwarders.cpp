// Notification forwarders whose secret settings are protected on the
// client: encrypted under the QMX protection key before they reach the
// account service, or handed in the clear to the customer's gateway when
// the key is a classic key there (the account service then never sees them).
#include <utility>

#include "core/json.h"
#include "infra/morvelin_api/common/api_error.h"
#include "sdk/internal/client_impl.h"
#include "sdk/internal/secret_write_protect.h"

namespace morvelin::sdk::internal {
namespace {

// One gateway path serves both operations: POST creates and PUT updates.
constexpr const char* kForwarderWithClassicKeyPath = "/api/noti-forwarder-with-classic-protection-key";
// Names the entry that holds the settings as JSON text. classicValue writes it and
// GetNotiForwarderDetails looks it up, so both must use the same name.
constexpr const char* kForwarderSecretKey = "NOTI_FORWARDER_SECRET";
constexpr std::string_view kAccountDefaultSecretsKey = "__account-def-secrets-key__";

// The common first step of create and update. Its reply decides what follows: the key type picks
// the gateway or encryption, and the credentials both serve the encryption and travel in the
// request.
Result<duz::DerivationCredsReplyObj> uploadCreds(ClientImpl& c, const std::string& name,
                                                 const std::string& key) {
  MORVELIN_TRY(creds, c.GetDUZCreds());
  duz::GetUploadSecretCredsReqParams params;
  params.SecretName = name;
  params.ProtectionKeyName = key;
  // Handled without MORVELIN_TRY so that the error can say which step failed.
  auto upload = c.GetDuzApi()->GetUploadNotiForwarderCredentials(creds, params);
  if (!upload) return Fail(newApiErr(upload.error(), "failed to obtain upload secret credentials"));
  // A successful reply without a record becomes an empty object, so the callers need no check for
  // absence.
  return upload->value_or(duz::DerivationCredsReplyObj{});
}

// The request to the classic key's gateway; its reply body on success.
Result<std::string> sendToGateway(ClientImpl& c, const std::string& method, const std::string& description,
                                  const urlx::Values* query, const duz::SetNotiForwarderRequestParams& req,
                                  int accepted) {
  // SecretWithClassicKeyValue must be set by the caller, since it is dereferenced directly; both
  // callers fill it just before. Only the key details inside may be absent, and then nothing is
  // sent, as the gateway's URL comes from them.
  const auto& details = req.SecretWithClassicKeyValue->ProtectionClassicKeyDetails;
  if (!details) return Fail("missing classic key details");
  MORVELIN_TRY(headers, c.createAuthHeader());
  MORVELIN_TRY(text, json::Marshal(req));
  // The accepted status differs by operation: create passes 201 and update passes 202.
  auto reply = doMorvelinReq(method, details->GatewayUrl, kForwarderWithClassicKeyPath, description, query,
                             &text, &headers, {accepted});
  if (reply.err)
    return Fail(common::NewError(common::ErrCodeSendFailed,
                                 fmt::format("Failed to send request to {}", kForwarderWithClassicKeyPath),
                                 *reply.err));
  return reply.body;
}

// Copies the key details whether present or not and leaves it to sendToGateway to report their
// absence. The text is in the clear, so the result belongs only in a request to the gateway.
types::BodySecretWithClassicKeyValue classicValue(const duz::DerivationCredsReplyObj& reply,
                                                  const std::string& text) {
  types::BodySecretWithClassicKeyValue v;
  v.ProtectionClassicKeyDetails = reply.ProtectionClassicKeyDetails;
  if (!text.empty()) v.SecretPlainVals[kForwarderSecretKey] = text;
  return v;
}

}  // namespace

// The settings become JSON text first, and that text is the secret; NotiForwarderPublicDetails
// travel beside it as they are. One request object is filled for both paths, which differ only in
// how the secret is added and where the request goes.
Result<types::CreateNotiForwarderOutput> ClientImpl::CreateNotiForwarder(
    const types::CreateNotiForwarderInput& in) {
  MORVELIN_TRY(text, json::Marshal(in.NotiForwarderDetails));
  MORVELIN_TRY(reply, uploadCreds(*this, in.NotiForwarderName, in.ProtectionKeyName));

  duz::SetNotiForwarderRequestParams req;
  req.NewNotiForwarderName = in.NotiForwarderName;
  req.Comment = in.Comment;
  req.ForwarderType = in.NotiForwarderType;
  req.EventTypes.assign(in.EventTypes.begin(), in.EventTypes.end());
  req.Paths = in.Paths;
  req.RunnerType = in.RunnerType;
  req.TimespanInSec = in.TimespanInSeconds;
  req.GatewayClusterId = in.GatewayClusterId;
  req.PublicDetails = in.NotiForwarderPublicDetails;
  req.UploadSecretCreds = reply.Creds.Credentials;

  types::CreateNotiForwarderOutput out;
  if (reply.ProtectionKeyType == kClassicKeyProtection) {
    req.SecretWithClassicKeyValue = classicValue(reply, text);
    MORVELIN_TRY(body, sendToGateway(*this, "POST", "create NotiForwarder with classic key protection",
                                     nullptr, req, 201));
    // The gateway carries out the create on this path, so the new ID is read from its reply.
    duz::CreateNotiForwarderReplyObj created;
    if (auto r = json::Unmarshal(body, created); !r)
      return Fail(common::NewError(common::ErrCodeUnmarshal,
                                   "Failed to unmarshal create NotiForwarder reply object", r.error()));
    out.NotiForwarderID = created.NotiForwarderID;
    // Leaving here matters: req now holds the settings in the clear, and the code below sends req
    // to the account service.
    return out;
  }
  // A failed encryption ends the call before the create, so no forwarder is made without its
  // settings.
  MORVELIN_TRY(enc, encryptSecret(reply.Creds, text, in.ProtectionKeyName));
  req.EncNotiForwarderDetails = std::move(enc);
  MORVELIN_TRY(creds, GetDUZCreds());
  MORVELIN_TRY(id, duzApi_->CreateNotiForwarder(creds, req));
  out.NotiForwarderID = id;
  return out;
}

// Takes the same two paths as CreateNotiForwarder, but the request carries only the name, the
// credentials, the version choice and the secret. The other properties of the forwarder are left
// unset.
Result<UpdateNotiForwarderDetailsOutput> ClientImpl::UpdateNotiForwarderDetails(
    const std::string& name, const std::string& protectionKey, const std::optional<bool>& createNewVersion,
    const std::optional<types::NotiForwarderDetailsInput>& newDetails) {
  MORVELIN_TRY(text, json::Marshal(newDetails));
  MORVELIN_TRY(reply, uploadCreds(*this, name, protectionKey));

  duz::SetNotiForwarderRequestParams req;
  // The new name is the current one, so this call does not ask for a rename.
  req.NewNotiForwarderName = name;
  req.UploadSecretCreds = reply.Creds.Credentials;
  req.CreateNewVersion = createNewVersion;

  if (reply.ProtectionKeyType == kClassicKeyProtection) {
    req.SecretWithClassicKeyValue = classicValue(reply, text);
    // The path is the same for all forwarders, so the query says which one is meant;
    // "/alerts/slack" is sent as %2Falerts%2Fslack.
    urlx::Values query{{"noti_forwarder_name", {name}}};
    MORVELIN_TRY_VOID(
        sendToGateway(*this, "PUT", "update NotiForwarder with classic key protection", &query, req, 202));
    return UpdateNotiForwarderDetailsOutput{};
  }
  MORVELIN_TRY(creds, GetDUZCreds());
  // The account's default secrets key is chosen by the platform: the
  // encryption is given no key name then.
  std::string keyName =
      protectionKey.find(kAccountDefaultSecretsKey) == std::string::npos ? protectionKey : "";
  // The marker is looked for anywhere in protectionKey, so a longer name that contains it also
  // gives an empty keyName. The full name was still used above to ask for the upload credentials.
  MORVELIN_TRY(enc, encryptSecret(reply.Creds, text, keyName));
  req.EncNotiForwarderDetails = std::move(enc);
  MORVELIN_TRY_VOID(duzApi_->UpdateNotiForwarder(name, creds, req));
  return UpdateNotiForwarderDetailsOutput{};
}

// Reverses the write: it asks for access credentials, gets the JSON text back from the gateway or
// by decrypting it here, and parses it into the details.
Result<types::GetNotiForwarderDetailsOutput> ClientImpl::GetNotiForwarderDetails(
    const std::string& name, int32_t version, bool allVersions, const std::string& clusterId) {
  MORVELIN_TRY(creds, GetDUZCreds());
  duz::GetNotiForwarderSecretAccessCredsReqParams params;
  params.NotiForwarderName = name;
  params.NotiForwarderVersion = version;
  params.GetAllVersions = allVersions;
  params.ClusterId = clusterId;
  auto access = duzApi_->GetNotiForwarderSecretAccessCredentials(creds, params);
  if (!access) return Fail(newApiErr(access.error(), "failed to obtain secret access credentials"));
  auto reply = access->value_or(duz::NotiForwarderSecretAccessCredsReplyObj{});

  std::string text;
  if (reply.ProtectionKeyType == kClassicKeyProtection) {
    auto values = GatewayDecryptItemWithClassicKeyProtection(
        0, name, version, "NOTI_FORWARDER",
        reply.ProtectionClassicKeyDetails.value_or(types::ProtectionClassicKeyDetails{}));
    if (!values) return Fail(newApiErr(values.error(), "failed to decrypt NotiForwarder secret"));
    // A missing entry is no error at this point: text stays empty and goes on to the parse below.
    if (auto it = values->find(kForwarderSecretKey); it != values->end()) text = it->second;
  } else {
    auto plain = decryptSecret(reply.ProtectionKeyDerivationCreds, reply.EncNotiForwarderDetails, name);
    if (!plain) return Fail(newApiErr(plain.error(), "failed to decrypt NotiForwarder secret"));
    text = std::move(*plain);
  }
  types::NotiForwarderDetailsInput details;
  // Parsing is the last step that can fail; the output is built only after it, so a caller gets
  // the forwarder record and its settings together or an error.
  MORVELIN_TRY_VOID(json::Unmarshal(text, details));
  types::GetNotiForwarderDetailsOutput out;
  out.Value = std::move(details);
  out.Forwarder = std::move(reply.Forwarder);
  return out;
}

}  // namespace morvelin::sdk::internal
