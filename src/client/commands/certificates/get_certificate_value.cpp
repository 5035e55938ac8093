/*
 * Fetches a certificate's value by name or display ID and either prints it as JSON or writes the
 * certificate and private key to files. PreRun settles the options, Run takes the value from the
 * cache or the server, PostRun checks it and writes the files, and Output prints the result or
 * what was written. The member out carries the value between these steps, so they have to run in
 * that order. In curl mode PostRun fills out from the relayed reply instead.
 */
#include "client/commands/certificates/get_certificate_value.h"

#include <sys/stat.h>

#include <filesystem>
#include <iostream>
#include <vector>

#include "cli/context.h"
#include "client/cache/cache.h"
#include "client/cache/cache_sync.h"
#include "client/commands/common/cert_files.h"
#include "client/commands/common/proactive_roads.h"
#include "client/commands/common/util.h"
#include "client/common/prompts.h"
#include "client/handed_over.h"
#include "core/json.h"
#include "core/strconv.h"
#include "core/urlx.h"
#include "infra/fsutil/output_file.h"

namespace morvelin::commands {

namespace {

// Part of the cache key, so changing it leaves entries stored earlier unreachable.
constexpr const char* kCommandWord = "get-certificate-value";

// Formats whose content arrives as base64 text and has to be decoded before it goes to a file. The
// argument is the stored format named in the reply, not the download format the user chose.
bool storedAsBase64(const std::string& format) {
  return format == "der" || format == "cer" || format == "crt" || format == "p12" || format == "pfx";
}

// Whether two paths name one file: the same path once made absolute and
// cleaned, or the same file (inode) where both exist.
bool namesOneFile(const std::string& a, const std::string& b) {
  // If the working directory cannot be read, the error is swallowed and cwd is empty; relative
  // paths are then compared as they stand.
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  // Works on the text alone, so "a.pem" and "./a.pem" match even before either file exists.
  auto cleaned = [&cwd](const std::string& p) {
    const std::filesystem::path path(p);
    return (path.is_absolute() ? path : cwd / path).lexically_normal();
  };
  if (cleaned(a) == cleaned(b)) return true;
  // Catches what the text cannot show: stat follows links, so a symbolic link matches its target
  // and two hard links match each other. If either file is missing the answer is false.
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace

// Text that is not valid base64 comes back as an error, which PostRun returns before it writes
// anything.
Result<std::string> certFileContent(const std::string& text, bool decode) {
  if (!decode) return text;
  return urlx::Base64StdDecode(text);
}

Result<void> getCertificateValue::checkReply() const {
  // A pfx or jks request counts as encoded even when the reply lacks that member, so its absence
  // is reported instead of the certificate being looked for.
  const bool encoded = !out->EncodedCertificate.empty() || Format == "pfx" || Format == "jks";
  const bool decode = storedAsBase64(out->Format);
  // What the run prints or writes is due: the encoded file of a pfx or
  // jks download, else the certificate, and the private key where a file
  // is to hold it; each in the form the stored format gives it.
  auto due = [&](const client::DeclaredMember& m) {
    if (m.key == "encoded_certificate") return encoded;
    if (m.key == "certificate_pem") return !encoded;
    // Just for keys stored as text; a base64 one is judged by its form further down.
    if (m.key == "private_key_pem") return !encoded && !decode && !PkFileOutput.empty();
    return false;
  };
  MORVELIN_TRY_VOID(client::CheckDeclaredMembers(client::DeclaredMembersOf(Name()), Any::Of(*out), due));
  if (encoded) return {};
  using F = client::ReplyForm;
  // A stored format of "der" calls for base64 here, while "pem" calls for PEM text.
  if (!client::HoldsForm(out->CertificatePem, decode ? F::EncodedCertificate : F::PemCertificate))
    return Fail(client::HoldsNo("certificate"));
  if (decode && !PkFileOutput.empty() && !client::HoldsForm(out->PrivateKeyPem, F::EncodedCertificate))
    return Fail(client::HoldsNo("private key"));
  return {};
}

Result<void> getCertificateValue::PreRun(const client::RunContext&, cli::Context&, bool curl) {
  MORVELIN_TRY_VOID(ValidateIgnoreCacheParams(ignoreCacheBoolean));
  // Filled in here because Run and checkReply compare Format with "pem", "pfx" and "jks" and do
  // not expect it empty.
  if (Format.empty()) Format = "pem";
  if (Format != "pem" && Format != "pfx" && Format != "jks") return Fail("format must be one of pem, pfx, jks");
  if (Format == "pfx" || Format == "jks") {
    if (Password.empty()) {
      // Curl mode does not stop to prompt, so the password must be given up front.
      if (curl) return Fail("missing required parameter - password is required for {} format", Format);
      MORVELIN_TRY(answer, clicommon::PromptPasswordFor("password", "Password:"));
      Password = std::move(answer);
    }
  } else {
    if (!Password.empty()) return Fail("password is only allowed when format is pfx or jks");
    if (IncludePrivateKey) return Fail("include-private-key is only allowed when format is pfx or jks");
  }
  // Checked before any request is made; with a single path, the key and the certificate would
  // compete for the same file.
  if (!CertFileOutput.empty() && !PkFileOutput.empty() && namesOneFile(CertFileOutput, PkFileOutput)) {
    return Fail(
        "--certificate-file-output {} and --private-key-file-output {} name one file: the certificate and the "
        "private key need a file each",
        strconv::Quote(CertFileOutput), strconv::Quote(PkFileOutput));
  }
  return {};
}

// The plain fetch, with no cache involved. Run uses it directly for display IDs, and
// getCertificateValueWithCacheSave wraps it for names.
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
  // Also run as the background refresh after a cache hit, where its result is dropped and just the
  // saving matters.
  auto res = getCertificateMaterial(client);
  if (!res) {
    // The caller still gets the fetch error; the cache helper is handed that error with the name
    // and key.
    removeZombieSecretFromCache(res.error(), CertificateName, key);
    return res;
  }
  // False means the cache was off, bypassed or without a caller key for this run, so nothing is
  // stored either.
  if (!cacheConsulted) return res;
  // The proactive cache stores by name and ignores key; the other one needs a key. Saving is best
  // effort: no outcome of it changes the result.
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
  // Done before the cache key and the request are built, so "prod/web" and "/prod/web" lead to the
  // same entry.
  if (!CertificateName.empty() && !CertificateName.starts_with("/")) CertificateName = "/" + CertificateName;

  std::optional<types::GetCertificateValueOutput> value;
  // There are three sources: an issuance token with a display ID, a display ID alone, or a name.
  // Only the last uses the cache, whose entries go by name.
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
    // The cache key does not include the format or leaf-only, so just the plain pem value may be
    // cached; a pfx answer would otherwise be served to a pem request. The ignore flag counts only
    // while HasDUZConnectivity() is true: when it is false, the cache is consulted even if the
    // flag is set.
    if (Format == "pem" && !LeafOnly && client::cache::Enabled() &&
        (!client::cache::HasDUZConnectivity() || !ignoreCacheBoolean)) {
      if (gateway::requests::IsNewProActiveCacheEnabled()) {
        // The gateway's shared cache, filtered by the caller's access rules;
        // a refusal or any error is a miss. Values are kept by name.
        consulted = true;
        value = proactiveCachedValue<types::GetCertificateValueOutput>(CertificateName, client);
        // A hit is answered from the cache, and the refresh is for later runs. The job gets its
        // own copy of the command, because later steps change this one, but it shares the client
        // pointer, which must stay valid until the job ends.
        if (value && client::cache::HasDUZConnectivity()) {
          client::cache::runRefreshAlone(
              [self = *this, client] { (void)self.getCertificateValueWithCacheSave(client, true, ""); });
        }
      } else if (auto callerKey = GetSecretCacheKey(client)) {
        // Without a caller key this stays false, and the fetch below saves nothing.
        consulted = true;
        // The caller's key is part of the entry's key, so callers do not share entries here.
        key = client::cache::CalcGetSecretCacheKey(kCommandWord, *callerKey, {CertificateName});
        if (auto hit = client::cache::Get(key)) {
          // An entry of another type counts as a miss.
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
    // Reached on a miss or when the cache was not consulted; the flag tells the callee which.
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

// With a reply, out is filled from it; with nullptr, out must have been set by Run, or the command
// counts as not executed.
client::RunResult getCertificateValue::PostRun(const client::CurlOutput* reply) {
  if (reply != nullptr) {
    // A relayed reply is a record of the certificate's members, or none.
    const auto* m = reply->Response.As<AnyMap>();
    GetCertificateValueResult decoded;
    if (m == nullptr || !convertMapToStruct(*m, decoded)) {
      return client::HoldsNo(Format == "pfx" || Format == "jks" ? "encoded certificate" : "certificate");
    }
    out = std::move(decoded);
  }
  if (!out) return client::ErrCommandNotExecuted();
  // Every member the run prints or writes is judged before a byte is
  // written: a reply without one leaves every output file as it was.
  if (auto held = checkReply(); !held) return held.error();
  std::vector<fsutil::FileOfOneWrite> files;
  // Declared outside the branches so that the decoded contents last until the write below.
  std::string certificate, key;
  // An encoded file is one bundle: the separate members are cleared, and no private key file is
  // written even if a path was given. The content is base64 whatever the stored format says.
  if (!out->EncodedCertificate.empty()) {
    out->CertificatePem.clear();
    out->PrivateKeyPem.clear();
    if (!CertFileOutput.empty()) {
      MORVELIN_TRY(bytes, certFileContent(out->EncodedCertificate, true));
      certificate = std::move(bytes);
      files.push_back({CertFileOutput, certificate});
    }
  } else {
    const bool decode = storedAsBase64(out->Format);
    if (!CertFileOutput.empty()) {
      MORVELIN_TRY(bytes, certFileContent(out->CertificatePem, decode));
      certificate = std::move(bytes);
      files.push_back({CertFileOutput, certificate});
    }
    if (!PkFileOutput.empty()) {
      MORVELIN_TRY(bytes, certFileContent(out->PrivateKeyPem, decode));
      key = std::move(bytes);
      files.push_back({PkFileOutput, key});
    }
  }
  // The certificate and its key are written as one: both as they were, or
  // both new.
  if (!files.empty()) {
    // Mode 0600 lets only the owner read or write the files. Text in unrecorded after a successful
    // write is just a warning, sent to stderr so that it stays apart from the result.
    std::string unrecorded;
    if (auto w = fsutil::WriteFilesAtomicAsOne(files, 0600, &unrecorded); !w)
      return Errorf("failed to write file: {}", w.error().Message());
    if (!unrecorded.empty()) std::cerr << fmt::format("warning: {}\n", unrecorded);
  }
  // What went to a file is cleared from out, so the returned result does not repeat it. A private
  // key without a file of its own stays in the result.
  if (!CertFileOutput.empty()) {
    certWritten = true;
    if (!out->EncodedCertificate.empty()) {
      out->EncodedCertificate.clear();
    } else {
      out->CertificatePem.clear();
    }
  }
  // The key is still empty after an encoded download, which keeps Output from reporting a file
  // that was not written.
  if (!PkFileOutput.empty() && !key.empty()) {
    keyWritten = true;
    out->PrivateKeyPem.clear();
  }
  return client::RunResult::Of(*out);
}

Result<void> getCertificateValue::Output(const client::RunContext&, cli::Context& fctx) {
  // With no file asked for, the whole result is printed. If either path is given, only the
  // messages appear, and a member without a file is not printed here.
  if (CertFileOutput.empty() && PkFileOutput.empty()) {
    Result<std::string> text =
        out ? json::MarshalIndent(*out, "", "  ") : Result<std::string>(Fail(client::ErrCommandNotExecuted()));
    if (!text) return Fail(text.error());
    fctx.Printf("{}\n", *text);
    return {};
  }
  // The flags are set by PostRun after the write succeeded. Escaping keeps control characters in a
  // path from reaching the terminal.
  if (certWritten) fctx.Printf("certificates written to {}\n", strconv::EscapeUnprintable(CertFileOutput));
  if (keyWritten) fctx.Printf("private key written to {}\n", strconv::EscapeUnprintable(PkFileOutput));
  return {};
}

}  // namespace morvelin::commands
