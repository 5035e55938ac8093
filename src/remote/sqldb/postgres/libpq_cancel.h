// A statement's cancel sent by libpq's own calls, for a libpq whose PGcancel
// the road does not read (cancel_key.h): any but 15, or a 15 whose layout
// does not match its connection. Built against a libpq that has the
// non-blocking cancel (PQcancelCreate, 17 and later), it is sent from the
// calling thread, polled within its bound; otherwise by PQcancel, which has
// no time limit, in a child process forked for it, killed at its bound. It
// is made while the connection lives, holds what it needs of it, and is
// sent later, once it has its place on the program's line of cancels.
//
//   auto cancel = LibpqCancel::Of(conn, serverFd, &why);
//   line: cancel->Server(); on its place: if (!cancel->Send(2s, &why)) ... why ...
#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace morvelin::sqldb {

// The server of connection `c` as its target names it, its host and port
// ("[v6]:port" for an IPv6 address), as the line of cancels counts it.
std::string ConfiguredServer(PGconn* c);

class LibpqCancel {
 public:
  // The cancel of connection `c`, whose server socket is `serverFd`; null
  // with why there is none.
  static std::unique_ptr<LibpqCancel> Of(PGconn* c, int serverFd, std::string* why);
  ~LibpqCancel();
  LibpqCancel(const LibpqCancel&) = delete;
  LibpqCancel& operator=(const LibpqCancel&) = delete;

  // Where it goes, as "host:port" ("[v6]:port") or a Unix socket's path:
  // the server whose cancels it waits among.
  const std::string& Server() const { return server_; }

  // Sends it, all of it (the connection, the request and the server's
  // close) ended by `bound`; true once the request went out, false with why
  // it was not sent, or is not known to have been. `requestSent` is called
  // once the request has gone out, the wait for the server's close still to
  // come, where that is known as it happens (the non-blocking cancel's; not
  // PQcancel's in a child).
  bool Send(std::chrono::milliseconds bound, std::string* why, const std::function<void()>& requestSent = {});

 private:
  struct Libpq;  // what libpq made for it
  LibpqCancel(std::unique_ptr<Libpq> libpq, std::string server);

  std::unique_ptr<Libpq> libpq_;
  const std::string server_;
};

}  // namespace morvelin::sqldb
