// Fuzzes the SQL Server reply parser (the token stream of a reply and the
// pre-login answer): any bytes give a reply or an error, never a crash, and
// a parsed reply's rows have one value per column.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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
  return 0;
}
