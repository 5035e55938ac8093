/*
 * Builds error replies and reads the query values that listings depend on. Missing and empty query
 * values are treated alike, which lets the paging fall back to its defaults, while malformed
 * numbers come back as an empty optional for the caller to refuse.
 */
#include "fake/platform/replies.h"

#include <algorithm>
#include <sstream>

#include "core/reflect.h"
#include "infra/types/text_types.h"

namespace morvelin::fake::platform {
namespace {

struct ErrorBody {
  std::string Error, Message;
  void Reflect(reflect::Fields& f) {
    MV_FIELD(Error, R"(json:"error")");
    MV_FIELD(Message, R"(json:"message")");
  }
};

constexpr int64_t kPageSize = 1000;

}  // namespace

Reply Refuse(int status, std::string error, std::string message) {
  return Reply::Json(status, json::Marshal(ErrorBody{std::move(error), std::move(message)}).value_or("{}"));
}

std::string ErrorName(int status) {
  switch (status) {
    case 400:
      return "BadRequest";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "NotFound";
    case 409:
      return "Conflict";
    case 412:
      return "PreconditionFailed";
    case 417:
      return "ExpectationFailed";
    case 429:
      return "TooManyRequests";
    case 502:
      return "BadGateway";
    case 503:
      return "ServiceUnavailable";
    default:
      return status >= 500 ? "InternalError" : "Error";
  }
}

std::string Query(const RecordedRequest& r, const std::string& key) {
  auto it = r.query.find(key);
  return it == r.query.end() || it->second.empty() ? std::string() : it->second.front();
}

// The whole value must be a number: for "12x" stoll reads two of three characters, so the result
// is empty. Text without a number or out of range makes stoll throw, which ends the same way.
std::optional<int64_t> QueryInt(const RecordedRequest& r, const std::string& key) {
  std::string v = Query(r, key);
  if (v.empty()) return int64_t{0};
  try {
    size_t used = 0;
    int64_t n = std::stoll(v, &used);
    if (used != v.size()) return std::nullopt;
    return n;
  } catch (...) {
    return std::nullopt;
  }
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

std::vector<std::string> SplitComma(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string part; std::getline(in, part, ',');) {
    part = Trim(part);
    if (!part.empty()) out.push_back(part);
  }
  return out;
}

// With 2500 entries, no "items" and token "1000", the page is [1000, 2000) and next is "2000";
// that token then gives [2000, 2500) and no next. A larger "items" is cut to the limit without an
// error.
std::optional<Page> PageOf(const RecordedRequest& r, size_t total, int64_t maxSize) {
  const int64_t most = maxSize > 0 ? maxSize : kPageSize;
  auto perPage = QueryInt(r, "items");
  auto offset = QueryInt(r, "pagination_token");
  if (!perPage || *perPage < 0 || !offset || *offset < 0) return std::nullopt;
  const size_t size = static_cast<size_t>(*perPage == 0 ? most : std::min(*perPage, most));
  Page p;
  // An offset past the end is clamped, giving an empty last page.
  p.from = std::min(static_cast<size_t>(*offset), total);
  p.to = std::min(p.from + size, total);
  if (p.to < total) p.next = std::to_string(p.to);
  return p;
}

}  // namespace morvelin::fake::platform
