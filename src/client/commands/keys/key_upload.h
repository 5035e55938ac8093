// upload-rsa and upload-pkcs12: a caller's RSA private key brought into the
// platform as a fragment-split QMX key. Files are read on the caller's side
// only; a relayed command carries their contents, never a path.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/cmd.h"
#include "client/commands/common/expiration_events.h"
#include "client/commands/common/item_custom_fields.h"
#include "client/commands/keys/key_params.h"
#include "client/interfaces.h"
#include "client/param_blocks.h"
#include "client/profile.h"
#include "sdk/client.h"

// Forward declaration of the OpenSSL struct behind EVP_PKEY, which keeps the OpenSSL headers out
// of this one. Code that includes this header can hold and pass the pointer, but must include
// openssl/evp.h to use the key.
struct evp_pkey_st;

namespace morvelin::commands {

// Has no fields, so reflecting it lists nothing; inside `out` the one thing it can tell is whether
// it is present.
struct uploadOutput {
  void Reflect(reflect::Fields&) {}
};

// One parsed key in three views: the live handle, its text and its size. They describe the same
// key, so replace all three together.
struct ParsedRSAKey {
  // The deleter is stored when the pointer is built, so build it with EVP_PKEY_free; a plain
  // delete cannot work on this incomplete type.
  std::shared_ptr<evp_pkey_st> key;
  // May differ from the text that was read: a PKCS#1 file is uploaded re-encoded as PKCS#8.
  std::string pem;  // PKCS#8
  int bits = 0;
};
// A private key in PEM (PKCS#1, PKCS#8, SEC 1) or OpenSSH form, which must
// be RSA.
Result<ParsedRSAKey> parseRSAPrivateKey(std::string_view data);

// The key comes in by path or as base64 data, and giving neither is refused. The bases split the
// work: PreRunner, RunnerCommand and Outputter each declare one of the three steps below, while
// Profile and Cmd bring shared flags.
struct uploadRSA : client::Command<uploadRSA>,
                   client::RunnerCommand,
                   client::PreRunner,
                   client::Outputter,
                   client::Profile,
                   client::Cmd {
  std::string KeyName;
  // Matched exactly, so "rsa2048" is refused, and it must agree with the key itself: a 2048-bit
  // key sent with RSA4096 is an error.
  std::string Alg;
  // Tagged json:"-", so the path stays out of the JSON form; RSAFileData is the field that
  // travels. CertFile and CertFileData are paired the same way.
  std::string RSAFile;
  std::string RSAFileData;
  std::string CertFile;
  std::string CertFileData;
  std::vector<std::string> Tags;
  // The default stands here and in the dft tag below, so change both together. An explicit 0 also
  // ends up as 3 in the upload request.
  int64_t SplitLevel = 3;
  std::string CustomerFragmentID;
  // Held as text and checked against "true" and "false"; "yes" is refused. With "true", a
  // description cannot be given as well.
  std::string Overwrite = "false";
  // The member has the same name as its type and hides it inside this struct, so the type has to
  // be written with its namespace. The members below follow the same pattern.
  commands::CertificateFormatRequest CertificateFormatRequest;
  commands::ExpirationEventsParams ExpirationEventsParams;
  commands::ItemCustomFieldsParams ItemCustomFieldsParams;
  client::Description Description;
  client::ObjectProtected ObjectProtected;
  std::optional<uploadOutput> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f("KeyName", KeyName, R"x(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"Name of key to be created" json:"name")x");
    f("Alg", Alg, R"x(cli:"*a,alg" usage:"Key type. options: [RSA1024, RSA2048, RSA3072, RSA4096]" json:"alg")x");
    f("RSAFile", RSAFile, R"x(cli:"p,rsa-key-file-path" usage:"RSA private key file path" json:"-")x");
    f("RSAFileData", RSAFileData,
      R"x(cli:"rsa-key-data" usage:"RSA private key data, base64 encoded" json:"rsa-file-data")x");
    f("CertFile", CertFile,
      R"x(cli:"c,cert" usage:"Path to a file that contain the certificate in a PEM format." json:"-")x");
    f("CertFileData", CertFileData,
      R"x(cli:"cert-file-data" usage:"PEM Certificate in a Base64 format." json:"cert-file-data")x");
    f("Tags", Tags,
      R"x(cli:"t,tag" usage:"List of the tags attached to this key. To specify multiple tags use argument multiple times: -t Tag1 -t Tag2" json:"tag")x");
    f("SplitLevel", SplitLevel,
      R"x(cli:"s,split-level" dft:"3" usage:"The number of fragments that the item will be split into" json:"split-level")x");
    f("CustomerFragmentID", CustomerFragmentID,
      R"x(cli:"f,customer-frg-id" usage:"The customer fragment ID that will be used to split the key (if empty, the key will be created independently of a customer fragment)" json:"customer-frg-id")x");
    f("Overwrite", Overwrite,
      R"x(cli:"overwrite" dft:"false" usage:"When the overwrite flag is set, this command will only update an existing key. [true, false]" json:"overwrite")x");
    f.Embed("CertificateFormatRequest", CertificateFormatRequest);
    f.Embed("ExpirationEventsParams", ExpirationEventsParams);
    f.Embed("ItemCustomFieldsParams", ItemCustomFieldsParams);
    f.Embed("Description", Description);
    f.Embed("ObjectProtected", ObjectProtected);
    // The cast picks out one base of this same object by reference, so parsed flags land in the
    // command itself and not in a copy.
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "upload-rsa"; }
  std::string Endpoint() const { return "upload-rsa"; }
  std::string Desc() const override { return "Upload RSA key"; }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

// Unlike uploadRSA it takes no algorithm, overwrite flag or expiration events, and its bundle
// needs a passphrase to open.
struct uploadPKCS12 : client::Command<uploadPKCS12>,
                      client::RunnerCommand,
                      client::PreRunner,
                      client::Outputter,
                      client::Profile,
                      client::Cmd {
  std::string KeyName;
  // This path does appear in the JSON form, as "in". When PKCS12FileData is filled the path is not
  // opened, so it may name a file that does not exist on this host.
  std::string PKCS12File;
  std::string PKCS12FileData;
  // Passed on as the request's Password along with the bundle bytes.
  std::string Passphrase;
  std::vector<std::string> Tags;
  int64_t SplitLevel = 3;
  std::string CustomerFragmentID;
  std::string CertFile;
  std::string CertFileData;
  commands::ItemCustomFieldsParams ItemCustomFieldsParams;
  client::Description Description;
  client::ObjectProtected ObjectProtected;
  std::optional<uploadOutput> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f("KeyName", KeyName, R"x(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"Name of key to be created" json:"name")x");
    f("PKCS12File", PKCS12File,
      R"x(cli:"*i,in" usage:"PKCS#12 input file (private key and certificate only)" json:"in")x");
    // The bundle's contents, filled from --in before the command is relayed.
    f("PKCS12FileData", PKCS12FileData,
      R"x(cli:"in-data" hidden:"true" usage:"PKCS#12 input data, base64 encoded" json:"in-data")x");
    // The short flag -p means the passphrase here, but the key file path in upload-rsa.
    f("Passphrase", Passphrase,
      R"x(cli:"*p,passphrase" usage:"Passphrase to unlock the pkcs#12 bundle" json:"passphrase")x");
    f("Tags", Tags,
      R"x(cli:"t,tag" usage:"List of the tags attached to this key. To specify multiple tags use argument multiple times: -t Tag1 -t Tag2" json:"tag")x");
    f("SplitLevel", SplitLevel,
      R"x(cli:"s,split-level" dft:"3" usage:"The number of fragments that the item will be split into" json:"split-level")x");
    f("CustomerFragmentID", CustomerFragmentID,
      R"x(cli:"f,customer-frg-id" usage:"The customer fragment ID that will be used to split the key (if empty, the key will be created independently of a customer fragment)" json:"customer-frg-id")x");
    f("CertFile", CertFile,
      R"x(cli:"c,cert" usage:"Path to a file that contain the certificate in a PEM format. If this parameter is not empty, the certificate will be taken from here and not from the PKCS#12 input file" json:"-")x");
    f("CertFileData", CertFileData,
      R"x(cli:"cert-file-data" hidden:"true" usage:"PEM Certificate in a Base64 format." json:"cert-file-data")x");
    f.Embed("ItemCustomFieldsParams", ItemCustomFieldsParams);
    f.Embed("Description", Description);
    f.Embed("ObjectProtected", ObjectProtected);
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "upload-pkcs12"; }
  std::string Desc() const override { return "Upload a PKCS#12 key and certificates"; }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

}  // namespace morvelin::commands
