#include "remote/winrm/ntlm.h"

#include <gtest/gtest.h>

#include <string>

namespace morvelin::winrm::ntlm {
namespace {

std::string Hex(std::string_view b) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : b) {
    out.push_back(d[c >> 4]);
    out.push_back(d[c & 15]);
  }
  return out;
}

std::string Unhex(std::string_view h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) {
    if (h[i] == ' ') {
      --i;
      continue;
    }
    out.push_back(static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// The NTLMv2 example of the NTLM protocol documentation (MS-NLMP 4.2.4):
// user "User", domain "Domain", password "Password", workstation "COMPUTER".
const std::string kServerChallenge = Unhex("0123456789abcdef");
const std::string kTargetInfo =
    Unhex("02000c0044006f006d00610069006e0001000c0053006500720076006500720000000000");

Challenge VectorChallenge() {
  Challenge ch;
  ch.flags = 0xe28a8233;
  ch.serverChallenge = kServerChallenge;
  ch.targetInfo = kTargetInfo;
  return ch;
}

TEST(Ntlm, PublishedNTLMv2Vector) {
  EXPECT_EQ(Hex(MD4(Utf16LE("Password"))), "a4f49c406510bdcab6824ee7c30fd852");
  EXPECT_EQ(Hex(NTOWFv2("Password", "User", "Domain")), "0c868a403bfd7a93a3001ef22ef02e3f");

  auto a = Authenticate(VectorChallenge(), NegotiateMessage(), "User", "Domain", "Password", "COMPUTER",
                        ClientNonces{std::string(8, '\xaa'), std::string(16, '\x55'), 0});
  ASSERT_TRUE(a.has_value()) << a.error().Message();
  EXPECT_EQ(Hex(a->lmChallengeResponse), "86c35097ac9cec102554764a57cccc19aaaaaaaaaaaaaaaa");
  EXPECT_EQ(Hex(a->ntChallengeResponse.substr(0, 16)), "68cd0ab851e51c96aabc927bebef6a1c");
  EXPECT_EQ(Hex(a->ntChallengeResponse.substr(16)),
            "0101000000000000" "0000000000000000" "aaaaaaaaaaaaaaaa" "00000000" + Hex(kTargetInfo) + "00000000");
  EXPECT_EQ(Hex(a->sessionBaseKey), "8de40ccadbc14a82f15cb0ad0de95ca3");
  EXPECT_EQ(Hex(a->encryptedRandomSessionKey), "c5dad2544fc9799094ce1ce90bc9d03e");

  Session s(a->exportedSessionKey, a->flags, Session::Side::Client);
  EXPECT_EQ(Hex(s.SealKeySend()), "59f600973cc4960a25480a7c196e4c58");
  EXPECT_EQ(Hex(s.SignKeySend()), "4788dc861b4782f35d43fd98fe1a2d39");
  auto [sealed, sig] = s.Seal(Utf16LE("Plaintext"));
  EXPECT_EQ(Hex(sealed), "54e50165bf1936dc996020c1811b0f06fb5f");
  EXPECT_EQ(Hex(sig), "010000007fb38ec5c55d497600000000");
}

TEST(Ntlm, ServerVerifiesLoginAndBothSidesSealEachOther) {
  const std::string serverChallenge = Unhex("1122334455667788");
  auto ch = ParseChallenge(ChallengeMessage(serverChallenge, "CORP", "WIN1", 133000000000000000ULL));
  ASSERT_TRUE(ch.has_value());
  std::string neg = NegotiateMessage();
  auto a = Authenticate(*ch, neg, "alice", "CORP", "s3cret", "");
  ASSERT_TRUE(a.has_value());
  auto pw = [](const std::string& u) -> std::optional<std::string> {
    if (u == "alice") return "s3cret";
    return std::nullopt;
  };
  auto login = VerifyAuthenticate(a->message, serverChallenge, pw);
  ASSERT_TRUE(login.has_value()) << login.error().Message();
  EXPECT_EQ(login->user, "alice");
  EXPECT_EQ(login->domain, "CORP");
  EXPECT_EQ(login->exportedSessionKey, a->exportedSessionKey);
  // A time stamp in the challenge means a MIC over the three messages.
  EXPECT_EQ(a->message.substr(72, 16),
            HmacMD5(a->exportedSessionKey, neg + ch->raw + a->message.substr(0, 72) + std::string(16, '\0') +
                                               a->message.substr(88)));

  auto wrong = Authenticate(*ch, neg, "alice", "CORP", "guess", "");
  ASSERT_TRUE(wrong.has_value());
  EXPECT_FALSE(VerifyAuthenticate(wrong->message, serverChallenge, pw).has_value());

  Session client(a->exportedSessionKey, a->flags, Session::Side::Client);
  Session server(login->exportedSessionKey, login->flags, Session::Side::Server);
  for (std::string msg : {"<s:Envelope/>", "second", ""}) {
    auto [sealed, sig] = client.Seal(msg);
    auto plain = server.Unseal(sealed, sig);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(*plain, msg);
    auto [back, backSig] = server.Seal("reply " + msg);
    auto got = client.Unseal(back, backSig);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, "reply " + msg);
  }
  auto [sealed, sig] = client.Seal("tampered");
  sealed[0] ^= 1;
  auto bad = server.Unseal(sealed, sig);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message(), "winrm: ntlm: message signature does not match");
}

}  // namespace
}  // namespace morvelin::winrm::ntlm
