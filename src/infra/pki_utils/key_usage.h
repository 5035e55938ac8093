// Key usages, extended key usages and basic constraints: the name tables,
// the grammars of configuration files and of the command line, and the DER
// of the extensions 2.5.29.15, 2.5.29.37 and 2.5.29.19.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "infra/pki_utils/x509_types.h"

namespace morvelin::pki_utils {

// Key-usage flags are types::KeyUsageBit (flag 2^n is RFC 5280 named bit
// n); extended key usages as templates number them are
// types::ExtKeyUsageCode.

// Extension OIDs written here.
const Oid& OidExtensionKeyUsage();          // 2.5.29.15
const Oid& OidExtensionExtendedKeyUsage();  // 2.5.29.37
const Oid& OidExtensionBasicConstraints();  // 2.5.29.19

// Name tables. Key usage names and extended key usage names are compared
// exactly; certificate types after trimming and lower-casing.
const std::vector<std::pair<std::string, int>>& KeyUsageNames();
const std::vector<std::pair<std::string, int>>& CertificateTypeKeyUsages();  // ssl-client 1, ssl-server 4, certificate-signing 32
const std::vector<std::pair<std::string, Oid>>& ExtKeyUsageNames();

// The OID of a numbered extended key usage; null for a number outside the
// list.
const Oid* ExtKeyUsageOid(int usage);

// The key-usage extension: a BIT STRING of the usage bits.
Result<Extension> MarshalKeyUsage(int bits, bool critical);
// The extended-key-usage extension: SEQUENCE OF OID in the given order.
Result<Extension> MarshalExtKeyUsage(const std::vector<Oid>& oids, bool critical);

// OR of the key usages of a comma list of certificate types (ssl-client,
// ssl-server, certificate-signing); "unsupported certificate Type %s".
Result<int> ConvertCertificateValueToKeyUsage(std::string_view text);
// OR of a comma list of key usage names; "unknown key usage %s". With
// `allowNonRepudiation`, nonRepudiation stands for contentCommitment.
Result<int> parseKeyUsageValues(std::string_view text, bool allowNonRepudiation);

// Configuration-file grammars: an optional leading "critical", then the
// values. On an error no extension is returned.
Result<Extension> parseKeyUsage(std::string_view value);
// Empty text gives an extension without OID (to be skipped).
Result<Extension> ParseExtendedKeyUsage(std::string_view text);
Result<Extension> parseBasicConstraints(std::string_view value);
// "IA5STRING:<value>" for a dotted OID, optionally after "critical,".
Result<Extension> parseExtraExt(std::string_view oidText, std::string_view value);

// A command-line extended key usage list ready for ParseExtendedKeyUsage:
// trimmed, with "critical, " in front when `critical` asks for it.
std::string PrepareCSRExtKeyUsage(std::string_view text, bool critical);

// serverauth, clientauth, codesigning (trimmed, any case) as the template
// numbering; nullopt when not found.
std::optional<types::ExtKeyUsageCode> ExtKeyUsageStringToExtKeyUsage(std::string_view name);

// The command-line basic-constraints flag ("critical CA:true,pathlen:2").
struct BasicConstraintsConfig {
  bool IsSet = false;
  bool IsCA = false;
  std::optional<int64_t> MaxPathLen;
  bool Critical = false;
};

enum BasicConstraintsParseErrorKind : int {
  kBasicConstraintsDuplicateCritical = 0,
  kBasicConstraintsDuplicateCA = 1,
  kBasicConstraintsDuplicatePathLen = 2,
  kBasicConstraintsUnknownField = 3,
  kBasicConstraintsMissingCA = 4,
  kBasicConstraintsInvalidCA = 5,
  kBasicConstraintsInvalidPathLen = 6,
  kBasicConstraintsNegativePathLen = 7,
};

// Payload of the errors of ParseBasicConstraintsConfig (find it with
// As<BasicConstraintsParseError>()). The error's message is Err's message
// when Err is set, else "basic constraints parse error"; Err is also the
// error's cause.
struct BasicConstraintsParseError {
  BasicConstraintsParseErrorKind Kind = kBasicConstraintsDuplicateCritical;
  std::string Token;         // kind 3 only
  std::optional<Error> Err;  // kinds 5 and 6 only
};

Result<BasicConstraintsConfig> ParseBasicConstraintsConfig(std::string_view text);

}  // namespace morvelin::pki_utils
