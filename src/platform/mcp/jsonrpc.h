// Newline-delimited JSON-RPC 2.0: one message per line, for the MCP server
// (and any MCP client) on a pair of pipes.
//
//   LineReader in(0, wakeFd);
//   while (auto line = in.Next()) { ... Parse(*line) ... }
//   LineWriter out(1);
//   out.WriteLine(EncodeResult(msg.id, "{}"));
//
// Ids are kept as their JSON text, so an answer carries the id the peer
// sent: a string as a string, an integer of 64 bits as that integer, and a
// larger number as the text it was written with (it never passes through a
// double, which would round it).
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/any.h"
#include "core/error.h"

namespace morvelin::mcp {

// The JSON-RPC error codes this layer answers with.
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;

struct RpcError {
  int code = 0;
  std::string message;
};

struct Message {
  enum class Kind { Request, Notification, Response };
  Kind kind = Kind::Request;
  std::string id;      // JSON text of the id ("null" when absent)
  std::string method;  // requests and notifications
  Any params;          // decoded "params", nothing when absent
  std::string paramsText;  // "params" as written (empty when absent)
  Any result;          // responses
  std::optional<RpcError> error;  // responses
};

// A line that is no JSON-RPC 2.0 message: the error to answer with, and the
// id to answer to (JSON text, "null" when it could not be read).
struct BadMessage {
  RpcError error;
  std::string id = "null";
};

// Reads one line (without its line ending). A batch (a JSON array) is
// refused as an invalid request.
std::expected<Message, BadMessage> ParseMessage(std::string_view line);

// The JSON text an answer gives an id written as `raw` (a JSON string or
// number); nothing for any other value.
std::optional<std::string> IdText(std::string_view raw);

// The JSON text an answer gives the id held by member `name` of the object
// written as `json` (an id as IdText reads it); nothing when the member is
// absent or no id.
std::optional<std::string> MemberIdText(std::string_view json, const std::string& name);

// The JSON text of a decoded value (compact).
std::string EncodeAny(const Any& v);

// Whole lines, without the trailing newline (LineWriter adds it).
std::string EncodeResult(std::string_view id, std::string_view resultJson);
std::string EncodeError(std::string_view id, int code, std::string_view message);
std::string EncodeRequest(std::string_view id, std::string_view method, std::string_view paramsJson);
std::string EncodeNotification(std::string_view method, std::string_view paramsJson);

// Reads lines from a file descriptor. Next waits for a whole line; it
// returns nothing at the end of input, after the wake descriptor becomes
// readable (the caller's stop), or when the time-out (if any) runs out.
// A line longer than the limit is cut off: its rest is discarded and Next
// returns the first limit bytes with `truncated` set.
class LineReader {
 public:
  static constexpr size_t kDefaultMaxLine = 64u << 20;

  explicit LineReader(int fd, int wakeFd = -1, size_t maxLine = kDefaultMaxLine)
      : fd_(fd), wakeFd_(wakeFd), maxLine_(maxLine) {}

  struct Line {
    std::string text;
    bool truncated = false;
  };
  enum class End { Eof, Woken, TimedOut, Failed };

  std::expected<Line, End> Next(std::optional<std::chrono::milliseconds> timeout = std::nullopt);

 private:
  int fd_;
  int wakeFd_;
  size_t maxLine_;
  std::string buf_;
  bool discarding_ = false;
  bool eof_ = false;
};

// Writes whole lines, one writer at a time.
class LineWriter {
 public:
  explicit LineWriter(int fd) : fd_(fd) {}
  // On failure, `writeError` (when given) gets the error of the write that
  // failed.
  Result<void> WriteLine(std::string_view line, int* writeError = nullptr);

 private:
  int fd_;
  std::mutex mu_;
};

}  // namespace morvelin::mcp
