// The replies of an Oracle query as our thin client reads them: the column
// descriptions, row data (with the bit vector that marks the columns a
// server left out because they repeat the row before) and the values of the
// column types it reads, turned into text. A LOB comes in the row data as a
// locator with its length; the driver reads its contents with LOB calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "remote/sqldb/oracle/tns_wire.h"

namespace morvelin::sqldb::oracle_rows {

// Column types.
inline constexpr uint8_t kVarchar = 1, kNumber = 2, kLong = 8, kRowid = 11, kDate = 12, kRaw = 23,
                         kLongRaw = 24, kChar = 96, kBinaryFloat = 100, kBinaryDouble = 101, kClob = 112,
                         kBlob = 113, kTimestamp = 180, kTimestampTz = 181, kTimestampLtz = 231;
// Character set forms: the database's character set and the national one.
inline constexpr uint8_t kFormImplicit = 1, kFormNational = 2;
// The field version of the two-task values this client asks for.
inline constexpr uint8_t kFieldVersion = 8;
// Message types of a query's replies.
inline constexpr uint8_t kMsgRowHeader = 6, kMsgRowData = 7, kMsgDescribeInfo = 16, kMsgBitVector = 21;

struct Column {
  std::string name;
  uint8_t type = 0;
  uint8_t csfrm = 0;
  int8_t precision = 0;
  int8_t scale = 0;
  uint16_t charset = 0;
  uint32_t bufferSize = 0;
};
inline bool IsLob(uint8_t type) { return type == kClob || type == kBlob; }

// The columns of a describe message (after its type byte); fails on a
// column count beyond the message.
Result<std::vector<Column>> ReadDescribe(tns::Reader& r);
// Fails when a column is of a type this client cannot read.
Result<void> CheckReadable(const std::vector<Column>& columns);

// The bit vector of a row header or bit vector message: a set bit is a
// column the next row sends; empty: every column is sent.
using BitVector = std::string;
void ReadRowHeader(tns::Reader& r, BitVector* bits);
void ReadBitVector(tns::Reader& r, size_t columns, BitVector* bits);

// A value of row data as the server sent it: its bytes (nullopt: NULL) or,
// for a LOB, its locator and its length (in characters for a CLOB).
struct RawValue {
  std::optional<std::string> bytes;
  uint64_t lobLength = 0;
  bool operator==(const RawValue&) const = default;
};
using RawRow = std::vector<RawValue>;
// One row of row data (after its type byte); `previous` gives the values
// the bit vector leaves out.
Result<RawRow> ReadRow(tns::Reader& r, const std::vector<Column>& columns, const BitVector& bits,
                       const RawRow* previous);
using Row = std::vector<std::optional<std::string>>;

// Where a LOB locator says how the LOB's characters are stored: set, in a
// varying-width character set, which reads return as UTF-16.
inline constexpr size_t kLocatorFlags3 = 6;
inline constexpr uint8_t kLocatorVarLengthCharset = 0x80;
// Whether reads of this LOB return UTF-16 (a national-character CLOB, or
// one its locator says so of).
bool LobIsUtf16(const Column& c, std::string_view locator);
// UTF-16, high byte first, as UTF-8; a lone surrogate becomes U+FFFD.
Result<std::string> Utf16Text(std::string_view b);

// A value of a column type as text: numbers in decimal, times in ISO 8601
// (with the fraction the column's scale holds, and the zone's offset when
// it has one), national text in UTF-8, RAW as its bytes.
Result<std::string> ValueText(const Column& c, std::string_view b);
Result<std::string> NumberText(std::string_view b);

}  // namespace morvelin::sqldb::oracle_rows
