// A test's own scratch folder: made fresh by mkdtemp under TMPDIR (or /tmp
// where TMPDIR is unset), and removed with everything in it when the object
// goes. No test writes a file of a fixed name into the temporary folder:
// two runs on one machine would share it, and another account could make
// it first.
//
//   test_env::ScratchDir dir("mv-gcp-key");
//   const std::string key = dir.Write("key.json", text);
#pragma once

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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

// NewScratchFolder, throwing where none can be made.
inline std::string MakeScratchFolder(std::string_view prefix) {
  std::string made = NewScratchFolder(prefix);
  if (made.empty())
    throw std::runtime_error("cannot make a scratch folder for " + std::string(prefix) + " under " + TempRoot() +
                             ": " + std::strerror(errno));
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
