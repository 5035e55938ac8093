#include "platform/krb5.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/scoped_env.h"
#include "core/testing/open_watch.h"
#include "core/urlx.h"
#include "fake/kdc/test_realm.h"
#include "platform/gss.h"
#include "core/testing/skip.h"

namespace morvelin::platform::krb5 {
namespace {

void Put16(std::string& s, uint16_t v) {
  s += static_cast<char>(v >> 8);
  s += static_cast<char>(v & 0xff);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, static_cast<uint16_t>(v >> 16));
  Put16(s, static_cast<uint16_t>(v & 0xffff));
}
void PutCounted(std::string& s, const std::string& v) {
  Put16(s, static_cast<uint16_t>(v.size()));
  s += v;
}

// A version 0x0502 keytab with one entry per principal (aes256, a fixed key).
std::string Keytab(const std::vector<std::pair<std::string, std::string>>& principals) {
  std::string out("\x05\x02", 2);
  for (const auto& [name, realm] : principals) {
    std::string e;
    Put16(e, 1);
    PutCounted(e, realm);
    PutCounted(e, name);
    Put32(e, 1);           // KRB5_NT_PRINCIPAL
    Put32(e, 1700000000);  // timestamp
    e += '\x01';           // kvno
    Put16(e, 18);          // aes256-cts-hmac-sha1-96
    PutCounted(e, std::string(32, 'k'));
    Put32(out, static_cast<uint32_t>(e.size()));
    out += e;
  }
  return out;
}

// A realm whose KDC is a closed port on this machine: every login fails fast.
const std::string kConf =
    "[libdefaults]\n default_realm = EXAMPLE.TEST\n dns_lookup_kdc = false\n dns_lookup_realm = false\n"
    "[realms]\n EXAMPLE.TEST = {\n  kdc = 127.0.0.1:9\n }\n";

TEST(Krb5Keytab, UnreadableOrEmptyKeytabsFailBeforeAnyLogin) {
  struct Case {
    std::string keytab, prefix;
  };
  for (const auto& c : std::vector<Case>{
           {"not a keytab", "error unmarshaling keytab: "},
           {Keytab({}), "error unmarshaling keytab: the keytab holds no entries"},
       }) {
    auto r = SpnegoTokenFromKeytab({.keytab = c.keytab, .krb5Conf = kConf, .spn = "HTTP/gw.example.test"});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Message().starts_with(c.prefix)) << r.error().Message();
  }
}

TEST(Krb5Keytab, UnreachableKdcFailsTheLoginForEveryEntry) {
  for (bool disableFast : {false, true}) {
    for (std::string user : {"", "svc"}) {
      auto r = SpnegoTokenFromKeytab({.keytab = Keytab({{"a", "EXAMPLE.TEST"}, {"b", "EXAMPLE.TEST"}}),
                                      .krb5Conf = kConf,
                                      .username = user,
                                      .disableFast = disableFast,
                                      .spn = "HTTP/gw.example.test"});
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().Message().starts_with("error login to KDC: ")) << r.error().Message();
    }
  }
}

TEST(Krb5Keytab, ATokenFromAKeytabLoginIsAcceptedByTheService) {
  auto& realm = fake::TestRealm::Shared();
  if (realm.Missing()) MORVELIN_SKIP_UNLESS_CI(realm.Error());
  ASSERT_TRUE(realm.Error().empty()) << realm.Error();
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // The service's own keytab logs in as the service and asks for itself.
  auto token = SpnegoTokenFromKeytab({.keytab = read(realm.Keytab()),
                                      .krb5Conf = read(realm.Krb5Conf()),
                                      .disableFast = true,
                                      .spn = "HTTP/127.0.0.1"});
  ASSERT_TRUE(token) << token.error().Message();
  auto raw = urlx::Base64StdDecode(*token);
  ASSERT_TRUE(raw);
  auto host = gss::NewAcceptor(realm.Keytab());
  ASSERT_TRUE(host) << host.error().Message();
  auto reply = (*host)->Step(*raw);
  ASSERT_TRUE(reply) << reply.error().Message();
  EXPECT_TRUE((*host)->Complete());
  EXPECT_EQ((*host)->Peer(), "HTTP/127.0.0.1@CORP.TEST");
}

// A login with FAST is armored by a ticket of its own: the user's default
// credentials cache (KRB5CCNAME) is never opened, and the service accepts
// the token.
TEST(Krb5Keytab, AFastLoginNeverOpensTheDefaultCache) {
  auto& realm = fake::TestRealm::Shared();
  if (realm.Missing()) MORVELIN_SKIP_UNLESS_CI(realm.Error());
  ASSERT_TRUE(realm.Error().empty()) << realm.Error();
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  std::string dir = (std::filesystem::temp_directory_path() / "krb5-cache-XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  const std::string cache = dir + "/cache";
  std::ofstream(cache) << "the user's own cache";
  morvelin::testing::ScopedEnv ccname("KRB5CCNAME", ("FILE:" + cache).c_str());
  test_env::OpenWatch watch(cache);
  ASSERT_TRUE(watch.Ready());
  auto token = SpnegoTokenFromKeytab({.keytab = read(realm.Keytab()),
                                      .krb5Conf = read(realm.Krb5Conf()),
                                      .disableFast = false,
                                      .spn = "HTTP/127.0.0.1"});
  EXPECT_FALSE(watch.Opened());
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(token) << token.error().Message();
  auto raw = urlx::Base64StdDecode(*token);
  ASSERT_TRUE(raw);
  auto host = gss::NewAcceptor(realm.Keytab());
  ASSERT_TRUE(host) << host.error().Message();
  auto reply = (*host)->Step(*raw);
  ASSERT_TRUE(reply) << reply.error().Message();
  EXPECT_TRUE((*host)->Complete());
  EXPECT_EQ((*host)->Peer(), "HTTP/127.0.0.1@CORP.TEST");
}

}  // namespace
}  // namespace morvelin::platform::krb5
