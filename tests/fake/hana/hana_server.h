// A HANA server for tests (127.0.0.1 only), in the clear or with TLS:
// initialisation, SCRAM-SHA256 authentication of one user (offered among
// the client's other methods), the connect options' data format version,
// and a table of statements run directly: result sets sent in pieces (the
// first with the execution, the rest on each fetch), LOBs partly in the row
// and the rest through read-LOB requests, counts of changed rows, errors,
// a failing fetch, and a statement that never answers; and hostile ones:
// results and LOBs that never end. Disconnect ends the session. Text goes
// out in CESU-8 (values, column names, error texts).
#pragma once

#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/testing/loopback_listener.h"
#include "remote/sqldb/hana/hana.h"
#include "remote/sqldb/hana/hana_wire.h"

namespace morvelin::sqldb::testing {

inline constexpr const char* kHanaUser = "SYSTEM";
// "@", ":" and "/" would redirect an unescaped connection string.
inline constexpr const char* kHanaPassword = "p@ss:w/rd@evil.example:1";
inline constexpr const char* kHanaPing = "SELECT 1 FROM DUMMY";

struct HanaTestColumn {
  std::string name;
  int8_t type = hana::kNVarChar;
  int16_t fraction = 0, length = 0;
};

// Values are given as text: integers and decimals in digits ("-12.345"),
// floats as digits or "NaN"/"Infinity"/"-Infinity", booleans as
// "true"/"false", dates "2024-02-29", times "13:45:30", timestamps
// "2024-02-29 13:45:30.1234567" (fraction optional), text as UTF-8 (sent as
// CESU-8; bytes that are no UTF-8 are sent as they are), bytes as they are.
struct HanaTestStatement {
  std::vector<HanaTestColumn> columns;  // a query when not empty
  std::vector<std::vector<std::optional<std::string>>> rows;
  int16_t function = hana::kFunctionUpdate;  // not a query
  int32_t rowsAffected = 0;
  int32_t errorCode = 0;  // an error reply when not 0
  std::string errorText;
  bool hang = false;     // never answered
  int fetchFailsAt = -1;  // the fetch that would send this row fails
  int32_t fetchErrorCode = 0;
  std::string fetchErrorText;
  // Hostile: every reply of rows says more are to come, and the fetches
  // past the rows bring none.
  bool endless = false;
  // Hostile: each LOB (of bytes, or of ASCII text) says it has 2^62 units,
  // and each read of it brings what was asked for (the value over and
  // over), never the last.
  bool endlessLobs = false;
  // Hostile: each read of a LOB brings this many bytes ("x") more than
  // asked for.
  size_t lobReadsExtra = 0;
};

namespace hana_test {

inline std::string Cell(int8_t type, const std::optional<std::string>& v);

inline int64_t Seconds(const std::string& t) {  // "HH:MM:SS"
  return std::stoll(t.substr(0, 2)) * 3600 + std::stoll(t.substr(3, 2)) * 60 + std::stoll(t.substr(6, 2));
}
inline int64_t Day(const std::string& d) {  // "YYYY-MM-DD"
  return hana::DayIndex(std::stoi(d.substr(0, 4)), std::stoi(d.substr(5, 2)), std::stoi(d.substr(8, 2)));
}
// 100 ns ticks of the fraction of "... HH:MM:SS.fffffff".
inline int64_t Ticks(const std::string& ts) {
  if (ts.size() <= 20) return 0;
  std::string f = ts.substr(20);
  f.resize(7, '0');
  return std::stoll(f);
}

// A decimal128 (BID) holds 34 digits: more are rounded away into the
// exponent (half to even).
inline std::string Decimal128(const std::string& text) {
  const bool negative = text[0] == '-';
  std::string digits;
  int exponent = 0;
  bool fraction = false;
  for (char c : text) {
    if (c == '.') fraction = true;
    if (c < '0' || c > '9') continue;
    digits += c;
    if (fraction) --exponent;
  }
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
  if (digits.size() > 34) {
    const std::string rest = digits.substr(34);
    digits.resize(34);
    exponent += static_cast<int>(rest.size());
    const bool tie = rest[0] == '5' && rest.find_first_not_of('0', 1) == std::string::npos;
    if (rest[0] > '5' || (rest[0] == '5' && !tie) || (tie && (digits.back() - '0') % 2 == 1)) {
      size_t i = digits.size();
      while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
      if (i == 0) {
        digits.insert(digits.begin(), '1');
        digits.pop_back();
        ++exponent;
      } else {
        ++digits[i - 1];
      }
    }
  }
  unsigned __int128 coefficient = 0;
  for (char c : digits) coefficient = coefficient * 10 + static_cast<unsigned>(c - '0');
  const auto lo = static_cast<uint64_t>(coefficient);
  auto hi = static_cast<uint64_t>(coefficient >> 64);
  hi |= static_cast<uint64_t>(exponent + 6176) << 49;
  if (negative) hi |= uint64_t{1} << 63;
  std::string out;
  hana::Store<uint64_t>(out, lo);
  hana::Store<uint64_t>(out, hi);
  return out;
}

inline std::string Length(std::string_view data) {
  std::string out;
  if (data.size() <= 245) {
    out += static_cast<char>(data.size());
  } else if (data.size() <= 32767) {
    out += static_cast<char>(246);
    hana::Store<int16_t>(out, static_cast<int16_t>(data.size()));
  } else {
    out += static_cast<char>(247);
    hana::Store<int32_t>(out, static_cast<int32_t>(data.size()));
  }
  return out + std::string(data);
}

// UTF-8 text as it travels, in CESU-8 (the server's own encoder): a
// character past U+FFFF as its two surrogates of three bytes each. Text
// that is no UTF-8 goes as it is.
inline std::string Text(const std::string& utf8) {
  std::string out;
  const auto put3 = [&out](uint32_t u) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  };
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > utf8.size()) return utf8;
    uint32_t cp = n == 1 ? b : b & (0x7Fu >> n);
    for (size_t k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(utf8[i + k]);
      if ((c & 0xC0) != 0x80) return utf8;
      cp = cp << 6 | (c & 0x3F);
    }
    if (n == 4) {
      put3(0xD800 + ((cp - 0x10000) >> 10));
      put3(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out.append(utf8, i, n);
    }
    i += n;
  }
  return out;
}

// The UTF-16 units of CESU-8 text, as the server counts a character LOB:
// one for each sequence.
inline int64_t Units(std::string_view cesu8) {
  int64_t n = 0;
  for (char c : cesu8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// CESU-8 text as it came (a statement) in UTF-8; nullopt when it is none.
inline std::optional<std::string> FromText(std::string_view cesu8) {
  std::vector<uint32_t> units;
  for (size_t i = 0; i < cesu8.size();) {
    const auto b = static_cast<unsigned char>(cesu8[i]);
    const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 0;
    if (n == 0 || i + n > cesu8.size()) return std::nullopt;
    uint32_t u = n == 1 ? b : b & (0x7Fu >> n);
    for (size_t k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(cesu8[i + k]);
      if ((c & 0xC0) != 0x80) return std::nullopt;
      u = u << 6 | (c & 0x3F);
    }
    units.push_back(u);
    i += n;
  }
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t cp = units[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (cp >= 0xD800 && cp < 0xE000) {
      return std::nullopt;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

inline double Float(const std::string& v) {
  if (v == "NaN") return std::nan("");
  if (v == "Infinity") return HUGE_VAL;
  if (v == "-Infinity") return -HUGE_VAL;
  return std::strtod(v.c_str(), nullptr);
}

inline std::string Cell(int8_t type, const std::optional<std::string>& v) {
  std::string out;
  using namespace hana;
  switch (type) {
    case kTinyInt:
    case kSmallInt:
    case kInt:
    case kBigInt: {
      if (!v) return std::string(1, '\0');  // the indicator alone
      out += '\1';
      const int64_t n = std::stoll(*v);
      if (type == kTinyInt) Store<uint8_t>(out, static_cast<uint8_t>(n));
      if (type == kSmallInt) Store<int16_t>(out, static_cast<int16_t>(n));
      if (type == kInt) Store<int32_t>(out, static_cast<int32_t>(n));
      if (type == kBigInt) Store<int64_t>(out, n);
      return out;
    }
    case kDecimal:
      if (!v) return std::string(15, '\0') + '\x70';
      return Decimal128(*v);
    case kReal:
      if (!v) return std::string(4, '\xff');
      Store<float>(out, static_cast<float>(Float(*v)));
      return out;
    case kDouble:
      if (!v) return std::string(8, '\xff');
      Store<double>(out, Float(*v));
      return out;
    case kBoolean:
      return std::string(1, !v ? '\1' : *v == "true" ? '\2' : '\0');
    case kDayDate:
      Store<int32_t>(out, v ? static_cast<int32_t>(Day(*v) + 1) : kDayDateNull);
      return out;
    case kSecondTime:
      Store<int32_t>(out, v ? static_cast<int32_t>(Seconds(*v) + 1) : kSecondTimeNull);
      return out;
    case kSecondDate:
      Store<int64_t>(out, v ? Day(*v) * 86400 + Seconds(v->substr(11)) + 1 : kSecondDateNull);
      return out;
    case kLongDate:
      Store<int64_t>(out, v ? (Day(*v) * 86400 + Seconds(v->substr(11))) * 10'000'000 + Ticks(*v) + 1 : kLongDateNull);
      return out;
    case kDate:
    case kTime:
    case kTimestamp: {
      if (type != kTime) {
        if (!v) return std::string(type == kDate ? 4 : 8, '\0');
        Store<uint16_t>(out, static_cast<uint16_t>(std::stoi(v->substr(0, 4)) | 0x8000));
        Store<uint8_t>(out, static_cast<uint8_t>(std::stoi(v->substr(5, 2)) - 1));
        Store<uint8_t>(out, static_cast<uint8_t>(std::stoi(v->substr(8, 2))));
      }
      if (type != kDate) {
        if (!v) return std::string(4, '\0');
        const std::string t = type == kTime ? *v : v->substr(11);
        Store<uint8_t>(out, static_cast<uint8_t>(std::stoi(t.substr(0, 2)) | 0x80));
        Store<uint8_t>(out, static_cast<uint8_t>(std::stoi(t.substr(3, 2))));
        const int ms = std::stoi(t.substr(6, 2)) * 1000 + (type == kTimestamp ? static_cast<int>(Ticks(*v) / 10000) : 0);
        Store<uint16_t>(out, static_cast<uint16_t>(ms));
      }
      return out;
    }
    case kVarBinary:
    case kBinary:
      return v ? Length(*v) : std::string(1, '\xff');
    default:
      return v ? Length(Text(*v)) : std::string(1, '\xff');
  }
}

}  // namespace hana_test

class FakeHana {
 public:
  // With a certificate and its key: TLS only.
  explicit FakeHana(X509* cert = nullptr, EVP_PKEY* key = nullptr) {
    statements[kHanaPing] = {.columns = {{"1", hana::kInt, 0, 10}}, .rows = {{"1"}}};
    if (cert != nullptr) {
      ctx_ = SSL_CTX_new(TLS_server_method());
      SSL_CTX_use_certificate(ctx_, cert);
      SSL_CTX_use_PrivateKey(ctx_, key);
    }
    listener_.emplace([this](int fd) {
      ++connections;
      ++open;
      serve(fd);
      --open;
    });
  }
  ~FakeHana() {
    listener_.reset();
    if (ctx_ != nullptr) SSL_CTX_free(ctx_);
  }
  std::string Port() const { return std::to_string(listener_->Port()); }

  // Set before the clients connect.
  std::map<std::string, HanaTestStatement> statements;
  // Rows sent with the execution; bytes of rows at most in one reply; LOB
  // bytes sent in the row (the rest is read through the locator).
  size_t firstRows = 32, replyBytes = 512 * 1024, lobInline = 1024;

  // rowsSent: of every statement but the ping.
  std::atomic<int> connections = 0, open = 0, authenticated = 0, pings = 0, fetches = 0, lobReads = 0,
                   closedResultSets = 0, openResultSets = 0, rowsSent = 0, disconnects = 0;
  // Pings after this many are answered with an error (-1: never).
  std::atomic<int> pingsAnswered = -1;
  // The data format version each connect asked for (0: none).
  std::atomic<int> dataFormatVersion = 0;

 private:
  struct Stream : hana::ByteStream {
    int fd;
    SSL* ssl = nullptr;
    bool Write(std::string_view d) override {
      return ssl ? SSL_write(ssl, d.data(), static_cast<int>(d.size())) == static_cast<int>(d.size())
                 : send(fd, d.data(), d.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(d.size());
    }
    bool Read(char* out, size_t n) override {
      size_t done = 0;
      while (done < n) {
        ssize_t got = ssl ? SSL_read(ssl, out + done, static_cast<int>(n - done)) : recv(fd, out + done, n - done, 0);
        if (got <= 0) return false;
        done += static_cast<size_t>(got);
      }
      return true;
    }
  };
  struct Cursor {
    const HanaTestStatement* st = nullptr;
    size_t next = 0;
  };
  struct Lob {
    std::string data;  // CESU-8 or bytes
    bool chars = false;
    bool endless = false;
    size_t extra = 0;
  };
  struct Session {
    std::map<std::string, Cursor> cursors;
    std::map<std::string, Lob> lobs;
    int64_t ids = 0;
    std::string newId() {
      std::string id;
      hana::Store<int64_t>(id, ++ids);
      return id;
    }
  };

  static void fail(hana::Message& reply, int32_t code, const std::string& text) {
    reply.segmentKind = hana::kSegmentError;
    reply.parts = {{hana::kPartError, 1, hana::EncodeError(code, hana_test::Text(text))}};
  }

  // A LOB value: its header, and as much of its data as the row carries.
  std::string lobCell(Session& s, const HanaTestStatement& st, int8_t type, const std::optional<std::string>& v) {
    std::string out;
    hana::Store<int8_t>(out, type);
    if (!v) {
      hana::Store<int8_t>(out, hana::kLobNull);
      return out;
    }
    Lob lob{type == hana::kBlob ? *v : hana_test::Text(*v), type != hana::kBlob};
    const std::string head = lob.data.substr(0, std::min(lob.data.size(), lobInline));
    // A piece never ends inside a character.
    size_t cut = head.size();
    while (lob.chars && cut < lob.data.size() && cut > 0 && (static_cast<unsigned char>(lob.data[cut]) & 0xC0) == 0x80)
      --cut;
    const bool all = cut == lob.data.size();
    const bool endless = lob.endless = st.endlessLobs && !lob.data.empty();
    lob.extra = st.lobReadsExtra;
    hana::Store<int8_t>(out, static_cast<int8_t>(hana::kLobDataIncluded | (all && !endless ? hana::kLobLastData : 0)));
    hana::Store<int16_t>(out, 0);
    constexpr int64_t kEndless = int64_t{1} << 62;
    hana::Store<int64_t>(out, endless ? kEndless
                                      : lob.chars ? hana_test::Units(lob.data) : static_cast<int64_t>(lob.data.size()));
    hana::Store<int64_t>(out, endless ? kEndless : static_cast<int64_t>(lob.data.size()));
    const std::string locator = s.newId();
    out += locator;
    hana::Store<int32_t>(out, static_cast<int32_t>(cut));
    out += lob.data.substr(0, cut);
    s.lobs[locator] = std::move(lob);
    return out;
  }

  // The next rows of a cursor as a result-set part; an error when the
  // statement's fetch fails there.
  bool rowsPart(Session& s, Cursor& c, size_t most, bool fetch, hana::Part* part) {
    const auto& st = *c.st;
    const size_t stop = st.fetchFailsAt >= 0 ? std::min(static_cast<size_t>(st.fetchFailsAt), st.rows.size())
                                             : st.rows.size();
    if (st.fetchFailsAt >= 0 && fetch && c.next >= stop) return false;
    std::string data;
    int16_t n = 0;
    while (c.next < stop && static_cast<size_t>(n) < most && data.size() < replyBytes) {
      const auto& row = st.rows[c.next];
      for (size_t i = 0; i < st.columns.size(); ++i) {
        const int8_t t = st.columns[i].type;
        data += t == hana::kNClob || t == hana::kClob || t == hana::kBlob ? lobCell(s, st, t, row[i])
                                                                          : hana_test::Cell(t, row[i]);
      }
      ++n;
      ++c.next;
      if (&st != &statements.at(kHanaPing)) ++rowsSent;
    }
    part->kind = hana::kPartResultSet;
    part->arguments = n;
    part->data = std::move(data);
    part->attributes = c.next >= st.rows.size() && !st.endless ? hana::kAttrLastPacket : hana::kAttrNextPacket;
    return true;
  }

  static std::string metadata(const HanaTestStatement& st) {
    std::string cols, names;
    for (const auto& c : st.columns) {
      const auto offset = static_cast<int32_t>(names.size());
      const std::string name = hana_test::Text(c.name);
      names += static_cast<char>(name.size());
      names += name;
      hana::Store<int8_t>(cols, 2);  // nullable
      hana::Store<int8_t>(cols, c.type);
      hana::Store<int16_t>(cols, c.fraction);
      hana::Store<int16_t>(cols, c.length);
      hana::Store<int16_t>(cols, 0);
      hana::Store<int32_t>(cols, -1);
      hana::Store<int32_t>(cols, -1);
      hana::Store<int32_t>(cols, offset);
      hana::Store<int32_t>(cols, offset);
    }
    return cols + names;
  }

  // The reply to one request of an authenticated session; false: none.
  bool answer(Session& s, const hana::Message& m, hana::Message& reply) {
    if (m.messageType == hana::kExecuteDirect) {
      const hana::Part* cmd = m.Find(hana::kPartCommand);
      const auto sql = cmd ? hana_test::FromText(cmd->data) : std::nullopt;
      auto it = sql ? statements.find(*sql) : statements.end();
      if (it == statements.end()) {
        fail(reply, 259, "invalid table name:  Could not find table/view");
        return true;
      }
      const HanaTestStatement& st = it->second;
      if (st.hang) return false;
      if (*sql == kHanaPing) {
        if (pingsAnswered >= 0 && pings >= pingsAnswered) {
          fail(reply, 257, "sql syntax error");
          return true;
        }
        ++pings;
      }
      if (st.errorCode != 0) {
        fail(reply, st.errorCode, st.errorText);
        return true;
      }
      if (st.columns.empty()) {
        reply.functionCode = st.function;
        std::string count;
        hana::Store<int32_t>(count, st.rowsAffected);
        if (st.function != hana::kFunctionDDL) reply.parts.push_back({hana::kPartRowsAffected, 1, count});
        return true;
      }
      reply.functionCode = hana::kFunctionSelect;
      const std::string id = s.newId();
      Cursor c{&st, 0};
      hana::Part rows;
      rowsPart(s, c, firstRows, false, &rows);
      reply.parts.push_back({hana::kPartResultSetMetadata, static_cast<int16_t>(st.columns.size()), metadata(st)});
      reply.parts.push_back({hana::kPartResultSetId, 1, id});
      reply.parts.push_back(std::move(rows));
      s.cursors[id] = c;
      ++openResultSets;
      return true;
    }
    if (m.messageType == hana::kFetchNext) {
      ++fetches;
      const hana::Part* id = m.Find(hana::kPartResultSetId);
      const hana::Part* size = m.Find(hana::kPartFetchSize);
      auto it = id ? s.cursors.find(id->data) : s.cursors.end();
      if (it == s.cursors.end() || size == nullptr || size->data.size() != 4) {
        fail(reply, 600, "failed routed execution: invalid result set id");
        return true;
      }
      reply.functionCode = hana::kFunctionFetch;
      hana::Part rows;
      if (!rowsPart(s, it->second, static_cast<size_t>(hana::Load<int32_t>(size->data, 0)), true, &rows)) {
        fail(reply, it->second.st->fetchErrorCode, it->second.st->fetchErrorText);
        return true;
      }
      reply.parts.push_back(std::move(rows));
      return true;
    }
    if (m.messageType == hana::kCloseResultSet) {
      const hana::Part* id = m.Find(hana::kPartResultSetId);
      if (id != nullptr && s.cursors.erase(id->data) == 1) {
        ++closedResultSets;
        --openResultSets;
      }
      return true;
    }
    if (m.messageType == hana::kReadLob) {
      ++lobReads;
      const hana::Part* req = m.Find(hana::kPartReadLobRequest);
      auto it = req && req->data.size() >= 24 ? s.lobs.find(req->data.substr(0, 8)) : s.lobs.end();
      if (it == s.lobs.end()) {
        fail(reply, 600, "invalid LOB locator");
        return true;
      }
      const Lob& lob = it->second;
      const auto offset = hana::Load<int64_t>(req->data, 8);
      const auto length = hana::Load<int32_t>(req->data, 16);
      if (lob.endless) {
        reply.functionCode = hana::kFunctionReadLob;
        std::string data = it->first, piece;
        while (piece.size() < static_cast<size_t>(length)) piece += lob.data;
        piece.resize(static_cast<size_t>(length));
        hana::Store<int8_t>(data, 0);
        hana::Store<int32_t>(data, length);
        data.append(3, '\0');
        reply.parts.push_back({hana::kPartReadLobReply, 1, data + piece});
        return true;
      }
      // Offsets and lengths count characters of a character LOB.
      size_t from = 0, to = 0;
      int64_t unit = 0;
      if (!lob.chars) {
        from = static_cast<size_t>(std::clamp<int64_t>(offset - 1, 0, static_cast<int64_t>(lob.data.size())));
        to = from + std::min(static_cast<size_t>(std::max(length, 0)), lob.data.size() - from);
      }
      for (size_t i = 0; lob.chars && i <= lob.data.size(); ++i) {
        const bool start = i == lob.data.size() || (static_cast<unsigned char>(lob.data[i]) & 0xC0) != 0x80;
        if (!start) continue;
        if (unit == offset - 1) from = i;
        if (unit == offset - 1 + length || i == lob.data.size()) {
          to = i;
          break;
        }
        ++unit;
      }
      reply.functionCode = hana::kFunctionReadLob;
      std::string data = it->first;
      hana::Store<int8_t>(data, to == lob.data.size() ? hana::kLobLastData : 0);
      hana::Store<int32_t>(data, static_cast<int32_t>(to - from + lob.extra));
      data.append(3, '\0');
      data += lob.data.substr(from, to - from) + std::string(lob.extra, 'x');
      reply.parts.push_back({hana::kPartReadLobReply, 1, std::move(data)});
      return true;
    }
    fail(reply, 257, "sql syntax error");
    return true;
  }

  void serve(int fd) {
    Stream s;
    s.fd = fd;
    if (ctx_ != nullptr) {
      s.ssl = SSL_new(ctx_);
      SSL_set_fd(s.ssl, fd);
      if (SSL_accept(s.ssl) != 1) {
        SSL_free(s.ssl);
        close(fd);
        return;
      }
    }
    std::string init(hana::kInitRequestSize, '\0');
    if (s.Read(init.data(), init.size()) && init == hana::InitRequest() && s.Write(hana::InitReply())) {
      std::string clientKey, salt(16, 's'), serverKey(48, '\0');
      RAND_bytes(reinterpret_cast<unsigned char*>(serverKey.data()), 48);
      bool in = false;
      Session session;
      for (;;) {
        auto m = hana::ReadMessage(s);
        if (!m) break;
        if (m->messageType == hana::kDisconnect) {
          ++disconnects;
          hana::Message bye;
          bye.segmentKind = hana::kSegmentReply;
          bye.sessionId = m->sessionId;
          bye.functionCode = 18;  // disconnect
          hana::WriteMessage(s, bye, 0);
          break;
        }
        hana::Message reply;
        reply.segmentKind = hana::kSegmentReply;
        const hana::Part* auth = m->Find(hana::kPartAuthentication);
        auto fields = auth ? hana::DecodeFields(auth->data) : Result<std::vector<std::string>>(Fail("none"));
        if (m->messageType == hana::kAuthenticate && fields && fields->size() >= 3 && fields->size() % 2 == 1) {
          // The user, then pairs of a method and its client key.
          bool offered = false;
          for (size_t i = 1; i + 1 < fields->size(); i += 2) {
            if ((*fields)[i] == "SCRAMSHA256") {
              clientKey = (*fields)[i + 1];
              offered = true;
            }
          }
          if (offered) {
            reply.parts.push_back({hana::kPartAuthentication, 1,
                                   hana::EncodeFields({"SCRAMSHA256", hana::EncodeFields({salt, serverKey})})});
          } else {
            fail(reply, 10, "authentication failed");
          }
        } else if (m->messageType == hana::kConnect && fields && fields->size() == 3) {
          auto proof = hana::DecodeProof((*fields)[2]);
          if ((*fields)[0] != kHanaUser || (*fields)[1] != "SCRAMSHA256" || !proof ||
              *proof != HanaClientProof(kHanaPassword, salt, serverKey, clientKey)) {
            fail(reply, 10, "authentication failed");
          } else {
            ++authenticated;
            in = true;
            reply.sessionId = 4711;
            reply.functionCode = hana::kFunctionConnect;
            reply.parts.push_back(
                {hana::kPartAuthentication, 1, hana::EncodeFields({"SCRAMSHA256", std::string(32, 'p')})});
            if (const hana::Part* opts = m->Find(hana::kPartConnectOptions)) {
              if (auto list = hana::DecodeConnectOptions(*opts)) {
                for (const auto& o : *list) {
                  if (o.id == hana::kOptionDataFormatVersion2) {
                    dataFormatVersion = static_cast<int>(o.number);
                    reply.parts.push_back({hana::kPartConnectOptions, 1, hana::EncodeConnectOptions({o})});
                  }
                }
              }
            }
          }
        } else if (in && m->sessionId == 4711) {
          reply.sessionId = 4711;
          if (!answer(session, *m, reply)) continue;
        } else {
          fail(reply, 257, "sql syntax error");
        }
        if (!hana::WriteMessage(s, reply, 0)) break;
      }
    }
    if (s.ssl != nullptr) SSL_free(s.ssl);
    close(fd);
  }

  SSL_CTX* ctx_ = nullptr;
  std::optional<local_server::LoopbackListener> listener_;
};

// Statements the tests of both clients share.
inline constexpr const char* kHanaTypesQuery = "SELECT * FROM ALL_TYPES";
inline constexpr const char* kHanaLobQuery = "SELECT ID, CL, BL FROM LOBS ORDER BY ID";
inline constexpr const char* kHanaNoRows = "SELECT A FROM T WHERE 1 = 0";
inline constexpr const char* kHanaUpdate = "UPDATE T SET A = 1";
inline constexpr const char* kHanaCreate = "CREATE TABLE T2 (A INT)";
inline constexpr const char* kHanaMissing = "SELECT * FROM NOWHERE";
// Values at the edges of the wire's forms: a column name and text past
// U+FFFF, the end of the day in both TIME types, decimals of more digits
// than a decimal128 holds (which the server rounds to 34).
inline constexpr const char* kHanaEdgesQuery = "SELECT * FROM EDGES";
// An error whose text has a character past U+FFFF.
inline constexpr const char* kHanaErrorPastTheBasicPlane = "SELECT * FROM \U0001F600";

// The long LOB values of kHanaLobQuery's fourth row.
inline std::string HanaLongText() {
  std::string t;
  for (int i = 0; i < 6000; ++i) t += i % 7 == 0 ? "\u00e9" : i % 1000 == 999 ? "\U0001F600" : std::string(1, char('a' + i % 26));
  return t;
}
inline std::string HanaLongBytes() {
  std::string b;
  for (int i = 0; i < 20000; ++i) b += static_cast<char>(i * 7 % 256);
  return b;
}

// `n` rows of an INT "N" (1 to n) and an NVARCHAR "T" ("row <n>"), or of one
// NVARCHAR "T" of `width` characters.
inline HanaTestStatement HanaCountingRows(int n, size_t width = 0) {
  HanaTestStatement st;
  if (width == 0) {
    st.columns = {{"N", hana::kInt, 0, 10}, {"T", hana::kNVarChar, 0, 20}};
  } else {
    st.columns = {{"T", hana::kNVarChar, 0, 5000}};
  }
  const std::string text(width, 'x');
  for (int i = 1; i <= n; ++i) {
    if (width == 0) {
      st.rows.push_back({std::to_string(i), "row " + std::to_string(i)});
    } else {
      st.rows.push_back({text});
    }
  }
  return st;
}

inline void AddHanaSampleStatements(FakeHana& server) {
  using namespace hana;
  HanaTestStatement types;
  types.columns = {{"I", kInt, 0, 10},          {"BI", kBigInt, 0, 19},       {"D", kDecimal, 10, 38},
                   {"DB", kDouble, 0, 15},      {"R", kReal, 0, 7},           {"BO", kBoolean, 0, 1},
                   {"NV", kNVarChar, 0, 20},    {"V", kVarChar, 0, 20},       {"VB", kVarBinary, 0, 8},
                   {"DA", kDayDate, 0, 10},     {"TI", kSecondTime, 0, 8},    {"TS", kLongDate, 7, 27},
                   {"SD", kSecondDate, 0, 19},  {"OD", kDate, 0, 10},         {"OT", kTime, 0, 8},
                   {"OTS", kTimestamp, 3, 23},  {"NC", kNClob, 0, 0},         {"BL", kBlob, 0, 0}};
  types.rows = {
      {"-7", "9007199254740993", "-123456789012345678901234.1234567890", "-0.1", "-2.25", "true",
       "Gr\u00fc\u00dfe \u20ac \U0001F600", "alpha", std::string("\x00\xff\x10", 3), "2024-02-29", "13:45:30",
       "2024-02-29 13:45:30.1234567", "2024-02-29 13:45:30", "2024-02-29", "13:45:30", "2024-02-29 13:45:30.123",
       "a clob \u00e9", std::string("\x00\x01" "blob", 6)},
      {"2147483647", "-9223372036854775808", "0.0000000001", "NaN", "0.1", "false", "", "x", "", "0001-01-01",
       "00:00:00", "1582-10-04 23:59:59.9999999", "9999-12-31 23:59:59", "1999-12-31", "23:59:59",
       "1999-12-31 23:59:59.999", "", ""},
      std::vector<std::optional<std::string>>(types.columns.size()),
  };
  server.statements[kHanaTypesQuery] = types;

  HanaTestStatement lobs;
  lobs.columns = {{"ID", kInt, 0, 10}, {"CL", kNClob, 0, 0}, {"BL", kBlob, 0, 0}};
  lobs.rows = {{"1", "a small CLOB: Gr\u00fc\u00dfe \u20ac", std::string("\x00\x01\xfe\xff blob", 9)},
               {"2", std::nullopt, std::nullopt},
               {"3", "", ""},
               {"4", HanaLongText(), HanaLongBytes()}};
  server.statements[kHanaLobQuery] = lobs;
  HanaTestStatement edges;
  edges.columns = {{"N\U0001F600", kNVarChar, 0, 20},
                   {"TI", kSecondTime, 0, 8},
                   {"OT", kTime, 0, 8},
                   {"D", kDecimal, 0, 38},
                   {"F", kDecimal, 38, 38}};
  edges.rows = {{"\U0001F600\U00010348", "24:00:00", "24:00:00", "12345678901234567890123456789012345678",
                 "-0.12345678901234567890123456789012345678"},
                {"x", "23:59:59", "00:00:00", "99999999999999999999999999999999999",
                 "0.00000000000000000000000000000000000001"},
                {"", "00:00:00", "12:00:00", "1000000000000000000000000000000000000", std::nullopt}};
  server.statements[kHanaEdgesQuery] = edges;
  server.statements[kHanaErrorPastTheBasicPlane] = {.errorCode = 259, .errorText = "invalid table name: \U0001F600"};
  server.statements[kHanaNoRows] = {.columns = {{"A", kInt, 0, 10}}};
  server.statements[kHanaUpdate] = {.function = kFunctionUpdate, .rowsAffected = 3};
  server.statements[kHanaCreate] = {.function = kFunctionDDL};
}

}  // namespace morvelin::sqldb::testing
