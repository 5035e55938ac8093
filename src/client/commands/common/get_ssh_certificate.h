// get-ssh-certificate: an SSH user certificate for a public key, written
// beside the key file or printed; defaults come from the profile. The rule
// that names a certificate file beside its key is shared with the PKI
// command.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/cmd.h"
#include "client/interfaces.h"
#include "client/profile.h"

namespace morvelin::client {
class Registry;
}

namespace morvelin::commands {

struct getSSHCertificateOutput {
  std::string Data;
  std::string Path;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Data", Data, R"(json:"data,omitempty")");
    f("Path", Path, R"(json:"path,omitempty")");
  }
};

struct getSSHCertificate : client::Command<getSSHCertificate>,
                           client::RunnerCommand,
                           client::PreRunner,
                           client::PostRunner,
                           client::Outputter,
                           client::Profile,
                           client::Cmd {
  std::string Username;
  std::string CertIssuerName;
  std::string PublicKeyFilePath;
  std::string OutFilePath;
  std::string PublicKeyData;
  int64_t Ttl = 0;
  std::optional<bool> LegacySigningAlgName;
  std::string localInFilePath;
  // Set by connect where the public key is a file it found by itself (the
  // default key, or one it made): read as the program's own files are.
  bool publicKeyFileFound = false;
  std::optional<getSSHCertificateOutput> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f("Username", Username,
      R"x(cli:"*s,cert-username" ignoreRequired:"true" usage:"The username to sign in the SSH certificate (use a comma-separated list for more than one username)" json:"cert-username")x");
    f("CertIssuerName", CertIssuerName,
      R"x(cli:"*c,cert-issuer-name" nonBlank:"true" emptyMeans:"the profile's issuer" ignoreRequired:"true" usage:"The name of the SSH certificate issuer" json:"cert-issuer-name")x");
    f("PublicKeyFilePath", PublicKeyFilePath, R"x(cli:"p,public-key-file-path" usage:"SSH public key" json:"-")x");
    f("OutFilePath", OutFilePath,
      R"x(cli:"o,outfile" usage:"Output file path with the certificate. If not provided, and public-key-file-path used, the file with the certificate will be created in the same location of the provided public key with the -cert extension" json:"-")x");
    f("PublicKeyData", PublicKeyData,
      R"x(cli:"public-key-data" usage:"SSH public key file contents. If this option is used, the certificate will be printed to stdout" json:"public-key-data")x");
    f("Ttl", Ttl,
      R"x(cli:"t,ttl" usage:"Updated certificate lifetime in seconds (must be less than the Certificate Issuer default TTL)" json:"ttl")x");
    f("LegacySigningAlgName", LegacySigningAlgName,
      R"x(cli:"legacy-signing-alg-name" dft:"false" ignoreDft:"true" usage:"Set this option to output legacy ('ssh-rsa-cert-v01@openssh.com') signing algorithm name in the certificate." json:"legacy-signing-alg-name")x");
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "get-ssh-certificate"; }
  std::string Desc() const override { return "Generates SSH certificate"; }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  client::RunResult PostRun(const client::CurlOutput* reply) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

// The certificate file that belongs beside an input file: id_rsa.pub gives
// id_rsa-cert.pub, key gives key-cert, in the same folder.
std::string getCertFileFullPath(std::string_view path);

Result<getSSHCertificateOutput> parseGetSSHCertificateCurlOut(const client::CurlOutput& reply);

}  // namespace morvelin::commands
