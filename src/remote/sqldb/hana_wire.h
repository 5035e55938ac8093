// The framing of the HANA SQL command network protocol that the connector
// uses (little-endian throughout): the initialisation exchange, messages of
// one segment, parts, and the length-prefixed field lists of the
// authentication parts. Shared with the tests' server side.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace morvelin::sqldb::hana {

// Message types of request segments.
inline constexpr int8_t kExecuteDirect = 2;
inline constexpr int8_t kAuthenticate = 65;
inline constexpr int8_t kConnect = 66;
inline constexpr int8_t kDisconnect = 77;
// Segment kinds.
inline constexpr int8_t kSegmentRequest = 1;
inline constexpr int8_t kSegmentReply = 2;
inline constexpr int8_t kSegmentError = 5;
// Part kinds.
inline constexpr int8_t kPartCommand = 3;
inline constexpr int8_t kPartError = 6;
inline constexpr int8_t kPartAuthentication = 33;

inline constexpr size_t kInitRequestSize = 14;
inline constexpr size_t kInitReplySize = 8;

class ByteStream {
 public:
  virtual ~ByteStream() = default;
  virtual bool Write(std::string_view data) = 0;
  virtual bool Read(char* out, size_t n) = 0;  // exactly n bytes
};

struct Part {
  int8_t kind = 0;
  int16_t arguments = 1;
  std::string data;
};

struct Message {
  int64_t sessionId = 0;
  int8_t segmentKind = kSegmentRequest;
  int8_t messageType = 0;   // requests
  int16_t functionCode = 0; // replies
  std::vector<Part> parts;
  const Part* Find(int8_t kind) const {
    for (const auto& p : parts) {
      if (p.kind == kind) return &p;
    }
    return nullptr;
  }
};

// The client's initialisation request and the server's reply.
std::string InitRequest();
std::string InitReply();
// Sends the initialisation request and reads the reply.
Result<void> Handshake(ByteStream& s);

std::string EncodeFields(const std::vector<std::string>& fields);
Result<std::vector<std::string>> DecodeFields(std::string_view data);
// An error part: code, position, text length, level, SQL state, text.
std::string EncodeError(int32_t code, std::string_view text);

bool WriteMessage(ByteStream& s, const Message& m, int32_t packetCount);
Result<Message> ReadMessage(ByteStream& s);
// Writes a request and reads its reply; an error segment becomes
// "SQL Error <code> - <text>".
Result<Message> RoundTrip(ByteStream& s, const Message& request, int32_t packetCount);

}  // namespace morvelin::sqldb::hana
