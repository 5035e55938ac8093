// The environment of the programs the process starts. The program sets a
// few variables in its own environment for the libraries it runs (libldap's
// LDAPNOINIT, the MongoDB driver's MONGOC_DISABLE_SHM, the TLS library's
// OPENSSL_CONF handed over as the descriptor judged): a program it starts
// (ssh, the editor, the browser, the agent, a helper tool) gets each of
// them back as the user gave it, or not at all where the user gave none.
// Every start of a program takes its environment from here;
// scripts/check-child-environment fails any other use of `environ`.
#pragma once

#include <string>
#include <vector>

namespace morvelin::child_env {

// Sets `name` to `value` in the process's environment for its own
// libraries, as setenv(name, value, overwrite) does, and remembers what the
// user had given (its value, or none), which every program started later
// gets back. Called only while the process has one thread (a constructor
// before main, the start of a run): setenv may move the environment's
// table under a getenv running beside it. False where setenv failed.
bool SetForOwnLibraries(const char* name, const char* value, bool overwrite);

// The environment of a program the process starts, as "NAME=value" texts
// in the order the process holds them: the process's own, each variable
// SetForOwnLibraries set given back as the user gave it.
std::vector<std::string> ForChildren();

// ForChildren() with each "NAME=value" of `extra` in place of the variable
// of that name, after the others.
std::vector<std::string> ForChildrenWith(const std::vector<std::string>& extra);

// A program's environment held with the null-ended array of pointers that
// posix_spawn and execve take.
class Environment {
 public:
  // ForChildren().
  Environment();
  explicit Environment(std::vector<std::string> entries);
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

  char** Envp() { return pointers_.data(); }
  const std::vector<std::string>& Entries() const { return entries_; }

 private:
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
};

}  // namespace morvelin::child_env
