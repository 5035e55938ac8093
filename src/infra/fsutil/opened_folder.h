// A folder walked to once and held open, so that several steps on the files
// in it (a lock, a read, a write, a removal) reach that one folder whatever
// is renamed or linked on the path to it meanwhile:
//
//   MORVELIN_TRY(folder, OpenedFolder::Open(path));
//   MORVELIN_TRY(text, ReadOwnFileIn(folder, folder.Name(), path, kOwnFileMaxSize));
//   MORVELIN_TRY(out, OutputFile::OpenIn(folder, folder.Name(), path, kWholeFileTemporary));
//
// Open walks `path` as the gate walks every path (WalkThroughName,
// folder_rule.h): every folder opened without following a link, every link
// on the way and at the last name opened and judged before it is followed,
// one of another account's in a folder another account can write refused.
// What it holds is the folder that holds the file the path names (where a
// link at the last name leads; the file need not exist) and the file's
// name there. The roads in it (ReadOwnFileIn, OpenFoundFileIn,
// OpenOwnFileToWriteIn, RemoveOwnFileIn, RemoveStaleTemporariesIn,
// OutputFile::OpenIn, InPlaceFile::OpenIn) act on a name in that folder by
// its descriptor, never by the path again, and judge the walk the folder
// was reached by and what stands at the name as their path-based roads
// judge them; a link at the name is never followed there (the walk
// followed the path's own already: a link put there since is refused), and
// what is no regular file is refused unopened. Their messages name the
// path the caller gives them. A copy shares the one descriptor; the last
// one closes it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"
#include "infra/fsutil/folder_rule.h"

namespace morvelin::fsutil {

class OpenedFolder {
 public:
  // Errors: the walk's reason alone ("no such file or directory",
  // "refusing to follow a link owned by another account ..."); a path that
  // names a folder itself ("x/", "x/.."): "is a directory".
  static Result<OpenedFolder> Open(const std::string& path);

  // The folder's descriptor (O_PATH) and the name of the file the path
  // named in it.
  int fd() const;
  const std::string& Name() const;
  // The folder's path as the system names it once opened (links resolved),
  // for messages and records; and the path of `name` in it.
  const std::string& Path() const;
  std::string PathOf(std::string_view name) const;

  // For the gate's roads: the folder as walked (a descriptor of its own,
  // the steps of the walk) with `name` in it, and the folder's path as
  // walked, for the words of a judgement.
  Result<WalkedName> At(const std::string& name) const;
  const std::string& WalkedPath() const;

 private:
  struct State;
  std::shared_ptr<const State> state_;
};

}  // namespace morvelin::fsutil
