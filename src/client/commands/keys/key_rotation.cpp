/*
 * Runs the three rotation commands, each of which turns its fields into a request, keeps the reply
 * in out and prints from there. rotate-key starts at the platform unless a gateway URL was given;
 * when the reply says CLASSIC_KEY, the gateway named in it does the rotation. After a classic
 * rotation the old value is dropped from the cache in use, and after any successful rotate-key the
 * item's cached metadata goes too. update-rotation-settings needs PreRun before Run, because
 * PreRun rewrites the two fields Run sends.
 */
#include "client/commands/keys/key_rotation.h"

#include "cli/context.h"
#include "client/cache/cache.h"
#include "client/cache/item_metadata.h"
#include "client/commands/common/classic_key_commands_common.h"
#include "client/commands/common/gateway_rest.h"
#include "client/commands/common/proactive_roads.h"
#include "client/runner.h"
#include "core/json.h"

namespace morvelin::commands {

// ---- rotate-key ----

Result<RotateClassicKeyOutput> rotateKey::rotateClassicKey(sdk::Client* client) {
  // Takes the field's address and so can rewrite it. It has to precede the request, and Run
  // afterwards reports GatewayURL as this call left it.
  MORVELIN_TRY_VOID(validateGatewayUrl(&GatewayURL));
  RotateClassicKeyInput body{KeyName, NewKeyData, NewCertPemData};
  auto auth = createAuthHeader(client);
  if (!auth) return Fail(Wrapf(auth.error(), "failed to authenticate: {}"));
  // 202 is the status given as success.
  auto reply = doMorvelinReq("POST", GatewayURL, "/config/classic_key/rotate", "rotate classic key", nullptr,
                             ReqBody::Of(body), &*auth, {202});
  if (reply.Err) return Fail(Wrapf(*reply.Err, "failed to rotate classic key: {}"));
  // The old value must not be served from this process's cache any more.
  if (client::cache::Enabled()) {
    // The two caches use different keys. The shared one is keyed by name with a leading slash, so
    // "ck" is removed as "VALUE:/ck".
    if (gateway::requests::IsNewProActiveCacheEnabled()) {
      if (auto gw = gatewayTrevanicCache()) gw->Remove("VALUE:" + withLeadingSlash(KeyName));
    } else if (auto key = calcCacheKey(client, KeyName, "export-classic-key", this); key && !key->empty()) {
      client::cache::Remove(*key);
    }
  }
  // Parsing follows the cache removal, so a reply that cannot be read still leaves no old value
  // behind.
  RotateClassicKeyOutput out;
  if (auto r = json::Unmarshal(reply.Body, out); !r)
    return Fail(Wrapf(r.error(), "failed to unmarshal the response: {}"));
  return out;
}

client::RunResult rotateKey::Run(const client::RunContext&, sdk::Client* client, bool) {
  // A URL from the flag alone marks the key as classic, and the platform is then not asked.
  bool classic = !GatewayURL.empty();
  if (!classic) {
    types::RotateKeyInput in;
    in.ItemName = KeyName;
    auto reply = client->RotateKey(in);
    if (!reply) return Wrapf(reply.error(), "failed to rotate the requested key: {}");
    // A reply without a body becomes a default value, so the code below can read out without a
    // check.
    out = reply->value_or(types::RotateKeyOutput{});
    if (out->ItemType.str() == "CLASSIC_KEY") {
      if (out->ClassicKeyGWUrl.empty())
        return Fail(
            "failed to rotate classic key, could not fetch gateway url. please provide it manually with "
            "--gateway-url");
      // rotateClassicKey reads the URL from this field, not from out.
      GatewayURL = out->ClassicKeyGWUrl;
      classic = true;
    }
  }
  // A second if, not an else: the platform's reply may just have turned classic on.
  if (classic) {
    auto rotated = rotateClassicKey(client);
    if (!rotated) return Wrapf(rotated.error(), "failed to rotate classic key: {}");
    // Replaces the platform's reply, so Output shows the gateway's version. A version of 0 means
    // the gateway sent none and leaves NewKeyVersion unset.
    types::RotateKeyOutput r;
    if (rotated->NewItemVersion != 0) r.NewKeyVersion = rotated->NewItemVersion;
    r.ItemType = types::ItemType("CLASSIC_KEY");
    r.ClassicKeyGWUrl = GatewayURL;
    out = std::move(r);
  }
  client::cache::InvalidateItemMetadata({KeyName});
  return client::RunResult::Of(*out);
}

Result<void> rotateKey::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  // A reply without a version shows 0, the version no key has.
  const std::string version = std::to_string(out->NewKeyVersion.value_or(0));
  fctx.Printf("Key {} has been rotated successfully, new version: {}\n", fctx.Color().Bold(KeyName),
              fctx.Color().Bold(version));
  return {};
}

// ---- refresh-key ----

client::RunResult refreshKey::Run(const client::RunContext&, sdk::Client* client, bool) {
  types::RefreshKeyInput in;
  in.Name = KeyName;
  if (auto r = client->RefreshKey(in); !r) return Wrapf(r.error(), "failed to refresh the requested key: {}");
  out = fmt::format("A key named {} was successfully refreshed", KeyName);
  return client::RunResult::Of(*out);
}

Result<void> refreshKey::Output(const client::RunContext&, cli::Context& fctx) {
  fctx.String("=====================\n");
  fctx.Printf("A key named {} was successfully refreshed\n", fctx.Color().Bold(KeyName));
  return {};
}

// ---- update-rotation-settings ----

Result<void> updateRotationSettings::PreRun(const client::RunContext&, cli::Context&, bool curl) {
  // A relayed disable request arrives as auto-rotate true with interval -1.
  if (curl && RotationInterval == -1) {
    // Done before the range check, which would refuse -1. The pair (true, -1) becomes (false, 0)
    // and passes.
    AutoRotate = false;
    RotationInterval = 0;
  }
  // Both ends are allowed, 7 and 365. An interval left at its default 0 fails when rotation is on,
  // and with rotation off nothing is checked.
  if (AutoRotate && (RotationInterval < 7 || RotationInterval > 365))
    return Fail("bad rotation-interval value '{}': must be in scope of 7-365", RotationInterval);
  // The sending side of the same convention: with a gateway configured, (false, any interval)
  // leaves as (true, -1). It has to stay after the range check.
  if (!curl && !AutoRotate) {
    auto hooks = client::GetRunnerHooks();
    if (hooks.gatewayURL && !hooks.gatewayURL().empty()) {
      AutoRotate = true;
      RotationInterval = -1;
    }
  }
  return {};
}

client::RunResult updateRotationSettings::Run(const client::RunContext&, sdk::Client* client, bool) {
  // Parsed before the request, so too many events stop the command with nothing sent.
  auto events = NextRotationEventsParams.ParseRotationEvents();
  if (!events) return Wrapf(events.error(), "failed to parse rotation events. error: {}");
  types::RotateKeyInput in;
  in.ItemName = KeyName;
  in.AutoRotate = AutoRotate;
  in.RotationInterval = RotationInterval;
  in.NextRotationEvents = std::move(*events);
  in.SetRotationEvents = true;
  auto reply = client->RotateKey(in);
  if (!reply) return Wrapf(reply.error(), "failed to update rotation settings '{}': {}", KeyName);
  out = reply->value_or(types::RotateKeyOutput{});
  return client::RunResult::Of(*out);
}

Result<void> updateRotationSettings::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  const auto& c = fctx.Color();
  // The wording follows the reply's next date, not the AutoRotate field, which PreRun may have
  // rewritten.
  if (out->NextRotationDate) {
    fctx.Printf("Key {} has been set to automatically rotate every {} days successfully, next rotation: {}\n",
                c.Bold(KeyName), c.Bold(std::to_string(RotationInterval)), c.Bold(out->NextRotationDate->GoString()));
  } else {
    fctx.Printf("Key {} automatic rotation has been disabled successfully\n", c.Bold(KeyName));
  }
  return {};
}

}  // namespace morvelin::commands
