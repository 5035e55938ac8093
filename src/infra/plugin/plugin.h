// Optional parts of the program that live in shared objects of their own
// (lib<name>.so), so that only a process that uses them loads them and the
// libraries they need: libcurl for HTTP, libjq for jq expressions. Every
// start-up of the program would otherwise pay for relocating those libraries
// and their dependencies.
//
// A module exports one factory symbol with C linkage, named for its
// interface (morvelin_x_engine_v1): a change of what it passes (a field of
// its options, an argument) gives it the next number, so that a program
// and a module of different builds do not meet. A module may also export a
// setter of what the program hands it (the jq module's ending table), named
// the same way, found in the module the factory came from (Module::Other). Its code may also be
// linked into a program directly (the test programs do); then a weak
// reference to the factory is set and no file is opened:
//
//   extern "C" __attribute__((weak)) Engine* morvelin_x_engine_v1();
//   static plugin::Module mod("morvelin_x", "morvelin_x_engine_v1",
//                             reinterpret_cast<void*>(&morvelin_x_engine_v1));
//   MORVELIN_TRY(sym, mod.Symbol());
//
// The program carries its modules inside it (carried_modules.sh: each
// module's bytes are a read-only section of the program's file), and loads
// a module from those bytes alone: from a file of its own in the per-user
// folder, written from them once for the build and compared with them at
// each load (KeepCarriedModulesIn, fsutil::LoadCarriedModuleKept), or,
// where that folder cannot be used, from a sealed memory file of its own
// handed to the loader (fsutil::LoadCarriedModule); never from a file of
// another folder: a copy of the program alone runs every command wherever
// it lies, and the code it loads is always of its own build.
//
// A program that carries none (a test program, a benchmark) looks for a
// module file, in this order, in the running program's folder,
// in <that folder>/../lib, and in the build tree's lib folder when the program
// itself runs from the build tree. A file found is taken only when no other
// account could have put it there or changed it: a regular file (not a link)
// of root's or the running account's own, with no group or world write bit,
// reached by a walk from "/" on which no account but those two can change a
// folder or a link followed (infra/fsutil/folder_rule.h), judged on what was
// opened, which is what the loader then maps. A folder another account can
// write, sticky or not, gives no module, whoever owns the file found there:
// that account may have renamed a file of root's in from a folder of its
// own. Others are skipped, each named
// with its reason in the error when no module is taken. Without /proc such
// a program finds no module: it learns its own folder there, and hands the
// loader the file judged through the folder it opened (so a module's
// "$ORIGIN" is that folder). Either way the libraries a module needs are
// found by the system's loader, and modules are never unloaded; without
// /proc the program that carries its modules cannot hand them to the
// loader either.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/error.h"

namespace morvelin::plugin {

class Module {
 public:
  // `linked`: the factory's address when its code is linked into the
  // program (a weak reference), nullptr otherwise. `foreignFirst`: system
  // libraries the module is linked with whose own dependencies bring code
  // of other vendors' in C++ (libmongoc: libsnappy, ICU, a shared C++
  // run-time), loaded by name before the module, each bound to its own
  // dependencies first (fsutil::LoadSystemLibrary), so that they keep the
  // run-time they were linked with and the module alone binds to the
  // program's.
  Module(std::string name, std::string symbol, void* linked, std::vector<std::string> foreignFirst = {});
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // The factory's address. The first call finds it; every later call gives
  // the same answer (one attempt per process). Safe from any thread.
  // Error: "cannot load module libNAME.so: <path>: <why>; <path>: <why>...",
  // one reason per folder searched: the loader's error, "has no entry
  // SYMBOL, the one this build of the program looks for" (a module whose
  // entry is named for another interface), or "skipped: its
  // folder can be changed by another account", "skipped: the folder <path>
  // on its way can be changed by another account", "skipped: the link
  // <path> on its way belongs to another account (uid N)", "skipped: owned
  // by another account (uid N)", "skipped: other accounts can write it",
  // "skipped: a link", "skipped: not a regular file"; where a library of
  // `foreignFirst` cannot be loaded, "cannot load module libNAME.so: <the
  // loader's reason>". Without /proc: "cannot
  // load module libNAME.so: /proc is not mounted: the program cannot find
  // its own folder, and so no module". A program that carries its modules:
  // "cannot load module libNAME.so: <why>", where <why> is "/proc is not
  // mounted: the program cannot hand the loader the code it carries", "the
  // program's own copy: <the loader's reason>", "the program carries no
  // such module", or another of fsutil::LoadCarriedModule's failures.
  Result<void*> Symbol();
  // Another symbol of the module the factory was found in (`linked`: its
  // address when the code is linked into the program, nullptr otherwise).
  // Error: Symbol()'s, or "cannot load module libNAME.so: <path>: has no
  // entry SYMBOL, the one this build of the program looks for".
  Result<void*> Other(const std::string& symbol, void* linked);

  // "lib<name>.so".
  std::string FileName() const;

 private:
  // Symbol()'s load of the module the program carries.
  void LoadCarried();

  std::once_flag once_;
  std::string name_, symbol_;
  void* linked_ = nullptr;
  std::vector<std::string> foreignFirst_;
  void* addr_ = nullptr;
  void* handle_ = nullptr;  // the module found, when not linked in
  std::string path_;        // its file
  std::string error_;
};

// Whether the program carries its modules inside it (links
// mv_carried_modules).
bool CarriesModules();

// Where a program that carries its modules keeps each in a file of its
// own, written once for its build ("lib<name>-<the first 32 hex digits of
// its SHA-256>.so", fsutil::LoadCarriedModuleKept): a run then loads that
// file, checked, rather than copying the module into a memory file.
// `folder` gives the folder (of the per-user folder; empty: none) as each
// module loads, so that a run that loads none never looks for it. Set once,
// before any module loads; none (the default) loads each from a memory
// file.
void KeepCarriedModulesIn(std::string (*folder)());

// The folders a program that carries no modules searches for module files,
// in order.
std::vector<std::string> SearchDirs();

}  // namespace morvelin::plugin
