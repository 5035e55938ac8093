#include "remote/vault/vault.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "core/json.h"
#include "core/scoped_env.h"
#include "remote/vault/vault_testing.h"

namespace morvelin::vault {
namespace {


using vault_testing::FakeVault;

class VaultTest : public ::testing::Test {
 protected:
  VaultTest() : env_("VAULT_CACERT", vault_.CaFile().c_str()) {}
  std::shared_ptr<Client> NewClient(const std::string& token = "tok", const std::string& ns = "") {
    auto client = GetClient(token, vault_.Url(), ns);
    EXPECT_TRUE(client.has_value()) << client.error().Message();
    return *client;
  }
  static std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
  FakeVault vault_;
  testing::ScopedEnv env_;
};

TEST(NormalizeVaultNamespaces, Table) {
  struct Case {
    std::string text;
    std::vector<std::string> list;
    bool wildcard;
    std::string error;
  };
  const std::string onlyStar = "invalid vault namespaces: '*' must be used as the only namespace value";
  const std::vector<Case> cases = {
      {"", {}, false, ""},
      {"  \t ", {}, false, ""},
      {" , ,, ", {}, false, ""},
      {" a , b ,a", {"a", "b"}, false, ""},
      {"/", {""}, false, ""},
      {"/, a, /", {"", "a"}, false, ""},
      {"*", {"*"}, true, ""},
      {"*,*", {"*"}, true, ""},
      {"*,a", {}, false, onlyStar},
      {"a,*", {}, false, onlyStar},
      {"team-a/x , team-a/x", {"team-a/x"}, false, ""},
  };
  for (const auto& c : cases) {
    auto got = NormalizeVaultNamespaces(c.text);
    if (!c.error.empty()) {
      ASSERT_FALSE(got.has_value()) << c.text;
      EXPECT_EQ(got.error().Message(), c.error) << c.text;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().Message();
    EXPECT_EQ(got->list, c.list) << c.text;
    EXPECT_EQ(got->wildcard, c.wildcard) << c.text;
  }
}

TEST_F(VaultTest, WalkFindsEveryNamespaceAndToleratesDeniedChildren) {
  auto client = NewClient();
  auto all = ListNamespaces(*client, {});
  ASSERT_TRUE(all.has_value()) << all.error().Message();
  EXPECT_EQ(Sorted(*all), (std::vector<std::string>{"", "team-a", "team-a/x", "team-b"}));
  for (const auto& r : vault_.Requests()) EXPECT_EQ(r[2], "tok");
  // The client is left on the last namespace listed.
  EXPECT_EQ(client->Namespace(), "team-b");
}

TEST_F(VaultTest, RootSpelledTwiceIsWalkedOnce) {
  auto client = NewClient();
  auto all = ListNamespaces(*client, {"", "/", "team-a"});
  ASSERT_TRUE(all.has_value()) << all.error().Message();
  EXPECT_EQ(all->size(), 4u);
  int rootListings = 0;
  for (const auto& r : vault_.Requests()) rootListings += r[1].empty() ? 1 : 0;
  EXPECT_EQ(rootListings, 1);
}

TEST_F(VaultTest, DeniedStartingNamespaceFails) {
  auto client = NewClient();
  auto got = ListNamespaces(*client, {"team-b"});
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(),
            "failed to list namespaces under 'team-b': can't list namespaces under 'team-b': LIST " + vault_.Url() +
                "/v1/sys/namespaces?list=true: 403 Forbidden: 1 error occurred:\n\t* permission denied\n\n");
}

TEST_F(VaultTest, DeepFailureIsWrappedOncePerLevel) {
  vault_.brokenNamespace = "team-a/x";
  auto client = NewClient();
  auto got = ListNamespaces(*client, {});
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(),
            "failed to list namespaces under '': failed to list namespaces under 'team-a': "
            "failed to list namespaces under 'team-a/x': can't list namespaces under 'team-a/x': LIST " +
                vault_.Url() + "/v1/sys/namespaces?list=true: 400 Bad Request: bad namespace");
}

// Below the starting namespaces only what the server says makes a child
// one the token may not list: an address that holds "403" (here in its
// user part, as a port could) does not.
TEST_F(VaultTest, AnAddressHoldingTheDeniedStatusDoesNotHideAFailure) {
  vault_.brokenNamespace = "team-a/x";
  const std::string url = vault_.Url();
  const std::string address = "https://u403@" + url.substr(std::string("https://").size());
  auto client = GetClient("tok", address, "");
  ASSERT_TRUE(client.has_value()) << client.error().Message();
  auto got = ListNamespaces(**client, {});
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(),
            "failed to list namespaces under '': failed to list namespaces under 'team-a': "
            "failed to list namespaces under 'team-a/x': can't list namespaces under 'team-a/x': LIST " +
                address + "/v1/sys/namespaces?list=true: 400 Bad Request: bad namespace");
}

// A refusal is judged by its status: a 400 whose errors hold the words a
// server without namespaces puts in its unknown-route replies still fails
// the walk.
TEST_F(VaultTest, ARefusalNamingAnUnknownRouteIsStillARefusal) {
  vault_.brokenNamespace = "team-a/x";
  vault_.brokenErrors = "no handler for route; unsupported path; 404 not found";
  auto client = NewClient();
  auto got = ListNamespaces(*client, {});
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(),
            "failed to list namespaces under '': failed to list namespaces under 'team-a': "
            "failed to list namespaces under 'team-a/x': can't list namespaces under 'team-a/x': LIST " +
                vault_.Url() +
                "/v1/sys/namespaces?list=true: 400 Bad Request: no handler for route; unsupported path; 404 not "
                "found");
}

// A plain HTTP server on 127.0.0.1 at a port whose number holds "403": it
// answers one request (a listing with the child "team-a/") and then
// listens no more, so that the next connection is refused.
class OneListingAtPort403 {
 public:
  OneListingAtPort403() {
    std::vector<int> ports;
    for (int p = 14030; p <= 14039; ++p) ports.push_back(p);
    for (int p = 40300; p <= 40399; ++p) ports.push_back(p);
    for (int p : ports) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in at{};
      at.sin_family = AF_INET;
      at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      at.sin_port = htons(static_cast<uint16_t>(p));
      if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 && ::listen(fd, 4) == 0) {
        fd_ = fd;
        port_ = p;
        break;
      }
      ::close(fd);
    }
    if (fd_ < 0) return;
    thread_ = std::thread([this] {
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      ::shutdown(fd_, SHUT_RDWR);
      if (c < 0) return;
      std::string request;
      char buf[4096];
      for (ssize_t n; request.find("\r\n\r\n") == std::string::npos && (n = ::read(c, buf, sizeof buf)) > 0;)
        request.append(buf, static_cast<size_t>(n));
      const std::string body = R"({"data":{"keys":["team-a/"]}})";
      const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                                "Content-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
      (void)!::write(c, reply.data(), reply.size());
      ::close(c);
    });
  }
  ~OneListingAtPort403() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// A child whose listing found no server (on a port holding "403") fails
// the walk: only a 403 reply makes a child one the token may not list.
TEST_F(VaultTest, AChildWhoseListingFoundNoServerFailsTheWalk) {
  OneListingAtPort403 server;
  ASSERT_NE(server.port(), 0) << "no free port holding 403";
  const std::string address = "http://127.0.0.1:" + std::to_string(server.port());
  auto client = GetClient("tok", address, "");
  ASSERT_TRUE(client.has_value()) << client.error().Message();
  auto got = ListNamespaces(**client, {});
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "failed to list namespaces under '': failed to list namespaces under 'team-a': "
                                   "can't list namespaces under 'team-a': Get \"" +
                                       address + "/v1/sys/namespaces?list=true\": dial tcp 127.0.0.1:" +
                                       std::to_string(server.port()) + ": connect: connection refused");
}

TEST_F(VaultTest, ServerWithoutNamespacesGivesTheRootAlone) {
  vault_.noNamespaces = true;
  auto client = NewClient();
  auto got = ListNamespaces(*client, {});
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(*got, (std::vector<std::string>{""}));
}

TEST_F(VaultTest, NamespaceHeaderOnlyWhenGiven) {
  auto client = NewClient("tok", "team-a");
  auto listed = client->List("sys/namespaces");
  ASSERT_TRUE(listed.has_value()) << listed.error().Message();
  client->SetNamespace("");
  ASSERT_TRUE(client->List("sys/namespaces").has_value());
  auto reqs = vault_.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0][1], "team-a");
  EXPECT_EQ(reqs[1][1], "");
}

TEST_F(VaultTest, ServerErrorsAreRetriedFiveTimes) {
  auto client = NewClient();
  vault_.FailNext(5);
  auto ok = client->List("sys/namespaces");
  EXPECT_TRUE(ok.has_value());
  EXPECT_EQ(vault_.Requests().size(), 6u);
  vault_.FailNext(6);
  auto failed = client->List("sys/namespaces");
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().Message().find("500 Internal Server Error: internal error"), std::string::npos);
  EXPECT_EQ(vault_.Requests().size(), 12u);
}

TEST_F(VaultTest, TokenNamespacePath) {
  EXPECT_EQ(GetTokenNamespacePath(*NewClient("tok-a")), "team-a");
  EXPECT_EQ(GetTokenNamespacePath(*NewClient("tok-num")), "");
  EXPECT_EQ(GetTokenNamespacePath(*NewClient("denied")), "");
}

TEST_F(VaultTest, UntrustedServerIsRefused) {
  testing::ScopedEnv noCa("VAULT_CACERT", nullptr);
  auto client = GetClient("tok", vault_.Url(), "");
  ASSERT_TRUE(client.has_value());
  auto got = ListNamespaces(**client, {});
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(vault_.Requests().empty());
}

TEST(GetCreationDate, Table) {
  const std::string metadata = R"({"versions":{
      "1":{"created_time":"2024-05-01T14:00:00.5+02:00"},
      "2":{"deletion_time":""},
      "3":"text"}})";
  auto parsed = json::ParseAny(metadata);
  ASSERT_TRUE(parsed.has_value());
  const AnyMap& md = *parsed->As<AnyMap>();
  auto t = GetCreationDate(md, 1);
  ASSERT_TRUE(t.has_value()) << t.error().Message();
  EXPECT_EQ(t->FormatRFC3339Nano(), "2024-05-01T14:00:00.5+02:00");
  EXPECT_EQ(GetCreationDate(md, 2).error().Message(), "created_time not found for version 2");
  EXPECT_EQ(GetCreationDate(md, 3).error().Message(), "can't parse info of version 3");
  EXPECT_EQ(GetCreationDate(md, 4).error().Message(), "version 4 not found");
  EXPECT_EQ(GetCreationDate(AnyMap{}, 1).error().Message(), "versions not found");
  AnyMap bad{{"versions", Any::Of(std::string("x"))}};
  EXPECT_EQ(GetCreationDate(bad, 1).error().Message(), "can't parse versions info");
  AnyMap badTime{{"versions", Any::Of(AnyMap{{"1", Any::Of(AnyMap{{"created_time", Any::Of(std::string("yesterday"))}})}})}};
  EXPECT_FALSE(GetCreationDate(badTime, 1).has_value());
}

}  // namespace
}  // namespace morvelin::vault
