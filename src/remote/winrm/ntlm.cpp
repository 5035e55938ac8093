#include "remote/winrm/ntlm.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <chrono>
#include <cstring>
#include <mutex>

#include "core/strconv.h"

namespace morvelin::winrm::ntlm {
namespace {

constexpr std::string_view kSignature("NTLMSSP\0", 8);

// MD4 and RC4 live in OpenSSL's legacy provider. They are fetched from a
// library context of our own so the rest of the process keeps the default
// provider set.
struct Legacy {
  OSSL_LIB_CTX* ctx = nullptr;
  EVP_MD* md4 = nullptr;
  EVP_CIPHER* rc4 = nullptr;
  Legacy() {
    ctx = OSSL_LIB_CTX_new();
    OSSL_PROVIDER_load(ctx, "legacy");
    OSSL_PROVIDER_load(ctx, "default");
    md4 = EVP_MD_fetch(ctx, "MD4", nullptr);
    rc4 = EVP_CIPHER_fetch(ctx, "RC4", nullptr);
  }
};

const Legacy& Lib() {
  static Legacy l;
  return l;
}

std::string Digest(const EVP_MD* md, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (md == nullptr || EVP_Digest(data.data(), data.size(), out, &n, md, nullptr) != 1) return "";
  return std::string(reinterpret_cast<char*>(out), n);
}

void Put16(std::string& b, uint16_t v) {
  b.push_back(static_cast<char>(v & 0xff));
  b.push_back(static_cast<char>(v >> 8));
}
void Put32(std::string& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void Put64(std::string& b, uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
uint16_t Get16(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}
uint32_t Get32(std::string_view b, size_t at) {
  return static_cast<uint32_t>(Get16(b, at)) | (static_cast<uint32_t>(Get16(b, at + 2)) << 16);
}
uint64_t Get64(std::string_view b, size_t at) {
  return static_cast<uint64_t>(Get32(b, at)) | (static_cast<uint64_t>(Get32(b, at + 4)) << 32);
}

// A (length, length, offset) field that points into the payload.
std::optional<std::string_view> ReadField(std::string_view msg, size_t at) {
  if (at + 8 > msg.size()) return std::nullopt;
  uint16_t len = Get16(msg, at);
  uint32_t off = Get32(msg, at + 4);
  if (len == 0) return std::string_view();
  if (off > msg.size() || len > msg.size() - off) return std::nullopt;
  return msg.substr(off, len);
}

std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string Random(size_t n) {
  std::string out(n, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n));
  return out;
}

uint64_t FileTimeNow() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto units = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100;
  return static_cast<uint64_t>(units) + 116444736000000000ULL;
}

constexpr uint16_t kAvEOL = 0, kAvNbComputer = 1, kAvNbDomain = 2, kAvFlags = 6, kAvTimestamp = 7;

// Walks AV pairs; returns the value of `id`, if present.
std::optional<std::string_view> AvGet(std::string_view info, uint16_t id) {
  size_t at = 0;
  while (at + 4 <= info.size()) {
    uint16_t aid = Get16(info, at), len = Get16(info, at + 2);
    if (aid == kAvEOL || at + 4 + len > info.size()) break;
    if (aid == id) return info.substr(at + 4, len);
    at += 4 + len;
  }
  return std::nullopt;
}

void AvPut(std::string& b, uint16_t id, std::string_view v) {
  Put16(b, id);
  Put16(b, static_cast<uint16_t>(v.size()));
  b.append(v);
}

// The target information the client returns: the server's pairs with the
// flags pair saying a MIC follows, when there is a time stamp.
std::string ClientTargetInfo(std::string_view info, bool withMic) {
  std::string out;
  size_t at = 0;
  bool flagsSeen = false;
  while (at + 4 <= info.size()) {
    uint16_t aid = Get16(info, at), len = Get16(info, at + 2);
    if (aid == kAvEOL || at + 4 + len > info.size()) break;
    std::string value(info.substr(at + 4, len));
    if (aid == kAvFlags && withMic && len == 4) {
      uint32_t f = Get32(value, 0) | 2;
      value.clear();
      Put32(value, f);
      flagsSeen = true;
    }
    AvPut(out, aid, value);
    at += 4 + len;
  }
  if (withMic && !flagsSeen) {
    std::string f;
    Put32(f, 2);
    AvPut(out, kAvFlags, f);
  }
  AvPut(out, kAvEOL, "");
  return out;
}

std::string Version() {
  // Windows 10, build 19041, NTLM revision 15.
  std::string v;
  v.push_back(10);
  v.push_back(0);
  Put16(v, 19041);
  v.append(3, '\0');
  v.push_back(15);
  return v;
}

}  // namespace

std::string Utf16LE(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    size_t n = 1;
    uint32_t cp = strconv::DecodeRune(s.substr(i), &n);
    i += n;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      Put16(out, static_cast<uint16_t>(0xD800 + (cp >> 10)));
      Put16(out, static_cast<uint16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      Put16(out, static_cast<uint16_t>(cp));
    }
  }
  return out;
}

std::string FromUtf16LE(std::string_view b) {
  std::string out;
  for (size_t i = 0; i + 1 < b.size(); i += 2) {
    uint32_t c = Get16(b, i);
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < b.size()) {
      uint32_t lo = Get16(b, i + 2);
      if (lo >= 0xDC00 && lo < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
        i += 2;
      }
    }
    strconv::AppendRune(out, c);
  }
  return out;
}

std::string HmacMD5(std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  HMAC(EVP_md5(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), out, &n);
  return std::string(reinterpret_cast<char*>(out), n);
}

std::string MD4(std::string_view data) { return Digest(Lib().md4, data); }
std::string MD5(std::string_view data) { return Digest(EVP_md5(), data); }

class Rc4Stream {
 public:
  EVP_CIPHER_CTX* ctx = nullptr;
  explicit Rc4Stream(std::string_view key) {
    ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex2(ctx, Lib().rc4, nullptr, nullptr, 1, nullptr);
    EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.size()));
    EVP_CipherInit_ex2(ctx, nullptr, reinterpret_cast<const unsigned char*>(key.data()), nullptr, 1, nullptr);
  }
  ~Rc4Stream() { EVP_CIPHER_CTX_free(ctx); }
  std::string Apply(std::string_view data) {
    std::string out(data.size(), '\0');
    int n = 0;
    if (!data.empty()) {
      EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                       reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    }
    return out;
  }
};

std::string RC4(std::string_view key, std::string_view data) { return Rc4Stream(key).Apply(data); }

std::string NTOWFv2(std::string_view password, std::string_view user, std::string_view domain) {
  std::string ntHash = MD4(Utf16LE(password));
  return HmacMD5(ntHash, Utf16LE(UpperAscii(user) + std::string(domain)));
}

std::string NegotiateMessage(uint32_t flags) {
  std::string m(kSignature);
  Put32(m, 1);
  Put32(m, flags);
  for (int i = 0; i < 2; ++i) {  // no domain, no workstation
    Put32(m, 0);
    Put32(m, 40);
  }
  m += Version();
  return m;
}

::morvelin::Result<Challenge> ParseChallenge(std::string_view msg) {
  if (msg.size() < 48 || msg.substr(0, 8) != kSignature || Get32(msg, 8) != 2) {
    return Fail("winrm: ntlm: malformed challenge message");
  }
  Challenge ch;
  ch.flags = Get32(msg, 20);
  ch.serverChallenge = std::string(msg.substr(24, 8));
  auto info = ReadField(msg, 40);
  if (!info) return Fail("winrm: ntlm: malformed challenge message");
  ch.targetInfo = std::string(*info);
  ch.raw = std::string(msg);
  return ch;
}

::morvelin::Result<Authenticated> Authenticate(const Challenge& ch, std::string_view negotiateMsg, std::string_view user,
                                   std::string_view domain, std::string_view password,
                                   std::string_view workstation, std::optional<ClientNonces> nonces) {
  if ((ch.flags & kNegotiateUnicode) == 0) return Fail("winrm: ntlm: the host does not offer unicode logins");
  ClientNonces n = nonces.value_or(ClientNonces{Random(8), Random(16), std::nullopt});
  auto serverTime = AvGet(ch.targetInfo, kAvTimestamp);
  const bool withMic = serverTime.has_value();
  uint64_t ts = n.timestamp ? *n.timestamp : (serverTime && serverTime->size() == 8 ? Get64(*serverTime, 0) : FileTimeNow());

  std::string responseKey = NTOWFv2(password, user, domain);
  std::string temp;
  temp.push_back(1);
  temp.push_back(1);
  Put16(temp, 0);
  Put32(temp, 0);
  Put64(temp, ts);
  temp += n.clientChallenge;
  Put32(temp, 0);
  temp += ClientTargetInfo(ch.targetInfo, withMic);
  Put32(temp, 0);

  Authenticated out;
  std::string ntProof = HmacMD5(responseKey, ch.serverChallenge + temp);
  out.ntChallengeResponse = ntProof + temp;
  // With a server time stamp the LM response is zeros, as hosts expect.
  out.lmChallengeResponse = withMic ? std::string(24, '\0')
                                    : HmacMD5(responseKey, ch.serverChallenge + n.clientChallenge) + n.clientChallenge;
  out.sessionBaseKey = HmacMD5(responseKey, ntProof);
  out.flags = ch.flags;
  if (ch.flags & kKeyExchange) {
    out.exportedSessionKey = n.randomSessionKey;
    out.encryptedRandomSessionKey = RC4(out.sessionBaseKey, n.randomSessionKey);
  } else {
    out.exportedSessionKey = out.sessionBaseKey;
  }

  const std::string dom = Utf16LE(domain), usr = Utf16LE(user), ws = Utf16LE(workstation);
  const std::string* parts[] = {&out.lmChallengeResponse, &out.ntChallengeResponse, &dom, &usr, &ws,
                                &out.encryptedRandomSessionKey};
  constexpr uint32_t kHeader = 88;
  std::string m(kSignature);
  Put32(m, 3);
  uint32_t off = kHeader;
  for (const std::string* p : parts) {
    Put16(m, static_cast<uint16_t>(p->size()));
    Put16(m, static_cast<uint16_t>(p->size()));
    Put32(m, off);
    off += static_cast<uint32_t>(p->size());
  }
  Put32(m, out.flags);
  m += Version();
  m.append(16, '\0');  // MIC
  for (const std::string* p : parts) m += *p;
  if (withMic) {
    std::string mic = HmacMD5(out.exportedSessionKey, std::string(negotiateMsg) + ch.raw + m);
    m.replace(72, 16, mic);
  }
  out.message = std::move(m);
  return out;
}

std::string ChallengeMessage(std::string_view serverChallenge, std::string_view nbDomain,
                             std::string_view nbComputer, uint64_t timestamp) {
  std::string target = Utf16LE(nbDomain);
  std::string info;
  AvPut(info, kAvNbDomain, Utf16LE(nbDomain));
  AvPut(info, kAvNbComputer, Utf16LE(nbComputer));
  std::string ts;
  Put64(ts, timestamp);
  AvPut(info, kAvTimestamp, ts);
  AvPut(info, kAvEOL, "");
  std::string m(kSignature);
  Put32(m, 2);
  Put16(m, static_cast<uint16_t>(target.size()));
  Put16(m, static_cast<uint16_t>(target.size()));
  Put32(m, 56);
  Put32(m, kClientFlags);
  m += serverChallenge;
  Put64(m, 0);
  Put16(m, static_cast<uint16_t>(info.size()));
  Put16(m, static_cast<uint16_t>(info.size()));
  Put32(m, static_cast<uint32_t>(56 + target.size()));
  m += Version();
  m += target;
  m += info;
  return m;
}

::morvelin::Result<ServerLogin> VerifyAuthenticate(std::string_view msg, std::string_view serverChallenge,
                                       const std::function<std::optional<std::string>(const std::string&)>& passwordOf) {
  if (msg.size() < 64 || msg.substr(0, 8) != kSignature || Get32(msg, 8) != 3) {
    return Fail("ntlm: malformed authenticate message");
  }
  auto nt = ReadField(msg, 20), dom = ReadField(msg, 28), usr = ReadField(msg, 36), key = ReadField(msg, 52);
  if (!nt || !dom || !usr || !key || nt->size() < 48) return Fail("ntlm: malformed authenticate message");
  ServerLogin login;
  login.user = FromUtf16LE(*usr);
  login.domain = FromUtf16LE(*dom);
  login.flags = Get32(msg, 60);
  auto password = passwordOf(login.user);
  if (!password) return Fail("ntlm: unknown user");
  std::string responseKey = NTOWFv2(*password, login.user, login.domain);
  std::string proof = HmacMD5(responseKey, std::string(serverChallenge) + std::string(nt->substr(16)));
  if (CRYPTO_memcmp(proof.data(), nt->data(), 16) != 0) return Fail("ntlm: wrong password");
  std::string baseKey = HmacMD5(responseKey, proof);
  login.exportedSessionKey = (login.flags & kKeyExchange) && key->size() == 16 ? RC4(baseKey, *key) : baseKey;
  return login;
}

namespace {
std::string Magic(std::string_view key, std::string_view text) {
  return MD5(std::string(key) + std::string(text) + std::string(1, '\0'));
}
}  // namespace

Session::Session(std::string_view key, uint32_t flags, Side side) {
  std::string c2sSign = Magic(key, "session key to client-to-server signing key magic constant");
  std::string s2cSign = Magic(key, "session key to server-to-client signing key magic constant");
  std::string c2sSeal = Magic(key, "session key to client-to-server sealing key magic constant");
  std::string s2cSeal = Magic(key, "session key to server-to-client sealing key magic constant");
  const bool client = side == Side::Client;
  signSend_ = client ? c2sSign : s2cSign;
  signRecv_ = client ? s2cSign : c2sSign;
  sealSend_ = client ? c2sSeal : s2cSeal;
  sealRecv_ = client ? s2cSeal : c2sSeal;
  keyExch_ = (flags & kKeyExchange) != 0;
  send_ = std::make_unique<Rc4Stream>(sealSend_);
  recv_ = std::make_unique<Rc4Stream>(sealRecv_);
}

Session::~Session() = default;

std::pair<std::string, std::string> Session::Seal(std::string_view message) {
  std::string seq;
  Put32(seq, seqSend_++);
  std::string sealed = send_->Apply(message);
  std::string checksum = HmacMD5(signSend_, seq + std::string(message)).substr(0, 8);
  if (keyExch_) checksum = send_->Apply(checksum);
  std::string sig;
  Put32(sig, 1);
  sig += checksum;
  sig += seq;
  return {std::move(sealed), std::move(sig)};
}

::morvelin::Result<std::string> Session::Unseal(std::string_view sealed, std::string_view signature) {
  if (signature.size() != 16) return Fail("winrm: ntlm: malformed message signature");
  std::string seq;
  Put32(seq, seqRecv_++);
  std::string plain = recv_->Apply(sealed);
  std::string checksum = HmacMD5(signRecv_, seq + plain).substr(0, 8);
  if (keyExch_) checksum = recv_->Apply(checksum);
  std::string want;
  Put32(want, 1);
  want += checksum;
  want += seq;
  if (CRYPTO_memcmp(want.data(), signature.data(), 16) != 0) {
    return Fail("winrm: ntlm: message signature does not match");
  }
  return plain;
}

}  // namespace morvelin::winrm::ntlm
