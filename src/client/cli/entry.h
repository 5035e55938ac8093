// The program entry: start-up steps in their fixed order, the root command,
// the exit code.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "client/config/startup.h"

namespace morvelin::clientcli {

// Runs one command line (program name first). Returns the exit code; output
// goes to `out` and `err`.
int Main(std::vector<std::string> args, config::Startup& startup, std::ostream& out, std::ostream& err);

}  // namespace morvelin::clientcli
