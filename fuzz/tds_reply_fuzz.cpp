// Fuzzes the SQL Server reply parser (the token stream of a reply and the
// pre-login answer): any bytes give a reply or an error, never a crash, and
// a parsed reply's rows have one value per column; the same bytes read row
// by row in packets of a few bytes under a small byte limit likewise.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "remote/sqldb/mssql/tds_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace morvelin::sqldb;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto reply = tds::ParseReply(bytes);
  if (reply) {
    for (const auto& row : reply->rows) {
      if (row.size() != reply->columns.size()) std::abort();
    }
    if (!reply->hasResult && !reply->rows.empty()) std::abort();
  } else if (reply.error().Message().empty()) {
    std::abort();
  }
  (void)tds::ParsePrelogin(bytes);

  size_t at = 0;
  tds::ReplyReader rows(
      [&](std::string* buf) -> morvelin::Result<bool> {
        const size_t n = std::min<size_t>(7, bytes.size() - at);
        buf->append(bytes.substr(at, n));
        at += n;
        return at == bytes.size();
      },
      {.maxRows = 100, .maxBytes = 64});
  if (rows.Start()) {
    for (int i = 0; i < 100000; ++i) {
      auto row = rows.NextRow();
      if (!row || !*row) break;
      if ((*row)->size() != rows.Head().columns.size()) std::abort();
    }
  }
  return 0;
}
