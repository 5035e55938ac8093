// certificate-discovery through the real binary: a TLS server on 127.0.0.1
// with a certificate of the test authority is scanned, and what it shows is
// saved as a certificate item of the fake platform.
#include <gtest/gtest.h>

#include <string>

#include "core/testing/local_server.h"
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

}  // namespace
}  // namespace morvelin::e2e
