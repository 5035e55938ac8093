#include "client/config/tomlread.h"

#include <sys/stat.h>

#include <atomic>
#include <charconv>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

#include <fmt/format.h>

#include "client/config/fsutil.h"
#include "client/config/toml_file.h"
#include "infra/config/toml_text.h"
#include "infra/fsutil/write_count.h"

namespace morvelin::config {

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

namespace {

TomlScalar ToScalar(const toml::node& n) {
  TomlScalar s;
  if (auto v = n.as_string()) {
    s.kind = TomlScalar::Kind::String;
    s.text = v->get();
  } else if (auto b = n.as_boolean()) {
    s.kind = TomlScalar::Kind::Bool;
    s.boolean = b->get();
    s.text = s.boolean ? "true" : "false";
  } else if (auto i = n.as_integer()) {
    s.kind = TomlScalar::Kind::Integer;
    s.integer = i->get();
    s.text = std::to_string(s.integer);
  } else if (auto f = n.as_floating_point()) {
    s.kind = TomlScalar::Kind::Float;
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, f->get());
    s.text.assign(buf, r.ptr);
  } else if (n.is_date() || n.is_time() || n.is_date_time()) {
    s.kind = TomlScalar::Kind::Other;
    std::ostringstream os;
    n.visit([&](auto&& v) { os << v; });
    s.text = os.str();
  }
  return s;
}

}  // namespace

Result<TomlDoc> ParseToml(std::string_view text, std::string_view sourceName) {
  MORVELIN_TRY(root, infra_config::ParseTomlText(text, sourceName));
  TomlDoc doc;
  for (const auto& [k, v] : root) {
    std::string key = AsciiLower(k.str());
    if (const toml::table* t = v.as_table()) {
      TomlKeys& keys = doc.tables[key];
      for (const auto& [tk, tv] : *t) {
        if (tv.is_table() || tv.is_array()) continue;
        keys[AsciiLower(tk.str())] = ToScalar(tv).text;
      }
    } else if (!v.is_array()) {
      doc.top[key] = ToScalar(v);
    }
  }
  return doc;
}

namespace {

// What tells one state of a file from another without reading it.
struct FileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};
  uint64_t writes = 0;  // fsutil::WriteGeneration when it was taken

  bool operator==(const FileStamp& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
           ctime.tv_nsec == o.ctime.tv_nsec && writes == o.writes;
  }
};

std::atomic<int64_t> gTimeTickNs{0};

// A file time as a file system with coarse times would keep it.
timespec OnTick(timespec t) {
  const int64_t tick = gTimeTickNs.load();
  if (tick <= 0) return t;
  const int64_t ns = (static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec) / tick * tick;
  return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

// The stamp of a regular file (or, with `folder`, of a folder); nullopt for
// anything else.
std::optional<FileStamp> StampOf(const std::string& path, uint64_t writes, bool folder = false) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return std::nullopt;
  return FileStamp{st.st_dev, st.st_ino, st.st_size, OnTick(st.st_mtim), OnTick(st.st_ctim), writes};
}

// A file changed within a second before it was read may change again with
// the same times: the file system keeps times in ticks of the kernel's
// clock, and a same-length rewrite within one tick leaves the stamp as it
// was. Such a parse is not kept. The change is the later of the two times:
// a copy or an unpacking that keeps the files' times sets the modification
// time back, but not the change time.
bool RacyStamp(const FileStamp& stamp, const timespec& readAt) {
  const timespec& m = stamp.mtime;
  const timespec& c = stamp.ctime;
  const timespec changed = (c.tv_sec > m.tv_sec || (c.tv_sec == m.tv_sec && c.tv_nsec > m.tv_nsec)) ? c : m;
  return readAt.tv_sec - changed.tv_sec < 1 ||
         (readAt.tv_sec - changed.tv_sec == 1 && readAt.tv_nsec < changed.tv_nsec);
}

// What was read of a file (or a folder) and the stamp it was read at.
template <class T>
struct Kept {
  FileStamp stamp;
  T value;
};

std::mutex gReadMu;

// `read` of the file (with `folder`, the folder) at `path`, kept in `kept`
// and given again while the stamp stays as it was.
template <class T, class Read>
Result<T> ReadKept(std::map<std::string, Kept<T>>& kept, const std::string& path, bool folder, Read read) {
  // The count is taken before the file: a write that lands while it is
  // read leaves a stamp that no longer matches.
  const uint64_t writes = fsutil::WriteGeneration();
  const auto before = StampOf(path, writes, folder);
  if (before) {
    std::lock_guard lock(gReadMu);
    if (auto it = kept.find(path); it != kept.end() && it->second.stamp == *before) return it->second.value;
  }
  timespec readAt{};
  ::clock_gettime(CLOCK_REALTIME, &readAt);
  MORVELIN_TRY(value, read());
  // Kept only when the file did not change while it was read, and could not
  // have changed unseen just before.
  if (before && !RacyStamp(*before, readAt) && StampOf(path, fsutil::WriteGeneration(), folder) == before) {
    std::lock_guard lock(gReadMu);
    kept[path] = Kept<T>{*before, value};
  }
  return value;
}

// Kept until the process ends.
std::map<std::string, Kept<TomlDoc>>& readFiles() {
  static auto* files = new std::map<std::string, Kept<TomlDoc>>();
  return *files;
}
// A folder's times change when an entry is added, removed or renamed.
std::map<std::string, Kept<std::vector<std::string>>>& readFolders() {
  static auto* folders = new std::map<std::string, Kept<std::vector<std::string>>>();
  return *folders;
}

}  // namespace

void SetFileTimeTickForTests(Duration tick) { gTimeTickNs.store(tick.ns); }

Result<TomlDoc> ReadTomlFile(const std::string& path) {
  return ReadKept(readFiles(), path, false, [&]() -> Result<TomlDoc> {
    MORVELIN_TRY(text, ReadOwnFile(path));
    return ParseToml(text, path);
  });
}

Result<std::vector<std::string>> ListFolder(const std::string& dir) {
  return ReadKept(readFolders(), dir, true, [&] { return fsutil::ListDir(dir); });
}

}  // namespace morvelin::config
