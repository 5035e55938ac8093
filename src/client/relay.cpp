#include "client/relay.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cmath>
#include <iostream>
#include <mutex>
#include <shared_mutex>

#include "client/client_from_profile_sessions.h"
#include "client/config/weburl.h"
#include "client/handed_over.h"
#include "client/relayed_values.h"
#include "client/runner.h"
#include "client/web/fetch.h"
#include "core/gofmt.h"
#include "core/json.h"
#include "core/received_text.h"
#include "core/strconv.h"
#include "core/tag.h"
#include "infra/http_ex/http_client.h"
#include "infra/morvelin_api/common/clients.h"

namespace morvelin::client {

namespace {

std::string trim(std::string_view s) {
  const char* ws = " \t\n\r\v\f";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return "";
  size_t e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

std::string commandName(Runner& command) {
  auto* rc = command.AsRunnerCommand();
  return rc == nullptr ? "" : rc->Name();
}

std::shared_mutex gLoginMu;
config::RelayLogin& loginSlot() {
  static config::RelayLogin l;
  return l;
}

}  // namespace

bool shouldRunLocally(Runner& command) {
  if (dynamic_cast<LocalOnlyCommand*>(&command) != nullptr) return true;
  const std::string name = commandName(command);
  if (name == "mcp" || name == "connect" || name == "import-passwords" || name == "get-cloud-identity" ||
      name == "mcp-kovantis") {
    return true;
  }
  if (name == "auth") {
    auto* auth = dynamic_cast<AuthCommand*>(&command);
    return auth != nullptr && auth->IsInteractiveLogin();
  }
  return false;
}

bool shouldRunHybrid(Runner& command) {
  const std::string name = commandName(command);
  return name == "create" || name == "update" || name == "download";
}

std::string flagName(std::string_view cliTag) {
  std::string_view t = cliTag;
  if (!t.empty() && t.front() == '*') t.remove_prefix(1);
  size_t comma = t.rfind(',');
  if (comma != std::string_view::npos) t = t.substr(comma + 1);
  return trim(t);
}

std::string relayName(std::string_view cliTag, std::string_view jsonKey) {
  std::string name = flagName(cliTag);
  if (name != "token" || jsonKey == "token") return name;
  std::string_view t = cliTag;
  if (!t.empty() && t.front() == '*') t.remove_prefix(1);
  for (size_t at = 0; at <= t.size();) {
    size_t comma = t.find(',', at);
    if (comma == std::string_view::npos) comma = t.size();
    if (trim(t.substr(at, comma - at)) == jsonKey) return std::string(jsonKey);
    at = comma + 1;
  }
  return name;
}

void relayParam(const AnyMap& jsonForm, AnyMap& body, const std::string& jsonKey, const std::string& name,
                bool flagGiven) {
  auto it = jsonForm.find(jsonKey);
  if (it == jsonForm.end()) return;
  const Any& v = it->second;
  if (v.IsNil()) return;
  if (const auto* s = v.As<std::string>()) {
    if (!s->empty() || flagGiven) body[name] = Any::Of(*s);
  } else if (const auto* b = v.As<bool>()) {
    if (*b) body[name] = Any::Of(std::string("true"));
  } else if (const auto* d = v.As<double>()) {
    double t = std::trunc(*d);
    body[name] = Any::Of(std::to_string(static_cast<int64_t>(t)));
  } else if (const auto* l = v.As<AnyList>()) {
    if (!l->empty()) body[name] = Any::Of(*l);
  } else if (const auto* m = v.As<AnyMap>()) {
    if (m->empty()) return;
    std::vector<std::string> pairs;
    for (const auto& [k, val] : *m) pairs.push_back(k + "=" + V(val));
    body[name] = Any::Of(std::move(pairs));
  }
}

bool isOptionalSwitch(const reflect::Field& f) {
  if (f.type->kind != reflect::Kind::Bool) return false;
  auto relay = reflect::TagLookup(f.tag, "relay");
  return relay && *relay == kRelayOptional;
}

void fillParamsFromFields(const cli::ArgvRef& record, const AnyMap& jsonForm, AnyMap& body,
                          cli::Context& fctx) {
  if (!record.IsRecord()) return;
  for (const auto& f : reflect::FieldsOf(record.Type(), record.Ptr())) {
    if (f.type->kind == reflect::Kind::Record && f.type->encodeText == nullptr) {
      fillParamsFromFields(cli::ArgvRef(f.ptr, f.type), jsonForm, body, fctx);
      continue;
    }
    auto jsonTag = reflect::TagLookup(f.tag, "json");
    if (!jsonTag || *jsonTag == "-") continue;
    const std::string key = trim(std::string_view(*jsonTag).substr(0, jsonTag->find(',')));
    auto cliTag = reflect::TagLookup(f.tag, "cli");
    if (!cliTag || *cliTag == "-") {
      relayParam(jsonForm, body, key, key, false);
      continue;
    }
    const std::string name = relayName(*cliTag, key);
    const bool given = fctx.IsSet({"--" + name, "-" + name});
    if (isOptionalSwitch(f)) {
      if (given) body[name] = Any::Of(std::string(f.type->getBool(f.ptr) ? "true" : "false"));
      continue;
    }
    if (f.type->encodeText != nullptr && f.Exported()) {
      std::string text = f.type->encodeText(f.ptr);
      if (!text.empty() || given) body[name] = Any::Of(std::move(text));
      continue;
    }
    relayParam(jsonForm, body, key, name, given);
  }
}

bool isObject(std::string_view jsonText) {
  std::string t = trim(jsonText);
  std::string_view v = t;
  if (!v.empty() && v.front() == '[') v.remove_prefix(1);
  std::string u = trim(v);
  return !u.empty() && u.front() == '{';
}

Result<std::string> extractCURLOutput(const std::string& status, const std::string& /*command*/,
                                      const Any& response, const std::string& /*token*/) {
  json::Options opts;
  opts.escapeHTML = false;
  auto enc = json::MarshalIndent(response, "", "  ", opts);
  if (!enc) return Fail(enc.error());
  std::string text = *enc + "\n";
  if (response.IsNil()) return std::string("null");
  if (isObject(text)) return text;
  if (const auto* list = response.As<AnyList>()) {
    std::string lines;
    for (size_t i = 0; i < list->size(); i++) {
      if (i > 0) lines += "\n";
      lines += V((*list)[i]);
    }
    if (status == "success") return lines;
    // A failure's message, cut where the gateway's lines are long.
    return Fail(Error(CutServerLines(lines)));
  }
  return Fail("error: unexpected output format.\n output:\n {}", CutServerLines(text));
}

void SetRelayLogin(config::RelayLogin login) {
  std::unique_lock lock(gLoginMu);
  loginSlot() = std::move(login);
}

namespace {
config::RelayLogin currentRelayLogin() {
  config::RelayLogin login;
  {
    std::shared_lock lock(gLoginMu);
    login = loginSlot();
  }
  if (!login) {
    login = [](const std::string&, config::ClientProfile&, bool) -> Result<config::Credentials> {
      return Fail("logging in through the gateway is not available in this build");
    };
  }
  return login;
}
}  // namespace

Result<config::TokenAndCreds> GetCachedRelayCreds(const std::string& relayURL, const std::string& profileName) {
  return config::GetCredsfromCURLWithTmpCache(relayURL, profileName, config::GetDebug(), currentRelayLogin());
}

Result<std::string> GetCurlToken(const std::string& relayURL, const std::string& profileName, Clienter* base) {
  auto tok = config::GetTokenfromCURL(relayURL, profileName, currentRelayLogin());
  if (tok && !tok->empty()) return tok;
  // No token through the gateway (a refused login, or a second factor it
  // cannot ask for): a direct login with the command's own profile.
  if (base != nullptr) {
    if (auto direct = GetTokenforCURL(*base); direct && !direct->empty()) return direct;
  }
  Error cause = tok ? Errorf("the gateway issued no token") : tok.error();
  return Fail(Wrapf(cause, "Failed to get token from Gateway at {}, Received error: {}", relayURL));
}

std::string firstGlobalUnicastAddress() {
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return "";
  std::string found;
  for (auto* a = list; a != nullptr && found.empty(); a = a->ifa_next) {
    if (a->ifa_addr == nullptr) continue;
    char buf[INET6_ADDRSTRLEN] = {0};
    if (a->ifa_addr->sa_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
      uint32_t ip = ntohl(in->sin_addr.s_addr);
      const bool unspecified = ip == 0;
      const bool loopback = (ip >> 24) == 127;
      const bool multicast = (ip >> 28) == 0xE;
      const bool linkLocal = (ip >> 16) == 0xA9FE;
      const bool broadcast = ip == 0xFFFFFFFFu;
      if (unspecified || loopback || multicast || linkLocal || broadcast) continue;
      inet_ntop(AF_INET, &in->sin_addr, buf, sizeof(buf));
      found = buf;
    } else if (a->ifa_addr->sa_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
      const auto& addr = in6->sin6_addr;
      if (IN6_IS_ADDR_UNSPECIFIED(&addr) || IN6_IS_ADDR_LOOPBACK(&addr) || IN6_IS_ADDR_MULTICAST(&addr) ||
          IN6_IS_ADDR_LINKLOCAL(&addr)) {
        continue;
      }
      inet_ntop(AF_INET6, &addr, buf, sizeof(buf));
      found = buf;
    }
  }
  freeifaddrs(list);
  return found;
}

Result<std::string> doCURLRequest(bool longRunning, const std::string& method, const std::string& url,
                                  const std::string& body) {
  if (auto u = config::ParseWebURL(url); !u)
    return Fail("failed to create a request. error: {}", u.error().Message());
  http_ex::HttpRequest req;
  req.method = method;
  req.url = url;
  req.body = body;
  req.headers = {{"Content-Type", "application/json"},
                 {"X-Forwarded-For", firstGlobalUnicastAddress()},
                 {"Morvelinclienttype", "cli"},
                 {"Connection", "close"}};
  auto client = longRunning ? common::LongRunningHTTPClient() : common::DefaultHTTPClient();
  auto res = client->Do(http_ex::CancelContext::Background(), req);
  if (!res) return Fail("failed to send a request to the gateway. error: {}", res.error().Message());
  if (res->bodyError) return Fail("read body failed. error: {}", res->bodyError->Message());
  return std::move(res->body);
}

std::shared_ptr<http_ex::HttpClient> relayHTTPClientFor(Runner& command) {
  return dynamic_cast<LongRunningCurlInterface*>(&command) != nullptr ? common::LongRunningHTTPClient()
                                                                      : common::DefaultHTTPClient();
}

void FetchAllAvailableSecrets(sdk::Client* client, const std::string& secretCacheKey) {
  web::CallFetchAllHook(client, secretCacheKey);
}

Result<void> runCURL(const std::string& url, Runner& command, cli::Context& fctx) {
  // 1. The command's JSON form.
  cli::ArgvRef self = command.Argv();
  auto encoded = json::MarshalValue(self.Ptr(), self.Type());
  if (!encoded) return Fail(encoded.error());
  auto parsed = json::ParseAny(*encoded);
  if (!parsed) return Fail(parsed.error());
  AnyMap form;
  if (const auto* m = parsed->As<AnyMap>()) form = *m;

  // 2-4. The body.
  AnyMap body;
  const std::string path = fctx.Command() != nullptr ? fctx.Command()->Path() : fctx.Path();
  body["cmd"] = Any::Of(path);
  cli::ArgvRef record = fctx.Argv();
  if (record.Empty()) record = self;
  fillParamsFromFields(record, form, body, fctx);
  body["proxy"] = Any::Of(std::string("1"));

  // 5. The caller's token.
  bool hasUID = false;
  if (auto it = body.find("uid-token"); it != body.end()) {
    const auto* s = it->second.As<std::string>();
    hasUID = s != nullptr && !s->empty();
  }
  if (!hasUID) {
    auto* clienter = dynamic_cast<Clienter*>(&command);
    auto token = GetCurlToken(url, clienter != nullptr ? clienter->ClientProfileName() : "", clienter);
    if (!token) return Fail(token.error());
    body["token"] = Any::Of(*token);
  }

  // 6-7. Send.
  auto payload = json::Marshal(body);
  if (!payload) return Fail(payload.error());
  const bool longRunning = dynamic_cast<LongRunningCurlInterface*>(&command) != nullptr;
  // A terminating signal while a command that hands over a secret waits
  // for the gateway's reply waits for it: what the reply hands over then
  // prints before the program ends by the signal (a second one ends it at
  // once).
  const bool handsOver = dynamic_cast<HandsOverSecret*>(&command) != nullptr;
  KeptRecordOnSignal lastWords(command, fctx);
  lastWords.AwaitingReply();
  auto answer = doCURLRequest(longRunning, "POST", url, *payload);
  if (!answer) return Fail(answer.error());

  // 8. The reply.
  CurlOutput reply;
  if (auto r = json::Unmarshal(*answer, reply); !r) return Fail(r.error());
  const bool success = reply.Status == "success";
  const bool jsonFlag = argExists("--json", fctx.NativeArgs());
  const std::string name = commandName(command);
  // From here on a terminating signal prints what the gateway handed over
  // before the program ends.
  lastWords.Hold(success ? reply.Response : Any());
  auto printed = [&](Result<void> r) {
    lastWords.Printed(fctx);
    return r;
  };

  // A reply that does not hold what the command declares it hands over (a
  // value, credentials, a certificate...) fails the command before anything
  // is kept, written or printed. A command that hands over a secret is
  // judged below, where its record is printed whole; one that decodes its
  // reply itself judges what it decoded. The check only decides whether
  // the run fails: a reply it accepts prints below as every reply does.
  const HandedOverEntry* declared = HandedOverEntryOf(path);
  if (success && !handsOver && declared != nullptr && !declared->fields.empty() &&
      !declared->decodedByCommand) {
    const auto* reader = dynamic_cast<const ValueReader*>(&command);
    auto held = reader != nullptr ? CheckRelayedValues(path, *reader, reply.Response)
                                  : CheckHandedOver(path, reply.Response, false);
    if (!held) return printed(Fail(held.error()));
  }

  // 9. An exception there is that step's failure, as its error is.
  if (success) {
    if (auto* cacher = dynamic_cast<LocalCacher*>(&command)) {
      Result<void> r;
      try {
        r = cacher->SaveCacheFromCurlOutput(reply);
      } catch (...) {
        r = Fail(FaultOfException());
      }
      if (!r) std::cerr << "failed to save to cache: " << strconv::EscapeUnprintableKeepingLines(r.error().Message());
    }
  }

  // 10.
  if (success) {
    if (auto* post = dynamic_cast<PostRunner*>(&command)) {
      // What a failed PostRun kept (HandsOverSecret) is printed before its
      // error ends the command.
      RunResult res;
      try {
        res = post->PostRun(&reply);
      } catch (...) {
        res = RunResult(FaultOfException());
      }
      CheckHandedOverOutcome(command, path, res);
      KeepHandedOverSecret(command, res, &reply.Response);
      if (res.error && res.value.IsNil()) return printed(Fail(*res.error));
      lastWords.Hold(command, res);
      return printed(PrintOutcome(command, name, res, RunContext(), fctx));
    }
  }

  // A response that lacks what the command hands over fails it, printed
  // whole.
  if (handsOver && success) {
    RunResult checked(reply.Response);
    CheckHandedOverOutcome(command, path, checked);
    if (!checked.ok()) return printed(PrintOutcome(command, name, checked, RunContext(), fctx));
  }

  // 11. The reply's response is what a command that hands over a secret
  // keeps.
  if (jsonFlag && success) {
    return printed(PrintOutcome(command, name, RunResult(reply.Response), RunContext(), fctx, [&]() -> Result<void> {
      PrintJSON(fctx, reply.Response);
      return {};
    }));
  }

  // 12.
  auto text = extractCURLOutput(reply.Status, reply.Command, reply.Response, reply.Token);
  if (!text) {
    // A reply of a shape the relay does not print still holds what the
    // gateway handed over.
    if (handsOver && success) PrintJSON(fctx, reply.Response);
    return printed(Fail(text.error()));
  }
  const Any asText = Any::Of(*text);
  // A response that fails prints (and is filtered) as its text, and is
  // kept as no record.
  RunResult shown(success ? reply.Response : asText);
  MORVELIN_TRY_VOID(printed(PrintOutcome(command, name, shown, RunContext(), fctx,
                                         [&]() -> Result<void> {
                                           fctx.Printf("{}\n", *text);
                                           return {};
                                         },
                                         &asText)));
  // A gateway that reports a failure fails the command here too.
  if (!success) return Fail("the command failed on the gateway, status: {}", Q(reply.Status));
  return {};
}

}  // namespace morvelin::client
