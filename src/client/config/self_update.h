// Replacing the running program with another build. The download is checked
// against the SHA-256 digest published beside it ("<program>.sha256", hex,
// optionally followed by a file name) and only then written next to the
// program and renamed over it: on any failure the old program stays. One
// update of a program file at a time: each holds the lock beside the program
// (".<name>.update-lock", removed when it is let go) from before the download
// to after the rename, and replaces only the very file that runs.
#pragma once

#include <sys/types.h>

#include <ostream>
#include <string>
#include <string_view>

#include "core/duration.h"

#include "core/error.h"

namespace morvelin::config {

struct UpdateRequest {
  std::string version;      // empty or "latest": the newest build
  std::string repoURL;      // alternative repository, or empty
  std::string relayURL;     // gateway relay in effect, or empty
  std::string programPath;  // the file to replace; empty: the running program
};

// The payload of a DownloadNewVersion failure after a checked download that
// could not be moved over the program: the download stays at `download` for
// the user to copy to `program`.
struct UpdateNotInstalled {
  std::string download;
  std::string program;
};

// The sentence of an update that finds the program's file is no longer the
// program that runs (another update, or a copy, renamed a file over it).
inline constexpr std::string_view kProgramReplaced = "the program was replaced while the update ran";

// The running program's file: `path`, where the kernel says it lies
// (/proc/self/exe), and the device and inode of the image that runs. Where
// the file at the kernel's text is not that image (it was removed, or
// another file renamed over it, and the text reads "<path> (deleted)"),
// the text is never taken for a path, and `path` is empty.
struct RunningProgram {
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
};
// Error: "failed to find the running program: <reason>".
Result<RunningProgram> FindRunningProgram();

// The download-store key of this system's program for a version.
std::string ProgramArtifactKey(const std::string& version);

// Downloads the build, checks it and moves it over the program; prints the
// download line to `out`. The program's file is the one that runs (or, where
// `programPath` names one, that file as it was when the call began); the
// lock beside it is held from before the download to after the rename,
// waiting up to kProgramUpdateLockWait for another update ("another update
// of <program> is under way: its lock <lock> is still held after <wait>");
// in a folder this account may not write, where no lock can be made, the
// update goes on without one, and the checked download is kept.
// Where that file is no longer at its path when the lock is had, or before
// the rename, the call fails with kProgramReplaced, writing nothing. When
// the checked build cannot be moved over the program it is kept in the
// download file (mode 0755) and the error carries UpdateNotInstalled.
inline constexpr Duration kProgramUpdateLockWait = Minutes(5);
Result<void> DownloadNewVersion(const UpdateRequest& req, std::ostream& out);

}  // namespace morvelin::config
