// get-pki-certificate: an X.509 certificate from a PKI certificate issuer,
// for a key or a CSR; written beside the key file or printed. A public-CA
// issuer may answer with a pending request instead. `PKICertificate` carries
// the flags and the signing call that get-kube-exec-creds shares.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "client/cmd.h"
#include "client/interfaces.h"
#include "client/profile.h"
#include "client/commands/common/util.h"
#include "core/gofmt.h"
#include "infra/types/certificates.h"
#include "infra/types/keys.h"

namespace morvelin::commands {

struct PKICertificate {
  std::string CertIssuerName;
  std::string KeyFilePath;
  std::string KeyData;
  std::string CSRFilePath;
  std::string CSRData;
  std::string CommonName;
  std::string AltNames;
  std::string URISANs;
  std::string Ttl;
  int64_t MaxPathLen = -1;
  std::string ExtKeyUsage;
  std::string ExtraExtensions;
  std::string ExtraExtensionsFilePath;
  std::string OutFilePath;
  // Never flags, never relayed.
  std::map<std::string, std::string> extraExtensions;
  bool extraExtensionsFromCsr = false;
  std::string ipAddrs;

  void Reflect(reflect::DeferredFields auto& f) {
    f("CertIssuerName", CertIssuerName,
      R"x(cli:"*c,cert-issuer-name" nonBlank:"true" ignoreRequired:"true" usage:"The name of the PKI certificate issuer" json:"cert-issuer-name")x");
    f("KeyFilePath", KeyFilePath,
      R"x(cli:"k,key-file-path" usage:"The client public or private key file path (in case of a private key, it will be used to extract the public key)" json:"-")x");
    f("KeyData", KeyData,
      R"x(cli:"key-data-base64" usage:"pki key file contents encoded using base64. If this option is used, the certificate will be printed to stdout" json:"key-data-base64")x");
    f("CSRFilePath", CSRFilePath,
      R"x(cli:"csr-file-path" usage:"Path to Certificate Signing Request file to generate the certificate with" json:"-")x");
    f("CSRData", CSRData,
      R"x(cli:"csr-data-base64" usage:"Certificate Signing Request contents encoded in base64 to generate the certificate with (if csr-file-path is provided this flag is ignored)" json:"csr-data-base64")x");
    f("CommonName", CommonName,
      R"x(cli:"common-name" usage:"The common name to be included in the PKI certificate (if CSR is supplied this flag is ignored)" json:"common-name")x");
    f("AltNames", AltNames,
      R"x(cli:"alt-names" usage:"The Subject Alternative Names to be included in the PKI certificate (if CSR is supplied this flag is ignored)" json:"alt-names")x");
    f("URISANs", URISANs,
      R"x(cli:"uri-sans" usage:"The URI Subject Alternative Names to be included in the PKI certificate (if CSR is supplied this flag is ignored)" json:"uri-sans")x");
    f("Ttl", Ttl,
      R"x(cli:"t,ttl" usage:"Updated certificate lifetime (must be less than the Certificate Issuer default TTL). Default in seconds, supported formats are s,m,h,d. Ignored for Let's Encrypt public CA issuers, which always use the CA default lifetime (about 90 days)." json:"ttl")x");
    f("MaxPathLen", MaxPathLen,
      R"x(cli:"max-path-len" dft:"-1" usage:"The maximum path length for the generated certificate. -1, means unlimited unless the signing certificate has a maximum path length set" json:"max-path-len")x");
    f("ExtKeyUsage", ExtKeyUsage,
      R"x(cli:"e,extended-key-usage" usage:"A comma-separated list of extended key usage requests which will be used for certificate issuance. Supported values: 'clientauth', 'serverauth', 'codesigning'. If critical is present the extension will be marked as critical" json:"extended-key-usage")x");
    f("ExtraExtensions", ExtraExtensions,
      R"x(cli:"extra-extensions" usage:"A json string that defines the requested extra extensions for the certificate" json:"extra-extensions")x");
    f("ExtraExtensionsFilePath", ExtraExtensionsFilePath,
      R"x(cli:"extra-extensions-file-path" usage:"A path to a file containing a json string that defines the requested extra extensions for the certificate" json:"-")x");
    f("OutFilePath", OutFilePath,
      R"x(cli:"o,outfile" usage:"Output file path with the certificate. If not provided, the file with the certificate will be created in the same location of the provided public key with the -cert extension" json:"-")x");
  }

  // Expects KeyData and/or CSRData in base64 (as PreRun leaves them); a CSR
  // replaces the key and the names of this record with its own.
  Result<types::SignPKICertOutput> getSignPKICert(sdk::Client* client);
  Result<void> extractCSRData();
};

struct getPKICertificateOutput {
  std::string Path;
  std::string Data;
  std::string ParentCert;
  std::string IssuanceToken;
  std::string CertDisplayID;
  int64_t CertItemID = 0;
  std::optional<types::HTTPChallengeInfo> HTTPChallengeInfo;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Path", Path, R"(json:"path,omitempty")");
    f("Data", Data, R"(json:"data,omitempty")");
    f("ParentCert", ParentCert, R"(json:"parent_cert,omitempty")");
    f("IssuanceToken", IssuanceToken, R"(json:"reading_token,omitempty")");
    f("CertDisplayID", CertDisplayID, R"(json:"cert_display_id,omitempty")");
    f("CertItemID", CertItemID, R"(json:"cert_item_id,omitempty")");
    f("HTTPChallengeInfo", HTTPChallengeInfo, R"(json:"http_challenge_info,omitempty")");
  }
};

struct GetPKICertificate : client::Command<GetPKICertificate>,
                           client::RunnerCommand,
                           client::PreRunner,
                           client::PostRunner,
                           client::Outputter,
                           PKICertificate,
                           client::Profile,
                           client::Cmd {
  std::optional<getPKICertificateOutput> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("PKICertificate", static_cast<PKICertificate&>(*this));
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "get-pki-certificate"; }
  std::string Desc() const override { return "Generates PKI certificate"; }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  client::RunResult PostRun(const client::CurlOutput* reply) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

// The same for one line that begins with "---BEGIN" or "---END".
std::string FixDashesAtSingleLine(std::string_view line);
// True when the whole text is standard base64 with padding ("" included).
bool derParentFound(std::string_view text);

// The refusal of a relayed reply that cannot be read.
inline Error unreadableReply(const client::CurlOutput& reply) {
  return Errorf("unexpected gateway reply: {}", ReceivedV(reply.Response));
}

// A relayed reply read by its form: an object into T by its JSON keys; the
// lines a gateway printed, whose first element must be text, by fromLines
// (the lines and the first one); anything else is refused with the reply
// printed in its default form.
template <class T, class F>
Result<T> decodeRelayedReply(const client::CurlOutput& reply, F fromLines) {
  if (const auto* m = reply.Response.As<AnyMap>()) {
    T out;
    MORVELIN_TRY_VOID(convertMapToStruct(*m, out));
    return out;
  }
  const auto* l = reply.Response.As<AnyList>();
  if (l == nullptr) return Fail(Error(ReceivedV(reply.Response)));
  const std::string* first = l->empty() ? nullptr : (*l)[0].As<std::string>();
  if (first == nullptr) return Fail(unreadableReply(reply));
  return fromLines(*l, *first);
}

Result<getPKICertificateOutput> parseGetPkiCertificateCurlOut(const client::CurlOutput& reply);

// The certificate and parent parts of the lines a gateway printed: a line
// that begins with parentPrefix (or, in a two-line reply, a bare base64
// line) and every line after it belong to the parent.
struct certLines {
  std::string cert;
  std::string parent;
};
certLines splitCertificateLines(const AnyList& lines);

}  // namespace morvelin::commands
