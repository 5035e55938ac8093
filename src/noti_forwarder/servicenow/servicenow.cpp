#include "noti_forwarder/servicenow/servicenow.h"

#include <chrono>

#include "core/ascii.h"
#include "core/json.h"
#include "core/url.h"
#include "core/urlx.h"
#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/rsa.h"
#include "infra/crypto_ex/bytes.h"
#include "infra/jwt/jwt.h"
#include "infra/morvelin_api/common/request.h"
#include "noti_forwarder/notisanitize/notisanitize.h"

namespace morvelin::noti_forwarder::servicenow {

namespace {

constexpr std::string_view kProtocol = "https";
constexpr std::string_view kRequestAccessPath = "/requestaccess";
constexpr std::string_view kEventsPath = "/morvelin-events";
constexpr std::string_view kTokenPath = "/oauth_token.do";
constexpr int64_t kAssertionLifeSeconds = 300;
constexpr int64_t kDefaultTtlInMin = 60;

struct RequestAccessForwardData {
  std::string AccessId;
  int64_t EventId = 0;
  std::string RuleType, Secret, SecretType, Comment;
  std::vector<std::string> Capabilities;
  notisanitize::SubClaims ClientSubClaims;
  int64_t TtlInMin = 0;
  void Reflect(reflect::Fields& f) {
    MV_FIELD(AccessId, R"(json:"access_id")");
    MV_FIELD(EventId, R"(json:"event_id")");
    MV_FIELD(RuleType, R"(json:"rule_type")");
    MV_FIELD(Secret, R"(json:"secret")");
    MV_FIELD(SecretType, R"(json:"secret_type")");
    MV_FIELD(Comment, R"(json:"comment")");
    MV_FIELD(Capabilities, R"(json:"capabilities")");
    MV_FIELD(ClientSubClaims, R"(json:"client_sub_claims")");
    MV_FIELD(TtlInMin, R"(json:"ttl_in_min")");
  }
};

struct SingleEvent {
  std::string Name;
  int64_t ItemId = 0;
  Any Payload;
  void Reflect(reflect::Fields& f) {
    MV_FIELD(Name, R"(json:"name")");
    MV_FIELD(ItemId, R"(json:"item_id")");
    MV_FIELD(Payload, R"(json:"payload")");
  }
};

struct EventsRecord {
  std::map<std::string, std::vector<SingleEvent>> Events;
  void Reflect(reflect::Fields& f) { MV_FIELD(Events, R"(json:"morvelin_events")"); }
};

struct AuthenticationResponse {
  std::string AccessToken, Scope, TokenType;
  int64_t ExpiresIn = 0;
  void Reflect(reflect::Fields& f) {
    MV_FIELD(AccessToken, R"(json:"access_token")");
    MV_FIELD(Scope, R"(json:"scope")");
    MV_FIELD(TokenType, R"(json:"token_type")");
    MV_FIELD(ExpiresIn, R"(json:"expires_in")");
  }
};

struct HostAndPath {
  std::string Host, Path;
};

Result<HostAndPath> ExtractHostAndPath(std::string_view target) {
  MORVELIN_TRY(u, URL::Parse(target));
  return HostAndPath{u.Host, u.Path};
}

Result<std::string> SendRequest(std::string_view host, std::string_view method, std::string_view path,
                                const common::Headers& headers, std::string_view operation, std::string_view body) {
  std::string h(host);
  if (h.ends_with('/')) h.pop_back();
  common::APIConfig cfg;
  cfg.OptimiseDnsDisable = true;  // no read-replica host
  auto reply = common::Request(kProtocol, h, method, path, nullptr, body, &headers, operation, cfg, {200});
  return std::move(reply).Take();
}

class ServiceNowForwarder : public NotiForwarderI {
 public:
  ServiceNowForwarder(std::optional<types::ServiceNowNotiForwarderPublicDetails> pub,
                      types::ServiceNowNotiForwarderDetails details, jwt::Key appKey)
      : openDetails_(std::move(pub)), details_(std::move(details)), appKey_(std::move(appKey)) {}

  std::string GetType() const override { return "servicenow"; }

  Result<Any> Send(const duz::SingleEventData& data) override {
    const auto& e = data.Event;
    if (e.EventType == "request-access") {
      notisanitize::RequestAccessPayload payload;
      auto text = json::Marshal(e.Payload);
      if (!text) {
        return Fail(Wrapf(text.error(),
                          "wrong type specified instead expected RequestAccessForwardData. error: {}"));
      }
      if (auto ok = json::Unmarshal(*text, payload); !ok) {
        return Fail(
            Wrapf(ok.error(), "wrong type specified instead expected RequestAccessForwardData. error: {}"));
      }
      auto reply = PostRequestAccess(payload, e);
      if (!reply) {
        return Fail(Wrapf(reply.error(), "Error while sending request about item {} to ServiceNow app: {}",
                          e.ItemName));
      }
      return Any::Of(std::move(*reply));
    }
    auto reply = PostGenericEvents({e});
    if (!reply) {
      return Fail(Wrapf(reply.error(), "error while sending request about item {}  with forwarder {} to ServiceNow app: {}",
                        e.ItemName, data.Forwarder.ForwarderName));
    }
    return Any::Of(std::move(*reply));
  }

  Result<Any> SendBulk(const duz::BulkEventsData& data) override {
    auto reply = PostGenericEvents(data.Events);
    if (!reply) {
      return Fail(Wrapf(reply.error(), "error while sending bulk request with forwarder {} ServiceNow app: {}",
                        data.Forwarder.ForwarderName));
    }
    return Any::Of(std::move(*reply));
  }

 private:
  const types::ServiceNowNotiForwarderPublicDetails& Open() const {
    static const types::ServiceNowNotiForwarderPublicDetails kNone;
    return openDetails_ ? *openDetails_ : kNone;
  }

  Result<std::string> PostRequestAccess(const notisanitize::RequestAccessPayload& p,
                                        const duz::EventForwardData& e) {
    RequestAccessForwardData record;
    record.AccessId = p.UserId;
    record.EventId = e.EventId;
    record.RuleType = AsciiLower(e.ItemType) == "target" ? "target-rule" : "item-rule";
    record.Secret = e.ItemName;
    record.SecretType = e.ItemType;
    record.Comment = p.Comment;
    record.Capabilities = p.Capabilities;
    record.ClientSubClaims = p.ClientSubClaims;
    if (record.ClientSubClaims) record.ClientSubClaims->erase("client_ip");
    record.TtlInMin = p.TtlInMin == 0 ? kDefaultTtlInMin : p.TtlInMin;
    auto body = json::Marshal(record);
    if (!body) {
      return Fail(Wrapf(body.error(), "error while tried to marshal serviceNowRequestAccessForwardData: {}"));
    }
    return PostPayload(*body, kRequestAccessPath);
  }

  Result<std::string> PostGenericEvents(const std::vector<duz::EventForwardData>& events) {
    EventsRecord record;
    for (const auto& e : events) {
      std::string key = e.EventType;
      for (char& c : key) {
        if (c == '-') c = '_';
      }
      record.Events[key].push_back(SingleEvent{e.ItemName, e.ItemId, e.Payload});
    }
    auto body = json::Marshal(record);
    if (!body) return Fail(Wrapf(body.error(), "error while trying to marshal service now events: {}"));
    return PostPayload(*body, kEventsPath);
  }

  Result<std::string> PostPayload(std::string_view body, std::string_view path) {
    std::string target = Open().Endpoint;
    if (target.ends_with('/')) target.pop_back();
    target += path;
    MORVELIN_TRY(hp, ExtractHostAndPath(target));
    MORVELIN_TRY(authorization, AuthorizationHeader());
    const common::Headers headers{
        {"Accept", "application/json"}, {"Content-Type", "application/json"}, {"Authorization", authorization}};
    auto reply = SendRequest(hp.Host, "POST", hp.Path, headers, "send NotiForwarder request", body);
    if (!reply) return Fail(Wrapf(reply.error(), "sending NotiForwarder request failed: {}"));
    return reply;
  }

  Result<std::string> AuthorizationHeader() const {
    const std::string_view kind = Open().AuthType.str();
    if (kind.empty() || kind == "user-pass") {
      return "Basic " + urlx::Base64StdEncode(Open().Username + ":" + details_.AdminPwd);
    }
    if (kind == "jwt") {
      MORVELIN_TRY(token, TokenWithJwt());
      return "Bearer " + token;
    }
    return Fail("authentication type {} is not supported", kind);
  }

  Result<std::string> TokenWithJwt() const {
    const int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    jwt::StandardClaims claims;
    claims.Audience = Open().ClientID;
    claims.Issuer = Open().ClientID;
    claims.Subject = Open().UserEmail;
    claims.IssuedAt = now;
    claims.NotBefore = now;
    claims.ExpiresAt = now + kAssertionLifeSeconds;
    auto signedJwt = jwt::NewWithClaims(jwt::GetSigningMethod("RS256"), claims).SignedString(appKey_);
    if (!signedJwt) return Fail("failed to sign jwt: {}", signedJwt.error().Message());
    const urlx::Values form{{"assertion", {*signedJwt}},
                            {"client_id", {Open().ClientID}},
                            {"client_secret", {details_.ClientSecret}},
                            {"grant_type", {"urn:ietf:params:oauth:grant-type:jwt-bearer"}}};
    MORVELIN_TRY(hp, ExtractHostAndPath(Open().Endpoint));
    const common::Headers headers{{"Content-Type", "application/x-www-form-urlencoded"}};
    auto reply = SendRequest(hp.Host, "POST", kTokenPath, headers, "servicenow authorize", urlx::Encode(form));
    if (!reply) return Fail("service-now failed to get token: {}", reply.error().Message());
    AuthenticationResponse token;
    if (auto ok = json::Unmarshal(*reply, token); !ok) {
      return Fail("service-now failed to unmarshall token: {}", ok.error().Message());
    }
    return token.AccessToken;
  }

  std::optional<types::ServiceNowNotiForwarderPublicDetails> openDetails_;
  types::ServiceNowNotiForwarderDetails details_;
  jwt::Key appKey_;
};

}  // namespace

Result<std::unique_ptr<NotiForwarderI>> CreateServiceNowForwarder(
    const std::optional<types::ServiceNowNotiForwarderPublicDetails>& publicDetails,
    const std::optional<types::ServiceNowNotiForwarderDetails>& details) {
  if (!details) return Fail("Not specified ServiceNow Forwarder details");
  types::ServiceNowNotiForwarderDetails secret = *details;
  jwt::Key appKey;
  if (!secret.AppPrivateKeyPEMBase64.empty()) {
    auto pem = urlx::Base64StdDecode(secret.AppPrivateKeyPEMBase64);
    if (!pem) return Fail(Wrapf(pem.error(), "invalid app private key: {}"));
    auto key = crypto_ex::SharedCryptoAdapter().Rsa()->ConvertPrivateKeyFromPEM(crypto_ex::AsBytes(*pem));
    if (!key) return Fail(Wrapf(key.error(), "invalid app private key: {}"));
    appKey = jwt::Key::FromPkeyRef(key->pkey(), true);
    if (auto parsed = types::ParsePrivateKeyPem(*pem)) secret.AppPrivateKey = std::move(*parsed);
  }
  return std::unique_ptr<NotiForwarderI>(
      std::make_unique<ServiceNowForwarder>(publicDetails, std::move(secret), std::move(appKey)));
}

Result<std::unique_ptr<NotiForwarderI>> NewServiceNowForwarder(
    const std::optional<types::ServiceNowNotiForwarderPublicDetails>& publicDetails,
    const std::optional<types::ServiceNowNotiForwarderDetails>& details) {
  return CreateServiceNowForwarder(publicDetails, details);
}

}  // namespace morvelin::noti_forwarder::servicenow
