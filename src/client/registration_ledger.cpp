#include "client/registration_ledger.h"

namespace morvelin::client::ledger {

namespace {

constexpr LedgerRow kLedger[] = {
#include "registration_ledger.inc"
};

}  // namespace

std::span<const LedgerRow> Rows() { return kLedger; }

}  // namespace morvelin::client::ledger
