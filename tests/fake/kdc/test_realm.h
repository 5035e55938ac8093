// A throwaway Kerberos realm for tests: its own krb5.conf and kdc.conf in a
// temporary folder (reached through KRB5_CONFIG and KRB5_KDC_PROFILE by the
// realm's tools only; this process's environment is left alone), a database
// made with kdb5_util, principals added with kadmin.local, and krb5kdc on a
// free 127.0.0.1 port, stopped by its pid. Every principal needs
// pre-authentication, as directory-backed realms do.
//
//   static auto& realm = fake::TestRealm::Shared();
//   if (realm.Missing()) GTEST_SKIP() << realm.Error();
//   ASSERT_TRUE(realm.Error().empty()) << realm.Error();
//   ... KrbConfigPath = realm.Krb5Conf(), user "alice@corp.test", password fake::kAlicePassword,
//   ... host keytab realm.Keytab() for "HTTP/127.0.0.1"
#pragma once

#include <string>
#include <vector>

namespace morvelin::fake {

// The password of the realm's user "alice" by default: random-looking, so
// that a test finding it nowhere cannot miss it by chance.
inline constexpr const char* kAlicePassword = "s3cret-Nh5Tw2Qk8L";

struct TestRealmOptions {
  std::string realm = "CORP.TEST";
  // name, password
  std::vector<std::pair<std::string, std::string>> users = {{"alice", kAlicePassword}};
  // Service principals whose keys go to Keytab().
  std::vector<std::string> services = {"HTTP/127.0.0.1"};
};

class TestRealm {
 public:
  explicit TestRealm(TestRealmOptions opts = {});
  ~TestRealm();
  TestRealm(const TestRealm&) = delete;
  TestRealm& operator=(const TestRealm&) = delete;

  // One realm with the default options for the whole test program.
  static TestRealm& Shared();

  // True when krb5kdc is not installed: the caller skips.
  bool Missing() const { return missing_; }
  // Why the realm is not up; empty when it is.
  const std::string& Error() const { return error_; }
  const std::string& Realm() const { return opts_.realm; }
  // krb5.conf naming this realm's KDC.
  std::string Krb5Conf() const { return dir_ + "/krb5.conf"; }
  // The keys of the service principals.
  std::string Keytab() const { return dir_ + "/services.keytab"; }
  int Port() const { return port_; }
  // A krb5.conf for the same realm whose KDC port has nothing behind it.
  std::string UnreachableKrb5Conf() const { return dir_ + "/unreachable-krb5.conf"; }

 private:
  bool Setup();
  std::string Tool(const std::string& tool, const std::string& args) const;

  TestRealmOptions opts_;
  std::string dir_, error_;
  bool missing_ = false;
  int port_ = 0;
  int pid_ = -1;
};

}  // namespace morvelin::fake
