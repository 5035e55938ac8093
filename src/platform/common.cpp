/*
 * Gathers the small helpers the cloud identity and DNS code build on: hex and UTC time text,
 * trimming, RSA signing, environment and home folder look-ups, INI parsing and one-off HTTP
 * requests. ParseIni relies on TrimSpace; none of the helpers needs another to be called first.
 */
#include "platform/common.h"

#include "infra/fsutil/fsutil.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>

namespace morvelin::platform {

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // The unsigned loop variable keeps bytes above 0x7f from turning into negative indexes; 0xaf
  // gives 10 and 15, hence "af".
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

Result<std::string> RsaSha256Sign(const std::string& keyPem, std::string_view data, const std::string& passphrase) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size())),
                                                BIO_free);
  // With a null callback, OpenSSL takes the last argument as a NUL-terminated pass phrase.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr,
                              passphrase.empty() ? nullptr : const_cast<char*>(passphrase.c_str())),
      EVP_PKEY_free);
  if (!key) return Fail("invalid private key: not a PEM private key");
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  size_t n = 0;
  // The null output buffer makes EVP_DigestSign report the largest signature size (256 bytes for a
  // 2048-bit key), so sig can be sized before the real call.
  if (EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &n, reinterpret_cast<const unsigned char*>(data.data()), data.size()) !=
          1)
    return Fail("failed to sign with the private key");
  std::string sig(n, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &n,
                     reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1)
    return Fail("failed to sign with the private key");
  sig.resize(n);
  return sig;
}

std::string TrimSpace(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  auto b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return "";
  auto e = s.find_last_not_of(kSpace);
  return std::string(s.substr(b, e - b + 1));
}

std::string Getenv(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string HomeDir() {
  // An empty HOME counts as unset and falls through to the password database.
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "";
}

Result<std::string> ReadFile(const std::string& path) { return fsutil::ReadOwnFile(path); }

Ini ParseIni(std::string_view text) {
  Ini out;
  std::string section;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string line = TrimSpace(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      section = TrimSpace(std::string_view(line).substr(1, line.size() - 2));
      // Indexing creates the section, so a header with no keys under it still shows in the result.
      out[section];
      continue;
    }
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    // The first equals sign splits, so "a = b=c" stores "b=c" under "a". A repeated key keeps its
    // last value, and keys ahead of any header go under the empty section name.
    out[section][TrimSpace(std::string_view(line).substr(0, eq))] =
        TrimSpace(std::string_view(line).substr(eq + 1));
  }
  return out;
}

Result<http_ex::HttpResponse> Send(const http_ex::HttpRequest& req, Duration timeout) {
  http_ex::ClientOptions o;
  o.timeout = timeout;
  o.proxyFromEnvironment = false;
  // Connecting is held to 30 seconds at most: a time-out of 10 stays 10, 60 becomes 30, and 0
  // still gives 30.
  o.connectTimeout = timeout.ns > 0 && timeout.ns < Seconds(30).ns ? timeout : Seconds(30);
  http_ex::HttpClient client(o);
  return client.Do(http_ex::CancelContext::Background(), req);
}

std::string FormatUtc(int64_t unixSeconds, const char* strftimeFormat) {
  std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  // strftime returns 0 when the text and its NUL do not fit in buf, which gives an empty string.
  size_t n = std::strftime(buf, sizeof(buf), strftimeFormat, &tm);
  return std::string(buf, n);
}

}  // namespace morvelin::platform
