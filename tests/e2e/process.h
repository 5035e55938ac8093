// The end-to-end tests run the morvelin binary and tools through the shared
// process runner of the fakes; these names keep their short form here.
#pragma once

#include "fake/process.h"

namespace morvelin::e2e {

using fake::ChildCommand;
using fake::MorvelinBinary;
using fake::ProcessOptions;
using fake::ProcessResult;
using fake::ReadAll;
using fake::RunMorvelin;
using fake::RunMorvelinAndSignal;
using fake::RunOnTerminal;
using fake::RunProcess;
using fake::SignalTaken;
using fake::StartedProcess;
using fake::StartProcess;
using fake::TempDir;

}  // namespace morvelin::e2e
