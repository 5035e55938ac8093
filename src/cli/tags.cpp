// Tag scanning, tag decoding and the expansion of default texts.
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <string>

#include "cli/flags.h"
#include "core/strconv.h"

namespace morvelin::cli {

multiTag::multiTag(std::string_view tag) {
  const size_t n = tag.size();
  size_t i = 0;
  for (;;) {
    while (i < n && (tag[i] == ' ' || tag[i] == '\t' || tag[i] == '\n')) ++i;
    if (i >= n) break;
    const size_t keyStart = i;
    while (i < n && tag[i] != ' ' && tag[i] != '\t' && tag[i] != '\n' && tag[i] != '"' && tag[i] != ':') ++i;
    if (i >= n || tag[i] != ':') {
      values_.clear();
      return;
    }
    std::string key(tag.substr(keyStart, i - keyStart));
    ++i;
    if (i >= n || tag[i] != '"') {
      values_.clear();
      return;
    }
    const size_t quoteStart = i++;
    bool ok = true;
    while (i < n && tag[i] != '"') {
      if (tag[i] == '\n') {
        ok = false;
        break;
      }
      if (tag[i] == '\\') {
        ++i;
        if (i >= n || tag[i] == '\n') {
          ok = false;
          break;
        }
      }
      ++i;
    }
    if (!ok || i >= n) {
      values_.clear();
      return;
    }
    auto value = strconv::Unquote(tag.substr(quoteStart, i - quoteStart + 1));
    if (!value) {
      values_.clear();
      return;
    }
    ++i;
    values_[std::move(key)].push_back(std::move(*value));
  }
  valid_ = true;
}

std::string multiTag::Get(std::string_view key) const {
  auto it = values_.find(key);
  if (it == values_.end() || it->second.empty()) return {};
  return it->second.back();
}

namespace {

std::string_view TrimSpace(std::string_view s) {
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// Strict boolean of a tag key: absent or empty is false.
Result<bool> TagBool(const multiTag& mt, std::string_view key) {
  std::string v = mt.Get(key);
  if (v.empty()) return false;
  return strconv::ParseBool(v);
}

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

std::string ExecutablePath() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

}  // namespace

Result<parsedTag> parseTag(std::string_view fieldName, std::string_view tag) {
  multiTag mt(tag);
  tagProperty prop;

  const std::string cli = mt.Get("cli");
  const std::string pw = mt.Get("pw");
  const std::string edit = mt.Get("edit");
  if (!cli.empty() + !pw.empty() + !edit.empty() > 1) return Fail("cli tag too many");
  std::string names = cli;
  if (!pw.empty()) {
    prop.isPassword = true;
    names = pw;
  } else if (!edit.empty()) {
    prop.isEdit = true;
    names = edit;
    if (auto colon = edit.find(':'); colon != std::string::npos && colon != 0) {
      prop.editFile = edit.substr(0, colon);
      names = edit.substr(colon + 1);
    }
  }

  prop.usage = mt.Get("usage");
  prop.dft = mt.Get("dft");
  MORVELIN_TRY(ignoreDft, TagBool(mt, "ignoreDft"));
  prop.ignoreDft = ignoreDft;
  MORVELIN_TRY(ignoreRequired, TagBool(mt, "ignoreRequired"));
  prop.ignoreRequired = ignoreRequired;
  prop.name = mt.Get("name");
  prop.prompt = mt.Get("prompt");
  if (std::string parser = mt.Get("parser"); !parser.empty()) prop.parserCreator = LookupFlagParser(parser);
  if (std::string sep = mt.Get("sep"); !sep.empty()) prop.sep = sep;
  MORVELIN_TRY(hidden, TagBool(mt, "hidden"));
  prop.hidden = hidden;
  MORVELIN_TRY(nonBlank, TagBool(mt, "nonBlank"));
  prop.nonBlank = nonBlank;
  prop.emptyMeans = mt.Get("emptyMeans");
  prop.blankSays = mt.Get("blankSays");
  if (!nonBlank && (!prop.emptyMeans.empty() || !prop.blankSays.empty()))
    return Fail("field {}: emptyMeans and blankSays belong to a nonBlank flag", fieldName);

  std::string_view list = TrimSpace(names);
  while (!list.empty() && (list.front() == '*' || list.front() == '!')) {
    if (list.front() == '*')
      prop.isRequired = true;
    else
      prop.isForce = true;
    list = TrimSpace(list.substr(1));
  }
  while (true) {
    size_t comma = list.find(',');
    std::string_view part = TrimSpace(list.substr(0, comma));
    if (part == "-") return parsedTag{std::nullopt, false};
    if (part.size() == 1)
      prop.shortNames.push_back("-" + std::string(part));
    else if (!part.empty())
      prop.longNames.push_back("--" + std::string(part));
    if (comma == std::string_view::npos) break;
    list = list.substr(comma + 1);
  }

  parsedTag out;
  if (prop.shortNames.empty() && prop.longNames.empty()) {
    prop.longNames.push_back("--" + std::string(fieldName));
    out.noNames = true;
  }
  out.prop = std::move(prop);
  return out;
}

Result<std::string> expandDefault(std::string_view dft, bool numeric) {
  std::string out;
  const size_t n = dft.size();
  size_t i = 0;
  while (i < n) {
    if (dft[i] != '$') {
      out.push_back(dft[i++]);
      continue;
    }
    if (i + 1 < n && dft[i + 1] == '$') {
      out.push_back('$');
      i += 2;
      continue;
    }
    size_t j = i + 1;
    while (j < n && IsNameChar(dft[j])) ++j;
    if (j == i + 1) return Fail("unexpected end after $");
    std::string name(dft.substr(i + 1, j - i - 1));
    std::string value;
    if (name == "__EXEC_PATH") {
      std::string exe = ExecutablePath();
      auto slash = exe.rfind('/');
      value = slash == std::string::npos ? std::string(".") : (slash == 0 ? "/" : exe.substr(0, slash));
    } else if (name == "__EXEC_FILENAME") {
      value = ExecutablePath();
      if (value.size() >= 4 && value.compare(value.size() - 4, 4, ".exe") == 0)
        value.resize(value.size() - 4);
    } else if (const char* env = std::getenv(name.c_str()); env != nullptr) {
      value = env;
    }
    if (value.empty() && numeric) value = "0";
    out += value;
    i = j;
  }
  return out;
}

}  // namespace morvelin::cli
