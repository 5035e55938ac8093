// A small tmpfs (64 KiB) mounted on a folder of its own (or on an empty
// folder given), filled to the last byte unless told otherwise; unmounted
// with the object, and its own folder removed.
//
//   FullFileSystem full(false, "mode=0700");   // empty, its root owner-only
//   FullFileSystem at(false, "", root + "/conf");   // mounted on root/conf
//   if (!full.error().empty()) MORVELIN_SKIP_UNLESS_CI(full.error());
//   std::ofstream(full.path() + "/f") << "kept";
//   full.Fill();        // no byte left
//   full.MakeRoom();    // the filler gone
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace morvelin::e2e {

class FullFileSystem {
 public:
  // `options`: tmpfs's options besides its size ("mode=0700,nr_inodes=8").
  explicit FullFileSystem(bool filled = true, const std::string& options = "", const std::string& at = "") {
    if (at.empty()) {
      std::string pattern = std::filesystem::temp_directory_path().string() + "/mv_full_output_XXXXXX";
      if (mkdtemp(pattern.data()) == nullptr) {
        error_ = std::string("mkdtemp: ") + std::strerror(errno);
        return;
      }
      dir_ = pattern;
      ownFolder_ = true;
    } else {
      dir_ = at;
    }
    const std::string all = "size=64k" + (options.empty() ? std::string() : "," + options);
    if (::mount("tmpfs", dir_.c_str(), "tmpfs", 0, all.c_str()) != 0) {
      error_ = std::string("mount: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
    if (filled) Fill();
  }
  ~FullFileSystem() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    if (ownFolder_) ::rmdir(dir_.c_str());
  }
  FullFileSystem(const FullFileSystem&) = delete;
  FullFileSystem& operator=(const FullFileSystem&) = delete;

  const std::string& error() const { return error_; }
  const std::string& path() const { return dir_; }
  // The names in it, the filler's included.
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    return out;
  }
  // Takes every byte left, in the file "filler".
  void Fill() {
    const int fd = ::open((dir_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const std::string block(4096, 'f');
    while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
    }
    // The last bytes a block would not fit in.
    while (fd >= 0 && ::write(fd, "f", 1) == 1) {
    }
    if (fd < 0) error_ = std::string("filler: ") + std::strerror(errno);
    if (fd >= 0) ::close(fd);
  }
  // Gives back what Fill took.
  void MakeRoom() { ::unlink((dir_ + "/filler").c_str()); }
  // Takes every file it can still make (mounted with "nr_inodes"), as
  // empty files "inode-<n>".
  void TakeEveryFile() {
    for (int n = 0;; ++n) {
      const int fd = ::open((dir_ + "/inode-" + std::to_string(n)).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd < 0) {
        if (errno != ENOSPC) error_ = std::string("inode-") + std::to_string(n) + ": " + std::strerror(errno);
        return;
      }
      ::close(fd);
    }
  }

 private:
  std::string dir_, error_;
  bool mounted_ = false;
  bool ownFolder_ = false;
};

}  // namespace morvelin::e2e
