// Rules that tell commands apart by their path: the words from the root to
// the command, by its name, joined by blanks ("get-secret-value",
// "target get", "gateway get cache"), as cli::Context::Path gives it.
#pragma once

#include <span>
#include <string_view>

namespace morvelin::client {

// Whether the command only reads, and the platform changes nothing for its
// requests: they create, change and delete nothing there, and are no read
// of a secret's value or of a target's details (which the platform records
// as an access and may follow with a lock). The runner lets such a
// command's --jq-expression compile while its requests go; every other
// command (one that creates, changes, deletes, issues, rotates or reads a
// value, and any command this rule does not name) waits for the
// expression's verdict before its first request, so that an expression
// that does not compile changes nothing.
bool OnlyReads(std::string_view path);

// Whether the command's result is the value of a secret (a static,
// dynamic or rotated secret's value, credentials, a key's material, a
// decrypted text, a file's content): a failure of its filter names it in
// place of quoting it.
bool ReadsASecretsValue(std::string_view path);

// The paths each rule names (by the words of the command line).
std::span<const std::string_view> OnlyReadingPaths();
std::span<const std::string_view> SecretValuePaths();

}  // namespace morvelin::client
