// The row of the registration ledger (registration_ledger.inc), which
// registration_ledger_test.cpp reads: one per registration of the command
// registry.
#pragma once

namespace morvelin::client::ledger {

// What a command's reply hands over, as its row declares it: the nouns of
// the fields handed_over.cpp names for it, joined by ", ", or "nothing". It
// has no default: a row without one does not build.
struct HandsOver {
  consteval HandsOver(const char* n) : nouns(n) {}  // NOLINT: a row's text
  const char* nouns;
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

}  // namespace morvelin::client::ledger
