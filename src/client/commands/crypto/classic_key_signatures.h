// Signatures made and checked with a classic key's material on this side:
// data (or a digest), JWTs, and X.509 certificates issued with the key's own
// certificate as issuer. None of these commands has a command-line node: a
// gateway runs them for its callers, found in the registry by name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "client/cmd.h"
#include "client/interfaces.h"
#include "client/param_blocks.h"
#include "client/profile.h"

namespace morvelin::client {
class Registry;
}

namespace morvelin::commands {

// The one result shape of these commands.
struct classicKeyResultOutput {
  std::string Result;
  void Reflect(reflect::DeferredFields auto& f) { f("Result", Result, R"(json:"result")"); }
};

// "custom output is not supported" outside the command line, "command must
// be executed before outputting" without a result, else the result line.
Result<void> outputClassicKeyResult(const std::optional<classicKeyResultOutput>& out, cli::Context& fctx);

struct signDataWithClassicKey : client::Command<signDataWithClassicKey>,
                                client::PreRunner,
                                client::Outputter,
                                client::Profile,
                                client::Cmd {
  std::string KeyName;
  std::string DisplayId;
  int32_t Version = 0;
  std::string HashingMethod = "SHA256";
  std::string Data;
  bool AlreadyHashed = false;
  client::IgnoreCacheParams IgnoreCacheParams;
  bool ignoreCacheBoolean = false;
  std::optional<classicKeyResultOutput> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f("KeyName", KeyName, R"x(cli:"n,name" usage:"Classic key name" json:"name" prefixed:"true")x");
    f("DisplayId", DisplayId,
      R"x(cli:"i,display-id" usage:"The display id of the classic key to use for signing" json:"display-id")x");
    f("Version", Version, R"x(cli:"*v,version" usage:"Classic key version" json:"version")x");
    f("HashingMethod", HashingMethod,
      R"x(cli:"m,hashing-method" dft:"SHA256" usage:"Hashing method; options: [SHA256, SHA384, SHA512]" json:"hashing-method")x");
    f("Data", Data, R"x(cli:"*d,data" usage:"Data to sign in a Base64 format." json:"data")x");
    f("AlreadyHashed", AlreadyHashed,
      R"x(cli:"hashed" dft:"false" usage:"Defines whether the data should be hashed as part of the signing. If true, the data will not be hashed" json:"hashed")x");
    f.Embed("IgnoreCacheParams", IgnoreCacheParams);
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Endpoint() const { return "sign-data-with-classic-key"; }
  std::string Text() const { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct verifyDataWithClassicKey : client::Command<verifyDataWithClassicKey>,
                                  client::PreRunner,
                                  client::Outputter,
                                  client::Profile,
                                  client::Cmd {
  std::string KeyName;
  std::string DisplayId;
  int32_t Version = 0;
  std::string HashingMethod = "SHA256";
  std::string Data;
  bool AlreadyHashed = false;
  std::string Signature;
  std::optional<classicKeyResultOutput> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f("KeyName", KeyName,
      R"x(cli:"n,name" usage:"The name of the key to use in the verification process" json:"name" prefixed:"true")x");
    f("DisplayId", DisplayId,
      R"x(cli:"i,display-id" nonBlank:"true" usage:"The display id of the key to use in the verification process" json:"display-id")x");
    f("Version", Version, R"x(cli:"*v,version" usage:"Classic key version" json:"version")x");
    f("HashingMethod", HashingMethod,
      R"x(cli:"m,hashing-method" dft:"SHA256" usage:"Hashing method; options: [SHA256, SHA384, SHA512]" json:"hashing-method")x");
    f("Data", Data, R"x(cli:"*d,data" usage:"Data to sign in a Base64 format." json:"data")x");
    f("AlreadyHashed", AlreadyHashed,
      R"x(cli:"hashed" dft:"false" usage:"Defines whether the data should be hashed as part of the signing. If true, the data will not be hashed" json:"hashed")x");
    f("Signature", Signature,
      R"x(cli:"*s,signature" usage:"The data's signature in a Base64 format." json:"signature")x");
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Endpoint() const { return "verify-data-with-classic-key"; }
  std::string Text() const { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct signJWTWithClassicKey : client::Command<signJWTWithClassicKey>,
                               client::Outputter,
                               client::Profile,
                               client::Cmd {
  std::string DisplayId;
  int32_t Version = 0;
  std::string SigningMethod;
  std::string JWTClaims;
  std::optional<classicKeyResultOutput> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f("DisplayId", DisplayId,
      R"x(cli:"*i,display-id" nonBlank:"true" usage:"The display id of the classic key to use in the signJWTion process" json:"display-id")x");
    f("Version", Version, R"x(cli:"*v,version" usage:"Classic key version" json:"version")x");
    f("SigningMethod", SigningMethod,
      R"x(cli:"*m,signing-method" usage:"Signing method; options: [SHA256, SHA384, SHA512]" json:"signing-method")x");
    f("JWTClaims", JWTClaims,
      R"x(cli:"*c,jwt-claims" usage:"JWT claims json in a Base64 format." json:"jwt-claims")x");
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Endpoint() const { return "sign-jwt-with-classic-key"; }
  std::string Text() const { return ""; }

  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct verifyJWTWithClassicKey : client::Command<verifyJWTWithClassicKey>,
                                 client::Outputter,
                                 client::Profile,
                                 client::Cmd {
  std::string DisplayId;
  int32_t Version = 0;
  std::string JWT;
  std::string RequiredClaims;
  std::optional<classicKeyResultOutput> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f("DisplayId", DisplayId,
      R"x(cli:"*i,display-id" nonBlank:"true" usage:"The display id of the classic key to use in the verifyJWTion process" json:"display-id")x");
    f("Version", Version, R"x(cli:"*v,version" usage:"Classic key version" json:"version")x");
    f("JWT", JWT,
      R"x(cli:"*j,jwt" usage:"JWT token that will be verified specified in a Base64 format." json:"jwt")x");
    f("RequiredClaims", RequiredClaims,
      R"x(cli:"*c,required-claims" usage:"JWT claims json in a Base64 format." json:"required-claims")x");
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Endpoint() const { return "verify-jwt-with-classic-key"; }
  std::string Text() const { return ""; }

  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct signPKICertWithClassicKey : client::Command<signPKICertWithClassicKey>,
                                   client::PreRunner,
                                   client::Outputter,
                                   client::Profile,
                                   client::Cmd {
  std::string DisplayId;
  int32_t Version = 0;
  std::string SigningMethod;
  int64_t TTL = 0;
  std::string PublicKeyPEM;
  std::string PublicKeyPEMData;
  std::string CommonName;
  std::string DNSNames;
  std::string URISANs;
  std::string KeyUsage = "DigitalSignature,KeyAgreement,KeyEncipherment";
  std::string OrganizationalUnits;
  std::string Organizations;
  std::string Country;
  std::string Locality;
  std::string Province;
  std::string StreetAddress;
  std::string PostalCode;
  std::optional<classicKeyResultOutput> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f("DisplayId", DisplayId,
      R"x(cli:"*i,display-id" nonBlank:"true" usage:"The display id of the classic key to use in the Sign PKI Certificate process" json:"display-id")x");
    f("Version", Version, R"x(cli:"*v,version" usage:"Classic key version" json:"version")x");
    f("SigningMethod", SigningMethod,
      R"x(cli:"*m,signing-method" usage:"Signing method; options: [SHA256, SHA384, SHA512]" json:"signing-method")x");
    f("TTL", TTL,
      R"x(cli:"*t,ttl" usage:"he requested Time To Live for the certificate, in seconds" json:"ttl")x");
    f("PublicKeyPEM", PublicKeyPEM,
      R"x(cli:"public-key-pem-file" usage:"Path to a file that contain the public key using for signing in a PEM format." json:"-")x");
    f("PublicKeyPEMData", PublicKeyPEMData,
      R"x(cli:"public-key-pem-data" usage:"Public Key using for signing in PEM format encoded in a Base64 format." json:"public-key-pem-data")x");
    f("CommonName", CommonName,
      R"x(cli:"common-name" usage:"The common name to be included in the PKI certificate" json:"common-name")x");
    f("DNSNames", DNSNames,
      R"x(cli:"dns-names" usage:"DNS names to be included in the PKI certificate (in a comma-delimited list)" json:"dns-names")x");
    f("URISANs", URISANs,
      R"x(cli:"uri-sans" usage:"The URI Subject Alternative Names to be included in the PKI certificate (in a comma-delimited list)" json:"uri-sans")x");
    f("KeyUsage", KeyUsage,
      R"x(cli:"key-usage" dft:"DigitalSignature,KeyAgreement,KeyEncipherment" usage:"A comma-separated string or list of key usages" json:"key-usage")x");
    f("OrganizationalUnits", OrganizationalUnits,
      R"x(cli:"organization-units" usage:"A comma-separated list of organizational units (OU) that will be set in the issued certificate" json:"organizational-units")x");
    f("Organizations", Organizations,
      R"x(cli:"organizations" usage:"A comma-separated list of organizations (O) that will be set in the issued certificate" json:"organizations")x");
    f("Country", Country,
      R"x(cli:"country" usage:"A comma-separated list of the country that will be set in the issued certificate" json:"country")x");
    f("Locality", Locality,
      R"x(cli:"locality" usage:"A comma-separated list of the locality that will be set in the issued certificate" json:"locality")x");
    f("Province", Province,
      R"x(cli:"province" usage:"A comma-separated list of the province that will be set in the issued certificate" json:"province")x");
    f("StreetAddress", StreetAddress,
      R"x(cli:"street-address" usage:"A comma-separated list of the street address that will be set in the issued certificate" json:"street-address")x");
    f("PostalCode", PostalCode,
      R"x(cli:"postal-code" usage:"A comma-separated list of the postal code that will be set in the issued certificate" json:"postal-code")x");
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Endpoint() const { return "sign-pki-cert-with-classic-key"; }
  std::string Text() const { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct verifyPKICertWithClassicKey : client::Command<verifyPKICertWithClassicKey>,
                                     client::Outputter,
                                     client::Profile,
                                     client::Cmd {
  std::string DisplayId;
  int32_t Version = 0;
  std::string PkiCert;
  std::optional<classicKeyResultOutput> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f("DisplayId", DisplayId,
      R"x(cli:"*i,display-id" nonBlank:"true" usage:"The display id of the classic key to use in the verifyPKICertion process" json:"display-id")x");
    f("Version", Version, R"x(cli:"*v,version" usage:"Classic key version" json:"version")x");
    f("PkiCert", PkiCert,
      R"x(cli:"*c,pki-cert" usage:"PKI cert that will be verified, must be specified in a Base64 format." json:"pki-cert")x");
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Endpoint() const { return "verify-pki-cert-with-classic-key"; }
  std::string Text() const { return ""; }

  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

// A comma-separated flag as a list: entries kept as written (not trimmed),
// empty ones dropped, so an absent flag adds nothing.
std::vector<std::string> splitCommaList(const std::string& text);

void RegisterClassicKeySignatureCommands(client::Registry& r);

}  // namespace morvelin::commands
