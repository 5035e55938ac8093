// What every route of the fake account service shares: the platform's error
// record, JSON replies, query values and the paging of listings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "fake/fake_server.h"

namespace morvelin::fake::platform {

// The platform's error reply: {"error": ..., "message": ...}.
Reply Refuse(int status, std::string error, std::string message);

// The error name the platform gives a status: "NotFound", "Conflict", ...
std::string ErrorName(int status);

template <class T>
Reply JsonReply(int status, const T& record) {
  auto body = json::Marshal(record);
  if (!body) return Refuse(500, "InternalError", body.error().Message());
  return Reply::Json(status, *body);
}

// The first value of a query key; "" when absent.
std::string Query(const RecordedRequest& r, const std::string& key);
// A query value as a number; 0 when absent, nothing when it is not one.
std::optional<int64_t> QueryInt(const RecordedRequest& r, const std::string& key);

std::string Trim(const std::string& s);
// The comma-separated parts, trimmed, empty ones dropped.
std::vector<std::string> SplitComma(const std::string& s);

// One page of a listing of `total` entries: the entries [from, to) and the
// next page's token ("" on the last page). The token is the position of
// the page's first entry; a page holds 1000 entries or what "items" asks
// for. Nothing when the token or the size is not a non-negative number.
struct Page {
  size_t from = 0, to = 0;
  std::string next;
};
// At most maxSize entries (1000 unless given).
std::optional<Page> PageOf(const RecordedRequest& r, size_t total, int64_t maxSize = 0);

}  // namespace morvelin::fake::platform
