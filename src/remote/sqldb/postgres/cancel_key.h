// The session's cancel key as libpq 15 holds it: libpq gives the backend's
// pid (PQbackendPID) but no function that gives the secret key, which its
// PGcancel holds, and its own cancel (PQcancel) has no time limit and must
// not run in a child that shares this process's memory (it sets errno, the
// thread's). The road reads the key from that struct as libpq 15 lays it
// out, and only from that major version, and only when what it holds agrees
// with what the connection says itself (the backend's pid, and the address
// the server's socket is connected to), to send the request from such a
// child (cancel_child.h); with any other libpq, libpq's own calls send the
// cancel (libpq_cancel.h).
//
//   CancelRequest r;
//   std::string why;
//   switch (CancelRequestOf(conn, serverFd, LibpqVersionOfCancels(), &r, &why)) { ... }
#pragma once

#include <libpq-fe.h>
#include <sys/socket.h>

#include <string>

#include "remote/sqldb/postgres/cancel_child.h"

namespace morvelin::sqldb {

// libpq 15's PGcancel (struct pg_cancel of its libpq-int.h), field for
// field: the address the connection was made to, the backend's pid and key,
// and the TCP options its own cancel sets.
struct Libpq15Cancel {
  struct {
    sockaddr_storage addr;
    socklen_t addrLen;
  } raddr;  // a struct of its own (SockAddr), padded as one
  int bePid;
  int beKey;
  int userTimeout;
  int keepalives;
  int keepalivesIdle;
  int keepalivesInterval;
  int keepalivesCount;
};
// The one major version whose layout that is.
inline constexpr int kLibpqCancelMajor = 15;

enum class CancelKey {
  Read,         // *out holds the request
  NoKey,        // the server gave the session none: no cancel can be sent
  NotReadable,  // another libpq, or what it holds does not match: its own calls send it
};

// The protocol's cancel request of connection `c`, whose server socket is
// `serverFd`, read from its PGcancel when `libVersion` (PQlibVersion's form)
// is of kLibpqCancelMajor; otherwise why not in *why.
CancelKey CancelRequestOf(PGconn* c, int serverFd, int libVersion, CancelRequest* out, std::string* why);

// The version of the linked libpq as the road's cancels take it: PQlibVersion(),
// unless a test has the road take it for another (PretendLibpqVersion).
int LibpqVersionOfCancels();

namespace testing {
// Makes the road's cancels take the linked libpq for `version` (0: for
// itself again), so that a test runs the way of another libpq.
void PretendLibpqVersion(int version);
}  // namespace testing

}  // namespace morvelin::sqldb
