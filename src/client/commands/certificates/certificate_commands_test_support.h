// The stand-in platform of the certificate command tests and the helpers
// they share (included by certificate_commands_test.cpp and
// certificate_values_test.cpp only).
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/commands/certificates/certificate_challenges.h"
#include "client/commands/certificates/certificate_items.h"
#include "client/commands/certificates/certificate_renewal.h"
#include "core/scoped_env.h"
#include "client/commands/certificates/get_certificate_value.h"
#include "client/commands/certificates/get_kube_exec_creds.h"
#include "client/commands/certificates/get_pki_certificate.h"
#include "client/commands/common/get_ssh_certificate.h"
#include "client/commands/common/items_read_test_support.h"
#include "client/commands/common/proactive_cache_test_support.h"
#include "client/config/paths.h"
#include "core/json.h"
#include "core/testing/scratch_dir.h"
#include "core/urlx.h"
#include "fake/fake_server.h"
#include "sdk/internal/cert_download.h"

namespace morvelin::commands::testing {

inline std::string ReadAll(const std::string& path) {
  // Binary mode keeps the bytes as they are, which matters for DER and PKCS#12 files. A file that
  // cannot be opened gives "", not an error.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline int Mode(const std::string& path) {
  struct stat st {};
  // No real mode is -1, so a missing file fails a comparison with 0600 instead of passing by
  // chance.
  if (stat(path.c_str(), &st) != 0) return -1;
  // The mask drops the file type bits and keeps the permission, set-ID and sticky bits, so a
  // regular file with mode 0600 compares equal to 0600.
  return static_cast<int>(st.st_mode & 07777);
}

// The text members of a JSON object.
inline std::map<std::string, std::string> JsonTexts(const std::string& text) {
  std::map<std::string, std::string> out;
  auto any = json::ParseAny(text);
  // Text that does not parse and JSON that is not an object both give an empty map. Members that
  // are not text are skipped.
  if (!any || any->As<AnyMap>() == nullptr) return out;
  for (const auto& [k, v] : *any->As<AnyMap>())
    if (const auto* s = v.As<std::string>()) out[k] = *s;
  return out;
}

// Runs the command through the shell with its output hidden and returns the status of std::system.
// Compare it with 0 only, since other values are encoded by the platform.
inline int Sh(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

// A folder of throw-away keys and certificates made with the openssl tool.
class Material {
 public:
  // Makes two unrelated pairs, a and b, so a test can combine the certificate of one with the key
  // of the other. The -nodes option leaves the keys unencrypted, so openssl does not stop to ask
  // for a passphrase.
  Material() {
    dir = test_env::NewScratchFolder("mv-cert-test");
    Sh("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + dir + "/a.key -subj /CN=a -days 2 -out " + dir +
       "/a.pem");
    Sh("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + dir + "/b.key -subj /CN=b -days 2 -out " + dir +
       "/b.pem");
  }
  // Also removes the files that tests put here through CertCommand::Tmp.
  ~Material() { std::filesystem::remove_all(dir); }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  std::string dir;
};

inline const Material& M() {
  // Built on first use and then shared by every test in the process, so the keys are generated
  // once. Files written by one test stay visible to the next, so names should not clash. The
  // folder goes away when the process exits.
  static const Material m;
  return m;
}

inline client::CurlOutput Reply(const std::string& json) {
  client::CurlOutput r;
  r.Status = "success";
  // value() takes the parse result without looking for an error, so the text passed in must be
  // valid JSON. "null" and bare numbers are valid too.
  r.Response = json::ParseAny(json).value();
  return r;
}

// ---- commands over a stand-in platform ----

class CertPlatform : public client::testing::FakeClient {
 public:
  CertPlatform() {
    // The account record and its general settings both exist but hold defaults, so a command that
    // looks there finds a record and not an unset optional.
    account = sdk::GetAccountDetailsOutput{};
    account->GeneralSettings.emplace();
    creds.creds.DUZAccessCredentials = "duz-creds";
    creds.creds.AuthAccessCredentials = "auth-creds";
  }
  // Plain outputs such as this one are the answers a test sets before running a command. The
  // optional inputs keep the last request received and stay unset until their method is called,
  // which is how a test shows that a refused command sent nothing.
  types::SignPKICertOutput pki;
  std::optional<types::SignPKICertInput> pkiIn;
  std::optional<types::CreateCertificateInput> created;
  std::optional<types::UpdateCertificateValueInput> updated;
  types::GetCertificateValueOutput value;
  std::optional<types::GetCertificateValueInput> valueIn;
  // Set to false, it makes GetCertificateValue return the stored value untouched even when pfx or
  // jks is asked for.
  bool buildContainer = true;
  types::Item item;
  types::SignPKICertOutput renewed;
  std::vector<std::pair<std::string, std::string>> scheduled;
  std::optional<types::RevokeCertificateRequest> revoked;
  std::optional<types::ValidateCertificateChallengeInput> validated;
  std::optional<types::CreateTargetItemAssocInput> associated;
  std::vector<std::string> deletedAssocs;

  Result<std::optional<duz::ListAccountCustomFieldOutput>> ListAccountCustomFields(const std::string&,
                                                                                    const std::string&) override {
    // The optional is set and holds an empty list: an account without custom fields, as distinct
    // from no answer.
    return std::optional<duz::ListAccountCustomFieldOutput>(duz::ListAccountCustomFieldOutput{});
  }
  std::optional<types::SignSSHCertInput> sshIn;
  Result<types::SignSSHCertOutput> SignSSHCert(const types::SignSSHCertInput& in) override {
    sshIn = in;
    const std::string cert = "ssh-rsa-cert-v01@openssh.com AAAA\n";
    return types::SignSSHCertOutput{types::Bytes(cert.begin(), cert.end())};
  }
  Result<types::SignPKICertOutput> SignPKICert(const types::SignPKICertInput& in) override {
    pkiIn = in;
    return pki;
  }
  Result<types::CreateCertificateOutput> CreateCertificate(const types::CreateCertificateInput& in) override {
    created = in;
    return types::CreateCertificateOutput{};
  }
  Result<void> UpdateCertificateValue(const types::UpdateCertificateValueInput& in) override {
    updated = in;
    return {};
  }
  // The platform's own packing of the stored PEM into the download format.
  Result<types::GetCertificateValueOutput> GetCertificateValue(const types::GetCertificateValueInput& in) override {
    valueIn = in;
    auto out = value;
    if (buildContainer && (in.DownloadFormat.str() == "pfx" || in.DownloadFormat.str() == "jks")) {
      // A container that cannot be built ends the call with that error, just as a failure on the
      // platform would reach the command.
      MORVELIN_TRY(enc, sdk::internal::buildEncodedCertificate(value.CertificatePem, value.PrivateKeyPem,
                                                               in.DownloadFormat.str(), in.Password,
                                                               in.IncludePrivateKey));
      out.EncodedCertificate = enc;
      // The container replaces the PEM texts. For "pfx" a command gets EncodedCertificate alone
      // and cannot pass a test by falling back to the PEM fields.
      out.CertificatePem.clear();
      out.PrivateKeyPem.clear();
    }
    return out;
  }
  Result<types::DescribeItemOutput> DescribeItem(const sdk::DescribeItemInput&) override {
    describeCalls++;
    return types::DescribeItemOutput{item};
  }
  Result<types::CreateTargetItemAssocOutput> CreateTargetItemAssoc(const types::CreateTargetItemAssocInput& in) override {
    associated = in;
    return types::CreateTargetItemAssocOutput{"as-new"};
  }
  Result<types::DeleteTargetItemAssocOutput> DeleteTargetItemAssoc(const types::DeleteTargetItemAssocInput& in) override {
    // IDs are kept in the order of the calls, so a test can check the sequence as well as the
    // number.
    deletedAssocs.push_back(in.AssociationID);
    return types::DeleteTargetItemAssocOutput{};
  }
  int renewCalls = 0;
  Result<types::SignPKICertOutput> RenewPKICert(const types::RenewCertificateInput&) override {
    renewCalls++;
    return renewed;
  }
  std::vector<std::string> renewalTriggers;  // "id name generate-key issuer"
  Result<void> TriggerCertificateRenewal(int64_t id, const std::string& name, bool generateKey,
                                         const std::string& issuer) override {
    // The arguments are joined into one text to compare at a glance: ID 7, name c, key generation
    // on and issuer /pki give "7 c true /pki".
    renewalTriggers.push_back(std::to_string(id) + " " + name + " " + (generateKey ? "true" : "false") + " " +
                              issuer);
    return {};
  }
  // Set: every schedule is refused with it.
  std::optional<Error> scheduleRefusal;
  Result<void> ScheduleCertificateProvisioning(const std::string& name, const std::string& assoc) override {
    // Recorded before the refusal is looked at, so attempts that were turned down show up in the
    // list as well.
    scheduled.emplace_back(name, assoc);
    if (scheduleRefusal) return Fail(*scheduleRefusal);
    return {};
  }
  Result<void> RevokeCertificate(const types::RevokeCertificateRequest& r) override {
    revoked = r;
    return {};
  }
  Result<types::ValidateCertificateChallengeOutput> ValidateCertificateChallenge(
      const types::ValidateCertificateChallengeInput& in) override {
    validated = in;
    return types::ValidateCertificateChallengeOutput{"", "issued", "d-1", 5};
  }
};

class CertCommand : public testing::ItemCommandTest<CertPlatform, RegisterCertificateCommands> {
 protected:
  void Relayed() {
    client::RunnerHooks h;
    // A fixed true makes the runs that follow count as relayed. A test that needs both kinds does
    // its local runs first.
    h.isCurlContext = [] { return true; };
    client::SetRunnerHooks(h);
  }
  // Only builds the path and creates nothing. The file lives in the shared folder and is removed
  // together with it.
  std::string Tmp(const std::string& name) { return M().dir + "/" + name; }
};

}  // namespace morvelin::commands::testing
