// The row of the registration ledger (registration_ledger.inc): one per
// registration of the command registry, read by the registry's own check
// (registration_ledger_test.cpp) and by the check of a reply before a
// command prints or writes anything of it (handed_over.cpp), which takes
// each command's declaration from its row and from nowhere else.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string_view>

namespace morvelin::client {

// The form a member of a reply must have for its command to print or
// write it. None is null; a text form is not blank and is no word that
// stands for no value ("null", "ok", "Success", a lone prefix "u-").
enum class ReplyForm : unsigned char {
  Word,            // one printable word: a secret, an id, a MAC key, a token of a tokenizer
  UidToken,        // "u-" and 60 characters of the standard base64 alphabet, as the platform makes it
  AccessId,        // "p-" and 12 or 14 ASCII letters or digits
  AccessKey,       // the standard base64 of the platform's 32 bytes (an API key's private scalar)
  ShareToken,      // "s-" and the standard base64 of one byte at least
  // The platform's short token of a login: "t-" and one printable word of
  // ASCII letters, digits, "-" and "_" after it.
  ShortToken,
  PemText,         // a text, not blank, whose only control bytes are line breaks and tabs (PEM or its base64)
  PemCertificate,  // a BEGIN line, a line of its body at least and its END line
  PemPrivateKey,   // a PEM block whose BEGIN line names a PRIVATE KEY
  // The standard base64 of a certificate in its binary form (DER, a
  // PKCS#12 or a key store file): one byte at least.
  EncodedCertificate,
  // A PEM certificate block, or where the command's stored format says so
  // its EncodedCertificate form (the command checks which it is due).
  CertificateOfItsFormat,
  SshCertificate,  // "<type>-cert-v01@openssh.com <standard base64>[ <comment>]" on one line
  Ciphertext,      // the standard base64 of one byte at least
  Plaintext,       // a text, any text ("" and blanks included), present and not null
  Signature,       // the standard base64 of one byte at least, a compact JWS, or an armoured PGP block
  Csr,             // a PEM block whose BEGIN line names a CERTIFICATE REQUEST
  PublicKey,       // a PEM block, an SSH key line or the standard base64 of one byte at least
  // A record with a non-blank text, at any depth, under a member whose key
  // is no status word; numbers, switches and status words are none. Lines:
  // one that is neither blank nor a status word nor a status sentence.
  Credentials,
  // A list (empty where none are issued) of records, each with an "id" that is a word.
  IssuedCredentials,
  // A secret's value: present and not null; a record or a list, not empty;
  // any text.
  SecretValue,
  // A secret's values by name: a record with a value (not null; any text)
  // for each name the run asked; printed lines hand over the value of one
  // name asked.
  ValuesByName,
  Fragments,  // a list, not empty, of records whose "value" is a Word
  // The results of a batch, one record an entry: a list (empty for an
  // empty batch) of records each with a "data" that is the standard base64
  // of one byte at least or an "error" that is not blank.
  BatchResults,
};

// The label a command prints a token after, as it prints it ("Token:" for
// "Token: u-..."; "ROTATED TOKEN: [" and "]" around it): how a relayed
// reply of printed lines carries it.
struct HandedOverLabel {
  std::string_view before;
  std::string_view after = {};
};

// Marks of a declared member.
enum DeclaredMark : unsigned {
  kDueAlways = 0,
  // Due only where the run asks for it (a key pair generated, a share by
  // token, a private key's file): see HandsOverSecret::HandsOverOptionalFields
  // and CheckDeclaredMembers.
  kOptional = 1,
  // The command decodes the reply into its own record and checks that
  // record itself (CheckDecodedHandOver) before it writes or prints
  // anything; the relay and the runner leave it to the command.
  kCheckedByCommand = 2,
};

// One member of the reply a command prints or writes, and its form.
struct DeclaredMember {
  std::string_view key;  // the member of the reply (its JSON key); "": the reply itself
  ReplyForm form = ReplyForm::Word;
  std::string_view noun;  // as the failure names it: "the reply holds no <noun>"
  unsigned marks = kDueAlways;
  // A token: the label its command prints it after; none where the
  // command prints its record as JSON.
  HandedOverLabel label = {};
  // A member that stands in for this one where it holds a Word (a pending
  // certificate's display id); none: this one is due alone.
  std::string_view insteadKey = {};
};

namespace ledger {

using Form = ReplyForm;
using client::DeclaredMember;
using client::kCheckedByCommand;
using client::kOptional;

// What a command prints or writes of its reply, as its row declares it:
// the members, each with its form, or "nothing" (a command that prints or
// writes nothing of its reply but a listing or a status). It has no
// default: a row without one does not build, nor one that declares a
// member without a key's noun, "nothing" misspelt, or more members than
// a row holds.
struct HandsOver {
  static constexpr size_t kMost = 6;
  consteval HandsOver(const char* nothing) {  // NOLINT: a row's text
    if (std::string_view(nothing) != "nothing") throw "a declaration of no member is \"nothing\"";
  }
  consteval HandsOver(std::initializer_list<DeclaredMember> declared) {  // NOLINT: a row's members
    if (declared.size() == 0 || declared.size() > kMost) throw "a declaration holds 1 to 6 members";
    for (const DeclaredMember& m : declared) {
      if (m.noun.empty()) throw "a declared member names its noun";
      members[count++] = m;
    }
  }
  std::span<const DeclaredMember> Members() const { return {members, count}; }

  DeclaredMember members[kMost] = {};
  size_t count = 0;
};

struct LedgerRow {
  const char* path;
  const char* type;  // "" where the naming rule gives the type
  const char* registryAliases;
  const char* word;
  const char* listAliases;
  bool hidden;
  bool node;
  HandsOver handsOver;
};

constexpr bool kHidden = true;
constexpr bool kShown = false;
constexpr bool kNode = true;
constexpr bool kNoNode = false;

// Every row of the ledger, in its order.
std::span<const LedgerRow> Rows();

}  // namespace ledger
}  // namespace morvelin::client
