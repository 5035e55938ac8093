// NTLMv2 (with extended session security and key exchange): the three login
// messages, the key derivations and the sealing and signing of messages that
// WS-Management uses to protect bodies on plain HTTP. Both sides are here:
// the client for the native WinRM client, the server for the test host.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace morvelin::winrm::ntlm {

inline constexpr uint32_t kNegotiateUnicode = 0x00000001;
inline constexpr uint32_t kRequestTarget = 0x00000004;
inline constexpr uint32_t kNegotiateSign = 0x00000010;
inline constexpr uint32_t kNegotiateSeal = 0x00000020;
inline constexpr uint32_t kNegotiateNTLM = 0x00000200;
inline constexpr uint32_t kAlwaysSign = 0x00008000;
inline constexpr uint32_t kExtendedSessionSecurity = 0x00080000;
inline constexpr uint32_t kTargetInfo = 0x00800000;
inline constexpr uint32_t kVersion = 0x02000000;
inline constexpr uint32_t kNegotiate128 = 0x20000000;
inline constexpr uint32_t kKeyExchange = 0x40000000;
inline constexpr uint32_t kNegotiate56 = 0x80000000;
// What the client asks for.
inline constexpr uint32_t kClientFlags = kNegotiateUnicode | kRequestTarget | kNegotiateSign | kNegotiateSeal |
                                         kNegotiateNTLM | kAlwaysSign | kExtendedSessionSecurity | kTargetInfo |
                                         kVersion | kNegotiate128 | kKeyExchange | kNegotiate56;

// Byte helpers shared with the tests.
std::string Utf16LE(std::string_view utf8);
std::string FromUtf16LE(std::string_view utf16le);
std::string HmacMD5(std::string_view key, std::string_view data);
std::string MD4(std::string_view data);
std::string MD5(std::string_view data);
// RC4 of data under key, from a fresh key schedule.
std::string RC4(std::string_view key, std::string_view data);

// NTOWFv2(password, user, domain) = HMAC-MD5(MD4(UTF-16LE(password)), UTF-16LE(upper(user) + domain)).
std::string NTOWFv2(std::string_view password, std::string_view user, std::string_view domain);

std::string NegotiateMessage(uint32_t flags = kClientFlags);

struct Challenge {
  uint32_t flags = 0;
  std::string serverChallenge;  // 8 bytes
  std::string targetInfo;       // AV pairs, raw
  std::string raw;              // the whole message (for the MIC)
};
::morvelin::Result<Challenge> ParseChallenge(std::string_view msg);

// What the client chose for one login: random in use, fixed in the tests.
struct ClientNonces {
  std::string clientChallenge;   // 8 bytes
  std::string randomSessionKey;  // 16 bytes
  std::optional<uint64_t> timestamp;  // FILETIME; the challenge's own when absent
};

struct Authenticated {
  std::string message;           // the AUTHENTICATE message
  std::string exportedSessionKey;
  uint32_t flags = 0;
  // Parts of the response, for tests against published values.
  std::string ntChallengeResponse, lmChallengeResponse, sessionBaseKey, encryptedRandomSessionKey;
};

// Builds the AUTHENTICATE message. A MIC is added when the challenge's
// target information carries a time stamp, as hosts then expect.
::morvelin::Result<Authenticated> Authenticate(const Challenge& ch, std::string_view negotiateMsg, std::string_view user,
                                   std::string_view domain, std::string_view password,
                                   std::string_view workstation, std::optional<ClientNonces> nonces = {});

// The server side, for the test host.
std::string ChallengeMessage(std::string_view serverChallenge, std::string_view nbDomain,
                             std::string_view nbComputer, uint64_t timestamp);
struct ServerLogin {
  std::string user, domain;
  std::string exportedSessionKey;
  uint32_t flags = 0;
};
// Checks the NTLMv2 response against the password that `passwordOf` gives
// for the user ("" or nullopt: unknown user).
::morvelin::Result<ServerLogin> VerifyAuthenticate(std::string_view authMsg, std::string_view serverChallenge,
                                       const std::function<std::optional<std::string>(const std::string& user)>& passwordOf);

class Rc4Stream;

// Sealing and signing with the keys of one login. Each direction keeps its
// own RC4 state and sequence number, so one Session serves one connection.
class Session {
 public:
  enum class Side { Client, Server };
  Session(std::string_view exportedSessionKey, uint32_t flags, Side side);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Returns the sealed message and its 16-byte signature.
  std::pair<std::string, std::string> Seal(std::string_view message);
  // Unseals and checks the signature; a wrong one is an error.
  ::morvelin::Result<std::string> Unseal(std::string_view sealed, std::string_view signature);

  std::string SignKeySend() const { return signSend_; }
  std::string SealKeySend() const { return sealSend_; }

 private:
  std::string signSend_, signRecv_, sealSend_, sealRecv_;
  std::unique_ptr<Rc4Stream> send_, recv_;
  uint32_t seqSend_ = 0, seqRecv_ = 0;
  bool keyExch_ = false;
};

}  // namespace morvelin::winrm::ntlm
