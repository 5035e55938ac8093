// The tests' Aerospike node (tests/fake/aerospike) as an independent
// Aerospike client (tests/aerospike_peer/peer.mjs) connects to it: logins
// right and wrong, a node without security, TLS with the right and a wrong
// CA, and mutual TLS with and without the client's pair. Our connector's
// live check of the same node comes out the same way each time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/testing/skip.h"
#include "core/urlx.h"
#include "fake/aerospike/aerospike_pki.h"
#include "fake/aerospike/aerospike_server.h"
#include "fake/process.h"
#include "npm_peer/peer_install.h"
#include "npm_peer/peer_run.h"
#include "targets/aerospike_connector.h"

namespace morvelin {
namespace {

using ::fake::AerospikeServer;
using nlohmann::json;

constexpr const char* kAdmin = "admin";
constexpr const char* kAdminPassword = "s3cret pass+word";

std::string PeerMissing() {
  return npm_peer::PeerMissing(MORVELIN_AEROSPIKE_PEER_DIR, "aerospike/package.json",
                               "the Aerospike client is", "tests/aerospike_peer/setup.sh");
}

// The client's answer: {"connected": bool} or {"error": {code, message}}.
json RunPeer(const json& input) {
  return npm_peer::RunPeerScript(MORVELIN_NODE, std::string(MORVELIN_AEROSPIKE_PEER_DIR) + "/peer.mjs",
                                 input);
}

bool allClosed(AerospikeServer& server) {
  for (int i = 0; i < 2000 && server.open != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return server.open == 0;
}

using Pki = ::fake::AerospikePki;

// A file of the test's folder, removed with the folder when the test ends.
std::string writeFile(const ::morvelin::fake::TempDir& dir, const std::string& name, const std::string& text) {
  const std::string path = dir.path() + "/" + name;
  std::ofstream(path) << text;
  return path;
}

class AerospikePeer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = PeerMissing(); !why.empty()) MORVELIN_SKIP_UNLESS_CI(why);
  }
};

TEST_F(AerospikePeer, LoginsAndTlsComeOutAsTheClientFindsThem) {
  Pki pki;
  const ::morvelin::fake::TempDir dir;
  const std::string ca = writeFile(dir, "ca.pem", pki.ca.Pem()), other = writeFile(dir, "other.pem", pki.otherCa.Pem()),
                    cert = writeFile(dir, "client.pem", pki.client.Pem()),
                    key = writeFile(dir, "client.key", pki.clientKey.PrivatePem());
  enum Node { kPlain, kNoSecurity, kTls, kMutualTls };
  struct Case {
    const char* name;
    Node node;
    std::string user, password, caFile;
    bool clientPair;
    int peerCode;  // 0: connected
    std::string ours;
  } cases[] = {
      {"right login", kPlain, kAdmin, kAdminPassword, "", false, 0, ""},
      {"wrong password", kPlain, kAdmin, "wrong", "", false, 62,
       "aerospike: could not get a connection: login failed: invalid password"},
      {"unknown user", kPlain, "nobody", kAdminPassword, "", false, 60,
       "aerospike: could not get a connection: login failed: invalid user"},
      {"a node without security", kNoSecurity, kAdmin, kAdminPassword, "", false, 0, ""},
      {"TLS", kTls, kAdmin, kAdminPassword, ca, false, 0, ""},
      {"TLS of another CA", kTls, kAdmin, kAdminPassword, other, false, -10,
       "aerospike: could not get a connection: tls: failed to verify certificate"},
      {"mutual TLS", kMutualTls, kAdmin, kAdminPassword, ca, true, 0, ""},
      {"mutual TLS without the pair", kMutualTls, kAdmin, kAdminPassword, ca, false, -10,
       "aerospike: could not get a connection: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<AerospikeServer> server;
    switch (c.node) {
      case kPlain:
        server = std::make_unique<AerospikeServer>(kAdmin, kAdminPassword);
        break;
      case kNoSecurity:
        server = std::make_unique<AerospikeServer>("", "");
        break;
      case kTls:
        server = std::make_unique<AerospikeServer>(kAdmin, kAdminPassword, pki.forLoopback.x509.get(),
                                                   pki.serverKey.pkey.get());
        break;
      case kMutualTls:
        server = std::make_unique<AerospikeServer>(kAdmin, kAdminPassword, pki.forLoopback.x509.get(),
                                                   pki.serverKey.pkey.get(), pki.ca.x509.get());
        break;
    }
    json input{{"port", std::stoi(server->Port())}, {"user", c.user}, {"password", c.password}};
    if (!c.caFile.empty()) {
      input["tls"] = {{"name", "127.0.0.1"}, {"ca", c.caFile}};
      if (c.clientPair) {
        input["tls"]["cert"] = cert;
        input["tls"]["key"] = key;
      }
    }
    json theirs = RunPeer(input);
    if (c.peerCode == 0) {
      EXPECT_EQ(theirs, json::parse(R"({"connected": true})"));
    } else {
      EXPECT_EQ(theirs["error"]["code"], c.peerCode) << theirs.dump();
    }
    const int logins = server->logins;

    types::AerospikeTargetDetails d;
    d.Hostname = "127.0.0.1";
    d.Port = server->Port();
    d.Namespace = "test";
    d.AdminUsername = c.user;
    d.Password = c.password;
    if (!c.caFile.empty()) {
      d.AerospikeSSLConnectionMode = true;
      d.AerospikeSSLConnectionCertificate =
          urlx::Base64StdEncode(c.caFile == ca ? pki.ca.Pem() : pki.otherCa.Pem());
    }
    if (c.clientPair) {
      d.AerospikeEnableMTLS = true;
      d.AerospikeClientCertificate = urlx::Base64StdEncode(pki.client.Pem());
      d.AerospikeClientPrivateKey = urlx::Base64StdEncode(pki.clientKey.PrivatePem());
    }
    auto r = targets::aerospike::ValidateAuth(&d);
    const std::string err = r ? "" : r.error().Message();
    if (c.ours.empty()) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_TRUE(err.starts_with(c.ours)) << err;
    }
    // Each of the two logs in once a node asks for a login and accepts it.
    if (c.node != kNoSecurity) {
      EXPECT_EQ(server->logins - logins, c.peerCode == 0 ? 1 : 0);
    }
    if (c.peerCode == 0) {
      auto names = server->InfoNames();
      EXPECT_NE(std::find(names.begin(), names.end(), "node"), names.end());
      EXPECT_NE(std::find(names.begin(), names.end(), "partition-generation"), names.end());
    }
    EXPECT_TRUE(allClosed(*server));
  }
}

}  // namespace
}  // namespace morvelin
