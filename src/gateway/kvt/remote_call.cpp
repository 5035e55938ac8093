#include "gateway/kvt/remote_call.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/ascii.h"
#include "core/gofmt.h"
#include "core/json.h"
#include "core/strconv.h"
#include "core/urlx.h"
#include "gateway/kvt/errors.h"
#include "infra/types/raw_message.h"
#include "infra/utils/utils.h"

namespace morvelin::kvt {

namespace {

using RawObject = std::map<std::string, types::RawMessage>;

Result<void> clientErr(std::string text) { return Fail(TargetQueryClientErr(Error(std::move(text)))); }

bool isControl(char32_t r) { return r <= 0x1F || (r >= 0x7F && r <= 0x9F); }

// The kind of a JSON value, as the decoder's type errors name it.
std::string jsonKind(std::string_view text) {
  if (text.starts_with('{')) return "object";
  if (text.starts_with('[')) return "array";
  if (text.starts_with('"')) return "string";
  if (text == "true" || text == "false") return "bool";
  return "number";
}

// The member of `obj` named `key` in any letter case; the exact spelling wins.
const types::RawMessage* member(const RawObject& obj, std::string_view key) {
  if (auto it = obj.find(std::string(key)); it != obj.end()) return &it->second;
  for (const auto& [k, v] : obj) {
    if (AsciiLower(k) == key) return &v;
  }
  return nullptr;
}

// The argument keys and the fields they fill.
struct ArgumentKey {
  std::string_view key;
  std::string RemoteCall::* field;
};
constexpr std::array<ArgumentKey, 8> kArgumentKeys{{
    {"command", &RemoteCall::Command},
    {"host", &RemoteCall::Host},
    {"remote_user", &RemoteCall::RemoteUser},
    {"shell", &RemoteCall::Shell},
    {"host_key_fingerprint", &RemoteCall::HostKeyFingerprint},
    {"remote_path", &RemoteCall::RemotePath},
    {"content", &RemoteCall::Content},
    {"cwd", &RemoteCall::Cwd},
}};

// Fills the call from the "arguments" object; every key must be one of the
// table's (any letter case) and every value a string or null.
Result<void> decodeArguments(std::string_view raw, RemoteCall& call) {
  if (raw == "null") return {};
  RawObject obj;
  if (!json::Unmarshal(raw, obj)) {
    return Fail(Error("json: cannot unmarshal " + jsonKind(raw) + " into Go value of type kvt.RemoteCall"));
  }
  for (const auto& [key, value] : obj) {
    const std::string lower = AsciiLower(key);
    const ArgumentKey* found = nullptr;
    for (const auto& k : kArgumentKeys) {
      if (k.key == lower) found = &k;
    }
    if (found == nullptr) return Fail(Error("json: unknown field " + strconv::Quote(key)));
  }
  for (const auto& k : kArgumentKeys) {
    const types::RawMessage* v = member(obj, k.key);
    if (v == nullptr || v->text == "null") continue;
    std::string text;
    if (auto r = json::Unmarshal(v->text, text); !r) {
      return Fail(Error("json: cannot unmarshal " + jsonKind(v->text) + " into Go struct field RemoteCall." + std::string(k.key) +
                        " of type string"));
    }
    call.*(k.field) = std::move(text);
  }
  return {};
}

Result<void> checkValue(std::string_view key, const std::string& value) {
  if (value.size() > kRemoteMaxValue) return clientErr(fmt::format("{} is longer than {} characters", key, kRemoteMaxValue));
  for (size_t i = 0; i < value.size();) {
    size_t n = 0;
    const char32_t r = strconv::DecodeRune(std::string_view(value).substr(i), &n);
    if (strconv::IsSpace(r) || isControl(r)) {
      return clientErr(fmt::format("{} must not contain whitespace or control characters", key));
    }
    i += n;
  }
  return {};
}

bool hasAny(std::string_view s, std::string_view chars) { return s.find_first_of(chars) != std::string_view::npos; }

}  // namespace

bool isAbsoluteRemotePath(std::string_view p) {
  if (p.starts_with('/')) return true;
  return p.size() >= 3 && ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z')) && p[1] == ':' && (p[2] == '\\' || p[2] == '/');
}

bool isRemotePathSeparator(char c) { return c == '/' || c == '\\'; }

bool hasParentSegment(std::string_view path) {
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || isRemotePathSeparator(path[i])) {
      if (path.substr(start, i - start) == "..") return true;
      start = i + 1;
    }
  }
  return false;
}

bool validHostKeyFingerprint(std::string_view fp) {
  constexpr std::string_view kPrefix = "SHA256:";
  if (!fp.starts_with(kPrefix)) return false;
  std::string_view rest = fp.substr(kPrefix.size());
  while (rest.ends_with('=')) rest.remove_suffix(1);
  auto digest = urlx::Base64RawStdDecode(rest);
  return digest && digest->size() == 32;
}

Result<void> RemoteCall::validate() {
  if (Tool != "run" && Tool != "upload" && Tool != "download") {
    return clientErr("sub-tool must be run, upload or download (see list-sub-tools)");
  }
  MORVELIN_TRY_VOID(checkValue("host", Host));
  MORVELIN_TRY_VOID(checkValue("remote_user", RemoteUser));
  MORVELIN_TRY_VOID(checkValue("host_key_fingerprint", HostKeyFingerprint));
  if (!Shell.empty() && Shell != "powershell" && Shell != "cmd") return clientErr("shell must be powershell or cmd");
  if (!HostKeyFingerprint.empty() && !validHostKeyFingerprint(HostKeyFingerprint)) {
    return clientErr("host_key_fingerprint must be an OpenSSH SHA256 fingerprint (SHA256:<base64>)");
  }
  if (Cwd.size() > kRemoteMaxPath || RemotePath.size() > kRemoteMaxPath) {
    return clientErr(fmt::format("cwd and remote_path are limited to {} characters", kRemoteMaxPath));
  }
  if (!strconv::ValidUTF8(Host + RemoteUser + Cwd + RemotePath)) {
    return clientErr("host, remote_user, cwd and remote_path must be valid UTF-8");
  }
  if (Tool == "run") return validateRun();
  return validateFile();
}

Result<void> RemoteCall::validateRun() const {
  if (utils::TrimSpace(Command).empty()) return clientErr("run requires command");
  if (!RemotePath.empty() || !Content.empty()) return clientErr("remote_path and content apply to upload and download only");
  if (hasAny(Cwd, std::string_view("\r\n\0", 3))) return clientErr("cwd must not contain CR, LF or NUL");
  if (!Cwd.empty() && !isAbsoluteRemotePath(Cwd)) return clientErr("cwd must be absolute (/path or C:\\path)");
  if (hasParentSegment(Cwd)) return clientErr("cwd must not contain a .. segment");
  if (!Cwd.empty() && Shell == "cmd") return clientErr("cwd is not supported with shell cmd");
  return {};
}

Result<void> RemoteCall::validateFile() {
  if (!Command.empty() || !Cwd.empty()) return clientErr("command and cwd apply to run only");
  if (Tool == "upload") {
    if (Content.empty()) return clientErr("upload requires content");
    const std::string tooLarge = fmt::format("content is larger than {} bytes once decoded", kRemoteMaxUpload);
    if (Content.size() / 4 * 3 > kRemoteMaxUpload + 3) return clientErr(tooLarge);
    auto decoded = urlx::Base64StdDecode(Content);
    if (!decoded) return clientErr("content must be standard base64");
    if (decoded->size() > kRemoteMaxUpload) return clientErr(tooLarge);
    data = std::move(*decoded);
  } else if (!Content.empty()) {
    return clientErr("content applies to upload only");
  }
  if (RemotePath.empty()) return clientErr(Tool + " requires remote_path");
  if (hasAny(RemotePath, std::string_view("\r\n\0`$\"';|&", 11))) {
    return clientErr("remote_path contains a character that is not allowed (CR, LF, NUL, backtick, $, quotes, ;, |, &)");
  }
  if (!isAbsoluteRemotePath(RemotePath)) return clientErr("remote_path must be absolute (/path or C:\\path)");
  if (hasParentSegment(RemotePath)) return clientErr("remote_path must not contain a .. segment");
  return {};
}

Result<RemoteCall> ParseRemoteCall(std::string_view payload) {
  RemoteCall call;
  RawObject envelope;
  std::optional<std::string> tool;
  const types::RawMessage* arguments = nullptr;
  bool parsed = static_cast<bool>(json::Unmarshal(payload, envelope));
  if (parsed) {
    arguments = member(envelope, "arguments");
    if (const types::RawMessage* t = member(envelope, "tool"); t != nullptr && t->text != "null") {
      std::string name;
      if (json::Unmarshal(t->text, name)) {
        tool = std::move(name);
      } else {
        parsed = false;
      }
    }
  }
  if (!parsed || !tool) {
    call.Tool = "run";
    call.Command = std::string(payload);
    return call;
  }
  if (arguments != nullptr && !arguments->text.empty()) {
    if (auto r = decodeArguments(arguments->text, call); !r) {
      return Fail(TargetQueryClientErr(
          Errorf("arguments of sub-tool {} do not match list-sub-tools: {}", Q(*tool), r.error().Message())));
    }
  }
  call.Tool = *tool;
  MORVELIN_TRY_VOID(call.validate());
  return call;
}

Result<RemoteValidationTexts> RemoteValidationPayload(bool hasInputRules, const RemoteCall& call) {
  if (call.Tool == "upload") {
    std::string summary = fmt::format("upload {} ({} bytes)", call.RemotePath, call.data.size());
    if (!hasInputRules) return RemoteValidationTexts{summary, summary};
    if (!strconv::ValidUTF8(call.data) || call.data.size() > kRemoteMaxUpload) {
      return Fail(TargetQueryClientErr(Error("binary or oversize uploads cannot be checked by this item's input rules")));
    }
    return RemoteValidationTexts{summary + "\n" + call.data, summary};
  }
  if (call.Tool == "download") {
    std::string summary = "download " + call.RemotePath;
    return RemoteValidationTexts{summary, summary};
  }
  return RemoteValidationTexts{call.Command, call.Command};
}

std::string RedactRemotePayload(std::string_view payload) {
  RawObject envelope;
  if (!json::Unmarshal(payload, envelope)) return std::string(payload);
  RawObject out;
  const types::RawMessage* tool = member(envelope, "tool");
  out["tool"] = tool != nullptr ? *tool : types::RawMessage();
  if (const types::RawMessage* args = member(envelope, "arguments"); args != nullptr) {
    if (args->text == "null") {
      out["arguments"] = types::RawMessage("null");
    } else if (RawObject fields; json::Unmarshal(args->text, fields)) {
      for (auto it = fields.begin(); it != fields.end();) {
        it = AsciiLower(it->first) == "content" ? fields.erase(it) : std::next(it);
      }
      auto text = json::Marshal(fields);
      if (!text) return "";
      out["arguments"] = types::RawMessage(*text);
    }
  }
  auto text = json::Marshal(out);
  return text ? *text : "";
}

}  // namespace morvelin::kvt
