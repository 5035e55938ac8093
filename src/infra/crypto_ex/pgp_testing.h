// Test support for OpenPGP code: the gpg program in a throwaway home, to make
// keys the code under test did not make and to check what it writes.
#pragma once

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/testing/local_server.h"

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

// Whether a process still runs (a zombie waiting for its reaper does not;
// one this program may not signal does).
inline bool Running(pid_t pid) {
  if (::kill(pid, 0) != 0 && errno != EPERM) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() || text[close + 2] != 'Z';
}

// Stops the agent that gpg started for a key home, by its process id, and
// waits until it is gone: the agent outlives the test otherwise (it runs as
// a daemon of its own, and a request to stop is not a guarantee that it did).
inline void StopAgent(const std::filesystem::path& home) {
  const int held = local_server::HoldProcess(AgentPid(home));
  if (held < 0) return;
  local_server::Signal(held, SIGTERM);
  if (!local_server::Ended(held, 2000)) local_server::Signal(held, SIGKILL);
  ::close(held);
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

// The folders of the gpg homes below, in /tmp (or the folder a test gives):
// "mv-gpg-tool-XXXXXX", each with the process id of the test program that
// made it in "owner".
inline constexpr const char* kToolHomePrefix = "mv-gpg-tool-";

// Stops the agent of every home whose test program ended before its
// destructors ran (a sanitizer's report ends it at once) and removes the
// home. A home without its owner's id (one being made) is left alone.
// Every test program that makes a home runs this, several at once: each one
// stops the agent (waiting until it is gone), then the first to rename the
// home out of the prefix removes it, so the home's name is gone at once for
// all of them and no two removals run over one tree.
inline void RemoveOrphanedHomes(const std::filesystem::path& base = "/tmp") {
  std::error_code ec;
  std::vector<std::filesystem::path> orphans;
  for (const auto& e : std::filesystem::directory_iterator(base, ec)) {
    if (!e.path().filename().string().starts_with(kToolHomePrefix)) continue;
    std::ifstream f(e.path() / "owner");
    pid_t owner = 0;
    if (!(f >> owner) || owner == ::getpid() || Running(owner)) continue;
    orphans.push_back(e.path());
  }
  for (const auto& home : orphans) {
    StopAgent(home / "h");
    std::string claimed = (base / "mv-gpg-orphan-XXXXXX").string();
    if (::mkdtemp(claimed.data()) == nullptr) continue;
    // Renamed over the empty folder just made: only one program gets it.
    if (::rename(home.c_str(), claimed.c_str()) != 0) {
      ::rmdir(claimed.c_str());
      continue;
    }
    std::error_code rm;
    std::filesystem::remove_all(claimed, rm);
  }
}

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

class GpgTool {
 public:
  // The home is made in `base`, where the orphans of earlier programs are
  // removed first.
  explicit GpgTool(const std::filesystem::path& base = "/tmp") {
    RemoveOrphanedHomes(base);
    std::string tmpl = (base / (std::string(kToolHomePrefix) + "XXXXXX")).string();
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
  // line); its standard output and exit code. With `err`, what gpg wrote to
  // its error output is put there.
  std::pair<std::string, int> Run(const std::string& args, std::string* err = nullptr) const {
    const std::filesystem::path errFile = dir_ / "stderr";
    std::string cmd = "gpg --batch --quiet --no-tty --homedir '" + home_.string() + "' --pinentry-mode loopback " +
                      args + (err != nullptr ? " 2>'" + errFile.string() + "'" : " 2>/dev/null");
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) return {"", -1};
    std::string out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    int rc = ::pclose(p);
    if (err != nullptr) {
      std::ifstream in(errFile);
      err->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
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
  // given; its armored private key. With `createdAt` (seconds since the
  // epoch) the key and its signatures carry that date instead of the clock's.
  // A failure says which step failed and what gpg said.
  ::testing::AssertionResult MakeKey(const std::string& uid, const std::string& passphrase, std::string& armoredPrivate,
                                     std::optional<long long> createdAt = std::nullopt) const {
    // gpg refuses a key dated ahead of its clock: every step runs at the date.
    const std::string clock = createdAt ? "--faked-system-time " + std::to_string(*createdAt) + "! " : "";
    std::string err;
    if (int rc = Run(clock + "--passphrase '" + passphrase + "' --quick-gen-key '" + uid + "' future-default default never",
                     &err)
                     .second;
        rc != 0)
      return ::testing::AssertionFailure() << "gpg --quick-gen-key exited with " << rc << ": " << err;
    auto [exported, rc] = Run(clock + "--passphrase '" + passphrase + "' --armor --export-secret-keys '" + uid + "'", &err);
    armoredPrivate = std::move(exported);
    if (rc != 0 || armoredPrivate.find("-----BEGIN PGP PRIVATE KEY BLOCK-----") == std::string::npos)
      return ::testing::AssertionFailure() << "gpg --export-secret-keys exited with " << rc << ": " << err;
    // The key must hold its encryption subkey: without it the key reads as
    // unusable only much later, at its first use ("All subkeys are expired
    // or revoked").
    const std::string listing = ShowKey(armoredPrivate, clock);
    if (ColonField(listing, "ssb", 11) != "e")
      return ::testing::AssertionFailure() << "the exported key has no encryption subkey:\n" << listing;
    return ::testing::AssertionSuccess();
  }

  // The colon listing gpg gives of armored key text, without importing it;
  // `options` go before the others.
  std::string ShowKey(std::string_view armored, const std::string& options = "") const {
    return Run(options + "--with-colons --import-options show-only --import " + AsFile(armored)).first;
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

}  // namespace morvelin::crypto_ex::pgptest
