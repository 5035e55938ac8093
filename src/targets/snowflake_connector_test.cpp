/*
 * Runs the Snowflake connector against a fake of the service: logins by password and by key pair,
 * refusals before and after the network, and the reading of results. Most tests build a
 * FakeSnowflake first, because that points the connector at the fake, and then open a pool through
 * validateTargetByType, SnowflakeGetDBConnection or keyPairPool. Result tests register a statement
 * on the fake under its SQL text and send that same text as the query. Checks look at two sides,
 * what the caller gets and which requests the fake recorded.
 */
#include "targets/snowflake_connector.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/testing/scratch_dir.h"
#include "core/testing/skip.h"
#include "core/urlx.h"
#include "fake/fake_server.h"
#include "fake/snowflake/sample_results.h"
#include "fake/snowflake/snowflake_fake.h"
#include "infra/pki_utils/test_certs_testing.h"
#include "remote/sqldb/read_rows_testing.h"
#include "targets/validate_params.h"

namespace morvelin::targets {
namespace {

namespace pt = pki_testing;
namespace sf = fake::snowflake;

// The double quote has to be escaped inside a JSON string, so a login body glued together without
// escaping would not parse.
constexpr const char* kPassword = "s3cret;\"pw";

// The service's endpoints for one user of account "acme": the password,
// or a JWT verified with the public half of `key`.
class FakeSnowflake {
 public:
  // `resultFormat`: the account's result form.
  explicit FakeSnowflake(const pt::TestKey& key, std::string password = kPassword,
                         std::string resultFormat = "json")
      : fake_({.password = std::move(password),
               .publicKeyPem = key.PublicPem(),
               .resultFormat = std::move(resultFormat)}) {
    // fake_ is built by the initializer list, so its address exists by now. The setting belongs to
    // the connector and not to this object: clients opened before this line do not go to the fake.
    SetSnowflakeBaseURLForTests(fake_.BaseUrl());
  }
  // Runs before fake_ is destroyed, so the override ends while the server it names still exists.
  ~FakeSnowflake() { SetSnowflakeBaseURLForTests(""); }
  fake::FakeServer& server() { return fake_.Server(); }
  sf::SnowflakeFake& service() { return fake_; }

 private:
  sf::SnowflakeFake fake_;
};

// Success becomes "", so one EXPECT_EQ covers both outcomes and a failing test prints the message
// it got.
std::string errorOf(const Result<void>& r) { return r ? "" : r.error().Message(); }

// Holds no credential on purpose: as it stands SnowflakeTargetValidateParams answers "Missing
// password or private key". Each test adds the password or the key it is about.
Details snowflakeTarget() {
  Details d;
  d.DbTargetDetails = types::DbTargetDetails{};
  d.DbTargetDetails->SnowflakeAccountName = "acme";
  d.DbTargetDetails->DbUserName = "analyst";
  d.DbTargetDetails->DbName = "sales";
  return d;
}

// Made at the first call and then shared. The fakes get its public half and the clients its
// private half, so a key-pair login matches across tests without a new key each time.
pt::TestKey& rsaKey() {
  static pt::TestKey key = pt::NewRsaKey();
  return key;
}

TEST(SnowflakeTargets, PasswordLoginThenPing) {
  FakeSnowflake fake(rsaKey());
  Details d = snowflakeTarget();
  d.DbTargetDetails->DbPwd = kPassword;
  // Goes through the table row to validateDbTargetType, which opens a pool and closes it. With
  // BYPASS_DRY_RUN=true in the environment this would report success without a request, and the
  // count below would fail.
  EXPECT_EQ(errorOf(validateTargetByType("snowflake", &d, false)), "");
  auto reqs = fake.server().Requests();
  // An ASSERT, since the next lines index into the list and must not run on a shorter one.
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].path, "/session/v1/login-request");
  EXPECT_EQ(reqs[0].query["databaseName"], std::vector<std::string>{"sales"});
  EXPECT_EQ(nlohmann::json::parse(reqs[0].body)["data"]["CLIENT_APP_ID"], "Morvelin_GW");
  EXPECT_EQ(nlohmann::json::parse(reqs[1].body)["sqlText"], "SELECT 1");
  EXPECT_EQ(fake.service().SessionsClosed(), 1) << "the check's connection ends its session";
}

// Both cases carry the same RSA key, whose public half the fake verifies with. DbPwd stays unset,
// because a password beside a key is refused before the login.
TEST(SnowflakeTargets, KeyPairLogin) {
  struct Case {
    const char* name;
    std::string key, passphrase;
  } cases[] = {
      {"plain PKCS#8 in base64", urlx::Base64StdEncode(rsaKey().PrivatePem(true)), ""},
      {"encrypted PKCS#8 with its passphrase", urlx::Base64StdEncode(rsaKey().EncryptedPkcs8Pem("open sesame")),
       "open sesame"},
  };
  // A new fake for each case starts its counters afresh, so the 1 expected below is that case's
  // own login.
  for (const auto& c : cases) {
    FakeSnowflake fake(rsaKey());
    Details d = snowflakeTarget();
    d.DbTargetDetails->DbPrivateKey = c.key;
    d.DbTargetDetails->DbPrivateKeyPassphrase = c.passphrase;
    EXPECT_EQ(errorOf(validateTargetByType("snowflake", &d, false)), "") << c.name;
    EXPECT_EQ(fake.service().Logins(), 1) << c.name;
    EXPECT_EQ(fake.service().SessionsClosed(), 1) << c.name;
  }
}

// Each case fixes the message and how far the attempt got: 1 request when the service refuses the
// login, 0 when the connector refuses by itself. The secrets that were passed in must not turn up
// in the message.
TEST(SnowflakeTargets, FailuresNameNoSecret) {
  // A sound key of which the fake does not hold the public half: it passes the local checks, so
  // the refusal comes from the service, with the same text as for a wrong password.
  auto other = pt::NewRsaKey();
  struct Case {
    const char* name;
    std::string password, key, passphrase, err;  // err: the message or its start
    size_t requests;
  } cases[] = {
      {"wrong password", "wrong-secret-Zb4Nq7Hc2T", "", "",
       "snowflake: could not establish a connection: snowflake: Incorrect username or password was specified. (390100)",
       1},
      {"key of another user", "", urlx::Base64StdEncode(other.PrivatePem(true)), "",
       "snowflake: could not establish a connection: snowflake: Incorrect username or password was specified. (390100)",
       1},
      {"both password and key", "pw", "a2V5", "", "please select one of the following options: pwd or private-key", 0},
      {"wrong passphrase", "", urlx::Base64StdEncode(rsaKey().EncryptedPkcs8Pem("open sesame")), "wrong-secret-Zb4Nq7Hc2T",
       "failed to decrypt client private key: ", 0},
  };
  for (const auto& c : cases) {
    FakeSnowflake fake(rsaKey());
    Details d = snowflakeTarget();
    d.DbTargetDetails->DbPwd = c.password;
    d.DbTargetDetails->DbPrivateKey = c.key;
    d.DbTargetDetails->DbPrivateKeyPassphrase = c.passphrase;
    // Calls the connector directly and not through the table, so the argument checks seen here are
    // those the connector itself runs.
    auto pool = SnowflakeGetDBConnection(*d.DbTargetDetails);
    ASSERT_FALSE(pool) << c.name;
    const std::string err = pool.error().Message();
    // Compares the start, because the decryption message goes on with a cause that is not fixed
    // here.
    EXPECT_TRUE(err.starts_with(c.err)) << c.name << ": " << err;
    // The text looked for is the common tail of the wrong password and the wrong passphrase, so
    // one search serves both cases and also finds a value printed without its beginning.
    EXPECT_EQ(err.find("secret-Zb4Nq7Hc2T"), std::string::npos) << err;
    EXPECT_EQ(err.find("open sesame"), std::string::npos) << err;
    // Tells a local refusal from one by the service: a wrong passphrase stops at decryption, so
    // the fake must have seen nothing.
    EXPECT_EQ(fake.server().RequestCount(), c.requests) << c.name;
  }
}

// Put in front of a domain in a URL, this name would make evil.example the host, and the slash and
// question mark would push the rest into path and query. No fake is set up, as the name has to be
// refused before an address is built from it.
TEST(SnowflakeTargets, AccountNameCannotChangeTheHost) {
  Details d = snowflakeTarget();
  d.DbTargetDetails->SnowflakeAccountName = "evil.example/x?";
  d.DbTargetDetails->DbPwd = kPassword;
  EXPECT_EQ(errorOf(validateTargetByType("snowflake", &d, false)),
            "snowflake: could not establish a connection: snowflake: invalid account name");
}

// A pool logged in to the fake by key pair.
std::shared_ptr<sqldb::SqlDB> keyPairPool() {
  // Needs a live FakeSnowflake built with rsaKey(); a caller that opens the pool before the fake
  // would address something else.
  Details d = snowflakeTarget();
  d.DbTargetDetails->DbPrivateKey = urlx::Base64StdEncode(rsaKey().PrivatePem(true));
  return SnowflakeGetDBConnection(*d.DbTargetDetails).value();
}

// Keeps the order Requests() gives, so positions and counts in the result speak for one kind of
// request without the login and the queries around it.
std::vector<fake::RecordedRequest> requestsTo(fake::FakeServer& s, std::string_view prefix) {
  std::vector<fake::RecordedRequest> out;
  for (auto& r : s.Requests()) {
    if (r.path.starts_with(prefix)) out.push_back(std::move(r));
  }
  return out;
}

// The rows are numbered from 1 in their content, so a chunk lost, doubled or put in the wrong
// place shows up as a wrong number at the first row it touches.
TEST(SnowflakeResults, EveryChunkIsReadInOrder) {
  FakeSnowflake fake(rsaKey());
  sf::AddSampleStatements(fake.service());
  auto pool = keyPairPool();
  auto rows = pool->Query(sf::kChunkedQuery);
  ASSERT_TRUE(rows) << rows.error().Message();
  // Checked before the loop, which indexes up to kChunkedRows.
  ASSERT_EQ(rows->values.size(), static_cast<size_t>(sf::kChunkedRows));
  for (int i = 0; i < sf::kChunkedRows; ++i) {
    ASSERT_EQ(rows->values[i][0], std::to_string(i + 1));
    ASSERT_EQ(rows->values[i][1], "row " + std::to_string(i + 1));
  }
  auto chunks = requestsTo(fake.server(), "/chunks/");
  ASSERT_EQ(chunks.size(), 4u);
  for (const auto& c : chunks) {
    // The result names headers for its chunks, and the client has to pass them on with each
    // download.
    EXPECT_EQ(c.Header("x-amz-server-side-encryption-customer-algorithm"), "AES256");
    EXPECT_FALSE(c.HasHeader("Authorization")) << "the session's token stays with the service";
  }
  pool->Close();
}

// The first answer to this statement is not yet its result. The client asks again under the
// query's path until the rows are there, and the caller of Query sees none of that.
TEST(SnowflakeResults, ARunningStatementIsPolledUntilReady) {
  FakeSnowflake fake(rsaKey());
  sf::AddSampleStatements(fake.service());
  auto pool = keyPairPool();
  auto rows = pool->Query(sf::kSlowQuery);
  ASSERT_TRUE(rows) << rows.error().Message();
  EXPECT_EQ(rows->columns, std::vector<std::string>{"C"});
  ASSERT_EQ(rows->values.size(), 1u);
  EXPECT_EQ(rows->values[0][0], "42");
  auto polls = requestsTo(fake.server(), "/queries/01");
  EXPECT_EQ(polls.size(), 3u);
  // Polls go to the service itself and so carry the session's token, unlike the chunk downloads in
  // the test above.
  for (const auto& p : polls) EXPECT_EQ(p.Header("Authorization"), "Snowflake Token=\"session-1\"");
  pool->Close();
}

// A result that cannot be read to its end must give an error, not the rows read so far. Each
// statement below has one defect, and the message has to say which.
TEST(SnowflakeResults, AResultNotReadWholeFails) {
  FakeSnowflake fake(rsaKey());
  auto chunked = sf::ChunkedStatement();
  auto failing = chunked, garbled = chunked, arrow = chunked;
  // The fake counts chunks from 0 and the messages count from 1: failChunk = 1 is reported as
  // "chunk 2", garbleChunk = 0 as "chunk 1".
  failing.failChunk = 1;
  garbled.garbleChunk = 0;
  arrow.resultFormat = "arrow";
  fake.service().Add("SELECT FAILING", failing);
  fake.service().Add("SELECT GARBLED", garbled);
  fake.service().Add("SELECT ARROW", arrow);
  // Fails while the statement is still running, so the error comes from the polling and not from
  // the query's first reply.
  fake.service().Add("SELECT POLL", {.columns = {sf::Fixed("C")}, .rows = {{"1"}}, .pollsBeforeReady = 2,
                                     .failPoll = true});
  // Two values under one column: the client compares each row's width with the columns before it
  // hands the row out.
  fake.service().Add("SELECT ODD", {.columns = {sf::Fixed("C")}, .rows = {{"1", "2"}}});
  fake.service().Add("SELECT NOTANUMBER", {.columns = {sf::Fixed("C")}, .rows = {{"12x"}}});
  const struct {
    std::string sql, err;
  } cases[] = {
      {"SELECT FAILING", "snowflake: fetching chunk 2 of the result failed: 500 Internal Server Error"},
      {"SELECT GARBLED", "snowflake: chunk 1 of the result is not a list of rows"},
      {"SELECT ARROW", "snowflake: the result comes in the arrow format, which this client does not read"},
      {"SELECT POLL",
       "snowflake: polling the running statement failed: snowflake: unexpected reply 500 Internal Server Error"},
      {"SELECT ODD", "snowflake: a row of the result holds 2 values for 1 columns"},
      {"SELECT NOTANUMBER", "snowflake: column C holds \"12x\", which is not a number"},
      {sf::kMissingTable, "snowflake: SQL compilation error:\nObject does not exist or not authorized. (002003)"},
  };
  // One pool serves all the cases, so a failed statement must also leave the pool fit for the next
  // one.
  auto pool = keyPairPool();
  for (const auto& c : cases) {
    auto rows = pool->Query(c.sql);
    ASSERT_FALSE(rows) << c.sql << ": " << rows->values.size() << " rows";
    EXPECT_EQ(rows.error().Message(), c.err) << c.sql;
  }
  pool->Close();
}

// On an account whose sessions get their results in the other form, each
// login (by password and by key pair) asks for JSON for its session, and
// the results read; one that comes in the other form all the same fails.
TEST(SnowflakeResults, TheLoginAsksForJsonResultsWhateverTheAccountsDefault) {
  FakeSnowflake fake(rsaKey(), kPassword, "arrow");
  fake.service().Add("SELECT 7", {.columns = {sf::Fixed("C")}, .rows = {{"7"}}});
  // This statement's own format wins over what the session asked for, which gives the case of a
  // service that does not follow the request.
  fake.service().Add("SELECT ARROW", {.columns = {sf::Fixed("C")}, .rows = {{"7"}}, .resultFormat = "arrow"});
  Details byPassword = snowflakeTarget();
  byPassword.DbTargetDetails->DbPwd = kPassword;
  // Both pools are logged in while this list is built, password first and key pair second, before
  // the first query runs.
  for (auto pool : {SnowflakeGetDBConnection(*byPassword.DbTargetDetails).value(), keyPairPool()}) {
    auto rows = pool->Query("SELECT 7");
    ASSERT_TRUE(rows) << rows.error().Message();
    ASSERT_EQ(rows->values.size(), 1u);
    EXPECT_EQ(rows->values[0][0], "7");
    auto other = pool->Query("SELECT ARROW");
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().Message(),
              "snowflake: the result comes in the arrow format, which this client does not read");
    pool->Close();
  }
  const auto asked = nlohmann::json{{"QUERY_RESULT_FORMAT", "JSON"}};
  // One entry for each login. A login path that left the parameter out would show here even if its
  // results happened to read well.
  EXPECT_EQ(fake.service().LoginSessionParameters(), (std::vector<nlohmann::json>{asked, asked}));
}

// Compares kind and text of each value, as the text alone cannot tell a number from a string with
// the same digits.
TEST(SnowflakeResults, ValuesKeepTheirKinds) {
  FakeSnowflake fake(rsaKey());
  sf::AddSampleStatements(fake.service());
  auto pool = keyPairPool();
  auto rows = sqldb::testing::ReadValueRows(*pool, sf::kKindsQuery);
  ASSERT_TRUE(rows) << rows.error().Message();
  EXPECT_EQ(rows->columns, (std::vector<std::string>{"ID", "BIG", "AMOUNT", "R", "T", "B", "D", "TM", "NTZ", "NTZ3",
                                                     "LTZ", "TZ", "BIN", "V"}));
  using sqldb::Value;
  using K = sqldb::ValueKind;
  // Numbers are compared as text: -9007199254740993 is one beyond 2^53 in size, so a detour
  // through a double would change its last digit.
  auto integer = [](const char* t) { return Value::Of(K::Integer, t); };
  auto real = [](const char* t) { return Value::Of(K::Float, t); };
  // The second row looks at times before 1970. 1.5 seconds before the epoch has to read
  // 23:59:58.5: the whole seconds round down to -2 and the fraction stays +0.5. Its TZ value is
  // the epoch itself, shown at an offset of -05:00.
  auto time = [](const char* t) { return Value::Of(K::Time, t); };
  // Null is a kind of its own: row 2 holds an empty text and empty bytes where rows 3 and 4 hold
  // null. The bytes in row 1 are given with their length, 3, because they start with a zero byte.
  const Value null = Value::Null();
  // Exact digits; times in RFC 3339 with the column's fraction digits (a
  // date at its midnight, a time of day on 0001-01-01, the zone of a
  // timestamp_tz by its offset and UTC for the others); binary as bytes.
  const std::vector<sqldb::ValueRow> want = {
      {integer("1"), integer("-9007199254740993"), Value::Of(K::Decimal, "12345678901234567890.0123456789"),
       real("1.5"), Value::OfText("Gr\u00fc\u00dfe \u20ac"), Value::OfBool(true), time("2024-02-29T00:00:00Z"),
       time("0001-01-01T13:45:30.123456789Z"), time("2024-02-29T13:45:30.123456789Z"),
       time("2024-02-29T13:45:30.123Z"), time("2024-02-29T13:45:30.500000Z"),
       time("2024-02-29T15:45:30.500000000+02:00"), Value::Of(K::Bytes, std::string("\x00\xff\x10", 3)),
       Value::OfText("{\"a\":1}")},
      {integer("2"), integer("0"), Value::Of(K::Decimal, "-0.5000000000"), real("NaN"), Value::OfText(""),
       Value::OfBool(false), time("1969-12-31T00:00:00Z"), time("0001-01-01T00:00:00.000000000Z"),
       time("1969-12-31T23:59:58.500000000Z"), time("1970-01-01T00:00:00.000Z"),
       time("1970-01-01T00:00:00.000000Z"), time("1969-12-31T19:00:00.000000000-05:00"), Value::Of(K::Bytes, ""),
       Value::OfText("[1,2]")},
      {integer("3"), null, null, real("Infinity"), null, null, null, null, null, null, null, null, null, null},
      {integer("4"), null, null, real("-Infinity"), null, null, null, null, null, null, null, null, null, null},
  };
  // Stops here on a different row count, since the loops index the rows read by the size of
  // `want`.
  ASSERT_EQ(rows->values.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    for (size_t j = 0; j < want[i].size(); ++j) {
      EXPECT_EQ(rows->values[i][j].kind, want[i][j].kind) << "row " << i << " " << rows->columns[j];
      EXPECT_EQ(rows->values[i][j].text, want[i][j].text) << "row " << i << " " << rows->columns[j];
    }
  }
  pool->Close();
}

// A chunk's request carries the result's key in its headers: a chunk at a
// plain http address (here the test service under another name) is
// refused, and nothing is sent there.
TEST(SnowflakeResults, AChunkAtAPlainHttpAddressIsRefused) {
  FakeSnowflake fake(rsaKey());
  auto st = sf::ChunkedStatement();
  // The same server and port, so a request sent in spite of the rule would be recorded by the fake
  // and fail the check that no chunk was fetched.
  st.chunkBase = "http://localhost:" + std::to_string(fake.service().Port());
  fake.service().Add("SELECT PLAIN", st);
  auto pool = keyPairPool();
  auto rows = pool->Query("SELECT PLAIN");
  ASSERT_FALSE(rows) << rows->values.size() << " rows";
  EXPECT_EQ(rows.error().Message(),
            "snowflake: a chunk of the result is not at an https address, and its headers carry the result's key");
  EXPECT_TRUE(requestsTo(fake.server(), "/chunks/").empty());
  pool->Close();
}

// The process's numbers in a locale whose decimal mark is a comma while it
// lives: the locale is compiled into a scratch folder.
class CommaDecimalLocale {
 public:
  // ok_ turns true at the last step alone. A missing folder or a failed localedef leaves it false,
  // so a caller has to ask ok() before it relies on the comma.
  CommaDecimalLocale() {
    const std::string made = test_env::NewScratchFolder("comma-locale");
    if (made.empty()) return;
    dir_ = made;
    std::ofstream(dir_ / "comma.src") << "LC_CTYPE\ncopy \"POSIX\"\nEND LC_CTYPE\n"
                                      << "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3\n"
                                      << "END LC_NUMERIC\n";
    // Warnings for the categories left out; the locale is written all the same.
    const std::string cmd = "localedef -c -i '" + (dir_ / "comma.src").string() + "' -f ANSI_X3.4-1968 '" +
                            (dir_ / "comma").string() + "' >/dev/null 2>&1";
    (void)std::system(cmd.c_str());
    // Has to be set before setlocale, which looks in this folder for the compiled locale.
    setenv("LOCPATH", dir_.c_str(), 1);
    // Decides whether it worked: localedef's exit status is dropped, and setlocale returns null
    // when it finds no usable locale. LC_NUMERIC alone changes, for the whole process.
    ok_ = std::setlocale(LC_NUMERIC, "comma") != nullptr;
  }
  ~CommaDecimalLocale() {
    // The locale goes back first, and the folder it was loaded from is removed last.
    std::setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  bool ok() const { return ok_; }

 private:
  std::filesystem::path dir_;
  bool ok_ = false;
};

// The service writes a float with a point whatever the gateway's locale.
TEST(SnowflakeResults, AFloatReadsTheSameUnderACommaDecimalLocale) {
  FakeSnowflake fake(rsaKey());
  sf::AddSampleStatements(fake.service());
  auto pool = keyPairPool();
  // Set after the pool is open, so the login runs in the usual locale and the test is about
  // reading values.
  CommaDecimalLocale comma;
  if (!comma.ok()) MORVELIN_SKIP_UNLESS_CI("localedef could not make a locale with a decimal comma");
  // Proves that the comma counts: in the "C" locale strtod stops at it and gives 1.
  ASSERT_EQ(std::strtod("1,5", nullptr), 1.5) << "the locale is in force";
  auto rows = sqldb::testing::ReadValueRows(*pool, sf::kKindsQuery);
  ASSERT_TRUE(rows) << rows.error().Message();
  ASSERT_EQ(rows->columns.at(3), "R");
  // A reader that used strtod here would stop at the point and make 1 of "1.5".
  EXPECT_EQ(rows->values.at(0).at(3), sqldb::Value::Of(sqldb::ValueKind::Float, "1.5"));
  pool->Close();
}

// A statement that never finishes, under a deadline of 300 ms: the caller
// has its error (within 15 s, far below the statement's never), the
// service is asked to abort the statement, and no more polls follow.
TEST(SnowflakeResults, AnEndedContextAbortsTheStatement) {
  FakeSnowflake fake(rsaKey());
  sf::AddSampleStatements(fake.service());
  auto pool = keyPairPool();
  const auto started = std::chrono::steady_clock::now();
  // The deadline travels in the context, so the wait between polls has to end with it and not at
  // the statement's own end.
  auto rows = pool->QueryRowsContext(http_ex::CancelContext::Background().WithTimeout(Milliseconds(300)),
                                     sf::kEndlessQuery);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().Message(), "context deadline exceeded");
  ASSERT_EQ(fake.service().Aborts().size(), 1u);
  EXPECT_EQ(fake.service().Aborts()[0].sqlText, sf::kEndlessQuery);
  // The statement was given up halfway, so its connection is dropped; one handed back could carry
  // leftovers into the next query.
  EXPECT_EQ(pool->OpenConnections(), 0) << "the connection is not returned to the pool";
  // Counted after the error has come back and again 300 ms later: a poll still going on in the
  // background would raise the second number.
  const size_t polls = requestsTo(fake.server(), "/queries/01").size();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(requestsTo(fake.server(), "/queries/01").size(), polls) << "polling stopped";
  pool->Close();
}

}  // namespace
}  // namespace morvelin::targets
