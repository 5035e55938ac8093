#include "infra/crypto_ex/pq_der.h"

namespace morvelin::crypto_ex::pq::der {

std::optional<Tlv> Read(ByteView& in) {
  if (in.size() < 2) return std::nullopt;
  uint8_t tag = in[0];
  if ((tag & 0x1f) == 0x1f) return std::nullopt;  // multi-byte tags never occur here
  size_t len = in[1], head = 2;
  if (len & 0x80) {
    size_t n = len & 0x7f;
    if (n == 0 || n > 3 || in.size() < 2 + n || in[2] == 0) return std::nullopt;
    len = 0;
    for (size_t i = 0; i < n; ++i) len = (len << 8) | in[2 + i];
    if (len < 0x80) return std::nullopt;
    head += n;
  }
  if (in.size() - head < len) return std::nullopt;
  Tlv t{tag, in.subspan(head, len)};
  in = in.subspan(head + len);
  return t;
}

Bytes Encode(uint8_t tag, ByteView contents) {
  Bytes out{tag};
  size_t n = contents.size();
  if (n < 0x80) {
    out.push_back(static_cast<uint8_t>(n));
  } else {
    Bytes len;
    for (size_t v = n; v > 0; v >>= 8) len.insert(len.begin(), static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(0x80 | len.size()));
    out.insert(out.end(), len.begin(), len.end());
  }
  out.insert(out.end(), contents.begin(), contents.end());
  return out;
}

namespace {

std::optional<AlgorithmIdentifier> ReadAlgo(ByteView& in) {
  auto seq = Read(in);
  if (!seq || seq->tag != 0x30) return std::nullopt;
  ByteView body = seq->contents;
  auto oid = Read(body);
  if (!oid || oid->tag != 0x06 || oid->contents.empty()) return std::nullopt;
  AlgorithmIdentifier a{oid->contents, false};
  if (!body.empty()) {
    if (!Read(body) || !body.empty()) return std::nullopt;
    a.hasParams = true;
  }
  return a;
}

}  // namespace

Result<Pkcs8> ReadPkcs8(ByteView der) {
  ByteView in = der;
  auto outer = Read(in);
  if (!outer || outer->tag != 0x30) return Fail("malformed PKCS#8 structure");
  if (!in.empty()) return Fail("trailing data after PKCS#8 structure");
  ByteView body = outer->contents;
  auto version = Read(body);
  if (!version || version->tag != 0x02 || version->contents.empty() || version->contents.size() > 8)
    return Fail("malformed PKCS#8 version");
  auto algo = ReadAlgo(body);
  if (!algo) return Fail("malformed PKCS#8 algorithm identifier");
  auto key = Read(body);
  if (!key || key->tag != 0x04) return Fail("malformed PKCS#8 private key");
  while (!body.empty())
    if (!Read(body)) return Fail("malformed PKCS#8 structure");
  return Pkcs8{*algo, key->contents};
}

Result<Spki> ReadSpki(ByteView der) {
  ByteView in = der;
  auto outer = Read(in);
  if (!outer || outer->tag != 0x30) return Fail("malformed SubjectPublicKeyInfo");
  if (!in.empty()) return Fail("trailing data after SubjectPublicKeyInfo");
  ByteView body = outer->contents;
  auto algo = ReadAlgo(body);
  if (!algo) return Fail("malformed algorithm identifier");
  auto bits = Read(body);
  if (!bits || bits->tag != 0x03 || bits->contents.empty() || !body.empty())
    return Fail("malformed SubjectPublicKeyInfo");
  if (bits->contents[0] != 0) return Fail("public key is not a whole number of bytes");
  return Spki{*algo, bits->contents.subspan(1)};
}

}  // namespace morvelin::crypto_ex::pq::der
