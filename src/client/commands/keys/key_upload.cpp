/*
 * Uploads an RSA private key or a PKCS#12 bundle as a new item. PreRun turns every file into
 * Base64 in a data field, and Run works from those data fields alone, so local files, inline data
 * and relayed commands share one path. For upload-rsa, Run decodes and parses the key, compares
 * its size with the chosen algorithm and sends it as freshly written PEM; a bundle is sent as it
 * is with its passphrase. Nothing is uploaded until all of these local steps have passed.
 */
#include "client/commands/keys/key_upload.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>

#include "cli/context.h"
#include "client/commands/common/util.h"
#include "core/gofmt.h"
#include "core/strconv.h"
#include "core/urlx.h"
#include "infra/crypto_ex/internal/keys.h"

namespace morvelin::commands {

namespace {

// Shared by both PreRun methods for a relayed command that names a file.
constexpr const char* kNoFilesInRelay = "Files are not availiable in curl context";

// The byte length of the modulus of each RSA type.
int rsaAlgBytes(const std::string& alg) {
  // Bits divided by 8: 1024 / 8 = 128.
  if (alg == "RSA1024") return 128;
  if (alg == "RSA2048") return 256;
  if (alg == "RSA3072") return 384;
  if (alg == "RSA4096") return 512;
  // An unknown name gives 0, which equals no real key's size, so the comparison in uploadRSA::Run
  // fails.
  return 0;
}

// Copies byte for byte, zero bytes included.
types::Bytes bytesOf(std::string_view s) { return types::Bytes(s.begin(), s.end()); }

// A file's standard Base64, as the relayed command carries it.
Result<std::string> fileAsBase64(const std::string& path, std::string_view failure) {
  auto data = loadFile(path);
  // The new error keeps the original as its cause, besides quoting its message after the caller's
  // text.
  if (!data) return Fail(Error(fmt::format("{}: {}", failure, data.error().Message()), data.error()));
  return urlx::Base64StdEncode(*data);
}

}  // namespace

// Reads a private key, accepts only RSA and writes it out again as PEM, so that callers get one
// form whatever the input looked like. Also returns the size in bits and the parsed key itself.
Result<ParsedRSAKey> parseRSAPrivateKey(std::string_view data) {
  auto key = crypto_ex::internal::ParseSshPrivateKey(crypto_ex::AsBytes(data));
  if (!key) return Fail(Wrapf(key.error(), "can't parse ssh private key: {}"));
  // The parser can return other key types, such as Ed25519, so the type is checked before anything
  // is written.
  if (EVP_PKEY_get_base_id(key->get()) != EVP_PKEY_RSA) return Fail("invalid ssh private key format");
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  // No cipher and no passphrase are given, so the PEM is written unencrypted.
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key->get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    return Fail("invalid ssh private key format");
  char* p = nullptr;
  // p points into memory the BIO owns. The text is copied into out.pem before the BIO is freed on
  // return.
  long n = BIO_get_mem_data(bio.get(), &p);
  ParsedRSAKey out;
  out.pem.assign(p, static_cast<size_t>(n));
  out.bits = EVP_PKEY_get_bits(key->get());
  // Moved last, because the size above is still read through key.
  out.key = std::move(*key);
  return out;
}

// ---- upload-rsa ----

Result<void> uploadRSA::PreRun(const client::RunContext&, cli::Context&, bool curl) {
  // In a relayed command a path names a file on the caller's host, so only the data fields are
  // accepted.
  if (curl && (!RSAFile.empty() || !CertFile.empty())) return Fail(kNoFilesInRelay);
  MORVELIN_TRY_VOID(validateInputIsBool("overwrite", Overwrite));
  if (Overwrite == "true" && !Description.GetDescription().empty())
    return Fail("cannot update description or metadata with --overwrite");
  // 0 means the level was not given, and 3 takes its place.
  if (SplitLevel == 0) SplitLevel = 3;
  // A file wins over --rsa-key-data when both are given. One of the two is required.
  if (!RSAFile.empty()) {
    auto loaded = loadRSAPrivateKey(RSAFile);
    if (!loaded) return Fail(Wrapf(loaded.error(), "failed to upload the requested key: {}"));
    // Keeps the bytes of the file, not the parsed key. Run parses them again, just as it does for
    // data from the command line.
    RSAFileData = urlx::Base64StdEncode(loaded->fileBytes);
    // With the path cleared, the command can be relayed: the receiving side refuses any command
    // that still has one.
    RSAFile.clear();
  } else if (RSAFileData.empty()) {
    return Fail("missing RSA key: use rsa-key-file-path or rsa-key-data");
  }
  if (!CertFile.empty()) {
    MORVELIN_TRY(cert, fileAsBase64(CertFile, "failed to read certificate file"));
    CertFileData = std::move(cert);
    CertFile.clear();
  }
  // Exactly the names rsaAlgBytes knows, so after PreRun its result is not 0. A new size has to be
  // added in both places.
  static const std::vector<std::string> kAlgs = {"RSA1024", "RSA2048", "RSA3072", "RSA4096"};
  if (std::find(kAlgs.begin(), kAlgs.end(), Alg) == kAlgs.end())
    return Fail("invalid algorithm '{}': valid options are: {}", Alg, V(kAlgs));
  return {};
}

client::RunResult uploadRSA::Run(const client::RunContext&, sdk::Client* client, bool) {
  // Bytes that are not Base64 are refused by the key parser.
  const std::string raw = urlx::Base64StdDecode(RSAFileData).value_or(std::string());
  auto key = parseRSAPrivateKey(raw);
  if (!key) return Wrapf(key.error(), "failed to upload the requested key: {}");
  // Rounded up to whole bytes, so a 2047-bit modulus counts as (2047 + 7) / 8 = 256 and fits
  // RSA2048. A 3072-bit key gives 384, and with RSA2048 the error reports 3072 against 2048.
  const int keyBytes = (key->bits + 7) / 8;
  if (keyBytes != rsaAlgBytes(Alg))
    return Fail("the size of the provided key does not match the alg size: key size: {}, alg size: {}",
                keyBytes * 8, rsaAlgBytes(Alg) * 8);
  types::Bytes cert;
  if (!CertFileData.empty()) {
    // The certificate is optional, but one that was given and cannot be decoded stops the upload.
    auto c = urlx::Base64StdDecode(CertFileData);
    if (!c) return Wrapf(c.error(), "failed to decode the certificate data: {}");
    cert = bytesOf(*c);
  }
  // An unset flag counts as false; ParseBool would refuse the empty string.
  if (Overwrite.empty()) Overwrite = "false";
  auto overwrite = strconv::ParseBool(Overwrite);
  if (!overwrite) return Fail("bad value to --overwrite");
  auto events = parseExpirationEvents(ExpirationEventsParams.ExpirationEventsInDays);
  if (!events) return Wrapf(events.error(), "failed to parse expiration events. error: {}");
  // Takes the client, so it waits for Run, and comes after the local checks so that a bad key or
  // flag fails first.
  auto fields =
      ValidateAndCollectItemCustomFieldsInput(client, "ENCRYPTION_KEY", ItemCustomFieldsParams.ItemCustomFields, {});
  if (!fields) return fields.error();

  types::UploadRSAKeyInput in;
  in.Name = KeyName;
  in.Metadata = Description.GetDescription();
  in.Tags = Tags;
  in.Algorithm = types::Algorithm(Alg);
  in.CustomerFragmentID = CustomerFragmentID;
  in.SplitLevel = SplitLevel;
  // The rewritten PEM from parseRSAPrivateKey, not the bytes the user supplied.
  in.RSAPrivateKey = types::RSAKeyPEM{std::move(key->pem)};
  in.ItemProtected = ObjectProtected.GetObjectProtectedPtr();
  in.Overwrite = *overwrite;
  in.CertByte = std::move(cert);
  in.CertificateFormat = types::CertificateFormat(CertificateFormatRequest.CertificateFormat);
  in.ExpirationEvent = std::move(*events);
  in.ItemCustomFieldsDetails = std::move(*fields);
  if (auto r = client->UploadRSAKey(in); !r) return Wrapf(r.error(), "failed to upload the requested key: {}");
  // Set only after the upload has succeeded.
  out = uploadOutput{};
  return client::RunResult::Of(*out);
}

Result<void> uploadRSA::Output(const client::RunContext&, cli::Context& fctx) {
  fctx.Printf("A new {} key named {} was successfully uploaded\n", fctx.Color().Bold(Alg),
              fctx.Color().Bold(KeyName));
  return {};
}

// ---- upload-pkcs12 ----

Result<void> uploadPKCS12::PreRun(const client::RunContext&, cli::Context&, bool curl) {
  if (curl) {
    // A relayed command brings the contents; the paths name files on the
    // caller's host and are never opened here.
    if (PKCS12FileData.empty() || !CertFile.empty()) return Fail(kNoFilesInRelay);
    return {};
  }
  // Contents already given win, and PKCS12File is then not read.
  if (PKCS12FileData.empty()) {
    MORVELIN_TRY(bundle, fileAsBase64(PKCS12File, "failed to read PKCS#12 file"));
    PKCS12FileData = std::move(bundle);
  }
  if (!CertFile.empty()) {
    MORVELIN_TRY(cert, fileAsBase64(CertFile, "failed to read certificate file"));
    CertFileData = std::move(cert);
    // Cleared for the same reason as in upload-rsa: the receiving side refuses a certificate path.
    CertFile.clear();
  }
  return {};
}

client::RunResult uploadPKCS12::Run(const client::RunContext&, sdk::Client* client, bool) {
  auto fields =
      ValidateAndCollectItemCustomFieldsInput(client, "ENCRYPTION_KEY", ItemCustomFieldsParams.ItemCustomFields, {});
  if (!fields) return fields.error();
  // Only the Base64 is undone here. The bundle stays closed and goes to the client together with
  // the passphrase.
  auto bundle = urlx::Base64StdDecode(PKCS12FileData);
  if (!bundle) return Wrapf(bundle.error(), "failed to upload the requested key: {}");
  types::UploadPKCS12Input in;
  in.PKCS12Data = bytesOf(*bundle);
  in.Password = Passphrase;
  in.Name = KeyName;
  in.Metadata = Description.GetDescription();
  in.Tags = Tags;
  in.CustomerFragmentID = CustomerFragmentID;
  // Without a certificate CertPem stays empty; a given one must decode.
  if (!CertFileData.empty()) {
    auto cert = urlx::Base64StdDecode(CertFileData);
    if (!cert) return Wrapf(cert.error(), "failed to upload the requested key: {}");
    in.CertPem = bytesOf(*cert);
  }
  in.SplitLevel = SplitLevel;
  in.ItemProtected = ObjectProtected.GetObjectProtectedPtr();
  in.ItemCustomFieldsDetails = std::move(*fields);
  if (auto r = client->UploadPKCS12(in); !r) return Wrapf(r.error(), "failed to upload the requested key: {}");
  out = uploadOutput{};
  return client::RunResult::Of(*out);
}

Result<void> uploadPKCS12::Output(const client::RunContext&, cli::Context& fctx) {
  // The upload picks the RSA type from the key size and does not return it.
  fctx.Printf("A new {} key named {} was successfully uploaded\n", fctx.Color().Bold("RSA"),
              fctx.Color().Bold(KeyName));
  return {};
}

}  // namespace morvelin::commands
