/*
 * Tests the certificate login from its small rules up to a real login. The first tests check user
 * names, lifetimes and the order of the issuer's checks through tables of inputs and exact
 * messages, without a server. CertLoginTest then sets up a user CA and an sshd that trusts it, and
 * puts a TestSigner in the place of the platform. The signer keeps each request in `seen`, and a
 * test can replace its reply through `answer`.
 */
#include "gateway/kvt/ssh_cert_login.h"

#include <gtest/gtest.h>

#include "gateway/kvt/errors.h"
#include "gateway/kvt/remote_exec.h"
#include "gateway/kvt/ssh_pool.h"
#include "gateway/kvt/testing/cert_signer.h"
#include "gateway/kvt/testing/remote_sshd.h"

namespace morvelin::kvt {
namespace {

// The text in front of errors marked as client input. Expected messages without it belong to
// failures that are not the caller's to cure.
const std::string kPrefix = "target query client input: ";

TEST(PickRemoteUser, AllowedNames) {
  // Written out in full and not taken from the code under test, so a change to the hint that users
  // see makes this test fail.
  const std::string example = R"({"tool":"run","arguments":{"command":"<command>","remote_user":"<user>"}})";
  struct Case {
    std::string requested;
    std::vector<std::string> allowed;
    std::string want;  // the name, or the error
  } cases[] = {
      {"", {"ubuntu"}, "ubuntu"},
      {"", {"dev*"}, kPrefix + "the payload must name remote_user, one of: dev*. Send " + example},
      {"", {"a", "b"}, kPrefix + "the payload must name remote_user, one of: a, b. Send " + example},
      {"dev-1", {"dev*"}, "dev-1"},
      {"ops", {"dev*"}, kPrefix + "remote_user ops is not allowed by this issuer"},
      {"ops", {"dev*", "ops"}, "ops"},
      {"anyone", {"*"}, "anyone"},
      {"a,b", {"*"}, kPrefix + "remote_user must be a single name and must not start with session_"},
      {"session_1", {"*"}, kPrefix + "remote_user must be a single name and must not start with session_"},
      {"", {}, kPrefix + "this issuer allows no users"},
      {"ubuntu", {}, kPrefix + "this issuer allows no users"},
  };
  for (const auto& c : cases) {
    auto r = pickRemoteUser(c.requested, c.allowed);
    // The name or the error text, whichever came back, is compared with one expected string. A
    // wrong success therefore fails just as a wrong message does.
    EXPECT_EQ(r ? *r : r.error().Message(), c.want) << c.requested;
  }
}

TEST(RemoteCertTTL, Lifetimes) {
  struct Case {
    // The cases stand on both sides of each limit: 0 and 1, then 299 and 300.
    int64_t maxTTL;
    int64_t want;
  } cases[] = {{0, 300}, {1, 1}, {120, 120}, {299, 299}, {300, 300}, {86400, 300}};
  for (const auto& c : cases) {
    auto r = remoteCertTTL(c.maxTTL);
    ASSERT_TRUE(r.has_value()) << c.maxTTL;
    EXPECT_EQ(*r, c.want) << c.maxTTL;
  }
  auto unbounded = remoteCertTTL(-1);
  ASSERT_FALSE(unbounded.has_value());
  EXPECT_EQ(unbounded.error().Message(),
            kPrefix + "issuer has an unbounded max TTL; set a bounded max TTL to use it with KVT");
}

// A valid call on one host, so that the issuer passed in is what decides the outcome. The host has
// no port, which is why the test below expects 22.
RemoteHostInput IssuerInput(CertIssuer issuer) {
  RemoteHostInput in;
  in.Call.Tool = "run";
  in.Call.Command = "id";
  in.TVXHosts = {"bastion.corp"};
  in.CertIssuer = std::move(issuer);
  return in;
}

TEST(CertIssuerHost, ResolutionInOrder) {
  auto ok = ResolveRemoteHost(http_ex::CancelContext::Background(),
                              IssuerInput({.Name = "iss", .AllowedUsers = {"ubuntu"}, .MaxTTL = 0}));
  ASSERT_TRUE(ok.has_value()) << ok.error().Message();
  EXPECT_EQ(ok->Protocol, kRemoteSSH);
  EXPECT_EQ(ok->Host, "bastion.corp");
  EXPECT_EQ(ok->Port, "22");
  EXPECT_EQ(ok->Username, "ubuntu");
  // Resolving yields no credential of any kind; the certificate is added later by
  // SignForRemoteHost.
  EXPECT_TRUE(ok->Password.empty() && ok->PrivateKey.empty() && !ok->CertSigner);

  // This issuer is in order, so the error can come only from the shell named in the call.
  RemoteHostInput shell = IssuerInput({.Name = "iss", .AllowedUsers = {"ubuntu"}});
  shell.Call.Shell = "cmd";
  // The issuers break several rules at once, and the expected message shows which check comes
  // first. The first breaks all three, the second has a bad lifetime and no users, and the third
  // just lacks users.
  struct Case {
    RemoteHostInput in;
    std::string want;
  } cases[] = {
      {IssuerInput({.Name = "iss", .AllowedUsers = {}, .ExternallyProvidedUser = true, .MaxTTL = -1}),
       kPrefix + "this issuer takes the user from the caller's token claims, so it cannot run remote commands"},
      {IssuerInput({.Name = "iss", .AllowedUsers = {}, .MaxTTL = -1}),
       kPrefix + "issuer has an unbounded max TTL; set a bounded max TTL to use it with KVT"},
      {IssuerInput({.Name = "iss", .AllowedUsers = {}, .MaxTTL = 60}), kPrefix + "this issuer allows no users"},
      {shell, kPrefix + "shell applies to WinRM items only"},
  };
  for (const auto& c : cases) {
    auto r = ResolveRemoteHost(http_ex::CancelContext::Background(), c.in);
    ASSERT_FALSE(r.has_value()) << c.want;
    EXPECT_EQ(r.error().Message(), c.want);
  }
}

using testing::TestSigner;

types::SignSSHCertOutput Reply(const std::string& text) { return {types::Bytes(text.begin(), text.end())}; }

class CertLoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The CA has to be there first, because sshd is started with its public key as the trusted
    // one.
    if (!ca.ok()) MORVELIN_SKIP_UNLESS_CI("ssh-keygen could not make the user CA");
    sshd = std::make_unique<remote::ssh::testing::Sshd>(remote::ssh::testing::SshdOptions{
        .trustedUserCAKey = ca.caPublicLine()});
    if (!sshd->error.empty()) MORVELIN_SKIP_UNLESS_CI(sshd->error);
  }
  // Carries no password and no key, so a login to it has to rest on the certificate. The user is
  // the one running the test, and the host key is pinned to this sshd's.
  RemoteHost issuerHost() {
    RemoteHost h;
    h.Protocol = kRemoteSSH;
    h.Host = "127.0.0.1";
    h.Port = sshd->port();
    h.Username = testing::CurrentUser();
    h.HostKeyFingerprint = testing::FingerprintOf(sshd->hostKeyLine());
    return h;
  }
  // The order of these members matters: the CA is built on the folder and the signer on the CA,
  // and members are constructed in the order they are declared.
  pki_testing::TempDir dir;
  fake::SshCertSigner ca{dir.path()};
  TestSigner signer{ca};
  std::unique_ptr<remote::ssh::testing::Sshd> sshd;
};

TEST_F(CertLoginTest, AFreshKeyIsCertifiedAndLogsIn) {
  RemoteHost h = issuerHost();
  auto signed_ = SignForRemoteHost(signer, {.Name = "/issuers/ops", .AllowedUsers = {"*"}, .MaxTTL = 120}, "p-access",
                                   "unique-1", h);
  ASSERT_TRUE(signed_.has_value()) << signed_.error().Message();
  ASSERT_EQ(signer.seen.size(), 1u);
  // What the issuer was asked to sign: its own name, the host's user, the shortened lifetime and
  // the identity on whose behalf the query runs.
  const auto& in = signer.seen[0];
  EXPECT_EQ(in.IssuerName, "/issuers/ops");
  EXPECT_EQ(in.Username, h.Username);
  EXPECT_EQ(in.Ttl, 120);
  EXPECT_FALSE(in.LegacySigningAlgName.has_value());
  EXPECT_EQ(in.OnBehalfIdentity.OnBehalfAccessID, "p-access");
  EXPECT_EQ(in.OnBehalfIdentity.OnBehalfUniqueID, "unique-1");
  const std::string pub(in.ClientPublicKey.begin(), in.ClientPublicKey.end());
  // The public key travels as one authorized-key line with its closing newline.
  EXPECT_TRUE(pub.starts_with("ssh-ed25519 ") && pub.ends_with("\n")) << pub;
  ASSERT_TRUE(h.CertSigner.has_value());
  // The stored certificate and the stored private key must belong to the same pair.
  EXPECT_EQ(h.CertSigner->Cert.Key.Blob, h.CertSigner->Key.PublicKey.Blob);
  EXPECT_EQ(sessionKey(h), "");  // never pooled

  RemoteCall call;
  call.Tool = "run";
  call.Command = "id -un";
  // A real login: sshd accepts the certificate, and the command prints the user it ran as.
  auto rows = ExecuteRemoteCommand(http_ex::CancelContext::Background(), &h, call);
  ASSERT_TRUE(rows.has_value()) << rows.error().Message();
  EXPECT_EQ(testing::Text(rows->front(), "stdout"), h.Username + "\n");

  // Each signing makes a new key.
  RemoteHost again = issuerHost();
  ASSERT_TRUE(SignForRemoteHost(signer, {.Name = "/issuers/ops", .AllowedUsers = {"*"}}, "", "", again).has_value());
  EXPECT_NE(signer.seen[1].ClientPublicKey, signer.seen[0].ClientPublicKey);
}

TEST_F(CertLoginTest, LifetimeSent) {
  for (const auto& [maxTTL, want] : std::vector<std::pair<int64_t, int64_t>>{{0, 300}, {120, 120}, {86400, 300}}) {
    RemoteHost h = issuerHost();
    // The signer is shared by the rounds, so without clearing it seen[0] would still be the first
    // round's request.
    signer.seen.clear();
    ASSERT_TRUE(SignForRemoteHost(signer, {.Name = "iss", .AllowedUsers = {"*"}, .MaxTTL = maxTTL}, "", "", h));
    ASSERT_EQ(signer.seen.size(), 1u);
    EXPECT_EQ(signer.seen[0].Ttl, want) << maxTTL;
  }
  RemoteHost h = issuerHost();
  signer.seen.clear();
  auto r = SignForRemoteHost(signer, {.Name = "iss", .AllowedUsers = {"*"}, .MaxTTL = -1}, "", "", h);
  ASSERT_FALSE(r.has_value());
  // The negative lifetime is refused before the signer is asked.
  EXPECT_TRUE(signer.seen.empty());
}

TEST_F(CertLoginTest, WhatTheSignerAnswersIsChecked) {
  // A certificate for a key of another pair.
  pki_testing::TempDir other;
  // The empty passphrase keeps ssh-keygen from prompting.
  pki_testing::RunCommand("ssh-keygen -q -t ed25519 -N '' -C '' -f " + other.path() + "/k");
  const std::string otherPub = fake::ReadAll(other.path() + "/k.pub");
  // Signed by the same CA, so the certificate is well formed and differs from a good one in the
  // key it certifies.
  const std::string otherCert = ca.SignKey(otherPub, "root");
  ASSERT_FALSE(otherCert.empty());
  // Each answer takes the place of the signer's reply. In order they are the client's own public
  // key sent back, a certificate for the other key, an empty result, text that is no key, and a
  // refusal. Only the refusal carries the client-input prefix.
  struct Case {
    std::function<Result<types::SignSSHCertOutput>(const types::SignSSHCertInput&)> answer;
    std::string want;
  } cases[] = {
      {[](const types::SignSSHCertInput& in) { return Reply(std::string(in.ClientPublicKey.begin(), in.ClientPublicKey.end())); },
       "ssh certificate issuer returned a key, not a certificate"},
      {[otherCert](const types::SignSSHCertInput&) { return Reply(otherCert); },
       "ssh certificate does not certify the requested key"},
      {[](const types::SignSSHCertInput&) { return Reply(""); }, "ssh certificate issuer returned no certificate"},
      {[](const types::SignSSHCertInput&) { return Reply("not a key line"); },
       "failed to parse the ssh certificate: illegal base64 data at input byte 0"},
      {[](const types::SignSSHCertInput&) -> Result<types::SignSSHCertOutput> { return Fail("denied by the platform"); },
       kPrefix + "ssh certificate issuer iss did not sign for " + testing::CurrentUser() + ": denied by the platform"},
  };
  for (const auto& c : cases) {
    signer.answer = c.answer;
    RemoteHost h = issuerHost();
    auto r = SignForRemoteHost(signer, {.Name = "iss", .AllowedUsers = {"*"}}, "", "", h);
    ASSERT_FALSE(r.has_value()) << c.want;
    EXPECT_EQ(r.error().Message(), c.want);
    // After each failure the host must still be without a certificate.
    EXPECT_FALSE(h.CertSigner.has_value());
  }
}

}  // namespace
}  // namespace morvelin::kvt
