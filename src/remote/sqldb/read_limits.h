// What a query of our own connectors reads at most, and the longest LOB
// they read when the caller sets no byte limit. Shared by the HANA and
// Oracle connectors and the SQL Server client of the access-token login;
// the bound of one row on the wire, by the MySQL and PostgreSQL roads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/error.h"

namespace morvelin::sqldb {

// A query read whole stops fetching once it holds more rows than maxRows,
// or more bytes of values than maxBytes (0: no limit); its result then ends
// one row past the limit, for the caller to refuse, and a result too large
// to keep is never read whole. A LOB is read only one piece past maxBytes,
// and with no limit one longer than MaxLobBytes() fails (LobTooLong).
struct ReadLimits {
  size_t maxRows = 0;
  size_t maxBytes = 0;
};

// The most a road that takes a row in whole (MySQL's packet bound,
// PostgreSQL's count of what its socket read) lets one row take on the
// wire under a byte limit (0: none): the limit and a margin. A row's wire
// bytes are its JSON's bytes but for a few of each column (the length before
// each value) and of each TLS record, so a row refused past this would have
// passed the limit anyway.
inline constexpr uint64_t kRowWireMargin = 1 << 20;
constexpr uint64_t RowWireBound(const ReadLimits& limits) {
  return limits.maxBytes != 0 ? uint64_t{limits.maxBytes} + kRowWireMargin : 0;
}

// 256 MiB, unless a test set less.
uint64_t MaxLobBytes();
// Tests only: the longest LOB read with no maxBytes (0: the usual 256 MiB),
// so that a test need not send that much to reach it.
void SetMaxLobBytesForTests(uint64_t bytes);

// The failure of a LOB cut at MaxLobBytes(), naming its column: `road` is
// the connector's prefix ("oracle"), `done` of `length` the units (bytes or
// characters) read.
Error LobTooLong(std::string_view road, std::string_view column, uint64_t done, uint64_t length,
                 std::string_view units);

}  // namespace morvelin::sqldb
