// What each command that hands over a secret (HandsOverSecret) hands over:
// the members of its record that hold what only the platform's or a
// gateway's reply carried, by the command's path (the words from the root
// to the command, by its name, as cli::Context::Path gives it). A reply that
// succeeded and lacks one of them is a malformed reply: the runner fails the
// command, on every road, before any step after the request (a file
// written, the success line printed), and prints the record whole.
#pragma once

#include <span>
#include <string_view>

#include "core/any.h"
#include "core/error.h"

namespace morvelin::client {

// How a member that hands over a secret must look.
enum class HandedOverShape {
  Token,      // a text, not empty, with no control byte (a token, an access id or key, a secret)
  Pem,        // a text, not blank, whose only control bytes are line breaks and tabs (PEM)
  Fragments,  // a list, not empty, of records whose "value" is a Token
};

struct HandedOverField {
  std::string_view key;   // the member of the record (its JSON key)
  std::string_view noun;  // as the error names it: "the reply holds no <noun>"
  HandedOverShape shape = HandedOverShape::Token;
  // Handed over only when the run asks for it (a key pair generated, a
  // share by token): see HandsOverSecret::HandsOverOptionalFields.
  bool optional = false;
};

struct HandedOverEntry {
  std::string_view path;
  std::span<const HandedOverField> fields;  // empty: this command hands over nothing of its own
};

// Every command's entry, sorted by path.
std::span<const HandedOverEntry> HandedOverEntries();
// The entry of the command at `path`; nullptr when it names none.
const HandedOverEntry* HandedOverEntryOf(std::string_view path);

// A command of a test's own (no registered command) and what it hands
// over, looked up after the table; `fields` must outlive its use.
void AddHandedOverEntryForTesting(HandedOverEntry entry);

// The payload of the error CheckHandedOver fails with: the record holds
// less than the command hands over.
struct MalformedHandOver {};

// Whether `record` (a command's result, or a relayed reply's response)
// holds every member the command at `path` hands over, each of its shape;
// the optional ones only when `optionalDue`. A relayed reply that came as
// the lines the gateway printed (a list of texts) names no member: it holds
// each member when one of its lines carries a value of the member's shape
// (a token: a line "Token: u-1" or a bare "u-1", one word after the label
// where there is one; a PEM: a BEGIN line, a body and an END line;
// fragments: a JSON object printed over the lines that holds them). Fails with "the reply
// holds no <noun>" (MalformedHandOver), and for a command the table does
// not name, with "the command <path> names nothing it hands over".
Result<void> CheckHandedOver(std::string_view path, const Any& record, bool optionalDue);

}  // namespace morvelin::client
