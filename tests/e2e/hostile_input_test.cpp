// What a careless or hostile user can hand the program: e-mail addresses of
// tens of thousands of characters, endless streams where files are
// expected, a command that runs out of memory, a folder where the settings
// file belongs. Each ends with a clear error and exit code 1, never a
// crash.
#include <filesystem>

#include "road.h"

namespace morvelin::e2e {
namespace {

using HostileInput = MainRoad;

// Exit code 1 with the expected text on standard error, killed by no signal.
void ExpectRefused(const ProcessResult& r, const std::string& errPart, const std::string& what) {
  EXPECT_EQ(r.exitCode, 1) << what << "\n" << r.err.substr(0, 500);
  EXPECT_NE(r.err.find(errPart), std::string::npos) << what << "\n" << r.err.substr(0, 500);
  EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << what;
}

TEST_F(HostileInput, VeryLongEmailAddressesAreRefusedNotACrash) {
  const std::string address40k = std::string(40000, 'a') + "@x.io";
  const std::string address30k = std::string(29994, 'b') + "@x.io";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases{
      {{"auth-method", "create", "email", "-n", "a", "--email", address40k}, "Email address is not valid\n"},
      {{"share-item", "--item-name", "/s/a", "--action", "start", "-e", address30k},
       "invalid email address: " + address30k + "\n"},
  };
  for (const auto& c : cases) ExpectRefused(Run(c.args), c.err, c.args[0]);
}

// Every file-path flag given an endless stream: refused once the flag's
// limit is passed, without taking in the stream.
TEST_F(HostileInput, FilePathFlagsReadNoMoreThanTheirLimit) {
  const std::string z = "/dev/zero";
  const std::string id = platform_->Access().accessId;
  const std::string keyLimit = "is larger than 4194304 bytes";
  const std::string dataLimit = "is larger than 67108864 bytes";
  const std::string gw = "--gateway-url=http://127.0.0.1:1";
  // The certificate commands take the format from the name.
  const std::string zeroPem = home_.path() + "/zero.pem";
  std::filesystem::create_symlink(z, zeroPem);
  const std::string certPem = home_.path() + "/cert.pem";
  std::ofstream(certPem) << "c";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases{
      {{"auth", "--access-type", "cert", "--access-id", id, "--cert-file-name", z}, keyLimit},
      {{"auth", "--access-type", "cert", "--access-id", id, "--cert-data", "Y2VydA==", "--key-file-name", z},
       keyLimit},
      {{"auth", "--access-type", "kerberos", "--access-id", id, gw, "--keytab-file-path", z,
        "--krb5conf-file-data", "Yw=="},
       keyLimit},
      {{"auth", "--access-type", "kerberos", "--access-id", id, gw, "--keytab-file-data", "Yw==",
        "--krb5conf-file-path", z},
       keyLimit},
      {{"auth-method", "create", "cert", "-n", "/c", "-u", "cn", "--certificate-file-name", z}, keyLimit},
      {{"auth-method", "create", "gcp", "-n", "/g", "--type", "IAM", "--audience", "a",
        "--service-account-creds-file", z},
       keyLimit},
      {{"auth-method", "create", "saml", "-n", "/s", "-u", "e", "--idp-metadata-xml-file-path", z}, keyLimit},
      {{"auth-method", "create", "oauth2", "-n", "/j", "-u", "e", "--jwks-json-file", z}, keyLimit},
      {{"auth-method", "create", "oauth2", "-n", "/j", "-u", "e", "--jwks-uri", "https://idp/keys", "--cert", z},
       keyLimit},
      {{"auth-method", "create", "kerberos", "-n", "/k", "--ldap-url", "ldap://x", "--keytab-file-path", z,
        "--krb5conf-file-data", "c"},
       keyLimit},
      {{"auth-method", "create", "kerberos", "-n", "/k", "--ldap-url", "ldap://x", "--keytab-file-data", "Yw==",
        "--krb5conf-file-path", z},
       keyLimit},
      {{"auth-method", "create", "kerberos", "-n", "/k", "--ldap-url", "ldap://x", "--keytab-file-data", "Yw==",
        "--krb5conf-file-data", "Yw==", "--bind-dn", "cn=x", "--ldap-ca-cert-file-name", z},
       keyLimit},
      {{"auth-method", "create", "k8s", "-n", "/k8", "--public-key-file-path", z}, keyLimit},
      {{"auth-method", "create", "ldap", "-n", "/l", "--public-key-file-path", z}, keyLimit},
      {{"create-certificate", "-n", "/cert", "-c", zeroPem}, keyLimit},
      {{"create-certificate", "-n", "/cert", "-c", certPem, "-p", zeroPem}, keyLimit},
      {{"get-cert-challenge", "--access-id", id, "--cert-file-name", z}, keyLimit},
      {{"get-pki-certificate", "-c", "/pki", "-k", z}, keyLimit},
      {{"get-pki-certificate", "-c", "/pki", "--csr-file-path", z}, keyLimit},
      {{"get-pki-certificate", "-c", "/pki", "--csr-data-base64", "Yw==", "--extra-extensions-file-path", z},
       keyLimit},
      {{"get-ssh-certificate", "-s", "u", "-c", "/ssh", "-p", z}, keyLimit},
      {{"create-classic-key", "-n", "/ck", "-a", "RSA2048", "-p", z}, keyLimit},
      {{"create-classic-key", "-n", "/ck", "-a", "RSA2048", "-c", z}, keyLimit},
      {{"update-classic-key-certificate", "-n", "/ck", "-c", z}, keyLimit},
      {{"upload-rsa", "-n", "/k", "-a", "RSA2048", "-p", z}, keyLimit},
      {{"upload-pkcs12", "-n", "/k", "--in", z, "--passphrase", "x"}, keyLimit},
      {{"create-pki-cert-issuer", "-n", "/pi", "--ttl", "30d", "--allowed-extra-extensions-file-path", z},
       keyLimit},
      {{"set-role-rule", "--role-name", "r", "-f", z}, keyLimit},
      {{"update-item", "-n", "/it", "-c", z}, keyLimit},
      {{"create-key", "-n", "/key", "-a", "RSA2048", "--generate-self-signed-certificate", "true",
        "--certificate-ttl", "10", "--conf-file-path", z},
       keyLimit},
      {{"file-item", "create", "-n", "/f", "-f", z}, "file is larger than the allowed limit of 10485760 bytes\n"},
      {{"create-group", "-n", "g", "-g", "a", "-f", z}, keyLimit},
      {{"create-oidc-app", "-n", "o", "-f", z}, keyLimit},
      {{"encrypt", "-k", "k", "-i", z}, dataLimit},
      {{"decrypt", "-k", "k", "-i", z}, dataLimit},
      {{"encrypt-gpg", "-k", "k", "-i", z}, dataLimit},
      {{"hmac", "-k", "k", "-i", z}, dataLimit},
      {{"encrypt-batch", "--batch-data-file-path", z}, dataLimit},
  };
  for (const auto& c : cases) {
    std::string what;
    for (const auto& a : c.args) what += a + " ";
    ExpectRefused(Run(c.args), c.err, what);
  }
}

// A command that runs out of memory under a lowered address-space limit
// ends with an error and 1, not with the run-time's abort. Not built in the
// sanitizers' trees: their programs map terabytes of shadow memory at the
// start, and no address-space limit leaves them room to run at all.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST_F(HostileInput, RunningOutOfMemoryIsAnErrorNotAnAbort) {
  ProcessOptions o = Options();
  o.timeoutSeconds = 120;
  auto r = RunProcess("/bin/sh",
                      {"-c", "ulimit -v 1500000 && exec \"$@\"", "sh", MorvelinBinary(), "import-passwords", "-p",
                       "/dev/zero"},
                      o);
  EXPECT_EQ(r.exitCode, 1) << r.err.substr(0, 500);
  EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << r.err.substr(0, 500);
  EXPECT_FALSE(r.err.empty());
}
#endif

TEST_F(HostileInput, SettingsFolderStopsTheRunAsAnUnreadableFile) {
  const std::string settings = home_.path() + "/.morvelin/settings";
  std::filesystem::remove(settings);
  std::filesystem::create_directory(settings);
  const std::string expected =
      "Unable to read settings file. Error: open " + settings + ": not a regular file\n";
  auto r = Run({"get-secret-value", "--name", "/x"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, expected);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(std::filesystem::is_directory(settings));
}

}  // namespace
}  // namespace morvelin::e2e
