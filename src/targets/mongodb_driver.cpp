#include "targets/mongodb_driver.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <mongoc/mongoc.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <expected>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "remote/sqldb/statement_watch.h"
#include "remote/sqldb/time_text.h"
#include "targets/mongodb_reply.h"

namespace morvelin::targets::mongo {

namespace {

constexpr int kMaxDepth = 100;
using Clock = std::chrono::steady_clock;

// This module uses the standard library alone: a value or why not.
template <class T>
using Res = std::expected<T, std::string>;
using Status = std::expected<void, std::string>;
std::unexpected<std::string> fail(std::string why) { return std::unexpected(std::move(why)); }
#define MONGO_TRY(var, expr)                            \
  auto var##_res = (expr);                              \
  if (!var##_res) return fail(std::move(var##_res).error()); \
  auto var = std::move(*var##_res)
#define MONGO_TRY_VOID(expr)                               \
  do {                                                     \
    if (auto r_ = (expr); !r_) return fail(std::move(r_).error()); \
  } while (0)

// An owned document of the driver's.
class Bson {
 public:
  Bson() : p_(bson_new()) {}
  ~Bson() {
    if (p_ != nullptr) bson_destroy(p_);
  }
  Bson(Bson&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Bson& operator=(Bson&&) = delete;
  bson_t* get() const { return p_; }

 private:
  bson_t* p_;
};

// --- documents to BSON and back ----------------------------------------------

Status appendElements(bson_t* b, const Doc& v, int depth);

Status appendValue(bson_t* b, const std::string& key, const Doc& v, int depth) {
  const char* k = key.c_str();  // a key ends at its first NUL
  const int n = -1;
  switch (v.type()) {
    case Doc::value_t::null:
    case Doc::value_t::discarded:
      bson_append_null(b, k, n);
      return {};
    case Doc::value_t::boolean:
      bson_append_bool(b, k, n, v.get<bool>());
      return {};
    case Doc::value_t::number_integer: {
      const int64_t i = v.get<int64_t>();
      if (i >= INT32_MIN && i <= INT32_MAX) {
        bson_append_int32(b, k, n, static_cast<int32_t>(i));
      } else {
        bson_append_int64(b, k, n, i);
      }
      return {};
    }
    case Doc::value_t::number_unsigned:
      bson_append_int64(b, k, n, static_cast<int64_t>(v.get<uint64_t>()));
      return {};
    case Doc::value_t::number_float:
      bson_append_double(b, k, n, v.get<double>());
      return {};
    case Doc::value_t::string: {
      const auto& s = v.get_ref<const std::string&>();
      bson_append_utf8(b, k, n, s.data(), static_cast<int>(s.size()));
      return {};
    }
    case Doc::value_t::binary: {
      const auto& bin = v.get_binary();
      bson_append_binary(b, k, n, static_cast<bson_subtype_t>(bin.has_subtype() ? bin.subtype() : 0), bin.data(),
                         static_cast<uint32_t>(bin.size()));
      return {};
    }
    case Doc::value_t::object:
    case Doc::value_t::array: {
      if (depth >= kMaxDepth) return fail("bson: document nested too deeply");
      bson_t child;
      if (v.is_object()) {
        bson_append_document_begin(b, k, n, &child);
      } else {
        bson_append_array_begin(b, k, n, &child);
      }
      auto r = appendElements(&child, v, depth + 1);
      if (v.is_object()) {
        bson_append_document_end(b, &child);
      } else {
        bson_append_array_end(b, &child);
      }
      return r;
    }
  }
  return fail("bson: value of no known type");
}

Status appendElements(bson_t* b, const Doc& v, int depth) {
  if (v.is_array()) {
    size_t i = 0;
    for (const auto& e : v) MONGO_TRY_VOID(appendValue(b, std::to_string(i++), e, depth));
    return {};
  }
  for (const auto& [k, e] : v.items()) MONGO_TRY_VOID(appendValue(b, k, e, depth));
  return {};
}

Res<Bson> toBson(const Doc& doc) {
  if (!doc.is_object()) return fail("bson: a document must be an object");
  Bson b;
  MONGO_TRY_VOID(appendElements(b.get(), doc, 0));
  return b;
}

std::string hex(const uint8_t* p, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out.push_back(digits[p[i] >> 4]);
    out.push_back(digits[p[i] & 15]);
  }
  return out;
}

Res<Doc> fromBson(const bson_t* b, bool array, int depth);

// A BSON date (milliseconds since 1970 in UTC) as RFC 3339 text in UTC, with
// as many fraction digits as it needs.
std::string dateText(int64_t ms) {
  int64_t seconds = ms / 1000, rest = ms % 1000;
  if (rest < 0) {
    rest += 1000;
    --seconds;
  }
  return sqldb::Rfc3339(sqldb::CivilFromUnix(seconds, static_cast<uint32_t>(rest) * 1000000u), sqldb::kShortestFraction,
                        sqldb::Zone::Utc());
}

Res<Doc> nested(const uint8_t* data, uint32_t len, bool array, int depth) {
  bson_t child;
  if (!bson_init_static(&child, data, len)) return fail("bson: invalid nested document");
  return fromBson(&child, array, depth + 1);
}

Res<Doc> valueOf(const bson_iter_t& it, int depth) {
  switch (bson_iter_type(&it)) {
    case BSON_TYPE_DOUBLE:
      return Doc(bson_iter_double(&it));
    case BSON_TYPE_UTF8:
    case BSON_TYPE_CODE:
    case BSON_TYPE_SYMBOL: {
      uint32_t len = 0;
      const char* s = bson_iter_type(&it) == BSON_TYPE_UTF8   ? bson_iter_utf8(&it, &len)
                      : bson_iter_type(&it) == BSON_TYPE_CODE ? bson_iter_code(&it, &len)
                                                              : bson_iter_symbol(&it, &len);
      return Doc(std::string(s, len));
    }
    case BSON_TYPE_DOCUMENT:
    case BSON_TYPE_ARRAY: {
      uint32_t len = 0;
      const uint8_t* data = nullptr;
      const bool array = bson_iter_type(&it) == BSON_TYPE_ARRAY;
      if (array) {
        bson_iter_array(&it, &len, &data);
      } else {
        bson_iter_document(&it, &len, &data);
      }
      return nested(data, len, array, depth);
    }
    case BSON_TYPE_BINARY: {
      bson_subtype_t subtype;
      uint32_t len = 0;
      const uint8_t* data = nullptr;
      bson_iter_binary(&it, &subtype, &len, &data);
      return Doc::binary(std::vector<uint8_t>(data, data + len), static_cast<uint8_t>(subtype));
    }
    case BSON_TYPE_UNDEFINED:
    case BSON_TYPE_NULL:
      return Doc(nullptr);
    case BSON_TYPE_OID:
      return Doc(hex(bson_iter_oid(&it)->bytes, 12));
    case BSON_TYPE_BOOL:
      return Doc(bson_iter_bool(&it));
    case BSON_TYPE_DATE_TIME:
      return Doc(dateText(bson_iter_date_time(&it)));
    case BSON_TYPE_REGEX: {
      const char* options = nullptr;
      const char* pattern = bson_iter_regex(&it, &options);
      return Doc{{"Pattern", pattern}, {"Options", options}};
    }
    case BSON_TYPE_DBPOINTER: {
      uint32_t len = 0;
      const char* ns = nullptr;
      const bson_oid_t* oid = nullptr;
      bson_iter_dbpointer(&it, &len, &ns, &oid);
      return Doc{{"DB", std::string(ns, len)}, {"Pointer", hex(oid->bytes, 12)}};
    }
    case BSON_TYPE_CODEWSCOPE: {
      uint32_t len = 0, scopeLen = 0;
      const uint8_t* scope = nullptr;
      const char* code = bson_iter_codewscope(&it, &len, &scopeLen, &scope);
      MONGO_TRY(s, nested(scope, scopeLen, false, depth));
      return Doc{{"Code", std::string(code, len)}, {"Scope", std::move(s)}};
    }
    case BSON_TYPE_INT32:
      return Doc(static_cast<int64_t>(bson_iter_int32(&it)));
    case BSON_TYPE_TIMESTAMP: {
      uint32_t t = 0, i = 0;
      bson_iter_timestamp(&it, &t, &i);
      return Doc{{"T", t}, {"I", i}};
    }
    case BSON_TYPE_INT64:
      return Doc(bson_iter_int64(&it));
    case BSON_TYPE_DECIMAL128: {
      bson_decimal128_t d;
      bson_iter_decimal128(&it, &d);
      char text[BSON_DECIMAL128_STRING];
      bson_decimal128_to_string(&d, text);
      return Doc(std::string(text));
    }
    case BSON_TYPE_MAXKEY:
      return Doc{{"$maxKey", 1}};
    case BSON_TYPE_MINKEY:
      return Doc{{"$minKey", 1}};
    default:
    {
      static const char* digits = "0123456789abcdef";
      const auto t = static_cast<unsigned>(bson_iter_type(&it)) & 0xff;
      return fail(std::string("bson: unknown element type 0x") + digits[t >> 4] + digits[t & 15]);
    }
  }
}

Res<Doc> fromBson(const bson_t* b, bool array, int depth) {
  if (depth > kMaxDepth) return fail("bson: document nested too deeply");
  bson_iter_t it;
  if (!bson_iter_init(&it, b)) return fail("bson: invalid document");
  Doc out = array ? Doc::array() : Doc::object();
  while (bson_iter_next(&it)) {
    MONGO_TRY(v, valueOf(it, depth));
    if (array) {
      out.push_back(std::move(v));
    } else {
      out[bson_iter_key(&it)] = std::move(v);
    }
  }
  if (it.err_off != 0) return fail("bson: document corrupt at byte " + std::to_string(it.err_off));
  return out;
}

Res<Doc> fromBson(const bson_t* b) { return fromBson(b, false, 0); }

std::string serverError(const Doc& reply) {
  std::string msg = StringField(reply, "errmsg");
  if (msg.empty()) msg = "command failed";
  if (const std::string name = StringField(reply, "codeName"); !name.empty()) return "(" + name + ") " + msg;
  return msg;
}

bool okOf(const Doc& reply) {
  auto it = reply.find("ok");
  if (it == reply.end()) return false;
  if (it->is_number()) return it->get<double>() == 1;
  if (it->is_boolean()) return it->get<bool>();
  return false;
}

void ensureDriver() {
  static std::once_flag once;
  std::call_once(once, [] {
    mongoc_init();
    // The driver's own log lines would reach the program's output.
    mongoc_log_set_handler(nullptr, nullptr);
  });
}

// --- the connections the driver is given ---------------------------------------

struct State {
  ~State() {
    if (caFd >= 0) ::close(caFd);
  }
  mongoc_client_t* client = nullptr;
  int caFd = -1;  // the CA file the string names, as read once (caFileOf)
  int connectTimeoutMs = MONGOC_DEFAULT_CONNECTTIMEOUTMS;
  DialFn dial;
  std::mutex mu;
  std::set<int> fds;
  std::optional<Clock::time_point> deadline;
  std::atomic<bool> cut{false};
  std::atomic<bool> dialled{false};  // a connection was made once
  std::string fault;                 // why a reply was refused, the first time

  void refuse(const std::string& why) {
    std::lock_guard lock(mu);
    if (fault.empty()) fault = why;
  }
  std::string faultNow() {
    std::lock_guard lock(mu);
    return fault;
  }

  // Once a caller gives up: every connection shut, no new one made.
  void shutAll() {
    std::lock_guard lock(mu);
    cut = true;
    for (int fd : fds) ::shutdown(fd, SHUT_RDWR);
  }
  std::optional<Clock::time_point> deadlineNow() {
    std::lock_guard lock(mu);
    return deadline;
  }
};

constexpr int kOwnStreamType = 0x6d67, kCheckedStreamType = 0x6d68;

struct CheckedStream;
bool readable(const CheckedStream* s);

struct OwnStream {
  mongoc_stream_t vt;  // first: the driver sees this
  int fd = -1;
  State* state = nullptr;
  bool timedOut = false, retry = false;
  const CheckedStream* outer = nullptr;  // the checking stream over this one
};

OwnStream* own(mongoc_stream_t* s) { return reinterpret_cast<OwnStream*>(s); }

// The time a read or write may last: its own time-out (none when
// negative, none left when zero), no later than the caller's deadline.
std::optional<Clock::time_point> expiry(OwnStream* s, int32_t timeoutMs) {
  std::optional<Clock::time_point> until;
  if (timeoutMs >= 0) until = Clock::now() + std::chrono::milliseconds(timeoutMs);
  if (auto d = s->state->deadlineNow(); d && (!until || *d < *until)) until = *d;
  return until;
}

// Waits for `events`; false once the time is out (or the wait failed). The
// wait is rounded up to whole milliseconds: a wait bounded by the caller's
// deadline never ends before it, so the failure that follows is known as
// the deadline's (failureOf).
bool await(OwnStream* s, short events, const std::optional<Clock::time_point>& until) {
  for (;;) {
    int wait = -1;
    if (until) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
      if (left <= 0) return false;
      wait = static_cast<int>(std::min<int64_t>(left, INT_MAX));
    }
    pollfd p{s->fd, events, 0};
    const int r = ::poll(&p, 1, wait);
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
  }
}

ssize_t streamReadv(mongoc_stream_t* stream, mongoc_iovec_t* iov, size_t iovcnt, size_t minBytes, int32_t timeoutMs) {
  OwnStream* s = own(stream);
  s->timedOut = s->retry = false;
  const auto until = expiry(s, timeoutMs);
  const size_t want = std::max<size_t>(minBytes, 1);
  size_t total = 0, i = 0, off = 0;
  while (i < iovcnt && total < want) {
    if (iov[i].iov_len == off) {
      ++i;
      off = 0;
      continue;
    }
    const ssize_t n = ::recv(s->fd, static_cast<char*>(iov[i].iov_base) + off, iov[i].iov_len - off, MSG_DONTWAIT);
    if (n > 0) {
      total += static_cast<size_t>(n);
      off += static_cast<size_t>(n);
      continue;
    }
    if (n == 0) break;  // closed
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) break;
    if (timeoutMs == 0 && !until) {
      s->retry = true;
      break;
    }
    if (!await(s, POLLIN, until)) {
      s->timedOut = timeoutMs != 0;
      s->retry = timeoutMs == 0;
      errno = s->timedOut ? ETIMEDOUT : EAGAIN;
      break;
    }
  }
  return total > 0 ? static_cast<ssize_t>(total) : -1;
}

ssize_t streamWritev(mongoc_stream_t* stream, mongoc_iovec_t* iov, size_t iovcnt, int32_t timeoutMs) {
  OwnStream* s = own(stream);
  s->timedOut = s->retry = false;
  const auto until = expiry(s, timeoutMs);
  size_t total = 0;
  for (size_t i = 0; i < iovcnt; ++i) {
    size_t off = 0;
    while (off < iov[i].iov_len) {
      const ssize_t n = ::send(s->fd, static_cast<const char*>(iov[i].iov_base) + off, iov[i].iov_len - off,
                               MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) {
        off += static_cast<size_t>(n);
        total += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && await(s, POLLOUT, until)) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        s->timedOut = timeoutMs != 0;
        s->retry = timeoutMs == 0;
      }
      return total > 0 ? static_cast<ssize_t>(total) : -1;
    }
  }
  return static_cast<ssize_t>(total);
}

int streamClose(mongoc_stream_t* stream) {
  OwnStream* s = own(stream);
  if (s->fd < 0) return 0;
  {
    std::lock_guard lock(s->state->mu);
    s->state->fds.erase(s->fd);
  }
  ::close(s->fd);
  s->fd = -1;
  return 0;
}

void streamDestroy(mongoc_stream_t* stream) {
  streamClose(stream);
  delete own(stream);
}

ssize_t streamPoll(mongoc_stream_poll_t* streams, size_t n, int32_t timeoutMs) {
  std::vector<pollfd> fds(n);
  // A checked reply not yet read through is there to read at once.
  bool held = false;
  for (size_t i = 0; i < n; ++i) {
    fds[i] = pollfd{own(streams[i].stream)->fd, static_cast<short>(streams[i].events), 0};
    held = held || ((streams[i].events & POLLIN) != 0 && readable(own(streams[i].stream)->outer));
  }
  int r;
  do {
    r = ::poll(fds.data(), n, held ? 0 : timeoutMs);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return r;
  r = 0;
  for (size_t i = 0; i < n; ++i) {
    if ((streams[i].events & POLLIN) != 0 && readable(own(streams[i].stream)->outer)) fds[i].revents |= POLLIN;
    streams[i].revents = fds[i].revents;
    if (fds[i].revents != 0) ++r;
  }
  return r;
}

bool streamCheckClosed(mongoc_stream_t* stream) {
  OwnStream* s = own(stream);
  if (s->fd < 0) return true;
  pollfd p{s->fd, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return true;
  char c;
  const ssize_t n = ::recv(s->fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

int streamSetsockopt(mongoc_stream_t* stream, int level, int name, void* value, mongoc_socklen_t len) {
  return ::setsockopt(own(stream)->fd, level, name, value, len);
}

mongoc_stream_t* newOwnStream(int fd, State* state) {
  auto* s = new OwnStream();
  s->vt.type = kOwnStreamType;
  s->vt.destroy = streamDestroy;
  s->vt.close = streamClose;
  s->vt.flush = [](mongoc_stream_t*) { return 0; };
  s->vt.writev = streamWritev;
  s->vt.readv = streamReadv;
  s->vt.setsockopt = streamSetsockopt;
  s->vt.get_base_stream = nullptr;  // the root stream
  s->vt.check_closed = streamCheckClosed;
  s->vt.poll = streamPoll;
  s->vt.failed = streamDestroy;
  s->vt.timed_out = [](mongoc_stream_t* st) { return own(st)->timedOut; };
  s->vt.should_retry = [](mongoc_stream_t* st) { return own(st)->retry; };
  s->fd = fd;
  s->state = state;
  return &s->vt;
}

// The stream the driver reads replies from: each reply read whole from the
// connection (plain or TLS) and checked before the driver sees a byte of
// it. A reply that fails the check breaks the stream, and the operation
// fails with why (failureOf).
struct CheckedStream {
  mongoc_stream_t vt;  // first: the driver sees this
  mongoc_stream_t* inner = nullptr;
  State* state = nullptr;
  std::string frame;     // the reply being read, its length from its first 4 bytes
  size_t have = 0;       // bytes of it read so far
  size_t served = 0;     // bytes of it handed to the driver
  bool ready = false;    // read whole and checked
  bool broken = false;   // a reply was refused
  bool timedOut = false, retry = false;
};

CheckedStream* checked(mongoc_stream_t* s) { return reinterpret_cast<CheckedStream*>(s); }

bool readable(const CheckedStream* s) { return s != nullptr && (s->broken || (s->ready && s->served < s->frame.size())); }

// Reads the next reply whole within `timeoutMs` (none when negative, only
// what is there when zero: a reply cut short is kept for the next call)
// and checks it; false when it is not whole yet or was refused.
bool readReply(CheckedStream* s, int32_t timeoutMs) {
  const auto until = Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
  if (s->frame.empty()) s->frame.resize(4);
  for (;;) {
    if (s->have == s->frame.size()) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(s->frame.data());
      Status ok;
      if (s->frame.size() == 4) {
        if (auto n = ReplyLength(bytes)) {
          s->frame.resize(*n);
          continue;
        } else {
          ok = fail(n.error());
        }
      } else {
        ok = CheckReply(bytes, s->frame.size());
      }
      if (!ok) {
        s->broken = true;
        s->state->refuse(ok.error());
        errno = EPROTO;
        return false;
      }
      s->ready = true;
      s->served = 0;
      return true;
    }
    int32_t wait = timeoutMs;
    if (timeoutMs > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) {
        s->timedOut = true;
        errno = ETIMEDOUT;
        return false;
      }
      wait = static_cast<int32_t>(left);
    }
    const size_t want = s->frame.size() - s->have;
    const ssize_t n = mongoc_stream_read(s->inner, s->frame.data() + s->have, want, timeoutMs == 0 ? 0 : want, wait);
    if (n > 0) {
      s->have += static_cast<size_t>(n);
      continue;
    }
    s->timedOut = mongoc_stream_timed_out(s->inner);
    s->retry = mongoc_stream_should_retry(s->inner);
    return false;
  }
}

ssize_t checkedReadv(mongoc_stream_t* stream, mongoc_iovec_t* iov, size_t iovcnt, size_t minBytes, int32_t timeoutMs) {
  CheckedStream* s = checked(stream);
  s->timedOut = s->retry = false;
  if (s->broken) {
    errno = EPROTO;
    return -1;
  }
  size_t total = 0;
  for (size_t i = 0; i < iovcnt; ++i) {
    size_t off = 0;
    while (off < iov[i].iov_len) {
      if (!s->ready || s->served == s->frame.size()) {
        if (s->ready) {
          s->ready = false;
          s->frame.clear();
          s->have = 0;
        }
        if (total > 0 && total >= minBytes) return static_cast<ssize_t>(total);
        if (!readReply(s, timeoutMs)) return total > 0 ? static_cast<ssize_t>(total) : -1;
      }
      const size_t n = std::min(iov[i].iov_len - off, s->frame.size() - s->served);
      std::memcpy(static_cast<char*>(iov[i].iov_base) + off, s->frame.data() + s->served, n);
      off += n;
      s->served += n;
      total += n;
    }
  }
  return static_cast<ssize_t>(total);
}

ssize_t checkedWritev(mongoc_stream_t* stream, mongoc_iovec_t* iov, size_t iovcnt, int32_t timeoutMs) {
  CheckedStream* s = checked(stream);
  const ssize_t n = mongoc_stream_writev(s->inner, iov, iovcnt, timeoutMs);
  s->timedOut = mongoc_stream_timed_out(s->inner);
  s->retry = mongoc_stream_should_retry(s->inner);
  return n;
}

mongoc_stream_t* newCheckedStream(mongoc_stream_t* inner, OwnStream* root, State* state) {
  auto* s = new CheckedStream();
  s->vt.type = kCheckedStreamType;
  s->vt.destroy = [](mongoc_stream_t* st) {
    mongoc_stream_destroy(checked(st)->inner);
    delete checked(st);
  };
  s->vt.failed = [](mongoc_stream_t* st) {
    mongoc_stream_failed(checked(st)->inner);
    delete checked(st);
  };
  s->vt.close = [](mongoc_stream_t* st) { return mongoc_stream_close(checked(st)->inner); };
  s->vt.flush = [](mongoc_stream_t* st) { return mongoc_stream_flush(checked(st)->inner); };
  s->vt.writev = checkedWritev;
  s->vt.readv = checkedReadv;
  s->vt.setsockopt = [](mongoc_stream_t* st, int level, int name, void* value, mongoc_socklen_t len) {
    return mongoc_stream_setsockopt(checked(st)->inner, level, name, value, len);
  };
  s->vt.get_base_stream = [](mongoc_stream_t* st) { return checked(st)->inner; };
  s->vt.check_closed = [](mongoc_stream_t* st) {
    return checked(st)->broken || mongoc_stream_check_closed(checked(st)->inner);
  };
  s->vt.timed_out = [](mongoc_stream_t* st) { return checked(st)->timedOut; };
  s->vt.should_retry = [](mongoc_stream_t* st) { return checked(st)->retry; };
  s->inner = inner;
  s->state = state;
  root->outer = s;
  return &s->vt;
}

// A connection that reads its end at once. The driver (1.23) waits forever
// on itself when a connection it makes again during an operation (a retried
// read) cannot be made, so once a connection was made, a refused one is
// handed over as this: the retry then fails as a lost connection does.
mongoc_stream_t* closedStream(State* state) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return nullptr;
  ::close(pair[1]);
  ::fcntl(pair[0], F_SETFL, ::fcntl(pair[0], F_GETFL) | O_NONBLOCK);
  {
    std::lock_guard lock(state->mu);
    state->fds.insert(pair[0]);
  }
  return newOwnStream(pair[0], state);
}

mongoc_stream_t* refused(State* state, bson_error_t* error, const std::string& why) {
  if (state->dialled) return closedStream(state);
  bson_set_error(error, MONGOC_ERROR_STREAM, MONGOC_ERROR_STREAM_CONNECT, "%s", why.c_str());
  return nullptr;
}

// The driver's connections: dialled by us (TLS, when the string asks for
// it, by the driver's TLS stream over ours), each known to the state so that
// a watch can shut it.
mongoc_stream_t* initiate(const mongoc_uri_t* uri, const mongoc_host_list_t* host, void* data, bson_error_t* error) {
  auto* state = static_cast<State*>(data);
  if (state->cut) return refused(state, error, "context canceled");
  if (host->family == AF_UNIX) return refused(state, error, "unix domain sockets are not supported");
  std::string why;
  const int fd = state->dial(host->host, host->port, std::max(1, state->connectTimeoutMs), &why);
  if (fd < 0) return refused(state, error, why);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  bool cut = false;
  {
    std::lock_guard lock(state->mu);
    cut = state->cut;
    if (!cut) state->fds.insert(fd);
    state->dialled = true;
  }
  if (cut) {
    ::close(fd);
    return closedStream(state);
  }
  mongoc_stream_t* stream = newOwnStream(fd, state);
  if (!mongoc_uri_get_tls(uri)) return newCheckedStream(stream, own(stream), state);
  mongoc_ssl_opt_t tls = *mongoc_ssl_opt_get_default();
  // No client certificate: a string naming one is refused (refusedSetting).
  tls.ca_file = mongoc_uri_get_option_as_utf8(uri, MONGOC_URI_TLSCAFILE, nullptr);
  const bool insecure = mongoc_uri_get_option_as_bool(uri, MONGOC_URI_TLSINSECURE, false);
  tls.weak_cert_validation = insecure || mongoc_uri_get_option_as_bool(uri, MONGOC_URI_TLSALLOWINVALIDCERTIFICATES, false);
  tls.allow_invalid_hostname = insecure || mongoc_uri_get_option_as_bool(uri, MONGOC_URI_TLSALLOWINVALIDHOSTNAMES, false);
  mongoc_stream_t* secured = mongoc_stream_tls_new_with_hostname(stream, host->host, &tls, 1);
  if (secured == nullptr) {
    mongoc_stream_destroy(stream);
    bson_set_error(error, MONGOC_ERROR_STREAM, MONGOC_ERROR_STREAM_SOCKET, "failed to set up TLS");
    return nullptr;
  }
  if (!mongoc_stream_tls_handshake_block(secured, host->host, state->connectTimeoutMs, error)) {
    mongoc_stream_destroy(secured);
    return nullptr;
  }
  return newCheckedStream(secured, own(stream), state);
}

class Watch : public DriverWatch {
 public:
  Watch(State* state, const sqldb::StatementContext& ctx)
      : state_(state), watch_(ctx, [state] { state->shutAll(); }) {
    std::lock_guard lock(state_->mu);
    state_->deadline = ctx.deadline;
    state_->fault.clear();
  }
  std::string Refused() const override { return watch_.Refused(); }
  ~Watch() override {
    watch_.Finish();
    std::lock_guard lock(state_->mu);
    state_->deadline.reset();
  }

 private:
  State* state_;
  sqldb::StatementWatch watch_;
};

// The options of an operation: maxTimeMS from the caller's deadline.
Bson optionsFor(const sqldb::StatementContext& ctx) {
  Bson opts;
  if (ctx.deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*ctx.deadline - Clock::now());
    BSON_APPEND_INT64(opts.get(), "maxTimeMS", std::max<int64_t>(1, left.count()));
  }
  return opts;
}

struct Reply {
  bson_t b;
  Reply() { bson_init(&b); }
  ~Reply() { bson_destroy(&b); }
};

// Why an operation of the client failed.
Failure failureOf(State* state, const sqldb::StatementContext& ctx, const bson_error_t* error, const bson_t* reply) {
  // Once the caller gave up (or its deadline passed, which also bounds the
  // reads), what failed is the context's doing.
  if (state->cut || ctx.Done()) return {true, ""};
  // A reply refused before the driver read it: why, not the lost
  // connection the driver saw.
  if (std::string why = state->faultNow(); !why.empty()) return {false, why};
  if (reply != nullptr) {
    if (auto r = fromBson(reply); r && r->contains("ok") && !okOf(*r)) return {false, serverError(*r)};
  }
  return {false, error->message};
}

bool failed(Failure* f, std::string why) {
  *f = {false, std::move(why)};
  return false;
}

class Cursor : public DriverCursor {
 public:
  Cursor(State* state, mongoc_cursor_t* cursor) : state_(state), cursor_(cursor) {}
  ~Cursor() override { mongoc_cursor_destroy(cursor_); }

  bool Next(const sqldb::StatementContext& ctx, std::optional<Doc>* doc, Failure* f) override {
    doc->reset();
    const bson_t* got = nullptr;
    const bool ok = mongoc_cursor_next(cursor_, &got);
    bson_error_t error;
    const bson_t* reply = nullptr;
    if (!ok && mongoc_cursor_error_document(cursor_, &error, &reply)) {
      *f = failureOf(state_, ctx, &error, reply);
      return false;
    }
    opened_ = true;
    if (!ok) return true;
    auto d = fromBson(got);
    if (!d) return failed(f, d.error());
    *doc = std::move(*d);
    return true;
  }
  bool Opened() const override { return opened_; }

 private:
  State* state_;
  mongoc_cursor_t* cursor_;
  bool opened_ = false;
};

class Client : public DriverClient {
 public:
  explicit Client(std::unique_ptr<State> state) : state_(std::move(state)) {}
  ~Client() override { Close(); }

  std::unique_ptr<DriverWatch> Watch(const sqldb::StatementContext& ctx) override {
    return std::make_unique<mongo::Watch>(state_.get(), ctx);
  }

  bool Command(const sqldb::StatementContext& ctx, const std::string& database, const Doc& command, bool read,
               Doc* out, Failure* f) override {
    if (state_->client == nullptr) return failed(f, "client is disconnected");
    auto cmd = toBson(command);
    if (!cmd) return failed(f, cmd.error());
    Reply reply;
    bson_error_t error;
    bool ok;
    if (read) {
      Bson opts = optionsFor(ctx);
      ok = mongoc_client_read_command_with_opts(state_->client, database.c_str(), cmd->get(), nullptr, opts.get(),
                                                &reply.b, &error);
    } else {
      ok = mongoc_client_command_with_opts(state_->client, database.c_str(), cmd->get(), nullptr, nullptr, &reply.b,
                                           &error);
    }
    if (!ok) {
      *f = failureOf(state_.get(), ctx, &error, &reply.b);
      return false;
    }
    auto r = fromBson(&reply.b);
    if (!r) return failed(f, r.error());
    *out = std::move(*r);
    return true;
  }

  std::unique_ptr<DriverCursor> Find(const sqldb::StatementContext& ctx, const std::string& database,
                                     const std::string& collection, const Doc& filter, Failure* f) override {
    if (state_->client == nullptr) return none(f, "client is disconnected");
    auto b = toBson(filter);
    if (!b) return none(f, b.error());
    Bson opts = optionsFor(ctx);
    mongoc_collection_t* c = collectionOf(database, collection);
    mongoc_cursor_t* cursor = mongoc_collection_find_with_opts(c, b->get(), opts.get(), nullptr);
    mongoc_collection_destroy(c);
    return std::make_unique<Cursor>(state_.get(), cursor);
  }

  std::unique_ptr<DriverCursor> Aggregate(const sqldb::StatementContext& ctx, const std::string& database,
                                          const std::string& collection, const Doc& pipeline, Failure* f) override {
    if (state_->client == nullptr) return none(f, "client is disconnected");
    auto p = toBson(Doc{{"pipeline", pipeline}});
    if (!p) return none(f, p.error());
    Bson opts = optionsFor(ctx);
    mongoc_collection_t* c = collectionOf(database, collection);
    mongoc_cursor_t* cursor = mongoc_collection_aggregate(c, MONGOC_QUERY_NONE, p->get(), opts.get(), nullptr);
    mongoc_collection_destroy(c);
    return std::make_unique<Cursor>(state_.get(), cursor);
  }

  std::unique_ptr<DriverCursor> ListCollections(const sqldb::StatementContext& ctx, const std::string& database,
                                                Failure* f) override {
    if (state_->client == nullptr) return none(f, "client is disconnected");
    Bson opts = optionsFor(ctx);
    BSON_APPEND_BOOL(opts.get(), "nameOnly", true);
    BSON_APPEND_BOOL(opts.get(), "authorizedCollections", true);
    mongoc_database_t* db = mongoc_client_get_database(state_->client, database.c_str());
    mongoc_cursor_t* cursor = mongoc_database_find_collections_with_opts(db, opts.get());
    mongoc_database_destroy(db);
    return std::make_unique<Cursor>(state_.get(), cursor);
  }

  bool CountDocuments(const sqldb::StatementContext& ctx, const std::string& database, const std::string& collection,
                      const Doc& filter, int64_t* n, Failure* f) override {
    if (state_->client == nullptr) return failed(f, "client is disconnected");
    auto b = toBson(filter);
    if (!b) return failed(f, b.error());
    Bson opts = optionsFor(ctx);
    mongoc_collection_t* c = collectionOf(database, collection);
    Reply reply;
    bson_error_t error;
    *n = mongoc_collection_count_documents(c, b->get(), opts.get(), nullptr, &reply.b, &error);
    mongoc_collection_destroy(c);
    if (*n < 0) {
      *f = failureOf(state_.get(), ctx, &error, &reply.b);
      return false;
    }
    return true;
  }

  void Close() override {
    if (state_->client != nullptr) {
      mongoc_client_destroy(state_->client);
      state_->client = nullptr;
    }
  }

 private:
  static std::unique_ptr<DriverCursor> none(Failure* f, std::string why) {
    *f = {false, std::move(why)};
    return nullptr;
  }
  mongoc_collection_t* collectionOf(const std::string& db, const std::string& coll) {
    return mongoc_client_get_collection(state_->client, db.c_str(), coll.c_str());
  }

  std::unique_ptr<State> state_;
};

// A target's string chooses how this process logs in and which of its
// files it reads: only a login by the target's own name and password
// (SCRAM, or none) is made. The driver's other mechanisms sign with this
// host's identity (its cloud role's keys, its Kerberos tickets) or present a
// certificate of its own, and the options naming a client key (or a
// revocation list, which a later driver reads) name files of this host: each
// is refused before anything is looked up or dialled. The CA file stays
// (caFileOf): it only says whom to trust.
std::string refusedSetting(const mongoc_uri_t* uri) {
  if (const char* m = mongoc_uri_get_auth_mechanism(uri); m != nullptr && *m != '\0') {
    const std::string_view mechanism(m);
    if (mechanism != "SCRAM-SHA-256" && mechanism != "SCRAM-SHA-1") {
      return "authentication mechanism \"" + std::string(mechanism) + "\" is not supported";
    }
  }
  static constexpr std::pair<const char*, const char*> kHostFiles[] = {
      {MONGOC_URI_TLSCERTIFICATEKEYFILE, "tlsCertificateKeyFile"},
      {MONGOC_URI_TLSCERTIFICATEKEYFILEPASSWORD, "tlsCertificateKeyFilePassword"},
      {MONGOC_URI_SSLCLIENTCERTIFICATEKEYFILE, "sslClientCertificateKeyFile"},
      {MONGOC_URI_SSLCLIENTCERTIFICATEKEYPASSWORD, "sslClientCertificateKeyPassword"},
      {"tlscrlfile", "tlsCRLFile"},
  };
  for (const auto& [key, name] : kHostFiles) {
    if (mongoc_uri_has_option(uri, key))
      return "connection string option \"" + std::string(name) + "\" is not supported";
  }
  return "";
}

constexpr size_t kMaxCaFile = 4 << 20;
constexpr const char* kCaFileUnreadable = "the trusted certificates file cannot be read";

// Kernel file systems, whose regular files are made as they are read (their
// size says nothing): /proc/kmsg waits for the kernel's next message and
// takes it from the system's logger, a tracing pipe waits for events.
bool kernelFileSystem(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return true;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

// Whether an absolute name leads into /proc by its text alone ("/proc/...",
// "//proc", "/./proc", "/../proc"): the files there are this process's own
// (its descriptors, its memory, its root), never a file of the host.
bool namesProc(std::string_view path) {
  if (!path.starts_with('/')) return false;
  while (!path.empty()) {
    const size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (part.empty() || part == "." || part == "..") continue;  // ".." at the root stays there
    return part == "proc";
  }
  return false;
}

// Whether the bytes hold at least one PEM certificate, as the driver reads
// a CA file (certificates and revocation lists, every block parsing).
bool holdsCertificate(const std::string& bytes) {
  BIO* in = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
  if (in == nullptr) return false;
  STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(in, nullptr, nullptr, nullptr);
  BIO_free(in);
  bool found = false;
  for (int i = 0; infos != nullptr && i < sk_X509_INFO_num(infos); ++i) {
    if (sk_X509_INFO_value(infos, i)->x509 != nullptr) found = true;
  }
  sk_X509_INFO_pop_free(infos, X509_INFO_free);
  ERR_clear_error();
  return found;
}

// The CA file a string names, read once, here: a regular file of at most
// kMaxCaFile bytes on a file system that holds its bytes (a FIFO or a device
// would hold the client, a larger file its memory), reached by its name
// alone: no name under /proc, no link the kernel resolves by magic (such as
// /dev/fd/3 or /proc/self/root), which would lead to a file this process
// holds rather than to one of the host. It is looked at before it is opened
// for reading (O_PATH opens no device), and it must hold a certificate. Its
// bytes are copied into a sealed file of this process's memory, which the
// driver reads at every connection: what it trusts cannot change, grow or
// shrink after the check. Every refusal says the same, so that a target's
// author learns nothing of which paths exist on this host or what they
// hold. The sealed file's descriptor, or -1 with why.
int caFileOf(const char* path, std::string* why) {
  auto refuse = [why](int fd) {
    if (fd >= 0) ::close(fd);
    *why = kCaFileUnreadable;
    return -1;
  };
  if (namesProc(path)) return refuse(-1);
  open_how how{};
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_NO_MAGICLINKS;
  const int at = static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how));
  if (at < 0) return refuse(-1);
  struct stat st {};
  if (::fstat(at, &st) != 0 || !S_ISREG(st.st_mode) || kernelFileSystem(at)) return refuse(at);
  const int in = ::open(("/proc/self/fd/" + std::to_string(at)).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  ::close(at);
  if (in < 0) return refuse(-1);
  // At most one byte past the bound is read: that byte alone says too large.
  std::string bytes;
  std::vector<char> buf(64 << 10);
  bool ok = true;
  while (bytes.size() <= kMaxCaFile) {
    const ssize_t n = ::read(in, buf.data(), std::min(buf.size(), kMaxCaFile + 1 - bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    bytes.append(buf.data(), static_cast<size_t>(n));
  }
  ::close(in);
  const size_t total = bytes.size();
  if (!ok || total > kMaxCaFile || !holdsCertificate(bytes)) return refuse(-1);
  const int mem = ::memfd_create("trusted certificates", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (mem < 0) return refuse(-1);
  for (size_t off = 0; off < total;) {
    const ssize_t w = ::write(mem, bytes.data() + off, total - off);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return refuse(mem);
    off += static_cast<size_t>(w);
  }
  if (::fcntl(mem, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0) return refuse(mem);
  return mem;
}

class TheDriver : public Driver {
 public:
  std::unique_ptr<DriverClient> NewClient(const std::string& text, DialFn dial, std::string* err) override {
    ensureDriver();
    bson_error_t error;
    mongoc_uri_t* uri = mongoc_uri_new_with_error(text.c_str(), &error);
    if (uri == nullptr) {
      *err = error.message;
      return nullptr;
    }
    if (std::string why = refusedSetting(uri); !why.empty()) {
      mongoc_uri_destroy(uri);
      *err = std::move(why);
      return nullptr;
    }
    auto state = std::make_unique<State>();
    state->dial = std::move(dial);
    if (const char* ca = mongoc_uri_get_option_as_utf8(uri, MONGOC_URI_TLSCAFILE, nullptr); ca != nullptr) {
      state->caFd = caFileOf(ca, err);
      if (state->caFd < 0) {
        mongoc_uri_destroy(uri);
        return nullptr;
      }
      const std::string copy = "/proc/self/fd/" + std::to_string(state->caFd);
      mongoc_uri_set_option_as_utf8(uri, MONGOC_URI_TLSCAFILE, copy.c_str());
    }
    // Replies are checked before the driver reads them (CheckedStream), which
    // a compressed one could not be: compression is never asked for.
    mongoc_uri_set_compressors(uri, nullptr);
    state->connectTimeoutMs =
        mongoc_uri_get_option_as_int32(uri, MONGOC_URI_CONNECTTIMEOUTMS, MONGOC_DEFAULT_CONNECTTIMEOUTMS);
    state->client = mongoc_client_new_from_uri_with_error(uri, &error);
    mongoc_uri_destroy(uri);
    if (state->client == nullptr) {
      *err = error.message;
      return nullptr;
    }
    mongoc_client_set_error_api(state->client, MONGOC_ERROR_API_VERSION_2);
    mongoc_client_set_stream_initiator(state->client, initiate, state.get());
    return std::make_unique<Client>(std::move(state));
  }

  bool RoundTrip(const Doc& doc, Doc* out, std::string* err) override {
    auto b = toBson(doc);
    auto r = b ? fromBson(b->get()) : Res<Doc>(fail(b.error()));
    if (!r) {
      *err = r.error();
      return false;
    }
    *out = std::move(*r);
    return true;
  }
};

}  // namespace

}  // namespace morvelin::targets::mongo

extern "C" __attribute__((visibility("default"))) morvelin::targets::mongo::Driver* morvelin_mongo_driver_v1() {
  static auto* driver = new morvelin::targets::mongo::TheDriver();
  return driver;
}
