// A test's own scratch folder: made fresh by mkdtemp under TMPDIR (or /tmp
// where TMPDIR is unset), and removed with everything in it when the object
// goes. No test writes a file of a fixed name into the temporary folder:
// two runs on one machine would share it, and another account could make
// it first.
//
//   test_env::ScratchDir dir("mv-gcp-key");
//   const std::string key = dir.Write("key.json", text);
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace morvelin::test_env {

// The folder scratch goes under: TMPDIR, else /tmp (as mktemp(1) and
// std::filesystem::temp_directory_path choose).
inline std::string TempRoot() {
  const char* t = std::getenv("TMPDIR");
  std::string root = t != nullptr && *t != '\0' ? t : "/tmp";
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

// A fresh folder (mode 0700) named `<prefix>-XXXXXX` under TempRoot();
// "" where none can be made (errno says why). The caller removes it.
inline std::string NewScratchFolder(std::string_view prefix) {
  std::string tmpl = TempRoot() + "/" + std::string(prefix) + "-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) return "";
  return tmpl;
}

// Why another account could change the entries of the folder `st` is of
// (and so put a link, or a folder of its own, where this process made one),
// or "" where none can: it belongs to another account than this one or
// root, or others may write it and it has no sticky bit.
inline std::string OthersCanChangeEntries(const struct stat& st) {
  if (st.st_uid != ::geteuid() && st.st_uid != 0)
    return "it belongs to another account (uid " + std::to_string(st.st_uid) + ")";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return std::string("other accounts can write it and it has no sticky bit (mode ") + mode + ")";
  }
  return "";
}

// Whether the folder open at `fd` holds no entry (read, not told by its
// link count, which a file in it leaves as it is). The descriptor is left
// as it was.
inline bool EmptyFolder(int fd) {
  const int dup = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dup < 0) return false;
  DIR* d = ::fdopendir(dup);
  if (d == nullptr) {
    ::close(dup);
    return false;
  }
  bool empty = true;
  while (const dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      empty = false;
      break;
    }
  }
  ::closedir(d);
  return empty;
}

// A folder made to be opened to other accounts, or why none was.
struct OpenedFolder {
  std::string path;   // "" where none was made
  std::string error;  // "" where it was
};

// A fresh folder `<prefix>-XXXXXX` under TempRoot() given `mode`: made by
// mkdtemp, then opened without following a link, checked to be the empty
// folder of this account's that no one else may enter which mkdtemp made,
// and only then given its mode, through that descriptor. Refuses a
// TempRoot() another account could change the entries of. `between` runs
// between the two steps (a test's stand-in for such an account).
inline OpenedFolder NewOpenedFolder(std::string_view prefix, mode_t mode,
                                    const std::function<void(const std::string&)>& between = {}) {
  const std::string root = TempRoot();
  struct stat st {};
  if (::stat(root.c_str(), &st) != 0)
    return {"", "cannot make a folder in " + root + ": " + std::strerror(errno)};
  if (const std::string why = OthersCanChangeEntries(st); !why.empty())
    return {"", "refusing to make a folder in " + root + ": " + why};
  std::string made = NewScratchFolder(prefix);
  if (made.empty()) return {"", "cannot make a folder in " + root + ": " + std::strerror(errno)};
  if (between) between(made);
  const std::string replaced = "the folder " + made + " was replaced before its mode was set (";
  const int fd = ::open(made.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {"", replaced + std::strerror(errno) + ")"};
  std::string error;
  if (::fstat(fd, &st) != 0) {
    error = replaced + std::strerror(errno) + ")";
  } else if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0 || !EmptyFolder(fd)) {
    error = replaced + "not the empty folder made)";
  } else if (::fchmod(fd, mode) != 0) {
    error = "cannot set the mode of " + made + ": " + std::strerror(errno);
  }
  ::close(fd);
  if (!error.empty()) return {"", error};
  return {made, ""};
}

// NewScratchFolder, throwing where none can be made.
inline std::string MakeScratchFolder(std::string_view prefix) {
  std::string made = NewScratchFolder(prefix);
  if (made.empty())
    throw std::runtime_error("cannot make a scratch folder for " + std::string(prefix) + " under " +
                             TempRoot() + ": " + std::strerror(errno));
  return made;
}

class ScratchDir {
 public:
  explicit ScratchDir(std::string_view prefix = "morvelin-test") : path_(MakeScratchFolder(prefix)) {}
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // The path of `name` in the folder (nothing is made).
  std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }
  // Writes `data` to `name` in the folder and returns its path.
  std::string Write(std::string_view name, std::string_view data) const {
    std::string p = File(name);
    std::ofstream(p, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    return p;
  }

 private:
  std::string path_;
};

}  // namespace morvelin::test_env
