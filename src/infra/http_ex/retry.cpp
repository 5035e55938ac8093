#include "infra/http_ex/retry.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <shared_mutex>
#include <sstream>

#include "core/urlx.h"
#include "infra/fsutil/fsutil.h"
#include "infra/log/log.h"

namespace morvelin::http_ex {
namespace {

constexpr std::string_view kNoCache = "no-cache, no-store, must-revalidate, private";

std::string CleanText(const std::optional<Error>& err) {
  return err ? CleanHttpErrorText(err->Message()) : std::string("<nil>");
}

// Go's NewRequest refuses bad methods and URLs with control characters.
std::optional<std::string> PrepareError(std::string_view method, std::string_view url) {
  if (method.empty()) return std::nullopt;  // "" means GET
  for (char c : method) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 32 || u >= 127 || std::string_view("()<>@,;:\\\"/[]?={}").find(c) != std::string_view::npos) {
      return fmt::format("net/http: invalid method \"{}\"", method);
    }
  }
  for (char c : url) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) {
      return fmt::format("parse {}: net/url: invalid control character in URL", Q(std::string(url)));
    }
  }
  return std::nullopt;
}

}  // namespace

Result<HttpResponse> DoRequestWithRetryContext(const CancelContext& callerCtx, HttpClient& client,
                                               std::string_view method, std::string_view url,
                                               const std::map<std::string, std::string>* headers,
                                               int attempts, std::string_view body, Duration pause,
                                               const HealthCheckFn& healthCheck) {
  // The pauses between attempts end with the thread's call scope too, not
  // only the exchanges: a caller whose deadline has passed gets its answer
  // then, not after the remaining attempts' pauses.
  const CancelContext ctx = ThreadCallScope::Apply(callerCtx);
  std::string lastHost;
  std::optional<Error> lastErr;
  for (int i = 1; i <= attempts; ++i) {
    if (auto err = ctx.Err()) {
      return Fail(Error(
          fmt::format("failed to send request to {}, Error: {}", CleanHttpErrorText(url), CleanText(err)),
          *err));
    }
    if (healthCheck && !healthCheck()) {
      return Fail("failed to send request to {}, Error: connection refused (SaaS connectivity check failed)",
                  CleanHttpErrorText(url));
    }
    if (auto prep = PrepareError(method, url)) {
      return Fail("failed to prepare request to {} Error: {}", CleanHttpErrorText(url), CleanHttpErrorText(*prep));
    }
    HttpRequest req;
    req.method = method.empty() ? "GET" : std::string(method);
    req.url = std::string(url);
    req.body = std::string(body);
    std::map<std::string, std::string> canon;
    if (headers != nullptr) {
      for (const auto& [name, value] : *headers) canon[urlx::CanonicalHeaderKey(name)] = value;
    }
    canon["Cache-Control"] = std::string(kNoCache);
    for (auto& [name, value] : canon) req.headers.emplace_back(name, value);

    auto start = CancelContext::Clock::now();
    auto res = client.Do(ctx, req);
    Duration took(
        std::chrono::duration_cast<std::chrono::nanoseconds>(
            res ? std::chrono::nanoseconds(res->headerLatency.ns) : CancelContext::Clock::now() - start)
            .count());
    std::string host = UrlHost(url);
    if (took > Seconds(10)) log::Warnf("slow request duration to {}, took: {}", host, took.String());

    if (res && res->status != 502 && res->status != 503) return res;
    // A transport that could not be loaded is not loaded by a retry.
    if (!res && res.error().As<TransportUnavailable>() != nullptr) {
      return Fail(Error(fmt::format("failed to send request to {}, Error: {}", CleanHttpErrorText(url),
                                    CleanText(std::optional<Error>(res.error()))),
                        res.error()));
    }

    lastHost = host;
    lastErr = res ? std::nullopt : std::optional<Error>(res.error());
    log::Warnf("failed to send request to {}, Attempt: {}, Error: {}", host, i, CleanText(lastErr));
    if (i == attempts) break;
    if (!ctx.SleepFor(pause)) {
      const auto err = ctx.Err();
      std::string text =
          fmt::format("failed to send request to {}, Error: {}", CleanHttpErrorText(url), CleanText(err));
      return Fail(err ? Error(std::move(text), *err) : Error(std::move(text)));
    }
  }
  // The last failure stays the cause, so that its kind (a deadline) is seen
  // through the text.
  std::string text = fmt::format("failed to send request to {}, after {} attempts, Error: {}", lastHost,
                                 attempts, CleanText(lastErr));
  return Fail(lastErr ? Error(std::move(text), *lastErr) : Error(std::move(text)));
}

Result<HttpResponse> DoRequestWithRetryOpts(HttpClient& client, std::string_view method, std::string_view url,
                                            std::string_view body,
                                            const std::map<std::string, std::string>* headers, int attempts,
                                            Duration pause, const HealthCheckFn& healthCheck) {
  return DoRequestWithRetryContext(CancelContext::Background(), client, method, url, headers, attempts, body,
                                   pause, healthCheck);
}

// Also drops the user information ("user:password@") of every http or
// https URL in the text, whether or not it has a query.
std::string CleanHttpErrorText(std::string_view text) {
  // Queries of plain http URLs carry the same secrets (a login's access id,
  // nonce and signature) as those of https ones.
  auto nextUrl = [&](size_t from, size_t& schemeLen) {
    size_t https = text.find("https://", from);
    size_t http = text.find("http://", from);
    if (http != std::string_view::npos && (https == std::string_view::npos || http < https)) {
      schemeLen = 7;
      return http;
    }
    schemeLen = 8;
    return https;
  };
  auto isSpace = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t schemeLen = 0;
    size_t at = nextUrl(pos, schemeLen);
    if (at == std::string_view::npos) break;
    size_t runStart = at + schemeLen;
    size_t runEnd = runStart;
    // A quoted URL (`Get "https://h/p?q": EOF`) ends at its closing quote,
    // which stays with what follows it; a quote behind an odd number of
    // backslashes is a quoted character of the URL.
    size_t backslashes = 0;
    while (runEnd < text.size() && !isSpace(text[runEnd]) && !(text[runEnd] == '"' && backslashes % 2 == 0)) {
      backslashes = text[runEnd] == '\\' ? backslashes + 1 : 0;
      ++runEnd;
    }
    out.append(text.substr(pos, runStart - pos));
    std::string_view run = text.substr(runStart, runEnd - runStart);
    pos = runEnd;
    // User information ("user:password@") goes whole.
    if (auto user = run.substr(0, run.find_first_of("/?#")).rfind('@'); user != std::string_view::npos)
      run.remove_prefix(user + 1);
    // The greedy first run ends at the last '?' that has at least one
    // character on each side inside the run.
    size_t q = std::string_view::npos;
    for (size_t k = run.size(); k-- > 1;) {
      if (run[k] == '?' && k + 1 < run.size()) {
        q = k;
        break;
      }
    }
    out.append(q == std::string_view::npos ? run : run.substr(0, q));
  }
  out.append(text.substr(pos));
  return out;
}

Error CleanHttpError(const Error& err) { return Error(CleanHttpErrorText(err.Message())); }

namespace {

std::shared_mutex gTrustedMu;
std::string gTrustedFile;

bool DebugOn() {
  static const bool on = [] {
    const char* v = std::getenv("DEBUG");
    return v != nullptr && *v != '\0';
  }();
  return on;
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

}  // namespace

std::string PemCertificates(std::string_view bytes) {
  std::string out;
  BIO* in = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
  if (in == nullptr) return out;
  while (X509* cert = PEM_read_bio_X509(in, nullptr, nullptr, nullptr)) {
    BIO* mem = BIO_new(BIO_s_mem());
    if (mem != nullptr && PEM_write_bio_X509(mem, cert) == 1) {
      char* data = nullptr;
      long len = BIO_get_mem_data(mem, &data);
      out.append(data, static_cast<size_t>(len));
    }
    BIO_free(mem);
    X509_free(cert);
  }
  ERR_clear_error();
  BIO_free(in);
  return out;
}

void SetTrustedTLSCertificateFile(std::string path) {
  std::unique_lock lk(gTrustedMu);
  gTrustedFile = std::move(path);
}

TlsConfig GetHttpTransportTlsConf() {
  std::string text = Env("MORVELIN_TRUSTED_TLS_CERTIFICATE_DATA");
  if (text.empty()) {
    std::string path = Env("MORVELIN_TRUSTED_TLS_CERTIFICATE_FILE");
    if (path.empty()) {
      std::shared_lock lk(gTrustedMu);
      path = gTrustedFile;
    }
    if (path.empty()) return TlsConfig{};
    // Read as the program's own files are: a FIFO or a device named there
    // holds nothing up, nor is read without end.
    auto read = fsutil::ReadOwnFile(path);
    if (!read) {
      if (DebugOn()) log::Errorf("error reading certificate file: {}", read.error().Message());
      return TlsConfig{};
    }
    text = std::move(*read);
  }
  std::string compact;
  for (char c : text) {
    if (c != '\n' && c != '\r') compact += c;
  }
  std::string bytes = text;
  if (auto decoded = urlx::Base64StdDecode(compact)) bytes = *decoded;
  std::string pem = PemCertificates(bytes);
  if (pem.empty()) {
    if (DebugOn()) log::Errorf("Invalid certificate. skip");
    return TlsConfig{};
  }
  TlsConfig cfg;
  cfg.rootsPem = std::move(pem);
  return cfg;
}

std::optional<Duration> ExtractReleaseDurationFromText(std::string_view message) {
  static constexpr std::string_view kPhrase = "will be released in";
  if (message.empty()) return std::nullopt;
  std::string lower(message);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  size_t at = lower.find(kPhrase);
  if (at == std::string::npos) return std::nullopt;
  std::string_view rest = message.substr(at + kPhrase.size());
  static constexpr std::string_view kMicro = "\xC2\xB5";  // U+00B5
  auto runChar = [&](size_t i, size_t* len) {
    char c = rest[i];
    if (c == '.' || (c >= '0' && c <= '9') ||
        std::string_view("HMNSUhmnsu").find(c) != std::string_view::npos) {
      *len = 1;
      return true;
    }
    if (rest.substr(i).starts_with(kMicro)) {
      *len = kMicro.size();
      return true;
    }
    return false;
  };
  size_t i = 0, len = 0;
  while (i < rest.size() && !runChar(i, &len)) ++i;
  if (i >= rest.size()) return std::nullopt;
  size_t start = i;
  while (i < rest.size() && runChar(i, &len)) i += len;
  auto d = ParseDuration(rest.substr(start, i - start));
  if (!d) return std::nullopt;
  return *d;
}

std::optional<int64_t> ExtractRetryAfterSecondsFromText(std::string_view message) {
  auto d = ExtractReleaseDurationFromText(message);
  if (!d || d->ns <= 0) return std::nullopt;
  auto secs = static_cast<int64_t>(std::ceil(d->Seconds()));
  if (secs <= 0) return std::nullopt;
  return secs;
}

int GetStatusCodeByErr(std::string_view message) {
  static constexpr std::pair<std::string_view, int> kTable[] = {
      {"Status 404 Not Found", 404},
      {"Status 409 Conflict", 409},
      {"Status 401 Unauthorized", 401},
      {"Status 400 Bad Request", 400},
      {"Status 403 Forbidden", 403},
      {"Status 429 Too Many Requests", 429},
      {"Status 500 Internal Server Error", 500},
      {"Failed to load profile", 400},
      {"Status 502 Bad Gateway", 502},
      {"Status 503 Service Temporarily Unavailable", 503},
      {"Status 504 Gateway Time-out", 504},
      {"context deadline exceeded", 504},
  };
  for (const auto& [text, code] : kTable) {
    if (message.find(text) != std::string_view::npos) return code;
  }
  return 0;
}

}  // namespace morvelin::http_ex
