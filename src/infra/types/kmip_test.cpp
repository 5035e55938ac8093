// KMIP servers: the order of CA versions, the active CA, the trust bundle
// and the two JSON forms of the server settings.
#include <gtest/gtest.h>

#include "core/json.h"
#include "infra/types/kmip.h"

namespace morvelin::types {
namespace {

template <class T>
std::string ToJSON(const T& v) {
  auto r = json::Marshal(v);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().Message());
  return r ? *r : "";
}

Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string S(const Bytes& b) { return std::string(b.begin(), b.end()); }

KMIPCA CA(const char* id, int64_t created, const char* state = "retired") {
  KMIPCA ca;
  ca.ID = id;
  ca.State = state;
  if (created != 0) ca.CreatedAt = Time::Unix(created);
  return ca;
}

std::vector<std::string> Ids(const std::vector<KMIPCA>& entries) {
  std::vector<std::string> ids;
  for (const KMIPCA& ca : entries) ids.push_back(ca.ID);
  return ids;
}

TEST(KMIPServer, CAEntriesNewestFirst) {
  KMIPServer s;
  s.CAs = {CA("ca-v2", 100), std::nullopt,     CA("ca-v10", 100),
           CA("ca-v3", 50),  CA("ca-vx", 200), CA("ca-v4", 200)};
  // Equal times: numeric versions compare as numbers; otherwise byte order.
  EXPECT_EQ(Ids(CAEntries(&s)), (std::vector<std::string>{"ca-vx", "ca-v4", "ca-v10", "ca-v2", "ca-v3"}));

  KMIPServer fallback;
  KMIPCA byNotBefore = CA("a", 0);
  byNotBefore.NotBefore = Time::Unix(300);
  KMIPCA byIssue = CA("b", 0);
  byIssue.CertificateIssueDate = Time::Unix(400);
  fallback.CAs = {CA("c", 0), byNotBefore, byIssue};
  EXPECT_EQ(Ids(CAEntries(&fallback)), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_TRUE(CAEntries(nullptr).empty());
}

TEST(KMIPServer, MixedIdsAtOneTimeStillSort) {
  // "ca-v10" is newer than "ca-v9" by number, "ca-v9" newer than "ca-v5x" and
  // "ca-v5x" newer than "ca-v10" by bytes: no consistent order exists.
  KMIPServer s;
  for (int i = 0; i < 300; ++i) {
    for (const char* id : {"ca-v9", "ca-v5x", "ca-v10"}) s.CAs.push_back(CA(id, 100));
  }
  s.CAs.push_back(CA("ca-v1", 500));
  auto entries = CAEntries(&s);
  ASSERT_EQ(entries.size(), 901u);
  EXPECT_EQ(entries.front().ID, "ca-v1");
}

TEST(KMIPServer, EntriesAreCopies) {
  KMIPServer s;
  KMIPCA ca = CA("ca-v1", 10, "active");
  ca.Certificate = B("cert");
  s.CAs = {ca};
  auto entries = CAEntries(&s);
  entries[0].Certificate[0] = 'X';
  EXPECT_EQ(S(s.CAs[0]->Certificate), "cert");
}

TEST(KMIPServer, LegacyCA) {
  KMIPServer s;
  EXPECT_TRUE(CAEntries(&s).empty());
  s.CA = B("legacy");
  s.Key = B("key");
  s.CertificateIssueDate = Time::Unix(1000);
  auto entries = CAEntries(&s);
  ASSERT_EQ(entries.size(), 1u);
  const KMIPCA& e = entries[0];
  EXPECT_EQ(e.ID, "ca-v1");
  EXPECT_EQ(e.State, "active");
  EXPECT_EQ(S(e.Certificate), "legacy");
  EXPECT_EQ(S(e.Key), "key");
  EXPECT_TRUE(e.CreatedAt.Equal(s.CertificateIssueDate));
  EXPECT_TRUE(e.NotBefore.Equal(s.CertificateIssueDate));
  EXPECT_TRUE(e.NotAfter.IsZero());  // no TTL

  s.CertificateTTLInSeconds = 3600;
  EXPECT_TRUE(CAEntries(&s)[0].NotAfter.Equal(Time::Unix(4600)));
}

TEST(KMIPServer, ActiveCA) {
  KMIPServer s;
  EXPECT_FALSE(ActiveCA(&s).has_value());
  s.CAs = {CA("ca-v1", 10), CA("ca-v2", 20)};
  EXPECT_EQ(ActiveCA(&s)->ID, "ca-v2");  // all retired: the newest
  s.CAs = {CA("ca-v1", 10, "active"), CA("ca-v2", 20)};
  EXPECT_EQ(ActiveCA(&s)->ID, "ca-v1");
  EXPECT_FALSE(ActiveCA(nullptr).has_value());
}

TEST(KMIPServer, TrustedBundle) {
  KMIPServer s;
  EXPECT_TRUE(TrustedCABundlePEM(&s).empty());
  KMIPCA a = CA("ca-v2", 20);
  a.Certificate = B("\n -----BEGIN CERTIFICATE-----\nAAA\n-----END CERTIFICATE-----\n\n");
  KMIPCA empty = CA("ca-v1", 10);
  empty.Certificate = B(" \n");
  s.CAs = {empty, a};
  EXPECT_EQ(S(TrustedCABundlePEM(&s)), "-----BEGIN CERTIFICATE-----\nAAA\n-----END CERTIFICATE-----\n");
  KMIPCA b = CA("ca-v3", 30);
  b.Certificate = B("B");
  s.CAs.push_back(b);
  EXPECT_EQ(S(TrustedCABundlePEM(&s)), "B\n-----BEGIN CERTIFICATE-----\nAAA\n-----END CERTIFICATE-----\n");
  EXPECT_TRUE(TrustedCABundlePEM(nullptr).empty());
}

TEST(KMIPServer, KeyNeverWrittenInNewForm) {
  KMIPServer s;
  s.Key = B("secret");
  s.Certificate = B("c");
  KMIPCA ca = CA("ca-v1", 0, "active");
  ca.Key = B("cakey");
  ca.KeyEnc = B("enc");
  s.CAs = {ca};
  EXPECT_EQ(ToJSON(s),
            R"({"certificate_issue_date":"0001-01-01T00:00:00Z","certificate_ttl_in_seconds":0,)"
            R"("certificate":"Yw==","cas":[{"id":"ca-v1","state":"active",)"
            R"("created_at":"0001-01-01T00:00:00Z","not_before":"0001-01-01T00:00:00Z",)"
            R"("not_after":"0001-01-01T00:00:00Z","certificate_issue_date":"0001-01-01T00:00:00Z",)"
            R"("key_enc":"ZW5j"}]})");
  KMIPServer back;
  ASSERT_TRUE(json::Unmarshal(R"({"key":"c2VjcmV0","ca":"Y2E="})", back).has_value());
  EXPECT_TRUE(back.Key.empty());
  EXPECT_EQ(S(back.CA), "ca");

  KMIPServerBC bc;
  bc.Key = B("secret");
  EXPECT_EQ(ToJSON(bc), R"({"key":"c2VjcmV0"})");
}

TEST(KMIPClient, AlwaysWrittenKeys) {
  EXPECT_EQ(ToJSON(KMIPClient{}), R"({"id":"","name":"","rules":null,)"
                                  R"("certificate_issue_date":"0001-01-01T00:00:00Z"})");
  EXPECT_EQ(ToJSON(KMIPServerInfo{}), R"({"gw_url":"","active":false,"hostname":"","ca_cert":"","root":"",)"
                                      R"("certificate_issue_date":"0001-01-01T00:00:00Z",)"
                                      R"("certificate_ttl_in_seconds":0})");
  EXPECT_EQ(ToJSON(ListKMIPServersResponse{}), "{}");
}

}  // namespace
}  // namespace morvelin::types
