// Static secrets: creation and new values. The value is checked against its
// declared format, protected on the client (QMX key) or through the
// customer's gateway (classic key), and uploaded with the upload credentials.
#include "sdk/internal/ops_helpers.h"
#include "sdk/internal/static_secret.h"

#include <nlohmann/json.hpp>

#include "core/json.h"
#include "infra/utils/utils.h"
#include "sdk/internal/secret_write_protect.h"

namespace morvelin::sdk::internal::static_secret {

namespace {

// Compact JSON of a parsed value with the encoder's string escaping and
// sorted keys; integers are written from their exact 64-bit values.
void writeCompact(const nlohmann::json& v, std::string& out) {
  // Handles one value and calls itself for nested ones, appending to the same string. Integers and
  // floats have separate branches so that no integer passes through a double.
  switch (v.type()) {
    case nlohmann::json::value_t::object: {
      out += '{';
      bool first = true;
      // The sorted order comes from nlohmann::json, which keeps object members in a map ordered by
      // key; the loop only follows it.
      for (const auto& [k, item] : v.items()) {
        if (!first) out += ',';
        first = false;
        out += json::QuoteString(k);
        out += ':';
        writeCompact(item, out);
      }
      out += '}';
      return;
    }
    case nlohmann::json::value_t::array: {
      out += '[';
      for (size_t i = 0; i < v.size(); i++) {
        if (i > 0) out += ',';
        writeCompact(v[i], out);
      }
      out += ']';
      return;
    }
    case nlohmann::json::value_t::string:
      out += json::QuoteString(v.get_ref<const std::string&>());
      return;
    case nlohmann::json::value_t::number_integer:
      // The parser stores negative integers as signed, so -9007199254740993 is written here digit
      // for digit.
      out += std::to_string(v.get<int64_t>());
      return;
    case nlohmann::json::value_t::number_unsigned:
      // Non-negative integers arrive unsigned. Reading them as int64_t would spoil values above
      // 2^63 - 1, such as 18446744073709551615.
      out += std::to_string(v.get<uint64_t>());
      return;
    case nlohmann::json::value_t::number_float: {
      // The shortest form the encoder writes for any number (1.0 as 1).
      auto text = json::Marshal(v.get<double>());
      out += text ? *text : v.dump();
      return;
    }
    default:
      // Null and the booleans end up here; their dump is already the compact form.
      out += v.dump();
      return;
  }
}

}  // namespace

std::string AddUsername(const std::string& value, const std::string& username) {
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(value);
  } catch (const std::exception&) {
    // Text that does not parse is an ordinary secret, not an error, and goes back byte for byte.
    return value;
  }
  if (!doc.is_object()) return value;
  // Replaces an existing username or adds a new one.
  doc["username"] = username;
  std::string compact;
  // The document is written compactly first and then indented as text. For example {"f":1.0} with
  // username u becomes {"f":1,"username":"u"} before the line breaks are added.
  writeCompact(doc, compact);
  auto out = json::Indent(compact, "", "    ");
  return out ? *out : value;
}

namespace {

// The "password" member of a JSON-object value, else the whole value.
std::string passwordOf(const std::string& value) {
  auto field = utils::ExtractPasswordFieldFromJson(value);
  return field ? *field : value;
}

}  // namespace

Result<void> createSecret(ClientImpl& c, const types::CreateSecretInput& in) {
  std::string name = in.Name;
  // Works on a copy. The trimmed name must be the one used for the credentials, the item and the
  // password report, so that all three refer to the same item.
  utils::TrimSpacesInObjectName(name);
  // Other subtypes, and generic secrets without format details, are not checked. The check comes
  // before the first request, so a badly formed value leaves nothing behind.
  if (in.SubType == "generic" && in.Body && in.Body->StaticSecretInfo) {
    if (auto ok = utils::ValidateFormat(in.Body->StaticSecretInfo->Format, in.Value); !ok)
      return Fail(newApiErr(ok.error(), "failed to validate format of secret"));
  }
  auto reply = obtainUploadSecretCreds(c, name, in.ProtectionKey, in.ItemAccessibility);
  if (!reply) return Fail(newApiErr(reply.error(), "failed to obtain upload secret credentials"));

  duz::CreateItemRequestParams req;
  req.ItemName = name;
  req.ItemType = "STATIC_SECRET";
  req.ItemSubType = in.SubType;
  req.Size = 0;
  req.ItemMetadata = in.Metadata;
  req.Tags = joinTags(in.Tags);
  req.ItemAccessibility = in.ItemAccessibility;
  req.ItemProtected = in.ItemProtected;
  req.ItemCustomFieldsDetails = in.ItemCustomFieldsDetails;
  // Starts from the caller's body, or an empty one, and is passed on to the password report as
  // well.
  types::SetItemRequestBodyParams body = in.Body.value_or(types::SetItemRequestBodyParams{});

  // The reply, not the input, decides the road. For a classic key the plain value goes to the
  // gateway under "SECRET" to be protected there; otherwise it is protected here before upload.
  if (reply->ProtectionKeyType == kClassicKeyProtection) {
    types::BodySecretWithClassicKeyValue v;
    v.ProtectionClassicKeyDetails = reply->ProtectionClassicKeyDetails;
    v.SecretPlainVals["SECRET"] = in.Value;
    body.SecretWithClassicKeyValue = std::move(v);
    MORVELIN_TRY_VOID(GatewayCreateItemWithClassicKeyProtection(c, req, body));
  } else {
    MORVELIN_TRY_VOID(createItemProtectedWithQmxKey(c, *reply, in.Value, in.ProtectionKey, body, req));
  }
  // The item exists by now, so a failed report must not make the creation look failed; the result
  // is dropped on purpose.
  if (in.SubType == "password" && in.ItemAccessibility.value == 0) {
    (void)updatePasswordSecurityInfo(c, name, passwordOf(in.Value), in.ItemAccessibility, body);
  }
  return {};
}

Result<void> updateSecretValue(ClientImpl& c, const types::UpdateSecretValueInput& in) {
  // A username or a website is enough to skip the format check.
  if (in.PasswordUsername.empty() && in.Websites.empty()) {
    if (auto ok = utils::ValidateFormat(in.Format, in.NewSecretValue); !ok)
      return Fail(newApiErr(ok.error(), "failed to validate format of secret"));
  }
  duz::UpdateItemRequestParams req;
  req.CurrentItemName = in.SecretName;
  // Both names are the same, so the update does not rename the item. Unlike in createSecret, the
  // name is used without trimming.
  req.NewItemName = in.SecretName;
  req.ItemMetadata = in.Metadata;
  // Three states are possible: unset leaves the request field at its default, while an explicit
  // choice is sent as the text "true" or "false".
  if (in.CreateNewVersion) req.CreateNewVersion = *in.CreateNewVersion ? "true" : "false";
  req.ItemAccessibility = in.ItemAccessibility;
  req.LastVersion = in.LastVersionNumber;

  types::SetItemRequestBodyParams body;
  // Either a positive version or an external id brings in the importer details, and then both are
  // sent, even if the other is zero or empty.
  if (in.ImporterVersion > 0 || !in.ExternalImportedItemId.empty()) {
    types::ImporterInfo info;
    info.ExternalItemId = in.ExternalImportedItemId;
    info.Version = in.ImporterVersion;
    body.ImporterInfo = info;
  }
  types::StaticSecretDetailsInfo details;
  details.Format = in.Format;
  // Username and websites travel together: one of them being set sends both, while the format is
  // sent in every case.
  if (!in.PasswordUsername.empty() || !in.Websites.empty()) {
    details.Username = in.PasswordUsername;
    details.Websites = in.Websites;
  }
  body.StaticSecretInfo = std::move(details);
  body.DisplayMetadata = in.DisplayMetadata;
  body.AgenticRules = in.AgenticRules;
  body.SkipQJNSyncAssociation = in.SkipQJNSyncAssociation;

  auto reply = obtainUploadSecretCreds(c, in.SecretName, in.ProtectionKey, in.ItemAccessibility);
  if (!reply) return Fail(newApiErr(reply.error(), "failed to obtain upload secret credentials"));
  if (reply->ProtectionKeyType == kClassicKeyProtection) {
    MORVELIN_TRY_VOID(
        updateItemProtectedWithClassicKey(c, *reply, in.NewSecretValue, body, req, "STATIC_SECRET"));
  } else {
    MORVELIN_TRY_VOID(updateItemProtectedWithQmxKey(c, *reply, in.NewSecretValue, in.ProtectionKey, body, req,
                                                    "STATIC_SECRET"));
  }
  // No subtype is looked at here, so any non-empty new value is reported when the accessibility is
  // 0. A value {"password":"p1","username":"u"} is reported as p1, and plain text as it stands. As
  // on creation, the outcome does not affect the result of the write.
  if (in.ItemAccessibility.value == 0 &&
      (!in.PasswordUsername.empty() || !in.NewSecretValue.empty() || !in.Websites.empty())) {
    (void)updatePasswordSecurityInfo(c, in.SecretName, passwordOf(in.NewSecretValue), in.ItemAccessibility, body);
  }
  return {};
}

}  // namespace morvelin::sdk::internal::static_secret
