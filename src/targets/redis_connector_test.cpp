#include "targets/redis_connector.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "core/json.h"
#include "core/testing/skip.h"
#include "core/urlx.h"
#include "infra/redis_utils/testing/redis_server.h"
#include "targets/validate_params.h"

namespace morvelin::targets {
namespace {

namespace rt = redis_testing;

std::string errorOf(const Result<void>& r) { return r ? "" : r.error().Message(); }

std::string jsonOf(const std::vector<RedisRow>& rows) { return json::Marshal(rows).value_or("?"); }

// One plain server with two ACL users (one may not run PING) and one TLS
// server, for the whole program; removed at exit.
struct Servers {
  std::string dir = rt::TempDir();
  rt::TLSFiles tls, otherTls;
  std::unique_ptr<rt::RedisServer> plain, secure;
  std::string error;
  Servers() {
    plain = std::make_unique<rt::RedisServer>(dir + "/plain", rt::ServerOptions{});
    if (!plain->Start()) {
      error = "redis-server did not start";
      return;
    }
    plain->Cli({"ACL", "SETUSER", "app", "on", ">app-pass", "~*", "+@all"});
    plain->Cli({"ACL", "SETUSER", "noping", "on", ">np-pass", "~*", "+@all", "-ping"});
    ::mkdir((dir + "/tls").c_str(), 0700);
    ::mkdir((dir + "/other").c_str(), 0700);
    if (!rt::MakeTLSFiles(dir + "/tls", tls) || !rt::MakeTLSFiles(dir + "/other", otherTls)) {
      error = "openssl could not make the TLS files";
      return;
    }
    secure = std::make_unique<rt::RedisServer>(dir + "/secure", rt::ServerOptions{.tls = &tls});
    if (!secure->Start()) error = "redis-server with TLS did not start";
  }
  ~Servers() {
    plain.reset();
    secure.reset();
    rt::RemoveAll(dir);
  }
};

class RedisTargets : public ::testing::Test {
 protected:
  static Servers& servers() {
    static Servers s;
    return s;
  }
  void SetUp() override {
    if (!servers().error.empty()) MORVELIN_SKIP_UNLESS_CI(servers().error);
  }
  static types::DbTargetDetails app() {
    return {.DbUserName = "app", .DbHostName = "127.0.0.1", .DbPwd = "app-pass",
            .DbPort = std::to_string(servers().plain->Port())};
  }
  static Result<std::vector<RedisRow>> run(std::string_view command, int maxRows = 10000,
                                           int64_t maxSize = 10485760) {
    return RedisExecuteCommand(redis_utils::Ctx::Background(), app(), command, maxRows, maxSize);
  }
  static std::string cli(const std::vector<std::string>& args) { return servers().plain->Cli(args); }
};

TEST(RedisCommandWords, QuotesGroupAndEmptyWordsAreDropped) {
  struct Case {
    std::string in;
    std::vector<std::string> want;
  } cases[] = {
      {R"(SET k "hello world")", {"SET", "k", "hello world"}},
      {R"(SET k 'it"s' x'')", {"SET", "k", "it\"s", "x"}},
      {"SET  k ''  v", {"SET", "k", "v"}},
      {"GET\tk", {"GET\tk"}},
      {R"(["SET", "k", "a b", ""])", {"SET", "k", "a b", ""}},
      {R"([])", {"[]"}},
      {R"(["SET", 1])", {"[SET,", "1]"}},
      {R"(ECHO "unclosed quote)", {"ECHO", "unclosed quote"}},
      {"   ", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseRedisCommand(c.in), c.want) << c.in;
}

TEST(RedisCommandWords, AnIPv6HostIsBracketed) {
  EXPECT_EQ(redisAddress({.DbHostName = "::1", .DbPort = "6379"}), "[::1]:6379");
  EXPECT_EQ(redisAddress({.DbHostName = "cache.example", .DbPort = "6380"}), "cache.example:6380");
}

TEST_F(RedisTargets, TheJsonAndTheShellFormSendTheSameCommand) {
  ASSERT_EQ(jsonOf(run(R"(SET greeting "hello world")").value()), R"([{"result":"OK"}])");
  EXPECT_EQ(cli({"GET", "greeting"}), "hello world");
  ASSERT_EQ(jsonOf(run(R"(["SET", "greeting", "hello again"])").value()), R"([{"result":"OK"}])");
  EXPECT_EQ(cli({"GET", "greeting"}), "hello again");
  ASSERT_TRUE(run("set filler '' value"));
  EXPECT_EQ(cli({"GET", "filler"}), "value");

  auto empty = run("    ");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Message(), "invalid user payload: empty Redis command");
  EXPECT_TRUE(empty.error().Is(ErrInvalidUserPayload()));
  EXPECT_EQ(run("NOSUCHCOMMAND x").error().Message().rfind("Redis command failed: ERR unknown command", 0), 0u);
}

TEST_F(RedisTargets, RepliesBecomeRows) {
  cli({"DEL", "h", "l"});
  cli({"HSET", "h", "f1", "v1", "f2", "v2"});
  cli({"RPUSH", "l", "f1", "v1", "f2", "v2"});
  struct Case {
    std::string command, want;
  } cases[] = {
      {"hgetall h", R"([{"f1":"v1","f2":"v2"}])"},
      {"LRANGE l 0 -1",
       R"([{"index":0,"value":"f1"},{"index":1,"value":"v1"},{"index":2,"value":"f2"},{"index":3,"value":"v2"}])"},
      {"GET missing-key", R"([{"result":null}])"},
      {"HLEN h", R"([{"result":2}])"},
      {"CONFIG GET maxmemory-policy", R"([{"maxmemory-policy":"noeviction"}])"},
  };
  for (const auto& c : cases) {
    auto rows = run(c.command);
    ASSERT_TRUE(rows) << c.command << ": " << rows.error().Message();
    EXPECT_EQ(jsonOf(*rows), c.want) << c.command;
  }
  EXPECT_TRUE(run("HGETALL nothing").value().empty());
}

TEST(RedisRows, PairModeNeedsAnEvenListOfTextKeys) {
  using R = redis_utils::Reply;
  const R odd{.kind = R::kArray, .elements = {{.kind = R::kString, .str = "a"}, {.kind = R::kString, .str = "1"},
                                              {.kind = R::kString, .str = "b"}}};
  const R intKey{.kind = R::kArray, .elements = {{.kind = R::kInteger, .integer = 7}, {.kind = R::kString, .str = "x"}}};
  EXPECT_EQ(jsonOf(convertRedisResult(odd, true)),
            R"([{"index":0,"value":"a"},{"index":1,"value":"1"},{"index":2,"value":"b"}])");
  EXPECT_EQ(jsonOf(convertRedisResult(intKey, true)), R"([{"index":0,"value":7},{"index":1,"value":"x"}])");
}

TEST_F(RedisTargets, TheLimitsAllowTheirExactValue) {
  cli({"DEL", "l4"});
  cli({"RPUSH", "l4", "a", "b", "c", "d"});
  const auto rows = run("LRANGE l4 0 -1").value();
  int64_t size = 0;
  for (const auto& r : rows) size += static_cast<int64_t>(json::Marshal(r).value().size());
  EXPECT_TRUE(run("LRANGE l4 0 -1", 4, size));
  EXPECT_EQ(run("LRANGE l4 0 -1", 3, size).error().Message(), "result set exceeded maximum of 3 rows");
  EXPECT_EQ(run("LRANGE l4 0 -1", 4, size - 1).error().Message(),
            "result set exceeded maximum size of " + std::to_string(size - 1) + " bytes");
}

TEST_F(RedisTargets, TheUserNameIsSentAndAUserWithoutPingGetsAClient) {
  const auto ctx = redis_utils::Ctx::Background();
  auto d = app();
  auto c = NewRedisClient(ctx, d);
  ASSERT_TRUE(c) << c.error().Message();
  EXPECT_EQ((*c)->Do(ctx, {"ACL", "WHOAMI"}).value().str, "app");
  (*c)->Close();

  d.DbUserName = "noping";
  d.DbPwd = "np-pass";
  auto limited = NewRedisClient(ctx, d);
  ASSERT_TRUE(limited) << limited.error().Message();
  EXPECT_EQ((*limited)->Do(ctx, {"ACL", "WHOAMI"}).value().str, "noping");
  (*limited)->Close();

  d.DbPwd = "wrong-pass-Mv5Tj8Rx3L";
  const std::string err = errorOf(validateRedisTargetAuth(&d));
  EXPECT_TRUE(err.starts_with("WRONGPASS")) << err;
  EXPECT_EQ(err.find("wrong-pass-Mv5Tj8Rx3L"), std::string::npos);
  EXPECT_TRUE(isRedisPingNoPerm(Error("NOPERM User x has no permissions to run the 'PING' command")));
  EXPECT_FALSE(isRedisPingNoPerm(Error("NOPERM this user has no permissions to access the key")));
}

TEST_F(RedisTargets, TlsTrustsTheTargetCertificateOnly) {
  auto pemFile = [](const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  types::DbTargetDetails d{.DbUserName = "default", .DbHostName = "127.0.0.1", .DbPwd = "test-pass",
                           .DbPort = std::to_string(servers().secure->Port()), .SSLConnectionMode = true};
  struct Case {
    std::string name, cert;
    bool ok;
    std::string err;
  } cases[] = {
      {"its CA", urlx::Base64StdEncode(pemFile(servers().tls.ca)), true, ""},
      {"another CA", urlx::Base64StdEncode(pemFile(servers().otherTls.ca)), false, ""},
      {"no certificate", urlx::Base64StdEncode("nothing"), false,
       "NewRedisClient(): failed to parse SSL connection certificate from pem format"},
  };
  for (const auto& c : cases) {
    d.SSLConnectionCertificate = c.cert;
    const std::string err = errorOf(validateRedisTargetAuth(&d));
    EXPECT_EQ(err.empty(), c.ok) << c.name << ": " << err;
    if (!c.err.empty()) { EXPECT_EQ(err, c.err) << c.name; }
  }
  d.SSLConnectionCertificate = "%%%";
  EXPECT_FALSE(errorOf(validateRedisTargetAuth(&d)).empty());
}

TEST(RedisConnectionCheck, FieldsInOrderThenASilentPortFails) {
  EXPECT_EQ(errorOf(validateRedisTargetAuth(nullptr)), "redis target details is required");
  types::DbTargetDetails d;
  const std::pair<std::string*, std::string> steps[] = {{&d.DbHostName, "redis server host is required"},
                                                        {&d.DbPort, "redis server port is required"},
                                                        {&d.DbUserName, "redis username is required"},
                                                        {&d.DbPwd, "redis password is required"}};
  for (const auto& [field, message] : steps) {
    EXPECT_EQ(errorOf(validateRedisTargetAuth(&d)), message);
    *field = "x";
  }
  // A port that accepts connections and never answers.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(listen(fd, 4), 0);
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  d = {.DbUserName = "u", .DbHostName = "127.0.0.1", .DbPwd = "p", .DbPort = std::to_string(ntohs(sa.sin_port))};
  EXPECT_FALSE(errorOf(validateRedisTargetAuth(&d)).empty());
  close(fd);
}

}  // namespace
}  // namespace morvelin::targets
