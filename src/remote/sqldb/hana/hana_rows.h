// The result sets of the HANA protocol as the connector reads them: the
// column descriptions of a result set's metadata, the length of each value
// in a row, and each value in the form a caller keeps (exact digits for
// integers and decimals, RFC 3339 text in UTC for times with the fraction
// digits of their type, UTF-8 text, bytes).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "remote/sqldb/driver.h"
#include "remote/sqldb/hana/hana_wire.h"

namespace morvelin::sqldb::hana {

struct Column {
  std::string name;  // the display name (the select list's alias)
  int8_t type = 0;
  int16_t fraction = 0;
  int16_t length = 0;
};

// The columns of a result set's metadata part, or an error naming the
// first column of a type this client does not read.
Result<std::vector<Column>> ParseResultSetMetadata(const Part& part);

// The bytes the value of `column` at data[at] takes.
Result<size_t> CellSize(const Column& column, std::string_view data, size_t at);

// A value read from a row, with its kind.
using Value = sqldb::Value;

// A LOB value's descriptor and the part of its data the row carried.
struct Lob {
  int8_t type = 0;
  bool null = false, last = true;
  int64_t charLength = 0, byteLength = 0;
  std::string locator;  // 8 bytes
  std::string data;
};
bool IsLob(int8_t type);
Result<Lob> ParseLob(std::string_view cell);

// The value of a cell of any type but a LOB.
Result<Value> DecodeValue(const Column& column, std::string_view cell);

// A read-LOB request for `length` more units (characters of a character
// LOB, bytes of a BLOB) from `offset` (1 is the first), and the reply's
// data.
std::string ReadLobRequest(std::string_view locator, int64_t offset, int32_t length);
struct LobChunk {
  bool last = true;
  std::string data;
};
Result<LobChunk> ParseReadLobReply(const Part& part);

}  // namespace morvelin::sqldb::hana
