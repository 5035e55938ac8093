// The check of what a command prints or writes of a reply: the members its
// ledger row declares (registration_ledger.inc, the only declaration), by
// the command's path (the words from the root to the command, by its name,
// as cli::Context::Path gives it). A reply that succeeded and lacks one of
// them, or holds one not of its form, is a malformed reply: the runner and
// the relay fail the command, on every road, before any step after the
// request (a file written, a value printed); a command that hands over a
// secret (HandsOverSecret) prints its record whole beside the failure.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/any.h"
#include "client/registration_ledger.h"
#include "core/error.h"

namespace morvelin::client {

// A command's declaration, as its ledger row gives it.
struct HandedOverEntry {
  std::string_view path;
  std::span<const DeclaredMember> fields;  // empty: this command hands over nothing of its own
  // A member is marked kCheckedByCommand: the fields are those of the
  // record the command decodes from a reply, which it checks itself
  // (CheckDecodedHandOver) once decoded and before anything is written; the
  // relay checks the reply of any other command.
  bool decodedByCommand = false;
};

// Every command's entry (one per ledger row), sorted by path.
std::span<const HandedOverEntry> HandedOverEntries();

// What the command at `path` (as cli::Context::Path gives it) prints or
// writes of its reply, member by member, as its ledger row declares it;
// empty for a row that declares "nothing" and for a path of no row.
std::span<const DeclaredMember> DeclaredMembersOf(std::string_view path);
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

// CheckHandedOver of the members given: those marked kOptional only where
// `optionalDue` says the run asked for them.
Result<void> CheckDeclaredMembers(std::span<const DeclaredMember> members, const Any& record,
                                  const std::function<bool(const DeclaredMember&)>& optionalDue,
                                  std::span<const std::string> namesAsked = {});

// Whether the text holds a certificate as the PemCertificate form asks (a
// PEM block), for a command that builds its record from a signed
// certificate.
bool HoldsPemBlock(std::string_view text);
// Whether the text is a value of a text form.
bool HoldsForm(std::string_view text, ReplyForm form);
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
