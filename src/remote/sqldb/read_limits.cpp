/*
 * Keeps the process-wide cap on a LOB read without a byte limit in an atomic, so a test can change
 * it while other threads read.
 */
#include "remote/sqldb/read_limits.h"

#include <atomic>

namespace morvelin::sqldb {
namespace {

constexpr uint64_t kMaxLobBytes = 256ull * 1024 * 1024;
std::atomic<uint64_t> g_maxLobBytes = kMaxLobBytes;

}  // namespace

uint64_t MaxLobBytes() { return g_maxLobBytes; }

void SetMaxLobBytesForTests(uint64_t bytes) { g_maxLobBytes = bytes != 0 ? bytes : kMaxLobBytes; }

Error LobTooLong(std::string_view road, std::string_view column, uint64_t done, uint64_t length,
                 std::string_view units) {
  // The cap is read anew here, so the message gives its value now.
  return Errorf("{}: the LOB of column \"{}\" takes more than the {} bytes this client reads ({} of its {} {})", road,
                column, MaxLobBytes(), done, length, units);
}

}  // namespace morvelin::sqldb
