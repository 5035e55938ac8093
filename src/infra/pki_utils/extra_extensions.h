// Extra X.509 extensions: extensions beyond the ones the certificate builder
// writes itself, each an OID with one IA5String value; the OID syntax, the
// check of requested extensions against an issuer's allowed list, and the
// conversions to and from X.509 extension lists.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "infra/pki_utils/x509_types.h"

namespace morvelin::pki_utils {

// "^[12](\.\d+)*$", arcs fitting a signed 32-bit integer:
// "%s is not a valid oid", "failed to parse OID: %s".
Result<Oid> ParseOID(std::string_view text);

// The extensions the certificate builder writes itself, in this order:
// 2.5.29.14, .15, .37, .35, .19, .17, .32, .30, .31, 1.3.6.1.5.5.7.1.1.
const std::vector<Oid>& KnownOids();
bool IsKnownOid(const Oid& oid);

// OID text (as the user wrote it) to the extension's value. JSON: an object
// of strings.
using ExtraExtensions = std::map<std::string, std::string>;
// OID text to value patterns (globs whose only wildcard is '*'). JSON: an
// object of string arrays.
using AllowedExtraExtensions = std::map<std::string, std::vector<std::string>>;

// Nil when every requested extension is allowed (entries visited in OID-text
// order).
Result<void> Validate(const AllowedExtraExtensions& allowed, const ExtraExtensions& requested);
// Each entry as a non-critical IA5String extension, in OID-text order.
Result<std::vector<Extension>> ToExtensionList(const ExtraExtensions& extensions);

Result<AllowedExtraExtensions> ParseAllowedExtraExtensions(std::string_view json);
Result<ExtraExtensions> ParseExtraExtensions(std::string_view json);

// The extensions of a parsed CSR or certificate that carry one character
// string under an OID outside KnownOids(). Never fails; an empty list gives
// an empty result.
Result<ExtraExtensions> CopyExtraExtensions(const std::vector<Extension>& extensions);

// An IA5String extension: "failed to parse value for OID: %s" for a value
// with a byte above 127.
Result<Extension> MarshalIA5StringExtension(std::string_view oidText, std::string_view value, bool critical);

// '*' matches any run of characters (also none); every other character
// matches itself.
bool GlobMatch(std::string_view pattern, std::string_view value);

}  // namespace morvelin::pki_utils
