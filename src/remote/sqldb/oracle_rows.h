// The replies of an Oracle query as our thin client reads them: the column
// descriptions, row data (with the bit vector that marks the columns a
// server left out because they repeat the row before) and the values of the
// column types it reads, turned into text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "remote/sqldb/tns_wire.h"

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
};

// The columns of a describe message (after its type byte); fails on a
// column count beyond the message or a type this client cannot read.
Result<std::vector<Column>> ReadDescribe(tns::Reader& r);

// The bit vector of a row header or bit vector message: a set bit is a
// column the next row sends; empty: every column is sent.
using BitVector = std::string;
void ReadRowHeader(tns::Reader& r, BitVector* bits);
void ReadBitVector(tns::Reader& r, size_t columns, BitVector* bits);

// One row of row data (after its type byte), in text; `previous` gives the
// values the bit vector leaves out.
using Row = std::vector<std::optional<std::string>>;
Result<Row> ReadRow(tns::Reader& r, const std::vector<Column>& columns, const BitVector& bits,
                    const Row* previous);

// A value of a column type as text: numbers in decimal, times in ISO 8601
// (with the fraction the column's scale holds, and the zone's offset when
// it has one), national text in UTF-8, RAW as its bytes.
Result<std::string> ValueText(const Column& c, std::string_view b);
Result<std::string> NumberText(std::string_view b);

}  // namespace morvelin::sqldb::oracle_rows
