#include "client/commands/get_secret_value.h"

#include <fmt/format.h>

#include "cli/context.h"
#include "client/cache/cache_sync.h"
#include "client/commands/util.h"
#include "client/registry.h"
#include "client/runner.h"
#include "core/json.h"

namespace morvelin::commands {

namespace {

// The failures of a partly read batch, by name, after the SDK's summary.
Error partialFailure(const sdk::GetSecretsValueResult& r) {
  std::string msg = r.Err ? r.Err->Message() : std::string("failed to get some of the requested secrets");
  for (const auto& [name, err] : r.Errors) msg += fmt::format("\n{}: {}", name, err);
  return Error(std::move(msg));
}

void formattedOutput(const Any& result, bool jsonMode, cli::Context& fctx) {
  if (client::isJqOutput(result, fctx)) return;
  if (jsonMode) {
    auto enc = json::MarshalIndent(result, "", "");
    if (enc) fctx.Printf("{}\n", *enc);
    return;
  }
  if (const auto* s = result.As<std::string>()) {
    fctx.Printf("{}\n", *s);
    return;
  }
  auto enc = json::Marshal(result);
  if (enc) fctx.Printf("{}\n", *enc);
}

}  // namespace

Any formatString(const std::string& text) {
  auto parsed = json::ParseAny(text);
  if (parsed && parsed->As<AnyMap>() != nullptr) return std::move(*parsed);
  return Any::Of(text);
}

AnyMap adjustToJsonFormat(const std::map<std::string, std::string>& values) {
  AnyMap out;
  for (const auto& [name, value] : values) out[name] = formatString(value);
  return out;
}

Result<void> GetSecretValue::PreRun(const client::RunContext&, cli::Context&, bool) {
  return ValidateIgnoreCacheParams(ignoreCacheBoolean);
}

client::RunResult GetSecretValue::getSecretFromSaaS(sdk::Client* client,
                                                    const std::vector<std::string>& names, int32_t version,
                                                    types::ItemAccessibility accessibility) {
  if (client == nullptr) return Error("no platform client");
  std::map<std::string, std::string> values;

  if (names.size() != 1) {
    types::GetSecretsValueInput in;
    in.Names = names;
    in.Version = version < 0 ? 0 : version;
    in.ItemAccessibility = accessibility;
    auto r = client->GetSecretsValue(in);
    values = r.Output.Values;
    out = values;
    if (r.Partial) return client::RunResult(Any::Of(values), partialFailure(r));
    if (r.Err) return *r.Err;
    return Any::Of(values);
  }

  const std::string& name = names.front();
  if (version < 0) {
    types::GetSecretVersionsValueInput in;
    in.Name = name;
    in.LastVersions = version;
    in.ItemAccessibility = accessibility;
    auto [res, err] = client->GetSecretVersionsValue(in);
    if (err) return Wrapf(*err, "failed to get values of versions of the requested secret: {}");
    for (const auto& [v, value] : res.Values) values[std::to_string(v)] = value;
    out = values;
    return Any::Of(values);
  }

  types::GetSecretValueInput in;
  in.Name = name;
  in.Version = version;
  in.ItemAccessibility = accessibility;
  auto res = client->GetSecretValue(in);
  if (!res) return Wrapf(res.error(), "failed to get the value of the requested secrets: {}");
  values[name] = res->Value;
  out = values;
  return Any::Of(values);
}

client::RunResult GetSecretValue::Run(const client::RunContext&, sdk::Client* client, bool) {
  // The command-line program holds no cache: every run asks the platform.
  auto r = getSecretFromSaaS(client, Names, Version, GetItemAccessibility());
  if (!out) return r;
  if (Json || PrettyPrint) {
    outPrettyPrint = adjustToJsonFormat(*out);
    r.value = Any::Of(*outPrettyPrint);
  }
  return r;
}

Result<void> GetSecretValue::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  if (outPrettyPrint) {
    if (outPrettyPrint->size() == 1 && out->size() == 1) {
      const std::string& v = out->begin()->second;
      formattedOutput(Any::Of(v), IsJSON(v), fctx);
    } else {
      formattedOutput(Any::Of(*outPrettyPrint), true, fctx);
    }
    return {};
  }
  if (out->size() == 1) {
    formattedOutput(Any::Of(out->begin()->second), false, fctx);
    return {};
  }
  formattedOutput(Any::Of(*out), true, fctx);
  return {};
}

void RegisterGetSecretValue(client::Registry& r) {
  r.Register("get-secret-value", [] { return std::make_unique<GetSecretValue>(); });
  // The refresh of values answered from a cache is set up with the command
  // that uses it, before any command runs.
  client::cache::InitCacheSyncFromEnv();
}

}  // namespace morvelin::commands
