#include "client/commands/item_lifecycle/import_passwords.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "cli/context.h"
#include "client/commands/common/csv_reader.h"
#include "client/commands/common/gateway_relay_requests.h"
#include "client/commands/common/state.h"
#include "client/config/helpers.h"
#include "client/config/startup_tls.h"
#include "client/config/weburl.h"
#include "client/registry.h"
#include "core/gofmt.h"
#include "core/json.h"
#include "core/received_text.h"
#include "core/strconv.h"
#include "core/thread_start.h"
#include "core/whole_tree.h"
#include "infra/fsutil/gate_streams.h"
#include "infra/morvelin_api/common/api_error.h"
#include "infra/types/text_ops.h"

namespace morvelin::commands {

namespace {

constexpr size_t kQueueCapacity = 1000;
constexpr size_t kMaxDescription = 300;
constexpr size_t kMaxLastPassExtra = 8192;

const std::map<std::string, std::vector<std::string>>& headerWords() {
  static const std::map<std::string, std::vector<std::string>> m{
      {"lastpass", {"url", "username", "password", "extra", "name", "grouping", "fav", "totp", "description"}},
      {"chrome", {"name", "url", "username", "password", "note", "description"}},
      {"firefox",
       {"url", "username", "password", "httpRealm", "formActionOrigin", "guid", "timeCreated", "timeLastUsed",
        "timePasswordChanged", "description"}},
      {"1password", {"title", "website", "username", "password", "notes"}},
      {"keeper", {"title", "login", "password", "website", "notes"}},
      {"bitwarden", {"name", "uri", "login_uri", "username", "password", "notes"}},
      {"dashlane", {"title", "username", "password", "url", "notes"}},
  };
  return m;
}

void replaceAll(std::string& s, std::string_view from) {
  for (size_t at; (at = s.find(from)) != std::string::npos;) s.erase(at, from.size());
}

// A bounded queue closed by the reading task.
class passwordQueue {
 public:
  void Push(importedPassword p) {
    std::unique_lock lk(mu_);
    notFull_.wait(lk, [&] { return items_.size() < kQueueCapacity; });
    items_.push_back(std::move(p));
    notEmpty_.notify_one();
  }
  void Close() {
    std::lock_guard lk(mu_);
    closed_ = true;
    notEmpty_.notify_all();
  }
  std::optional<importedPassword> Pop() {
    std::unique_lock lk(mu_);
    notEmpty_.wait(lk, [&] { return !items_.empty() || closed_; });
    if (items_.empty()) return std::nullopt;
    importedPassword p = std::move(items_.front());
    items_.pop_front();
    notFull_.notify_one();
    return p;
  }

 private:
  std::mutex mu_;
  std::condition_variable notEmpty_, notFull_;
  std::deque<importedPassword> items_;
  bool closed_ = false;
};

}  // namespace

const std::vector<std::string>& passwordHeaderWords(const std::string& format) {
  static const std::vector<std::string> none;
  auto it = headerWords().find(format);
  return it == headerWords().end() ? none : it->second;
}

int importWorkerCount() {
  cpu_set_t set;
  int cpus = 1;
  if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = CPU_COUNT(&set);
  return std::clamp(cpus / 2, 1, 10);
}

Result<importedPassword> parsePasswordRow(const std::string& format, const std::map<std::string, std::string>& row) {
  auto cell = [&](const char* word) {
    auto it = row.find(word);
    return it == row.end() ? std::string() : it->second;
  };
  importedPassword p;
  p.Username = cell("username");
  p.Password = cell("password");
  if (format == "lastpass") {
    p.Name = cell("name");
    p.URL = cell("url");
    p.Description = cell("description");
    const std::string extra = cell("extra");
    if (extra.size() > kMaxLastPassExtra) {
      return Fail("cannot import password {} due to large size of Extra field: {} bytes", p.Name, extra.size());
    }
    if (!cell("totp").empty()) p.Extra["totp"] = cell("totp");
    if (!extra.empty()) p.Extra["extra"] = extra;
  } else if (format == "chrome") {
    p.Name = cell("name");
    p.URL = cell("url");
    p.Description = cell("description");
  } else if (format == "firefox") {
    p.URL = cell("url");
    p.Description = cell("description");
    auto u = config::ParseWebURL(p.URL);
    if (u) {
      p.Name = u->Host;
    } else {
      p.Name = p.URL;
      replaceAll(p.Name, "http:");
      replaceAll(p.Name, "https:");
      replaceAll(p.Name, "/");
    }
  } else if (format == "1password") {
    p.Name = cell("title");
    p.URL = cell("website");
    p.Description = cell("notes");
  } else if (format == "keeper") {
    p.Name = cell("title");
    p.URL = cell("website");
    p.Username = cell("login");
    p.Description = cell("notes");
  } else if (format == "bitwarden") {
    p.Name = cell("name");
    p.URL = cell("uri").empty() ? cell("login_uri") : cell("uri");
    p.Description = cell("notes");
  } else if (format == "dashlane") {
    p.Name = cell("title");
    p.URL = cell("url");
    p.Description = cell("notes");
  } else {
    return Fail("not supported format type: {}", format);
  }
  return p;
}

Result<void> importPasswords::PreRun(const client::RunContext&, cli::Context& fctx, bool curl) {
  cliContext_ = fctx.HTTPResponse() == nullptr;
  if (curl) return Fail("command not supported in this context");
  if (TargetFolder.empty() || !TargetFolder.ends_with('/')) TargetFolder += "/";
  if (ItemAccessibilityString != "regular" && ItemAccessibilityString != "personal") {
    return Fail("not supported accessibility type: {}", ItemAccessibilityString);
  }
  format_ = types::textops::ToLower(Format);
  if (passwordHeaderWords(format_).empty()) return Fail("not supported format type: {}", format_);
  gatewayURL_ = config::effectiveCurlGatewayURL(fctx.NativeArgs());
  gatewayToken_.clear();
  out_ = ImportPasswordsOutput{};
  updateMode_ = types::textops::ToLower(UpdateMode);
  if (updateMode_ != "skip" && updateMode_ != "update") return Fail("unsupported update mode: {}", UpdateMode);
  return {};
}

namespace {

// The relay parameter of a password's extra fields: "name=value" pairs
// joined by one blank.
std::string extraFieldsParam(const std::map<std::string, std::string>& extra) {
  std::string out;
  for (const auto& [k, v] : extra) {
    if (!out.empty()) out += " ";
    out += k + "=" + v;
  }
  return out;
}

Any text(const std::string& s) { return Any::Of(s); }

// A create or update relayed through the gateway succeeds on a "success"
// reply; any other reply is the error.
Result<void> relayedChange(const std::string& url, AnyMap body) {
  MORVELIN_TRY(reply, sendRelayedCommand(url, std::move(body)));
  client::CurlOutput out;
  if (json::Unmarshal(reply, out) && out.Status == "success") return {};
  MORVELIN_TRY_VOID(extractResponse(reply, 0));
  return {};
}

}  // namespace

Result<std::string> importPasswords::getTokenViaGateway() {
  std::string accessId;
  if (ProfileName.starts_with("t-")) {
    // A token's profile names the token as its access id; reading it would
    // first exchange the token at the platform, which gateway mode avoids.
    accessId = ProfileName;
  } else if (auto p = config::GetClientProfile(ProfileName); p) {
    accessId = p->AccessType == config::AccessType("password") ? p->AccessEmail : p->AccessId;
  }
  MORVELIN_TRY(creds, getJWTViaGateway(gatewayURL_, ProfileName));
  MORVELIN_TRY(reply, sendRelayedCommand(gatewayURL_, AnyMap{{"cmd", text("static-creds-auth")},
                                                              {"access-id", text(accessId)},
                                                              {"creds", text(creds)}}));
  client::CurlOutput out;
  MORVELIN_TRY_VOID(json::Unmarshal(reply, out));
  if (out.Token.empty()) {
    if (out.Status != "success") return Fail("Failure response: {}", ReceivedV(out.Response));
    return Fail("the gateway returned no token");
  }
  return out.Token;
}

Result<bool> importPasswords::itemExists(sdk::Client* client, const std::string& fullName) const {
  if (gatewayURL_.empty()) {
    types::DescribeItemInput d;
    d.Name = fullName;
    auto r = client->DescribeItem(d);
    if (r) return true;
    // Decided by the service's status, not by the text (a name may hold "404").
    if (common::ExtractHttpErrorCode(r.error(), 0) == 404) return false;
    return Fail(r.error());
  }
  MORVELIN_TRY(reply, sendRelayedCommand(gatewayURL_, AnyMap{{"cmd", text("describe-item")},
                                                              {"name", text(fullName)},
                                                              {"token", text(gatewayToken_)}}));
  client::CurlOutput out;
  MORVELIN_TRY_VOID(json::Unmarshal(reply, out));
  if (out.Status != "failure") return true;
  const auto* list = out.Response.As<AnyList>();
  const std::string* message = list != nullptr && !list->empty() ? (*list)[0].As<std::string>() : nullptr;
  if (message == nullptr) return Fail("unexpected gateway reply: {}", ReceivedV(out.Response));
  if (message->find("404") != std::string::npos) return false;
  return Fail(Error(CutServerText(*message)));
}

client::RunResult importPasswords::Run(const client::RunContext&, sdk::Client* client, bool) {
  const bool viaGateway = !gatewayURL_.empty();
  if (client == nullptr && !viaGateway) return Error("no platform client");
  // A folder opens like a file but reads as nothing: it is as unreadable as
  // a missing file.
  std::error_code isFolderError;
  std::unique_ptr<std::istream> opened;
  if (!std::filesystem::is_directory(FilePath, isFolderError)) opened = fsutil::OpenNamedStream(FilePath);
  if (!opened) {
    return Errorf("failed to import csv {}: open {}: no such file or not readable", FilePath, FilePath);
  }
  std::istream& file = *opened;
  if (viaGateway && gatewayToken_.empty()) {
    auto token = getTokenViaGateway();
    if (!token) return Wrapf(token.error(), "failed to get token: {}");
    gatewayToken_ = *token;
  }

  std::mutex listMu;
  auto record = [&](std::map<std::string, std::string>& list, const std::string& key, const std::string& msg) {
    std::lock_guard lk(listMu);
    list[key] = msg;
  };

  passwordQueue queue;
  std::optional<Error> readError;
  ImportPasswordsOutput counts;
  // The reading task: the file is read row by row, but the whole of it
  // before the first password is queued, so an unreadable file imports
  // nothing.
  auto reader = StartThread<std::jthread>([&] {
    CsvReader csv(file);
    auto header = csv.Read();
    if (!header) {
      readError = header.error();
      queue.Close();
      return;
    }
    if (!*header) {
      queue.Close();
      return;
    }
    std::map<size_t, std::string> columns;
    for (const auto& word : passwordHeaderWords(format_)) {
      for (size_t i = 0; i < (*header)->size(); ++i) {
        if (types::textops::EqualFold((**header)[i], word) && !columns.contains(i)) {
          columns[i] = word;
          break;
        }
      }
    }
    if (columns.empty()) {
      record(failedImports_, FilePath, "file contains wrong header for format " + format_);
      queue.Close();
      return;
    }
    std::map<std::string, importedPassword> byName;
    std::vector<std::string> order;
    for (int n = 1;; ++n) {
      auto rec = csv.Read();
      if (!rec) {
        readError = rec.error();
        queue.Close();
        return;
      }
      if (!*rec) break;
      ++counts.PasswordsInFile;
      std::map<std::string, std::string> row;
      for (const auto& [i, word] : columns) row[word] = (**rec)[i];
      auto p = parsePasswordRow(format_, row);
      if (!p) {
        record(failedImports_, "password " + std::to_string(n), p.error().Message());
        continue;
      }
      // A name of nothing but blanks (the one set of blanks) names no item:
      // the target folder alone, or an item no listing shows.
      if (whole_tree::IsBlank(p->Name)) {
        std::lock_guard lk(listMu);
        unnamedRows_[n] = "field \"name\" is invalid or empty in line " + std::to_string(n);
        continue;
      }
      auto it = byName.find(p->Name);
      if (it == byName.end()) {
        order.push_back(p->Name);
        byName.emplace(p->Name, std::move(*p));
      } else if (updateMode_ == "update") {
        it->second = std::move(*p);
      }
    }
    counts.SuccessfullyParsed = static_cast<int64_t>(byName.size());
    for (const auto& name : order) queue.Push(std::move(byName[name]));
    queue.Close();
  });
  if (!reader) return Fail(Errorf("failed to import csv {}: {}", FilePath, reader.error()));

  std::atomic<int32_t> imported{0}, updated{0};
  const types::ItemAccessibility accessibility =
      ItemAccessibilityString == "personal" ? types::ItemAccessibility(1) : types::ItemAccessibility(0);
  auto work = [&] {
    while (auto p = queue.Pop()) {
      const std::vector<std::string> websites{p->URL};
      if (auto ok = config::ValidateWebsites(websites); !ok) {
        record(failedImports_, p->Name, ok.error().Message());
        continue;
      }
      auto built = config::BuildPasswordManagementSecret(p->Password, p->Extra);
      if (!built) {
        record(failedImports_, p->Name, built.error().Message());
        continue;
      }
      const std::string fullName = TargetFolder + p->Name;
      auto found = itemExists(client, fullName);
      if (!found) {
        record(failedImports_, fullName, found.error().Message());
        continue;
      }
      const bool exists = *found;
      types::StaticSecretDetailsInfo details;
      details.Username = p->Username;
      details.Websites = websites;
      if (!exists) {
        const bool cut = p->Description.size() > kMaxDescription;
        Result<void> made;
        if (viaGateway) {
          AnyMap body{{"cmd", text("create-secret")},
                      {"name", text(fullName)},
                      {"type", text("password")},
                      {"accessibility", text(ItemAccessibilityString)},
                      {"protection_key", text(ProtectionKey)},
                      {"inject-url", text(p->URL)},
                      {"username", text(p->Username)},
                      {"password", text(p->Password)},
                      {"description", text(p->Description.substr(0, kMaxDescription))},
                      {"token", text(gatewayToken_)}};
          if (!p->Extra.empty()) body["custom-field"] = text(extraFieldsParam(p->Extra));
          made = relayedChange(gatewayURL_, std::move(body));
        } else {
          types::SetItemRequestBodyParams body;
          body.StaticSecretInfo = std::move(details);
          body.DisplayMetadata = built->second;
          types::CreateSecretInput in;
          in.Name = fullName;
          in.Value = built->first;
          in.Metadata = p->Description.substr(0, kMaxDescription);
          in.ProtectionKey = ProtectionKey;
          in.SubType = types::ItemSubType("password");
          in.Body = std::move(body);
          in.ItemAccessibility = accessibility;
          if (auto r = client->CreateSecret(in); !r) made = Fail(r.error());
        }
        if (!made) {
          record(failedImports_, fullName, made.error().Message());
        } else if (cut) {
          record(partial_, fullName, "");
        } else {
          ++imported;
        }
        continue;
      }
      if (updateMode_ != "update") continue;
      Result<void> changed;
      if (viaGateway) {
        AnyMap body{{"cmd", text("update-secret-val")},
                    {"name", text(fullName)},
                    {"accessibility", text(ItemAccessibilityString)},
                    {"key", text(ProtectionKey)},
                    {"inject-url", text(p->URL)},
                    {"username", text(p->Username)},
                    {"password", text(p->Password)},
                    {"token", text(gatewayToken_)}};
        if (!p->Extra.empty()) body["custom-field"] = text(extraFieldsParam(p->Extra));
        changed = relayedChange(gatewayURL_, std::move(body));
      } else {
        types::UpdateSecretValueInput in;
        in.SecretName = fullName;
        in.NewSecretValue = built->first;
        in.ProtectionKey = ProtectionKey;
        in.PasswordUsername = p->Username;
        in.Websites = websites;
        in.ItemAccessibility = accessibility;
        in.DisplayMetadata = built->second;
        if (auto r = client->UpdateSecretValue(in); !r) changed = Fail(r.error());
      }
      if (!changed) {
        record(failedUpdates_, fullName, changed.error().Message());
      } else {
        ++updated;
      }
    }
  };
  connectSpinner().Start();
  {
    // The workers the system grants take the passwords; with none, this
    // thread takes them all.
    std::vector<std::jthread> workers;
    for (int i = 0, n = importWorkerCount(); i < n; ++i) {
      auto t = StartThread<std::jthread>(work);
      if (!t) break;
      workers.push_back(std::move(*t));
    }
    if (workers.empty()) work();
  }
  reader->join();
  if (readError) {
    connectSpinner().Stop();
    return Wrapf(*readError, "failed to import csv {}: {}", FilePath);
  }
  counts.Imported = imported.load();
  counts.Updated = updated.load();
  out_ = counts;
  MORVELIN_TRY_VOID(stopSpinner());
  // The report is shown either way; an entry that could not be imported or
  // updated fails the run.
  if (const size_t failed = failedImports_.size() + failedUpdates_.size() + unnamedRows_.size(); failed > 0) {
    return client::RunResult(Any::Of(*out_), Errorf("failed to import or update {} {} of {}", failed,
                                                    failed == 1 ? "entry" : "entries", FilePath));
  }
  return client::RunResult::Of(*out_);
}

Result<void> importPasswords::Output(const client::RunContext&, cli::Context& fctx) {
  if (!cliContext_) return Fail(client::ErrCustomOutputNotSupported());
  if (!out_) return Fail(client::ErrCommandNotExecuted());
  const auto& c = fctx.Color();
  fctx.Printf(
      "From CSV file contained {} passwords, successfully parsed {} and imported {} passwords and updated {} "
      "passwords\n",
      c.Bold(std::to_string(out_->PasswordsInFile)), c.Bold(std::to_string(out_->SuccessfullyParsed)),
      c.Bold(std::to_string(out_->Imported)), c.Bold(std::to_string(out_->Updated)));
  auto noSlash = [](const std::string& s) { return s.starts_with('/') ? s.substr(1) : s; };
  for (const auto& [key, msg] : failedImports_) {
    fctx.Printf("Failed to import {} due to error: {}\n",
                c.Bold(key.starts_with("password ") ? "password" : key), strconv::EscapeUnprintable(msg));
  }
  for (const auto& row : unnamedRows_) {
    fctx.Printf("Failed to import {} due to error: {}\n", c.Bold(""), strconv::EscapeUnprintable(row.second));
  }
  for (const auto& [key, msg] : failedUpdates_) {
    fctx.Printf("Failed to update {} due to error: {}\n", c.Bold(noSlash(key)),
                strconv::EscapeUnprintable(msg));
  }
  for (const auto& [key, msg] : partial_) {
    fctx.Printf("partially migrated {} because description field was larger then: {}\n", c.Bold(noSlash(key)),
                kMaxDescription);
  }
  return {};
}

void RegisterImportPasswords(client::Registry& r) {
  r.Register("import-passwords", [] { return std::make_unique<importPasswords>(); });
}

}  // namespace morvelin::commands
