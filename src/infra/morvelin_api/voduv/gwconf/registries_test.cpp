#include "infra/morvelin_api/voduv/gwconf/registries.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "core/json.h"
#include "infra/morvelin_api/voduv/gwconf/test_util.h"

namespace morvelin::voduv {
namespace {

using Ids = std::vector<int64_t>;

TEST(RotatorsConfigPart, ListOperations) {
  RotatorsConfigPart p;
  EXPECT_EQ(p.GetRotatorsIDList(), Ids{});
  for (int64_t id : {1, 2, 3}) p.AddRotators(id, "ssh", "r" + std::to_string(id), "", 30);
  EXPECT_TRUE(p.RemoveRotators(1));
  EXPECT_EQ(p.GetRotatorsIDList(), (Ids{3, 2}));
  EXPECT_FALSE(p.RemoveRotators(1));

  struct Case {
    const char* name;
    std::string newName, newType;
    int32_t interval;
    bool want;
  };
  for (const auto& c : std::vector<Case>{
           {"nothing new", "", "", 30, false},
           {"same values", "r2", "ssh", 30, false},
           {"interval only", "", "", 7, true},
           {"zero interval applies", "", "", 0, true},
           {"name only", "renamed", "", 0, true},
       }) {
    EXPECT_EQ(p.UpdateRotators(2, c.newName, c.newType, c.interval), c.want) << c.name;
  }
  EXPECT_EQ(p.GetRotators(2)->Name, "renamed");
  EXPECT_EQ(p.GetRotators(2)->RotationInterval, 0);
  EXPECT_FALSE(p.UpdateRotators(42, "x", "y", 1));

  p.AddRotators(3, "db", "dup", "", 0);
  auto byId = p.GetRotatorsMap();
  EXPECT_EQ(byId.at(3)->Name, "dup");
  EXPECT_EQ(p.GetRotators(3)->Name, "r3");
  p.GetRotators(3)->LastError = "failed";
  EXPECT_EQ(p.Rotators[0].LastError, "failed");
}

TEST(ProducersConfigPart, ListOperations) {
  ProducersConfigPart p;
  p.AddProducer(5, "a", "mysql", true, false, std::nullopt);
  p.AddProducer(5, "b", "mysql", true, false, std::string("down"));
  p.AddProducer(7, "c", "pg", false, true, std::nullopt);
  EXPECT_FALSE(p.RemoveProducers({9}));
  EXPECT_TRUE(p.RemoveProducers({5, 5}));
  EXPECT_EQ(p.GetProducersIDList(), Ids{7});
  EXPECT_FALSE(p.UpdateProducer(7, false, "", "pg"));
  EXPECT_TRUE(p.UpdateProducer(7, true, "", ""));
  EXPECT_TRUE(p.GetProducer(7)->Active);
  EXPECT_TRUE(p.RemoveProducer(7));
  EXPECT_EQ(p.GetProducer(7), nullptr);

  ProducersConfigPart q;
  ASSERT_TRUE(q.Scan(testing::StoredBytes(R"({"producers":[{"id":1,"failure_message":""},{"id":2}]})")));
  ASSERT_TRUE(q.Producers[0].FailureMessage.has_value());
  EXPECT_FALSE(q.Producers[1].FailureMessage.has_value());
  auto out = json::Marshal(q);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, R"({"producers":[{"id":1,"failure_message":""},{"id":2}]})");
}

TEST(CaCertificatesConfigPart, StoreKeepsOrder) {
  CaCertificatesConfigPart p;
  for (const char* n : {"a", "b", "c"}) p.AddCertificate(n, "cn", Time::Unix(1700000000), "pem", {});
  EXPECT_TRUE(p.IsCertificateExist("b"));
  EXPECT_FALSE(p.IsCertificateExist("B"));
  EXPECT_TRUE(p.RemoveCertificate("b"));
  EXPECT_FALSE(p.RemoveCertificate("b"));
  ASSERT_EQ(p.Certificate_store.size(), 2u);
  EXPECT_EQ(p.Certificate_store[0].Name, "a");
  EXPECT_EQ(p.Certificate_store[1].Name, "c");
  ASSERT_TRUE(p.Scan(Any()));  // an absent value leaves the store as it is
  EXPECT_EQ(p.Certificate_store.size(), 2u);
  p.Certificate_store.resize(1);
  auto out = json::Marshal(p);
  ASSERT_TRUE(out);
  EXPECT_EQ(
      *out,
      R"({"certificate_store":[{"name":"a","common_name":"cn","expiration_date":"2023-11-14T22:13:20Z","certificate_pem":"pem"}]})");
  EXPECT_EQ(*json::Marshal(CaCertificatesConfigPart{}), "{}");
}

TEST(CFConfigPart, IdsAndDescriptions) {
  CFConfigPart p;
  ASSERT_TRUE(p.Scan(testing::StoredBytes(
      R"({"customer_fragements":{"cf-1":"{\"id\":\"cf-1\",\"cf_name\":\"one\"}","cf-2":"not json"}})")));
  auto ids = p.GetCFIds();
  std::ranges::sort(ids);
  EXPECT_EQ(ids, (std::vector<std::string>{"cf-1", "cf-2"}));
  auto objs = p.GetCFObjs();
  ASSERT_EQ(objs.size(), 1u);
  EXPECT_EQ(objs[0].Name, "one");
  auto absent = CFConfigPart{}.Scan(Any());
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().Message(), "value field must be a []byte, got <nil> instead");
}

}  // namespace
}  // namespace morvelin::voduv
