#include <fcntl.h>
#include <openssl/crypto.h>
#include <unistd.h>

#include <cerrno>

#include <iostream>

#include "client/cli/entry.h"
#include "client/cli/gateway_hooks.h"
#include "client/cli/root_listing.h"
#include "client/client_from_profile.h"
#include "client/client_from_profile_sessions.h"
#include "client/config/prompts.h"
#include "client/config/startup.h"
#include "infra/fsutil/gate_streams.h"
#include "infra/log/log.h"
#include "infra/log/standard_output.h"
#include "infra/log/std_output_log.h"
#include "infra/routines/routines.h"

namespace {

// A standard descriptor the program was started without (`>&-`) stays one
// that takes nothing: it is held by /dev/null opened the other way round
// (output read-only, input write-only), so that its writes (reads) fail
// with "Bad file descriptor" as they would have, and the first file the
// program opens can never take its number and receive its output.
void HoldClosedStandardDescriptors() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int held = morvelin::fsutil::OpenDevice("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (held >= 0 && held != fd) {
      ::dup2(held, fd);
      ::close(held);
    }
  }
}

// The program's standard output carries results (a secret a script reads
// into a variable) and protocols (mcp): what packages log while they start,
// before main silences the logger, goes to standard error. Made before any
// other start-up code runs.
struct StartupLogOnStandardError {
  StartupLogOnStandardError() {
    HoldClosedStandardDescriptors();
    morvelin::log::SetLogger(morvelin::log::NewStdOutputLogToFd("", morvelin::log::kDefaultFlags, STDERR_FILENO));
  }
};
__attribute__((init_priority(101))) const StartupLogOnStandardError startupLogOnStandardError;

}  // namespace

int main(int argc, char** argv) {
  // The crypto library frees its tables at exit only to have the process
  // end right after: that clean-up was a millisecond of every short run.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
  // The process-wide logger is silent in the command-line program; messages
  // for the user go straight to the console.
  morvelin::log::InitStdOutputLog("", 0);
  std::ios::sync_with_stdio(false);
  // Every write to standard output is checked: output that did not reach
  // it fails the run (entry.cpp, ExitProcess).
  morvelin::log::UseCheckedStandardOutput();
  std::vector<std::string> args(argv, argv + argc);
  morvelin::client::InstallClientFromProfile();
  morvelin::client::InstallPlatformFetchers();
  morvelin::clientcli::InstallGatewayRequestHooks();
  morvelin::clientcli::UseRootListing(morvelin::clientcli::GeneratedRootListing());
  morvelin::config::DefaultStartup startup;
  startup.cacheSession = [](const std::string& profileName, const std::string& password) {
    morvelin::config::ConsolePrompter prompter;
    return morvelin::client::CacheEmailPasswordSession(profileName, password, prompter);
  };
  const int code = morvelin::clientcli::Main(std::move(args), startup, std::cout, std::cerr);
  morvelin::routines::ExitProcess(code);
}
