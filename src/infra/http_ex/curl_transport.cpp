// The libcurl transport of HttpClient (see transport.h). This file is built
// into libmorvelin_http.so and into mv_http_curl_obj; it must call nothing of
// ours that is not inline.
#include <curl/curl.h>
#include <openssl/conf.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "infra/http_ex/transport.h"

namespace morvelin::http_ex::transport {
namespace {

using Clock = std::chrono::steady_clock;

// Bytes read from a file body per call: large enough that a body of some
// megabytes takes few reads and sends.
constexpr long kUploadBuffer = 1L << 20;
// Bytes taken from the connection per read. curl's 16 KiB made a 10 MiB
// download about 650 reads and callbacks; the buffer's pages are touched only
// as far as a reply fills them, so a short reply costs no more.
constexpr long kReceiveBuffer = 512L << 10;

// Defined only where the TLS library's archive is linked into the module
// (curl_own_crypto.c): that copy of the library is the module's alone.
extern "C" __attribute__((weak, visibility("default"))) const char morvelin_http_own_crypto_library;

bool OwnCryptoLibrary() { return &morvelin_http_own_crypto_library != nullptr; }

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    // As in the program: no freeing of the TLS library's tables at exit.
    // The module's own copy of the library reads the system's configuration
    // only once a request may need TLS (LoadTlsConfig): a plain-HTTP run
    // leaves that to the program's copy. A copy shared with the program is
    // configured as the program configures it.
    const uint64_t config = OwnCryptoLibrary() ? OPENSSL_INIT_NO_LOAD_CONFIG : 0;
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT | config, nullptr);
    curl_global_init(CURL_GLOBAL_DEFAULT);
  });
}

// The system's configuration of the module's own TLS library, read once, as
// the library's own start-up would have read it (the default file or
// OPENSSL_CONF, its default section, a missing file not an error), before
// the first TLS context is made.
void LoadTlsConfig() {
  static std::once_flag once;
  std::call_once(once, [] {
    OPENSSL_load_builtin_modules();
    (void)CONF_modules_load_file_ex(
        nullptr, nullptr, nullptr,
        CONF_MFLAGS_DEFAULT_SECTION | CONF_MFLAGS_IGNORE_MISSING_FILE | CONF_MFLAGS_IGNORE_RETURN_CODES);
  });
}

// Whether a request may speak TLS: an address that is not plain HTTP, or a
// proxy from the environment (which may be reached over TLS).
bool MayNeedTls(std::string_view url, bool proxyFromEnvironment) {
  if (url.size() < 7 || strncasecmp(url.data(), "http://", 7) != 0) return true;
  if (!proxyFromEnvironment) return false;
  for (const char* var :
       {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    const char* v = std::getenv(var);
    if (v != nullptr && *v != '\0') return true;
  }
  return false;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The system's roots, read once per process and shared (by reference count)
// by every store that needs no roots of its own: reading the bundle is the
// dearest step of a TLS client's set-up.
X509_STORE* SystemRootsStore() {
  static X509_STORE* store = [] {
    X509_STORE* s = X509_STORE_new();
    if (s != nullptr) X509_STORE_set_default_paths(s);
    return s;
  }();
  return store;
}

// A trust store built once per TlsConfig, on the first TLS connection (a
// client that only speaks plain HTTP never reads a certificate), and handed
// to every new TLS connection of the client.
struct TlsState {
  TlsConfig cfg;
  std::once_flag built;
  X509_STORE* store = nullptr;
  ~TlsState() {
    if (store != nullptr) X509_STORE_free(store);
  }

  X509_STORE* Store() {
    std::call_once(built, [this] { store = Build(); });
    return store;
  }

 private:
  X509_STORE* Build() const {
    if (cfg.systemRoots && cfg.rootsPem.empty()) {
      X509_STORE* shared = SystemRootsStore();
      if (shared != nullptr) X509_STORE_up_ref(shared);
      return shared;
    }
    X509_STORE* st = X509_STORE_new();
    if (st == nullptr) return nullptr;
    if (cfg.systemRoots) X509_STORE_set_default_paths(st);
    if (!cfg.rootsPem.empty()) {
      BIO* bio = BIO_new_mem_buf(cfg.rootsPem.data(), static_cast<int>(cfg.rootsPem.size()));
      while (bio != nullptr) {
        X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        if (cert == nullptr) break;
        X509_STORE_add_cert(st, cert);
        X509_free(cert);
      }
      ERR_clear_error();
      if (bio != nullptr) BIO_free(bio);
    }
    return st;
  }
};

std::shared_ptr<TlsState> BuildTls(const TlsConfig& cfg) {
  auto st = std::make_shared<TlsState>();
  st->cfg = cfg;
  return st;
}

CURLcode SslCtxCallback(CURL*, void* sslctx, void* userptr) {
  auto* st = static_cast<TlsState*>(userptr);
  X509_STORE* store = st != nullptr ? st->Store() : nullptr;
  if (store != nullptr) SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslctx), store);
  if (st != nullptr && !st->cfg.serverName.empty() && !st->cfg.insecureSkipVerify) {
    // The chain check itself then requires the configured name; the URL's
    // host is not checked (VERIFYHOST is off for such a client).
    X509_VERIFY_PARAM* param = SSL_CTX_get0_param(static_cast<SSL_CTX*>(sslctx));
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (X509_VERIFY_PARAM_set1_host(param, st->cfg.serverName.c_str(), st->cfg.serverName.size()) != 1) {
      return CURLE_SSL_CERTPROBLEM;
    }
  }
  if (st != nullptr && st->cfg.minTls13) SSL_CTX_set_min_proto_version(static_cast<SSL_CTX*>(sslctx), TLS1_3_VERSION);
  return CURLE_OK;
}

// Per-exchange state seen by the curl callbacks.
struct Exchange {
  Reply reply;
  bool tooLarge = false;
  size_t maxBody = 0;
  // Truncating mode: the body keeps its first maxBody bytes and the
  // transfer ends there without failure.
  bool truncate = false;
  bool truncated = false;
  Clock::time_point start;
  const std::function<void(std::string_view)>* onBody = nullptr;
};

size_t HeaderCallback(char* data, size_t size, size_t n, void* userp) {
  auto* ex = static_cast<Exchange*>(userp);
  Reply& r = ex->reply;
  std::string_view line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new status line: an interim (1xx) reply or the final one.
    r.headers.clear();
    r.headersDone = false;
    auto sp = line.find(' ');
    std::string_view proto = line.substr(0, sp);
    std::string_view rest = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    int code = 0;
    for (size_t i = 0; i < rest.size() && i < 3 && std::isdigit(static_cast<unsigned char>(rest[i])); ++i) {
      code = code * 10 + (rest[i] - '0');
    }
    r.status = code;
    r.http2 = proto.starts_with("HTTP/2") || proto.starts_with("HTTP/3");
    r.statusText = std::string(rest);
    return size * n;
  }
  if (line.empty()) {
    if (r.status >= 200) {
      // A body of announced length is read into one buffer of that size,
      // not grown (and copied) as it arrives.
      for (const auto& [name, value] : r.headers) {
        if (name.size() != 14 || strncasecmp(name.c_str(), "content-length", 14) != 0) continue;
        size_t announced = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), announced);
        if (ec == std::errc() && end == value.data() + value.size() && announced <= ex->maxBody)
          r.body.reserve(announced);
      }
      r.headersDone = true;
      r.headersAt = Clock::now();
      r.headerLatency = std::chrono::duration_cast<std::chrono::nanoseconds>(r.headersAt - ex->start);
    }
    return size * n;
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    r.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return size * n;
}

size_t WriteCallback(char* data, size_t size, size_t n, void* userp) {
  auto* ex = static_cast<Exchange*>(userp);
  size_t len = size * n;
  if (ex->reply.body.size() + len > ex->maxBody) {
    if (ex->truncate) {
      ex->reply.body.append(data, ex->maxBody - ex->reply.body.size());
      ex->truncated = true;
    } else {
      ex->tooLarge = true;
    }
    return 0;  // aborts the transfer with CURLE_WRITE_ERROR
  }
  ex->reply.body.append(data, len);
  if (ex->onBody != nullptr && *ex->onBody && ex->reply.headersDone) (*ex->onBody)(std::string_view(data, len));
  return len;
}

Failure Classify(CURLcode rc) {
  switch (rc) {
    case CURLE_OK:
      return Failure::None;
    case CURLE_OPERATION_TIMEDOUT:
      return Failure::Timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
      return Failure::Resolve;
    case CURLE_COULDNT_CONNECT:
      return Failure::Connect;
    case CURLE_PEER_FAILED_VERIFICATION:
      return Failure::PeerVerification;
    case CURLE_GOT_NOTHING:
      return Failure::GotNothing;
    case CURLE_SEND_ERROR:
      return Failure::Send;
    case CURLE_RECV_ERROR:
      return Failure::Recv;
    case CURLE_PARTIAL_FILE:
      return Failure::PartialBody;
    case CURLE_FILESIZE_EXCEEDED:
      return Failure::TooLarge;
    default:
      return Failure::Other;
  }
}

// A request body read from a file as curl sends it; positioned reads, so a
// resend after a rewind starts over at the beginning.
struct FileBody {
  int fd = -1;
  curl_off_t size = 0;
  curl_off_t offset = 0;
};

size_t ReadFileBody(char* buf, size_t size, size_t n, void* userp) {
  auto* b = static_cast<FileBody*>(userp);
  size_t want = std::min<curl_off_t>(static_cast<curl_off_t>(size * n), b->size - b->offset);
  if (want == 0) return 0;
  for (;;) {
    ssize_t got = ::pread(b->fd, buf, want, b->offset);
    if (got < 0 && errno == EINTR) continue;
    // A file shorter than announced is an error, not an early end.
    if (got <= 0) return CURL_READFUNC_ABORT;
    b->offset += got;
    return static_cast<size_t>(got);
  }
}

int SeekFileBody(void* userp, curl_off_t offset, int origin) {
  auto* b = static_cast<FileBody*>(userp);
  if (origin != SEEK_SET || offset < 0 || offset > b->size) return CURL_SEEKFUNC_CANTSEEK;
  b->offset = offset;
  return CURL_SEEKFUNC_OK;
}

struct Handle {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  ~Handle() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
  }
};

struct SlistGuard {
  curl_slist* a = nullptr;
  curl_slist* b = nullptr;
  ~SlistGuard() {
    curl_slist_free_all(a);
    curl_slist_free_all(b);
  }
};

class CurlTransport final : public Transport {
 public:
  explicit CurlTransport(const ClientOptions& opts) : opts_(opts) {
    GlobalInit();
    tls_ = BuildTls(opts_.tls);
    share_ = curl_share_init();
    if (share_ != nullptr) {
      curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CurlTransport::Lock);
      curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CurlTransport::Unlock);
      curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
      curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
    // Loopback is never proxied (as Go's ProxyFromEnvironment); the user's own
    // no_proxy list still applies.
    std::string np = "localhost,127.0.0.0/8,::1";
    for (const char* var : {"no_proxy", "NO_PROXY"}) {
      const char* v = std::getenv(var);
      if (v != nullptr && *v != '\0') {
        np = std::string(v) + "," + np;
        break;
      }
    }
    noProxy_ = np;
  }

  ~CurlTransport() override {
    idle_.clear();
    if (share_ != nullptr) curl_share_cleanup(share_);
  }

  void SetTls(const TlsConfig& tls) override {
    auto st = BuildTls(tls);
    std::lock_guard<std::mutex> lk(tlsMu_);
    tls_ = std::move(st);
  }

  TlsConfig Tls() const override {
    std::lock_guard<std::mutex> lk(tlsMu_);
    return tls_->cfg;
  }

  Reply Do(const Interrupt& ctx, const HttpRequest& req) override;

 private:
  static void Lock(CURL*, curl_lock_data d, curl_lock_access, void* p) {
    static_cast<CurlTransport*>(p)->shareLocks_[d].lock();
  }
  static void Unlock(CURL*, curl_lock_data d, void* p) {
    static_cast<CurlTransport*>(p)->shareLocks_[d].unlock();
  }

  std::unique_ptr<Handle> Take() {
    {
      std::lock_guard<std::mutex> lk(poolMu_);
      if (!idle_.empty()) {
        auto h = std::move(idle_.back());
        idle_.pop_back();
        return h;
      }
    }
    auto h = std::make_unique<Handle>();
    h->multi = curl_multi_init();
    h->easy = curl_easy_init();
    return h;
  }

  void Give(std::unique_ptr<Handle> h) {
    std::lock_guard<std::mutex> lk(poolMu_);
    if (idle_.size() < static_cast<size_t>(std::max(0, opts_.maxIdleHandles))) idle_.push_back(std::move(h));
  }

  const ClientOptions opts_;

  std::mutex poolMu_;
  std::vector<std::unique_ptr<Handle>> idle_;

  mutable std::mutex tlsMu_;
  std::shared_ptr<TlsState> tls_;

  // DNS cache shared by the client's handles.
  CURLSH* share_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> shareLocks_;

  std::string noProxy_;
};

Reply CurlTransport::Do(const Interrupt& ctx, const HttpRequest& req) {
  curl_slist* headers = nullptr;
  bool hasContentType = false, hasAccept = false, hasExpect = false;
  for (const auto& [name, value] : req.headers) {
    std::string lname = Lower(name);
    hasContentType |= lname == "content-type";
    hasAccept |= lname == "accept";
    hasExpect |= lname == "expect";
    // "Name;" sends a header with an empty value; "Name:" would remove it.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    headers = curl_slist_append(headers, line.c_str());
  }
  if (!hasAccept) headers = curl_slist_append(headers, "Accept:");
  if (!hasExpect) headers = curl_slist_append(headers, "Expect:");
  const bool fileBody = req.bodyFile >= 0;
  const bool sendBody = fileBody || !req.body.empty() || req.method == "POST" || req.method == "PUT" ||
                        req.method == "PATCH";
  if (sendBody && !hasContentType) headers = curl_slist_append(headers, "Content-Type:");
  curl_slist* resolve = nullptr;
  for (const auto& r : opts_.resolve) resolve = curl_slist_append(resolve, r.c_str());
  for (const auto& r : req.resolve) resolve = curl_slist_append(resolve, r.c_str());
  SlistGuard slists{headers, resolve};

  std::shared_ptr<TlsState> tls;
  {
    std::lock_guard<std::mutex> lk(tlsMu_);
    tls = tls_;
  }

  Exchange ex;
  auto handle = Take();
  if (handle->easy == nullptr || handle->multi == nullptr) {
    ex.reply.failure = Failure::NoHandle;
    return std::move(ex.reply);
  }
  CURL* e = handle->easy;
  curl_easy_reset(e);

  ex.maxBody = opts_.maxBodyBytes;
  if (size_t cut = ctx.TruncateBodyAt(); cut > 0) {
    ex.maxBody = cut;
    ex.truncate = true;
  }
  ex.onBody = &req.onBody;
  char errbuf[CURL_ERROR_SIZE] = {0};

  if (OwnCryptoLibrary() && MayNeedTls(req.url, opts_.proxyFromEnvironment)) LoadTlsConfig();
  curl_easy_setopt(e, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
  if (resolve != nullptr) curl_easy_setopt(e, CURLOPT_RESOLVE, resolve);
  if (req.digest) {
    curl_easy_setopt(e, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_DIGEST));
    curl_easy_setopt(e, CURLOPT_USERNAME, req.digest->user.c_str());
    curl_easy_setopt(e, CURLOPT_PASSWORD, req.digest->password.c_str());
  }
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &HeaderCallback);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &WriteCallback);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &ex);
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);  // HttpClient::Do follows, under its own rules
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  if (share_ != nullptr) curl_easy_setopt(e, CURLOPT_SHARE, share_);
  if (opts_.maxBodyBytes > 0 && !ex.truncate) {
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(opts_.maxBodyBytes));
  }

  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReceiveBuffer);
  FileBody file{req.bodyFile, static_cast<curl_off_t>(req.bodyFileSize), 0};
  if (req.method == "GET" && req.body.empty() && !fileBody) {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (req.method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    if (fileBody) {
      // An upload of known size: sent with its Content-Length, not chunked.
      curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, file.size);
      curl_easy_setopt(e, CURLOPT_READFUNCTION, &ReadFileBody);
      curl_easy_setopt(e, CURLOPT_READDATA, &file);
      curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, &SeekFileBody);
      curl_easy_setopt(e, CURLOPT_SEEKDATA, &file);
      curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBuffer);
    } else if (sendBody) {
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, req.body.data());
    }
  }

  // Time-outs.
  auto ms = [](Duration d) { return static_cast<long>(d.ns / 1000000); };
  if (opts_.timeout.ns > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, std::max(1L, ms(opts_.timeout)));
  if (opts_.connectTimeout.ns > 0) {
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, std::max(1L, ms(opts_.connectTimeout)));
  }
  if (opts_.expectContinueTimeout.ns > 0) {
    curl_easy_setopt(e, CURLOPT_EXPECT_100_TIMEOUT_MS, std::max(1L, ms(opts_.expectContinueTimeout)));
  }
  if (opts_.keepAlive.ns > 0) {
    long secs = std::max(1L, static_cast<long>(opts_.keepAlive.ns / 1000000000));
    curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, secs);
    curl_easy_setopt(e, CURLOPT_TCP_KEEPINTVL, secs);
  }
  if (opts_.idleConnTimeout.ns > 0) {
    curl_easy_setopt(e, CURLOPT_MAXAGE_CONN,
                     std::max(1L, static_cast<long>(opts_.idleConnTimeout.ns / 1000000000)));
  }

  // Proxies: curl reads http_proxy/https_proxy itself; "" turns that off.
  if (opts_.proxyFromEnvironment) {
    curl_easy_setopt(e, CURLOPT_NOPROXY, noProxy_.c_str());
  } else {
    curl_easy_setopt(e, CURLOPT_PROXY, "");
  }

  // TLS: verify peer and name; our store (system roots + extra roots) is set
  // on every new TLS context, so curl's own CA file is not loaded.
  const bool verify = tls == nullptr || !tls->cfg.insecureSkipVerify;
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, verify ? 1L : 0L);
  const bool checkUrlHost = verify && (tls == nullptr || tls->cfg.serverName.empty());
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, checkUrlHost ? 2L : 0L);
  // Handles are reused across requests, so the client certificate is set, or
  // cleared, every time.
  if (tls != nullptr && !tls->cfg.clientCertPem.empty()) {
    curl_blob cert{const_cast<char*>(tls->cfg.clientCertPem.data()), tls->cfg.clientCertPem.size(),
                   CURL_BLOB_COPY};
    curl_blob key{const_cast<char*>(tls->cfg.clientKeyPem.data()), tls->cfg.clientKeyPem.size(), CURL_BLOB_COPY};
    curl_easy_setopt(e, CURLOPT_SSLCERT_BLOB, &cert);
    curl_easy_setopt(e, CURLOPT_SSLCERTTYPE, "PEM");
    curl_easy_setopt(e, CURLOPT_SSLKEY_BLOB, &key);
    curl_easy_setopt(e, CURLOPT_SSLKEYTYPE, "PEM");
  } else {
    curl_easy_setopt(e, CURLOPT_SSLCERT_BLOB, nullptr);
    curl_easy_setopt(e, CURLOPT_SSLKEY_BLOB, nullptr);
  }
  curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
#if LIBCURL_VERSION_NUM >= 0x075700
  // curl would otherwise cache the first store it saw per handle and put it
  // back over ours on later connections, keeping stale trust after SetTls.
  curl_easy_setopt(e, CURLOPT_CA_CACHE_TIMEOUT, 0L);
#endif
  curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &SslCtxCallback);
  curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, tls.get());

  ex.start = Clock::now();
  CURLM* m = handle->multi;
  curl_multi_add_handle(m, e);

  Failure abort = Failure::None;
  int running = 1;
  while (running) {
    CURLMcode mc = curl_multi_perform(m, &running);
    if (mc != CURLM_OK) break;
    if (!running) break;
    if (ctx.Done()) {
      abort = Failure::Interrupted;
      break;
    }
    auto now = Clock::now();
    auto wait = std::chrono::milliseconds(50);
    if (opts_.responseHeaderTimeout.ns > 0 && !ex.reply.headersDone) {
      curl_off_t pre = 0;
      curl_easy_getinfo(e, CURLINFO_PRETRANSFER_TIME_T, &pre);
      if (pre > 0) {
        auto headerDeadline = ex.start + std::chrono::microseconds(pre) +
                              std::chrono::nanoseconds(opts_.responseHeaderTimeout.ns);
        if (now >= headerDeadline) {
          abort = Failure::HeaderTimeout;
          break;
        }
      }
    }
    if (auto dl = ctx.Deadline()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*dl - now);
      if (left < wait) wait = std::max(left, std::chrono::milliseconds(1));
    }
    curl_multi_poll(m, nullptr, 0, static_cast<int>(wait.count()), nullptr);
  }

  CURLcode rc = CURLE_OK;
  if (abort == Failure::None) {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(m, &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) rc = msg->data.result;
    }
  }
  long osErrno = 0;
  curl_easy_getinfo(e, CURLINFO_OS_ERRNO, &osErrno);
  curl_off_t connectTime = 0;
  curl_easy_getinfo(e, CURLINFO_CONNECT_TIME_T, &connectTime);
  curl_multi_remove_handle(m, e);
  Give(std::move(handle));

  Reply& r = ex.reply;
  r.elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - ex.start);
  r.osErrno = osErrno;
  r.connected = connectTime > 0;
  if (abort != Failure::None) {
    r.failure = abort;
  } else if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && ex.truncated)) {
    r.failure = ex.tooLarge ? Failure::TooLarge : Classify(rc);
    r.text = errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
  }
  return std::move(ex.reply);
}

}  // namespace
}  // namespace morvelin::http_ex::transport

extern "C" __attribute__((visibility("default"))) morvelin::http_ex::transport::Transport*
morvelin_http_transport_v1(const morvelin::http_ex::ClientOptions* opts) {
  try {
    return new morvelin::http_ex::transport::CurlTransport(*opts);
  } catch (...) {
    return nullptr;
  }
}
