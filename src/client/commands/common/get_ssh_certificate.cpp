#include "client/commands/common/get_ssh_certificate.h"

#include <iostream>

#include "cli/context.h"
#include "client/commands/common/cert_files.h"
#include "client/commands/common/util.h"
#include "client/handed_over.h"
#include "core/gofmt.h"
#include "core/strconv.h"
#include "core/whole_tree.h"
#include "infra/utils/utils.h"

namespace morvelin::commands {

std::string getCertFileFullPath(std::string_view path) {
  const size_t slash = path.rfind('/');
  std::string dir = slash == std::string_view::npos ? std::string(".") : std::string(path.substr(0, slash));
  std::string file(slash == std::string_view::npos ? path : path.substr(slash + 1));
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir.empty()) dir = "/";

  const size_t sep = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  const bool hasExt = dot != std::string_view::npos && (sep == std::string_view::npos || dot > sep);
  if (hasExt) {
    const std::string ext(path.substr(dot));
    const size_t at = file.find(ext);
    if (at != std::string::npos) file.replace(at, ext.size(), "-cert" + ext);
  } else {
    file += "-cert";
  }
  if (dir == ".") return file;
  return dir + "/" + file;
}

Result<getSSHCertificateOutput> parseGetSSHCertificateCurlOut(const client::CurlOutput& reply) {
  if (const auto* m = reply.Response.As<AnyMap>()) {
    getSSHCertificateOutput out;
    MORVELIN_TRY_VOID(convertMapToStruct(*m, out));
    return out;
  }
  // The lines a gateway printed: the certificate's own line, if one is
  // there; no reply at all holds none. What holds no certificate is the
  // hand-over check's to refuse.
  if (reply.Response.IsNil()) return getSSHCertificateOutput{};
  if (const auto* l = reply.Response.As<AnyList>()) {
    getSSHCertificateOutput out;
    for (const auto& e : *l) {
      const auto* s = e.As<std::string>();
      if (s == nullptr) return Fail("unexpected response element: {}", ReceivedV(e));
      if (s->starts_with("ssh-rsa-cert") || s->starts_with("rsa-sha2-256-cert")) out.Data = *s;
    }
    return out;
  }
  return Fail(Error(ReceivedV(reply.Response)));
}

namespace {

// Exactly three fields when split at single blanks (empty fields count).
bool threeFields(std::string_view s) {
  size_t n = 1;
  for (char c : s) n += c == ' ';
  return n == 3;
}

}  // namespace

Result<void> getSSHCertificate::PreRun(const client::RunContext&, cli::Context&, bool curl) {
  std::optional<config::ClientProfile> profile;
  if (!curl) {
    auto p = ClientProfile(curl);
    if (p) {
      profile = std::move(*p);
    } else if (ProfileName.empty()) {
      // Standard error: on failure nothing reaches standard output.
      std::cerr << "failed to use profile " << strconv::EscapeUnprintableKeepingLines(p.error().Message()) << "\n";
      return Fail(p.error());
    }
  }
  if (Username == "-") Username.clear();
  if (profile) {
    if (Username.empty()) Username = profile->CertUsername;
    if (CertIssuerName.empty()) CertIssuerName = profile->CertIssuerName;
    if (!LegacySigningAlgName) LegacySigningAlgName = profile->IsLegacySigningAlg;
    if (PublicKeyFilePath.empty()) PublicKeyFilePath = profile->PublicKeyFilePath;
  }
  MORVELIN_TRY_VOID(refuseFilesInRelay(curl, {PublicKeyFilePath, OutFilePath}));
  // An issuer of nothing but blanks, from the line or the profile, names
  // no issuer.
  if (whole_tree::IsBlank(CertIssuerName)) return Fail("cert-issuer-name is required");
  if (!PublicKeyFilePath.empty()) {
    localInFilePath = PublicKeyFilePath;
    auto data = publicKeyFileFound ? loadFoundFile(PublicKeyFilePath) : loadFile(PublicKeyFilePath);
    if (!data) return Fail(Wrapf(data.error(), "failed to read ssh public key: {}"));
    PublicKeyData = std::move(*data);
    PublicKeyFilePath.clear();
  } else if (!threeFields(PublicKeyData) && PublicKeyData.starts_with("ssh-rsa ")) {
    PublicKeyData.erase(0, 8);
  }
  if (PublicKeyData.empty()) return Fail("missing public key");
  if (!LegacySigningAlgName) LegacySigningAlgName = false;
  return {};
}

client::RunResult getSSHCertificate::Run(const client::RunContext&, sdk::Client* client, bool) {
  types::SignSSHCertInput in;
  in.IssuerName = CertIssuerName;
  in.Username = Username;
  in.ClientPublicKey = types::Bytes(PublicKeyData.begin(), PublicKeyData.end());
  in.LegacySigningAlgName = LegacySigningAlgName;
  in.Ttl = Ttl;
  auto r = client->SignSSHCert(in);
  if (!r) return Wrapf(r.error(), "failed to create ssh certificate: {}");
  out = getSSHCertificateOutput{std::string(r->Result.begin(), r->Result.end()), ""};
  return client::RunResult::Of(*out);
}

client::RunResult getSSHCertificate::PostRun(const client::CurlOutput* reply) {
  if (reply != nullptr) {
    auto r = parseGetSSHCertificateCurlOut(*reply);
    if (!r) return r.error();
    out = std::move(*r);
  }
  if (!out) return client::ErrCommandNotExecuted();
  // A reply without a certificate writes nothing: the file beside the key
  // stays as it was.
  if (auto held = client::CheckDecodedHandOver(Name(), Any::Of(*out)); !held) return held.error();
  if (!localInFilePath.empty()) {
    const std::string target = OutFilePath.empty() ? getCertFileFullPath(localInFilePath) : OutFilePath;
    if (auto w = writeOwnerOnlyFile(target, out->Data); !w)
      return Wrapf(w.error(), "failed to create certificate file '{}': {}", target);
    out->Path = target;
  }
  return client::RunResult::Of(*out);
}

Result<void> getSSHCertificate::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  if (!out->Path.empty()) {
    fctx.Printf("SSH certificate file successfully created at: {}\n", fctx.Color().Bold(out->Path));
  } else {
    fctx.Printf("SSH certificate file successfully created:\n{}\n",
                strconv::EscapeUnprintableKeepingLines(utils::TrimSpace(out->Data)));
  }
  return {};
}

}  // namespace morvelin::commands
