/*
 * Updates one classic key or rotated secret through the gateway's HTTP configuration endpoints.
 * PreRun checks the flags and stores the parsed grace rotation and password length, which the
 * rotated secret update reads later, so it has to come before Run. Run looks the item up first,
 * because the request mixes flags with values the item already has, and then takes one of two
 * update paths by item type. A successful update fills out, and Output prints only when that is
 * set.
 */
#include "client/commands/gateway/gateway_update_item.h"

#include <algorithm>
#include <cctype>

#include "cli/context.h"
#include "client/cache/cache.h"
#include "client/commands/common/command_factory_def.h"
#include "client/commands/common/proactive_roads.h"
#include "client/commands/common/util.h"
#include "core/strconv.h"
#include "infra/types/rotated_secret_ops.h"
#include "infra/utils/utils.h"

namespace morvelin::commands {

namespace {

// With this value --app-id is accepted, an api-key rotator may take it in place of --api-id, and a
// custom rotator may go without a payload.
constexpr const char* kUseTargetCreds = "use-target-creds";

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for non-ASCII bytes.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// A readable --delete-protection is sent; an empty or unreadable one is not.
std::optional<bool> deleteProtection(const client::ObjectProtected& p) {
  // A readable "false" returns a set optional holding false, so asking for no protection stays
  // distinct from leaving the flag out.
  if (auto b = strconv::ParseBool(p.GetObjectProtected())) return *b;
  return std::nullopt;
}

}  // namespace

// Ties each field to its flag, usage text and JSON key through the tag string. A renamed flag has
// to be changed in the tag; the first argument is only the field's name.
void gatewayUpdateItem::Reflect(reflect::Fields& f) {
  f("ItemName", ItemName, R"(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"Item name" json:"name")");
  f("ItemType", ItemType, R"(cli:"*t,type" usage:"Item type; options: [classic-key, rotated-secret]" json:"type")");
  f.Embed("GatewayURL", gateway);
  f("NewName", NewName, R"(cli:"new-name" nonBlank:"true" emptyMeans:"the current name is kept" prefixed:"true" usage:"New item name" json:"new-name")");
  f("AddTags", AddTags,
    R"(cli:"add-tag" usage:"List of the new tags that will be attached to this item. To specify multiple tags use argument multiple times: --add-tag Tag1 --add-tag Tag2" json:"add-tag")");
  f("RemoveTags", RemoveTags,
    R"(cli:"rm-tag" usage:"List of the existent tags that will be removed from this item. To specify multiple tags use argument multiple times: --rm-tag Tag1 --rm-tag Tag2" json:"rm-tag")");
  // Held as text so that an empty string can mean "not given", which is different from "false"
  // both when the schedule is merged and when the request is built.
  f("AutoRotate", AutoRotate,
    R"x(cli:"auto-rotate" usage:"[true/false] Sets automatic rotation to be enabled or disabled, if enabled rotation will be triggered periodically based on --rotation-interval" json:"auto-rotate")x");
  f("RotationInterval", RotationInterval,
    R"x(cli:"rotation-interval" usage:"The number of days to wait between every automatic rotation (1-365),custom rotator interval will be set in minutes" json:"rotation-interval")x");
  // The usage text has a closing parenthesis right before a quote, which would end a plain raw
  // string; the x delimiter prevents that.
  f("RotationHour", RotationHour,
    R"x(cli:"rotation-hour" usage:"The Hour of the rotation in UTC (relevant only for --type=rotated-secret)" json:"rotation-hour")x");
  f.Embed("NextRotationEventsParams", rotationEvents);
  f("RotatorCredsType", RotatorCredsType,
    R"x(cli:"rotator-creds-type" dft:"use-self-creds" usage:"The credentials to connect with use-self-creds/use-target-creds (relevant only for --type=rotated-secret)" json:"rotator-creds-type")x");
  f("NewVersion", NewVersion,
    R"x(cli:"new-version" usage:"[Deprecated: Use keep-prev-version instead] Whether to create a new version" json:"new-version")x");
  f("Payload", Payload,
    R"x(cli:"custom-payload" usage:"Secret payload to be sent with rotation request (relevant only for rotator-type=custom)" json:"custom-payload")x");
  f("ApiId", ApiId, R"x(cli:"api-id" usage:"API ID to rotate (relevant only for rotator-type=api-key)" json:"api-id")x");
  f("ApiKey", ApiKey,
    R"x(cli:"api-key" usage:"API key to rotate (relevant only for rotator-type=api-key)" json:"api-key")x");
  f("ApplicationId", ApplicationId,
    R"x(cli:"app-id" usage:"Id of the azure app that hold the serect to be rotated (relevant only for azure & rotator-type=api-key & authentication-credentials=use-target-creds)" json:"app-id")x");
  f("GraceRotation", GraceRotation,
    R"x(cli:"grace-rotation" usage:"Create a new access key without deleting the old key from AWS for backup (relevant only for AWS) [true/false]" json:"grace-rotation")x");
  f("RotatedUser", RotatedUser,
    R"x(cli:"rotated-username" usage:"The user name to rotate: with use-self-creds it changes its own password, with use-target-creds the target's credentials are used (relevant only for rotator-type=password)" json:"rotated-username")x");
  f("RotatedPassword", RotatedPassword,
    R"x(cli:"rotated-password" usage:"rotated-username password (relevant only for rotator-type=password)" json:"rotated-password")x");
  // Declared so that --key is recognised, though PreRun refuses any value given to it.
  f("ProtectionKey", ProtectionKey,
    R"x(cli:"k,key" usage:"The name of the key that protects the item value (if empty, the account default key will be used)" json:"key")x");
  f.Embed("GcpServiceAccountKey", gcpKey);
  f("GcpServiceAccountEmail", GcpServiceAccountEmail,
    R"x(cli:"gcp-service-account-email" usage:"The email of the gcp service account to rotate (relevant only when rotator-type=servcie-account-rotator)" json:"gcp-service-account-email")x");
  f("GcpServiceAccountKeyId", GcpServiceAccountKeyId,
    R"x(cli:"gcp-service-account-key-id" usage:"The key id of the gcp service account to rotate (relevant only when rotator-type=servcie-account-rotator)" json:"gcp-service-account-key-id")x");
  f("PasswordLengthInput", PasswordLengthInput,
    R"x(cli:"password-length" usage:"The length of the password to be generated" json:"password-length")x");
  f.Embed("NewDescription", newDescription);
  f.Embed("KeepVersionRelevant", keepVersion);
  f.Embed("ObjectProtected", objectProtected);
  // Profile and Cmd are base classes, so the casts select which base part of this object is
  // embedded.
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

// Covers what can be decided from the flags alone, before any request is made. Rules that depend
// on the rotator type wait for updateRotatedSecret, since that type is known only from the stored
// item.
Result<void> gatewayUpdateItem::PreRun(const client::RunContext&, cli::Context&, bool) {
  // The gateway's item update carries no protection key: refused rather
  // than reported as done while the item keeps its key.
  if (!ProtectionKey.empty()) {
    return Fail("gateway-update-item cannot change the protection key of an item: remove --key");
  }
  // For example, --app-id with use-self-creds stops here, before the item is looked up.
  if (!ApplicationId.empty() && RotatorCredsType != kUseTargetCreds) {
    return Fail("app-id can only be used with authentication-credentials=use-target-creds.");
  }
  // Only checked here; updateRotatedSecret later turns the text into the choice of creating a new
  // version.
  MORVELIN_TRY_VOID(validateInputIsBool("keep-prev-version", keepVersion.KeepPrevVersion));
  if (!GraceRotation.empty()) {
    auto b = strconv::ParseBool(GraceRotation);
    if (!b) return Fail("invalid parameter value - grace-rotation should be true or false");
    // Reached only when the flag was given; otherwise graceRotationBool keeps its initial value.
    graceRotationBool = *b;
  }
  MORVELIN_TRY(length, ValidatePasswordLength(PasswordLengthInput));
  // An unset length is what later tells updateRotatedSecret to send no password policy.
  passwordLength = length;
  return {};
}

// Merges the rotation flags with the stored schedule. With --auto-rotate true and no interval, an
// item stored at 30 gives true and 30; adding --rotation-interval 7 gives true and 7. The interval
// flag is read only beside --auto-rotate.
Result<AutoRotationDetails> gatewayUpdateItem::exrtactAutoRotationUpdateDetails(
    const types::Item& item, const types::RotatedSecretDetailsInfo& rs) const {
  AutoRotationDetails d;
  if (!AutoRotate.empty()) {
    // Lowercased first, so "TRUE" is read like "true".
    auto on = strconv::ParseBool(lower(AutoRotate));
    if (!on) return Fail("bad auto-rotate value '{}': must be true/false", AutoRotate);
    d.autoRotate = *on;
    if (!RotationInterval.empty()) {
      // Parsed in base 10 with a 32-bit limit, to match the int32_t it is cast to; "30" gives 30
      // and "7d" fails.
      auto interval = strconv::ParseInt(RotationInterval, 10, 32);
      if (!interval) return Fail("bad rotation-interval value '{}': must be int", RotationInterval);
      d.rotationInterval = static_cast<int32_t>(*interval);
    } else if (item.RotationInterval) {
      d.rotationInterval = static_cast<int32_t>(*item.RotationInterval);
    }
  } else if (item.AutoRotate && item.RotationInterval) {
    // Without the flag the stored schedule is carried over as a pair, so a classic key updated
    // only for its tags keeps, say, a 90-day rotation. If either half is absent, both stay at
    // their defaults.
    d.autoRotate = *item.AutoRotate;
    d.rotationInterval = static_cast<int32_t>(*item.RotationInterval);
  }
  // A custom rotator counts its interval in minutes, so 30 means minutes there and days elsewhere.
  // This depends on the stored rotator type, not on the flags.
  if (rs.RotatorType.str() == "custom-rotator") d.rotationIntervalMin = true;
  return d;
}

// The look-up goes through the sdk client, the update to the gateway URL with the header made
// here. The update request is the last remote step, so an earlier failure sends no change.
client::RunResult gatewayUpdateItem::Run(const client::RunContext&, sdk::Client* client, bool curl) {
  // Passed by address, so the later calls use the URL as this check leaves it.
  MORVELIN_TRY_VOID(validateGatewayUrl(&gateway.GatewayUrl));
  // Trims a copy, leaving the NewName field as it was entered.
  std::string trimmedNewName = NewName;
  utils::TrimSpacesInObjectName(trimmedNewName);
  auto auth = createAuthHeader(client);
  if (!auth) return Fail(Wrapf(auth.error(), "failed to authenticate: {}"));

  sdk::DescribeItemInput in;
  in.Name = ItemName;
  auto described = client->DescribeItem(in);
  if (!described) return Fail(Wrapf(described.error(), "failed to obtain the item: {}"));
  const types::Item item = described->Item.value_or(types::Item{});
  // Both request bodies carry a new name, so when none is left after trimming the current name
  // fills the place.
  const std::string newName = trimmedNewName.empty() ? ItemName : trimmedNewName;

  // kDefaultMetadata marks a flag that was left alone. The description flag wins, then the older
  // metadata flag, then the stored text: with only new metadata "prod db" given, "prod db" is
  // sent, and with neither the item keeps its own text.
  std::string description = newDescription.Description;
  if (description == client::kDefaultMetadata) description = newDescription.NewMetadata;
  if (description == client::kDefaultMetadata) description = item.ItemMetadata;

  const auto& rs = *item.ItemGeneralInfo->RotatedSecretDetailsInfo;
  MORVELIN_TRY(details, exrtactAutoRotationUpdateDetails(item, rs));
  if (ItemType == "classic-key") {
    MORVELIN_TRY_VOID(updateClassicKey(client, gateway.GatewayUrl, *auth, item, newName, description, details));
  } else if (ItemType == "rotated-secret") {
    MORVELIN_TRY_VOID(updateRotatedSecret(gateway.GatewayUrl, *auth, item, newName, description, details, curl));
  } else {
    // An unknown type ends here with nothing sent to the gateway.
    return Fail("Bad item type value: {}", ItemType);
  }
  // Set only after the update succeeded. It holds ItemName, the name the item was found by, even
  // when the update renamed it.
  out = gatewayUpdateItemOutput{ItemName};
  return client::RunResult::Of(*out);
}

// Sends the key's whole set of rotation details in one request, which is why they arrive already
// merged with the stored schedule. The details are taken by value because the parsed rotation
// events are added to them here.
Result<void> gatewayUpdateItem::updateClassicKey(sdk::Client* client, const std::string& url,
                                                 const ReqHeaders& auth, const types::Item& item,
                                                 const std::string& newName, const std::string& description,
                                                 AutoRotationDetails details) {
  auto events = rotationEvents.ParseRotationEvents();
  if (!events) return Fail(Wrapf(events.error(), "failed to parse rotation events. error: {}"));
  details.rotationEvents = std::move(*events);

  types::UpdateClassicKeyInput body;
  body.ItemID = item.ItemID;
  body.ItemVersion = 0;
  body.Name = ItemName;
  body.NewName = newName;
  body.Metadata = description;
  body.AddTags = AddTags;
  body.RemoveTags = RemoveTags;
  body.ItemProtected = deleteProtection(objectProtected);
  types::SetClassicKeyDetailsInfo keyDetails;
  // Copied from the looked-up item, since no flag supplies targets and the details would otherwise
  // go out without them.
  keyDetails.Targets = item.ItemGeneralInfo->ClassicKeyInfo->Targets;
  keyDetails.RotationInterval = details.rotationInterval;
  keyDetails.AutoRotate = details.autoRotate;
  keyDetails.NextRotationEvents = details.rotationEvents;
  // Set whether or not events were given, so the list goes out marked as set even when empty.
  keyDetails.SetRotationEvents = true;
  body.Details = std::move(keyDetails);
  auto reply = doMorvelinReq("PUT", url, "/config/classic_key", "update classic key", nullptr, ReqBody::Of(body),
                             &auth, {202});
  if (reply.Err) return Fail(Wrapf(*reply.Err, "failed to update  the requested item: {}"));

  // The key's cached value is stale now; a removal that cannot be made is
  // skipped, never reported.
  if (client::cache::Enabled()) {
    std::string cacheKey;
    if (auto caller = GetSecretCacheKey(client)) {
      // Computed with ItemName, not the new name, because a value cached before this update
      // belongs to the old name.
      cacheKey = client::cache::CalcGetSecretCacheKey("export-classic-key", *caller, {ItemName});
    }
    // Also runs with an empty cacheKey, when the caller's part of the key could not be obtained.
    evictZombieSecret(ItemName, cacheKey);
  }
  return {};
}

// Picks the new secret value by the stored rotator type, fills a typed body, then adds the
// automatic rotation keys to its JSON form before sending. The checks for missing parameters all
// come before the request.
Result<void> gatewayUpdateItem::updateRotatedSecret(const std::string& url, const ReqHeaders& auth,
                                                    const types::Item& item, const std::string& newName,
                                                    const std::string& description,
                                                    const AutoRotationDetails& details, bool curl) {
  const auto& rs = *item.ItemGeneralInfo->RotatedSecretDetailsInfo;
  const std::string rotatorType = rs.RotatorType.str();
  // Zero stands for "not given" and keeps the stored hour; 7 over a stored 3 sends 7.
  const int32_t rotationHour = RotationHour == 0 ? rs.RotationHour : RotationHour;
  const std::string credsType = RotatorCredsType.empty() ? rs.RotatorCredsType.str() : RotatorCredsType;
  if (rotatorType == "custom-rotator" && Payload.empty() && credsType != kUseTargetCreds) {
    return Fail("Missing required param: Payload");
  }

  // Stays unset for a rotator type not matched below, so such an update carries no new secret
  // value.
  std::optional<types::RotatedSecretValue> value;
  if (rotatorType == "user-pass-rotator") {
    value.emplace();
    value->Username = RotatedUser;
    value->Password = RotatedPassword;
  } else if (rotatorType == "api-key-rotator") {
    // An empty --api-id passes only when --app-id is present and the credentials type is
    // use-target-creds; either one alone still fails.
    if (ApiId.empty() && !(!ApplicationId.empty() && credsType == kUseTargetCreds)) {
      return Fail("api-id is required.");
    }
    value.emplace();
    value->Username = ApiId;
    value->Password = ApiKey;
    value->ApplicationId = ApplicationId;
  } else if (rotatorType == "custom-rotator") {
    value.emplace();
    value->Payload = Payload;
  } else if (rotatorType == "service-account-rotator") {
    // A key that cannot be extracted is tolerated only when the email and key id are both given
    // and the credentials type is neither use-user-creds nor use-self-creds. With
    // use-target-creds, an email and a key id the update goes on; without the key id it returns
    // the extraction error.
    if (auto r = gcpKey.ExtractRotatorGcpServiceAccountKey(curl); !r) {
      if (credsType == "use-user-creds" || credsType == "use-self-creds" || GcpServiceAccountEmail.empty() ||
          GcpServiceAccountKeyId.empty()) {
        return Fail(r.error());
      }
    }
    value.emplace();
    value->ServiceAccountKey = gcpKey.serviceAccountKeyDecoded;
    value->ServiceAccountEmail = GcpServiceAccountEmail;
    value->ServiceAccountKeyId = GcpServiceAccountKeyId;
  }

  types::UpdateRotatedSecretValueInput body;
  body.SecretName = ItemName;
  body.NewSecretName = newName;
  body.Metadata = description;
  body.AddTags = AddTags;
  body.RemoveTags = RemoveTags;
  body.NewSecretValue = std::move(value);
  // Combines --keep-prev-version with the deprecated --new-version into one choice.
  body.CreateNewVersion = processKeepPrevVersionCommandParam(keepVersion.KeepPrevVersion, NewVersion);
  body.ItemProtected = deleteProtection(objectProtected);
  if (passwordLength) {
    types::PasswordPolicyInfo policy;
    policy.PasswordLength = *passwordLength;
    body.PasswordPolicy = policy;
  }
  types::SetRotatedSecretDetailsInfo rotation;
  rotation.RotatorType = rs.RotatorType;
  rotation.RotatorCredsType = types::RotatorCredsType(credsType);
  rotation.RotationIntervalMin = details.rotationIntervalMin;
  rotation.RotationHour = rotationHour;
  rotation.GraceRotation = graceRotationBool;
  body.Body = std::move(rotation);

  // The automatic rotation goes with the update when it was asked for,
  // "false" included, and its interval when that was given too.
  auto encoded = json::Marshal(body);
  if (!encoded) return Fail(Wrapf(encoded.error(), "failed to update rotated secret value: {}"));
  auto parsed = json::ParseAny(*encoded);
  if (!parsed || parsed->As<AnyMap>() == nullptr) return Fail("failed to update rotated secret value");
  // A generic map lets a key be present or absent by flag.
  AnyMap sent = *parsed->As<AnyMap>();
  if (!AutoRotate.empty()) {
    // Starts from the details already encoded, so the rotator type, hour and other keys stay
    // beside the ones added.
    AnyMap rotationKeys = sent["rotated_secret_details"].As<AnyMap>() != nullptr
                              ? *sent["rotated_secret_details"].As<AnyMap>()
                              : AnyMap{};
    rotationKeys["auto_rotate"] = Any::Of(details.autoRotate);
    // The merged interval may come from the stored item, so the flag itself is tested. With
    // --auto-rotate true alone on an item stored at 30, auto_rotate is sent and rotation_interval
    // is not added.
    if (!RotationInterval.empty()) rotationKeys["rotation_interval"] = Any::Of(int64_t{details.rotationInterval});
    // rotationKeys is a copy, so it has to be written back to take effect.
    sent["rotated_secret_details"] = Any::Of(std::move(rotationKeys));
  }
  // Sends the patched map, not body, which lacks the added keys.
  auto reply = doRotatedSecretGatewayReq("PUT", url, "/config/rotated_secret/value", "update rotated secret value",
                                         nullptr, ReqBody::Of(sent), &auth, {200});
  if (reply.Err) return Fail(Wrapf(*reply.Err, "failed to update rotated secret value: {}"));
  return {};
}

// An unset out means Run has not completed an update, so the success line cannot be printed for
// one that failed.
Result<void> gatewayUpdateItem::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  fctx.Printf("The item {} was successfully updated\n", fctx.Color().Bold(out->Name));
  return {};
}

}  // namespace morvelin::commands

// Placed outside the namespace, hence the full type name; leaf<gatewayUpdateItem>() in
// gateway_tree.cpp relies on this factory.
MORVELIN_COMMAND_FACTORY(morvelin::commands::gatewayUpdateItem)
