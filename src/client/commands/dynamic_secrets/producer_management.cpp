#include "client/commands/dynamic_secrets/producer_management.h"

#include <string_view>

#include "client/commands/common/ds_producer_state.h"
#include "client/commands/common/gateway_rest.h"
#include "client/commands/common/util.h"
#include "client/commands/dynamic_secrets/producer_requests.h"
#include "core/json.h"
#include "core/urlx.h"

namespace morvelin::commands {

namespace {

constexpr std::string_view kAccountDefaultKey = "__account-def-secrets-key__";

// How a failed lookup is introduced, by family.
struct dsReqTexts {
  std::string_view find;
};
constexpr dsReqTexts kGroupTexts{"failed to find dynamic secret: "};
constexpr dsReqTexts kFlatTexts{"failed to find producer: "};

// The steps every command shares: the gateway URL, the item id (skipped for
// a listing: empty name), the credentials; then one request without body.
struct producerCall {
  std::string method;
  std::string path;  // under /config/ds_producer
  std::string description;
  int expected;
};

Result<std::string> callProducer(sdk::Client* client, std::string gatewayUrl, const std::string& name,
                                 std::string_view findText, std::string_view failText, producerCall call,
                                 bool byId) {
  if (client == nullptr) return Fail("no platform client");
  MORVELIN_TRY_VOID(validateGatewayUrl(&gatewayUrl));
  std::string path = "/config/ds_producer" + call.path;
  if (byId) {
    auto id = getProducerId(name, client);
    if (!id) return Fail(Wrapf(id.error(), "{}{}", findText));
    path += "/" + *id;
  }
  auto auth = createAuthHeader(client);
  if (!auth) return Fail(Wrapf(auth.error(), "failed to authenticate: {}"));
  auto reply = doMorvelinReq(call.method, gatewayUrl, path, call.description, nullptr, ReqBody{}, &*auth,
                             {call.expected});
  if (reply.Err) return Fail(Wrapf(*reply.Err, "{}{}", failText));
  return reply.Body;
}

client::RunResult listProducers(sdk::Client* client, const std::string& gatewayUrl, std::string_view failText) {
  auto body = callProducer(client, gatewayUrl, "", "", failText, {"GET", "", "get available producers", 200}, false);
  if (!body) return body.error();
  GetProducersListReplyObj out;
  if (auto r = json::Unmarshal(*body, out); !r) {
    return Error(Wrapf(r.error(), "failed to unmarshal producers list reponse: {}"));
  }
  return client::RunResult::Of(std::move(out));
}

client::RunResult getProducer(sdk::Client* client, const std::string& gatewayUrl, const std::string& name,
                              std::string_view findText, std::string_view failText) {
  auto body =
      callProducer(client, gatewayUrl, name, findText, failText, {"GET", "", "get specific producer", 200}, true);
  if (!body) return body.error();
  auto d = decodeProducerDetails(*body);
  if (!d) return d.error();
  return client::RunResult::Of(std::move(*d));
}

Result<void> printDone(cli::Context& fctx, bool executed, std::string_view subject, const std::string& name,
                       std::string_view word) {
  if (!executed) return Fail(client::ErrCommandNotExecuted());
  if (fctx.HTTPResponse() != nullptr) return Fail(client::ErrCustomOutputNotSupported());
  fctx.Printf("{} {} was successfully {}\n", subject, fctx.Color().Bold(name), word);
  return {};
}

}  // namespace

Result<DSProducerDetails> decodeProducerDetails(const std::string& body) {
  gateway::requests::DSProducerDetailsWithSessions reply;
  if (auto r = reply.Unmarshal(body); !r) {
    return Fail(Wrapf(r.error(), "failed to unmarshal producer details: {}"));
  }
  DSProducerDetails& d = *reply.Details;
  if (d.DSProducer.ProtectionKeyName.find(kAccountDefaultKey) != std::string::npos) {
    d.DSProducer.ProtectionKeyName.clear();
  }
  auto& db = d.DbProducerDetails.DbTargetDetails;
  if (!db.DbPrivateKey.empty()) db.DbPrivateKey = urlx::Base64StdEncode(db.DbPrivateKey);
  auto& gcp = d.GCPProducerDetails.GcpTargetDetails;
  if (!gcp.GCPServiceAccountKey.empty()) {
    auto [raw, b64] = GetRawAndBase64(gcp.GCPServiceAccountKey);
    gcp.GCPServiceAccountKey = std::move(raw);
    gcp.GCPServiceAccountKeyBase64 = std::move(b64);
  }
  return std::move(d);
}

client::RunResult dynamicSecretList::Run(const client::RunContext&, sdk::Client* client, bool) {
  return listProducers(client, GatewayURL.GatewayUrl, "failed to list dynamic secrets: ");
}

client::RunResult gatewayListProducers::Run(const client::RunContext&, sdk::Client* client, bool) {
  return listProducers(client, GatewayURL.GatewayUrl, "failed to list producers: ");
}

client::RunResult dynamicSecretGet::Run(const client::RunContext&, sdk::Client* client, bool) {
  return getProducer(client, GatewayURL.GatewayUrl, DsName, kGroupTexts.find, "failed to get dynamic secret: ");
}

client::RunResult gatewayGetProducer::Run(const client::RunContext&, sdk::Client* client, bool) {
  return getProducer(client, GatewayURL.GatewayUrl, ResourceDS.DSName, kFlatTexts.find,
                     "failed to get producer: ");
}

client::RunResult dynamicSecretDelete::Run(const client::RunContext&, sdk::Client* client, bool) {
  auto body = callProducer(client, GatewayURL.GatewayUrl, DsName, kGroupTexts.find,
                           "failed to delete dynamic secret: ",
                           {"DELETE", "", "delete specific dynamic secret", 202}, true);
  if (!body) return body.error();
  out = dynamicSecretDeleteOutput{DsName};
  return client::RunResult::Of(*out);
}

Result<void> dynamicSecretDelete::Output(const client::RunContext&, cli::Context& fctx) {
  return printDone(fctx, out.has_value(), "Dynamic secret", DsName, "deleted");
}

Result<void> dsFlatActionCmd::Output(const client::RunContext&, cli::Context& fctx) {
  return printDone(fctx, out.has_value(), "Producer", ResourceDS.DSName, doneWord());
}

client::RunResult gatewayDeleteProducer::Run(const client::RunContext&, sdk::Client* client, bool) {
  auto body = callProducer(client, GatewayURL.GatewayUrl, ResourceDS.DSName, kFlatTexts.find,
                           "failed to delete producer: ", {"DELETE", "", "delete specific producer", 202}, true);
  if (!body) return body.error();
  out = gatewayProducerNameOutput{ResourceDS.DSName};
  return client::RunResult::Of(*out);
}

namespace {

// Start and stop: the request set-item-state also sends, under its own
// description.
Result<void> switchProducer(sdk::Client* client, std::string gatewayUrl, const std::string& name,
                            std::string_view action) {
  if (client == nullptr) return Fail("no platform client");
  MORVELIN_TRY_VOID(validateGatewayUrl(&gatewayUrl));
  auto id = getProducerId(name, client);
  if (!id) return Fail(Wrapf(id.error(), "{}{}", kFlatTexts.find));
  auto auth = createAuthHeader(client);
  if (!auth) return Fail(Wrapf(auth.error(), "failed to authenticate: {}"));
  auto sent = sendDsProducerAction(gatewayUrl, action, *id, std::string(action) + " specific producer", *auth);
  if (!sent) return Fail(Wrapf(sent.error(), "failed to {} producer: {}", action));
  return {};
}

}  // namespace

client::RunResult gatewayStartProducer::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (auto r = switchProducer(client, GatewayURL.GatewayUrl, ResourceDS.DSName, "start"); !r) return r.error();
  out = gatewayProducerNameOutput{ResourceDS.DSName};
  return client::RunResult::Of(*out);
}

client::RunResult gatewayStopProducer::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (auto r = switchProducer(client, GatewayURL.GatewayUrl, ResourceDS.DSName, "stop"); !r) return r.error();
  out = gatewayProducerNameOutput{ResourceDS.DSName};
  return client::RunResult::Of(*out);
}

}  // namespace morvelin::commands
