/*
 * Runs the HANA target check against a fake server on the loopback address, comparing error texts
 * and the server's counters. hanaTarget builds a target with the fake's own login; the later tests
 * each change one thing: the password, the number of pings answered or the connection type.
 */
#include <gtest/gtest.h>

#include "fake/hana/hana_server.h"
#include "targets/db_connections.h"
#include "targets/validate_params.h"

namespace morvelin::targets {
namespace {

namespace st = sqldb::testing;

// Success reads as "", so a failed comparison prints the error's text.
std::string errorOf(const Result<void>& r) { return r ? "" : r.error().Message(); }

Details hanaTarget(const st::FakeHana& server, std::string password = st::kHanaPassword) {
  Details d;
  d.DbTargetDetails = types::DbTargetDetails{};
  d.DbTargetDetails->DbHostName = "127.0.0.1";
  d.DbTargetDetails->DbPort = server.Port();
  d.DbTargetDetails->DbUserName = st::kHanaUser;
  d.DbTargetDetails->DbPwd = std::move(password);
  d.DbTargetDetails->DbName = "HDB";
  return d;
}

TEST(HanaTargets, LiveCheckLogsInAndPings) {
  st::FakeHana server;
  Details d = hanaTarget(server);
  EXPECT_EQ(errorOf(validateTargetByType("hanadb", &d, false)), "");
  EXPECT_GE(server.authenticated, 1);
  EXPECT_GE(server.pings, 2);  // the handle's own proof, then the builder's ping
}

TEST(HanaTargets, WrongPasswordFailsAsNoConnectionWithoutShowingIt) {
  st::FakeHana server;
  Details d = hanaTarget(server, "not-the-password;}");
  const std::string err = errorOf(validateTargetByType("hanadb", &d, false));
  // The login fails while the handle is being made, before the connector's ping, hence this
  // prefix.
  EXPECT_TRUE(err.starts_with("hanadb: could not get a connection: ")) << err;
  // Only the part before ";}" is searched for, so a leak is found even if those characters were
  // escaped.
  EXPECT_EQ(err.find("not-the-password"), std::string::npos) << err;
  EXPECT_EQ(server.authenticated, 0);
}

TEST(HanaTargets, FailedPingFailsAsNotEstablished) {
  st::FakeHana server;
  server.pingsAnswered = 1;  // the handle's proof passes, the builder's ping does not
  // The temporary target lives until the end of this statement, long enough for the reference
  // passed in.
  auto db = HanaDbConnectionFromTarget(*hanaTarget(server).DbTargetDetails);
  ASSERT_FALSE(db);
  EXPECT_TRUE(db.error().Message().starts_with("hanadb: could not establish a connection: ")) << db.error().Message();
}

TEST(HanaTargets, ParentTargetOpensNothing) {
  st::FakeHana server;
  Details d = hanaTarget(server);
  d.DbTargetDetails->ConnectionType = types::TargetAuthType("parent_target");
  EXPECT_EQ(errorOf(validateTargetByType("hanadb", &d, false)), "");
  // No connection at all shows that the check was skipped, not that it passed.
  EXPECT_EQ(server.connections, 0);
}

}  // namespace
}  // namespace morvelin::targets
