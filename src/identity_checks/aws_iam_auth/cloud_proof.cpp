/*
 * Reads and checks the parts of a cloud identity proof, builds the request that replays it to STS,
 * and matches identity values against wildcard bounds. ReadSigned() chains the first checks and
 * hands on the members, from which ReadHeaders() and DecodeMember() take the rest; BuildReplay()
 * then makes the request for the client held by StsClient. The parsing helpers keep no state and
 * return the first failure as an error, whose text the tests compare exactly. StsClient holds the
 * only shared state, under its mutex.
 */
#include "identity_checks/aws_iam_auth/cloud_proof.h"

#include <algorithm>

#include "core/json.h"
#include "core/urlx.h"

namespace morvelin::authentication::cloudproof {

Result<Members> ReadProof(std::string_view proof) {
  Members m;
  if (auto r = json::Unmarshal(proof, m); !r)
    return Fail("failed to Unmarshal rawAccessToken: {}", r.error().Message());
  return m;
}

Result<void> CheckMethod(const Members& m) {
  auto it = m.find(std::string(kMethod));
  // A missing method is treated as an empty one and fails with the same message, ending after the
  // colon.
  std::string v = it == m.end() ? "" : it->second;
  if (v != "POST") return Fail("{} is invalid: {}", kMethod, v);
  return {};
}

Result<std::string> DecodeMember(const Members& m, std::string_view name) {
  auto it = m.find(std::string(name));
  // Absent and empty members give the same error. The blank at the end of the text is part of what
  // the tests expect.
  if (it == m.end() || it->second.empty()) return Fail("{} is missing ", name);
  auto decoded = urlx::Base64StdDecode(it->second);
  if (!decoded) return Fail("failed to base64 decode {}", name);
  return std::move(*decoded);
}

// `nameForError` is the member name for a proof's URL and the endpoint's own text for a configured
// endpoint.
Result<cli::URL> ParseHttpsUrl(const std::string& text, std::string_view nameForError) {
  auto u = cli::URL::Parse(text);
  if (!u) return Fail("error parsing {}", nameForError);
  if (LowerAscii(u->Scheme) != "https") return Fail("invalid sts url scheme");
  return std::move(*u);
}

// The order decides which error a proof with several defects reports: JSON, method, URL encoding,
// scheme, host. The body and headers are not looked at here.
Result<Signed> ReadSigned(std::string_view proof, HostCheck check) {
  MORVELIN_TRY(m, ReadProof(proof));
  MORVELIN_TRY_VOID(CheckMethod(m));
  MORVELIN_TRY(urlText, DecodeMember(m, kUrl));
  MORVELIN_TRY(u, ParseHttpsUrl(urlText, kUrl));
  if (auto r = check(Hostname(u)); !r) return Fail(Wrapf(r.error(), "invalid sts url: {}"));
  // The URL is kept both as text and parsed, so a caller can use it exactly as it was signed.
  return Signed{std::move(m), std::move(urlText), std::move(u)};
}

Result<cli::URL> ReadEndpoint(std::string_view endpoint, HostCheck check) {
  MORVELIN_TRY(e, ParseHttpsUrl(std::string(endpoint), endpoint));
  if (auto r = check(Hostname(e)); !r) return Fail(Wrapf(r.error(), "invalid sts url: {}"));
  return e;
}

// Each header must map to a list of strings; {"A":"b"} fails. Names stay as written in the proof.
Result<http_ex::Header> ReadHeaders(const Members& m) {
  MORVELIN_TRY(raw, DecodeMember(m, kHeaders));
  http_ex::Header h;
  if (auto r = json::Unmarshal(raw, h); !r) return Fail("failed to Unmarshal headersRaw: {}", r.error().Message());
  return h;
}

std::string Hostname(const cli::URL& u) {
  std::string_view h = u.Host;
  // Brackets are handled before the port, since an IPv6 address has colons of its own:
  // "[::1]:8443" gives "::1".
  if (h.starts_with('[')) {
    auto close = h.find(']');
    return std::string(close == std::string_view::npos ? h.substr(1) : h.substr(1, close - 1));
  }
  auto colon = h.rfind(':');
  if (colon != std::string_view::npos) h = h.substr(0, colon);
  return std::string(h);
}

std::string RequestURI(const cli::URL& u) {
  std::string out;
  if (!u.Opaque.empty()) {
    out = u.Opaque;
  } else {
    // The path as written where it was escaped, else escaped segment by segment.
    if (!u.RawPath.empty()) {
      out = u.RawPath;
    } else {
      // Escaping the path in one piece would escape its slashes too. "/a b/c" is cut into "", "a
      // b" and "c" and gives "/a%20b/c". The "<=" lets an empty path or a trailing slash end in
      // one last empty segment.
      size_t pos = 0;
      while (pos <= u.Path.size()) {
        size_t slash = u.Path.find('/', pos);
        if (slash == std::string::npos) slash = u.Path.size();
        out += urlx::PathEscape(std::string_view(u.Path).substr(pos, slash - pos));
        if (slash < u.Path.size()) out += '/';
        pos = slash + 1;
      }
    }
    if (out.empty()) out = "/";
  }
  // ForceQuery keeps a bare "?" that has no query after it.
  if (u.ForceQuery || !u.RawQuery.empty()) out += "?" + u.RawQuery;
  return out;
}

std::string HeaderGet(const http_ex::Header& h, std::string_view name) {
  auto it = h.find(urlx::CanonicalHeaderKey(name));
  return it == h.end() || it->second.empty() ? "" : it->second.front();
}

// `url` says where to connect and `host` what the Host header says. They are separate so that a
// configured endpoint can be used while the signed host is still sent.
http_ex::HttpRequest BuildReplay(const std::string& url, const std::string& host, const std::string& body,
                                 const http_ex::Header& headers) {
  http_ex::HttpRequest req;
  req.method = "POST";
  req.url = url;
  req.body = body;
  req.headers.emplace_back("Host", host);
  for (const auto& [name, values] : headers) {
    std::string canon = urlx::CanonicalHeaderKey(name);
    // The client writes these from the request itself.
    if (canon == "Host" || canon == "Content-Length" || canon == "Transfer-Encoding" || canon == "Trailer" ||
        canon == "Connection")
      continue;
    // Several values of one name become separate header lines, in their order.
    for (const auto& v : values) req.headers.emplace_back(canon, v);
  }
  // Any Connection header from the proof was skipped above, so this is the only one.
  req.headers.emplace_back("Connection", "close");
  return req;
}

namespace {
http_ex::ClientOptions DefaultOptions() {
  http_ex::ClientOptions o;
  o.timeout = Seconds(10);
  o.maxIdleHandles = 20;
  // A redirect could carry the signed request to a host that never passed the host check.
  o.followRedirects = false;
  o.proxyFromEnvironment = true;
  return o;
}
}  // namespace

// Creates the client on first use. The caller shares ownership, so a request under way keeps its
// client even if Reset() swaps in another.
std::shared_ptr<http_ex::HttpClient> StsClient::Get() {
  std::lock_guard lock(mu_);
  if (!client_) client_ = std::make_shared<http_ex::HttpClient>(DefaultOptions());
  return client_;
}

void StsClient::Reset(std::optional<http_ex::ClientOptions> opts) {
  std::lock_guard lock(mu_);
  client_ = std::make_shared<http_ex::HttpClient>(opts ? *opts : DefaultOptions());
}

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string UpperAscii(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

// Only a lone empty string counts as unset; a list such as {"", "a"} is a real bound.
bool SetsNoBound(const std::vector<std::string>& list) {
  return list.empty() || (list.size() == 1 && list[0].empty());
}

Error NotAuthorized(std::string_view label, std::string_view value, const std::vector<std::string>& list) {
  return Errorf("{} not authorized: {} ruleBound: {}", label, value, ListV(list));
}

namespace {

// Decodes UTF-8 so that "?" takes a character and not a byte: C3 A9 becomes (3 << 6) | 0x29 = E9.
// A byte that starts no sequence, or one cut off by the end, becomes U+FFFD by itself.
std::u32string CodePoints(std::string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    if (i + n > s.size()) n = 1;
    char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1f) : n == 3 ? (c & 0x0f) : (c & 0x07);
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
    out.push_back(n == 1 && c >= 0x80 ? 0xFFFD : cp);
    i += n;
  }
  return out;
}

// Whole-value glob match, iterative with one back-track point per "*".
bool Glob(const std::u32string& p, const std::u32string& v) {
  size_t pi = 0, vi = 0, star = std::u32string::npos, mark = 0;
  while (vi < v.size()) {
    if (pi < p.size() && (p[pi] == U'?' || p[pi] == v[vi])) {
      ++pi;
      ++vi;
    } else if (pi < p.size() && p[pi] == U'*') {
      // Lets the star take an empty run first and remembers where to resume.
      star = pi++;
      mark = vi;
    } else if (star != std::u32string::npos) {
      // Mismatch after a star: it takes one more character and matching restarts behind it. For
      // "a*c" and "abbc", mark moves from 1 to 2 to 3, where "c" matches. Only the latest star is
      // kept, since lengthening an earlier one cannot help.
      pi = star + 1;
      vi = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == U'*') ++pi;
  // The value is used up, so anything but stars left in the pattern is a failure.
  return pi == p.size();
}

bool MatchArnWithWildcards(std::string_view pattern, std::string_view value) {
  std::string p = LowerAscii(pattern), v = LowerAscii(value);
  if (p.empty()) return v.empty();
  if (p == "*") return true;
  return Glob(CodePoints(p), CodePoints(v));
}

}  // namespace

// An empty pattern list gives false, that is, a refusal. ValidateBounds() therefore asks
// SetsNoBound() first.
bool StrListContainsARNRegex(const std::vector<std::string>& patterns, const std::vector<std::string>& values) {
  for (const auto& v : values)
    for (const auto& p : patterns)
      if (LowerAscii(p) == LowerAscii(v) || MatchArnWithWildcards(p, v)) return true;
  return false;
}

}  // namespace morvelin::authentication::cloudproof
