// The configuration-part template of the gateway commands: one row per part
// of a gateway's configuration names where it lives, the record it is read
// into, the one-member record it is written back under and the texts of its
// requests and failures. Reading, decoding and writing are the same for
// every part; the merge of the flags into a part is each command's own.
//
//   MORVELIN_TRY(part, kCachePart.Read(url, auth));                  // GET, 200
//   part.CacheEnable = true;
//   MORVELIN_TRY_VOID(kCachePart.Write(url, auth, part));            // PUT, 202
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "client/commands/common/gateway_rest.h"
#include "core/error.h"
#include "core/json.h"
#include "infra/morvelin_api/voduv/gwconf/ai_insights.h"
#include "infra/morvelin_api/voduv/gwconf/bastion.h"
#include "infra/morvelin_api/voduv/gwconf/settings.h"
#include "infra/morvelin_api/voduv/records.h"

namespace morvelin::commands {

// A failure text with one "{}" for the cause, wrapping it.
inline Error wrapWith(std::string_view text, const Error& cause) {
  return Error(fmt::format(fmt::runtime(text), cause.Message()), cause);
}

template <class Part, class Body>
struct ConfigPartRow {
  std::string_view path;
  std::string_view getAction;     // the request's operation text
  std::string_view getFailed;     // "failed to get ...: {}"
  std::string_view decodeFailed;  // "failed to unmarshal ...: {}"
  std::string_view putAction;
  std::string_view putFailed;     // "failed to update ...: {}"
  Body (*wrap)(const Part&);      // the body that carries the part

  // GET the part (200) and decode it.
  Result<Part> Read(const std::string& url, const ReqHeaders& headers) const {
    auto reply = doMorvelinReq("GET", url, std::string(path), std::string(getAction), nullptr, {}, &headers, {200});
    if (reply.Err) return Fail(wrapWith(getFailed, *reply.Err));
    Part part{};
    if (auto r = json::Unmarshal(reply.Body, part); !r) return Fail(wrapWith(decodeFailed, r.error()));
    return part;
  }
  // PUT the whole part under its body record (202).
  Result<void> Write(const std::string& url, const ReqHeaders& headers, const Part& part) const {
    const Body body = wrap(part);
    auto reply = doMorvelinReq("PUT", url, std::string(path), std::string(putAction), nullptr, ReqBody::Of(body),
                               &headers, {202});
    if (reply.Err) return Fail(wrapWith(putFailed, *reply.Err));
    return {};
  }
};

inline constexpr ConfigPartRow<voduv::DefaultConfigPart, voduv::UpdateGatewayDefaultConfigRequestParams>
    kDefaultsPart{"/config/default",
                  "get defaults config",
                  "failed to get gateway defaults config: {}",
                  "failed to unmarshal gateway defaults config: {}",
                  "update defaults config",
                  "failed to update defaults config: {}",
                  [](const voduv::DefaultConfigPart& p) { return voduv::UpdateGatewayDefaultConfigRequestParams{p}; }};

inline constexpr ConfigPartRow<voduv::GeneralConfigPart, voduv::UpdateGatewayGeneralConfigRequestParams>
    kGeneralPart{"/config/general",
                 "get general config",
                 "failed to get gateway general config: {}",
                 "failed to unmarshal gateway general config: {}",
                 "update general config",
                 "failed to update general config: {}",
                 [](const voduv::GeneralConfigPart& p) { return voduv::UpdateGatewayGeneralConfigRequestParams{p}; }};

// The general part as the TLS certificate command reads and writes it.
inline constexpr ConfigPartRow<voduv::GeneralConfigPart, voduv::UpdateGatewayGeneralConfigRequestParams>
    kTlsPart{"/config/general",
             "get TLS config",
             "failed to get TLS config: {}",
             "failed to unmarshal TLS config response: {}",
             "update TLS config",
             "failed to update TLS config: {}",
             [](const voduv::GeneralConfigPart& p) { return voduv::UpdateGatewayGeneralConfigRequestParams{p}; }};

inline constexpr ConfigPartRow<voduv::CacheConfigPart, voduv::UpdateGatewayCacheConfigRequestParams> kCachePart{
    "/config/cache",
    "get cache config",
    "failed to get gateway cache config: {}",
    "failed to unmarshal gateway cache config: {}",
    "update cache config",
    "failed to update cache config: {}",
    [](const voduv::CacheConfigPart& p) { return voduv::UpdateGatewayCacheConfigRequestParams{p}; }};

inline constexpr ConfigPartRow<voduv::AiInsightsConfigPart, voduv::UpdateGatewayAiInsightsConfigRequestParams>
    kAiInsightPart{"/config/ai_insights",
                   "get ai insight",
                   "failed to get gateway ai insight config: {}",
                   "failed to unmarshal gateway ai insight config: {}",
                   "enable ai insight",
                   "failed to update ai insight: {}",
                   [](const voduv::AiInsightsConfigPart& p) {
                     return voduv::UpdateGatewayAiInsightsConfigRequestParams{p};
                   }};

inline constexpr ConfigPartRow<voduv::LdapConfigPart, voduv::UpdateGatewayLdapConfigRequestParams> kLdapPart{
    "/config/ldap",
    "get ldap auth config",
    "failed to get ldap auth config: {}",
    "failed to unmarshal ldap auth config response: {}",
    "update ldap auth config",
    "failed to update ldap auth config: {}",
    [](const voduv::LdapConfigPart& p) { return voduv::UpdateGatewayLdapConfigRequestParams{p}; }};

// The remote-access settings: written back without the desktop
// application, which has a path of its own.
inline constexpr ConfigPartRow<voduv::BastionConfigReplyObj, voduv::UpdateBastionConfigRequestBody>
    kRemoteAccessPart{"/config/tvx",
                      "get remote access config",
                      "failed to get gateway remote access config: {}",
                      "failed to unmarshal gateway remote access config: {}",
                      "update remote access config",
                      "failed to update remote access config: {}",
                      [](const voduv::BastionConfigReplyObj& p) {
                        voduv::UpdateBastionConfigRequestBody b;
                        b.Global = p.Config.Global;
                        b.SshBastion = p.Config.SshBastion;
                        b.WebBastion = p.Config.WebBastion;
                        return b;
                      }};

// The one result of the update commands: {"updated": true}.
struct gatewayUpdateOutput {
  bool Updated = false;
  void Reflect(reflect::DeferredFields auto& f) { f("Updated", Updated, R"(json:"updated")"); }
};

// The gateway URL settled, then the header: the first two steps of every
// command that talks to a gateway.
inline Result<ReqHeaders> gatewayRequestStart(std::string* gatewayUrl, sdk::Client* client) {
  MORVELIN_TRY_VOID(validateGatewayUrl(gatewayUrl));
  auto auth = createAuthHeader(client);
  if (!auth) return Fail(Wrapf(auth.error(), "failed to authenticate: {}"));
  return auth;
}

}  // namespace morvelin::commands
