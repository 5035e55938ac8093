/*
 * Carries OpenSSL's handshake records over a socket inside TDS packets, then lets later records
 * through unchanged. OpenSSL drives it through the callbacks: handshake writes gather in
 * State::out until a flush frames them, and reads are served from State::in, refilled one packet
 * at a time. Clearing State::wrapping turns both directions into plain send and recv, so
 * EndPreloginWrapping belongs between the handshake and the first application data.
 */
#include "remote/sqldb/mssql/tds_tls.h"

#include <sys/socket.h>

#include <cerrno>
#include <string>

#include "remote/sqldb/mssql/tds_wire.h"

namespace morvelin::sqldb::tds {
namespace {

struct State {
  int fd = -1;
  bool wrapping = true;
  std::string out;    // bytes of the handshake not yet flushed
  std::string in;     // unwrapped bytes not yet read
  size_t inAt = 0;
};

bool sendAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE.
    const ssize_t k = send(fd, p, n, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

bool recvAll(int fd, char* p, size_t n) {
  while (n > 0) {
    const ssize_t k = recv(fd, p, n, 0);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

int bioWrite(BIO* b, const char* data, int len) {
  auto* s = static_cast<State*>(BIO_get_data(b));
  BIO_clear_retry_flags(b);
  if (len <= 0) return 0;
  if (s->wrapping) {
    s->out.append(data, static_cast<size_t>(len));
    return len;
  }
  ssize_t k;
  do {
    k = send(s->fd, data, static_cast<size_t>(len), MSG_NOSIGNAL);
  } while (k < 0 && errno == EINTR);  // a signal that came before any byte went
  // A short count is fine, as OpenSSL sends the rest; no retry flag is set, so a socket time-out
  // counts as a failure.
  return k > 0 ? static_cast<int>(k) : -1;
}

int bioRead(BIO* b, char* data, int len) {
  auto* s = static_cast<State*>(BIO_get_data(b));
  BIO_clear_retry_flags(b);
  if (len <= 0) return 0;
  if (!s->wrapping) {
    ssize_t k;
    do {
      k = recv(s->fd, data, static_cast<size_t>(len), 0);
    } while (k < 0 && errno == EINTR);  // a signal that came before any byte did
    return k > 0 ? static_cast<int>(k) : -1;
  }
  // A loop, because a packet with only a header leaves nothing to serve.
  while (s->inAt >= s->in.size()) {
    s->in.clear();
    s->inAt = 0;
    char h[kHeaderSize];
    if (!recvAll(s->fd, h, sizeof h)) return -1;
    const PacketHeader ph = ParseHeader(h);
    if (ph.type != kPrelogin && ph.type != kReply) return -1;
    // The length includes the header; a smaller one would wrap the subtraction below to a huge
    // size.
    if (ph.length < kHeaderSize) return -1;
    s->in.resize(ph.length - kHeaderSize);
    if (!recvAll(s->fd, s->in.data(), s->in.size())) return -1;
  }
  // With 100 bytes unwrapped and len 5, this hands out 5 and keeps 95 for later calls.
  const size_t n = std::min(static_cast<size_t>(len), s->in.size() - s->inAt);
  s->in.copy(data, n, s->inAt);
  s->inAt += n;
  return static_cast<int>(n);
}

long bioCtrl(BIO* b, int cmd, long, void*) {
  auto* s = static_cast<State*>(BIO_get_data(b));
  switch (cmd) {
    case BIO_CTRL_FLUSH: {
      // Frame would make a header-only packet of an empty payload, so an idle flush sends nothing.
      if (!s->wrapping || s->out.empty()) return 1;
      const std::string framed = Frame(kPrelogin, s->out);
      s->out.clear();
      return sendAll(s->fd, framed.data(), framed.size()) ? 1 : 0;
    }
    case BIO_CTRL_PENDING:
      return static_cast<long>(s->in.size() - s->inAt);
    case BIO_CTRL_WPENDING:
      return static_cast<long>(s->out.size());
    default:
      return 0;
  }
}

int bioCreate(BIO* b) {
  BIO_set_data(b, new State);
  BIO_set_init(b, 1);
  return 1;
}

int bioDestroy(BIO* b) {
  delete static_cast<State*>(BIO_get_data(b));
  BIO_set_data(b, nullptr);
  return 1;
}

BIO_METHOD* method() {
  static BIO_METHOD* m = [] {
    BIO_METHOD* x = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "tds pre-login");
    BIO_meth_set_write(x, bioWrite);
    BIO_meth_set_read(x, bioRead);
    BIO_meth_set_ctrl(x, bioCtrl);
    BIO_meth_set_create(x, bioCreate);
    BIO_meth_set_destroy(x, bioDestroy);
    return x;
  }();
  return m;
}

}  // namespace

BIO* NewPreloginTlsBio(int fd) {
  BIO* b = BIO_new(method());
  if (b != nullptr) static_cast<State*>(BIO_get_data(b))->fd = fd;
  return b;
}

bool EndPreloginWrapping(BIO* b) {
  auto* s = static_cast<State*>(BIO_get_data(b));
  s->wrapping = false;
  // Wrapping is already off here, and bioRead no longer looks at `in`: leftover bytes would be
  // lost, hence the false.
  return s->inAt >= s->in.size() && s->out.empty();
}

}  // namespace morvelin::sqldb::tds
