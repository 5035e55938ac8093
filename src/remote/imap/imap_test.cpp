/*
 * Drives NewImap against a local TLS server and checks the login line, the error texts and the
 * time-out. In each of these tests the server comes first, because it writes the CA file that
 * TrustFile then makes the default trust, and both must stand before NewImap reads that trust in
 * its handshake. FindToken is checked from a table without a connection.
 */
#include "remote/imap/imap.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "infra/pki_utils/test_certs_testing.h"
#include "remote/imap/imaps_testing.h"

namespace morvelin::remote::imap {
namespace {

using pki_testing::CertSpec;
using testing::ImapsServer;
using testing::TrustFile;

TEST(NewImap, LogsInOverTlsWithQuotedCredentials) {
  // The server compares the LOGIN line as received, so the password is given in its escaped form
  // here and plain in the call to NewImap.
  ImapsServer server(R"("pa\"ss\\word")");
  TrustFile trust(server.caFile());
  auto conn = NewImap("localhost", server.port(), "alice", R"(pa"ss\word)");
  ASSERT_TRUE(conn.has_value()) << conn.error().Message();
  EXPECT_EQ((*conn)->Address, "localhost");
  EXPECT_EQ((*conn)->Port, server.port());
  (*conn)->Close();
  // loginLine joins the server's thread, which ends once the client has gone, so Close has to come
  // first.
  EXPECT_EQ(server.loginLine(), R"(a1 LOGIN "alice" "pa\"ss\\word")");
}

TEST(NewImap, RejectedLoginNamesAddressAndPort) {
  ImapsServer server(R"("right")");
  TrustFile trust(server.caFile());
  auto conn = NewImap("localhost", server.port(), "alice", "wrong");
  ASSERT_FALSE(conn.has_value());
  EXPECT_EQ(conn.error().Message(), "unable to login to imap server localhost:" + server.port() +
                                        ". Error: [AUTHENTICATIONFAILED] Authentication failed.");
}

TEST(NewImap, UntrustedCertificateFailsToConnect) {
  ImapsServer server(R"("right")");
  pki_testing::TempDir other;
  auto otherKey = pki_testing::NewEcKey();
  auto otherCa = pki_testing::MakeCert(otherKey, CertSpec{.commonName = "Other CA", .ca = true});
  // The trusted CA is valid but did not sign the server's certificate, so the handshake fails
  // before a LOGIN is sent.
  TrustFile trust(other.Write("ca.pem", otherCa.Pem()));
  auto conn = NewImap("localhost", server.port(), "alice", "right");
  ASSERT_FALSE(conn.has_value());
  EXPECT_TRUE(conn.error().Message().starts_with("failed to connect to IMAP server localhost. Error: "))
      << conn.error().Message();
}

TEST(NewImap, SilentServerFailsAfterTenSeconds) {
  ImapsServer server(R"("right")", ImapsServer::Mode::Silent);
  TrustFile trust(server.caFile());
  auto start = std::chrono::steady_clock::now();
  auto conn = NewImap("localhost", server.port(), "alice", "right");
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(conn.has_value());
  EXPECT_TRUE(conn.error().Message().starts_with("failed to connect to IMAP server localhost. Error: "))
      << conn.error().Message();
  // A second less than the time-out leaves room for timing differences, yet still rules out an
  // immediate failure.
  EXPECT_GE(took, std::chrono::seconds(9));
}

TEST(FindToken, SixDigitsOrThirtyTwoWordCharacters) {
  struct Case {
    std::string text;
    std::optional<std::string> want;
  } cases[] = {
      {"your code: token=123456 end", "123456"},
      {"https://x/verify?token=abcdefghijklmnopqrstuvwxyz_01234&x=1", "abcdefghijklmnopqrstuvwxyz_01234"},
      {"token=12345", std::nullopt},
      {"no token here", std::nullopt},
  };
  // The long token has 26 letters, an underscore and 5 digits, 32 in all, and "&" ends it. "12345"
  // is one digit short of the shorter form.
  for (const auto& c : cases) EXPECT_EQ(FindToken(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace morvelin::remote::imap
