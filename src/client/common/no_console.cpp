#include "client/common/no_console.h"

#include <atomic>

namespace morvelin::clicommon {

namespace {
std::atomic<bool> gNoConsole{false};
}  // namespace

void SetStandardInputIsNoConsole() { gNoConsole.store(true); }

bool StandardInputIsNoConsole() { return gNoConsole.load(); }

}  // namespace morvelin::clicommon
