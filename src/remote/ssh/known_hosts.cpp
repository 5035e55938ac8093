#include "remote/ssh/known_hosts.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "core/urlx.h"
#include "infra/fsutil/fsutil.h"

namespace morvelin::remote::ssh {
namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::vector<std::string> fields(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string f; in >> f;) out.push_back(f);
  return out;
}

std::vector<std::string> splitComma(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t c = text.find(',', start);
    out.push_back(text.substr(start, c - start));
    if (c == std::string::npos) return out;
    start = c + 1;
  }
}

// "*" any run, "?" one character.
bool wildcardMatch(std::string_view pattern, std::string_view text) {
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      p++;
      t++;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') p++;
  return p == pattern.size();
}

bool isHashed(std::string_view pattern) { return pattern.starts_with("|"); }

// Whether the entry's pattern list names the address: a negated pattern that
// matches excludes the entry.
bool entryMatches(const std::vector<std::string>& patterns, const std::string& address) {
  bool any = false;
  for (const auto& raw : patterns) {
    bool negated = raw.starts_with("!");
    std::string p = lower(negated ? raw.substr(1) : raw);
    bool hit = isHashed(p) ? knownHostMatches(negated ? raw.substr(1) : raw, address)
                           : wildcardMatch(knownHostsAddress(p), address);
    if (hit && negated) return false;
    if (hit) any = true;
  }
  return any;
}

struct Parsed {
  std::string marker;
  std::vector<std::string> patterns;
  pki_utils::SshPublicKey key;
};

// One entry; nothing for a blank or comment line.
Result<std::optional<Parsed>> parseLine(const std::string& line) {
  auto f = fields(line);
  if (f.empty() || f[0].starts_with("#")) return std::optional<Parsed>{};
  Parsed p;
  size_t i = 0;
  if (f[0].starts_with("@")) {
    if (f[0] != "@cert-authority" && f[0] != "@revoked") return Fail("unknown marker {}", f[0]);
    p.marker = f[0];
    i = 1;
  }
  if (f.size() < i + 3) return Fail("missing host pattern or key");
  p.patterns = splitComma(f[i]);
  auto key = pki_utils::ParseBase64PublicSSHKey(f[i + 2]);
  if (!key) return Fail(key.error());
  if (key->Type != f[i + 1]) return Fail("key type {} does not match its data ({})", f[i + 1], key->Type);
  p.key = *key;
  return std::optional<Parsed>(std::move(p));
}

}  // namespace

std::string knownHostsAddress(const std::string& address) {
  if (address.starts_with("[")) {
    auto close = address.find("]:");
    if (close != std::string::npos && address.substr(close + 2) == "22") return address.substr(1, close - 1);
    return address;
  }
  auto colon = address.rfind(':');
  if (colon == std::string::npos || address.find(':') != colon) return address;
  const std::string host = address.substr(0, colon), port = address.substr(colon + 1);
  if (port == "22") return host;
  return "[" + host + "]:" + port;
}

bool knownHostMatches(std::string_view pattern, const std::string& address) {
  if (isHashed(pattern)) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
      size_t bar = pattern.find('|', start);
      parts.push_back(pattern.substr(start, bar == std::string_view::npos ? bar : bar - start));
      if (bar == std::string_view::npos) break;
      start = bar + 1;
    }
    if (parts.size() != 4 || parts[1] != "1") return false;
    auto salt = urlx::Base64StdDecode(parts[2]);
    auto hash = urlx::Base64StdDecode(parts[3]);
    if (!salt || !hash) return false;
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (HMAC(EVP_sha1(), salt->data(), static_cast<int>(salt->size()),
             reinterpret_cast<const unsigned char*>(address.data()), address.size(), mac, &n) == nullptr)
      return false;
    return hash->size() == n && CRYPTO_memcmp(hash->data(), mac, n) == 0;
  }
  return knownHostsAddress(std::string(pattern)) == address;
}

namespace {

// The most of a known_hosts file read: far above any real one.
constexpr size_t kKnownHostsMaxSize = size_t{64} << 20;

// A known_hosts file, read as the program's own files are: a FIFO or a
// device there is refused, never waited on nor read without end.
Result<std::string> readKnownHostsFile(const std::string& file) {
  return fsutil::ReadOwnFile(file, kKnownHostsMaxSize);
}

}  // namespace

std::vector<std::string> hostKeyAlgorithmsFor(const std::string& keyType) {
  if (keyType == "ssh-rsa") return {"rsa-sha2-512", "rsa-sha2-256", "ssh-rsa"};
  return {keyType};
}

std::vector<std::string> knownHostKeyAlgorithms(const std::string& file, const std::string& address) {
  auto text = readKnownHostsFile(file);
  if (!text) return {};
  std::istringstream in(*text);
  const std::string want = knownHostsAddress(address);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    auto p = parseLine(line);
    if (!p) break;
    if (!*p || !(*p)->marker.empty()) continue;
    for (const auto& pattern : (*p)->patterns) {
      if (!knownHostMatches(pattern, want)) continue;
      auto algs = hostKeyAlgorithmsFor((*p)->key.Type);
      out.insert(out.end(), algs.begin(), algs.end());
    }
  }
  return out;
}

Result<KnownHosts> KnownHosts::Load(const std::vector<std::string>& files) {
  KnownHosts k;
  for (const auto& file : files) {
    auto text = readKnownHostsFile(file);
    if (!text) return Fail(text.error());
    std::istringstream in(*text);
    int n = 0;
    for (std::string line; std::getline(in, line);) {
      n++;
      auto p = parseLine(line);
      if (!p) return Fail("{}:{}: {}", file, n, p.error().Message());
      if (!*p) continue;
      k.entries_.push_back(Entry{(*p)->marker, (*p)->patterns, KnownKey{file, n, (*p)->key}});
    }
  }
  return k;
}

Result<void> KnownHosts::Check(const std::string& address, const pki_utils::SshPublicKey& key) const {
  const std::string want = knownHostsAddress(lower(address));
  std::vector<KnownKey> known;
  bool accepted = false;
  for (const auto& e : entries_) {
    if (!entryMatches(e.patterns, want)) continue;
    const bool same = e.key.Key.Type == key.Type && e.key.Key.Blob == key.Blob;
    if (e.marker == "@revoked") {
      if (same) return Fail("known_hosts: the host key is revoked");
      continue;
    }
    // A host certificate authority vouches for certificates, not for the
    // plain key a server presents here.
    if (e.marker == "@cert-authority") continue;
    if (same) accepted = true;
    known.push_back(e.key);
  }
  if (accepted) return {};
  const char* text = known.empty() ? "known_hosts: the host key is unknown" : "known_hosts: the host key does not match";
  return Fail(Error::WithPayload(text, KnownHostsKeyError{std::move(known)}));
}

}  // namespace morvelin::remote::ssh
