// OpenSSL-style configuration files: sections of keys, each key with the
// list of its values in file order; numbered keys such as DNS.1 and DNS.2
// are folded into one key, DNS.
#pragma once

#include <istream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace morvelin::csr_conf_utils {

// Key name -> its values, in file order.
using CnfSection = std::map<std::string, std::vector<std::string>>;

// Section name -> section. Keys before the first section header are in the
// section "DEFAULT", which is always present.
struct Cnf : std::map<std::string, CnfSection> {
  // The alt-names section that the request-extensions section names (see
  // the .cpp); none when it does not exist.
  std::optional<CnfSection> GetAltNamesSection() const;
  // The section named by `key` in DEFAULT when that key has exactly one
  // value, else by `fallback`.
  std::string SectionNameFromDefault(std::string_view key, std::string_view fallback) const;
  // The request-extensions section name: req_extensions, else v3_req.
  std::string RequestExtensionsSectionName() const;
  const CnfSection* Find(const std::string& section) const;
};

// Reads a configuration file. Lines: "[section]", "key = value" (or "key:
// value"), comments starting with '#' or ';' (also after an unquoted value),
// blank lines; a value in "double" or `back` quotes is taken as quoted. Values may reference other keys as %(name)s (same section, else
// DEFAULT). Reader errors: "unclosed section: %s", "key-value delimiter not
// found: %s"; key names: "invalid key name %s, expecting one part to be a
// number", "invalid key name %s, too many parts".
Result<Cnf> ParseConfFile(std::istream& in);
Result<Cnf> ParseCnfText(std::string_view text);

// Whether a key name is a dotted object identifier: ^[12](\.\d+)*$.
bool IsDottedOid(std::string_view key);

}  // namespace morvelin::csr_conf_utils
