// Helpers shared by the cloud identity layers of this folder: digests and
// MACs, INI files, environment look-ups and one HTTP exchange with the
// metadata and token services (also used by the SDK's token fetchers).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/duration.h"
#include "core/error.h"
#include "infra/crypto_ex/digest.h"
#include "infra/http_ex/http_client.h"

namespace morvelin::platform {

using crypto_ex::HmacSha1;
using crypto_ex::HmacSha256;
using crypto_ex::Sha256;
std::string Hex(std::string_view bytes);
// RSA PKCS#1 v1.5 signature with SHA-256 of a PEM private key (encrypted
// keys take the pass phrase).
Result<std::string> RsaSha256Sign(const std::string& keyPem, std::string_view data,
                                  const std::string& passphrase = "");

std::string TrimSpace(std::string_view s);
// The variable's value, "" when unset.
std::string Getenv(const char* name);
// $HOME, or the password database's home folder when HOME is unset.
std::string HomeDir();
// The whole file, or "open <path>: <reason>": the cloud tools' credentials
// and configuration files of the home, and the files variables name, read
// as the program's own files are (fsutil::ReadOwnFile: a regular file of at
// most 1 MiB, never waited on).
Result<std::string> ReadFile(const std::string& path);

// Sections of an INI file: section name to key to value. Keys and values
// are trimmed; '#' and ';' start comment lines.
using Ini = std::map<std::string, std::map<std::string, std::string>>;
Ini ParseIni(std::string_view text);

// One request with a client of its own (no proxy for metadata services, the
// given time-out for the whole exchange; 0 means none).
Result<http_ex::HttpResponse> Send(const http_ex::HttpRequest& req, Duration timeout = http_ex::kDefaultTimeout);

// "YYYYMMDDTHHMMSSZ" and friends of a UNIX time in UTC.
std::string FormatUtc(int64_t unixSeconds, const char* strftimeFormat);

}  // namespace morvelin::platform
