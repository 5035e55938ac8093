// Test support for OpenPGP code: the gpg program in a throwaway home, to make
// keys the code under test did not make and to check what it writes.
#pragma once

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

namespace morvelin::crypto_ex::pgptest {

// The process id of the agent serving a key home, 0 when none runs (none is
// started to answer).
inline pid_t AgentPid(const std::filesystem::path& home) {
  std::string cmd = "gpg-connect-agent --no-autostart --homedir '" + home.string() + "' 'getinfo pid' /bye 2>/dev/null";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return 0;
  pid_t pid = 0;
  char line[256];
  while (fgets(line, sizeof line, p) != nullptr) {
    if (line[0] == 'D' && line[1] == ' ') pid = static_cast<pid_t>(atol(line + 2));
  }
  ::pclose(p);
  return pid;
}

// Whether a process still runs (a zombie waiting for its reaper does not).
inline bool Running(pid_t pid) {
  if (::kill(pid, 0) != 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() || text[close + 2] != 'Z';
}

// Stops the agent that gpg started for a key home, by its process id, and
// waits until it is gone: the agent outlives the test otherwise (it runs as
// a daemon of its own, and a request to stop is not a guarantee that it did).
inline void StopAgent(const std::filesystem::path& home) {
  pid_t pid = AgentPid(home);
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 200 && Running(pid); ++i) ::usleep(10000);
  if (Running(pid)) ::kill(pid, SIGKILL);
}

// Stops the key home's agent when it goes, however the test ends.
class AgentGuard {
 public:
  explicit AgentGuard(std::filesystem::path home) : home_(std::move(home)) {}
  AgentGuard(const AgentGuard&) = delete;
  AgentGuard& operator=(const AgentGuard&) = delete;
  ~AgentGuard() { StopAgent(home_); }

 private:
  std::filesystem::path home_;
};

// The folders of the gpg homes below, under /tmp: "mv-gpg-tool-XXXXXX",
// each with the process id of the test program that made it in "owner".
inline constexpr const char* kToolHomePrefix = "mv-gpg-tool-";

// Stops the agent of every home whose test program ended before its
// destructors ran (a sanitizer's report ends it at once) and removes the
// home. A home without its owner's id (one being made) is left alone.
inline void RemoveOrphanedHomes() {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/tmp", ec)) {
    if (!e.path().filename().string().starts_with(kToolHomePrefix)) continue;
    std::ifstream f(e.path() / "owner");
    pid_t owner = 0;
    if (!(f >> owner) || owner == ::getpid() || Running(owner)) continue;
    StopAgent(e.path() / "h");
    std::error_code rm;
    std::filesystem::remove_all(e.path(), rm);
  }
}

class GpgTool {
 public:
  GpgTool() {
    RemoveOrphanedHomes();
    std::string tmpl = std::string("/tmp/") + kToolHomePrefix + "XXXXXX";
    if (::mkdtemp(tmpl.data()) != nullptr) dir_ = tmpl;
    std::ofstream(dir_ / "owner") << ::getpid() << "\n";
    home_ = dir_ / "h";
    std::filesystem::create_directory(home_);
    std::filesystem::permissions(home_, std::filesystem::perms::owner_all);
  }
  GpgTool(const GpgTool&) = delete;
  GpgTool& operator=(const GpgTool&) = delete;
  ~GpgTool() {
    StopAgent(home_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Runs gpg in the home (batch mode, pass phrases taken from the command
  // line); its standard output and exit code.
  std::pair<std::string, int> Run(const std::string& args) const {
    std::string cmd = "gpg --batch --quiet --no-tty --homedir '" + home_.string() +
                      "' --pinentry-mode loopback " + args + " 2>/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) return {"", -1};
    std::string out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    int rc = ::pclose(p);
    return {out, WIFEXITED(rc) ? WEXITSTATUS(rc) : -1};
  }

  // A text handed to gpg as a file: the quoted path to put in Run's args.
  std::string AsFile(std::string_view text, const std::string& name = "in") const {
    std::filesystem::path p = dir_ / name;
    std::ofstream f(p, std::ios::binary);
    f.write(text.data(), static_cast<std::streamsize>(text.size()));
    return "'" + p.string() + "'";
  }

  // A new key with the user id, protected by the pass phrase when one is
  // given; its armored private key (true on success).
  bool MakeKey(const std::string& uid, const std::string& passphrase, std::string& armoredPrivate) const {
    if (Run("--passphrase '" + passphrase + "' --quick-gen-key '" + uid + "' future-default default never").second != 0)
      return false;
    armoredPrivate = Run("--passphrase '" + passphrase + "' --armor --export-secret-keys '" + uid + "'").first;
    return armoredPrivate.find("-----BEGIN PGP PRIVATE KEY BLOCK-----") != std::string::npos;
  }

  // The colon listing gpg gives of armored key text, without importing it.
  std::string ShowKey(std::string_view armored) const {
    return Run("--with-colons --import-options show-only --import " + AsFile(armored)).first;
  }

  const std::filesystem::path& Dir() const { return dir_; }

 private:
  std::filesystem::path dir_, home_;
};

// TMPDIR pointed at a fresh empty folder under `parent` while it lives, so
// that a test can tell whether the code left a key folder behind.
class ScopedTmpdir {
 public:
  explicit ScopedTmpdir(const std::filesystem::path& parent) {
    static int counter = 0;
    if (const char* t = ::getenv("TMPDIR")) old_ = t;
    path_ = parent / ("tmp-" + std::to_string(counter++));
    std::filesystem::create_directory(path_);
    ::setenv("TMPDIR", path_.c_str(), 1);
  }
  ScopedTmpdir(const ScopedTmpdir&) = delete;
  ScopedTmpdir& operator=(const ScopedTmpdir&) = delete;
  ~ScopedTmpdir() {
    if (old_) ::setenv("TMPDIR", old_->c_str(), 1);
    else ::unsetenv("TMPDIR");
  }
  bool Empty() const { return std::filesystem::is_empty(path_); }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::optional<std::string> old_;
};

// Field `field` (0-based) of the first colon-listing line of the record kind.
inline std::string ColonField(const std::string& listing, const std::string& record, int field) {
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(record + ":", 0) != 0) continue;
    std::istringstream f(line);
    std::string v;
    for (int i = 0; i <= field && std::getline(f, v, ':'); ++i) {
    }
    return v;
  }
  return "<no " + record + " record>";
}

}  // namespace morvelin::crypto_ex::pgptest
