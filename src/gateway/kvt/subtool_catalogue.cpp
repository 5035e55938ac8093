#include "gateway/kvt/subtool_catalogue.h"

#include <map>
#include <string>
#include <utility>

#include "core/json.h"

namespace morvelin::kvt {

namespace {

Any stringProperty(std::string description) {
  return Any::Of(AnyMap{{"type", Any::Of(std::string("string"))}, {"description", Any::Of(std::move(description))}});
}

Any stringList(std::initializer_list<const char*> items) {
  AnyList out;
  for (const char* s : items) out.push_back(Any::Of(std::string(s)));
  return Any::Of(std::move(out));
}

Any objectSchema(AnyMap properties, std::initializer_list<const char*> required) {
  return Any::Of(AnyMap{{"type", Any::Of(std::string("object"))},
                        {"properties", Any::Of(std::move(properties))},
                        {"required", stringList(required)}});
}

std::string payloadHint(std::string_view tool) {
  return "Send it as the service-execute payload {\"tool\":\"" + std::string(tool) + "\",\"arguments\":{...}}.";
}

void addExtra(AnyMap& properties, const AnyMap& extra) {
  for (const auto& [name, schema] : extra) properties[name] = schema;
}

}  // namespace

std::vector<ListSubToolsTool> remoteSubTools(std::string_view targetType, bool noCwd, const AnyMap& extra) {
  const Any host = stringProperty(
      "The host, host or host:port. Needed only when the item has more than one host; the error then lists them.");
  const Any remotePath = stringProperty("Absolute path of the file on the host.");

  AnyMap run{{"command", stringProperty("The command to run.")}, {"host", host}};
  addExtra(run, extra);
  if (!noCwd) {
    run["cwd"] = stringProperty(
        "Absolute working directory to start in; the result then has the cwd the command ended in, pass it back to "
        "keep it.");
  }
  if (targetType == "ssh") {
    run["host_key_fingerprint"] = stringProperty(
        "Expected SSH host key, SHA256:<base64>. Without it the host key must be in the gateway's known_hosts: an "
        "unknown host is refused until the payload names its fingerprint, a changed key always.");
  } else {
    Any shell = stringProperty("Shell to run the command in; powershell by default.");
    shell.As<AnyMap>()->emplace("enum", stringList({"powershell", "cmd"}));
    run["shell"] = std::move(shell);
  }
  AnyMap upload{{"remote_path", remotePath}, {"content", stringProperty("File content, standard base64.")}, {"host", host}};
  addExtra(upload, extra);
  AnyMap download{{"remote_path", remotePath}, {"host", host}};
  addExtra(download, extra);

  const std::string runText = noCwd ? "Run a command on the host. Returns stdout, stderr, exit_code and truncated. "
                                    : "Run a command on the host. Returns stdout, stderr, exit_code, truncated and, "
                                      "when cwd is given, cwd. ";
  return {
      {"run", runText + payloadHint("run"), objectSchema(std::move(run), {"command"})},
      {"upload", "Write a file on the host (at most 512 KB). " + payloadHint("upload"),
       objectSchema(std::move(upload), {"remote_path", "content"})},
      {"download",
       "Read a file from the host (at most 512 KB). Text is returned in content, anything else in content_base64. " +
           payloadHint("download"),
       objectSchema(std::move(download), {"remote_path"})},
  };
}

std::optional<std::vector<ListSubToolsTool>> RemoteSubTools(std::string_view targetType, bool noCwd) {
  if (targetType != "ssh" && targetType != "windows" && targetType != "ldap") return std::nullopt;
  return remoteSubTools(targetType, noCwd, {});
}

namespace {

using Catalogue = std::map<std::string, std::vector<ListSubToolsTool>, std::less<>>;

// Each tool takes its own schema, else its type's default, else none; a
// text that does not parse leaves the tool without a schema.
void staticSubToolsParseSchemas(Catalogue& catalogue) {
  std::map<std::string, std::string_view> schemas;
  std::map<std::string, std::string_view> defaults;
#define MV_SUBTOOL(type, name, description)
#define MV_SUBTOOL_SCHEMA(type, name, text) schemas.emplace(std::string(type) + "|" + name, text);
#define MV_SUBTOOL_DEFAULT_SCHEMA(type, text) defaults.emplace(type, text);
#include "gateway/kvt/subtool_catalogue.inc"
#undef MV_SUBTOOL
#undef MV_SUBTOOL_SCHEMA
#undef MV_SUBTOOL_DEFAULT_SCHEMA
  for (auto& [type, tools] : catalogue) {
    for (ListSubToolsTool& tool : tools) {
      std::string_view text;
      if (auto it = schemas.find(type + "|" + tool.Name); it != schemas.end()) {
        text = it->second;
      } else if (auto d = defaults.find(type); d != defaults.end()) {
        text = d->second;
      } else {
        continue;
      }
      if (auto parsed = json::ParseAny(text); parsed && parsed->As<AnyMap>() != nullptr) tool.InputSchema = *parsed;
    }
  }
}

const Catalogue& catalogue() {
  static const Catalogue table = [] {
    Catalogue c;
#define MV_SUBTOOL(type, name, description) c[type].push_back(ListSubToolsTool{name, description, Any()});
#define MV_SUBTOOL_SCHEMA(type, name, text)
#define MV_SUBTOOL_DEFAULT_SCHEMA(type, text)
#include "gateway/kvt/subtool_catalogue.inc"
#undef MV_SUBTOOL
#undef MV_SUBTOOL_SCHEMA
#undef MV_SUBTOOL_DEFAULT_SCHEMA
    staticSubToolsParseSchemas(c);
    c["eks"] = c["k8s"];
    c["gke"] = c["k8s"];
    return c;
  }();
  return table;
}

}  // namespace

const std::vector<ListSubToolsTool>* StaticSubTools(std::string_view targetType) {
  const Catalogue& c = catalogue();
  auto it = c.find(targetType);
  return it == c.end() ? nullptr : &it->second;
}

}  // namespace morvelin::kvt
