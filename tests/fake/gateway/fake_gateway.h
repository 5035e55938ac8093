// A fake customer gateway on 127.0.0.1: the REST routes the item commands
// call (dynamic-secret producer create, update, start and stop, rotated-secret
// create (201), value update (200), list (the kept part), delete (200),
// sync (201, 202, 200), services refresh (200) and rotation (200), adding
// and removing a QJN sync), the ACME and SCEP availability checks (200), classic-key creation
// (201), event-forwarder creation (POST /config/noti_forwarder: 201 with
// "noti_forwarder_id" 1001, 1002, ...), certificate provisioning (POST /api/item/certificate/provision: 200
// with "SuccessMessage" "association <id>" for the association the body
// names), SSH key provisioning of a rotated secret (POST
// /api/item/rotated-secret/provision: 200 with "host_names" ["host-1"] and
// "success_message" "provisioned to <target>"), the external-secrets item create (201) and the secrets of its
// outside store (/api/item/external-secrets/secret and its /list), the status probe of local discovery (GET /status, 200) and the
// command relay, each recorded; a test re-routes a path
// through Server() to answer otherwise. Any request that carries a
// secret in its URL (a relayed command with a query string, or a query key
// that names a secret) is refused with 400, so a test sees the leak as a
// failure.
//
//   auto gw = fake::FakeGateway::Start();
//   gw->SetRelay([](const AnyMap& body) { return fake::FakeGateway::Success({"ok"}); });
//   ... MORVELIN_GATEWAY_URL=gw->BaseUrl() or --gateway-url gw->BaseUrl() ...
//   auto sent = gw->Requests("POST", "/config/sync-qjn");
//
// The KMIP configuration API (/config/kmip/environment, /config/kmip/client,
// /config/kmip/ca) keeps one environment, its clients with their rules and
// its CAs (one active "ca-v1" at start); it answers only a request with a
// bearer header, 200 for the four reads and 202 for the rest, with PEM the
// test CA made (kmip_routes.cpp).
//
// The configuration parts (defaults, general, cache, AI insight, LDAP,
// remote access, customer fragments, certificate store, the whole
// document, rotated secrets, the Kubernetes auth configurations, the
// allowed accesses, the migrations) are kept: a PUT stores the part it carries
// under its one-member key, a later GET answers with it.
// The log forwarding part (/config/logand) is kept the same way; the
// session-log settings (PUT /config/tvx/session_logs) go into the kept
// remote-access settings; the last body of an item update is kept at
// "/config/classic_key" and "/config/rotated_secret/value".
//
// The migrations are kept as one part at "/config/migrations" (the lists of
// every kind, each entry {"general", "payload"}): a create (POST, 202) adds
// its entry with a new id ("mig-1", ...) and names it in
// "parts_change"."last_change"."last_migrations_change"."created_migrations";
// an update (PUT /config/migrations/<name>, 202) replaces the general record
// and payload of the entry with its id or name; a delete (DELETE, 202)
// drops the ids of "migration_ids"; a sync (POST /config/migrations/sync)
// answers 202; the status (GET /config/migration/status) names the entry
// found by "migration_id" or "migration_name"; a read of one
// (GET /config/migrations/<name>) answers {"migrations_configuration":
// {"general", "<kind>_payload"}}; the list (GET /config/migrations?list=true)
// answers the kept lists. A name arrives as one escaped path segment. A
// test that wants another answer routes the path again (later routes win).
//
//   gw->SetPart("/config/cache", R"({"cache_enable":true})");
//   ... morvelin gateway update cache ...
//   auto kept = gw->Part("/config/cache");
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/any.h"
#include "fake/fake_server.h"

namespace morvelin::fake {

class FakeV2Store;

class FakeGateway {
 public:
  // Answers a relayed command (its JSON body, decoded) with a reply.
  using RelayHandler = std::function<Reply(const AnyMap& body)>;

  struct Options {
    bool tls = false;
    const TestPki* pki = nullptr;  // required with tls
    std::string prefix;            // "/gw": every route served below it
    int port = 0;                  // a fixed port (8000: the local gateway); 0: any free one
  };
  static std::unique_ptr<FakeGateway> Start();
  static std::unique_ptr<FakeGateway> Start(const Options& opts);

  std::string BaseUrl() const { return server_->BaseUrl(); }
  FakeServer& Server() { return *server_; }

  // Replaces the relay's answer (by default a success with an empty list).
  void SetRelay(RelayHandler h);

  // The recorded requests with that method and path ("" matches any).
  std::vector<RecordedRequest> Requests(const std::string& method = "", const std::string& path = "") const;

  // The kept configuration part at a path (its JSON; "{}" when none).
  std::string Part(const std::string& path) const;
  void SetPart(const std::string& path, std::string json);
  // The bastion the gateway names to connect: "/config/tvx/hosts" answers
  // `status` (200: {"ssh_host": host}; 403 and 404: an error record; 401
  // without a bearer token), and the kept remote-access settings of
  // "/config/tvx" (the older path) get the host as their global
  // "allowed_ssh_url".
  void SetTvxHosts(int status, const std::string& sshHost);

  // The V2 REST API below "/api/v2": a POST to the path of each operation of
  // api_client/operations.def answers 200 with an empty record ("[]" for
  // GetTags); once a test has asked for V2(), the operations are answered
  // from its records instead (v2_store.h). A reply a test scripts for an
  // operation wins over both. POST /version
  // at the root, "/v2", "/api" and "/api/v2" answers 404 "unknown command
  // 'version'", as the V2 API does.
  //   api_client::Configuration cfg; cfg.Servers = {{.URL = gw->V2BaseUrl()}};
  //   gw->SetV2Reply("ListGroups", fake::Reply::Json(404, R"({"error":"no"})"));
  //   auto sent = gw->V2Requests("ListGroups");
  static constexpr const char* kV2Base = "/api/v2";
  std::string V2BaseUrl() const { return BaseUrl() + kV2Base; }
  void SetV2Reply(const std::string& operation, Reply reply);
  FakeV2Store& V2();
  std::vector<RecordedRequest> V2Requests(const std::string& operation) const;
  // The path of a V2 operation ("" for an unknown name).
  static std::string V2Path(const std::string& operation);

  // The engine routes ("/config/target_query", "/config/list_sub_tools",
  // "/config/list_kvt_secrets"; engine_routes.cpp): without a bearer header
  // a plain-text 401; else the play: rows (200 with a target-query reply,
  // the sub-tools or the secrets), text that is not JSON, a sign-in (401
  // with "authorization_url" and a new "state", kept pending), a sign-in
  // without "state", a plain-text credential refusal (401) or 500. A call
  // carrying "auth_code" with the pending "state" completes the sign-in and
  // gets the rows.
  enum class EnginePlay { Rows, NotJson, SignIn, SignInWithoutState, CredentialRefused, ServerError };
  void SetEnginePlay(EnginePlay play);
  std::string PendingSignInState() const;

  // The agent's routes (agent_routes.cpp): POSTs of a JSON body to
  // "/v2/get-secret-value" ({"names": [name]}: an object of each kept name
  // to its value), "/v2/get-rotated-secret-value" ({"names": name}:
  // {"value": {"username", "password"}}), "/v2/get-dynamic-secret-value"
  // ({"name"}: the kept reply as it is), "/v2/get-ssh-certificate" and
  // "/v2/get-pki-certificate" ({"data": "cert of <issuer>[ for <user>]"}).
  // A name not kept is left out of the reply (404 for the rotated and
  // dynamic routes). Each is recorded (Requests("POST", path)).
  void SetAgentSecret(const std::string& name, const std::string& value);
  void SetAgentRotatedSecret(const std::string& name, const std::string& user, const std::string& password);
  void SetAgentDynamicReply(const std::string& name, std::string json);
  // How one agent route misbehaves: each answer delayed, the first
  // `failures` answers with `failureStatus`.
  struct AgentFault {
    std::chrono::milliseconds delay{0};
    int failures = 0;
    int failureStatus = 502;
  };
  void SetAgentFault(const std::string& path, AgentFault fault);
  // The item id of the gateway's default protection key, which GET
  // /api/item/key/default answers as plain text to a request with a bearer
  // header (401 without one); 0, no default key, until set.
  void SetDefaultKeyId(int64_t id);

  // The relay answers "auth" with this token (other commands as SetRelay
  // set them) and counts the logins.
  void AnswerRelayLogins(const std::string& token);
  int RelayLogins() const;
  // The connect flow's operations (connect_routes.cpp), POSTs of a JSON body
  // with a "token" (401 without): "/v2/describe-item" ({"name"}: the kept
  // item, 404 for another name), "/v2/create-user-event" (the event of its
  // "item-name" and "event-type" kept as pending, 200 {"event_ids": [1]}),
  // "/v2/get-user-event-last-status" ({"item-name", "event-type"}: the kept
  // event as {"status", "event_created_at", "access_status"}, 404 without
  // one) and "/v2/get-temp-creds" ({"token"}: the credentials kept for it,
  // 401 for another). Each is recorded (Requests("POST", path)).
  //   gw->SetGatewayItem("/db", R"({"item_name":"/db","item_type":"STATIC_SECRET"})");
  //   gw->SetUserEventAccessStatus("/db", "request-access", "approved");
  void SetGatewayItem(const std::string& name, std::string json);
  void SetTempCreds(const std::string& token, std::string credentialsJson);
  void SetUserEventAccessStatus(const std::string& itemName, const std::string& eventType,
                                const std::string& accessStatus);
  // The universal-identity token rotation (uid_rotation_routes.cpp), as the
  // platform behind a gateway keeps its tokens: POST "/v2/validate-token"
  // ({"token"}) answers 200 {} for a valid token; POST
  // "/v2/uid-rotate-token" answers a rotation ({"uid-token",
  // "with-manual-ack"}) of a valid token with 200 {"token": next(old
  // token)}, the old token staying valid and the new one not valid until
  // an acknowledgement ({"uid-token": old, "send-manual-ack-token": new})
  // answered 200 {} makes the new one valid and ends the old one (404 for a
  // pair no rotation gave). A token is valid unless an acknowledgement
  // ended it or it waits for its own; an invalid one gets 401 {"error":
  // "unknown universal identity token"}.
  // A queued reply of a path answers its next request instead, in order.
  //   gw->SetUidNextToken([](const std::string&) { return newToken; });
  //   gw->QueueUidReply("/v2/uid-rotate-token", fake::Reply::Json(401, R"({"error":"no"})"));
  static constexpr const char* kUidValidatePath = "/v2/validate-token";
  static constexpr const char* kUidRotatePath = "/v2/uid-rotate-token";
  void SetUidNextToken(std::function<std::string(const std::string& oldToken)> next);
  void QueueUidReply(const std::string& path, Reply reply);
  bool UidTokenValid(const std::string& token) const;
  // While set, every acknowledgement is answered 500 and changes nothing.
  void RefuseUidAcknowledgements(bool refuse);
  // The new tokens of the rotations not acknowledged yet.
  std::vector<std::string> UidUnacknowledged() const;

  // A gateway that takes requests and never answers them: from now on every
  // request whose path starts with `pathPrefix` ("" for every path) is held
  // without a reply until the gateway stops, so that a test sees what its
  // caller's deadline or cancellation does. A route set later answers again.
  void NeverAnswer(const std::string& pathPrefix = "");

  // A relay reply: "status" "success" with the texts as its response list.
  static Reply Success(const std::vector<std::string>& response);
  // A relay reply with another status and a text response.
  static Reply Failure(const std::string& status, const std::string& response);

 private:
  FakeGateway() = default;
  std::unique_ptr<FakeServer> server_;
  // The relay's handler: set by the test's thread while the server's
  // threads may already be answering (a request can arrive as soon as the
  // server listens), so it is read and set under its own lock.
  struct RelaySlot {
    std::mutex mu;
    RelayHandler handler;
    RelayHandler Get() {
      std::lock_guard lk(mu);
      return handler;
    }
    void Set(RelayHandler h) {
      std::lock_guard lk(mu);
      handler = std::move(h);
    }
  };
  std::shared_ptr<RelaySlot> relay_;
  struct PartStore;
  std::shared_ptr<PartStore> parts_;
  std::shared_ptr<FakeV2Store> v2_;
  std::shared_ptr<std::atomic<int64_t>> defaultKeyId_ = std::make_shared<std::atomic<int64_t>>(0);
  struct EngineState;
  std::shared_ptr<EngineState> engine_;
  void routeEngine(const std::string& prefix);
  struct UidRotation;
  std::shared_ptr<UidRotation> uid_;
  void routeUidRotation(const std::string& prefix);
  void routeConfigParts(const std::string& prefix);
  void routeAllowedAccess(const std::string& prefix);
  void routeV2(const std::string& prefix);
  void routeK8sAuths(const std::string& prefix, const std::function<std::string(const std::string&)>& kept,
                     const std::function<void(const std::string&, std::string)>& keep);
  // The KMIP configuration API (kmip_routes.cpp).
  void routeKmip(const std::function<Handler(Handler)>& guard);
  // The agent's routes (agent_routes.cpp).
  struct AgentStore;
  std::shared_ptr<AgentStore> agent_;
  void routeAgent(const std::function<Handler(Handler)>& guard);
  // The connect flow's operations (connect_routes.cpp).
  struct ConnectStore;
  std::shared_ptr<ConnectStore> connect_;
  void routeConnect(const std::function<Handler(Handler)>& guard);
  void routeMigrations(const std::string& prefix, const std::function<std::string(const std::string&)>& kept,
                       const std::function<void(const std::string&, std::string)>& keep);
};

}  // namespace morvelin::fake
