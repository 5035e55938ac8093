// The fake SQL Server as an independent client (tests/tds_peer/peer.mjs)
// sees it: the access-token login over TLS inside the pre-login, a table of
// every type, an error and a second statement on the same session. Then our
// own client runs the same statements, and its rows are compared with the
// independent client's value by value.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

#include "core/testing/skip.h"
#include "fake/fake_server.h"
#include "fake/process.h"
#include "fake/tds/tds_compare.h"
#include "fake/tds/tds_tables.h"
#include "remote/sqldb/mssql/tds_client.h"
#include "tds_peer/peer_install.h"

namespace morvelin {
namespace {

constexpr const char* kToken = "eyJ0eXAiOiJKV1QifQ.eyJhdWQiOiJodHRwczovL2RhdGFiYXNlLndpbmRvd3MubmV0LyJ9.c2ln";

class TdsPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = tds_peer::PeerMissing(); !why.empty()) MORVELIN_SKIP_UNLESS_CI(why);
    pki_ = fake::TestPki::Create().value();
    server_ = ::fake::TdsServer::WithToken(&pki_, kToken, "inventory");
    ::fake::AddStatementTable(*server_);
  }

  // The peer's JSON line for each statement.
  std::vector<nlohmann::json> RunPeer(const std::vector<std::string>& statements, const std::string& token = kToken) {
    fake::ProcessOptions o;
    o.env = {{"TDS_PORT", server_->Port()}, {"TDS_TOKEN", token}, {"TDS_CA", pki_.caCertPath},
             {"TDS_DATABASE", "inventory"}};
    o.timeoutSeconds = 60;
    std::vector<std::string> args{tds_peer::PeerDir() + "/peer.mjs"};
    args.insert(args.end(), statements.begin(), statements.end());
    auto r = fake::RunProcess(MORVELIN_NODE, args, o);
    lastExit_ = r.exitCode;
    lastErr_ = r.err;
    std::vector<nlohmann::json> out;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) out.push_back(nlohmann::json::parse(line));
    return out;
  }

  sqldb::MssqlTokenOptions Ours() const {
    sqldb::MssqlTokenOptions o;
    o.host = "localhost";
    o.port = static_cast<unsigned>(std::stoul(server_->Port()));
    o.database = "inventory";
    o.caPem = pki_.caCertPem;
    return o;
  }

  fake::TestPki pki_;
  std::unique_ptr<::fake::TdsServer> server_;
  int lastExit_ = -1;
  std::string lastErr_;
};

TEST_F(TdsPeer, TheIndependentClientReadsEveryTypeAnErrorAndASecondStatement) {
  auto got = RunPeer({::fake::kEveryTypeSql, ::fake::kMissingTableSql, ::fake::kAnswerSql});
  ASSERT_EQ(lastExit_, 0) << lastErr_;
  ASSERT_EQ(got.size(), 3u) << lastErr_;
  EXPECT_EQ(server_->LastToken(), kToken);
  EXPECT_EQ(server_->logins, 1);
  EXPECT_EQ(server_->connections, 1);

  const nlohmann::json values = nlohmann::json::parse(R"([
    255, -12345, -2147483648, "9223372036854775807", -12.34, 314.15, 12.5, -3.25, 1.5, 0.1, true,
    "café", "Мир ", "Zürich 😀", "long text", {"hex": "deadbeef00"},
    {"time": "2024-02-29T00:00:00.000Z"}, {"time": "1970-01-01T13:45:30.123Z"},
    {"time": "2024-02-29T13:45:30.123Z"}, {"time": "2024-02-29T11:45:30.500Z"},
    {"time": "2024-02-29T13:45:30.500Z"}, {"time": "2024-02-29T13:45:00.000Z"},
    "6F9619FF-8B86-D011-B42D-00C04FC964FF", null])");
  std::vector<std::string> names;
  for (const auto& c : ::fake::EveryTypeColumns()) names.push_back(c.name);
  EXPECT_EQ(got[0]["columns"], nlohmann::json(names));
  ASSERT_EQ(got[0]["rows"].size(), 2u) << got[0].dump();
  const auto& row = got[0]["rows"][0];
  ASSERT_EQ(row.size(), values.size());
  for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(row[i], values[i]) << names[i];
  EXPECT_EQ(got[0]["rows"][1], nlohmann::json(std::vector<nlohmann::json>(names.size(), nullptr)));

  EXPECT_EQ(got[1]["error"]["number"], 208);
  EXPECT_EQ(got[1]["error"]["message"], "Invalid object name 'dbo.missing'.");
  EXPECT_EQ(got[2], nlohmann::json::parse(R"({"columns":["answer","label"],"rows":[[42,"second"]]})"));
}

TEST_F(TdsPeer, TheIndependentClientIsRefusedWithAnotherToken) {
  auto got = RunPeer({"SELECT 1"}, "another-token");
  EXPECT_EQ(lastExit_, 2);
  EXPECT_NE(lastErr_.find("Login failed for user '<token-identified principal>'."), std::string::npos) << lastErr_;
  EXPECT_EQ(server_->logins, 0);
}

TEST_F(TdsPeer, OurClientReadsTheSameValuesAsTheIndependentOne) {
  const std::vector<std::string> statements{::fake::kEveryTypeSql, ::fake::kAnswerSql, ::fake::kWideNumbersSql,
                                            ::fake::kDecomposedSql};
  // The independent client reads decimals and money as doubles: of those
  // with more digits than a double holds, ours is compared with the value
  // the wire holds, and theirs with it to a double's precision.
  const auto wide = ::fake::WideNumberColumns();
  auto peer = RunPeer(statements);
  ASSERT_EQ(lastExit_, 0) << lastErr_;
  ASSERT_EQ(peer.size(), statements.size());
  // Decomposed wide text: the independent client reads it as it is held.
  std::vector<nlohmann::json> decomposed;
  for (const auto& t : ::fake::DecomposedTexts()) decomposed.push_back({t, t});
  EXPECT_EQ(peer[3]["rows"], nlohmann::json(decomposed));

  auto conn = sqldb::ConnectMssqlWithToken(Ours(), kToken);
  ASSERT_TRUE(conn) << conn.error().Message();
  for (size_t s = 0; s < statements.size(); ++s) {
    sqldb::Rows rows;
    std::string err;
    ASSERT_TRUE((*conn)->Query(statements[s], &rows, &err)) << err;
    EXPECT_EQ(nlohmann::json(rows.columns), peer[s]["columns"]);
    ASSERT_EQ(rows.values.size(), peer[s]["rows"].size());
    for (size_t r = 0; r < rows.values.size(); ++r) {
      ASSERT_EQ(rows.values[r].size(), peer[s]["rows"][r].size());
      for (size_t c = 0; c < rows.values[r].size(); ++c) {
        const std::string exact = statements[s] == ::fake::kWideNumbersSql ? wide.at(c).exact : "";
        EXPECT_EQ(::fake::SameValue(peer[s]["rows"][r][c], rows.values[r][c], exact), "")
            << statements[s] << " row " << r << " column " << rows.columns[c];
      }
    }
  }
  std::string err;
  sqldb::Rows rows;
  EXPECT_FALSE((*conn)->Query(::fake::kMissingTableSql, &rows, &err));
  EXPECT_EQ(err, "mssql: Invalid object name 'dbo.missing'. (208)");
  EXPECT_EQ(server_->LastToken(), kToken);
}

// The collation table (the collations the server documents, each with its
// code page) as a black box: what the independent client reads in each,
// ours reads too, and both read the text of the code page's chart. Three
// locale ids have no code page in the independent client (Greenlandic,
// Maori, Spanish of Mexico): ours reads them in code page 1252 as the
// other roads' tests show, and they are left out of this comparison. Both
// read each byte as the chart gives it, so the tone marks of the
// Vietnamese sample as characters of their own after their letters.
TEST_F(TdsPeer, BothClientsReadEveryCollationInItsCodePage) {
  auto peer = RunPeer({::fake::kPeerCollationsSql});
  ASSERT_EQ(lastExit_, 0) << lastErr_;
  ASSERT_EQ(peer.size(), 1u);
  auto conn = sqldb::ConnectMssqlWithToken(Ours(), kToken);
  ASSERT_TRUE(conn) << conn.error().Message();
  sqldb::Rows rows;
  std::string err;
  ASSERT_TRUE((*conn)->Query(::fake::kPeerCollationsSql, &rows, &err)) << err;

  const auto cols = ::fake::CollatedColumns(true);
  ASSERT_EQ(peer[0]["rows"].size(), 1u) << peer[0].dump();
  ASSERT_EQ(rows.values.size(), 1u);
  const auto& theirs = peer[0]["rows"][0];
  ASSERT_EQ(theirs.size(), cols.size());
  ASSERT_EQ(rows.values[0].size(), cols.size());
  for (size_t i = 0; i < cols.size(); ++i) {
    EXPECT_EQ(theirs[i], nlohmann::json(cols[i].text)) << "the independent client, " << cols[i].name;
    EXPECT_EQ(rows.values[0][i], cols[i].text) << "ours, " << cols[i].name;
  }
}

}  // namespace
}  // namespace morvelin
