// The payload cleaning that the Slack and Teams forwarders apply before they
// show an event's payload: the user-written texts of access requests (the
// requester's name, the comment and the sub-claims) are escaped for the chat
// markup so that they cannot inject markup or mentions. Also the payload of
// an access request as the forwarders read it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/any.h"
#include "core/reflect.h"
#include "infra/types/text_types.h"

namespace morvelin::noti_forwarder::notisanitize {

// The sub-claims of a requester: absent (null) or a map whose lists may
// themselves be absent.
using SubClaims = std::optional<std::map<std::string, std::optional<std::vector<std::string>>>>;

// The payload of a "request-access" event.
struct RequestAccessPayload {
  std::string UserId;
  std::string UserName;
  std::string Comment;
  std::vector<std::string> Capabilities;
  SubClaims ClientSubClaims;
  int64_t TtlInMin = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(UserId, R"(json:"user_id")");
    MV_FIELD(UserName, R"(json:"userName")");
    MV_FIELD(Comment, R"(json:"comment")");
    MV_FIELD(Capabilities, R"(json:"capabilities")");
    MV_FIELD(ClientSubClaims, R"(json:"client_sub_claims")");
    MV_FIELD(TtlInMin, R"(json:"ttl_in_min")");
  }
};

// The text with "&", "<" and ">" as entities, back-quotes dropped, and
// control characters (all below 32 but tab and line feed, and 127) dropped.
// Invalid UTF-8 reads as U+FFFD.
std::string MrkdwnEscape(std::string_view text);

// A cleaned copy of the payload: a RequestAccessPayload gets its name,
// comment and sub-claims escaped; a map (a payload that travelled as JSON)
// gets its "comment", "userName" and "client_sub_claims" escaped, copied only
// when something changes. Any other value comes back as it is. The input is
// never changed.
Any SanitizeCommentForMrkdwn(const Any& payload);

// The escaped copy of the sub-claims: keys and texts escaped, an absent list
// under a key becoming an empty one; absent or empty claims stay as they are.
SubClaims SanitizeClientSubClaims(const SubClaims& claims);

// The payload as indented JSON (one tab per level, <, > and & as \u escapes),
// as both chat forwarders show it.
std::optional<std::string> IndentPayload(const Any& payload);

}  // namespace morvelin::noti_forwarder::notisanitize
