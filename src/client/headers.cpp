/*
 * Builds the custom headers a client run sends, from configuration functions and the process
 * environment. getCLIConfig runs the functions first and then adds the environment's headers, so
 * the environment has the last word on the caller product. customHeadersForCommand then derives
 * each command's own set from that shared configuration. CheckHeadersOfEnvironment parses the
 * variable again for itself and shares no state with the others.
 */
#include "client/headers.h"

#include <cstdlib>

#include "client/interfaces.h"
#include "client/run_context.h"
#include "core/json.h"
#include "core/urlx.h"
#include "infra/http_ex/caller_headers.h"

namespace morvelin::client {

namespace {

std::string trimSpace(std::string_view s) {
  const char* ws = " \t\n\r\v\f";
  size_t b = s.find_first_not_of(ws);
  // Blank text becomes "", which both callers treat as no caller product given.
  if (b == std::string_view::npos) return "";
  size_t e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

}  // namespace

sdk::Header HeadersOfEnvironment() {
  sdk::Header out;
  const char* raw = std::getenv("MORVELIN_CUSTOM_HEADERS");
  if (raw == nullptr) return out;
  // A value that does not parse contributes nothing.
  std::map<std::string, std::vector<std::string>> given;
  if (!json::Unmarshal(raw, given)) return out;
  // Presence alone counts: MORVELIN_PUBLIC set to an empty string still turns this on.
  const bool isPublic = std::getenv("MORVELIN_PUBLIC") != nullptr;
  for (const auto& [name, values] : given) {
    // Names differing only in case meet under one key, hence push_back below rather than
    // assignment.
    const std::string canon = urlx::CanonicalHeaderKey(name);
    for (const auto& v : values)
      out[canon].push_back(isPublic && canon == "Gw-Cluster-Identity" ? "morvelin-public-gateway" : v);
  }
  return out;
}

Result<void> CheckHeadersOfEnvironment() {
  if (auto r = http_ex::CheckCallerHeaders(HeadersOfEnvironment()); !r)
    return Fail(Wrapf(r.error(), "MORVELIN_CUSTOM_HEADERS: {}"));
  return {};
}

CliConfig getCLIConfig(const std::vector<CliConfigFunc>& fns) {
  CliConfig cfg;
  for (const auto& fn : fns) {
    if (fn) fn(cfg);
  }
  for (auto& [name, values] : HeadersOfEnvironment()) {
    // Values are appended, so those a configuration function set for the same name stay in front.
    auto& dst = cfg.customHeaders[name];
    dst.insert(dst.end(), values.begin(), values.end());
  }
  if (const char* p = std::getenv("MORVELIN_CLI_CALLER_PRODUCT"); p != nullptr) {
    if (auto v = trimSpace(p); !v.empty()) HeaderSet(cfg.customHeaders, kCallerProductHeader, v);
  }
  return cfg;
}

sdk::Header customHeadersForCommand(const sdk::Header& headers, Runner& command) {
  sdk::Header out = cloneHeaders(headers);
  // A command without this interface gives null here and keeps the process-wide product.
  if (auto* p = dynamic_cast<cliCallerProducter*>(&command)) {
    if (auto v = trimSpace(p->GetCliCallerProduct()); !v.empty()) HeaderSet(out, kCallerProductHeader, v);
  }
  return out;
}

}  // namespace morvelin::client
