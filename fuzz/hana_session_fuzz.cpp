// Fuzzes our HANA connection as a whole over a server scripted from the
// input: the login, then one call whose result is read to its end, so that
// the stateful readers run as on a socket: the fetches of further rows
// (`Next`'s loop) and the reads of each LOB's rest go out, and each reply
// is the next message of the input. Input: a byte of choices (the call,
// the caller's limits, the longest LOB read), then what the server sends in
// turn: the 8 bytes of the initialisation reply, the authentication
// challenge, the connect reply, the call's replies. Whatever the bytes, the
// call ends (each reply costs bytes of the input), never reads past them,
// keeps to the caller's limits and holds no value the input could not
// have carried.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "remote/sqldb/driver.h"
#include "remote/sqldb/hana/hana.h"
#include "remote/sqldb/hana/hana_wire.h"
#include "remote/sqldb/read_limits.h"

using namespace morvelin::sqldb;

namespace {

// The longest text a value of a fixed-size type reads as: a decimal's
// exact digits, up to 38 of them with an exponent of up to 6,111 zeros
// before the point or 6,176 places after it, with its sign and point.
constexpr size_t kLongestFixedText = 6176 + 38 + 3;

// Text and bytes (LOBs among them, however their reads went) come from the
// input and are never longer; the other kinds are written from a few bytes.
void CheckValue(const Value& v, size_t inputSize) {
  const bool carried = v.kind == ValueKind::Text || v.kind == ValueKind::Bytes;
  if (v.text.size() > inputSize + (carried ? 0 : kLongestFixedText)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t choices = data[0];
  const std::string_view script(reinterpret_cast<const char*>(data + 1), size - 1);
  ReadLimits limits;
  if (choices & 0x04) limits.maxRows = 3;
  if (choices & 0x08) limits.maxBytes = 256;
  SetMaxLobBytesForTests(choices & 0x10 ? 64 : 0);

  auto connector = HanaConnector::New("hdb://SYSTEM:secret@127.0.0.1:30015");
  if (!connector) __builtin_trap();
  connector->SetLimits(limits);
  auto conn = connector->Open(std::make_unique<hana::BytesStream>(script));
  if (!conn) {
    if (conn.error().Message().empty()) __builtin_trap();
    return 0;
  }
  std::string err;
  switch (choices & 0x03) {
    case 0: {  // a query read whole, every value as its text
      Rows rows;
      const bool ok = (*conn)->Query("SELECT * FROM T", &rows, &err);
      if (!ok && err.empty()) __builtin_trap();
      // One row past a limit ends the read.
      if (limits.maxRows > 0 && rows.values.size() > limits.maxRows + 1) __builtin_trap();
      size_t bytes = 0, lastRow = 0;
      for (const auto& row : rows.values) {
        if (row.size() != rows.columns.size()) __builtin_trap();
        lastRow = 0;
        for (const auto& v : row) {
          if (v && v->size() > size + kLongestFixedText) __builtin_trap();
          lastRow += v ? v->size() : 0;
        }
        bytes += lastRow;
      }
      if (limits.maxBytes > 0 && bytes - lastRow > limits.maxBytes) __builtin_trap();
      break;
    }
    case 1: {  // a query taken row by row, each value in its form
      StatementContext ctx;
      auto rows = (*conn)->QueryRows(ctx, "SELECT * FROM T", &err);
      if (rows == nullptr) {
        if (err.empty()) __builtin_trap();
        break;
      }
      std::vector<std::string> names;
      if (!rows->Columns(&names, &err)) break;
      ValueRow row;
      while (rows->Next(&err)) {
        if (!rows->Scan(&row, &err)) break;
        if (row.size() != names.size()) __builtin_trap();
        for (const auto& v : row) CheckValue(v, size);
      }
      break;
    }
    case 2: {  // a statement that changes rows
      int64_t affected = 0;
      if (!(*conn)->Exec("UPDATE T SET A = 1", &affected, &err) && err.empty()) __builtin_trap();
      break;
    }
    default:
      if (!(*conn)->Ping(&err) && err.empty()) __builtin_trap();
      break;
  }
  return 0;
}
