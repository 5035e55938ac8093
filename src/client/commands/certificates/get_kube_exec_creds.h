// get-kube-exec-creds: the exec credential plug-in of a Kubernetes client. A
// client certificate for the user's RSA key from a PKI issuer, printed as
// an ExecCredential; kept per key in the per-user folder until it expires,
// since the client runs the plug-in for every request.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "client/cmd.h"
#include "client/commands/certificates/get_pki_certificate.h"
#include "client/interfaces.h"
#include "client/profile.h"

namespace morvelin::commands {

struct clientData {
  std::string ClientCertificateData;
  std::string ClientKeyData;
  std::string ParentCertificateData;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ClientCertificateData", ClientCertificateData, R"(json:"clientCertificateData")");
    f("ClientKeyData", ClientKeyData, R"(json:"clientKeyData")");
    f("ParentCertificateData", ParentCertificateData, R"(json:"parentCertificateData")");
  }
};

struct getKubeExecCredsOutput {
  std::string Kind;
  std::string APIVersion;
  clientData Status;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Kind", Kind, R"(json:"kind")");
    f("APIVersion", APIVersion, R"(json:"apiVersion")");
    f("Status", Status, R"(json:"status")");
  }
};

struct getKubeExecCreds : client::Command<getKubeExecCreds>,
                          client::RunnerCommand,
                          client::PreRunner,
                          client::LocalCacher,
                          PKICertificate,
                          client::Profile,
                          client::Cmd {
  std::string APIVersion = "v1";
  std::optional<getKubeExecCredsOutput> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("PKICertificate", static_cast<PKICertificate&>(*this));
    f("APIVersion", APIVersion,
      R"x(cli:"a,api-version" dft:"v1" usage:"Client authentication API version" json:"api-version")x");
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "get-kube-exec-creds"; }
  std::string Desc() const override {
    return "Get credentials for authentication with Kubernetes cluster based on a PKI Cert Issuer";
  }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;

  // A fresh cached certificate answers before any platform client is set
  // up: the Kubernetes client runs this for every request it makes.
  Result<std::optional<Any>> Cached(const client::RunContext& ctx) override;
  Result<void> SaveCache(const client::RunContext&) override { return {}; }
  Result<void> SaveCacheFromCurlOutput(const client::CurlOutput&) override { return {}; }

 private:
  // The private key bytes of KeyData, checked to be an RSA key.
  Result<std::string> privateKeyBytes();
  // KeyData and its bytes once checked: the cache look-up and the run both
  // need them, and parsing a key costs more than the rest of a cached run.
  std::optional<std::pair<std::string, std::string>> checkedKey_;
  client::RunResult answer(const std::string& keyBytes, clientData data);
};

// "v2-" and the MD5 of the private key bytes in lower-case hexadecimal.
std::string calcKubeCtlExecCertCacheKey(std::string_view privateKey);
// The cached credentials of the key, refused when missing, unreadable or
// expiring within ten seconds.
Result<clientData> loadCachedKubeCtlExecCert(std::string_view privateKey);
void saveCachedKubeCtlExecCert(std::string_view privateKey, const clientData& data);

}  // namespace morvelin::commands
