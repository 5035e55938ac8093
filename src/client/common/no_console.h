// Whether this process's standard input is a console that may be asked
// questions. A command whose standard input carries something else (a
// protocol) says so before anything asks; a login value still missing then
// fails with "missing value for --<flag> flag" and nothing is read.
#pragma once

namespace morvelin::clicommon {

void SetStandardInputIsNoConsole();
bool StandardInputIsNoConsole();

}  // namespace morvelin::clicommon
