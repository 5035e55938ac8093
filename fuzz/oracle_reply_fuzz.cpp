// Fuzzes the readers of an Oracle server's replies: packet framing, the
// error message, a query's describe message and rows with their bit
// vectors (LOB locators among them), and the values of each column type. Input: a selector byte, then
// the reply bytes. Whatever the bytes, the readers return a value or an
// error and never read past the input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "remote/sqldb/oracle/oracle_rows.h"
#include "remote/sqldb/oracle/tns_wire.h"

using namespace morvelin::sqldb;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t selector = data[0];
  std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (selector % 4) {
    case 0: {  // framing: a packet read from the bytes
      size_t at = 0;
      auto p = tns::ReadPacket(
          [&](char* out, size_t n) {
            if (n > in.size() - at) return false;
            in.copy(out, n, at);
            at += n;
            return true;
          },
          selector & 0x80);
      if (p && p->payload.size() + 8 > size) __builtin_trap();  // nothing the input did not hold
      break;
    }
    case 1: {  // the error message
      tns::Reader r(in);
      const tns::CallError e = tns::ReadError(r);
      if (e.message.size() > in.size()) __builtin_trap();
      break;
    }
    case 2: {  // a describe message, then row data and bit vectors
      tns::Reader r(in);
      auto columns = oracle_rows::ReadDescribe(r);
      if (!columns || !r.ok()) break;
      oracle_rows::BitVector bits;
      oracle_rows::RawRow previous;
      while (r.ok() && !r.done()) {
        const uint8_t type = r.U8();
        if (type == oracle_rows::kMsgRowHeader) {
          oracle_rows::ReadRowHeader(r, &bits);
        } else if (type == oracle_rows::kMsgBitVector) {
          oracle_rows::ReadBitVector(r, columns->size(), &bits);
        } else {
          auto row = oracle_rows::ReadRow(r, *columns, bits, previous.empty() ? nullptr : &previous);
          if (!row) break;
          if (r.ok()) {
            if (row->size() != columns->size()) __builtin_trap();
            for (size_t i = 0; i < row->size(); ++i) {
              const auto& v = (*row)[i];
              if (v.bytes && v.bytes->size() > in.size()) __builtin_trap();  // nothing the input did not hold
              if (v.bytes && !oracle_rows::IsLob((*columns)[i].type)) (void)oracle_rows::ValueText((*columns)[i], *v.bytes);
            }
            previous = std::move(*row);
          }
          bits.clear();
        }
      }
      break;
    }
    default: {  // one value of each column type
      for (uint8_t type : {oracle_rows::kNumber, oracle_rows::kDate, oracle_rows::kTimestamp,
                           oracle_rows::kTimestampTz, oracle_rows::kBinaryFloat, oracle_rows::kBinaryDouble,
                           oracle_rows::kVarchar, oracle_rows::kRaw}) {
        oracle_rows::Column c{.type = type, .csfrm = uint8_t(selector & 0x10 ? 2 : 1), .scale = int8_t(selector >> 4)};
        (void)oracle_rows::ValueText(c, in);
      }
      (void)oracle_rows::Utf16Text(in);
      break;
    }
  }
  return 0;
}
