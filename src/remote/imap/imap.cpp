/*
 * Opens an IMAP connection over TLS and logs in, and finds tokens in message texts. NewImap dials,
 * shakes hands, reads the greeting and sends LOGIN, in that order, since each step needs the one
 * before. Session owns the socket and the OpenSSL objects and turns the byte stream into lines, on
 * which Command builds the exchange of tagged commands and replies. A failure at any step destroys
 * the half-built connection, and Session's destructor releases what was acquired.
 */
#include "remote/imap/imap.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <regex>

#include "remote/common/dial.h"

namespace morvelin::remote::imap {
namespace {

constexpr Duration kTimeout = Seconds(10);

// Takes the oldest queued OpenSSL error and clears the rest, so that a later failure does not
// report a stale reason. The fallback serves when the queue is empty, as it can be when the peer
// just closes.
std::string SslReason(std::string_view fallback) {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return std::string(fallback);
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return buf;
}

bool IsIpLiteral(const std::string& host) {
  in6_addr a6;
  in_addr a4;
  return inet_pton(AF_INET, host.c_str(), &a4) == 1 || inet_pton(AF_INET6, host.c_str(), &a6) == 1;
}

// An IMAP quoted string; CR and LF cannot travel in one.
Result<std::string> Quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\r' || c == '\n') return Fail("line breaks are not allowed in IMAP credentials");
    // A quote or backslash gets a backslash before it, so a"b is sent as "a\"b".
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace

struct ImapConnection::Session {
  int fd = -1;
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;
  // Bytes received but not yet returned as a line; one read may bring several lines or part of
  // one.
  std::string pending;

  // SSL_shutdown still writes to the socket, so the descriptor is closed last. The checks let a
  // session that failed half-way be destroyed too.
  ~Session() {
    if (ssl) {
      SSL_shutdown(ssl);
      SSL_free(ssl);
    }
    if (ctx) SSL_CTX_free(ctx);
    if (fd >= 0) close(fd);
  }

  Result<void> Handshake(const std::string& host) {
    ctx = SSL_CTX_new(TLS_client_method());
    if (ctx == nullptr) return Fail(Error(SslReason("tls: cannot create context")));
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_default_verify_paths(ctx);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    // An IP address is matched against the certificate's address entries, and a name against its
    // host names. Only a name is sent as SNI, which does not allow address literals.
    if (IsIpLiteral(host)) {
      X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
    } else {
      X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0);
      SSL_set_tlsext_host_name(ssl, host.c_str());
    }
    if (SSL_connect(ssl) != 1) {
      // A certificate failure has its own result code, which tells more than the general handshake
      // error, so it is looked at first.
      long v = SSL_get_verify_result(ssl);
      if (v != X509_V_OK) return Fail("tls: failed to verify certificate: {}", X509_verify_cert_error_string(v));
      return Fail(Error(SslReason("tls: handshake failed")));
    }
    return {};
  }

  Result<void> Send(std::string_view line) {
    std::string data = std::string(line) + "\r\n";
    size_t off = 0;
    while (off < data.size()) {
      int n = SSL_write(ssl, data.data() + off, static_cast<int>(data.size() - off));
      if (n <= 0) return Fail(Error(SslReason("write: connection closed")));
      off += static_cast<size_t>(n);
    }
    return {};
  }

  Result<std::string> ReadLine() {
    for (;;) {
      if (auto pos = pending.find("\r\n"); pos != std::string::npos) {
        std::string line = pending.substr(0, pos);
        // The line and its CRLF go, and what follows stays for the next call.
        pending.erase(0, pos + 2);
        return line;
      }
      char buf[4096];
      int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) return Fail(Error(SslReason("EOF")));
      pending.append(buf, static_cast<size_t>(n));
    }
  }

  // Sends a tagged command and reads up to its completion; the text of a
  // NO or BAD completion is the failure.
  Result<void> Command(std::string_view tag, std::string_view command) {
    MORVELIN_TRY_VOID(Send(std::string(tag) + " " + std::string(command)));
    std::string prefix = std::string(tag) + " ";
    for (;;) {
      MORVELIN_TRY(line, ReadLine());
      // Untagged lines such as "* CAPABILITY" may come before the completion and are skipped.
      if (!line.starts_with(prefix)) continue;
      std::string rest = line.substr(prefix.size());
      if (rest.starts_with("OK")) return {};
      auto sp = rest.find(' ');
      // "NO [AUTHENTICATIONFAILED] Authentication failed." loses its first word; a completion of
      // one word is returned whole.
      return Fail(Error(sp == std::string::npos ? rest : rest.substr(sp + 1)));
    }
  }
};

// Defined here because the unique_ptr needs the complete Session type to delete it.
ImapConnection::~ImapConnection() = default;

void ImapConnection::Close() {
  // The outcome of LOGOUT is ignored, as the session is dropped either way. A second Close finds
  // no session and does nothing.
  if (session_) (void)session_->Command("a2", "LOGOUT");
  session_.reset();
}

Result<void> ImapConnection::login() {
  // Both values are quoted before anything is sent, so a line break in either fails without a
  // LOGIN on the wire.
  MORVELIN_TRY(user, Quoted(User));
  MORVELIN_TRY(pass, Quoted(Password));
  return session_->Command("a1", "LOGIN " + user + " " + pass);
}

Result<std::unique_ptr<ImapConnection>> NewImap(std::string_view address, std::string_view port,
                                                std::string_view user, std::string_view password) {
  std::unique_ptr<ImapConnection> c(new ImapConnection());
  c->Address = address;
  c->Port = port;
  c->User = user;
  c->Password = password;
  c->session_ = std::make_unique<ImapConnection::Session>();

  // Grouping these steps gives dialing, handshake and greeting failures the same "failed to
  // connect" prefix.
  auto connect = [&]() -> Result<void> {
    MORVELIN_TRY(fd, DialTcp(c->Address, c->Port, kTimeout));
    // Stored before the handshake, so that the session closes the descriptor if a later step
    // fails.
    c->session_->fd = fd;
    MORVELIN_TRY_VOID(c->session_->Handshake(c->Address));
    // The server speaks first.
    MORVELIN_TRY(greeting, c->session_->ReadLine());
    if (!greeting.starts_with("* OK") && !greeting.starts_with("* PREAUTH")) {
      return Fail("imap: unexpected greeting: {}", greeting);
    }
    return {};
  };
  if (auto r = connect(); !r) {
    return Fail("failed to connect to IMAP server {}. Error: {}", c->Address, r.error().Message());
  }
  if (auto r = c->login(); !r) {
    return Fail("unable to login to imap server {}:{}. Error: {}", c->Address, c->Port, r.error().Message());
  }
  return c;
}

std::optional<std::string> FindToken(std::string_view text) {
  static const std::regex kToken(R"(token=(\d{6}|\w{32}))");
  std::match_results<std::string_view::const_iterator> m;
  if (!std::regex_search(text.begin(), text.end(), m, kToken)) return std::nullopt;
  // Group 1 is the value without "token=", copied so that it does not depend on text.
  return m[1].str();
}

}  // namespace morvelin::remote::imap
