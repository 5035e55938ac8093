#include "client/commands/certificates/get_pki_certificate.h"

#include "cli/context.h"
#include "client/commands/common/cert_files.h"
#include "client/commands/common/get_ssh_certificate.h"
#include "client/commands/common/util.h"
#include "client/handed_over.h"
#include "core/gofmt.h"
#include "core/strconv.h"
#include "core/urlx.h"
#include "infra/pki_utils/csr.h"
#include "infra/pki_utils/encodings.h"
#include "infra/pki_utils/extra_extensions.h"
#include "infra/utils/utils.h"

namespace morvelin::commands {

namespace {

constexpr std::string_view kCreatedPrefix = "PKI certificate successfully created: ";
constexpr std::string_view kParentPrefix = "Parent certificate: ";
constexpr std::string_view kDisplayIdPrefix = "Certificate with display ID ";
constexpr std::string_view kRequested = "Successfully requested PKI certificate creation";

std::vector<std::string> splitComma(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t comma = s.find(',', start);
    out.push_back(s.substr(start, comma - start));
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

std::string dropFirst(std::string s, std::string_view what) {
  if (auto at = s.find(what); at != std::string::npos) s.erase(at, what.size());
  return s;
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

}  // namespace

std::string FixDashesAtSingleLine(std::string_view line) {
  std::string s(line);
  if (s.starts_with("---BEGIN")) s.replace(0, 8, "-----BEGIN");
  if (s.starts_with("---END")) s.replace(0, 6, "-----END");
  return s;
}

bool derParentFound(std::string_view text) { return static_cast<bool>(urlx::Base64StdDecode(text)); }

certLines splitCertificateLines(const AnyList& lines) {
  std::vector<std::string> cert, parent;
  bool inParent = false;
  for (const auto& e : lines) {
    const auto* s = e.As<std::string>();
    if (s == nullptr) continue;
    if (!inParent && (s->starts_with(kParentPrefix) || (lines.size() == 2 && derParentFound(*s)))) inParent = true;
    (inParent ? parent : cert).push_back(FixDashesAtSingleLine(*s));
  }
  if (!cert.empty()) cert[0] = dropFirst(cert[0], kCreatedPrefix);
  if (!parent.empty()) parent[0] = dropFirst(parent[0], kParentPrefix);
  return {joinLines(cert), joinLines(parent)};
}

Result<getPKICertificateOutput> parseGetPkiCertificateCurlOut(const client::CurlOutput& reply) {
  return decodeRelayedReply<getPKICertificateOutput>(
      reply, [&](const AnyList& l, const std::string& first) -> Result<getPKICertificateOutput> {
        getPKICertificateOutput out;
        if (first.starts_with("Certificate with display ID")) {
          std::string id = first.starts_with(kDisplayIdPrefix) ? first.substr(kDisplayIdPrefix.size()) : first;
          if (auto blank = id.find(' '); blank != std::string::npos && blank != 0) id.resize(blank);
          out.CertDisplayID = id;
        } else if (first.starts_with(kRequested)) {
          const std::string* second = l.size() > 1 ? l[1].As<std::string>() : nullptr;
          if (second == nullptr) return Fail(unreadableReply(reply));
          std::string id = second->starts_with(kDisplayIdPrefix) ? second->substr(kDisplayIdPrefix.size()) : *second;
          if (auto blank = id.find(' '); blank != std::string::npos) id.resize(blank);
          else id = utils::TrimSpace(id);
          out.CertDisplayID = id;
        } else {
          auto parts = splitCertificateLines(l);
          out.Data = parts.cert;
          out.ParentCert = parts.parent;
        }
        // Lines that all went to the parent part hold no certificate.
        if (out.Data.empty() && out.CertDisplayID.empty()) return Fail(unreadableReply(reply));
        return out;
      });
}

Result<void> PKICertificate::extractCSRData() {
  KeyData.clear();
  CommonName.clear();
  AltNames.clear();
  URISANs.clear();
  auto csr = pki_utils::ExtractCSRDataFromBase64(CSRData);
  if (!csr) return Fail(Wrapf(csr.error(), "invalid CSR data received: {}"));
  KeyData = csr->KeyData;
  CommonName = csr->CommonName;
  AltNames = csr->AltNames;
  URISANs = csr->URISANs;
  ipAddrs = csr->IpAddrs;
  if (ExtraExtensions.empty() && !csr->ExtraExtensions.empty()) {
    extraExtensionsFromCsr = true;
    extraExtensions = csr->ExtraExtensions;
  }
  return {};
}

Result<types::SignPKICertOutput> PKICertificate::getSignPKICert(sdk::Client* client) {
  std::string privateKey;
  if (!KeyData.empty()) {
    // Not a private key (a public one, say): simply none to send.
    if (auto k = pki_utils::ExtractPrivateKeyBytes(KeyData)) privateKey = std::move(*k);
  }
  if (!CSRData.empty()) {
    if (auto r = extractCSRData(); !r) return Fail(Wrapf(r.error(), "failed to extract CSR data: {}"));
  }
  MORVELIN_TRY(keyBytes, urlx::Base64StdDecode(KeyData));
  auto publicPem = loadKey(keyBytes);
  if (!publicPem) return Fail(Wrapf(publicPem.error(), "can't read client key: {}"));
  MORVELIN_TRY(ttl, parseTtl(Ttl));

  types::SignPKICertInput in;
  in.IssuerName = CertIssuerName;
  in.ClientPublicKey = types::Bytes(publicPem->begin(), publicPem->end());
  in.ClientPrivateKey = types::Bytes(privateKey.begin(), privateKey.end());
  in.CommonName = CommonName;
  in.AltNames = splitComma(AltNames);
  in.URISANs = splitComma(URISANs);
  in.IpAddrs = splitComma(ipAddrs);
  in.Ttl = ttl;
  if (MaxPathLen >= 0) in.MaxPathLen = MaxPathLen;
  in.ExtKeyUsage = ExtKeyUsage;
  in.CSRBase64 = CSRData;
  in.ExtraExtensions = extraExtensions;
  in.ExtraExtensionsFromCsr = extraExtensionsFromCsr;
  auto out = client->SignPKICert(in);
  if (!out) return Fail(Wrapf(out.error(), "can't create certificate: {}"));
  return std::move(*out);
}

Result<void> GetPKICertificate::PreRun(const client::RunContext&, cli::Context&, bool curl) {
  MORVELIN_TRY_VOID(refuseFilesInRelay(curl, {OutFilePath, KeyFilePath, CSRFilePath}));
  if (CertIssuerName.empty()) return Fail("cert-issuer-name is required");
  if (KeyFilePath.empty()) {
    if (KeyData.empty() && CSRFilePath.empty() && CSRData.empty())
      return Fail("either key file path, key data, CSR file path or CSR data must be provided");
  } else {
    auto key = loadFile(KeyFilePath);
    if (!key) return Fail(Wrapf(key.error(), "can't read provided client key: {}"));
    KeyData = urlx::Base64StdEncode(*key);
  }
  if (!CSRFilePath.empty()) {
    auto csr = loadFile(CSRFilePath);
    if (!csr) return Fail(Wrapf(csr.error(), "can't read provided CSR: {}"));
    CSRData = urlx::Base64StdEncode(*csr);
  }
  if (!ExtraExtensionsFilePath.empty()) {
    if (curl) return Fail("files not allowed in curl context");
    auto text = loadFile(ExtraExtensionsFilePath);
    if (!text) return Fail(Wrapf(text.error(), "failed to read file: {}"));
    ExtraExtensionsFilePath.clear();
    ExtraExtensions = std::move(*text);
  }
  if (!ExtraExtensions.empty()) {
    auto parsed = pki_utils::ParseExtraExtensions(ExtraExtensions);
    if (!parsed) return Fail(Wrapf(parsed.error(), "failed to parse extra extensions definitions: {}"));
    extraExtensions = std::move(*parsed);
  }
  return {};
}

client::RunResult GetPKICertificate::Run(const client::RunContext&, sdk::Client* client, bool) {
  auto signed_ = getSignPKICert(client);
  if (!signed_) return signed_.error();
  getPKICertificateOutput o;
  if (!KeyData.empty()) o.Data.assign(signed_->CertPEM.begin(), signed_->CertPEM.end());
  if (!signed_->ParentPEM.empty()) o.ParentCert.assign(signed_->ParentPEM.begin(), signed_->ParentPEM.end());
  o.IssuanceToken = signed_->ReadingToken;
  o.CertDisplayID = signed_->CertDisplayID;
  o.CertItemID = signed_->CertItemID;
  o.HTTPChallengeInfo = signed_->HTTPChallengeInfo;
  out = std::move(o);
  return client::RunResult::Of(*out);
}

client::RunResult GetPKICertificate::PostRun(const client::CurlOutput* reply) {
  if (reply != nullptr) {
    // No reply at all holds no certificate: the hand-over check says so.
    auto r = reply->Response.IsNil() ? Result<getPKICertificateOutput>(getPKICertificateOutput{})
                                     : parseGetPkiCertificateCurlOut(*reply);
    if (!r) return r.error();
    out = std::move(*r);
  }
  if (!out) return client::ErrCommandNotExecuted();
  // A reply with neither a certificate nor the display id of a pending one
  // writes nothing: the file beside the key stays as it was.
  if (auto held = client::CheckDecodedHandOver(Name(), Any::Of(*out)); !held) return held.error();
  if (!out->Data.empty() && (!OutFilePath.empty() || !KeyFilePath.empty())) {
    const std::string target = OutFilePath.empty() ? getCertFileFullPath(KeyFilePath) : OutFilePath;
    if (auto w = writeOwnerOnlyFile(target, out->Data); !w)
      return Wrapf(w.error(), "can't write certificate file '{}': {}", target);
    if (!KeyFilePath.empty()) out = getPKICertificateOutput{.Path = target};
  }
  return client::RunResult::Of(*out);
}

Result<void> GetPKICertificate::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  if (!out->Path.empty()) {
    fctx.Printf("PKI certificate file successfully created at: {}", fctx.Color().Bold(out->Path));
    return {};
  }
  if (!out->Data.empty()) {
    fctx.Printf("{}", fctx.Color().BoldText(out->Data));
    return {};
  }
  if (!out->CertDisplayID.empty()) {
    fctx.Printf("{}\n", kRequested);
    if (!out->IssuanceToken.empty()) {
      fctx.Printf("{} {} {}\n", "Certificate with display ID", fctx.Color().Bold(out->CertDisplayID), "is pending validation");
      fctx.Printf("\n{} {} {}\n", "Use with issuance token", fctx.Color().Bold(out->IssuanceToken),
                  "to monitor certificate status");
      fctx.Printf("\nOnce issued, retrieve the certificate with:\n");
      fctx.Printf(
          "  morvelin get-certificate-value --display-id {} --issuance-token {} --cert-issuer-name '{}' "
          "--certificate-file-output <output-file>\n",
          fctx.Color().Bold(out->CertDisplayID), fctx.Color().Bold(out->IssuanceToken),
          strconv::EscapeUnprintable(CertIssuerName));
    } else {
      fctx.Printf("{} {}\n\n", "Certificate with display ID", fctx.Color().Bold(out->CertDisplayID));
    }
  }
  if (out->HTTPChallengeInfo) {
    const auto& c = *out->HTTPChallengeInfo;
    fctx.Printf("{}\n", fctx.Color().Bold("ACME HTTP-01 Challenge Instructions:"));
    fctx.Printf("  File Path:    {}\n", fctx.Color().Cyan(strconv::EscapeUnprintable(c.FilePath)));
    fctx.Printf("  File Content: {}\n\n", fctx.Color().Cyan(strconv::EscapeUnprintable(c.FileContent)));
    fctx.Printf("{}\n\n", strconv::EscapeUnprintableKeepingLines(c.Instructions));
    fctx.Printf("Once deployed, run: {}\n",
                fctx.Color().Bold("morvelin validate-certificate-challenge --cert-display-id " + out->CertDisplayID));
  }
  return {};
}

}  // namespace morvelin::commands
