// Fuzzes the readers of a HANA server's replies: the framing of a message
// and its parts, the error segment, the authentication fields and connect
// options, a result set's metadata and rows (each value of each column
// type, LOB descriptors among them) and a read-LOB reply. Input: one or
// more messages as a server sends them; the metadata of one applies to the
// rows of the next, as on a connection. Whatever the bytes, the readers
// return a value or an error and hold nothing the input did not.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "remote/sqldb/hana/hana_rows.h"
#include "remote/sqldb/hana/hana_wire.h"

using namespace morvelin::sqldb;

namespace {

void ReadRows(const hana::Part& part, const std::vector<hana::Column>& columns) {
  const std::string_view data = part.data;
  size_t at = 0;
  for (int r = 0; r < part.arguments; ++r) {
    for (const auto& c : columns) {
      auto size = hana::CellSize(c, data, at);
      if (!size) return;
      if (*size > data.size() - at) __builtin_trap();
      const std::string_view cell = data.substr(at, *size);
      at += *size;
      if (!hana::IsLob(c.type)) {
        (void)hana::DecodeValue(c, cell);
      } else if (auto lob = hana::ParseLob(cell); lob && lob->data.size() > cell.size()) {
        __builtin_trap();
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hana::BytesStream in(std::string_view(reinterpret_cast<const char*>(data), size));
  std::vector<hana::Column> columns;
  for (;;) {
    auto m = hana::ReadMessage(in);
    if (!m) break;
    size_t held = 0;
    for (const auto& p : m->parts) held += p.data.size();
    if (held > size) __builtin_trap();  // nothing the input did not hold
    if (auto checked = hana::CheckReply(*m); !checked) {
      if (checked.error().Message().empty()) __builtin_trap();
      continue;
    }
    for (const auto& p : m->parts) {
      switch (p.kind) {
        case hana::kPartAuthentication:
          if (auto fields = hana::DecodeFields(p.data)) {
            for (const auto& f : *fields) (void)hana::DecodeFields(f);
          }
          break;
        case hana::kPartConnectOptions:
          (void)hana::DecodeConnectOptions(p);
          break;
        case hana::kPartResultSetMetadata:
          if (auto c = hana::ParseResultSetMetadata(p)) columns = std::move(*c);
          break;
        case hana::kPartResultSet:
          ReadRows(p, columns);
          break;
        case hana::kPartReadLobReply:
          if (auto chunk = hana::ParseReadLobReply(p); chunk && chunk->data.size() > p.data.size()) __builtin_trap();
          break;
        default:
          break;
      }
    }
  }
  return 0;
}
