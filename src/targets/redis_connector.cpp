#include "targets/redis_connector.h"

#include <algorithm>

#include "infra/types/text_ops.h"
#include "core/json.h"
#include "core/urlx.h"
#include "infra/http_ex/retry.h"
#include "targets/validate_params.h"

namespace morvelin::targets {

namespace {

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

std::string trimSpace(std::string_view s) {
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

Any valueOf(const redis_utils::Reply& r) {
  switch (r.kind) {
    case redis_utils::Reply::kNil:
      return Any(nullptr);
    case redis_utils::Reply::kInteger:
      return Any::Of(r.integer);
    case redis_utils::Reply::kArray: {
      AnyList list;
      list.reserve(r.elements.size());
      for (const auto& e : r.elements) list.push_back(valueOf(e));
      return Any::Of(std::move(list));
    }
    default:
      return Any::Of(r.str);
  }
}

}  // namespace

const std::set<std::string>& redisPairReplyCommands() {
  static const std::set<std::string> s{"HGETALL", "CONFIG"};
  return s;
}

std::string redisAddress(const types::DbTargetDetails& d) {
  if (d.DbHostName.find(':') != std::string::npos) return "[" + d.DbHostName + "]:" + d.DbPort;
  return d.DbHostName + ":" + d.DbPort;
}

bool isRedisPingNoPerm(const Error& err) {
  const std::string m = types::textops::ToLower(err.Message());
  return m.find("noperm") != std::string::npos && m.find("ping") != std::string::npos;
}

Result<std::shared_ptr<redis_utils::Conn>> NewRedisClient(const redis_utils::Ctx& ctx,
                                                           const types::DbTargetDetails& d) {
  redis_utils::ConnOptions o;
  o.address = redisAddress(d);
  o.username = d.DbUserName;
  o.password = d.DbPwd;
  if (d.SSLConnectionMode) {
    MORVELIN_TRY(pem, urlx::Base64StdDecode(d.SSLConnectionCertificate));
    std::string roots = http_ex::PemCertificates(pem);
    if (roots.empty()) return Fail("NewRedisClient(): failed to parse SSL connection certificate from pem format");
    o.tls = redis_utils::TLSConfig{.caPem = std::move(roots)};
  }
  auto conn = redis_utils::NewConn(std::move(o));
  auto pong = conn->Do(ctx, {"PING"});
  if (!pong && !isRedisPingNoPerm(pong.error())) {
    conn->Close();
    return Fail(pong.error());
  }
  return conn;
}

Result<void> validateRedisTargetAuth(const types::DbTargetDetails* d) {
  if (d == nullptr) return Fail("redis target details is required");
  MORVELIN_TRY_VOID(redisChecks(*d));
  MORVELIN_TRY(conn, NewRedisClient(redis_utils::Ctx::Background().WithTimeout(Seconds(10)), *d));
  conn->Close();
  return {};
}

std::vector<std::string> shellSplit(std::string_view text) {
  std::vector<std::string> words;
  std::string cur;
  bool single = false, dbl = false;
  for (char c : text) {
    if (c == '\'' && !dbl) {
      single = !single;
    } else if (c == '"' && !single) {
      dbl = !dbl;
    } else if (c == ' ' && !single && !dbl) {
      if (!cur.empty()) words.push_back(std::move(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) words.push_back(std::move(cur));
  return words;
}

std::vector<std::string> parseRedisCommand(std::string_view text) {
  const std::string t = trimSpace(text);
  if (t.empty()) return {};
  std::vector<std::string> arr;
  if (t.front() == '[' && json::Unmarshal(t, arr) && !arr.empty()) return arr;
  return shellSplit(t);
}

std::vector<RedisRow> convertRedisResult(const redis_utils::Reply& reply, bool pairMode) {
  std::vector<RedisRow> rows;
  if (reply.kind == redis_utils::Reply::kArray) {
    const auto& el = reply.elements;
    bool pairs = pairMode && !el.empty() && el.size() % 2 == 0;
    for (size_t i = 0; pairs && i < el.size(); i += 2) {
      pairs = el[i].kind == redis_utils::Reply::kString || el[i].kind == redis_utils::Reply::kStatus;
    }
    if (pairs) {
      RedisRow row;
      for (size_t i = 0; i < el.size(); i += 2) row[el[i].str] = valueOf(el[i + 1]);
      rows.push_back(std::move(row));
      return rows;
    }
    rows.reserve(el.size());
    for (size_t i = 0; i < el.size(); ++i) {
      rows.push_back(RedisRow{{"index", Any::Of(static_cast<int64_t>(i))}, {"value", valueOf(el[i])}});
    }
    return rows;
  }
  rows.push_back(RedisRow{{"result", valueOf(reply)}});
  return rows;
}

Result<std::vector<RedisRow>> RedisExecuteCommand(const redis_utils::Ctx& ctx, const types::DbTargetDetails& d,
                                                  std::string_view command, int maxRows, int64_t maxSize) {
  auto conn = NewRedisClient(ctx, d);
  if (!conn) return Fail(Wrapf(conn.error(), "failed to connect to Redis: {}"));
  struct Closer {
    redis_utils::Conn& c;
    ~Closer() { c.Close(); }
  } closer{**conn};
  std::vector<std::string> words = parseRedisCommand(command);
  if (words.empty()) return Fail(Wrapf(ErrInvalidUserPayload(), "{}: empty Redis command"));
  auto reply = (*conn)->Do(ctx, words);
  if (!reply) return Fail(Wrapf(reply.error(), "Redis command failed: {}"));
  std::vector<RedisRow> rows = convertRedisResult(*reply, redisPairReplyCommands().contains(upper(words[0])));
  int64_t size = 0;
  for (const auto& row : rows) {
    if (auto text = json::Marshal(row)) size += static_cast<int64_t>(text->size());
  }
  if (rows.size() > static_cast<size_t>(std::max(maxRows, 0))) {
    return Fail("result set exceeded maximum of {} rows", maxRows);
  }
  if (size > maxSize) return Fail("result set exceeded maximum size of {} bytes", maxSize);
  return rows;
}

}  // namespace morvelin::targets
