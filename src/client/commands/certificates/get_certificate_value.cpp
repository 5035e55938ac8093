#include "client/commands/certificates/get_certificate_value.h"

#include "cli/context.h"
#include "client/cache/cache.h"
#include "client/cache/cache_sync.h"
#include "client/commands/common/cert_files.h"
#include "client/commands/common/proactive_roads.h"
#include "client/commands/common/util.h"
#include "client/common/prompts.h"
#include "core/json.h"
#include "core/strconv.h"
#include "core/urlx.h"

namespace morvelin::commands {

namespace {

constexpr const char* kCommandWord = "get-certificate-value";

bool storedAsBase64(const std::string& format) {
  return format == "der" || format == "cer" || format == "crt" || format == "p12" || format == "pfx";
}

}  // namespace

Result<void> writeCertToFile(const std::string& path, const std::string& text, bool decode) {
  std::string data = text;
  if (decode) {
    MORVELIN_TRY(decoded, urlx::Base64StdDecode(text));
    data = std::move(decoded);
  }
  if (auto w = writeOwnerOnlyFile(path, data); !w) return Fail("failed to write file: {}", w.error().Message());
  return {};
}

Result<void> getCertificateValue::PreRun(const client::RunContext&, cli::Context&, bool curl) {
  MORVELIN_TRY_VOID(ValidateIgnoreCacheParams(ignoreCacheBoolean));
  if (Format.empty()) Format = "pem";
  if (Format != "pem" && Format != "pfx" && Format != "jks") return Fail("format must be one of pem, pfx, jks");
  if (Format == "pfx" || Format == "jks") {
    if (Password.empty()) {
      if (curl) return Fail("missing required parameter - password is required for {} format", Format);
      MORVELIN_TRY(answer, clicommon::PromptPasswordFor("password", "Password:"));
      Password = std::move(answer);
    }
  } else {
    if (!Password.empty()) return Fail("password is only allowed when format is pfx or jks");
    if (IncludePrivateKey) return Fail("include-private-key is only allowed when format is pfx or jks");
  }
  return {};
}

Result<types::GetCertificateValueOutput> getCertificateValue::getCertificateMaterial(sdk::Client* client) const {
  types::GetCertificateValueInput in;
  in.ItemName = CertificateName;
  in.DisplayId = CertificateDisplayID;
  in.Version = Version;
  in.DownloadFormat = types::CertificateFormat(Format);
  in.Password = Password;
  in.IncludePrivateKey = IncludePrivateKey;
  in.LeafOnly = LeafOnly;
  return client->GetCertificateValue(in);
}

Result<types::GetCertificateValueOutput> getCertificateValue::getCertificateValueWithCacheSave(
    sdk::Client* client, bool cacheConsulted, const std::string& key) const {
  auto res = getCertificateMaterial(client);
  if (!res) {
    removeZombieSecretFromCache(res.error(), CertificateName, key);
    return res;
  }
  if (!cacheConsulted) return res;
  if (gateway::requests::IsNewProActiveCacheEnabled()) {
    cache::RedisCacheMetadataInput md;
    md.ItemName = CertificateName;
    gateway::requests::SaveSecretValueWithMetadata(CertificateName, Any::Of(*res), md);
  } else if (!key.empty()) {
    (void)client::cache::Set(key, Any::Of(*res));
  }
  return res;
}

client::RunResult getCertificateValue::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (CertificateName.empty() && CertificateDisplayID.empty())
    return Errorf("either certificate name or display ID must be provided");
  if (!CertificateName.empty() && !CertificateName.starts_with("/")) CertificateName = "/" + CertificateName;

  std::optional<types::GetCertificateValueOutput> value;
  if (!CertificateDisplayID.empty() && !IssuanceToken.empty()) {
    if (CertIssuerName.empty())
      return Errorf("parent cert issuer name is required when using display ID and issuance token");
    if (Format != "pem" || LeafOnly) return Errorf("format and leaf-only are not supported when using issuance-token");
    types::GetCertificateWithTokenInput in{CertificateDisplayID, IssuanceToken, CertIssuerName};
    auto r = client->GetCertificateValueWithToken(in);
    if (!r) return r.error();
    value = std::move(*r);
  } else if (!CertificateDisplayID.empty()) {
    auto r = getCertificateMaterial(client);
    if (!r) return r.error();
    value = std::move(*r);
  } else {
    bool consulted = false;
    std::string key;
    if (Format == "pem" && !LeafOnly && client::cache::Enabled() &&
        (!client::cache::HasDUZConnectivity() || !ignoreCacheBoolean)) {
      if (gateway::requests::IsNewProActiveCacheEnabled()) {
        // The gateway's shared cache, filtered by the caller's access rules;
        // a refusal or any error is a miss. Values are kept by name.
        consulted = true;
        value = proactiveCachedValue<types::GetCertificateValueOutput>(CertificateName, client);
        if (value && client::cache::HasDUZConnectivity()) {
          client::cache::runRefreshAlone(
              [self = *this, client] { (void)self.getCertificateValueWithCacheSave(client, true, ""); });
        }
      } else if (auto callerKey = GetSecretCacheKey(client)) {
        consulted = true;
        key = client::cache::CalcGetSecretCacheKey(kCommandWord, *callerKey, {CertificateName});
        if (auto hit = client::cache::Get(key)) {
          if (const auto* cached = hit->As<types::GetCertificateValueOutput>()) {
            value = *cached;
            if (client::cache::HasDUZConnectivity()) {
              client::cache::runRefreshAlone(
                  [self = *this, client, key] { (void)self.getCertificateValueWithCacheSave(client, true, key); });
            }
          }
        }
      }
    }
    if (!value) {
      auto r = getCertificateValueWithCacheSave(client, consulted, key);
      if (!r) return r.error();
      value = std::move(*r);
    }
  }
  out = GetCertificateValueResult{value->CertificatePem, value->PrivateKeyPem, value->Format,
                                  value->EncodedCertificate};
  return client::RunResult::Of(*out);
}

client::RunResult getCertificateValue::PostRun(const client::CurlOutput* reply) {
  if (reply != nullptr) {
    const auto* m = reply->Response.As<AnyMap>();
    GetCertificateValueResult decoded;
    if (m == nullptr || !convertMapToStruct(*m, decoded)) {
      rawReply = reply->Response;
      return reply->Response;
    }
    out = std::move(decoded);
  }
  if (!out) return client::ErrCommandNotExecuted();
  if (!out->EncodedCertificate.empty()) {
    out->CertificatePem.clear();
    out->PrivateKeyPem.clear();
    if (!CertFileOutput.empty()) {
      if (auto w = writeCertToFile(CertFileOutput, out->EncodedCertificate, true); !w) return w.error();
      certWritten = true;
      out->EncodedCertificate.clear();
    }
    return client::RunResult::Of(*out);
  }
  const bool decode = storedAsBase64(out->Format);
  if (!CertFileOutput.empty()) {
    if (auto w = writeCertToFile(CertFileOutput, out->CertificatePem, decode); !w) return w.error();
    certWritten = true;
    out->CertificatePem.clear();
  }
  if (!PkFileOutput.empty()) {
    if (auto w = writeCertToFile(PkFileOutput, out->PrivateKeyPem, decode); !w) return w.error();
    keyWritten = true;
    out->PrivateKeyPem.clear();
  }
  return client::RunResult::Of(*out);
}

Result<void> getCertificateValue::Output(const client::RunContext&, cli::Context& fctx) {
  if (CertFileOutput.empty() && PkFileOutput.empty()) {
    Result<std::string> text = rawReply ? json::MarshalIndent(*rawReply, "", "  ")
                                        : (out ? json::MarshalIndent(*out, "", "  ")
                                               : Result<std::string>(Fail(client::ErrCommandNotExecuted())));
    if (!text) return Fail(text.error());
    fctx.Printf("{}\n", *text);
    return {};
  }
  if (certWritten) fctx.Printf("certificates written to {}\n", strconv::EscapeUnprintable(CertFileOutput));
  if (keyWritten) fctx.Printf("private key written to {}\n", strconv::EscapeUnprintable(PkFileOutput));
  return {};
}

}  // namespace morvelin::commands
