// Certificate items: create-certificate and update-certificate-value import
// a certificate (and its key) from files or inline data, checked locally
// before anything is sent; the hidden get-certificates-report reads the
// account's monthly certificate usage.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/cmd.h"
#include "client/commands/common/expiration_events.h"
#include "client/commands/common/item_custom_fields.h"
#include "client/interfaces.h"
#include "client/param_blocks.h"
#include "client/profile.h"
#include "infra/encoding_ex/certificate/certificate.h"

namespace morvelin::commands {

struct CertificateParams {
  std::string CertificatePath;
  std::string CertificateData;
  std::string CertificateFormat = "pem";
  std::string Passphrase;
  std::string PrivateKeyPath;
  std::string PrivateKeyData;
  std::string format;  // the effective format
  commands::ExpirationEventsParams ExpirationEventsParams;

  void Reflect(reflect::DeferredFields auto& f) {
    f("CertificatePath", CertificatePath,
      R"x(cli:"c,certificate" usage:"Path to a file that contain the certificate. Supported formats are: pem,cer,crt,pfx,p12." json:"-")x");
    f("CertificateData", CertificateData,
      R"x(cli:"certificate-data" usage:"Content of the certificate in a Base64 format." json:"certificate-data")x");
    f("CertificateFormat", CertificateFormat,
      R"x(cli:"format" dft:"pem" usage:"CertificateFormat of the certificate and private key, possible values: cer,crt,pem,pfx,p12. Required when passing inline certificate content with --certificate-data or --key-data, otherwise format is derived from the file extension." json:"format")x");
    f("Passphrase", Passphrase,
      R"x(cli:"passphrase" usage:"Passphrase to decrypt pkcs12/pks certificate data." json:"-")x");
    f("PrivateKeyPath", PrivateKeyPath,
      R"x(cli:"p,private-key" usage:"Path to the file with the certificate's private key. CertificateFormat should be the same as provided for the certificate." json:"-")x");
    f("PrivateKeyData", PrivateKeyData,
      R"x(cli:"key-data" usage:"Content of the certificate's private key in a Base64 format." json:"key-data")x");
    f.Embed("ExpirationEventsParams", ExpirationEventsParams);
  }

  Result<void> loadCertificateData();
};

// The parser of the effective format, and whether the passphrase came from
// the command line.
struct certParser {
  std::shared_ptr<encoding_ex::certificate::Parser> parser;
  bool fromCommandLine = false;
};
Result<certParser> certParserByFormat(bool curl, CertificateParams& p);
Result<void> verifyCertificateData(const encoding_ex::certificate::Parser& parser, const CertificateParams& p);

struct createCertificateOutput {
  std::string Name;
  void Reflect(reflect::DeferredFields auto& f) { f("Name", Name, R"(json:"name")"); }
};
using updateCertificateOutput = createCertificateOutput;

// What both import commands carry beyond their flags.
struct certificateImport : CertificateParams {
  std::shared_ptr<encoding_ex::certificate::Parser> parser;
  bool showWarning = false;
  Result<void> preRun(bool curl);
  // The certificate and key texts to send, the chain and the events.
  struct body {
    std::string certificate, privateKey;
    std::vector<types::CertificateInfo> chain;
    std::vector<types::CertificateExpirationEvent> events;
  };
  Result<body> prepare(sdk::Client* client) const;
};

struct createCertificate : client::Command<createCertificate>,
                           client::RunnerCommand,
                           client::PreRunner,
                           client::Outputter,
                           certificateImport,
                           client::Tag,
                           ItemCustomFieldsParams,
                           client::Description,
                           client::ObjectProtected,
                           client::Profile,
                           client::Cmd {
  std::string CertificateName;
  std::string ProtectionKey;
  std::optional<createCertificateOutput> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f("CertificateName", CertificateName, R"x(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"Certificate name" json:"name")x");
    f.Embed("CertificateParams", static_cast<CertificateParams&>(*this));
    f("ProtectionKey", ProtectionKey,
      R"x(cli:"k,key" usage:"The name of a key to use to encrypt the certificate's key' (if empty, the account default protectionKey key will be used)" json:"key")x");
    f.Embed("Tag", static_cast<client::Tag&>(*this));
    f.Embed("ItemCustomFieldsParams", static_cast<ItemCustomFieldsParams&>(*this));
    f.Embed("Description", static_cast<client::Description&>(*this));
    f.Embed("ObjectProtected", static_cast<client::ObjectProtected&>(*this));
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "create-certificate"; }
  std::string Desc() const override { return "Creates a new certificate item"; }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct updateCertificateValue : client::Command<updateCertificateValue>,
                                client::RunnerCommand,
                                client::PreRunner,
                                client::Outputter,
                                certificateImport,
                                client::Description,
                                client::KeepVersion,
                                client::ObjectProtected,
                                client::Profile,
                                client::Cmd {
  std::string CertificateName;
  std::string ProtectionKey;
  std::vector<std::string> AddTags;
  std::vector<std::string> RemoveTags;
  std::optional<updateCertificateOutput> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f("CertificateName", CertificateName, R"x(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"Certificate name" json:"name")x");
    f.Embed("CertificateParams", static_cast<CertificateParams&>(*this));
    f("ProtectionKey", ProtectionKey,
      R"x(cli:"k,key" usage:"The name of a key to use to encrypt the certificate's key (if empty, the account default protectionKey key will be used)" json:"key")x");
    f("AddTags", AddTags,
      R"x(cli:"add-tag" usage:"List of the new tags that will be attached to this item. To specify multiple tags use argument multiple times: --add-tag Tag1 --add-tag Tag2" json:"add-tag")x");
    f("RemoveTags", RemoveTags,
      R"x(cli:"rm-tag" usage:"List of the existent tags that will be removed from this item. To specify multiple tags use argument multiple times: --rm-tag Tag1 --rm-tag Tag2" json:"rm-tag")x");
    f.Embed("Description", static_cast<client::Description&>(*this));
    f.Embed("KeepVersion", static_cast<client::KeepVersion&>(*this));
    f.Embed("ObjectProtected", static_cast<client::ObjectProtected&>(*this));
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "update-certificate-value"; }
  std::string Desc() const override { return "Updates a certificate item"; }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct getCertificateReport : client::Command<getCertificateReport>,
                              client::RunnerCommand,
                              client::Hidden,
                              client::Profile,
                              client::Cmd {
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }
  std::string Name() const override { return "get-certificates-report"; }
  std::string Desc() const override { return "Get certificates report"; }
  std::string Text() const override { return ""; }
  void Hide() override {}
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

}  // namespace morvelin::commands
