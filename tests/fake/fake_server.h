// Test harness: a scripted HTTP/HTTPS server on 127.0.0.1 and a throw-away
// certificate authority.
//
//   auto pki = fake::TestPki::Create().value();            // CA + server cert in a temp folder
//   auto srv = fake::FakeServer::Start({.tls = true, .pki = &pki});
//   srv->Route("GET", "/item", fake::Reply::Json(200, R"({"name":"a"})"));
//   srv->Enqueue({.status = 503});                          // next request (any route) gets 503 first
//   ... client talks to srv->BaseUrl() ...
//   auto reqs = srv->Requests();                            // every request, in arrival order
//   EXPECT_EQ(reqs[0].Header("Morvelinrequestid").size(), 42u);
//
// Replies are chosen in this order: the queue (first in, first out), then a
// route matching method and path (method "*" matches any, a path ending in
// "*" every path with that start; the route added last wins), then the default
// reply (404 with a JSON error record). A reply may wait before answering
// (cut short when the server stops or its client hangs up), close the
// connection without answering, or send its headers and only half of its
// body.
//
// The server binds 127.0.0.1 with a port chosen by the OS and serves on its
// own threads until Stop() or destruction. All methods are thread-safe.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

namespace morvelin::fake {

// A certificate authority and a server certificate it signed, made fresh
// with OpenSSL (EC P-256) and written as PEM files to a temporary folder that
// is removed when the last copy of the TestPki goes away.
struct TestPki {
  std::string dir;
  std::string caCertPem, caCertPath;
  // The authority's key, for tests that sign certificates of their own.
  std::string caKeyPem;
  std::string serverCertPem, serverKeyPem, serverCertPath, serverKeyPath;
  // A client certificate the same authority signed (for servers that ask).
  std::string clientCertPem, clientKeyPem;

  // The server certificate names 127.0.0.1, ::1, localhost and `dnsNames`
  // (only `dnsNames` when loopbackNames is false).
  static Result<TestPki> Create(const std::vector<std::string>& dnsNames = {}, bool loopbackNames = true);

 private:
  std::shared_ptr<void> cleanup_;
};

struct RecordedRequest {
  std::string method;
  std::string target;                                        // as sent: "/a/b?x=1"
  std::string path;                                          // target before '?', not decoded
  std::string rawQuery;                                      // target after '?'
  std::map<std::string, std::vector<std::string>> query;     // decoded values
  std::vector<std::pair<std::string, std::string>> headers;  // as received, in order
  std::string body;
  std::string remoteAddr;  // "127.0.0.1:54321"

  // First value of a header, any capitalisation; "" when absent.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
  std::vector<std::string> HeaderValues(std::string_view name) const;
};

struct Reply {
  enum class Fault {
    None,
    CloseBeforeReply,  // the connection is closed without any answer
    CutBody,           // headers with the full Content-Length, half the body, then close
  };
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string contentType = "application/json";
  std::chrono::milliseconds delay{0};
  Fault fault = Fault::None;
  // When not empty, the body is sent chunked instead, piece by piece (an
  // event stream); beforeChunk, when set, runs before piece i is written.
  std::vector<std::string> chunks;
  std::function<void(size_t i)> beforeChunk;

  static Reply Json(int status, std::string body) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    return r;
  }
};

using Handler = std::function<Reply(const RecordedRequest&)>;
using RequestHook = std::function<void(const RecordedRequest&)>;

struct ServerOptions {
  bool tls = false;
  // Certificate and key for TLS; required when tls is set.
  const TestPki* pki = nullptr;
  // Requests served on one kept-alive connection before it is closed; 0
  // keeps the library's default (5). Hosts that bind a login to the
  // connection (NTLM) keep connections far longer.
  size_t keepAliveMaxCount = 0;
  // TLS only: refuse clients without a certificate signed by the pki's CA.
  bool requireClientCert = false;
  // TLS only: speak TLS 1.2 at most (for clients that insist on 1.3).
  bool maxTls12 = false;
  // A fixed port on 127.0.0.1, held by this server alone (no port sharing),
  // so that Start fails while another process has it; 0: one the OS chooses.
  int port = 0;
};

class FakeServer {
 public:
  // Returns nullptr when the server cannot start (no port, bad certificate).
  static std::unique_ptr<FakeServer> Start(ServerOptions opts = {});
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  int Port() const;
  std::string HostPort() const;  // "127.0.0.1:PORT"
  std::string BaseUrl() const;   // "http(s)://127.0.0.1:PORT"

  void Route(std::string method, std::string path, Reply reply);
  void Route(std::string method, std::string path, Handler handler);
  // Runs `hook` once a request of that method and path has its reply and
  // before the reply is sent: what the client finds once it has the reply
  // (a folder taken away, say) was done after it sent the request.
  void BeforeReply(std::string method, std::string path, RequestHook hook);
  void Enqueue(Reply reply);
  void SetDefault(Reply reply);
  // While set, the server is as one cut off: every request's connection is
  // closed without a reply, and nothing is recorded. A hook (BeforeReply)
  // may set it: the reply in hand is still sent.
  void SetUnreachable(bool unreachable);

  std::vector<RecordedRequest> Requests() const;
  size_t RequestCount() const;
  // Requests whose client closed its connection while their reply still
  // waited out its delay (the wait ends there): a caller that gave up.
  size_t AbandonedRequests() const;
  void ClearRequests();

  void Stop();

  struct Impl;

 private:
  FakeServer();
  std::unique_ptr<Impl> impl_;
};

}  // namespace morvelin::fake
