/*
 * Checks the queue envelope in both directions. Reports go through ToQueueMessage and their
 * encoded bytes are compared literally, while raw bytes go through Decode and the fields or the
 * end-of-input error are compared. Some tests use one message type and some the other, so both are
 * held to the same layout. Cuts at each length and seeded random bytes reach inputs that the table
 * of chosen cases leaves out.
 */
#include "microservices/common/mqueue/queue_messages.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace morvelin::mqueue {
namespace {

using namespace std::string_literals;

TEST(QueueMessages, FiveByteAccountIdEncodesAsVersionSizeIdAndJson) {
  ridir::CertificateAnalyticReport report;
  report.Aggregation.AccountId = "acc-1";
  // "high" is put in first, yet the expected JSON has "expired" first, because map keys are
  // written in sorted order.
  report.Aggregation.RiskCounts = {{"high", 2}, {"expired", 1}};
  auto m = ToQueueMessage(report);
  ASSERT_TRUE(m) << m.error().Message();
  const std::string json = R"({"account_id":"acc-1","risk_counts":{"expired":1,"high":2}})";
  // The s suffix keeps the zero byte of the length. As a plain literal, "\x01\x00\x05" would end
  // at that byte and leave only the version.
  EXPECT_EQ(m->Encode(), "\x01\x00\x05"s + "acc-1" + json);

  CertificateAnaylticReportResponseMessage back;
  ASSERT_TRUE(back.Decode(m->Encode()));
  EXPECT_EQ(back.ResponseVersion, 1);
  EXPECT_EQ(back.HeaderSize, 5);
  EXPECT_EQ(back.AccountId, "acc-1");
  EXPECT_EQ(back.ReportJson, json);
}

TEST(QueueMessages, SecurityHealthReportCarriesItsJsonWithNullDetails) {
  ridir::SecurityHealthPasswordAnalytics report;
  report.AccountId = "ab";
  report.Summary.TotalPasswords = 3;
  auto m = ToQueueMessage(report);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Encode(), "\x01\x00\x02"s + "ab" +
                             R"({"account_id":"ab","summary":{"total_passwords":3,"total_score":0,)"
                             R"("total_weak":0,"total_reused":0},"details":null})");
}

TEST(QueueMessages, AccountIdTooLongForTheHeaderIsRefused) {
  ridir::SecurityHealthPasswordAnalytics report;
  // 65,536 is one more than two bytes can hold. Dropping one character gives 65,535 (0xFFFF), the
  // largest length that fits.
  report.AccountId.assign(65536, 'a');
  auto m = ToQueueMessage(report);
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().Message(), "account id of 65536 bytes does not fit the message header (at most 65535)");
  report.AccountId.pop_back();
  auto ok = ToQueueMessage(report);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->HeaderSize, 65535);
}

TEST(QueueMessages, DecodeCases) {
  struct Case {
    const char* name;
    std::string data;
    const char* err;  // nullptr: decodes
    std::string accountId;
    std::string json;
  };
  // "kept" is put in the account id before decoding, so an id that was left alone can be told from
  // one decoded as empty: version 0 leaves "kept", while version 1 with size 0 and "{}" gives "".
  const std::vector<Case> cases = {
      {"version 0 reads no account id", "\x00\x00\x05"s + R"({"a":1})", nullptr, "kept", R"({"a":1})"},
      {"version 0 with nothing after the header", "\x00\x00\x00"s, nullptr, "kept", ""},
      {"version 1 ending after its header", "\x01\x00\x05"s, "EOF", "kept", ""},
      {"version 1 with size 0 ending after its header", "\x01\x00\x00"s, "EOF", "kept", ""},
      {"account id shorter than its size", "\x01\x00\x05"s + "acc", "unexpected EOF", "kept", ""},
      {"version 1 with size 0 and json", "\x01\x00\x00"s + "{}", nullptr, "", "{}"},
      {"empty input", "", "EOF", "kept", ""},
      {"header cut after the version", "\x01"s, "EOF", "kept", ""},
      {"header cut inside the size", "\x01\x00"s, "unexpected EOF", "kept", ""},
      {"exact account id and no json", "\x02\x00\x03"s + "xyz", nullptr, "xyz", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SecurityHealthPasswordAnalyticsResponseMessage m;
    m.AccountId = "kept";
    auto r = m.Decode(c.data);
    if (c.err != nullptr) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Message(), c.err);
      continue;
    }
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(m.AccountId, c.accountId);
    EXPECT_EQ(m.ReportDataJson, c.json);
  }
}

TEST(QueueMessages, EveryCutOfAMessageDecodesOrFailsWithEndOfInput) {
  const std::string full = "\x01\x00\x05"s + "acc-1" + R"({"x":1})";
  for (size_t n = 0; n <= full.size(); ++n) {
    SCOPED_TRACE(n);
    CertificateAnaylticReportResponseMessage m;
    auto r = m.Decode(std::string_view(full).substr(0, n));
    // The header takes 3 bytes and "acc-1" takes 5, so cuts of 0 to 7 bytes fail. From 8 on the
    // message decodes, at 8 itself with empty JSON.
    if (n < 8) {
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().Is(ErrEOF()) || r.error().Is(ErrUnexpectedEOF()));
    } else {
      ASSERT_TRUE(r);
      EXPECT_EQ(m.AccountId, "acc-1");
      EXPECT_EQ(m.ReportJson, full.substr(8, n - 8));
    }
  }
}

TEST(QueueMessages, BoundedFuzzOfDecodeRoundTripsWhatItAccepts) {
  std::mt19937 rng(12);
  for (int i = 0; i < 20000; ++i) {
    std::string data(rng() % 24, '\0');
    // About a quarter of the bytes are drawn from 0 to 2, so that small versions and lengths turn
    // up. With at most 23 bytes of data, a uniformly random two-byte length would rarely fit.
    for (auto& ch : data) ch = static_cast<char>(rng() % 4 == 0 ? rng() % 3 : rng());
    CertificateAnaylticReportResponseMessage m;
    if (!m.Decode(data)) continue;
    // With version 0 the account id is not read from the data, so the size and round-trip checks
    // apply to the other versions.
    if (m.ResponseVersion != 0) {
      ASSERT_EQ(m.AccountId.size(), m.HeaderSize);
      ASSERT_EQ(m.Encode(), data);
    }
  }
}

}  // namespace
}  // namespace morvelin::mqueue
