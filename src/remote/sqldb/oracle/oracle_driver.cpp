#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <limits>
#include <deque>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

#include "infra/fsutil/fsutil.h"
#include "remote/sqldb/oracle/oracle.h"
#include "remote/sqldb/oracle/oracle_auth.h"
#include "remote/sqldb/oracle/oracle_rows.h"
#include "remote/sqldb/oracle/tns_wire.h"
#include "remote/sqldb/wire_stream.h"

namespace morvelin::sqldb {
namespace {

constexpr int kMaxRedirects = 3, kMaxResends = 3;
constexpr size_t kMaxResponse = 4 * tns::kMaxPacket;
constexpr uint16_t kSdu = 8192;
// Rows asked for with the execution and with each fetch after it.
constexpr uint64_t kFetchRows = 1000;
// Function codes and messages of statements.
constexpr uint8_t kFnExecute = 94, kFnFetch = 5, kFnLobOp = 96, kFnCloseCursors = 105, kMsgPiggyback = 17,
                  kMsgLobData = 14;
// Execute options: parse, define, execute, fetch; not a PL/SQL block.
constexpr uint32_t kExecParse = 0x01, kExecDefine = 0x10, kExecExecute = 0x20, kExecFetch = 0x40,
                   kExecNotPlsql = 0x8000;
// A define's flag that has the server send each LOB's length with its
// locator; the LOB read operation.
constexpr uint64_t kDefineLobPrefetch = 0x2000000;
constexpr uint32_t kLobOpRead = 0x0002;
// The most of a LOB one read asks for, in bytes.
constexpr uint64_t kLobPiece = 256 * 1024;
// The compile-time capability that holds the field version.
constexpr size_t kCapFieldVersion = 7;

// The first keyword of a statement, upper-cased, past blanks, comments and
// opening parentheses.
std::string firstKeyword(std::string_view sql) {
  size_t i = 0;
  for (;;) {
    while (i < sql.size() && (std::isspace(static_cast<unsigned char>(sql[i])) || sql[i] == '(')) ++i;
    if (sql.substr(i, 2) == "--") {
      const size_t nl = sql.find('\n', i);
      i = nl == std::string_view::npos ? sql.size() : nl + 1;
    } else if (sql.substr(i, 2) == "/*") {
      const size_t end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? sql.size() : end + 2;
    } else {
      break;
    }
  }
  std::string word;
  while (i < sql.size() && std::isalpha(static_cast<unsigned char>(sql[i])))
    word += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i++])));
  return word;
}

// The server's text of an error, without its line end.
std::string errorText(const tns::CallError& e) {
  std::string m = e.message;
  while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
  if (m.empty()) return "ORA-" + std::to_string(e.number) + ": the server refused the call";
  return m;
}

std::string machineName() {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0 || !tns::PlainDescriptorValue(host)) return "localhost";
  return host;
}

std::string osUser() {
  if (const passwd* pw = getpwuid(getuid());
      pw != nullptr && pw->pw_name != nullptr && tns::PlainDescriptorValue(pw->pw_name)) {
    return pw->pw_name;
  }
  return "unknown";
}

std::string pemOf(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* p = nullptr;
  const long n = BIO_get_mem_data(bio, &p);
  std::string out(p, static_cast<size_t>(n));
  BIO_free(bio);
  return out;
}

// The TLS settings of the wallet: its certificates as the trusted ones
// and, for client authentication, its key and certificate.
Result<WireTLS> walletTls(const OracleOptions& o) {
  WireTLS tls{.serverName = o.host};
  if (o.walletDir.empty()) {
    tls.systemRoots = true;
    return tls;
  }
  auto wallet = fsutil::ReadOwnFile(o.walletDir + "/ewallet.p12");
  if (!wallet) return Fail("oracle: cannot read the wallet file ewallet.p12");
  const std::string der = std::move(*wallet);
  BIO* bio = BIO_new_mem_buf(der.data(), static_cast<int>(der.size()));
  PKCS12* p12 = d2i_PKCS12_bio(bio, nullptr);
  BIO_free(bio);
  if (p12 == nullptr) {
    ERR_clear_error();
    return Fail("oracle: the wallet file ewallet.p12 is not PKCS#12 data");
  }
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  STACK_OF(X509)* chain = nullptr;
  int parsed = PKCS12_parse(p12, "", &key, &cert, &chain);
  if (parsed != 1) parsed = PKCS12_parse(p12, nullptr, &key, &cert, &chain);
  PKCS12_free(p12);
  ERR_clear_error();
  if (parsed != 1) return Fail("oracle: the wallet file ewallet.p12 cannot be opened without a password");
  for (int i = 0; chain != nullptr && i < sk_X509_num(chain); ++i)
    tls.rootsPem += pemOf(sk_X509_value(chain, i));
  if (o.walletClientAuth) {
    if (cert == nullptr || key == nullptr) {
      EVP_PKEY_free(key);
      X509_free(cert);
      sk_X509_pop_free(chain, X509_free);
      return Fail("oracle: the wallet holds no client certificate and key");
    }
    tls.clientCertPem = pemOf(cert);
    BIO* kb = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(kb, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* p = nullptr;
    const long n = BIO_get_mem_data(kb, &p);
    tls.clientKeyPem.assign(p, static_cast<size_t>(n));
    BIO_free(kb);
  } else if (cert != nullptr) {
    tls.rootsPem += pemOf(cert);
  }
  EVP_PKEY_free(key);
  X509_free(cert);
  sk_X509_pop_free(chain, X509_free);
  return tls;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The text of a secret bag's value: an octet string's bytes, or a string
// type's text in UTF-8.
std::optional<std::string> secretText(const ASN1_TYPE* v) {
  if (v == nullptr) return std::nullopt;
  if (v->type == V_ASN1_OCTET_STRING) {
    const ASN1_STRING* os = v->value.octet_string;
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(os)), static_cast<size_t>(ASN1_STRING_length(os)));
  }
  if (v->type != V_ASN1_UTF8STRING && v->type != V_ASN1_BMPSTRING && v->type != V_ASN1_PRINTABLESTRING &&
      v->type != V_ASN1_IA5STRING) {
    return std::nullopt;
  }
  unsigned char* utf8 = nullptr;
  const int n = ASN1_STRING_to_UTF8(&utf8, v->value.asn1_string);
  if (n < 0) return std::nullopt;
  std::string out(reinterpret_cast<char*>(utf8), static_cast<size_t>(n));
  OPENSSL_free(utf8);
  return out;
}

// The credentials the wallet's secret store keeps: its secret bags named
// "oracle.security.client.connect_string<N>", "...username<N>" and
// "...password<N>", by N.
struct WalletCredential {
  std::string connectString, user, password;
};
Result<std::map<std::string, WalletCredential>> walletCredentials(const std::string& walletDir) {
  auto wallet = fsutil::ReadOwnFile(walletDir + "/ewallet.p12");
  if (!wallet) return Fail("oracle: cannot read the wallet file ewallet.p12");
  const std::string der = std::move(*wallet);
  BIO* bio = BIO_new_mem_buf(der.data(), static_cast<int>(der.size()));
  PKCS12* p12 = d2i_PKCS12_bio(bio, nullptr);
  BIO_free(bio);
  if (p12 == nullptr) {
    ERR_clear_error();
    return Fail("oracle: the wallet file ewallet.p12 is not PKCS#12 data");
  }
  STACK_OF(PKCS7)* safes = PKCS12_unpack_authsafes(p12);
  PKCS12_free(p12);
  std::map<std::string, WalletCredential> out;
  constexpr std::string_view kPrefix = "oracle.security.client.";
  for (int i = 0; safes != nullptr && i < sk_PKCS7_num(safes); ++i) {
    PKCS7* safe = sk_PKCS7_value(safes, i);
    STACK_OF(PKCS12_SAFEBAG)* bags = nullptr;
    const int kind = OBJ_obj2nid(safe->type);
    if (kind == NID_pkcs7_data) {
      bags = PKCS12_unpack_p7data(safe);
    } else if (kind == NID_pkcs7_encrypted) {
      bags = PKCS12_unpack_p7encdata(safe, "", 0);
      if (bags == nullptr) bags = PKCS12_unpack_p7encdata(safe, nullptr, 0);
    }
    for (int j = 0; bags != nullptr && j < sk_PKCS12_SAFEBAG_num(bags); ++j) {
      const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, j);
      if (PKCS12_SAFEBAG_get_nid(bag) != NID_secretBag) continue;
      char* friendly = PKCS12_get_friendlyname(const_cast<PKCS12_SAFEBAG*>(bag));
      const std::string name = friendly != nullptr ? friendly : "";
      OPENSSL_free(friendly);
      if (!name.starts_with(kPrefix)) continue;
      const std::string field = name.substr(kPrefix.size());
      const size_t digits = field.find_first_of("0123456789");
      if (digits == std::string::npos || field.find_first_not_of("0123456789", digits) != std::string::npos) continue;
      auto value = secretText(PKCS12_SAFEBAG_get0_bag_obj(bag));
      if (!value) continue;
      WalletCredential& c = out[field.substr(digits)];
      const std::string what = field.substr(0, digits);
      if (what == "connect_string") c.connectString = *value;
      if (what == "username") c.user = *value;
      if (what == "password") c.password = *value;
    }
    sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
  }
  sk_PKCS7_pop_free(safes, PKCS7_free);
  ERR_clear_error();
  return out;
}

// The password the wallet keeps for this server, service and user: the
// entry whose user is ours (case ignored) and whose connect string names
// our host, port and service ("host:port/service", "//host:port/service",
// or "host/service" on port 1521; case and blanks ignored). None when it
// keeps none: the login then goes with the empty password.
Result<std::optional<std::string>> walletPassword(const OracleOptions& o) {
  MORVELIN_TRY(creds, walletCredentials(o.walletDir));
  const auto squeeze = [](std::string_view s) {
    std::string out;
    for (char c : upper(s)) {
      if (!std::isspace(static_cast<unsigned char>(c))) out += c;
    }
    return out;
  };
  std::vector<std::string> names = {squeeze(o.host + ":" + o.port + "/" + o.service),
                                    squeeze("//" + o.host + ":" + o.port + "/" + o.service)};
  if (o.port == "1521") names.push_back(squeeze(o.host + "/" + o.service));
  for (const auto& [n, c] : creds) {
    if (upper(c.user) != upper(o.user)) continue;
    if (std::find(names.begin(), names.end(), squeeze(c.connectString)) != names.end()) return c.password;
  }
  return std::nullopt;
}

// The options with the password the wallet supplies when none is given.
Result<OracleOptions> withWalletPassword(OracleOptions o) {
  if (!o.password.empty() || o.walletDir.empty() || o.user.empty()) return o;
  MORVELIN_TRY(password, walletPassword(o));
  if (password) o.password = std::move(*password);
  return o;
}

// "ORA-NNNNN" of a refuse packet's "(ERR=NNNNN)".
std::string refusal(std::string_view text) {
  const std::string code = tns::DescriptorValue(text, "ERR");
  if (code.empty()) return "oracle: the listener refused the connection";
  char buf[64];
  std::snprintf(buf, sizeof buf, "ORA-%05d", std::atoi(code.c_str()));
  return std::string(buf) + ": the listener refused the connection";
}

struct Response {
  std::map<std::string, tns::Reader::Pair> params;
  tns::CallError error;
};

// A column's kind by its type: a NUMBER of whole digits is an integer,
// any other a decimal.
ValueKind kindOf(const oracle_rows::Column& c) {
  switch (c.type) {
    case oracle_rows::kNumber:
      return c.precision > 0 && c.scale == 0 ? ValueKind::Integer : ValueKind::Decimal;
    case oracle_rows::kBinaryFloat:
    case oracle_rows::kBinaryDouble:
      return ValueKind::Float;
    case oracle_rows::kDate:
    case oracle_rows::kTimestamp:
    case oracle_rows::kTimestampLtz:
    case oracle_rows::kTimestampTz:
      return ValueKind::Time;
    case oracle_rows::kRaw:
    case oracle_rows::kLongRaw:
    case oracle_rows::kBlob:
      return ValueKind::Bytes;
    default:
      return ValueKind::Text;
  }
}

// A value's text with its column's kind.
Value valueOf(const oracle_rows::Column& c, std::optional<std::string> text) {
  if (!text) return Value::Null();
  return Value::Of(kindOf(c), std::move(*text));
}

class OracleConn final : public Conn {
 public:
  OracleConn(OracleOptions o, std::optional<WireTLS> tls) : o_(std::move(o)), tls_(std::move(tls)) {}
  ~OracleConn() override { close(); }

  Result<void> Open() {
    for (const auto& [what, value] : {std::pair<const char*, const std::string&>{"host", o_.host},
                                      {"port", o_.port},
                                      {"service name", o_.service}}) {
      if (!tns::PlainDescriptorValue(value)) return Fail("oracle: invalid character in the {}", what);
    }
    const std::string proto = o_.tls ? "tcps" : "tcp";
    descriptor_ = "(DESCRIPTION=(ADDRESS=(PROTOCOL=" + proto + ")(HOST=" + o_.host + ")(PORT=" + o_.port +
                  "))(CONNECT_DATA=(SERVICE_NAME=" + o_.service +
                  ")(CID=(PROGRAM=morvelin)(HOST=" + machineName() + ")(USER=" + osUser() + "))))";
    MORVELIN_TRY_VOID(connect(o_.host, o_.port));
    MORVELIN_TRY_VOID(negotiate());
    return login();
  }

  bool Ping(std::string* err) override {
    tns::Writer w;
    w.U8(tns::kMsgFunction);
    w.U8(tns::kFnPing);
    w.U8(++seq_);
    auto r = call(w.out);
    if (!r) {
      *err = r.error().Message();
      return false;
    }
    return true;
  }
  bool Exec(const std::string& sql, int64_t* affected, std::string* err) override {
    Statement st;
    auto done = execute(sql, st);
    closeLater(st.cursorId);
    if (!done) {
      *err = done.error().Message();
      return false;
    }
    // The count is the server's word: one past what a signed count holds
    // would read as a negative or wrong number of rows.
    if (st.rowCount > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      *err = fmt::format("oracle: a row count of {} is past {}", st.rowCount, std::numeric_limits<int64_t>::max());
      return false;
    }
    *affected = static_cast<int64_t>(st.rowCount);
    return true;
  }
  bool Query(const std::string& sql, Rows* rows, std::string* err) override {
    *rows = Rows{};
    auto result = readAll(sql, rows);
    if (!result) {
      *err = result.error().Message();
      return false;
    }
    return true;
  }
  std::unique_ptr<RowReader> QueryRows(const StatementContext& ctx, const std::string& sql,
                                       std::string* err) override;
  bool Usable() const override { return usable_; }
  // The context of the statement whose replies are read (null: none).
  const StatementContext* statement_ = nullptr;
  // All rows of a query, within the read limits (a read ends one row or
  // value past a limit; the caller refuses the result).
  Result<void> readAll(const std::string& sql, Rows* out);

  // The state of one statement: its columns, the rows read and not yet
  // taken, and where its fetching stands.
  struct Statement {
    bool keepRows = false;
    std::vector<oracle_rows::Column> columns;
    std::string columnsError;  // set: the columns cannot be read
    oracle_rows::BitVector bits;
    uint32_t cursorId = 0;
    uint64_t rowCount = 0;
    bool described = false, finished = false, defined = false;
    std::deque<oracle_rows::RawRow> rows;
    oracle_rows::RawRow last;  // the last row read: the values a row leaves out
  };

  // The next rows of a query; a query with LOB columns first defines them
  // so that each LOB comes with its length.
  Result<void> fetch(Statement& st);
  // A value in text: a LOB read through its locator, anything else as it
  // came.
  Result<std::optional<std::string>> valueText(const oracle_rows::Column& c, const oracle_rows::RawValue& v);
  // Cursors of earlier statements, closed with the next statement.
  void closeLater(uint32_t cursorId) {
    if (cursorId != 0) closeLater_.push_back(cursorId);
  }

 private:
  Result<void> dial(const std::string& host, const std::string& port) {
    socket_.Close();
    MORVELIN_TRY_VOID(socket_.Dial(host, port, o_.timeoutSeconds));
    if (tls_) {
      WireTLS t = *tls_;
      t.serverName = host;
      MORVELIN_TRY_VOID(socket_.StartTLS(t));
    }
    return {};
  }

  Result<tns::Packet> read() {
    if (!usable_) return Fail("oracle: the connection was given up");
    bool timedOut = false, ended = false;
    auto p = tns::ReadPacket(
        [&](char* out, size_t n) {
          if (statement_ != nullptr && !socket_.WaitReadable(*statement_)) {
            ended = true;
            return false;
          }
          errno = 0;
          if (socket_.Read(out, n)) return true;
          timedOut = errno == EAGAIN || errno == EWOULDBLOCK;
          return false;
        },
        large_);
    if (!p) usable_ = false;  // a reply read in part leaves the session out of step
    if (!p && ended) {
      // The break ends the statement on the server; the session is not
      // used again, so its answer is not waited for.
      const std::string brk = {1, 0, static_cast<char>(tns::kMarkerBreak)};
      (void)socket_.Write(tns::EncodePacket(tns::kMarker, brk, large_));
      return Fail(Error(statement_->Reason()));
    }
    if (!p && timedOut) return Fail("oracle: no reply from the server within {} s", o_.timeoutSeconds);
    return p;
  }
  Result<void> write(const std::string& bytes) {
    if (!socket_.Write(bytes)) return Fail("oracle: connection closed by the server");
    return {};
  }

  // The connect exchange, following redirects and answering resends.
  Result<void> connect(std::string host, std::string port) {
    std::string descriptor = descriptor_;
    int redirects = 0, resends = 0;
    MORVELIN_TRY_VOID(dial(host, port));
    for (;;) {
      MORVELIN_TRY_VOID(
          write(tns::EncodePacket(tns::kConnect, tns::ConnectPayload(descriptor, kSdu), false)));
      if (descriptor.size() > tns::kMaxConnectData)
        MORVELIN_TRY_VOID(write(tns::EncodeData(descriptor, false)));
      MORVELIN_TRY(reply, read());
      switch (reply.type) {
        case tns::kAccept: {
          MORVELIN_TRY(a, tns::ParseAccept(reply.payload));
          if (a.version < tns::kVersionMinimum || a.version > tns::kVersionDesired) {
            return Fail("oracle: the server speaks protocol version {}, which this client does not",
                        a.version);
          }
          large_ = a.version >= tns::kVersionLargeSdu;
          sdu_ = std::clamp<uint32_t>(a.sdu, 512, kSdu);
          return {};
        }
        case tns::kResend:
          if (++resends > kMaxResends)
            return Fail("oracle: the listener keeps asking to resend the connect packet");
          continue;
        case tns::kRefuse:
          return Fail(Error(refusal(tns::RefuseText(reply.payload))));
        case tns::kRedirect: {
          if (++redirects > kMaxRedirects) return Fail("oracle: too many redirects");
          const std::string text = tns::RedirectText(reply.payload);
          const size_t nul = text.find('\0');
          const std::string address = text.substr(0, nul);
          if (nul != std::string::npos && nul + 1 < text.size()) descriptor = text.substr(nul + 1);
          host = tns::DescriptorValue(address, "HOST");
          port = tns::DescriptorValue(address, "PORT");
          if (host.empty() || port.empty()) return Fail("oracle: malformed redirect from the listener");
          MORVELIN_TRY_VOID(dial(host, port));
          continue;
        }
        default:
          return Fail("oracle: unexpected packet type {} in reply to the connect packet", reply.type);
      }
    }
  }

  // The messages of the next data packets (a break marker from the server
  // is answered with a reset marker first).
  // GCC 12 reports "'p' may be used uninitialized" (-Wmaybe-uninitialized)
  // for the byte of the payload read after its size is checked, a string
  // moved out of a Result: a false report, the payload is whole.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  Result<std::string> nextData() {
    for (;;) {
      MORVELIN_TRY(p, read());
      if (p.type == tns::kMarker) {
        if (p.payload.size() >= 3 && static_cast<uint8_t>(p.payload[2]) == tns::kMarkerBreak) {
          std::string reset = {1, 0, static_cast<char>(tns::kMarkerReset)};
          MORVELIN_TRY_VOID(write(tns::EncodePacket(tns::kMarker, reset, large_)));
        }
        continue;
      }
      if (p.type != tns::kData) return Fail("oracle: unexpected packet type {}", p.type);
      if (p.payload.size() < 2) return Fail("oracle: malformed data packet");
      return p.payload.substr(2);
    }
  }
#pragma GCC diagnostic pop

  // Sends the messages in data packets of at most the SDU each (a long
  // statement goes on in the next packets).
  Result<void> send(const std::string& messages) {
    const size_t room = sdu_ - 10;  // the packet header and the data flags
    if (messages.size() <= room) return write(tns::EncodeData(messages, large_));
    std::string out;
    for (size_t at = 0; at < messages.size(); at += room)
      out += tns::EncodeData(std::string_view(messages).substr(at, room), large_);
    return write(out);
  }

  // Reads data packets until `parse` sees a whole response.
  template <class F>
  Result<void> receive(F&& parse) {
    std::string buf;
    for (;;) {
      MORVELIN_TRY(more, nextData());
      buf += more;
      if (buf.size() > kMaxResponse) return Fail("oracle: response too large");
      tns::Reader r(buf);
      auto done = parse(r);
      if (!done) return Fail(done.error());
      if (*done) return {};
    }
  }

  // A call's answer: parameters, then the error or status that ends it.
  Result<Response> call(const std::string& messages) {
    MORVELIN_TRY_VOID(send(messages));
    Response out;
    MORVELIN_TRY_VOID(receive([&](tns::Reader& r) -> Result<bool> {
      out = Response{};
      while (!r.done()) {
        const uint8_t type = r.U8();
        if (type == tns::kMsgParameter) {
          const uint64_t n = r.UInt();
          if (n > 1000) return Fail("oracle: malformed parameters");
          for (uint64_t i = 0; i < n && r.ok(); ++i) {
            auto p = r.KeyValue();
            out.params[p.key] = p;
          }
        } else if (type == tns::kMsgError) {
          out.error = tns::ReadError(r);
          if (!r.ok()) return false;
          if (out.error.number != 0) {
            return Fail(Error(errorText(out.error)));
          }
          return true;
        } else if (type == tns::kMsgStatus) {
          r.UInt();
          r.UInt();
          return r.ok();
        } else if (type == tns::kMsgEndOfResponse) {
          return true;
        } else if (r.ok()) {
          return Fail("oracle: unexpected message type {}", type);
        }
        if (!r.ok()) return false;
      }
      return false;
    }));
    return out;
  }

  // An execute call up to its statement text: the options, the cursor
  // (0: a new one, whose text `sql` then follows), the rows fetched with
  // it and how many defines follow the options vector.
  void putExecuteHead(tns::Writer& w, uint32_t options, uint32_t cursorId, const std::string* sql, uint64_t rows,
                      size_t defines) {
    w.U8(tns::kMsgFunction);
    w.U8(kFnExecute);
    w.U8(++seq_);
    w.UInt(options);
    w.UInt(cursorId);
    w.U8(sql != nullptr ? 1 : 0);
    w.UInt(sql != nullptr ? sql->size() : 0);
    w.U8(1);
    w.UInt(13);  // the options vector's length
    w.U8(0);
    w.U8(0);
    w.UInt(0);           // prefetch buffer size
    w.UInt(rows);        // rows fetched with the execution
    w.UInt(0x7fffffff);  // longest LONG value
    w.U8(0);             // no binds
    w.UInt(0);
    for (int i = 0; i < 5; ++i) w.U8(0);
    w.U8(defines > 0 ? 1 : 0);
    w.UInt(defines);
    w.UInt(0);  // registration
    w.U8(0);
    w.U8(1);
    w.U8(0);
    w.UInt(0);
    w.U8(0);
    w.UInt(0);
    w.UInt(0);
    w.U8(0);  // no array row counts
    w.UInt(0);
    w.U8(0);
    if (oracle_rows::kFieldVersion >= 8) {  // no SQL signature or id
      w.U8(0);
      w.UInt(0);
      w.U8(0);
      w.UInt(0);
      w.U8(0);
    }
  }

  // Runs one statement and reads its first reply: a query's columns and
  // first rows (asked for with st.keepRows), or the statement's row count.
  Result<void> execute(const std::string& sql, Statement& st) {
    if (sql.size() > 0x7fffffff) return Fail("oracle: statement too long");
    tns::Writer w;
    putCloseCursors(w);
    // Rows are fetched for a query; other statements (asked for rows or
    // not) run once and give their row count, as a PL/SQL block does.
    const std::string keyword = firstKeyword(sql);
    const bool query = st.keepRows && (keyword == "SELECT" || keyword == "WITH");
    const bool plsql = keyword == "BEGIN" || keyword == "DECLARE" || keyword == "CALL";
    putExecuteHead(w, kExecParse | kExecExecute | (plsql ? 0 : kExecNotPlsql) | (query ? kExecFetch : 0), 0,
                   &sql, query ? kFetchRows : 0, 0);
    w.Bytes(sql);
    for (uint64_t v : {uint64_t(1), uint64_t(query ? 0 : 1), uint64_t(0), uint64_t(0), uint64_t(0), uint64_t(0),
                       uint64_t(0), uint64_t(1), uint64_t(0), uint64_t(plsql ? 0 : kExecNotPlsql), uint64_t(0), uint64_t(0),
                       uint64_t(0)}) {
      w.UInt(v);
    }
    MORVELIN_TRY_VOID(send(w.out));
    st.keepRows = query;
    return readStatement(st);
  }

  // The define call: every column in the type it was described in, each
  // LOB with its length.
  Result<void> defineCall(Statement& st) {
    tns::Writer w;
    putExecuteHead(w, kExecDefine | kExecNotPlsql, st.cursorId, nullptr, kFetchRows, st.columns.size());
    for (uint64_t v : {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}) w.UInt(v);
    for (const auto& c : st.columns) {
      w.U8(c.type);
      w.U8(1);  // indicators used
      w.U8(0);
      w.U8(0);
      w.UInt(c.bufferSize);
      w.UInt(0);
      w.UInt(oracle_rows::IsLob(c.type) ? kDefineLobPrefetch : 0);
      w.UInt(0);  // no type identifier
      w.UInt(0);
      w.UInt(c.csfrm != 0 ? c.charset : 0);
      w.U8(c.csfrm);
      w.UInt(0);  // no LOB data with the row
      if (oracle_rows::kFieldVersion >= 8) w.UInt(0);
    }
    MORVELIN_TRY_VOID(send(w.out));
    st.defined = true;
    return readStatement(st);
  }

  Result<void> fetchCall(Statement& st) {
    tns::Writer f;
    f.U8(tns::kMsgFunction);
    f.U8(kFnFetch);
    f.U8(++seq_);
    f.UInt(st.cursorId);
    f.UInt(kFetchRows);
    MORVELIN_TRY_VOID(send(f.out));
    return readStatement(st);
  }

  // Reads the part of a LOB at `offset` (from 1, in the LOB's units): its
  // bytes and how many units they are.
  Result<std::pair<std::string, uint64_t>> lobRead(const std::string& locator, uint64_t offset, uint64_t amount) {
    tns::Writer w;
    w.U8(tns::kMsgFunction);
    w.U8(kFnLobOp);
    w.U8(++seq_);
    w.U8(1);  // the source locator
    w.UInt(locator.size());
    w.U8(0);  // no destination
    w.UInt(0);
    w.UInt(0);  // short offsets
    w.UInt(0);
    w.U8(0);  // no character set
    w.U8(0);  // no short amount
    w.U8(0);  // no NULL LOB
    w.UInt(kLobOpRead);
    w.U8(0);  // no SCN
    w.U8(0);
    w.UInt(offset);
    w.UInt(0);
    w.U8(1);  // an amount
    w.out.append(6, '\0');  // no array LOB
    w.out += locator;
    w.UInt(amount);
    MORVELIN_TRY_VOID(send(w.out));
    std::string data;
    uint64_t got = 0;
    MORVELIN_TRY_VOID(readReply("a LOB read", [&](tns::Reader& r) -> Result<bool> {
      const uint8_t type = r.U8();
      if (type == kMsgLobData) {
        std::string d = r.Bytes();
        if (r.ok()) data = std::move(d);
        return false;
      }
      if (type == tns::kMsgParameter) {
        r.Raw(locator.size());  // the locator again
        const uint64_t n = r.UInt();
        if (r.ok()) got = n;
        return false;
      }
      if (type == tns::kMsgError) {
        const tns::CallError e = tns::ReadError(r);
        if (!r.ok()) return false;
        if (e.number != 0 && e.number != tns::kErrNoDataFound) return Fail(Error(errorText(e)));
        return true;
      }
      if (!r.ok()) return false;
      return Fail("oracle: unexpected message type {} in reply to a LOB read", type);
    }));
    return std::pair{std::move(data), got};
  }
  void putCloseCursors(tns::Writer& w) {
    if (closeLater_.empty()) return;
    w.U8(kMsgPiggyback);
    w.U8(kFnCloseCursors);
    w.U8(++seq_);
    w.U8(1);
    w.UInt(closeLater_.size());
    for (uint32_t id : closeLater_) w.UInt(id);
    closeLater_.clear();
  }

  // The replies of one call, message by message as the data packets bring
  // them, up to the message that ends the call: `message` reads one and
  // says whether it ends the call; it keeps nothing from a message cut
  // short (it is read again whole).
  template <class F>
  Result<void> readReply(const char* what, F&& message) {
    std::string buf;
    size_t at = 0;
    for (;;) {
      if (at < buf.size()) {
        tns::Reader r(std::string_view(buf).substr(at));
        auto ended = message(r);
        if (!ended) return Fail(ended.error());
        if (r.ok()) {
          at += r.offset();
          if (*ended) return {};
          continue;
        }
        if (!r.truncated()) return Fail("oracle: malformed reply to {}", what);
        if (buf.size() - at > kMaxResponse) return Fail("oracle: response too large");
      }
      buf.erase(0, at);
      at = 0;
      MORVELIN_TRY(more, nextData());
      buf += more;
    }
  }
  Result<void> readStatement(Statement& st) {
    return readReply("a statement", [&](tns::Reader& r) { return statementMessage(r, st); });
  }

  // One message of a statement's replies; true when it ends the call.
  // Nothing is kept from a message cut short (it is read again whole).
  Result<bool> statementMessage(tns::Reader& r, Statement& st) {
    const uint8_t type = r.U8();
    switch (type) {
      case oracle_rows::kMsgDescribeInfo: {
        auto columns = oracle_rows::ReadDescribe(r);
        if (!columns) return Fail(columns.error());
        if (!r.ok()) return false;
        st.columns = std::move(*columns);
        st.described = true;
        if (auto readable = oracle_rows::CheckReadable(st.columns); !readable)
          st.columnsError = readable.error().Message();
        return false;
      }
      case oracle_rows::kMsgRowHeader: {
        oracle_rows::BitVector bits;
        oracle_rows::ReadRowHeader(r, &bits);
        if (r.ok() && !bits.empty()) st.bits = std::move(bits);
        return false;
      }
      case oracle_rows::kMsgBitVector: {
        oracle_rows::BitVector bits;
        oracle_rows::ReadBitVector(r, st.columns.size(), &bits);
        if (r.ok()) st.bits = std::move(bits);
        return false;
      }
      case oracle_rows::kMsgRowData: {
        if (!st.described) return Fail("oracle: row data before the columns were described");
        // Values of a type this client cannot read cannot be stepped over.
        if (!st.columnsError.empty()) return Fail(Error(st.columnsError));
        auto row = oracle_rows::ReadRow(r, st.columns, st.bits, st.last.empty() ? nullptr : &st.last);
        if (!row) return Fail(row.error());
        if (!r.ok()) return false;
        st.bits.clear();
        st.last = std::move(*row);
        if (st.keepRows) st.rows.push_back(st.last);
        return false;
      }
      case tns::kMsgError: {
        const tns::CallError e = tns::ReadError(r);
        if (!r.ok()) return false;
        if (e.number != 0 && e.number != tns::kErrNoDataFound) return Fail(Error(errorText(e)));
        if (e.cursorId != 0) st.cursorId = e.cursorId;
        st.rowCount = e.rowCount;
        st.finished = e.number == tns::kErrNoDataFound || !st.described;
        return true;
      }
      case tns::kMsgStatus:
        r.UInt();
        r.UInt();
        if (!r.ok()) return false;
        st.finished = true;
        return true;
      default:
        if (!r.ok()) return false;
        return Fail("oracle: unexpected message type {} in reply to a statement", type);
    }
  }

  Result<void> negotiate() {
    tns::Writer w;
    w.U8(tns::kMsgProtocol);
    w.U8(6);  // the newest protocol version first
    w.U8(0);
    w.CString("morvelin");
    MORVELIN_TRY_VOID(send(w.out));
    MORVELIN_TRY_VOID(receive([&](tns::Reader& r) -> Result<bool> {
      if (r.U8() != tns::kMsgProtocol) {
        if (!r.ok()) return false;
        return Fail("oracle: unexpected reply to the protocol negotiation");
      }
      r.U8();  // version
      r.U8();
      r.CString();  // banner
      r.Raw(3);     // character set, flags
      const std::string count = r.Raw(2);
      const size_t elements =
          r.ok() ? (static_cast<uint8_t>(count[0]) | (static_cast<uint8_t>(count[1]) << 8)) : 0;
      r.Raw(elements * 5);
      const std::string fdo = r.Raw(2);
      if (r.ok()) r.Raw(tns::GetU16(fdo, 0));
      caps_ = r.Raw(r.U8());
      r.Raw(r.U8());
      // The replies take the lower of the two sides' field versions.
      if (caps_.size() > kCapFieldVersion && static_cast<uint8_t>(caps_[kCapFieldVersion]) > oracle_rows::kFieldVersion)
        caps_[kCapFieldVersion] = static_cast<char>(oracle_rows::kFieldVersion);
      return r.ok();
    }));
    tns::Writer d;
    d.U8(tns::kMsgDataTypes);
    d.out += static_cast<char>(tns::kCharsetUtf8 & 0xff);
    d.out += static_cast<char>(tns::kCharsetUtf8 >> 8);
    d.out += static_cast<char>(tns::kCharsetUtf16 & 0xff);
    d.out += static_cast<char>(tns::kCharsetUtf16 >> 8);
    d.U8(0x01 | 0x02);  // multi-byte encoding, lengths converted
    d.U8(static_cast<uint8_t>(caps_.size()));
    d.out += caps_;
    d.U8(0);  // runtime capabilities
    // The types this client reads (oracle_rows.h), each in its own form.
    for (uint16_t t : {oracle_rows::kVarchar, oracle_rows::kNumber, oracle_rows::kDate, oracle_rows::kRaw,
                       oracle_rows::kChar, oracle_rows::kBinaryFloat, oracle_rows::kBinaryDouble,
                       oracle_rows::kTimestamp, oracle_rows::kTimestampTz, oracle_rows::kTimestampLtz}) {
      tns::PutU16(d.out, t);
      tns::PutU16(d.out, t);
      tns::PutU16(d.out, 1);
      tns::PutU16(d.out, 0);
    }
    tns::PutU16(d.out, 0);
    MORVELIN_TRY_VOID(send(d.out));
    return receive([&](tns::Reader& r) -> Result<bool> {
      if (r.U8() != tns::kMsgDataTypes) {
        if (!r.ok()) return false;
        return Fail("oracle: unexpected reply to the data types negotiation");
      }
      for (;;) {
        const std::string t = r.Raw(2);
        if (!r.ok()) return false;
        if (tns::GetU16(t, 0) == 0) return true;
        r.Raw(2);
      }
    });
  }

  void putCommon(tns::Writer& w, uint8_t fn, uint32_t mode, size_t pairs) {
    w.U8(tns::kMsgFunction);
    w.U8(fn);
    w.U8(++seq_);
    w.U8(o_.user.empty() ? 0 : 1);
    w.UInt(o_.user.size());
    w.UInt(mode);
    w.U8(1);
    w.UInt(pairs);
    w.U8(1);
    w.U8(1);
    if (!o_.user.empty()) w.Bytes(o_.user);
  }

  Result<void> login() {
    const std::map<std::string, std::string> client = {{"AUTH_TERMINAL", "unknown"},
                                                       {"AUTH_PROGRAM_NM", "morvelin"},
                                                       {"AUTH_MACHINE", machineName()},
                                                       {"AUTH_PID", std::to_string(getpid())},
                                                       {"AUTH_SID", osUser()}};
    tns::Writer one;
    putCommon(one, tns::kFnAuthPhaseOne, tns::kAuthModeLogon, client.size());
    for (const auto& [k, v] : client) one.KeyValue(k, v);
    MORVELIN_TRY(challenge, call(one.out));
    const auto value = [&](const char* k) {
      auto it = challenge.params.find(k);
      return it == challenge.params.end() ? std::string() : it->second.value;
    };
    const auto count = [&](const char* k) -> uint32_t {
      const std::string v = value(k);
      if (v.empty() || v.size() > 9 || v.find_first_not_of("0123456789") != std::string::npos) return 0;
      return static_cast<uint32_t>(std::stoul(v));
    };
    oracle_auth::Challenge c{.sessionKeyHex = value("AUTH_SESSKEY"),
                             .saltHex = value("AUTH_VFR_DATA"),
                             .mixingSaltHex = value("AUTH_PBKDF2_CSK_SALT"),
                             .verifierIterations = count("AUTH_PBKDF2_VGEN_COUNT"),
                             .mixingIterations = count("AUTH_PBKDF2_SDER_COUNT")};
    if (auto it = challenge.params.find("AUTH_VFR_DATA"); it != challenge.params.end()) {
      c.verifierType = it->second.flags;
    }
    MORVELIN_TRY(answer, oracle_auth::Respond(c, o_.password));
    std::vector<std::pair<std::string, std::string>> pairs = {{"AUTH_SESSKEY", answer.sessionKeyHex},
                                                              {"AUTH_PASSWORD", answer.passwordHex}};
    if (!answer.speedyKeyHex.empty()) pairs.emplace_back("AUTH_PBKDF2_SPEEDY_KEY", answer.speedyKeyHex);
    for (const auto& kv : client) pairs.emplace_back(kv);
    tns::Writer two;
    putCommon(two, tns::kFnAuthPhaseTwo, tns::kAuthModeLogon | tns::kAuthModeWithPassword, pairs.size());
    for (const auto& [k, v] : pairs) two.KeyValue(k, v, k == "AUTH_SESSKEY" ? 1 : 0);
    MORVELIN_TRY(done, call(two.out));
    auto proof = done.params.find("AUTH_SVR_RESPONSE");
    MORVELIN_TRY_VOID(oracle_auth::CheckServerResponse(
        answer, proof == done.params.end() ? std::string() : proof->second.value));
    loggedIn_ = true;
    return {};
  }

  void close() {
    if (loggedIn_) {
      tns::Writer w;
      w.U8(tns::kMsgFunction);
      w.U8(tns::kFnLogoff);
      w.U8(++seq_);
      (void)call(w.out);
      (void)write(tns::EncodeData("", large_, tns::kDataEof));
      loggedIn_ = false;
    }
    socket_.Close();
  }

  OracleOptions o_;
  std::string descriptor_;
  std::optional<WireTLS> tls_;
  WireStream socket_;
  bool large_ = false;
  uint32_t sdu_ = kSdu;
  bool loggedIn_ = false;
  uint8_t seq_ = 0;
  std::string caps_;
  std::vector<uint32_t> closeLater_;
  bool usable_ = true;
};

// The rows of a query on our connection, fetched as they are taken.
// Every reply of the statement, its fetches and LOB reads included, is
// read under the statement's context.
class OracleRows final : public RowReader {
 public:
  OracleRows(OracleConn& conn, const StatementContext& ctx) : conn_(conn) { conn_.statement_ = &ctx; }
  ~OracleRows() override {
    conn_.statement_ = nullptr;
    conn_.closeLater(st.cursorId);
  }
  bool Columns(std::vector<std::string>* names, std::string* err) override {
    if (!st.columnsError.empty()) {
      *err = st.columnsError;
      return false;
    }
    names->clear();
    for (const auto& c : st.columns) names->push_back(c.name);
    return true;
  }
  bool Next(std::string* err) override {
    if (!st.columnsError.empty()) {
      *err = st.columnsError;
      return false;
    }
    while (st.rows.empty()) {
      if (st.finished || failed_) return false;
      if (auto more = conn_.fetch(st); !more) {
        *err = more.error().Message();
        failed_ = true;
        return false;
      }
    }
    current_ = std::move(st.rows.front());
    st.rows.pop_front();
    taken_ = true;
    return true;
  }
  bool Scan(ValueRow* row, std::string* err) override {
    if (!taken_ || current_.size() != st.columns.size()) {
      *err = "oracle: no row to scan";
      return false;
    }
    row->clear();
    for (size_t i = 0; i < st.columns.size(); ++i) {
      auto v = conn_.valueText(st.columns[i], current_[i]);
      if (!v) {
        *err = v.error().Message();
        return false;
      }
      row->push_back(valueOf(st.columns[i], std::move(*v)));
    }
    return true;
  }

  OracleConn::Statement st;

 private:
  OracleConn& conn_;
  oracle_rows::RawRow current_;
  bool taken_ = false, failed_ = false;
};

std::unique_ptr<RowReader> OracleConn::QueryRows(const StatementContext& ctx, const std::string& sql,
                                                 std::string* err) {
  auto rows = std::make_unique<OracleRows>(*this, ctx);
  rows->st.keepRows = true;
  if (auto done = execute(sql, rows->st); !done && rows->st.columnsError.empty()) {
    *err = done.error().Message();
    return nullptr;
  }
  return rows;
}

Result<void> OracleConn::readAll(const std::string& sql, Rows* out) {
  std::string err;
  const StatementContext background;  // outlives the rows, which keep it
  auto rows = QueryRows(background, sql, &err);
  if (!rows) return Fail(Error(err));
  if (!rows->Columns(&out->columns, &err)) return Fail(Error(err));
  size_t bytes = 0;
  ValueRow values;
  while (rows->Next(&err)) {
    if (!rows->Scan(&values, &err)) return Fail(Error(err));
    oracle_rows::Row row;
    row.reserve(values.size());
    for (auto& v : values) {
      bytes += v.text.size();
      row.push_back(v.IsNull() ? std::nullopt : std::optional<std::string>(std::move(v.text)));
    }
    out->values.push_back(std::move(row));
    if ((o_.limits.maxRows > 0 && out->values.size() > o_.limits.maxRows) ||
        (o_.limits.maxBytes > 0 && bytes > o_.limits.maxBytes))
      return {};
  }
  if (!err.empty()) return Fail(Error(err));
  return {};
}

Result<void> OracleConn::fetch(Statement& st) {
  const bool lobs = std::any_of(st.columns.begin(), st.columns.end(),
                                [](const oracle_rows::Column& c) { return oracle_rows::IsLob(c.type); });
  if (lobs && !st.defined) MORVELIN_TRY_VOID(defineCall(st));
  if (st.finished) return {};
  return fetchCall(st);
}

Result<std::optional<std::string>> OracleConn::valueText(const oracle_rows::Column& c,
                                                         const oracle_rows::RawValue& v) {
  if (!v.bytes) return std::optional<std::string>();
  if (!oracle_rows::IsLob(c.type)) {
    MORVELIN_TRY(text, oracle_rows::ValueText(c, *v.bytes));
    return std::optional<std::string>(std::move(text));
  }
  // The LOB's length counts bytes of a BLOB and characters of a CLOB (in
  // UTF-16 units when reads return UTF-16); it is read in pieces until
  // that length, or until it passes the caller's byte limit (the caller
  // then refuses the value).
  const std::string& locator = *v.bytes;
  const bool blob = c.type == oracle_rows::kBlob;
  const bool utf16 = !blob && oracle_rows::LobIsUtf16(c, locator);
  const uint64_t unitBytes = blob ? 1 : utf16 ? 2 : 4;  // the most bytes a unit takes
  const char* units = blob ? "bytes" : "characters";
  const uint64_t maxLobBytes = MaxLobBytes();
  uint64_t budget = maxLobBytes;
  if (o_.limits.maxBytes > 0) {
    budget = (o_.limits.maxBytes + 1) * (utf16 ? 2 : 1);
  } else if (v.lobLength > maxLobBytes / (utf16 ? 2 : 1)) {
    return Fail("oracle: a LOB of {} {} is longer than this client reads", v.lobLength, units);
  }
  std::string data;
  uint64_t done = 0;
  while (done < v.lobLength && data.size() < budget) {
    const uint64_t want = std::min<uint64_t>(v.lobLength - done, kLobPiece / unitBytes);
    MORVELIN_TRY(part, lobRead(locator, done + 1, want));
    if (part.second > want || part.first.size() > want * unitBytes)
      return Fail("oracle: the server sent more of a LOB than was asked for");
    if (part.second == 0 || part.first.empty())
      return Fail("oracle: a LOB ended after {} of the {} {} its locator gave", done, v.lobLength, units);
    data += part.first;
    done += part.second;
  }
  // With no limit of the caller's to refuse it, a LOB read short of its
  // length is an error, never a value.
  if (done < v.lobLength && o_.limits.maxBytes == 0) {
    return Fail(LobTooLong("oracle", c.name, done, v.lobLength, units));
  }
  if (utf16) {
    MORVELIN_TRY(text, oracle_rows::Utf16Text(data));
    return std::optional<std::string>(std::move(text));
  }
  return std::optional<std::string>(std::move(data));
}

Result<std::unique_ptr<Conn>> openConn(const OracleOptions& opts, std::optional<WireTLS> tls) {
  auto conn = std::make_unique<OracleConn>(opts, std::move(tls));
  MORVELIN_TRY_VOID(conn->Open());
  return std::unique_ptr<Conn>(std::move(conn));
}

}  // namespace

Result<std::unique_ptr<Conn>> ConnectOracle(const OracleOptions& given) {
  MORVELIN_TRY(opts, withWalletPassword(given));
  std::optional<WireTLS> tls;
  if (opts.tls) {
    MORVELIN_TRY(t, walletTls(opts));
    tls = std::move(t);
  }
  return openConn(opts, std::move(tls));
}

std::shared_ptr<SqlDB> OpenOracle(OracleOptions opts) {
  // The wallet is read by the first connection and kept, since its files
  // may be gone by the time the pool opens another.
  struct Shared {
    std::mutex mu;
    std::optional<WireTLS> tls;
    std::optional<OracleOptions> opts;  // with the wallet's password
  };
  auto shared = std::make_shared<Shared>();
  return std::make_shared<SqlDB>(ContextConnector([given = std::move(opts), shared](
                                                     const StatementContext& ctx) -> Result<std::unique_ptr<Conn>> {
    OracleOptions opts;
    std::optional<WireTLS> tls;
    {
      std::lock_guard lock(shared->mu);
      if (!shared->opts) {
        MORVELIN_TRY(o, withWalletPassword(given));
        shared->opts = std::move(o);
      }
      opts = *shared->opts;
      if (opts.tls) {
        if (!shared->tls) {
          MORVELIN_TRY(t, walletTls(opts));
          shared->tls = std::move(t);
        }
        tls = shared->tls;
      }
    }
    // The login's reads and writes end by the caller's deadline too.
    opts.timeoutSeconds = static_cast<int>(ctx.SecondsWithin(opts.timeoutSeconds));
    return openConn(opts, std::move(tls));
  }));
}

}  // namespace morvelin::sqldb
