/*
 * Signs HTTP requests with AWS Signature Version 4, either in an Authorization header or in the
 * query of a presigned URL. Both ways reduce the request to one canonical text, hash it into a
 * string to sign with the time and scope, and sign that with a key derived from the secret. The
 * receiver rebuilds the same text, so a change in sorting, escaping or blanks makes it reject the
 * signature. Header signing changes the request it is given, and what it signs must not be altered
 * before sending; presigning leaves the request alone and returns a URL.
 */
#include "infra/aws_sigv4/aws_sigv4.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <map>
#include <vector>

#include "core/ascii.h"
#include "core/urlx.h"
#include "infra/crypto_ex/bytes.h"
#include "infra/crypto_ex/digest.h"

namespace morvelin::aws_sigv4 {

using crypto_ex::HmacSha256;
using crypto_ex::Sha256;

namespace {

std::string TrimBlank(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  auto b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return "";
  auto e = s.find_last_not_of(kSpace);
  // Both positions are inclusive, hence the + 1: "  a " has b = 2 and e = 2, one character.
  return std::string(s.substr(b, e - b + 1));
}

// UTC, whatever the local time zone, as the "Z" in the callers' format says. A text that did not
// fit buf would come back empty; the formats used here are far shorter.
std::string FormatUtc(int64_t unixSeconds, const char* strftimeFormat) {
  std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  size_t n = std::strftime(buf, sizeof(buf), strftimeFormat, &tm);
  return std::string(buf, n);
}

std::string Hex(std::string_view bytes) { return crypto_ex::HexEncode(crypto_ex::AsBytes(bytes)); }

struct Url {
  std::string scheme, host, path, query;
};

Url SplitUrl(std::string_view u) {
  Url out;
  auto p = u.find("://");
  if (p != std::string_view::npos) {
    out.scheme = std::string(u.substr(0, p));
    u.remove_prefix(p + 3);
  }
  auto slash = u.find_first_of("/?");
  out.host = std::string(u.substr(0, slash));
  if (slash == std::string_view::npos) return out;
  u.remove_prefix(slash);
  auto q = u.find('?');
  out.path = std::string(u.substr(0, q));
  if (q != std::string_view::npos) out.query = std::string(u.substr(q + 1));
  return out;
}

std::string UriEncodeImpl(std::string_view s, bool keepSlash) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, because isalnum is undefined for negative values and the shifts below must index
  // kHex from 0 to 15. Byte 0xE9 becomes "%E9"; the signature format requires upper-case digits.
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || (keepSlash && c == '/')) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Brings a query to the form that is signed: "b=2&a=x%2Fy&k" becomes "a=x%2Fy&b=2&k=". Empty
// pieces between "&" are dropped, and a name without "=" gets an empty value.
std::string CanonicalQuery(const std::string& raw) {
  std::vector<std::pair<std::string, std::string>> pairs;
  size_t pos = 0;
  while (pos < raw.size()) {
    size_t amp = raw.find('&', pos);
    if (amp == std::string::npos) amp = raw.size();
    std::string kv = raw.substr(pos, amp - pos);
    pos = amp + 1;
    if (kv.empty()) continue;
    auto eq = kv.find('=');
    std::string k = kv.substr(0, eq), v = eq == std::string::npos ? "" : kv.substr(eq + 1);
    // Decoding first keeps an escaped value from being escaped twice. A piece that does not decode
    // is used as it stands.
    k = urlx::QueryUnescape(k).value_or(k);
    v = urlx::QueryUnescape(v).value_or(v);
    pairs.emplace_back(UriEncodeImpl(k, false), UriEncodeImpl(v, false));
  }
  // Sorted after encoding, by name and then by value, since the order is defined on the encoded
  // text.
  std::sort(pairs.begin(), pairs.end());
  std::string out;
  for (const auto& [k, v] : pairs) {
    if (!out.empty()) out += '&';
    out += k + "=" + v;
  }
  return out;
}

// Trimmed, with inner runs of blanks made one.
std::string CanonicalValue(std::string_view v) {
  std::string t = TrimBlank(v), out;
  bool blank = false;
  for (char c : t) {
    if (c == ' ' || c == '\t') {
      blank = true;
      continue;
    }
    // A blank is held back until another character follows, so a run of them gives one space.
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

// HTTP clients leave the scheme's default port out of the Host header, so it must not be signed.
// Another port stays: "h:8443" on https is signed whole.
std::string DefaultPortStripped(const Url& u) {
  if ((u.scheme == "https" && u.host.ends_with(":443")) || (u.scheme == "http" && u.host.ends_with(":80")))
    return u.host.substr(0, u.host.rfind(':'));
  return u.host;
}

}  // namespace

Result<void> SignV4(Request& r, const Credentials& creds, std::string_view region, std::string_view service,
                    int64_t unixTime) {
  if (creds.AccessKeyID.empty() || creds.SecretAccessKey.empty())
    return Fail("cannot sign the request: the access key id or the secret access key is empty");
  const std::string amzDate = FormatUtc(unixTime, "%Y%m%dT%H%M%SZ");
  // The day in the scope and in the key comes from the same instant as the timestamp, so they
  // agree around midnight.
  const std::string day = amzDate.substr(0, 8);
  if (!r.headers.contains("X-Amz-Date")) r.headers["X-Amz-Date"] = {amzDate};
  // Set before the headers are gathered below, so the token is signed too.
  if (!creds.SessionToken.empty()) r.headers["X-Amz-Security-Token"] = {creds.SessionToken};
  r.headers.erase("Authorization");

  Url u = SplitUrl(r.url);
  std::map<std::string, std::string> canon;  // lower-case name -> value
  // Signed even when the request lists no Host header; one that is listed replaces this value in
  // the loop.
  canon["host"] = DefaultPortStripped(u);
  for (const auto& [name, values] : r.headers) {
    std::string lname = AsciiLower(name);
    // Proxies may rewrite User-Agent, and Authorization is to hold the signature itself, so
    // neither is signed.
    if (lname == "user-agent" || lname == "authorization") continue;
    std::string joined;
    for (const auto& v : values) {
      if (!joined.empty()) joined += ',';
      joined += CanonicalValue(v);
    }
    canon[lname] = joined;
  }
  std::string headerBlock, signedHeaders;
  // The map's order gives the sorted names the format asks for, the same in the header block and
  // in the list of signed names.
  for (const auto& [k, v] : canon) {
    headerBlock += k + ":" + v + "\n";
    if (!signedHeaders.empty()) signedHeaders += ';';
    signedHeaders += k;
  }
  // Decoded and encoded once: "/a%20b" stays so and does not become "/a%2520b". Slashes are kept
  // as separators.
  std::string path = u.path.empty() ? "/" : UriEncodeImpl(urlx::PathUnescape(u.path).value_or(u.path), true);
  // Each header line ends with a newline, so the extra one after the block makes the required
  // empty line.
  std::string canonicalRequest = r.method + "\n" + path + "\n" + CanonicalQuery(u.query) + "\n" + headerBlock +
                                 "\n" + signedHeaders + "\n" + Hex(Sha256(r.body));
  std::string scope = day + "/" + std::string(region) + "/" + std::string(service) + "/aws4_request";
  std::string stringToSign = "AWS4-HMAC-SHA256\n" + amzDate + "\n" + scope + "\n" + Hex(Sha256(canonicalRequest));
  // Each step's raw digest, not its hex form, is the key of the next, which ties the key to day,
  // region and service.
  std::string key = HmacSha256("AWS4" + creds.SecretAccessKey, day);
  key = HmacSha256(key, region);
  key = HmacSha256(key, service);
  key = HmacSha256(key, "aws4_request");
  std::string signature = Hex(HmacSha256(key, stringToSign));
  r.headers["Authorization"] = {"AWS4-HMAC-SHA256 Credential=" + creds.AccessKeyID + "/" + scope +
                                ", SignedHeaders=" + signedHeaders + ", Signature=" + signature};
  return {};
}

Result<std::string> PresignV4(const Request& r, const Credentials& creds, std::string_view region,
                              std::string_view service, int64_t unixTime, int64_t expiresSeconds) {
  if (creds.AccessKeyID.empty() || creds.SecretAccessKey.empty())
    return Fail("cannot sign the request: the access key id or the secret access key is empty");
  const std::string amzDate = FormatUtc(unixTime, "%Y%m%dT%H%M%SZ");
  const std::string day = amzDate.substr(0, 8);
  const std::string scope = day + "/" + std::string(region) + "/" + std::string(service) + "/aws4_request";
  Url u = SplitUrl(r.url);
  std::map<std::string, std::string> canon;
  canon["host"] = DefaultPortStripped(u);
  // No header is left out here, so whoever uses the URL must send each of these with the same
  // value.
  for (const auto& [name, values] : r.headers) {
    std::string joined;
    for (const auto& v : values) {
      if (!joined.empty()) joined += ',';
      joined += CanonicalValue(v);
    }
    canon[AsciiLower(name)] = joined;
  }
  std::string headerBlock, signedHeaders;
  for (const auto& [k, v] : canon) {
    headerBlock += k + ":" + v + "\n";
    if (!signedHeaders.empty()) signedHeaders += ';';
    signedHeaders += k;
  }
  std::string query = u.query;
  // Only values are encoded, slashes included, so the "/" in the credential scope becomes "%2F".
  // Names must be passed in a form that needs no escaping.
  auto add = [&](std::string_view k, std::string_view v) {
    if (!query.empty()) query += '&';
    query += std::string(k) + "=" + UriEncodeImpl(v, false);
  };
  add("X-Amz-Algorithm", "AWS4-HMAC-SHA256");
  add("X-Amz-Credential", creds.AccessKeyID + "/" + scope);
  add("X-Amz-Date", amzDate);
  add("X-Amz-Expires", std::to_string(expiresSeconds));
  if (!creds.SessionToken.empty()) add("X-Amz-Security-Token", creds.SessionToken);
  add("X-Amz-SignedHeaders", signedHeaders);
  std::string path = u.path.empty() ? "/" : UriEncodeImpl(urlx::PathUnescape(u.path).value_or(u.path), true);
  // The query signed here holds all parameters but the signature. The body hash is that of an
  // empty body; r.body plays no part.
  std::string canonicalRequest = r.method + "\n" + path + "\n" + CanonicalQuery(query) + "\n" + headerBlock +
                                 "\n" + signedHeaders + "\n" + Hex(Sha256(""));
  std::string stringToSign = "AWS4-HMAC-SHA256\n" + amzDate + "\n" + scope + "\n" + Hex(Sha256(canonicalRequest));
  std::string key = HmacSha256("AWS4" + creds.SecretAccessKey, day);
  key = HmacSha256(key, region);
  key = HmacSha256(key, service);
  key = HmacSha256(key, "aws4_request");
  // Added last, as a signature cannot cover itself.
  add("X-Amz-Signature", Hex(HmacSha256(key, stringToSign)));
  // Path and query go out as written, not in canonical form; the receiver sorts and encodes them
  // again when it checks.
  return u.scheme + "://" + u.host + (u.path.empty() ? "/" : u.path) + "?" + query;
}

// A header with several values becomes several entries in the same order, where signing joined
// them with commas.
http_ex::HttpRequest ToHttpRequest(Request r) {
  http_ex::HttpRequest req;
  req.method = std::move(r.method);
  req.url = std::move(r.url);
  for (const auto& [k, vs] : r.headers)
    for (const auto& v : vs) req.headers.emplace_back(k, v);
  req.body = std::move(r.body);
  return req;
}

std::string UriEncode(std::string_view s, bool keepSlash) { return UriEncodeImpl(s, keepSlash); }

CredentialsProvider StaticCredentials(Credentials creds) {
  // The provider owns its copy of the credentials and hands out a copy at each call; nothing is
  // fetched, so the cancel context is not used.
  return [creds = std::move(creds)](const http_ex::CancelContext&) -> Result<Credentials> { return creds; };
}

}  // namespace morvelin::aws_sigv4
