// Replacing the running program with another build. The download is checked
// against the SHA-256 digest published beside it ("<program>.sha256", hex,
// optionally followed by a file name) and only then written next to the
// program and renamed over it: on any failure the old program stays.
#pragma once

#include <ostream>
#include <string>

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

// The download-store key of this system's program for a version.
std::string ProgramArtifactKey(const std::string& version);

// Downloads the build, checks it and moves it over the program; prints the
// download line to `out`. When the checked build cannot be moved over the
// program it is kept in the download file (mode 0755) and the error carries
// UpdateNotInstalled.
Result<void> DownloadNewVersion(const UpdateRequest& req, std::ostream& out);

}  // namespace morvelin::config
