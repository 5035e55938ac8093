/*
 * Turns lines of text into checked JSON-RPC messages, builds the lines that go back, and moves
 * both over file descriptors. LineReader::Next cuts the input into lines, ParseMessage sorts a
 * line into a request, notification or response, or an error to send back, and LineWriter sends
 * what the Encode functions build. An incoming id passes through IdText, whose result serves both
 * as echo and as lookup key. A LineReader keeps its buffer and flags between calls without a lock,
 * so one thread reads at a time.
 */
#include "platform/mcp/jsonrpc.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <map>

#include "core/json.h"

namespace morvelin::mcp {
namespace {

BadMessage Bad(int code, std::string message, std::string id = "null") {
  return BadMessage{RpcError{code, std::move(message)}, std::move(id)};
}

// Null means the member is absent; a member written as JSON null gives a pointer to a nil value
// instead. The pointer lasts no longer than the map.
const Any* Member(const AnyMap& m, const char* key) {
  auto it = m.find(key);
  return it == m.end() ? nullptr : &it->second;
}

// A member's JSON text as it stands in the message, for the id, whose
// numbers must not pass through a double.
struct RawValue {
  std::string text;
  Result<void> UnmarshalJSON(std::string_view data) {
    text = std::string(data);
    return {};
  }
  Result<std::string> MarshalJSON() const { return text.empty() ? std::string("null") : text; }
};

}  // namespace

std::optional<std::string> MemberIdText(std::string_view json, const std::string& name) {
  std::map<std::string, RawValue> raw;
  if (!json::Unmarshal(json, raw)) return std::nullopt;
  auto it = raw.find(name);
  if (it == raw.end()) return std::nullopt;
  return IdText(it->second.text);
}

std::optional<std::string> IdText(std::string_view raw) {
  const size_t b = raw.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return std::nullopt;
  raw = raw.substr(b, raw.find_last_not_of(" \t\r\n") - b + 1);
  auto v = json::ParseAny(raw);
  if (!v) return std::nullopt;
  if (const auto* s = v->As<std::string>()) return json::QuoteString(*s);
  if (v->As<double>() == nullptr) return std::nullopt;
  int64_t n = 0;
  auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), n);
  // The end check refuses a partial read: for 1.5, from_chars stops at the point with n = 1, so
  // the text 1.5 is kept. 18446744073709551616 fails on ec instead.
  if (ec == std::errc() && end == raw.data() + raw.size()) return std::to_string(n);
  return std::string(raw);  // beyond 64 bits, or not whole: the number as it was written
}

std::string EncodeAny(const Any& v) {
  if (v.IsNil()) return "null";
  auto text = json::MarshalValue(v.Ptr(), v.Type());
  return text ? *text : "null";
}

std::expected<Message, BadMessage> ParseMessage(std::string_view line) {
  auto parsed = json::ParseAny(line);
  if (!parsed) return std::unexpected(Bad(kParseError, "Parse error"));
  const AnyMap* obj = parsed->As<AnyMap>();
  if (obj == nullptr) return std::unexpected(Bad(kInvalidRequest, "Invalid Request"));

  Message msg;
  // The members as written: ids are echoed, and looked for, exactly.
  std::map<std::string, RawValue> raw;
  const bool haveRaw = static_cast<bool>(json::Unmarshal(line, raw));
  const Any* id = Member(*obj, "id");
  // An id of null counts as no id, so with a method the message becomes a notification.
  bool hasId = id != nullptr && !id->IsNil();
  if (hasId) {
    std::optional<std::string> text;
    if (haveRaw) {
      if (auto it = raw.find("id"); it != raw.end()) text = IdText(it->second.text);
    }
    if (!text) return std::unexpected(Bad(kInvalidRequest, "Invalid Request"));
    msg.id = std::move(*text);
  } else {
    msg.id = "null";
  }

  const Any* version = Member(*obj, "jsonrpc");
  const std::string* v = version != nullptr ? version->As<std::string>() : nullptr;
  // The id is read before this check so that the refusal can carry it: version "1.0" with id 5 is
  // answered to 5.
  if (v == nullptr || *v != "2.0") return std::unexpected(Bad(kInvalidRequest, "Invalid Request", msg.id));

  if (const Any* method = Member(*obj, "method")) {
    const std::string* name = method->As<std::string>();
    if (name == nullptr || name->empty()) return std::unexpected(Bad(kInvalidRequest, "Invalid Request", msg.id));
    msg.method = *name;
    msg.kind = hasId ? Message::Kind::Request : Message::Kind::Notification;
    if (const Any* params = Member(*obj, "params")) {
      msg.params = *params;
      // Numbers in the decoded params are doubles, so an exact id inside them has to be read from
      // this text, as MemberIdText does.
      if (auto it = raw.find("params"); haveRaw && it != raw.end()) msg.paramsText = it->second.text;
    }
    return msg;
  }

  // A response (what a client reads).
  const Any* result = Member(*obj, "result");
  const Any* error = Member(*obj, "error");
  // A response needs an id and exactly one of the two members. Presence counts, not value:
  // "result":null alone is accepted, while "result":1 beside "error":null is refused.
  if (!hasId || (result == nullptr) == (error == nullptr)) {
    return std::unexpected(Bad(kInvalidRequest, "Invalid Request", msg.id));
  }
  msg.kind = Message::Kind::Response;
  if (result != nullptr) {
    msg.result = *result;
  } else {
    const AnyMap* e = error->As<AnyMap>();
    if (e == nullptr) return std::unexpected(Bad(kInvalidRequest, "Invalid Request", msg.id));
    RpcError re;
    if (const Any* code = Member(*e, "code"); code != nullptr && code->As<double>() != nullptr) {
      re.code = static_cast<int>(*code->As<double>());
    }
    if (const Any* text = Member(*e, "message"); text != nullptr && text->As<std::string>() != nullptr) {
      re.message = *text->As<std::string>();
    }
    msg.error = std::move(re);
  }
  return msg;
}

// The id and the result go in unescaped, so both must already be JSON text, without a raw line
// break, which would split the message in two.
std::string EncodeResult(std::string_view id, std::string_view resultJson) {
  std::string out = R"({"jsonrpc":"2.0","id":)";
  out.append(id).append(R"(,"result":)").append(resultJson).append("}");
  return out;
}

std::string EncodeError(std::string_view id, int code, std::string_view message) {
  std::string out = R"({"jsonrpc":"2.0","id":)";
  out.append(id)
      .append(R"(,"error":{"code":)")
      .append(std::to_string(code))
      .append(R"(,"message":)")
      .append(json::QuoteString(message))
      .append("}}");
  return out;
}

std::string EncodeRequest(std::string_view id, std::string_view method, std::string_view paramsJson) {
  std::string out = R"({"jsonrpc":"2.0","id":)";
  out.append(id).append(R"(,"method":)").append(json::QuoteString(method));
  if (!paramsJson.empty()) out.append(R"(,"params":)").append(paramsJson);
  return out.append("}");
}

std::string EncodeNotification(std::string_view method, std::string_view paramsJson) {
  std::string out = R"({"jsonrpc":"2.0","method":)";
  out.append(json::QuoteString(method));
  if (!paramsJson.empty()) out.append(R"(,"params":)").append(paramsJson);
  return out.append("}");
}

// Each pass tries the buffer first and polls only when it has nothing to return, so lines that
// came in one read are handed out by later calls without waiting, even after a wake. The deadline
// is fixed once, so retries do not extend it.
std::expected<LineReader::Line, LineReader::End> LineReader::Next(std::optional<std::chrono::milliseconds> timeout) {
  auto deadline = timeout ? std::optional(std::chrono::steady_clock::now() + *timeout) : std::nullopt;
  for (;;) {
    if (size_t nl = buf_.find('\n'); nl != std::string::npos) {
      Line line;
      line.text = buf_.substr(0, nl);
      buf_.erase(0, nl + 1);
      if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
      if (discarding_) {
        discarding_ = false;
        continue;  // the rest of a line already returned cut off
      }
      if (line.text.size() > maxLine_) {
        line.text.resize(maxLine_);
        line.truncated = true;
      }
      return line;
    }
    // Too long with no newline yet: with a limit of 10 and 25 bytes buffered, the first 10 are
    // returned, the other 15 dropped, and discarding_ makes later passes drop the rest up to the
    // newline.
    if (buf_.size() >= maxLine_ && !discarding_) {
      Line line{buf_.substr(0, maxLine_), true};
      buf_.clear();
      discarding_ = true;
      return line;
    }
    if (discarding_) buf_.clear();
    if (eof_) {
      if (buf_.empty() || discarding_) return std::unexpected(End::Eof);
      Line line{std::move(buf_), false};  // a last line without its newline
      buf_.clear();
      return line;
    }

    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    int n = wakeFd_ >= 0 ? 2 : 1;
    int wait = -1;
    if (deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::unexpected(End::TimedOut);
      wait = static_cast<int>(left.count());
    }
    int r = ::poll(fds, n, wait);
    if (r < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(End::Failed);
    }
    if (r == 0) return std::unexpected(End::TimedOut);
    // The wake is looked at before the input and wins when both are ready. Its byte is not read
    // here, so later calls that reach poll end the same way.
    if (n == 2 && (fds[1].revents & (POLLIN | POLLHUP)) != 0) return std::unexpected(End::Woken);
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    char chunk[65536];
    ssize_t got = ::read(fd_, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return std::unexpected(End::Failed);
    }
    if (got == 0) {
      // The next pass returns an unfinished last line, if there is one; the call after that finds
      // the buffer empty and reports Eof.
      eof_ = true;
      continue;
    }
    buf_.append(chunk, static_cast<size_t>(got));
  }
}

Result<void> LineWriter::WriteLine(std::string_view line, int* writeError) {
  std::string data;
  data.reserve(line.size() + 1);
  data.append(line).push_back('\n');
  // Held until the last byte is out: a write may take only part of the data, and another thread's
  // line could land in between.
  std::lock_guard lock(mu_);
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      if (writeError != nullptr) *writeError = err;
      return Fail("write: {}", std::strerror(err));
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

}  // namespace morvelin::mcp
