#include "client/commands/dynamic_secrets/tmp_creds.h"

#include "client/commands/common/gateway_rest.h"
#include "client/commands/dynamic_secrets/producer_requests.h"
#include "core/duration.h"
#include "core/json.h"

namespace morvelin::commands {

namespace {

constexpr const char* kTmpUsersPath = "/config/ds_producer/tmp_users/";

// The start every Run shares: the item id first (a name that is no item
// fails before the gateway URL is resolved), then the gateway URL, then the
// credentials.
struct tmpCredsTarget {
  std::string path;
  std::string gatewayUrl;
  ReqHeaders auth;
};

Result<tmpCredsTarget> resolve(sdk::Client* client, const std::string& name, std::string gatewayUrl) {
  if (client == nullptr) return Fail("no platform client");
  MORVELIN_TRY(id, getProducerId(name, client));
  MORVELIN_TRY_VOID(validateGatewayUrl(&gatewayUrl));
  auto auth = createAuthHeader(client);
  if (!auth) return Fail(Wrapf(auth.error(), "failed to authenticate: {}"));
  return tmpCredsTarget{kTmpUsersPath + id, std::move(gatewayUrl), std::move(*auth)};
}

Result<std::vector<TmpUserData>> listTmpCreds(const tmpCredsTarget& t, std::string_view failText) {
  auto reply = doMorvelinReq("GET", t.gatewayUrl, t.path, "get producers tmp users", nullptr, ReqBody{}, &t.auth,
                             {200});
  if (reply.Err) return Fail(Wrapf(*reply.Err, "{}{}", failText));
  std::vector<TmpUserData> list;
  if (auto r = json::Unmarshal(reply.Body, list); !r) {
    return Fail(Wrapf(r.error(), "failed to unmarshal gateway producer tmp creds: {}"));
  }
  return list;
}

}  // namespace

std::vector<TmpUserData> tmpCredsWithSecondsLeft(std::vector<TmpUserData> list, Time now) {
  for (auto& e : list) {
    const Time end = e.CreationDate.Add(e.CustomTTL * kMillisecond);
    e.CustomTTL = end.Sub(now).Nanoseconds() / kSecond.Nanoseconds();  // truncated toward zero
  }
  return list;
}

client::RunResult DsTmpCredsGetParams::run(sdk::Client* client) {
  auto t = resolve(client, ResourceDS.DSName, GatewayURL.GatewayUrl);
  if (!t) return t.error();
  auto list = listTmpCreds(*t, "failed to get gateway tmp creds: ");
  if (!list) return list.error();
  return client::RunResult::Of(tmpCredsWithSecondsLeft(std::move(*list), Time::Now()));
}

Result<void> DsTmpCredsUpdateParams::check() const {
  if (NewTTL <= 0) return Fail("Invalid new ttl {}", NewTTL);
  return {};
}

client::RunResult DsTmpCredsUpdateParams::run(sdk::Client* client) {
  auto t = resolve(client, ResourceDS.DSName, GatewayURL.GatewayUrl);
  if (!t) return t.error();
  const Time wantedEnd = Time::Now().Add(NewTTL * kMinute);
  auto list = listTmpCreds(*t, "failed to get gateway configuration: ");
  if (!list) return list.error();
  // Only a listed credential is extended: its TTL counts from its creation.
  const TmpUserData* match = nullptr;
  for (const auto& e : *list) {
    if (e.ID == TmpCredsID) match = &e;
  }
  if (match == nullptr) {
    return Error(Errorf("failed to update producer tmp user configuration: no temporary credentials with id {} "
                        "were issued by dynamic secret {}",
                        TmpCredsID, ResourceDS.DSName));
  }
  ExtendProducerTmpUserInput in{TmpCredsID, Host, wantedEnd.Sub(match->CreationDate).Milliseconds()};
  auto reply = doMorvelinReq("PUT", t->gatewayUrl, t->path, "update producers tmp users", nullptr, ReqBody::Of(in),
                             &t->auth, {200});
  if (reply.Err) return Error(Wrapf(*reply.Err, "failed to update producer tmp user configuration: {}"));
  return client::RunResult::Of(tmpCredsEmptyOutput{});
}

Result<void> DsTmpCredsDeleteParams::check() const {
  if (!RevokeAll && TmpCredsID.empty()) return Fail("missing param, please select revoke-all or specify tmp-creds-id");
  if (RevokeAll && !TmpCredsID.empty()) {
    return Fail("invalid choice, please select one of the following options: revoke-all or tmp-creds-id");
  }
  return {};
}

client::RunResult DsTmpCredsDeleteParams::run(sdk::Client* client) {
  auto t = resolve(client, ResourceDS.DSName, GatewayURL.GatewayUrl);
  if (!t) return t.error();
  RevokeProducerTmpUserInput in{TmpCredsID, Host, SoftDelete, RevokeAll};
  auto reply = doMorvelinReq("DELETE", t->gatewayUrl, t->path, "revoke producers tmp users", nullptr,
                             ReqBody::Of(in), &t->auth, {200});
  if (reply.Err) return Error(Wrapf(*reply.Err, "failed to revoke gateway configuration: {}"));
  return client::RunResult::Of(tmpCredsEmptyOutput{});
}

}  // namespace morvelin::commands
