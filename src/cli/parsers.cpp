// The named flag parsers, their registry, the JSON readers and URL parsing.
#include "cli/parsers.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "cli/flags.h"
#include "core/json.h"
#include "core/strconv.h"

namespace morvelin::cli {

// ---- JSON readers ----------------------------------------------------------

Result<void> ReadJSON(std::istream& in, void* p, const reflect::TypeInfo* t) {
  // The whole stream is buffered first, so blank input can be told apart from malformed JSON: "
  // \n" fails with "EOF" and never reaches the decoder.
  std::ostringstream ss;
  ss << in.rdbuf();
  const std::string data = ss.str();
  if (data.find_first_not_of(" \t\r\n") == std::string::npos) return Fail("EOF");
  return json::UnmarshalValue(data, p, t);
}

namespace {

std::string ErrnoText(int err) {
  std::string s = std::strerror(err);
  // The cast matters because tolower is undefined for negative char values other than EOF.
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

// openErrno tells the caller which stage failed: it is nonzero only when the open failed, and 0
// once the file is open, even if decoding then fails.
Result<void> ReadFile(const std::string& path, void* p, const reflect::TypeInfo* t, int* openErrno) {
  // Clearing errno keeps a stale value from an earlier call out of the message. If the failed open
  // sets none, ENOENT stands in.
  errno = 0;
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    *openErrno = errno != 0 ? errno : ENOENT;
    return Fail("open {}: {}", strconv::EscapeUnprintable(path), ErrnoText(*openErrno));
  }
  *openErrno = 0;
  return ReadJSON(f, p, t);
}

}  // namespace

Result<void> ReadJSONFromFile(const std::string& path, void* p, const reflect::TypeInfo* t) {
  int openErr = 0;
  return ReadFile(path, p, t, &openErr);
}

Result<void> ReadJSONConfigFromFile(const std::string& path, void* p, const reflect::TypeInfo* t) {
  int openErr = 0;
  auto r = ReadFile(path, p, t, &openErr);
  // Only an open failure leads to the second attempt. A file that opened but held bad JSON returns
  // its own error here.
  if (r || openErr == 0) return r;
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return Fail("readlink /proc/self/exe: {}", ErrnoText(errno));
  // readlink adds no terminating NUL, so the string is built from the returned length.
  std::string exe(buf, static_cast<size_t>(n));
  // "/opt/app/tool" gives "/opt/app". "/tool" gives an empty dir, and the join below still yields
  // "/" + path.
  const std::string dir = exe.substr(0, exe.rfind('/'));
  return ReadFile(dir + "/" + path, p, t, &openErr);
}

// ---- named parsers ----------------------------------------------------------

namespace {

// Holds p without owning it, so the target must outlive the parser.
class JSONParser : public FlagParser {
 public:
  JSONParser(void* p, const reflect::TypeInfo* t) : p_(p), t_(t) {}
  Result<void> Parse(std::string_view text) override { return json::UnmarshalValue(text, p_, t_); }

 private:
  void* p_;
  const reflect::TypeInfo* t_;
};

class JSONFileParser : public FlagParser {
 public:
  JSONFileParser(void* p, const reflect::TypeInfo* t) : p_(p), t_(t) {}
  Result<void> Parse(std::string_view text) override { return ReadJSONFromFile(std::string(text), p_, t_); }

 private:
  void* p_;
  const reflect::TypeInfo* t_;
};

class JSONConfigFileParser : public FlagParser {
 public:
  JSONConfigFileParser(void* p, const reflect::TypeInfo* t) : p_(p), t_(t) {}
  Result<void> Parse(std::string_view text) override {
    return ReadJSONConfigFromFile(std::string(text), p_, t_);
  }

 private:
  void* p_;
  const reflect::TypeInfo* t_;
};

class URLParser : public FlagParser {
 public:
  explicit URLParser(URL* u) : u_(u) {}
  Result<void> Parse(std::string_view text) override {
    // Parsing goes into a temporary, so text that fails to parse leaves the target URL as it was.
    MORVELIN_TRY(u, URL::Parse(text));
    *u_ = std::move(u);
    return {};
  }

 private:
  URL* u_;
};

// Guards the map behind Parsers(), which takes no lock itself; callers lock before calling it.
std::mutex g_parsersMu;

// Built on first call, so it is ready even when used during static initialization. std::less<>
// allows lookup by string_view without making a string.
std::map<std::string, FlagParserCreator, std::less<>>& Parsers() {
  static std::map<std::string, FlagParserCreator, std::less<>> parsers = [] {
    std::map<std::string, FlagParserCreator, std::less<>> m;
    m["json"] = [](void* p, const reflect::TypeInfo* t) -> std::unique_ptr<FlagParser> {
      return std::make_unique<JSONParser>(p, t);
    };
    m["jsonfile"] = [](void* p, const reflect::TypeInfo* t) -> std::unique_ptr<FlagParser> {
      return std::make_unique<JSONFileParser>(p, t);
    };
    m["jsoncfg"] = [](void* p, const reflect::TypeInfo* t) -> std::unique_ptr<FlagParser> {
      return std::make_unique<JSONConfigFileParser>(p, t);
    };
    m["url"] = [](void* p, const reflect::TypeInfo* t) -> std::unique_ptr<FlagParser> {
      const reflect::TypeInfo* urlType = reflect::TypeOf<URL>();
      if (t == urlType) return std::make_unique<URLParser>(static_cast<URL*>(p));
      // For a pointer field, emplace runs when the parser is created, not when text is parsed.
      if (t->kind == reflect::Kind::Pointer && t->elem == urlType)
        return std::make_unique<URLParser>(static_cast<URL*>(t->emplace(p)));
      return nullptr;  // not a URL field: reported as an unsupported type
    };
    return m;
  }();
  return parsers;
}

}  // namespace

Result<void> RegisterFlagParser(const std::string& name, FlagParserCreator creator) {
  std::lock_guard lock(g_parsersMu);
  auto& parsers = Parsers();
  // The first registration wins. Built-in names are already in the map, so registering "json"
  // fails.
  if (parsers.contains(name)) return Fail("RegisterFlagParser has registered: {}", name);
  parsers.emplace(name, std::move(creator));
  return {};
}

// The returned pointer stays usable after the lock is released: map nodes don't move on insertion,
// and entries are never erased or replaced. An unknown name gives nullptr.
const FlagParserCreator* LookupFlagParser(std::string_view name) {
  std::lock_guard lock(g_parsersMu);
  auto& parsers = Parsers();
  auto it = parsers.find(name);
  return it == parsers.end() ? nullptr : &it->second;
}


}  // namespace morvelin::cli
