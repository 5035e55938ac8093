/*
 * Keeps a list of the variables the process has set for itself, each with the value found before
 * the first setting, and builds a child's environment by laying that list over the live `environ`.
 * One mutex guards the list for both setting and building. Environment then turns the resulting
 * strings into a pointer array.
 */
#include "core/child_environment.h"

#include <stdlib.h>

#include <mutex>
#include <optional>
#include <string_view>

extern char** environ;

namespace morvelin::child_env {

namespace {

struct OwnVariable {
  std::string name;
  // What the user had given, where anything.
  std::optional<std::string> users;
};

std::mutex& Lock() {
  static std::mutex mu;
  return mu;
}

std::vector<OwnVariable>& Own() {
  static std::vector<OwnVariable> own;
  return own;
}

}  // namespace

bool SetForOwnLibraries(const char* name, const char* value, bool overwrite) {
  std::lock_guard lock(Lock());
  auto& own = Own();
  bool known = false;
  for (const OwnVariable& v : own) known = known || v.name == name;
  // The first setting finds the user's value; a later one finds the
  // program's own.
  if (!known) {
    const char* was = ::getenv(name);
    // Recorded before setenv runs, so a failed call still leaves the name listed.
    own.push_back({name, was == nullptr ? std::nullopt : std::optional<std::string>(was)});
  }
  return ::setenv(name, value, overwrite ? 1 : 0) == 0;
}

std::vector<std::string> ForChildren() {
  std::lock_guard lock(Lock());
  const auto& own = Own();
  std::vector<std::string> out;
  // Marks listed variables already written, so a name repeated in `environ` is given back once.
  std::vector<bool> given(own.size(), false);
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    size_t i = 0;
    while (i < own.size() && own[i].name != name) ++i;
    // With X=a from the user and X=1 set since, the child gets X=a in X's place; with no user
    // value neither branch runs and X is dropped.
    if (i == own.size()) {
      out.emplace_back(entry);
    } else if (own[i].users && !given[i]) {
      out.push_back(own[i].name + "=" + *own[i].users);
      given[i] = true;
    }
  }
  // A variable the user gave that the program took away meanwhile.
  for (size_t i = 0; i < own.size(); ++i)
    if (own[i].users && !given[i]) out.push_back(own[i].name + "=" + *own[i].users);
  return out;
}

std::vector<std::string> ForChildrenWith(const std::vector<std::string>& extra) {
  auto nameOf = [](std::string_view e) { return e.substr(0, e.find('=')); };
  std::vector<std::string> out;
  for (std::string& entry : ForChildren()) {
    bool replaced = false;
    for (const std::string& x : extra) replaced = replaced || nameOf(x) == nameOf(entry);
    if (!replaced) out.push_back(std::move(entry));
  }
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

Environment::Environment() : Environment(ForChildren()) {}

Environment::Environment(std::vector<std::string> entries) : entries_(std::move(entries)) {
  // The pointers aim into the strings of entries_, which must not change afterwards; the extra
  // slot is for the ending null.
  pointers_.reserve(entries_.size() + 1);
  for (std::string& e : entries_) pointers_.push_back(e.data());
  pointers_.push_back(nullptr);
}

}  // namespace morvelin::child_env
