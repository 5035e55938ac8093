// Test fixture: a real slapd for the whole test program, configured in a
// temporary folder (mdb, core/cosine/inetorgperson/nis schemas plus a small
// Active Directory-like schema, a root DN, ldap and ldaps on free 127.0.0.1
// ports with a certificate from a test CA), loaded with a small tree,
// started in the foreground and stopped by its pid. Header-only; tests only.
//
// Tree under dc=corp,dc=com:
//   cn=admin                      the root DN (password "adminpw-Lv8Kq2Dy6J")
//   ou=people: uid=alice (two mails, in Admins and devs), uid=bob (no mail),
//              uid=a*b and uid=axxb (escaping), uid=dup twice (here and in
//              ou=more), uid=carol (AD-style, unicodePwd of "carolpw")
//   ou=strict: uid=dave (AD-style; adding a second unicodePwd value breaks a
//              count constraint: result code 19)
//   ou=groups: cn=Admins (groupOfNames, businessCategory naming it),
//              cn=devs (posixGroup with memberUid)
//   ou=computers: cn=PC1 (all attributes), cn=PC2 (no operatingSystem)
//   ou=fleet: ou=Servers/ou=Web: WEB1, WEB2 (Windows Server), OLD (windows
//              10); ou=Servers: NONAME (no dNSHostName); ou=R/D: LAB1 (no
//              operatingSystem); ou=staff: binder (a bind account, password
//              "binderpw-Wj4Sd8Nc2T"), erin (givenName "R/D*", in groups Ops and Web),
//              frank (no givenName, in Web)
//   ou=farm: ou=Rack: N0 ... N1099 (Ubuntu, n<i>.farm.corp.com), more than
//              a page of a listing
//   cn=Schema,cn=Configuration: attributeSchema entries for objectGUID,
//              department, givenName and memberOf; the root DSE names it in schemaNamingContext.
// Slapd::Large() is a server of its own holding only dc=corp,dc=com and
// ou=bulk: B0 ... B59999 (computers, b<i>.bulk.corp.com, Ubuntu), a
// directory larger than a listing's count of entries ever was.
// ACL: unicodePwd may not be replaced by its owner, only deleted and added
// value by value (result code 50 for a replace).
#pragma once

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "infra/pki_utils/test_certs_testing.h"
#include "infra/redis_utils/testing/redis_server.h"
#include "infra/utils/utils.h"
#include "remote/ldap/client.h"
#include "core/testing/local_server.h"

namespace morvelin::remote::ldap::testing {

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline bool PortAnswers(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(static_cast<uint16_t>(port));
  bool up = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  close(fd);
  return up;
}

// The UTF-16LE bytes of a quoted password, as a test expects them.
inline std::string Utf16Quoted(const std::string& ascii) {
  std::string out;
  for (char c : "\"" + ascii + "\"") {
    out += c;
    out += '\0';
  }
  return out;
}

inline std::string Base64(const std::string& s) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < s.size(); i += 3) {
    uint32_t v = (uint8_t(s[i]) << 16) | (uint8_t(s[i + 1]) << 8) | uint8_t(s[i + 2]);
    out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], k[v & 63]};
  }
  if (i + 1 == s.size()) {
    uint32_t v = uint8_t(s[i]) << 16;
    out += {k[v >> 18], k[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == s.size()) {
    uint32_t v = (uint8_t(s[i]) << 16) | (uint8_t(s[i + 1]) << 8);
    out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], '='};
  }
  return out;
}

class Slapd {
 public:
  static Slapd& Get() {
    static Slapd s(false);
    return s;
  }
  // A second server whose ldaps accepts only TLS 1.2 with ChaCha20-Poly1305,
  // none of the strict profile's suites.
  static Slapd& ChaChaOnly() {
    static Slapd s(true);
    return s;
  }
  static constexpr int kBulkComputers = 60000;
  static Slapd& Large() {
    static Slapd s(false, kBulkComputers);
    return s;
  }
  std::string error;
  int ldapPort = 0, ldapsPort = 0;
  std::string caPem;
  std::string dir() const { return dir_.path(); }
  std::string ldapUrl() const { return "ldap://127.0.0.1:" + std::to_string(ldapPort); }
  std::string ldapsUrl() const { return "ldaps://127.0.0.1:" + std::to_string(ldapsPort); }

  // ldapsearch as the root DN, LDIF out.
  std::string Search(const std::string& base, const std::string& filter, const std::string& attrs = "") const {
    auto [out, rc] = pki_testing::RunCommand("ldapsearch -LLL -o ldif-wrap=no -x -H " + ldapUrl() +
                                             " -D cn=admin,dc=corp,dc=com -w adminpw-Lv8Kq2Dy6J -b '" + base + "' '" + filter +
                                             "' " + attrs);
    return out;
  }
  // ldapmodify as the root DN.
  std::pair<std::string, int> Modify(const std::string& ldif) const {
    std::string path = dir() + "/mod.ldif";
    std::ofstream(path) << ldif;
    return pki_testing::RunCommand("ldapmodify -x -H " + ldapUrl() + " -D cn=admin,dc=corp,dc=com -w adminpw-Lv8Kq2Dy6J -f " +
                                   path);
  }

  ~Slapd() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

 private:
  explicit Slapd(bool chachaOnly, int bulkComputers = 0) {
    // Trace lines carry the run id; keep its file in the fixture's folder.
    utils::GetUUIDAt(dir() + "/uuid.txt");
    const std::string d = dir();
    // The server is reached as 127.0.0.1 (libldap checks "localhost" against
    // the machine's own name), so its certificate names that address.
    redis_testing::TLSFiles tls;
    if (!redis_testing::MakeTLSFiles(d, tls)) {
      error = "openssl could not make the test certificates";
      return;
    }
    caPem = ReadText(d + "/ca.pem");
    auto [o0, r0] = pki_testing::RunCommand("sed \"s/NAME ( 'givenName' 'gn' )/NAME 'givenName'/\" "
                                            "/etc/ldap/schema/core.schema > " + d + "/core.schema");
    dir_.Write("ad.schema", kAdSchema);
    dir_.Write("rootdse.ldif", "dn:\nschemaNamingContext: CN=Schema,CN=Configuration,DC=corp,DC=com\n");
    std::string conf = "include " + d + "/core.schema\ninclude /etc/ldap/schema/cosine.schema\n"
                       "include /etc/ldap/schema/inetorgperson.schema\ninclude /etc/ldap/schema/nis.schema\n"
                       "include " + d + "/ad.schema\n"
                       "modulepath /usr/lib/ldap\nmoduleload back_mdb\nmoduleload constraint\n"
                       "pidfile " + d + "/slapd.pid\n"
                       "rootDSE " + d + "/rootdse.ldif\n"
                       "TLSCACertificateFile " + d + "/ca.pem\nTLSCertificateFile " + d + "/server.pem\n"
                       "TLSCertificateKeyFile " + d + "/server.key\n" +
                       (chachaOnly ? "TLSCipherSuite NONE:+VERS-TLS1.2:+CHACHA20-POLY1305:+AEAD:+ECDHE-ECDSA:"
                                     "+SIGN-ALL:+GROUP-ALL:+COMP-NULL\n"
                                   : "") +
                       // slapadd indexes on two threads: the large tree loads
                       // in a few seconds.
                       "tool-threads 2\n"
                       "database mdb\nmaxsize " + (bulkComputers > 0 ? "1073741824" : "16777216") +
                       "\nsuffix dc=corp,dc=com\nrootdn cn=admin,dc=corp,dc=com\n"
                       "rootpw adminpw-Lv8Kq2Dy6J\ndirectory " + d + "/db\n"
                       "index objectClass eq\n"
                       "access to dn.base=\"\" by * read\n"
                       "access to attrs=unicodePwd val.regex=\".*\" by self write by * break\n"
                       "access to attrs=unicodePwd by self =a by users read\n"
                       "access to attrs=userPassword by self write by anonymous auth by * none\n"
                       "access to * by self write by users read by anonymous read\n"
                       "overlay constraint\n"
                       "constraint_attribute unicodePwd count 1 restrict=\"ldap:///ou=strict,dc=corp,dc=com??sub\"\n";
    dir_.Write("slapd.conf", conf);
    dir_.Write("data.ldif", bulkComputers > 0 ? Bulk(bulkComputers) : Data());
    std::filesystem::create_directories(d + "/db");
    auto [out, rc] = pki_testing::RunCommand("slapadd -q -f " + d + "/slapd.conf -l " + d + "/data.ldif");
    if (rc != 0) {
      error = "slapadd failed: " + out;
      return;
    }
    // A port found free can be taken by another test before slapd binds it:
    // slapd then exits, and it is started again on other ports.
    for (int attempt = 0; attempt < 3; attempt++) {
      ldapPort = redis_testing::FreePort();
      ldapsPort = redis_testing::FreePort();
      std::string urls = "ldap://127.0.0.1:" + std::to_string(ldapPort) + "/ ldaps://127.0.0.1:" +
                         std::to_string(ldapsPort) + "/";
      pid_ = local_server::ForkTiedToTest();
      if (pid_ == 0) {
        execl("/usr/sbin/slapd", "slapd", "-d", "0", "-f", (d + "/slapd.conf").c_str(), "-h", urls.c_str(), nullptr);
        _exit(127);
      }
      if (pid_ < 0) break;
      // Up to 15 s: a loaded machine running the whole suite starts it slowly.
      for (int i = 0; i < 750; i++) {
        if (PortAnswers(ldapPort) && PortAnswers(ldapsPort)) return;
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (waitpid(pid_, nullptr, WNOHANG) == 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
      }
      pid_ = -1;
    }
    error = "slapd did not start";
  }

  static std::string Data() {
    std::string carolPwd = Base64(Utf16Quoted("carolpw"));
    std::string davePwd = Base64(Utf16Quoted("davepw"));
    return R"(dn: dc=corp,dc=com
objectClass: dcObject
objectClass: organization
dc: corp
o: corp

dn: ou=people,dc=corp,dc=com
objectClass: organizationalUnit
ou: people

dn: ou=more,ou=people,dc=corp,dc=com
objectClass: organizationalUnit
ou: more

dn: ou=strict,dc=corp,dc=com
objectClass: organizationalUnit
ou: strict

dn: ou=groups,dc=corp,dc=com
objectClass: organizationalUnit
ou: groups

dn: ou=computers,dc=corp,dc=com
objectClass: organizationalUnit
ou: computers

dn: uid=bob,ou=people,dc=corp,dc=com
objectClass: inetOrgPerson
uid: bob
cn: Bob Jones
sn: Jones
userPassword: bobpw

dn: uid=alice,ou=people,dc=corp,dc=com
objectClass: inetOrgPerson
objectClass: adUser
uid: alice
cn: Alice Smith
sn: Smith
givenName: Alice
mail: alice@corp.com
mail: alice.smith@corp.com
userPassword: alicepw-Px5Bw9Rg3N
sAMAccountName: alice
sAMAccountType: 805306368
userPrincipalName: alice.s@corp.com
msDS-PrincipalName: CORP\alice
memberOf: CN=Admins,ou=groups,dc=corp,dc=com
memberOf: cn=devs,ou=groups,dc=corp,dc=com
manager: uid=bob,ou=people,dc=corp,dc=com

dn: uid=a*b,ou=people,dc=corp,dc=com
objectClass: inetOrgPerson
uid: a*b
cn: star
sn: star
userPassword: starpw

dn: uid=axxb,ou=people,dc=corp,dc=com
objectClass: inetOrgPerson
uid: axxb
cn: axxb
sn: axxb

dn: uid=dup,ou=people,dc=corp,dc=com
objectClass: inetOrgPerson
uid: dup
cn: dup one
sn: dup

dn: uid=dup,ou=more,ou=people,dc=corp,dc=com
objectClass: inetOrgPerson
uid: dup
cn: dup two
sn: dup

dn: uid=carol,ou=people,dc=corp,dc=com
objectClass: inetOrgPerson
objectClass: adUser
uid: carol
cn: carol
sn: carol
userPassword: carolpw
sAMAccountName: carol
sAMAccountType: 805306368
unicodePwd:: )" + carolPwd + R"(

dn: uid=dave,ou=strict,dc=corp,dc=com
objectClass: inetOrgPerson
objectClass: adUser
uid: dave
cn: dave
sn: dave
userPassword: davepw
unicodePwd:: )" + davePwd + R"(

dn: cn=Admins,ou=groups,dc=corp,dc=com
objectClass: groupOfNames
cn: Admins
businessCategory: CN=Administrators,OU=Named,DC=corp,DC=com
member: uid=alice,ou=people,dc=corp,dc=com

dn: cn=devs,ou=groups,dc=corp,dc=com
objectClass: posixGroup
cn: devs
gidNumber: 1000
memberUid: alice

dn: cn=PC1,ou=computers,dc=corp,dc=com
objectClass: computer
cn: PC1
sAMAccountType: 805306369
givenName: pc one
dNSHostName: pc1.corp.com
operatingSystem: Linux

dn: cn=PC2,ou=computers,dc=corp,dc=com
objectClass: computer
cn: PC2
sAMAccountType: 805306369
dNSHostName: pc2.corp.com

dn: ou=fleet,dc=corp,dc=com
objectClass: organizationalUnit
ou: fleet

dn: ou=Servers,ou=fleet,dc=corp,dc=com
objectClass: organizationalUnit
ou: Servers

dn: ou=Web,ou=Servers,ou=fleet,dc=corp,dc=com
objectClass: organizationalUnit
ou: Web

dn: ou=R/D,ou=fleet,dc=corp,dc=com
objectClass: organizationalUnit
ou: R/D

dn: cn=WEB1,ou=Web,ou=Servers,ou=fleet,dc=corp,dc=com
objectClass: computer
cn: WEB1
sAMAccountType: 805306369
dNSHostName: web1.corp.com
operatingSystem: Windows Server 2019

dn: cn=WEB2,ou=Web,ou=Servers,ou=fleet,dc=corp,dc=com
objectClass: computer
cn: WEB2
sAMAccountType: 805306369
dNSHostName: web2.corp.com
operatingSystem: Windows Server 2022

dn: cn=OLD,ou=Web,ou=Servers,ou=fleet,dc=corp,dc=com
objectClass: computer
cn: OLD
sAMAccountType: 805306369
dNSHostName: old.corp.com
operatingSystem: windows 10

dn: cn=NONAME,ou=Servers,ou=fleet,dc=corp,dc=com
objectClass: computer
cn: NONAME
sAMAccountType: 805306369
operatingSystem: Windows Server 2019

dn: cn=LAB1,ou=R/D,ou=fleet,dc=corp,dc=com
objectClass: computer
cn: LAB1
sAMAccountType: 805306369
dNSHostName: lab1.corp.com

dn: ou=staff,ou=fleet,dc=corp,dc=com
objectClass: organizationalUnit
ou: staff

dn: cn=binder,ou=staff,ou=fleet,dc=corp,dc=com
objectClass: user
cn: binder
userPassword: binderpw-Wj4Sd8Nc2T
sAMAccountName: binder
sAMAccountType: 805306368
msDS-PrincipalName: CORP\binder

dn: cn=erin,ou=staff,ou=fleet,dc=corp,dc=com
objectClass: user
cn: erin
sAMAccountName: erin
sAMAccountType: 805306368
msDS-PrincipalName: CORP\erin
givenName: R/D*
memberOf: CN=Ops,ou=staff,ou=fleet,dc=corp,dc=com
memberOf: CN=Web,ou=staff,ou=fleet,dc=corp,dc=com

dn: cn=frank,ou=staff,ou=fleet,dc=corp,dc=com
objectClass: user
cn: frank
sAMAccountName: frank
sAMAccountType: 805306368
memberOf: CN=Web,ou=staff,ou=fleet,dc=corp,dc=com

dn: cn=Configuration,dc=corp,dc=com
objectClass: organizationalRole
cn: Configuration

dn: cn=Schema,cn=Configuration,dc=corp,dc=com
objectClass: organizationalRole
cn: Schema

dn: cn=Object-Guid,cn=Schema,cn=Configuration,dc=corp,dc=com
objectClass: attributeSchema
cn: Object-Guid
lDAPDisplayName: objectGUID
isSingleValued: TRUE
attributeSyntax: 2.5.5.10

dn: cn=Given-Name,cn=Schema,cn=Configuration,dc=corp,dc=com
objectClass: attributeSchema
cn: Given-Name
lDAPDisplayName: givenName
isSingleValued: TRUE
attributeSyntax: 2.5.5.12

dn: cn=Department,cn=Schema,cn=Configuration,dc=corp,dc=com
objectClass: attributeSchema
cn: Department
lDAPDisplayName: department
isSingleValued: TRUE
attributeSyntax: 2.5.5.12

dn: cn=Is-Member-Of-DL,cn=Schema,cn=Configuration,dc=corp,dc=com
objectClass: attributeSchema
cn: Is-Member-Of-DL
lDAPDisplayName: memberOf
isSingleValued: FALSE
attributeSyntax: 2.5.5.1
)" + Farm();
  }

  // Enough computers that a listing takes more than one page.
  static constexpr int kFarmComputers = 1100;
  static std::string Farm() {
    std::string out = "\ndn: ou=farm,dc=corp,dc=com\nobjectClass: organizationalUnit\nou: farm\n"
                      "\ndn: ou=Rack,ou=farm,dc=corp,dc=com\nobjectClass: organizationalUnit\nou: Rack\n";
    for (int i = 0; i < kFarmComputers; i++) {
      const std::string n = "N" + std::to_string(i);
      out += "\ndn: cn=" + n + ",ou=Rack,ou=farm,dc=corp,dc=com\nobjectClass: computer\ncn: " + n +
             "\nsAMAccountType: 805306369\ndNSHostName: " + "n" + std::to_string(i) +
             ".farm.corp.com\noperatingSystem: Ubuntu\n";
    }
    return out;
  }

  static std::string Bulk(int computers) {
    std::string out = "dn: dc=corp,dc=com\nobjectClass: dcObject\nobjectClass: organization\ndc: corp\no: corp\n"
                      "\ndn: ou=bulk,dc=corp,dc=com\nobjectClass: organizationalUnit\nou: bulk\n";
    out.reserve(size_t(computers) * 160);
    for (int i = 0; i < computers; i++) {
      const std::string n = std::to_string(i);
      out += "\ndn: cn=B" + n + ",ou=bulk,dc=corp,dc=com\nobjectClass: computer\ncn: B" + n +
             "\nsAMAccountType: 805306369\ndNSHostName: b" + n + ".bulk.corp.com\noperatingSystem: Ubuntu\n";
    }
    return out;
  }

  static constexpr const char* kAdSchema = R"(
attributetype ( 1.3.6.1.4.1.55555.1.1 NAME 'sAMAccountName' EQUALITY caseIgnoreMatch SUBSTR caseIgnoreSubstringsMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 SINGLE-VALUE )
attributetype ( 1.3.6.1.4.1.55555.1.2 NAME 'sAMAccountType' EQUALITY integerMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.27 SINGLE-VALUE )
attributetype ( 1.3.6.1.4.1.55555.1.3 NAME 'userPrincipalName' EQUALITY caseIgnoreMatch SUBSTR caseIgnoreSubstringsMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 SINGLE-VALUE )
attributetype ( 1.3.6.1.4.1.55555.1.4 NAME 'unicodePwd' EQUALITY octetStringMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.40 )
attributetype ( 1.3.6.1.4.1.55555.1.5 NAME 'memberOf' EQUALITY distinguishedNameMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.12 )
attributetype ( 1.3.6.1.4.1.55555.1.6 NAME 'msDS-PrincipalName' EQUALITY caseIgnoreMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 SINGLE-VALUE )
attributetype ( 1.3.6.1.4.1.55555.1.7 NAME 'userAccountControl' EQUALITY integerMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.27 SINGLE-VALUE )
attributetype ( 1.3.6.1.4.1.55555.1.8 NAME 'lDAPDisplayName' EQUALITY caseIgnoreMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 SINGLE-VALUE )
attributetype ( 1.3.6.1.4.1.55555.1.9 NAME 'isSingleValued' EQUALITY booleanMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.7 SINGLE-VALUE )
attributetype ( 1.3.6.1.4.1.55555.1.10 NAME 'attributeSyntax' EQUALITY caseIgnoreMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 SINGLE-VALUE )
attributetype ( 1.3.6.1.4.1.55555.1.11 NAME 'dNSHostName' EQUALITY caseIgnoreMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 SINGLE-VALUE )
attributetype ( 1.3.6.1.4.1.55555.1.12 NAME 'operatingSystem' EQUALITY caseIgnoreMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 SINGLE-VALUE )
attributetype ( 1.3.6.1.4.1.55555.1.13 NAME 'schemaNamingContext' EQUALITY distinguishedNameMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.12 SINGLE-VALUE )
objectclass ( 1.3.6.1.4.1.55555.2.1 NAME 'adUser' AUXILIARY MAY ( sAMAccountName $ sAMAccountType $ userPrincipalName $ unicodePwd $ memberOf $ msDS-PrincipalName $ userAccountControl ) )
objectclass ( 1.3.6.1.4.1.55555.2.2 NAME 'user' SUP top STRUCTURAL MUST cn MAY ( sAMAccountName $ sAMAccountType $ userPrincipalName $ unicodePwd $ memberOf $ msDS-PrincipalName $ userAccountControl $ givenName $ sn $ mail $ uid $ dNSHostName $ operatingSystem $ userPassword ) )
objectclass ( 1.3.6.1.4.1.55555.2.3 NAME 'computer' SUP user STRUCTURAL )
objectclass ( 1.3.6.1.4.1.55555.2.4 NAME 'attributeSchema' SUP top STRUCTURAL MUST cn MAY ( lDAPDisplayName $ isSingleValued $ attributeSyntax ) )
)";

  pki_testing::TempDir dir_;
  pid_t pid_ = -1;
};

// The directory as its administrator sees it, with the group look-up set.
inline Config AdminConfig() {
  Config c;
  c.Url = Slapd::Get().ldapUrl();
  c.BindDn = "cn=admin,dc=corp,dc=com";
  c.BindPass = "adminpw-Lv8Kq2Dy6J";
  c.UserDn = "ou=people,dc=corp,dc=com";
  c.UserAttr = "uid";
  c.GroupDn = "ou=groups,dc=corp,dc=com";
  c.GroupAttr = "businessCategory";
  c.GroupFilter = "(|(memberUid={{.Username}})(member={{ .UserDN }}))";
  return c;
}

}  // namespace morvelin::remote::ldap::testing
