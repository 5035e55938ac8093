// The audit package's tables, built once at start: the audit action of each
// account-service request, the session-event and client names, and the id of
// this running process in audit records.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "core/error.h"
#include "infra/types/kovantis.h"
#include "infra/types/tvx_sessions.h"

namespace morvelin::audit {

// Request ("METHOD/path" without the path's leading slash) -> audit action.
const std::map<std::string, std::string, std::less<>>& RequestToAction();
// The list requests: "GET/items", "GET/roles", "GET/auth-methods".
const std::set<std::string, std::less<>>& ListRequests();
// Event category overrides: "Authentication_uilogin" -> "Authentication".
const std::map<std::string, std::string, std::less<>>& EventCategories();
// Remote-access session status -> audit event name.
const std::map<types::TvxSessionStatus, std::string>& TvxSessionEvents();
// Remote-access client type -> display name.
const std::map<types::TvxClientType, std::string>& TvxClientNames();
// Policy-engine session status -> audit event name.
const std::map<types::KVTSessionStatus, std::string>& KvtSessionEvents();
// The platform's own services.
const std::set<std::string, std::less<>>& ServiceNames();

// The pod id of a process on `hostName`: the host name with ":" made "-",
// then "-" and 4 random bytes as 8 lower-case hex digits; when the random
// source fails, the host name, the process id and the time in nanoseconds
// since 1970, joined by "-".
std::string computePodID(std::string hostName, const std::function<Result<std::string>(size_t)>& randomBytes);
// This process's pod id, made once.
const std::string& PodID();

}  // namespace morvelin::audit
