// A HANA server for tests (127.0.0.1 only), in the clear or with TLS:
// initialisation, SCRAM-SHA256 authentication of one user (offered among
// the client's other methods), the connect options' data format version,
// and a table of statements run directly: result sets sent in pieces (the
// first with the execution, the rest on each fetch), LOBs partly in the row
// and the rest through read-LOB requests, counts of changed rows, errors,
// a failing fetch, and a statement that never answers; and hostile ones:
// results and LOBs that never end. Disconnect ends the session. Text goes
// out in CESU-8 (values, column names, error texts). It speaks through a
// codec of its own (hana_codec.h), never the client's, so that a fault of
// the client's wire code cannot hide behind the same fault here.
#pragma once

#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/testing/loopback_listener.h"
#include "fake/hana/hana_codec.h"

namespace morvelin::sqldb::testing {

// The type codes and function codes of the server's statements.
namespace hana_codes = ::fake::hanacodec;

inline constexpr const char* kHanaUser = "SYSTEM";
// "@", ":" and "/" would redirect an unescaped connection string.
inline constexpr const char* kHanaPassword = "p@ss:w/rd@evil.example:1";
inline constexpr const char* kHanaPing = "SELECT 1 FROM DUMMY";

// A column: its name, type code, fraction and length.
using HanaTestColumn = ::fake::hanacodec::Column;

// Values are given as text, in the forms of hanacodec::Value (text that is
// no UTF-8 is sent as it is); LOBs as their text or bytes.
struct HanaTestStatement {
  std::vector<HanaTestColumn> columns;  // a query when not empty
  std::vector<std::vector<std::optional<std::string>>> rows;
  int16_t function = hana_codes::kFunctionUpdate;  // not a query
  int32_t rowsAffected = 0;
  int32_t errorCode = 0;  // an error reply when not 0
  std::string errorText;
  bool hang = false;      // never answered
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

class FakeHana {
  using Part = ::fake::hanacodec::Part;
  using Reply = ::fake::hanacodec::Reply;
  using Request = ::fake::hanacodec::Request;

 public:
  // With a certificate and its key: TLS only.
  explicit FakeHana(X509* cert = nullptr, EVP_PKEY* key = nullptr) {
    statements[kHanaPing] = {.columns = {{"1", hana_codes::kInt, 0, 10}}, .rows = {{"1"}}};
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
  static constexpr int64_t kSession = 4711;

  struct Stream {
    int fd;
    SSL* ssl = nullptr;
    bool Write(std::string_view d) {
      return ssl ? SSL_write(ssl, d.data(), static_cast<int>(d.size())) == static_cast<int>(d.size())
                 : send(fd, d.data(), d.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(d.size());
    }
    bool Read(char* out, size_t n) {
      size_t done = 0;
      while (done < n) {
        ssize_t got =
            ssl ? SSL_read(ssl, out + done, static_cast<int>(n - done)) : recv(fd, out + done, n - done, 0);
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
      hana_codes::Put<int64_t>(id, ++ids);
      return id;
    }
  };

  static void fail(Reply& reply, int32_t code, const std::string& text) {
    reply.kind = hana_codes::kSegmentError;
    reply.functionCode = 0;
    reply.parts = {{hana_codes::kPartError, 0, 1, hana_codes::EncodeError(code, hana_codes::Cesu8(text))}};
  }

  // A LOB value: its descriptor, and as much of its data as the row carries.
  std::string lobCell(Session& s, const HanaTestStatement& st, int8_t type,
                      const std::optional<std::string>& v) {
    namespace c = ::fake::hanacodec;
    if (!v) return c::NullLob(type);
    Lob lob{type == c::kBlob ? *v : c::Cesu8(*v), type != c::kBlob};
    const std::string head = lob.data.substr(0, std::min(lob.data.size(), lobInline));
    // A piece never ends inside a character.
    size_t cut = head.size();
    while (lob.chars && cut < lob.data.size() && cut > 0 &&
           (static_cast<unsigned char>(lob.data[cut]) & 0xC0) == 0x80)
      --cut;
    const bool all = cut == lob.data.size();
    const bool endless = lob.endless = st.endlessLobs && !lob.data.empty();
    lob.extra = st.lobReadsExtra;
    constexpr int64_t kEndless = int64_t{1} << 62;
    const std::string locator = s.newId();
    std::string out =
        c::LobValue(type, static_cast<int8_t>(c::kLobDataIncluded | (all && !endless ? c::kLobLastData : 0)),
                    endless     ? kEndless
                    : lob.chars ? c::Units(lob.data)
                                : static_cast<int64_t>(lob.data.size()),
                    endless ? kEndless : static_cast<int64_t>(lob.data.size()), locator,
                    std::string_view(lob.data).substr(0, cut));
    s.lobs[locator] = std::move(lob);
    return out;
  }

  // The next rows of a cursor as a result-set part; an error when the
  // statement's fetch fails there.
  bool rowsPart(Session& s, Cursor& c, size_t most, bool fetch, Part* part) {
    namespace hc = ::fake::hanacodec;
    const auto& st = *c.st;
    const size_t stop = st.fetchFailsAt >= 0 ? std::min(static_cast<size_t>(st.fetchFailsAt), st.rows.size())
                                             : st.rows.size();
    if (st.fetchFailsAt >= 0 && fetch && c.next >= stop) return false;
    std::string data;
    int32_t n = 0;
    while (c.next < stop && static_cast<size_t>(n) < most && data.size() < replyBytes) {
      const auto& row = st.rows[c.next];
      for (size_t i = 0; i < st.columns.size(); ++i) {
        const int8_t t = st.columns[i].type;
        data += t == hc::kNClob || t == hc::kClob || t == hc::kBlob ? lobCell(s, st, t, row[i])
                                                                    : hc::Value(t, row[i]);
      }
      ++n;
      ++c.next;
      if (&st != &statements.at(kHanaPing)) ++rowsSent;
    }
    part->kind = hc::kPartResultSet;
    part->arguments = n;
    part->buffer = std::move(data);
    part->attributes = c.next >= st.rows.size() && !st.endless ? hc::kLastPacket : hc::kNextPacket;
    return true;
  }

  // The reply to one request of an authenticated session; false: none.
  bool answer(Session& s, const Request& m, Reply& reply) {
    namespace hc = ::fake::hanacodec;
    if (m.messageType == hc::kExecuteDirect) {
      const Part* cmd = m.Find(hc::kPartCommand);
      const auto sql = cmd ? hc::Utf8(cmd->buffer) : std::nullopt;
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
        hc::Put<int32_t>(count, st.rowsAffected);
        if (st.function != hc::kFunctionDDL) reply.parts.push_back({hc::kPartRowsAffected, 0, 1, count});
        return true;
      }
      reply.functionCode = hc::kFunctionSelect;
      const std::string id = s.newId();
      Cursor c{&st, 0};
      Part rows;
      rowsPart(s, c, firstRows, false, &rows);
      reply.parts.push_back({hc::kPartResultSetMetadata, 0, static_cast<int32_t>(st.columns.size()),
                             hc::EncodeMetadata(st.columns)});
      reply.parts.push_back({hc::kPartResultSetId, 0, 1, id});
      reply.parts.push_back(std::move(rows));
      s.cursors[id] = c;
      ++openResultSets;
      return true;
    }
    if (m.messageType == hc::kFetchNext) {
      ++fetches;
      const Part* id = m.Find(hc::kPartResultSetId);
      const Part* size = m.Find(hc::kPartFetchSize);
      auto it = id ? s.cursors.find(id->buffer) : s.cursors.end();
      if (it == s.cursors.end() || size == nullptr || size->buffer.size() != 4 ||
          hc::Get<int32_t>(size->buffer, 0) <= 0) {
        fail(reply, 600, "failed routed execution: invalid result set id");
        return true;
      }
      reply.functionCode = hc::kFunctionFetch;
      Part rows;
      if (!rowsPart(s, it->second, static_cast<size_t>(hc::Get<int32_t>(size->buffer, 0)), true, &rows)) {
        fail(reply, it->second.st->fetchErrorCode, it->second.st->fetchErrorText);
        return true;
      }
      reply.parts.push_back(std::move(rows));
      return true;
    }
    if (m.messageType == hc::kCloseResultSet) {
      const Part* id = m.Find(hc::kPartResultSetId);
      if (id != nullptr && s.cursors.erase(id->buffer) == 1) {
        ++closedResultSets;
        --openResultSets;
      }
      return true;
    }
    if (m.messageType == hc::kReadLob) {
      ++lobReads;
      const Part* part = m.Find(hc::kPartReadLobRequest);
      const auto req = part ? hc::DecodeLobRequest(part->buffer) : std::nullopt;
      auto it = req ? s.lobs.find(req->locator) : s.lobs.end();
      if (it == s.lobs.end()) {
        fail(reply, 600, "invalid LOB locator");
        return true;
      }
      const Lob& lob = it->second;
      const int64_t offset = req->offset;
      const int32_t length = req->length;
      reply.functionCode = hc::kFunctionReadLob;
      if (lob.endless) {
        std::string piece;
        while (piece.size() < static_cast<size_t>(length)) piece += lob.data;
        piece.resize(static_cast<size_t>(length));
        reply.parts.push_back({hc::kPartReadLobReply, 0, 1, hc::LobReply(it->first, 0, length, piece)});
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
      const std::string data = lob.data.substr(from, to - from) + std::string(lob.extra, 'x');
      reply.parts.push_back({hc::kPartReadLobReply, 0, 1,
                             hc::LobReply(it->first, to == lob.data.size() ? hc::kLobLastData : int8_t{0},
                                          static_cast<int32_t>(data.size()), data)});
      return true;
    }
    fail(reply, 257, "sql syntax error");
    return true;
  }

  // The login: the user and pairs of a method and its client key first,
  // answered with the salt and server key of SCRAMSHA256 when offered;
  // then the user, the method and the proof, with the connect options.
  struct Login {
    std::string clientKey, salt = std::string(16, 's'), serverKey = std::string(48, '\0');
    bool challenged = false;
  };
  bool login(Login& l, const Request& m, Reply& reply) {
    namespace hc = ::fake::hanacodec;
    const Part* auth = m.Find(hc::kPartAuthentication);
    const auto fields = auth ? hc::DecodeFields(auth->buffer) : std::nullopt;
    if (m.messageType == hc::kAuthenticate && fields && fields->size() >= 3 && fields->size() % 2 == 1) {
      l.challenged = false;
      for (size_t i = 1; i + 1 < fields->size(); i += 2) {
        if ((*fields)[i] == "SCRAMSHA256") {
          l.clientKey = (*fields)[i + 1];
          l.challenged = true;
        }
      }
      if (!l.challenged) {
        fail(reply, 10, "authentication failed");
        return false;
      }
      reply.parts.push_back({hc::kPartAuthentication, 0, 1,
                             hc::EncodeFields({"SCRAMSHA256", hc::EncodeFields({l.salt, l.serverKey})})});
      return false;
    }
    if (m.messageType != hc::kConnect || !l.challenged || !fields || fields->size() != 3) {
      fail(reply, 257, "sql syntax error");
      return false;
    }
    const auto proof = hc::DecodeProof((*fields)[2]);
    if ((*fields)[0] != kHanaUser || (*fields)[1] != "SCRAMSHA256" || !proof ||
        *proof != hc::ClientProof(kHanaPassword, l.salt, l.serverKey, l.clientKey)) {
      fail(reply, 10, "authentication failed");
      return false;
    }
    reply.sessionId = kSession;
    reply.functionCode = hc::kFunctionConnect;
    reply.parts.push_back(
        {hc::kPartAuthentication, 0, 1, hc::EncodeFields({"SCRAMSHA256", std::string(32, 'p')})});
    if (const Part* opts = m.Find(hc::kPartConnectOptions)) {
      if (auto list = hc::DecodeOptions(*opts)) {
        for (const auto& o : *list) {
          if (o.id == hc::kOptionDataFormatVersion2 && o.type == hc::kInt) {
            dataFormatVersion = static_cast<int>(o.number);
            reply.parts.push_back(
                {hc::kPartConnectOptions, 0, 1, hc::EncodeIntOption(o.id, static_cast<int32_t>(o.number))});
          }
        }
      }
    }
    return true;
  }

  void serve(int fd) {
    namespace hc = ::fake::hanacodec;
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
    std::string init(hc::kInitRequestLength, '\0');
    if (s.Read(init.data(), init.size()) && hc::IsInitRequest(init) && s.Write(hc::InitReply())) {
      Login l;
      RAND_bytes(reinterpret_cast<unsigned char*>(l.serverKey.data()), static_cast<int>(l.serverKey.size()));
      bool in = false;
      Session session;
      for (;;) {
        auto m = hc::ReadRequest([&s](char* out, size_t n) { return s.Read(out, n); });
        if (!m) break;
        Reply reply;
        if (m->messageType == hc::kDisconnect) {
          ++disconnects;
          reply.sessionId = m->sessionId;
          reply.functionCode = hc::kFunctionDisconnect;
          s.Write(hc::EncodeReply(reply, m->packetCount));
          break;
        }
        if (!in) {
          in = login(l, *m, reply);
          if (in) ++authenticated;
        } else if (m->sessionId == kSession) {
          reply.sessionId = kSession;
          if (!answer(session, *m, reply)) continue;
        } else {
          fail(reply, 257, "sql syntax error");
        }
        if (!s.Write(hc::EncodeReply(reply, m->packetCount))) break;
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
  for (int i = 0; i < 6000; ++i)
    t += i % 7 == 0 ? "\u00e9" : i % 1000 == 999 ? "\U0001F600" : std::string(1, char('a' + i % 26));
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
    st.columns = {{"N", hana_codes::kInt, 0, 10}, {"T", hana_codes::kNVarChar, 0, 20}};
  } else {
    st.columns = {{"T", hana_codes::kNVarChar, 0, 5000}};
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
  using namespace hana_codes;
  HanaTestStatement types;
  types.columns = {{"I", kInt, 0, 10},         {"BI", kBigInt, 0, 19},    {"D", kDecimal, 10, 38},
                   {"DB", kDouble, 0, 15},     {"R", kReal, 0, 7},        {"BO", kBoolean, 0, 1},
                   {"NV", kNVarChar, 0, 20},   {"V", kVarChar, 0, 20},    {"VB", kVarBinary, 0, 8},
                   {"DA", kDayDate, 0, 10},    {"TI", kSecondTime, 0, 8}, {"TS", kLongDate, 7, 27},
                   {"SD", kSecondDate, 0, 19}, {"OD", kDate, 0, 10},      {"OT", kTime, 0, 8},
                   {"OTS", kTimestamp, 3, 23}, {"NC", kNClob, 0, 0},      {"BL", kBlob, 0, 0}};
  types.rows = {
      {"-7", "9007199254740993", "-123456789012345678901234.1234567890", "-0.1", "-2.25", "true",
       "Gr\u00fc\u00dfe \u20ac \U0001F600", "alpha", std::string("\x00\xff\x10", 3), "2024-02-29", "13:45:30",
       "2024-02-29 13:45:30.1234567", "2024-02-29 13:45:30", "2024-02-29", "13:45:30",
       "2024-02-29 13:45:30.123", "a clob \u00e9",
       std::string("\x00\x01"
                   "blob",
                   6)},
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
  server.statements[kHanaErrorPastTheBasicPlane] = {.errorCode = 259,
                                                    .errorText = "invalid table name: \U0001F600"};
  server.statements[kHanaNoRows] = {.columns = {{"A", kInt, 0, 10}}};
  server.statements[kHanaUpdate] = {.function = kFunctionUpdate, .rowsAffected = 3};
  server.statements[kHanaCreate] = {.function = kFunctionDDL};
}

}  // namespace morvelin::sqldb::testing
