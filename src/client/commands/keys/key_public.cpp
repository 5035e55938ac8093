/*
 * Serves two commands: one shows the public half of an RSA key in three forms, the other replaces
 * a classic key's certificate. The first keeps its result in out, so Output depends on a
 * successful Run before it. The second relies on PreRun to bring the certificate into CertFileData
 * as base64, which Run then sends without looking at it again.
 */
#include "client/commands/keys/key_public.h"

#include <algorithm>
#include <array>

#include "cli/context.h"
#include "client/commands/common/util.h"
#include "client/config/helpers.h"
#include "core/strconv.h"
#include "core/urlx.h"
#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/rsa.h"

namespace morvelin::commands {

// ---- get-rsa-public ----

client::RunResult getRSAPublic::Run(const client::RunContext&, sdk::Client* client, bool) {
  sdk::DescribeItemInput d;
  d.Name = KeyName;
  auto described = client->DescribeItem(d);
  if (!described) return Wrapf(described.error(), "failed to obtain RSA key: {}");
  const types::Item item = described->Item.value_or(types::Item{});
  const std::string type = item.ItemType.str();
  // The item's own type must be one of these four, so an item of type CLASSIC_KEY is refused even
  // if it holds an RSA key.
  if (type != "RSA1024" && type != "RSA2048" && type != "RSA3072" && type != "RSA4096")
    return Fail("this operation only supports RSA keys, got type: '{}'", type);
  // Both the SSH and the PEM form are made from this one parsed key; Raw keeps the platform's text
  // unchanged.
  auto pub = config::ExtractRSAPubKey(item.PublicValue);
  if (!pub) return Wrapf(pub.error(), "failed to obtain RSA public key, {}");
  auto ssh = crypto_ex::ConvertRawKeyToSshKey(*pub);
  if (!ssh) return Fail("failed to obtain RSA SSH public key: {}", ssh.error().Message());
  auto pem = crypto_ex::SharedCryptoAdapter().Rsa()->ConvertPublicKeyToPEM(*pub);
  if (!pem) return Fail("failed to obtain RSA PEM public key: {}", pem.error().Message());
  // Set only after each conversion has succeeded, so a failed Run leaves no half-filled result for
  // Output to print.
  out = getRSAPublicOutput{item.PublicValue, *ssh, *pem};
  return client::RunResult::Of(*out);
}

// Prints what Run stored, and returns an error if nothing was stored.
Result<void> getRSAPublic::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  const auto& c = fctx.Color();
  fctx.Printf("- {} {}\n", c.Bold("RAW:"), strconv::EscapeUnprintable(out->Raw));
  fctx.Printf("- {} {}\n", c.Bold("SSH:"), strconv::EscapeUnprintable(out->SSH));
  // PEM spans several lines, so its line breaks are kept; the other two forms are escaped without
  // that exception.
  fctx.Printf("- {} {}\n", c.Bold("PEM:"), strconv::EscapeUnprintableKeepingLines(out->PEM));
  return {};
}

// ---- update-classic-key-certificate ----

Result<void> UpdateClassicKeyCertificate::PreRun(const client::RunContext&, cli::Context&, bool curl) {
  // Comes before the file is read, so no file is opened in curl context; certificate data passed
  // directly is still accepted there.
  if (curl && !CertFilePath.empty()) return Fail("Files are not availiable in curl context");
  if (!CertFilePath.empty()) {
    auto data = loadFile(CertFilePath);
    if (!data) return Fail(Wrapf(data.error(), "failed to read certificate file: {}"));
    // A file replaces any data given by flag. From here on both inputs look alike: base64 in
    // CertFileData.
    CertFileData = urlx::Base64StdEncode(*data);
    CertFilePath.clear();
  }
  if (CertFileData.empty()) return Fail("missing certificate data");
  // Decoded only to check it; the bytes are dropped and the base64 text is what gets sent.
  if (auto d = urlx::Base64StdDecode(CertFileData); !d)
    return Fail(Wrapf(d.error(), "certificate data must be base64 encoded: {}"));
  static constexpr std::array<std::string_view, 6> kFormats{"cer", "crt", "pem", "pfx", "p12", "der"};
  const std::string& format = CertificateFormatRequest.CertificateFormat;
  // An empty format is accepted and passed on as empty. The comparison is case-sensitive, so "pem"
  // passes and "PEM" is refused.
  if (!format.empty() && std::find(kFormats.begin(), kFormats.end(), format) == kFormats.end())
    return Fail("invalid certificate format: {}", format);
  return {};
}

client::RunResult UpdateClassicKeyCertificate::Run(const client::RunContext&, sdk::Client* client, bool) {
  types::UpdateClassicKeyCertificateInput in;
  in.Name = ClassicKeyName;
  in.CertificateBase64 = CertFileData;
  in.CertificateFormat = types::CertificateFormat(CertificateFormatRequest.CertificateFormat);
  if (auto r = client->UpdateClassicKeyCertificate(in); !r)
    return Wrapf(r.error(), "failed to update certificate: {}");
  return client::RunResult::Of(emptyOutput{});
}

}  // namespace morvelin::commands
