// What each command that hands over a secret (HandsOverSecret) hands over:
// the members of its record that hold what only the platform's or a
// gateway's reply carried, by the command's path (the words from the root
// to the command, by its name, as cli::Context::Path gives it). A reply that
// succeeded and lacks one of them is a malformed reply: the runner fails the
// command, on every road, before any step after the request (a file
// written, the success line printed), and prints the record whole.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/any.h"
#include "core/error.h"

namespace morvelin::client {

// How a member that hands over a secret must look.
enum class HandedOverShape {
  Token,      // one value of its form (HandedOverForm): a token, an access id or key, a secret
  Pem,        // a text, not blank, whose only control bytes are line breaks and tabs (PEM)
  Fragments,  // a list, not empty, of records whose "value" is a Token
  // A certificate as a PEM block: a BEGIN line, a line of its body at
  // least and its END line, no control byte but line breaks and tabs.
  Certificate,
  // An SSH certificate line: a key type ending in "-cert-v01@openssh.com",
  // a blank, the standard base64 of the certificate, maybe a comment.
  SshCertificate,
  // Credentials a request made (a user on a target, a signed client
  // certificate): a record with a member that holds a value (not null, not
  // blank), or printed lines one of which is neither blank nor a word that
  // stands for no value.
  Credentials,
  // The credentials a gateway issued, as it lists them: a list (empty
  // where none are issued) of records, each with an "id" that is a word.
  IssuedCredentials,
  // A value whose text may be any text ("" and blanks included): present
  // and not null; a record or a list, not empty.
  Value,
  // A secret's values by name: a record with a value (not null; any text)
  // for each name the run asked (ValueReader) but one its "errors" member
  // reports failed, or of the last versions asked of one name
  // (relayed_values.h); printed lines hand over the value of one name asked.
  ValuesByName,
};

// The form of a Token-shaped value. None is blank, holds a blank or a
// control byte, or is a word that stands for no value ("null", "<nil>",
// "undefined", "[]", a status word such as "ok" or "Success"), a lone
// prefix ("u-", "p-") included.
enum class HandedOverForm {
  Word,        // one printable word (no blank of Unicode's either)
  UidToken,    // "u-" and the standard base64 of one byte at least
  AccessId,    // "p-" and 12 or 14 ASCII letters or digits
  AccessKey,   // the standard base64 of 1 to 32 bytes (an API key's private scalar)
  ShareToken,  // "s-" and the standard base64 of one byte at least
};

// The label a command prints a Token-shaped value after, as it prints it
// ("Token:" for "Token: u-..."; "ROTATED TOKEN: [" and "]" around it).
struct HandedOverLabel {
  std::string_view before;
  std::string_view after = {};
};

struct HandedOverField {
  std::string_view key;   // the member of the record (its JSON key); "": the record itself
  std::string_view noun;  // as the error names it: "the reply holds no <noun>"
  HandedOverShape shape = HandedOverShape::Token;
  // Handed over only when the run asks for it (a key pair generated, a
  // share by token): see HandsOverSecret::HandsOverOptionalFields.
  bool optional = false;
  HandedOverForm form = HandedOverForm::Word;
  // Token shape: the label its command prints the value after; none where
  // the command prints its record as JSON.
  HandedOverLabel label = {};
  // A member that stands in for this one where it holds a Word (a pending
  // certificate's display id); none: this one is due alone.
  std::string_view insteadKey = {};
};

struct HandedOverEntry {
  std::string_view path;
  std::span<const HandedOverField> fields;  // empty: this command hands over nothing of its own
  // The fields are those of the record the command decodes from a reply,
  // which it checks itself (CheckDecodedHandOver) once decoded and before
  // anything is written; the relay checks the reply of any other command.
  bool decodedByCommand = false;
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
// holds every member the command at `path` hands over, each of its shape
// and form; the optional ones only when `optionalDue`. A relayed reply that
// came as the lines the gateway printed (a list of texts) names no member:
// it holds each member when its lines carry a value of the member's shape
// and form (a token: the value after the member's own label, as its command
// prints it, or a bare line of a prefixed form, "u-...", "p-...", "s-...";
// a member of a command that prints its record as JSON, and fragments: a
// JSON object printed over the lines that holds it; a PEM: a BEGIN line, a
// body and an END line). Fails with "the reply
// holds no <noun>" (MalformedHandOver), and for a command the table does
// not name, with "the command <path> names nothing it hands over".
// `namesAsked`: the names whose values the run asked (ValuesByName).
Result<void> CheckHandedOver(std::string_view path, const Any& record, bool optionalDue,
                             std::span<const std::string> namesAsked = {});

// Whether the text holds a certificate as the Certificate shape asks (a PEM
// block), for a command that builds its record from a signed certificate.
bool HoldsPemBlock(std::string_view text);
// The hand-over check's failure for `noun` ("the reply holds no <noun>").
Error HoldsNo(std::string_view noun);

// A command that reads secrets' values by name (ValuesByName); the relay
// judges its reply by what it asked (relayed_values.h).
class ValueReader {
 public:
  virtual ~ValueReader() = default;
  // The names the run asks for.
  virtual std::vector<std::string> NamesAsked() const = 0;
  // The version it asks for: 0 the latest, N that version, -N the last N.
  virtual int32_t VersionAsked() const = 0;
};

// What a command that decodes its reply itself (decodedByCommand) calls
// on the record it decoded, on every road, before it writes or prints
// anything: CheckHandedOver of its path.
Result<void> CheckDecodedHandOver(std::string_view path, const Any& decoded);

}  // namespace morvelin::client
