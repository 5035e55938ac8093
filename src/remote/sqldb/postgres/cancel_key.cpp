/*
 * Copies the bytes of libpq's PGcancel into a struct of the same layout and makes a cancel request
 * of them once they agree with the live connection. The checks go from the session having a key,
 * to the library's major version, to the copied pid and address. *out is written only when all of
 * them pass, *why only when one fails.
 */
#include "remote/sqldb/postgres/cancel_key.h"

#include <netinet/in.h>
#include <sys/un.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>

namespace morvelin::sqldb {

// The address takes 128 bytes and its length 4, padded to 136; six ints further on, 136 + 6 * 4 =
// 160.
static_assert(offsetof(Libpq15Cancel, bePid) == 136 && offsetof(Libpq15Cancel, keepalivesCount) == 160,
              "the layout of libpq 15's PGcancel on a 64-bit machine");

namespace {

std::atomic<int> pretendedVersion{0};

// Compares the fields that name the endpoint, not raw bytes, so padding cannot make equal
// addresses differ. A length too short for its IP family never matches.
bool SameAddress(const sockaddr_storage& a, socklen_t aLen, const sockaddr_storage& b, socklen_t bLen) {
  if (a.ss_family != b.ss_family) return false;
  if (a.ss_family == AF_INET && aLen >= sizeof(sockaddr_in) && bLen >= sizeof(sockaddr_in)) {
    sockaddr_in x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
  }
  if (a.ss_family == AF_INET6 && aLen >= sizeof(sockaddr_in6) && bLen >= sizeof(sockaddr_in6)) {
    sockaddr_in6 x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x.sin6_port == y.sin6_port && std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof x.sin6_addr) == 0;
  }
  if (a.ss_family == AF_UNIX) {
    const auto path = [](const sockaddr_storage& s, socklen_t len) {
      const size_t at = offsetof(sockaddr_un, sun_path);
      const char* p = reinterpret_cast<const char*>(&s) + at;
      // The length counts the bytes before sun_path too; strnlen stops at the NUL, so it does not
      // matter whether a length included it.
      return len > at ? std::string(p, strnlen(p, std::min<size_t>(len, sizeof s) - at)) : std::string();
    };
    return path(a, aLen) == path(b, bLen);
  }
  return false;
}

}  // namespace

int LibpqVersionOfCancels() {
  const int pretended = pretendedVersion.load(std::memory_order_relaxed);
  return pretended != 0 ? pretended : PQlibVersion();
}

namespace testing {
void PretendLibpqVersion(int version) { pretendedVersion.store(version, std::memory_order_relaxed); }
}  // namespace testing

CancelKey CancelRequestOf(PGconn* c, int serverFd, int libVersion, CancelRequest* out, std::string* why) {
  if (PQbackendPID(c) == 0) {
    *why = "the server gave the session no cancel key";
    return CancelKey::NoKey;
  }
  // 150004 / 10000 is 15 and passes; 160004 gives 16 and is refused before any PGcancel is made.
  if (libVersion / 10000 != kLibpqCancelMajor) {
    *why = "the session's cancel key is read from libpq " + std::to_string(kLibpqCancelMajor) +
           " only, not " + std::to_string(libVersion);
    return CancelKey::NotReadable;
  }
  std::unique_ptr<PGcancel, decltype(&PQfreeCancel)> cancel(PQgetCancel(c), PQfreeCancel);
  if (cancel == nullptr) {
    *why = "libpq has no cancel for the connection";
    return CancelKey::NotReadable;
  }
  Libpq15Cancel k;
  std::memcpy(&k, cancel.get(), sizeof k);
  sockaddr_storage peer{};
  socklen_t peerLen = sizeof peer;
  // The order matters: addrLen is bounded before SameAddress relies on it, and peer is filled by
  // getpeername first.
  if (k.bePid != PQbackendPID(c) || k.raddr.addrLen == 0 || k.raddr.addrLen > sizeof k.raddr.addr ||
      serverFd < 0 || getpeername(serverFd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0 ||
      !SameAddress(k.raddr.addr, k.raddr.addrLen, peer, peerLen)) {
    *why = "what libpq holds of the session's cancel does not match its connection";
    return CancelKey::NotReadable;
  }
  *out = MakeCancelRequest(k.raddr.addr, k.raddr.addrLen, k.bePid, k.beKey);
  // Set after the assignment above, which replaces the whole request.
  out->keepalives = k.keepalives;
  out->keepalivesIdle = k.keepalivesIdle;
  out->keepalivesInterval = k.keepalivesInterval;
  out->keepalivesCount = k.keepalivesCount;
  out->userTimeout = k.userTimeout;
  return CancelKey::Read;
}

}  // namespace morvelin::sqldb
