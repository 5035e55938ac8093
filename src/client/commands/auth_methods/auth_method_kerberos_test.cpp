#include "client/commands/auth_methods/auth_method_kerberos.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "cli/context.h"
#include "client/commands/auth_methods/auth_method_cert_gcp.h"
#include "client/commands/auth_methods/auth_method_federated.h"
#include "client/commands/auth_methods/auth_method_key_pair.h"

namespace morvelin::commands {
namespace {

// A file named in a relayed command (a gateway running it for a remote
// caller) is refused before it is opened: the caller chose the path.
TEST(AuthMethodFilesInRelayContext, AreRefusedBeforeTheyAreOpened) {
  const std::string path = "/etc/hostname";
  std::ostringstream text;
  cli::Context fctx("", {}, {}, {}, nullptr, &text);
  struct Case {
    const char* name;
    std::function<Result<void>()> preRun;
    std::string err;
  } cases[] = {
      {"kerberos keytab",
       [&] {
         AuthMethodKerberos<false> k;
         k.KeytabPath = path;
         return k.Validate(fctx, true);
       },
       "Files are not availiable in curl context"},
      {"kerberos krb5.conf on update",
       [&] {
         AuthMethodKerberos<true> k;
         k.Krb5ConfPath = path;
         return k.Validate(fctx, true);
       },
       "Files are not availiable in curl context"},
      {"kerberos CA file",
       [&] {
         AuthMethodKerberos<false> k;
         k.KeytabData = "a3Q=";
         k.Krb5ConfData = "c";
         k.LdapUrlAddress = "ldap://x";
         k.LdapAnonymousSearch = true;
         k.LdapCACertFile = path;
         return k.Validate(fctx, true);
       },
       "Files are not availiable in curl context"},
      {"k8s key file",
       [&] {
         AuthMethodKeyPair<keyPairKind::K8s, false> k;
         k.PublicKeyFilePath = path;
         return k.preRun(fctx, true);
       },
       "Files are not availiable in curl context"},
      {"saml metadata file",
       [&] {
         AuthMethodSAML<true> k;
         k.IDPMetadataXMLFilePath = path;
         return k.preRun(fctx, true);
       },
       "Files are not availiable in curl context"},
      {"certificate file",
       [&] {
         AuthMethodCert k;
         k.CertificateFile = path;
         return k.preRun(fctx, true);
       },
       "Files are not availiable in curl context"},
      {"gcp key file",
       [&] {
         AuthMethodGCP<false> k;
         k.Type = "iam";
         k.ServiceAccountCredsFile = path;
         return k.preRun(fctx, true);
       },
       "Files are not availiable in curl context"},
      {"oauth2 certificate with a key-set URL",
       [&] {
         AuthMethodOAuth2<false> k;
         k.JWKeySetURL = "https://k";
         k.CertificateFile = path;
         return k.preRun(fctx, true);
       },
       "files are not available in curl context"},
  };
  for (auto& c : cases) {
    auto r = c.preRun();
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Message(), c.err) << c.name;
  }
}

}  // namespace
}  // namespace morvelin::commands
