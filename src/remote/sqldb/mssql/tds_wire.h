// Messages of the SQL Server wire protocol (TDS 7.4) that our own client
// speaks on the road that logs in with an access token: the packet framing,
// the pre-login exchange, the LOGIN7 record with the federated
// authentication feature, and the token stream of a reply with its rows as
// text. Pure functions over bytes: the socket and TLS live in tds_client.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "remote/sqldb/driver.h"
#include "remote/sqldb/read_limits.h"

namespace morvelin::sqldb::tds {

// Packet types.
inline constexpr uint8_t kSqlBatch = 0x01, kReply = 0x04, kAttention = 0x06, kLogin7 = 0x10, kPrelogin = 0x12;
// Packet status: the last packet of a message.
inline constexpr uint8_t kEndOfMessage = 0x01;
inline constexpr size_t kHeaderSize = 8;
// The packet size we ask for and send with.
inline constexpr uint32_t kPacketSize = 4096;
// A reply larger than this is refused before it is read further, and a
// reply's rows may not take more than kMaxDecoded bytes as text.
inline constexpr size_t kMaxReply = size_t{64} << 20;
inline constexpr size_t kMaxDecoded = size_t{256} << 20;

// Pre-login encryption values.
inline constexpr uint8_t kEncryptOff = 0, kEncryptOn = 1, kEncryptNotSupported = 2, kEncryptRequired = 3;

// The packets of one message of `type`, each at most packetSize bytes with
// its header; the last one carries kEndOfMessage.
std::string Frame(uint8_t type, std::string_view payload, size_t packetSize = kPacketSize);

// The 8-byte packet header: type, status and total length.
struct PacketHeader {
  uint8_t type = 0, status = 0;
  uint16_t length = 0;
};
PacketHeader ParseHeader(const char* h);

// The client's pre-login: version, encryption on, no instance, no MARS, and
// the federated-authentication flag.
std::string PreloginRequest();
struct PreloginReply {
  uint8_t encryption = kEncryptNotSupported;
  bool fedAuthRequired = false;
  std::string nonce;  // 32 bytes when the server sent one, else empty
};
Result<PreloginReply> ParsePrelogin(std::string_view payload);

// A LOGIN7 record that signs in with an access token (the security-token
// workflow of the federated-authentication feature); no user or password.
struct Login7 {
  std::string hostName;    // this machine
  std::string serverName;  // the server as dialled
  std::string database;    // "" for the login's default
  std::string appName = "morvelin";
  std::string token;       // UTF-8, sent as UTF-16LE
  bool fedAuthEcho = false;  // the server's pre-login asked for it
  std::string nonce;         // the server's pre-login nonce, sent back after the token
};
std::string Login7Message(const Login7& login);

// A SQL batch with its one ALL_HEADERS entry (no transaction).
std::string SqlBatchMessage(std::string_view sql);

// UTF-16LE of UTF-8 text (invalid bytes become U+FFFD), and back.
std::string Utf16(std::string_view utf8);
std::string Utf8(std::string_view utf16le);

struct ServerMessage {
  int32_t number = 0;
  uint8_t state = 0, severity = 0;
  std::string text;
};

// The kind of a column's values by its type byte: integers, bit, real and
// float, decimal, numeric and money, the date and time types, the binary
// types; text for every other (a variant's base type is known per value).
ValueKind KindOfType(uint8_t type);

// What one reply says. Rows are those of the first result set, each value
// as text (nullopt: NULL), with each column's kind.
struct Reply {
  bool loginAck = false;
  uint32_t tdsVersion = 0;
  bool fedAuthAck = false;
  std::optional<std::string> database;  // the database now in use
  uint32_t packetSize = 0;              // 0: unchanged
  struct Route {
    std::string server;
    uint16_t port = 0;
  };
  std::optional<Route> routing;
  std::vector<ServerMessage> errors;
  bool hasResult = false;
  std::vector<std::string> columns;
  std::vector<ValueKind> kinds;
  std::vector<std::vector<std::optional<std::string>>> rows;
  int64_t affected = 0;  // rows counted by the DONE tokens
};

// Reads a whole reply's token stream; "malformed reply: ..." names what was
// wrong. Lengths are checked against the bytes present before anything is
// allocated for them.
Result<Reply> ParseReply(std::string_view data);

// A reply read as its packets come, the rows of its first result set
// handed over one by one (the other tokens as ParseReply reads them); a
// row may take at most kMaxReply bytes on the wire. A long value's pieces
// go straight into its text, so no more than a packet of the wire is held
// beside it. With a byte limit (limits.maxBytes), the first result set's
// values are read only until their text passes it: the value under way
// then ends there (at most a packet past the limit), its row's later
// values are left NULL, and that row is the last handed over (NextRow
// fails after it): the caller, whose limit the row passes, refuses it.
//
//   ReplyReader reply([&](std::string* buf) { return readPacketInto(buf); });
//   reply.Start();                          // up to the columns
//   while (auto row = reply.NextRow(); row && *row) use(**row);
class ReplyReader {
 public:
  // Appends the payload of the message's next packet to *buf: true when it
  // was the last, false when it was not, an error when it cannot be read
  // (the reader then fails with kPullFailed, and the puller knows why).
  using NextPacket = std::function<Result<bool>(std::string* buf)>;
  static constexpr const char* kPullFailed = "the reply could not be read";

  explicit ReplyReader(NextPacket next, ReadLimits limits = {});
  ~ReplyReader();
  ReplyReader(const ReplyReader&) = delete;
  ReplyReader& operator=(const ReplyReader&) = delete;

  // Reads up to the first result set's columns, or the whole reply when it
  // has none.
  Result<void> Start();
  // What the reply said so far: its columns and kinds, errors, counts.
  const Reply& Head() const;
  // The next row of the first result set; nullopt once the reply has been
  // read to its end.
  Result<std::optional<std::vector<std::optional<std::string>>>> NextRow();

 private:
  struct State;
  Error shortReason(const Error& parseError) const;
  std::unique_ptr<State> state_;
};

}  // namespace morvelin::sqldb::tds
