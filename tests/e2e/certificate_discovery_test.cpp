// certificate-discovery through the real binary: a TLS server on 127.0.0.1
// with a certificate of the test authority is scanned, and what it shows is
// saved as a certificate item of the fake platform.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/testing/local_server.h"
#include "core/urlx.h"
#include "fake/fake_server.h"
#include "road.h"

namespace morvelin::e2e {
namespace {

class CertificateDiscoveryE2E : public MainRoad {};

TEST_F(CertificateDiscoveryE2E, TheFoundCertificateIsSavedOnceAndCountedAsExistingAfterwards) {
  auto pki = fake::TestPki::Create({"scan.example.test"});
  ASSERT_TRUE(pki) << pki.error().Message();
  auto tls = fake::FakeServer::Start({.tls = true, .pki = &*pki});
  ASSERT_NE(tls, nullptr);
  const std::string port = std::to_string(tls->Port());
  const std::vector<std::string> scan{"certificate-discovery", "--hosts", "127.0.0.1", "--port-ranges", port,
                                      "--target-location", "found"};

  auto first = Run(scan);
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.out,
            "Certificate discovery successfully finished. 1 new certificates, 0 updated certificates, 1 hosts, 0 "
            "failed\n");

  // The item sits in the folder the location names (its "/" added), with the
  // host and port it was found on as its tag.
  auto listed = Run({"list-items", "--path", "/found"});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_NE(listed.out.find(R"("item_name": "/found/)"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find(R"("item_type": "CERTIFICATE")"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("\"127.0.0.1:" + port + "\""), std::string::npos) << listed.out;

  // The same certificate again: nothing new, counted as existing.
  auto again = Run({"certificate-discovery", "--hosts", "127.0.0.1", "--port-ranges", port, "--target-location",
                    "/found", "--json"});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  for (const char* field : {R"("results": {)", R"("CountNew": 0,)", R"("CountExisting": 1,)", R"("CountHosts": 1,)",
                            R"("ItemNames": [)"})
    EXPECT_NE(again.out.find(field), std::string::npos) << field << " in " << again.out;
}

TEST_F(CertificateDiscoveryE2E, AHostWithoutACertificateIsCountedAndTheRunStillSucceeds) {
  local_server::ClosedPort closed;
  auto r = Run({"certificate-discovery", "--hosts", "127.0.0.1", "--port-ranges", std::to_string(closed.Port()),
                "--target-location", "found"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "Certificate discovery successfully finished. 0 new certificates, 0 updated certificates, 1 hosts, 1 "
            "failed\n");
}

TEST_F(CertificateDiscoveryE2E, BadPortListsAreRefusedBeforeAnyScan) {
  for (const std::string ports : {"8085-8080", "abc-5"}) {
    auto r = Run({"certificate-discovery", "--hosts", "127.0.0.1", "--port-ranges", ports, "--target-location", "f"});
    EXPECT_EQ(r.exitCode, 1) << ports;
    EXPECT_TRUE(r.err.find("invalid port ranges: ") != std::string::npos) << ports << ": " << r.err;
    EXPECT_EQ(r.out, "") << ports;
  }
}

// The first PEM line of a certificate's body: it differs between two
// certificates and shows unchanged inside a JSON text.
std::string PemLine(const std::string& pem) {
  size_t start = pem.find('\n') + 1;
  return pem.substr(start, pem.find('\n', start) - start);
}

// A TLS server on a port of its own with one certificate of `pki`.
std::unique_ptr<fake::FakeServer> TlsServer(const fake::TestPki& pki, int port = 0) {
  auto s = fake::FakeServer::Start({.tls = true, .pki = &pki, .port = port});
  EXPECT_NE(s, nullptr);
  return s;
}

TEST_F(CertificateDiscoveryE2E, ARenewedCertificateIsANewVersionOfItsItem) {
  auto first = fake::TestPki::Create();
  auto renewed = fake::TestPki::Create();  // same names, another serial
  ASSERT_TRUE(first && renewed);
  auto tls = TlsServer(*first);
  ASSERT_NE(tls, nullptr);
  const int port = tls->Port();
  const std::vector<std::string> scan{"certificate-discovery", "--hosts", "127.0.0.1", "--port-ranges",
                                      std::to_string(port), "--target-location", "/found"};
  auto created = Run(scan);
  ASSERT_EQ(created.exitCode, 0) << created.err;
  ASSERT_EQ(created.out,
            "Certificate discovery successfully finished. 1 new certificates, 0 updated certificates, 1 hosts, 0 "
            "failed\n");
  auto before = Run({"describe-item", "--name", "/found/127.0.0.1", "--json"});
  ASSERT_EQ(before.exitCode, 0) << before.err;
  EXPECT_NE(before.out.find(PemLine(first->serverCertPem)), std::string::npos) << before.out;

  tls.reset();
  tls = TlsServer(*renewed, port);
  ASSERT_NE(tls, nullptr);
  auto updated = Run(scan);
  ASSERT_EQ(updated.exitCode, 0) << updated.err;
  EXPECT_EQ(updated.out,
            "Certificate discovery successfully finished. 0 new certificates, 1 updated certificates, 1 hosts, 0 "
            "failed\n");
  auto after = Run({"describe-item", "--name", "/found/127.0.0.1", "--json"});
  ASSERT_EQ(after.exitCode, 0) << after.err;
  EXPECT_NE(after.out.find(R"("last_version": 2)"), std::string::npos) << after.out;
  EXPECT_NE(after.out.find(PemLine(renewed->serverCertPem)), std::string::npos) << after.out;
  EXPECT_EQ(after.out.find(PemLine(first->serverCertPem)), std::string::npos) << after.out;
  EXPECT_NE(after.out.find("\"127.0.0.1:" + std::to_string(port) + "\""), std::string::npos) << after.out;

  // Found again unchanged: nothing is written, no third version.
  auto again = Run(scan);
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_NE(Run({"describe-item", "--name", "/found/127.0.0.1", "--json"}).out.find(R"("last_version": 2)"),
            std::string::npos);
}

TEST_F(CertificateDiscoveryE2E, OneMoreHostUpdatesTheTagsOnly) {
  auto pki = fake::TestPki::Create();
  ASSERT_TRUE(pki);
  auto a = TlsServer(*pki);
  auto b = TlsServer(*pki);  // the same certificate on a second port
  ASSERT_TRUE(a && b);
  const std::string pa = std::to_string(a->Port()), pb = std::to_string(b->Port());
  ASSERT_EQ(Run({"certificate-discovery", "--hosts", "127.0.0.1", "--port-ranges", pa, "--target-location", "/t"})
                .exitCode,
            0);
  auto both = Run({"certificate-discovery", "--hosts", "127.0.0.1", "--port-ranges", pa + "," + pb,
                   "--target-location", "/t"});
  ASSERT_EQ(both.exitCode, 0) << both.err;
  EXPECT_EQ(both.out,
            "Certificate discovery successfully finished. 0 new certificates, 1 updated certificates, 2 hosts, 0 "
            "failed\n");
  auto d = Run({"describe-item", "--name", "/t/127.0.0.1", "--json"});
  ASSERT_EQ(d.exitCode, 0) << d.err;
  EXPECT_NE(d.out.find("\"127.0.0.1:" + pa + "\""), std::string::npos) << d.out;
  EXPECT_NE(d.out.find("\"127.0.0.1:" + pb + "\""), std::string::npos) << d.out;
  EXPECT_NE(d.out.find(R"("last_version": 1)"), std::string::npos) << d.out;
}

TEST_F(CertificateDiscoveryE2E, ACreationRefusedForATakenNameCountsAsExisting) {
  auto pki = fake::TestPki::Create();
  ASSERT_TRUE(pki);
  auto tls = TlsServer(*pki);
  ASSERT_NE(tls, nullptr);
  auto secret = Run({"create-secret", "--name", "/taken/127.0.0.1", "--value", "not a certificate"});
  ASSERT_EQ(secret.exitCode, 0) << secret.err;
  auto r = Run({"certificate-discovery", "--hosts", "127.0.0.1", "--port-ranges", std::to_string(tls->Port()),
                "--target-location", "/taken"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "Certificate discovery successfully finished. 0 new certificates, 1 updated certificates, 1 hosts, 0 "
            "failed\n");
  auto d = Run({"describe-item", "--name", "/taken/127.0.0.1", "--json"});
  ASSERT_EQ(d.exitCode, 0) << d.err;
  EXPECT_EQ(d.out.find(R"("item_type": "CERTIFICATE")"), std::string::npos) << d.out;
}

// The DER bytes of a PEM certificate.
std::vector<uint8_t> Der(const std::string& pem) {
  std::string b64;
  std::istringstream lines(pem);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("-----")) b64 += line;
  }
  auto der = urlx::Base64StdDecode(b64);
  EXPECT_TRUE(der.has_value());
  return der ? std::vector<uint8_t>(der->begin(), der->end()) : std::vector<uint8_t>{};
}

// A domain target asks the platform for the domain's certificates, page by
// page: those it knows are saved with the bare names as their places, and
// the coverage line reports what the platform said of its completeness.
// (The domain is one /etc/hosts knows in any letter case, so that nothing
// is looked up outside this machine; in lower case it would skip discovery.)
TEST_F(CertificateDiscoveryE2E, ADomainTargetSavesTheCertificatesThePlatformKnowsPageByPage) {
  auto one = fake::TestPki::Create();
  auto two = fake::TestPki::Create();  // the same name and issuer, another serial
  ASSERT_TRUE(one && two);
  platform_->ScriptDomainDiscovery(
      "LOCALHOST", {{.certificates = {{.Domains = {"one.localhost"}, .RawCert = Der(one->serverCertPem)}},
                     .completeness = "partial",
                     .reason = "slow"},
                    {.certificates = {{.Domains = {"two.LOCALHOST.", "elsewhere.test"}, .RawCert = Der(two->serverCertPem)}},
                     .completeness = "complete"}});
  local_server::ClosedPort closed;
  auto r = Run({"certificate-discovery", "--hosts", "LOCALHOST", "--port-ranges", std::to_string(closed.Port()),
                "--target-location", "/known"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // One item for the two serials: the first creates it, the second is a new
  // version; the domain's own port answered nothing.
  EXPECT_EQ(r.out,
            "Certificate discovery successfully finished. 1 new certificates, 1 updated certificates, 1 hosts, 1 "
            "failed\n"
            "Public domain coverage: 0 complete, 1 partial, 0 unavailable (LOCALHOST: slow)\n");
  auto d = Run({"describe-item", "--name", "/known/127.0.0.1", "--json"});
  ASSERT_EQ(d.exitCode, 0) << d.err;
  EXPECT_NE(d.out.find(R"("last_version": 2)"), std::string::npos) << d.out;
  EXPECT_NE(d.out.find(R"("one.localhost")"), std::string::npos) << d.out;
  EXPECT_NE(d.out.find(R"("two.localhost")"), std::string::npos) << d.out;
  EXPECT_EQ(d.out.find("elsewhere.test"), std::string::npos) << d.out;
  // Both pages were asked for, the second with the first's cursor.
  int asked = 0;
  for (const auto& q : platform_->Account().Server().Requests()) {
    if (q.path != "/certificate-discovery/domain-discovery") continue;
    ++asked;
    EXPECT_NE(q.body.find(asked == 1 ? R"("Cursor":"")" : R"("Cursor":"page-1")"), std::string::npos) << q.body;
  }
  EXPECT_EQ(asked, 2);
}

}  // namespace
}  // namespace morvelin::e2e
