#include "infra/dnsquery/dnsquery.h"

#include <gtest/gtest.h>

#include "fake/dns/dns_server.h"

namespace morvelin::dnsquery {
namespace {

class AgainstTestServer : public ::testing::Test {
 protected:
  void SetUp() override { SetNameServerPortForTesting(dns_.Port()); }
  void TearDown() override { SetNameServerPortForTesting(std::nullopt); }
  fake::DnsServer dns_;
};

TEST_F(AgainstTestServer, SrvRecordsComeInTheAnswersOrderWithTheirTargets) {
  dns_.AddSRV("_mongodb._tcp.Cluster0.Example.test", 0, 5, 27017, "node-a.example.test.");
  dns_.AddSRV("_mongodb._tcp.cluster0.example.test", 10, 0, 27018, "node-b.example.test");
  dns_.AddTXT("_mongodb._tcp.cluster0.example.test", {"not an srv record"});
  auto got = LookupSRV("_mongodb._tcp.cluster0.example.test");
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0].target, "node-a.example.test");
  EXPECT_EQ((*got)[0].port, 27017);
  EXPECT_EQ((*got)[0].weight, 5);
  EXPECT_EQ((*got)[1].target, "node-b.example.test");
  EXPECT_EQ((*got)[1].port, 27018);
  EXPECT_EQ((*got)[1].priority, 10);
  // Asked as given: no search domain appended.
  ASSERT_EQ(dns_.Questions().size(), 1u);
  EXPECT_EQ(dns_.Questions()[0].name, "_mongodb._tcp.cluster0.example.test");
  EXPECT_EQ(dns_.Questions()[0].type, fake::DnsServer::kSRV);
}

TEST_F(AgainstTestServer, TxtRecordsJoinTheirStrings) {
  dns_.AddTXT("cluster0.example.test", {"authSource=admin&", "replicaSet=rs0"});
  dns_.AddTXT("cluster0.example.test", {"second"});
  auto got = LookupTXT("cluster0.example.test");
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got, (std::vector<std::string>{"authSource=admin&replicaSet=rs0", "second"}));
}

TEST_F(AgainstTestServer, AMissingNameOrRecordGivesNoneAndAFailureAnError) {
  dns_.AddTXT("only-txt.example.test", {"x"});
  dns_.FailName("broken.example.test");
  auto missing = LookupSRV("nowhere.example.test");
  ASSERT_TRUE(missing) << missing.error().Message();
  EXPECT_TRUE(missing->empty());
  auto noSrv = LookupSRV("only-txt.example.test");
  ASSERT_TRUE(noSrv) << noSrv.error().Message();
  EXPECT_TRUE(noSrv->empty());
  auto broken = LookupTXT("broken.example.test");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().Message(),
            "lookup TXT broken.example.test: no answer from the name server (server failure or time-out)");
}

}  // namespace
}  // namespace morvelin::dnsquery
