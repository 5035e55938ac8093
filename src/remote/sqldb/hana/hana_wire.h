// The framing of the HANA SQL command network protocol that the connector
// uses (little-endian throughout): the initialisation exchange, messages of
// one segment, parts, the length-prefixed field lists of the authentication
// parts, the connect options, the calendar of the date types and the CESU-8
// form of text.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "remote/sqldb/driver.h"

namespace morvelin::sqldb::hana {

// Message types of request segments.
inline constexpr int8_t kExecuteDirect = 2;
inline constexpr int8_t kReadLob = 16;
inline constexpr int8_t kAuthenticate = 65;
inline constexpr int8_t kConnect = 66;
inline constexpr int8_t kCloseResultSet = 69;
inline constexpr int8_t kFetchNext = 71;
inline constexpr int8_t kDisconnect = 77;
// Function codes of reply segments.
inline constexpr int16_t kFunctionDDL = 1;
inline constexpr int16_t kFunctionInsert = 2;
inline constexpr int16_t kFunctionUpdate = 3;
inline constexpr int16_t kFunctionDelete = 4;
inline constexpr int16_t kFunctionSelect = 5;
inline constexpr int16_t kFunctionFetch = 10;
inline constexpr int16_t kFunctionConnect = 14;
inline constexpr int16_t kFunctionReadLob = 16;
// Segment kinds.
inline constexpr int8_t kSegmentRequest = 1;
inline constexpr int8_t kSegmentReply = 2;
inline constexpr int8_t kSegmentError = 5;
// Part kinds.
inline constexpr int8_t kPartCommand = 3;
inline constexpr int8_t kPartResultSet = 5;
inline constexpr int8_t kPartError = 6;
inline constexpr int8_t kPartRowsAffected = 12;
inline constexpr int8_t kPartResultSetId = 13;
inline constexpr int8_t kPartReadLobRequest = 17;
inline constexpr int8_t kPartReadLobReply = 18;
inline constexpr int8_t kPartAuthentication = 33;
inline constexpr int8_t kPartConnectOptions = 42;
inline constexpr int8_t kPartFetchSize = 45;
inline constexpr int8_t kPartResultSetMetadata = 48;
// Part attributes.
inline constexpr int8_t kAttrLastPacket = 1;
inline constexpr int8_t kAttrNextPacket = 2;
inline constexpr int8_t kAttrResultSetClosed = 16;
// Connect options.
inline constexpr int8_t kOptionDataFormatVersion2 = 23;
// Type codes of values.
inline constexpr int8_t kTinyInt = 1, kSmallInt = 2, kInt = 3, kBigInt = 4, kDecimal = 5, kReal = 6, kDouble = 7,
                        kChar = 8, kVarChar = 9, kNChar = 10, kNVarChar = 11, kBinary = 12, kVarBinary = 13,
                        kDate = 14, kTime = 15, kTimestamp = 16, kClob = 25, kNClob = 26, kBlob = 27,
                        kBoolean = 28, kString = 29, kNString = 30, kBString = 33, kSmallDecimal = 47,
                        kText = 51, kShortText = 52, kAlphanum = 55, kLongDate = 61, kSecondDate = 62,
                        kDayDate = 63, kSecondTime = 64, kFixed16 = 76, kFixed8 = 81, kFixed12 = 82;
// Options of a LOB value.
inline constexpr int8_t kLobNull = 1, kLobDataIncluded = 2, kLobLastData = 4;
// The NULL values of the date types counted from 0001-01-01.
inline constexpr int64_t kLongDateNull = 3155380704000000001, kSecondDateNull = 315538070401;
inline constexpr int32_t kDayDateNull = 3652062, kSecondTimeNull = 86402;

inline constexpr size_t kInitRequestSize = 14;
inline constexpr size_t kInitReplySize = 8;

class ByteStream {
 public:
  virtual ~ByteStream() = default;
  virtual bool Write(std::string_view data) = 0;
  virtual bool Read(char* out, size_t n) = 0;  // exactly n bytes
  // Waits until a read would find bytes (or the stream's end, which the
  // read then reports); false once ctx ends first. Bytes in memory are
  // there at once.
  virtual bool WaitReadable(const StatementContext&) { return true; }
  // Ends the connection, so that the server stops the statement.
  virtual void Close() {}
};

// Reads the bytes given (a message kept, the tests' and the fuzz target's
// replies) and drops what is written.
class BytesStream final : public ByteStream {
 public:
  explicit BytesStream(std::string_view in) : in_(in) {}
  bool Write(std::string_view) override { return true; }
  bool Read(char* out, size_t n) override {
    if (n > in_.size() - at_) return false;
    in_.copy(out, n, at_);
    at_ += n;
    return true;
  }

 private:
  std::string_view in_;
  size_t at_ = 0;
};

struct Part {
  int8_t kind = 0;
  int16_t arguments = 1;
  std::string data;
  int8_t attributes = 0;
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

// The client's initialisation request.
std::string InitRequest();
// Sends the initialisation request and reads the reply.
Result<void> Handshake(ByteStream& s);

std::string EncodeFields(const std::vector<std::string>& fields);
// The client proof inside the connect request's authentication fields: a
// list of one field whose count the servers read big-endian (0x00 0x01).
std::string EncodeProof(std::string_view proof);
Result<std::vector<std::string>> DecodeFields(std::string_view data);

// Connect options: option id, type code, value (an integer option is an
// INT, a text one a STRING). Only the INT, BOOLEAN and STRING options the
// connector uses are read; others are skipped by their type.
struct ConnectOption {
  int8_t id = 0;
  int8_t type = kInt;
  int64_t number = 0;
  std::string text;
};
std::string EncodeConnectOptions(const std::vector<ConnectOption>& options);
Result<std::vector<ConnectOption>> DecodeConnectOptions(const Part& part);

// The date of a day of the date types, counted from 0001-01-01 (day 0) in
// the calendar the server keeps: Julian before 1582-10-15, Gregorian from
// then.
void CivilDate(int64_t dayIndex, int* year, int* month, int* day);

// Text travels as CESU-8: a character outside the basic plane as its two
// UTF-16 surrogates, each in three bytes. Malformed input fails; read
// back, a lone surrogate is U+FFFD (the rule of utf16::Rune).
Result<std::string> Utf8ToCesu8(std::string_view utf8);
Result<std::string> Cesu8ToUtf8(std::string_view cesu8);
// Characters as the server counts them in a character LOB (a surrogate
// pair counts twice).
size_t Cesu8Chars(std::string_view cesu8);

template <class T>
T Load(std::string_view in, size_t at) {
  T v;
  std::memcpy(&v, in.data() + at, sizeof(T));  // the protocol and the host are little-endian
  return v;
}
template <class T>
void Store(std::string& out, T v) {
  char b[sizeof(T)];
  std::memcpy(b, &v, sizeof(T));
  out.append(b, sizeof(T));
}

bool WriteMessage(ByteStream& s, const Message& m, int32_t packetCount);
Result<Message> ReadMessage(ByteStream& s);
// A reply as it was read, or its error segment as
// "SQL Error <code> - <text>".
Result<Message> CheckReply(Message reply);
// Writes a request and reads its reply (CheckReply).
Result<Message> RoundTrip(ByteStream& s, const Message& request, int32_t packetCount);

}  // namespace morvelin::sqldb::hana
