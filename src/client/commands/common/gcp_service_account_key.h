// The GCP service-account key flags that several families embed (the GCP
// target, the GCP dynamic secret and the log-forwarding commands), and their
// extraction into the base64 key the platform keeps.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "core/reflect.h"

namespace morvelin::commands {

// Standard, padded base64 with carriage returns and line feeds skipped, as
// key files wrapped at 76 columns have them.
Result<std::string> Base64StdDecodeSkippingLineBreaks(std::string_view text);

struct GcpServiceAccountKey {
  // Read on this side only: never relayed.
  std::string ServiceAccountKeyFilePath;
  std::string ServiceAccountKey;
  std::string serviceAccountKeyDecoded;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ServiceAccountKeyFilePath", ServiceAccountKeyFilePath,
      R"(cli:"gcp-key-file-path" usage:"Path to file with the service account private key" json:"-")");
    f("ServiceAccountKey", ServiceAccountKey,
      R"(cli:"gcp-key" usage:"Base64-encoded service account private key text" json:"gcp-key")");
  }
  // Leaves a given --gcp-key as it is; otherwise reads --gcp-key-file-path
  // (never in relay context, "Missing service account key" without one) and
  // keeps its content as base64: unchanged when it already is, else encoded.
  Result<void> ExtractNonRotatorGcpServiceAccountKey(bool curl);
  // The key text itself into serviceAccountKeyDecoded: --gcp-key decoded,
  // or the file's content (decoded when it is base64).
  Result<void> ExtractRotatorGcpServiceAccountKey(bool curl);
};

// The same flags, hidden from help (the kinds whose key usually comes from
// a target).
struct GcpServiceAccountKeyHidden : GcpServiceAccountKey {
  void Reflect(reflect::DeferredFields auto& f) {
    f("ServiceAccountKeyFilePath", ServiceAccountKeyFilePath,
      R"(cli:"gcp-key-file-path" hidden:"true" usage:"Path to file with the service account private key" json:"-")");
    f("ServiceAccountKey", ServiceAccountKey,
      R"(cli:"gcp-key" hidden:"true" usage:"Base64-encoded service account private key text" json:"gcp-key")");
  }
};

}  // namespace morvelin::commands
