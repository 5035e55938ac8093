// platform/gss.h as programs use it: this test links no Kerberos engine, so
// every call goes through libmorvelin_krb5.so, opened on first use.
#include <gtest/gtest.h>

#include "fake/kdc/test_realm.h"
#include "platform/gss.h"
#include "core/testing/skip.h"

namespace morvelin::platform::gss {
namespace {

TEST(GssModule, ALoginAndASealedMessageThroughTheModule) {
  auto& realm = fake::TestRealm::Shared();
  if (realm.Missing()) MORVELIN_SKIP_UNLESS_CI(realm.Error());
  ASSERT_TRUE(realm.Error().empty()) << realm.Error();
  auto client = NewInitiator({.krb5ConfPath = realm.Krb5Conf(),
                              .principal = "alice@CORP.TEST",
                              .password = fake::kAlicePassword,
                              .spn = "HTTP/127.0.0.1"});
  ASSERT_TRUE(client) << client.error().Message();
  auto host = NewAcceptor(realm.Keytab());
  ASSERT_TRUE(host) << host.error().Message();
  auto token = (*client)->Step("");
  ASSERT_TRUE(token) << token.error().Message();
  auto reply = (*host)->Step(*token);
  ASSERT_TRUE(reply) << reply.error().Message();
  ASSERT_TRUE((*client)->Step(*reply));
  auto sealed = (*client)->Wrap("hello");
  ASSERT_TRUE(sealed);
  auto plain = (*host)->Unwrap(sealed->first, sealed->second);
  ASSERT_TRUE(plain) << plain.error().Message();
  EXPECT_EQ(*plain, "hello");
}

}  // namespace
}  // namespace morvelin::platform::gss
