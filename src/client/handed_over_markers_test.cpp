// Every registered command, found by walking the registry, run over a reply
// whose every text member holds a marker of its own (a random token per
// member, so that a marker found names the member it came from): on the
// platform's road (every operation of the platform client answers with its
// reply record, each text member a marker) and on the relay's (a gateway
// stand-in answers with the same record as its response), its standard
// output and standard error captured and every file flag pointed into a
// scratch folder of its run. A marker printed or written from a member the
// command's row does not declare fails the row, and so does a reply without
// a declared member that the command does not refuse (exit 0, or a file
// written).
//
// What counts as handed over: a marker in any file the run wrote; one on
// standard error; one on standard output anywhere but in the record printed
// as JSON under its own member's key, or in a list printed whole, in this
// run or in the same run with --json (that is the reply shown as a listing
// or a status, which any command may print). A run that fails with the
// reply's words in its message has printed them too.
//
// The declaration is the row's, as the check of a reply reads it
// (DeclaredMembersOf). The reply's members are named by the platform
// client's records, which may name a member otherwise than the command's
// result record that the row declares (AccessID, access_id): each command
// runs once more with --json, and a member its printed record shows under a
// declared key is that declared member. Bytes are marked too: a marker is
// found as it is and in standard base64. A member the row declares of a
// form no marker has (an access id, a PEM block, a token) holds a text of
// that form instead, so that the run passes the check of its reply and
// prints what it prints beside it.
//
// An error the reply reports, warned of on standard error, and what a
// failed run quotes of the reply's item or error (its name, its type, its
// message) are a status, not a hand-over. The rows the
// drive cannot bring to a reply, those that still hand over what they do
// not declare, and those that print a listing under names of their own are
// each named below with the reason; a row that stops being so fails until
// its line goes.
//
// Each run is a process of its own (a fork of this one) in a scratch
// folder of its own (its files, its home, its temporary folder), so that a
// command that ends the process, waits on its input or changes the
// process's state is judged alone; a few run side by side. Set
// MV_MARKERS_TRACE to see each run's verdict, output and error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "client/cmd.h"
#include "client/commands/common/crypto_command_helpers.h"
#include "client/config/profile.h"
#include "client/config/settings.h"
#include "client/handed_over.h"
#include "client/interfaces.h"
#include "client/profile.h"
#include "client/registration_ledger.h"
#include "client/registry.h"
#include "client/relay.h"
#include "client/runner.h"
#include "client/test_support.h"
#include "core/json.h"
#include "core/urlx.h"
#include "core/reflect.h"
#include "core/tag.h"
#include "core/testing/scratch_dir.h"
#include "fake/fake_server.h"
#include "infra/authentication/universal_identity/token_file.h"

// The marked replies live beside the platform client's rows, whose types
// they name as the client does.
namespace morvelin::sdk::marked {

// ---------------------------------------------------------------------------
// Markers.

class Markers {
 public:
  struct Member {
    std::string op;
    std::vector<std::string> keys;  // JSON keys from the reply down; "{}" ends a map's key
    std::string Name() const {
      std::string s = op;
      for (const auto& k : keys) s += "." + k;
      return s;
    }
  };

  Markers() {
    std::random_device rd;
    std::uniform_int_distribution<uint64_t> d;
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(d(rd)));
    stem_ = std::string("Mk") + buf + "q";
  }

  std::string Mark(std::string op, std::vector<std::string> keys) {
    std::lock_guard lock(mu_);
    members_.push_back(Member{std::move(op), std::move(keys)});
    return markerOf(members_.size() - 1);
  }
  Member MemberOf(size_t i) const {
    std::lock_guard lock(mu_);
    return members_.at(i);
  }

  // Each marker in the text, by its member's index: as it is, or in the
  // standard base64 a command prints bytes in.
  std::vector<size_t> Find(std::string_view text) const {
    std::lock_guard lock(mu_);
    std::vector<size_t> found;
    for (size_t i = 0; i < members_.size(); i++) {
      // Whole groups of three bytes, whose encoding bytes after them do
      // not change.
      if (text.find(urlx::Base64StdEncode(markerOf(i))) != std::string_view::npos) found.push_back(i);
    }
    for (size_t at = text.find(stem_); at != std::string_view::npos; at = text.find(stem_, at + 1)) {
      size_t i = at + stem_.size();
      size_t n = 0;
      bool digits = false;
      while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        n = n * 10 + static_cast<size_t>(text[i] - '0');
        digits = true;
        i++;
      }
      if (digits && i < text.size() && text[i] == 'Z' && n < members_.size()) found.push_back(n);
    }
    return found;
  }

 private:
  // The stem, the member's index and as many Z as make it whole groups of
  // three bytes.
  std::string markerOf(size_t i) const {
    std::string m = stem_ + std::to_string(i) + "Z";
    while (m.size() % 3 != 0) m += "Z";
    return m;
  }

  std::string stem_;
  mutable std::mutex mu_;
  std::vector<Member> members_;
};

std::string jsonKeyOf(const reflect::Field& f) {
  auto tag = reflect::TagLookup(f.tag, "json");
  if (!tag) return std::string(f.name);
  std::string key = tag->substr(0, tag->find(','));
  return key.empty() ? std::string(f.name) : key;
}

// Fills a reply record: every text member a marker, every optional member
// present, every list and map one element; the members named `absent` left
// out. Records nested deeper than a few levels are left as they are.
// A key as a name: its letters and digits, lower case (AccessID and
// access_id are one name).
std::string nameOfKey(std::string_view key) {
  std::string n;
  for (unsigned char c : key)
    if (std::isalnum(c)) n += static_cast<char>(std::tolower(c));
  return n;
}

class Filler {
 public:
  // `samples`: by a key's name, the text of its member where the row
  // declares it of a form no marker has (an access id, a PEM block).
  Filler(Markers& marks, std::string op, const std::set<std::string>& absent,
         const std::map<std::string, std::string>& samples)
      : marks_(marks), op_(std::move(op)), absent_(absent), samples_(samples) {}

  void Fill(const reflect::TypeInfo* t, void* p) { fill(t, p, 0); }

 private:
  static constexpr int kDeepest = 5;

  void fill(const reflect::TypeInfo* t, void* p, int depth) {
    if (t == nullptr || p == nullptr) return;
    switch (t->kind) {
      case reflect::Kind::String:
        if (t->setString != nullptr) t->setString(p, textOf());
        return;
      case reflect::Kind::Any:
        *static_cast<Any*>(p) = Any::Of(textOf());
        return;
      case reflect::Kind::Record: {
        if (t->fields == nullptr || t->unmarshalJSON != nullptr) return;
        for (const reflect::Field& f : reflect::FieldsOf(t, p)) {
          if (!f.Exported()) continue;
          const bool tagged = reflect::TagLookup(f.tag, "json").has_value();
          if (f.embedded && !tagged) {
            fill(f.type, f.ptr, depth);
            continue;
          }
          const std::string key = jsonKeyOf(f);
          if (key == "-" || absent_.count(key) || absentByName(key)) continue;
          keys_.push_back(key);
          fill(f.type, f.ptr, depth);
          keys_.pop_back();
        }
        return;
      }
      case reflect::Kind::Pointer:
        if (depth >= kDeepest || t->emplace == nullptr) return;
        fill(t->elem, t->emplace(p), depth + 1);
        return;
      case reflect::Kind::List:
        if (t->elem != nullptr && t->elem->kind == reflect::Kind::Uint && t->elem->bits == 8) {
          // Bytes (base64 in JSON): the marker's own bytes, so that a
          // command that prints or writes them decoded shows it.
          const std::string m = marks_.Mark(op_, keys_);
          *static_cast<std::vector<uint8_t>*>(p) = std::vector<uint8_t>(m.begin(), m.end());
          return;
        }
        if (depth >= kDeepest || t->append == nullptr) return;
        fill(t->elem, t->append(p), depth + 1);
        return;
      case reflect::Kind::Map: {
        if (depth >= kDeepest || t->key == nullptr || t->key->kind != reflect::Kind::String || t->newKey == nullptr)
          return;
        void* k = t->newKey();
        keys_.push_back((keys_.empty() ? std::string() : keys_.back()) + "{}");
        t->key->setString(k, marks_.Mark(op_, keys_));
        keys_.pop_back();
        void* v = t->slot(p, k);
        t->deleteKey(k);
        fill(t->elem, v, depth + 1);
        return;
      }
      default:
        return;
    }
  }

  // A member left out by its name too: the platform client's record may
  // name it otherwise than the declaration (AccessID, access_id).
  bool absentByName(const std::string& key) const {
    const std::string name = nameOfKey(key);
    return std::any_of(absent_.begin(), absent_.end(), [&](const std::string& a) { return nameOfKey(a) == name; });
  }

  std::string textOf() {
    if (!keys_.empty()) {
      auto it = samples_.find(nameOfKey(keys_.back()));
      if (it != samples_.end()) return it->second;
    }
    return marks_.Mark(op_, keys_);
  }

  Markers& marks_;
  std::string op_;
  const std::set<std::string>& absent_;
  const std::map<std::string, std::string>& samples_;
  std::vector<std::string> keys_;
};

// A text of the form, where a marker is not one: what a declared member
// of that form holds in the reply, so that the run goes on to print.
std::optional<std::string> SampleOf(client::ReplyForm form) {
  using client::ReplyForm;
  switch (form) {
    case ReplyForm::UidToken: return "u-" + std::string(60, 'A');
    case ReplyForm::AccessId: return std::string("p-mvsample0001");
    case ReplyForm::AccessKey: return std::string(43, 'A') + "=";
    case ReplyForm::ShareToken: return std::string("s-AA==");
    case ReplyForm::ShortToken: return std::string("t-mvsample0001");
    case ReplyForm::PemCertificate:
    case ReplyForm::CertificateOfItsFormat:
      return std::string("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
    case ReplyForm::PemPrivateKey: return std::string("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
    case ReplyForm::Csr:
      return std::string("-----BEGIN CERTIFICATE REQUEST-----\nAAAA\n-----END CERTIFICATE REQUEST-----\n");
    case ReplyForm::SshCertificate: return std::string("ssh-rsa-cert-v01@openssh.com AAAA");
    case ReplyForm::EncodedCertificate:
    case ReplyForm::Ciphertext:
    case ReplyForm::Signature:
    case ReplyForm::PublicKey: return std::string("AAAA");
    default: return std::nullopt;
  }
}

// ---------------------------------------------------------------------------
// The platform: every operation answers with its reply record filled.

struct ReplyPlan {
  Markers* marks = nullptr;
  std::set<std::string> absent;  // member keys left out
  bool none = false;             // the reply itself left out: every record empty
  std::map<std::string, std::string> samples;  // see Filler
  std::vector<std::string> called;
};

template <class T>
T markedReply(ReplyPlan& plan, const char* op) {
  T v{};
  if (!plan.none) Filler(*plan.marks, op, plan.absent, plan.samples).Fill(reflect::TypeOf<T>(), &v);
  return v;
}

template <class T>
Any markedReplyAsJSON(ReplyPlan& plan, const char* op) {
  if constexpr (std::is_void_v<T>) {
    return Any();
  } else {
    T v = markedReply<T>(plan, op);
    auto text = json::MarshalValue(&v, reflect::TypeOf<T>());
    if (!text) return Any();
    auto parsed = json::ParseAny(*text);
    return parsed ? *parsed : Any();
  }
}

class MarkedPlatform : public client::testing::FakeClient {
 public:
  explicit MarkedPlatform(ReplyPlan& plan) : plan_(plan) {}

  template <class T>
  Result<T> answer(const char* op) {
    plan_.called.emplace_back(op);
    if constexpr (std::is_void_v<T>) {
      return {};
    } else {
      return markedReply<T>(plan_, op);
    }
  }

#define CLIENT_OP(Name, Ret, Params, Args, Op) \
  Result<Ret> Name Params override { return answer<Ret>(#Name); }
#define ADMIN_OP CLIENT_OP
#define CLIENT_HAND(Name, Ret, Params) \
  Result<Ret> Name Params override { return answer<Ret>(#Name); }
#define ADMIN_HAND CLIENT_HAND
#include "sdk/client_ops.def"
#undef CLIENT_OP
#undef ADMIN_OP
#undef CLIENT_HAND
#undef ADMIN_HAND

  Result<types::GetSecretValueOutput> GetSecretValue(const types::GetSecretValueInput&) override {
    return answer<types::GetSecretValueOutput>("GetSecretValue");
  }
  Result<types::GetDynamicSecretDetailsOutput> GetDynamicSecretDetails(
      const types::GetDynamicSecretDetailsInput&) override {
    return answer<types::GetDynamicSecretDetailsOutput>("GetDynamicSecretDetails");
  }
  Result<duz::PrepareDynamicSecretValueReplyObj> PrepareDynamicSecretValue(
      const types::GetDynamicSecretValueInput&) override {
    return answer<duz::PrepareDynamicSecretValueReplyObj>("PrepareDynamicSecretValue");
  }
  Result<types::GetDynamicSecretValueOutput> PullDynamicSecretValue(
      const duz::PrepareDynamicSecretValueReplyObj&, const types::GetDynamicSecretValueInput&) override {
    return answer<types::GetDynamicSecretValueOutput>("PullDynamicSecretValue");
  }
  Result<types::DescribeItemOutput> DescribeItem(const sdk::DescribeItemInput&) override {
    return answer<types::DescribeItemOutput>("DescribeItem");
  }
  Result<GetAccountDetailsOutput> GetAccountDetails() override {
    return answer<GetAccountDetailsOutput>("GetAccountDetails");
  }

 private:
  ReplyPlan& plan_;
};

// An operation's reply as JSON, by the operation's name: what a gateway
// that ran the command sends back as its response.
Any ReplyOfOperation(ReplyPlan& plan, std::string_view op) {
#define CLIENT_OP(Name, Ret, Params, Args, Op) \
  if (op == #Name) return markedReplyAsJSON<Ret>(plan, #Name);
#define ADMIN_OP CLIENT_OP
#define CLIENT_HAND(Name, Ret, Params) \
  if (op == #Name) return markedReplyAsJSON<Ret>(plan, #Name);
#define ADMIN_HAND CLIENT_HAND
#include "sdk/client_ops.def"
#undef CLIENT_OP
#undef ADMIN_OP
#undef CLIENT_HAND
#undef ADMIN_HAND
  if (op == "GetSecretValue") return markedReplyAsJSON<types::GetSecretValueOutput>(plan, "GetSecretValue");
  if (op == "PullDynamicSecretValue")
    return markedReplyAsJSON<types::GetDynamicSecretValueOutput>(plan, "PullDynamicSecretValue");
  if (op == "DescribeItem") return markedReplyAsJSON<types::DescribeItemOutput>(plan, "DescribeItem");
  if (op == "GetAccountDetails") return markedReplyAsJSON<GetAccountDetailsOutput>(plan, "GetAccountDetails");
  if (op == "GetTempCreds") return markedReplyAsJSON<config::Credentials>(plan, "GetTempCreds");
  return Any();
}

}  // namespace morvelin::sdk::marked

namespace morvelin::client {
namespace {

using ledger::LedgerRow;
using sdk::marked::Markers;
using sdk::marked::nameOfKey;
using sdk::marked::SampleOf;
using sdk::marked::MarkedPlatform;
using sdk::marked::ReplyOfOperation;
using sdk::marked::ReplyPlan;


// ---------------------------------------------------------------------------
// The declaration: the members a row declares, as the check of a reply
// reads them (DeclaredMembersOf), and nothing of this test's own.

bool dueAlways(const DeclaredMember& d) { return (d.marks & kOptional) == 0; }

// ---------------------------------------------------------------------------
// Commands whose run, today, prints or writes a member of its reply that its
// row does not declare, or takes a reply without a declared member: each is
// wrong, and the test asserts that each still fails, so that a fix fails it
// until its line goes. A command that is not named here must pass.
const std::map<std::string_view, std::string_view> kKnownToHandOverUndeclared = {
};

// Rows that print a listing or a status as a record of their own making,
// under names of their own (the reply's customer_phone as phone): a
// marker there passes where the run's record printed as JSON shows it,
// under whatever name.
const std::map<std::string_view, std::string_view> kListingsUnderNamesOfTheirOwn = {
    {"get-account-settings", "prints the account's settings, its members renamed"},
    {"create-group", "prints the group made as its id, name and alias under keys of its own (id, name, group_alias)"},
    {"update-group", "prints the group as its id, name and alias under keys of its own (id, name, group_name)"},
    {"create-passkey", "prints the key made with its display id under a key of its own (classic_key_id) beside its public key"},
};

// Rows not run at all: they would reach past the stand-ins.
const std::map<std::string_view, std::string_view> kNotDriven = {
    {"certificate-discovery",
     "makes its admin client by asking the key-fragment servers at their real addresses, outside the platform "
     "client this test stands in for"},
    {"update",
     "asks the program's artifact repository at its own address for the latest version, and with a version given "
     "downloads the program and installs it over itself"},
    {"uid-auto-rotate init",
     "installs a rotation schedule in the crontab or systemd units of the account that runs it, the machine's and "
     "not the run's"},
    {"get-cloud-identity",
     "with no provider named it probes the metadata services of the clouds at their own addresses, and with one "
     "named it asks that cloud's"},
    {"uid-auto-rotate uninstall",
     "removes the rotation schedule from the crontab or systemd units of the account that runs it, the machine's "
     "and not the run's"},
};

// Rows the drive cannot bring to a reply on either road (their flags need
// values of their own, or they make no request): nothing is proved of them
// here; `scripts/check-declared-replies` reads their sources. A row that
// reaches a reply fails until its line goes.
const std::map<std::string_view, std::string_view> kNotBroughtToAReply = {
#include "client/markers_drive/unreached_secrets.inc"
#include "client/markers_drive/unreached_gateway.inc"
#include "client/markers_drive/unreached_targets.inc"
#include "client/markers_drive/unreached_tokens.inc"
#include "client/markers_drive/unreached_other.inc"
};

// ---------------------------------------------------------------------------
// The flags of a run: every required one given a value of its type (or,
// where that brings the command to no request, every flag that takes a
// value), every output file flag pointed into the run's folder.

std::string longFlagName(std::string_view cliTag) { return flagName(cliTag); }

bool namesAnOutputFile(const std::string& name) {
  if (name.find("format") != std::string::npos) return false;
  return name == "out" || name == "outfile" || name == "output" || name == "output-file" ||
         name.ends_with("-file-output") || name.ends_with("-output-file");
}
bool namesAnOutputFolder(const std::string& name) {
  return name.find("output") != std::string::npos &&
         (name.ends_with("folder") || name.ends_with("dir") || name.ends_with("directory"));
}

struct Flags {
  std::vector<std::string> args;
  std::vector<std::string> outputFiles;  // paths in the run's folder
  std::map<std::string, std::string> inputFiles;  // made before the run: path, content
  bool takesAProfile = false;
  std::string profileFlag;
};

// Flags of the run's own that no command's value needs.
bool ofTheRun(const std::string& name) {
  return name == "json" || name == "jq-expression" || name == "help" || name == "uid-token" ||
         name == "cli-caller-product" || name == "no-creds-cleanup";
}

constexpr char kGatewayToken[] = "t-mvMarkersGw0";
// Where a flag names a gateway of the command's own: the stand-in's address.
constexpr char kGatewayStandIn[] = "@gateway-stand-in@";

// Which flags a run gives, and what text goes where a text is due.
struct Given {
  bool every = false;     // every flag that takes a value, not the required ones alone
  bool switches = false;  // every switch too
  std::string text = "/mv-given/a1";
};
// What a command needs beside its required flags to make its request: a
// key to name, a choice among its own words (flags given on every try,
// after the others), the answer to its prompt (its standard input), a
// file it reads (made in the run's folder, its working folder, so that a
// flag names it by its name alone). Kept family by family in
// markers_drive/inputs_*.inc.
struct OwnInput {
  std::vector<std::string> flags;
  std::string input;  // the run's standard input; none where empty
  std::vector<std::pair<std::string, std::string>> files;  // name in the run's folder, content
  // The status the gateway stand-in answers the command's own requests of
  // a gateway (--gateway-url) with, where that is not 200: the one the
  // gateway's interface answers that request with (201 for a create).
  int gatewayStatus = 0;
  // Texts the reply holds in place of a marker, by the member's key: what
  // the command checks before its request (the type of the target it
  // names), which no marker passes.
  std::vector<std::pair<std::string, std::string>> replyTexts;
};
const std::vector<std::pair<std::string_view, OwnInput>> kInputsOfTheirOwn = {
#include "client/markers_drive/inputs_secrets.inc"
#include "client/markers_drive/inputs_gateway.inc"
#include "client/markers_drive/inputs_targets.inc"
#include "client/markers_drive/inputs_tokens.inc"
#include "client/markers_drive/inputs_other.inc"
};
OwnInput inputOfItsOwn(std::string_view path) {
  for (const auto& [p, in] : kInputsOfTheirOwn)
    if (p == path) return in;
  return {};
}

// The tries, in order, until one brings the command to a reply.
const Given kTries[] = {{false, false, "/mv-given/a1"}, {true, false, "/mv-given/a1"}, {true, true, "1"}};

// The first of the texts a value of type `t` takes, where it decodes texts
// itself; `fallback` where none does.
std::string decodableText(const reflect::TypeInfo* t, const std::vector<std::string>& texts, const std::string& fallback) {
  if (t->decodeText == nullptr || t->make == nullptr || t->destroy == nullptr) return fallback;
  for (const auto& text : texts) {
    void* v = t->make();
    const bool ok = t->decodeText(v, text).has_value();
    t->destroy(v);
    if (ok) return text;
  }
  return fallback;
}

void flagsOf(const reflect::TypeInfo* t, void* p, const std::string& files, const Given& given, Flags& out) {
  if (t == nullptr || t->kind != reflect::Kind::Record || t->fields == nullptr) return;
  for (const reflect::Field& f : reflect::FieldsOf(t, p)) {
    auto cli = reflect::TagLookup(f.tag, "cli");
    if (!cli) {
      if (f.embedded || (f.type->kind == reflect::Kind::Record && f.type->encodeText == nullptr))
        flagsOf(f.type, f.ptr, files, given, out);
      continue;
    }
    if (*cli == "-" || cli->empty()) continue;
    const bool required = cli->front() == '*';
    const std::string name = longFlagName(*cli);
    if (name.empty()) continue;
    if (cli->find("profile") != std::string::npos) {
      out.takesAProfile = true;
      out.profileFlag = "--" + name;
      continue;
    }
    const std::string flag = "--" + name;
    if (name == "gateway-url") {
      out.args.push_back(flag + "=" + kGatewayStandIn);
      continue;
    }
    if (namesAnOutputFile(name)) {
      const std::string path = files + "/" + name + ".out";
      out.outputFiles.push_back(path);
      out.args.push_back(flag + "=" + path);
      continue;
    }
    if (namesAnOutputFolder(name)) {
      const std::string path = files + "/" + name;
      std::filesystem::create_directories(path);
      out.args.push_back(flag + "=" + path);
      continue;
    }
    if (!required && (!given.every || ofTheRun(name))) continue;
    const reflect::TypeInfo* ft = f.type;
    while (ft->kind == reflect::Kind::Pointer && ft->elem != nullptr && !ft->decodeText) ft = ft->elem;
    if (ft->decodeText != nullptr) {
      out.args.push_back(flag + "=" + decodableText(ft, {given.text, "true", "1", "a1"}, given.text));
      continue;
    }
    switch (ft->kind) {
      case reflect::Kind::Bool:
        if (required || given.switches) out.args.push_back(flag);
        break;
      case reflect::Kind::Int:
      case reflect::Kind::Uint:
      case reflect::Kind::Float:
        out.args.push_back(flag + "=1");
        break;
      case reflect::Kind::Map:
        out.args.push_back(flag + "=mvk=mvv");
        break;
      default:
        if (name.find("file") != std::string::npos || name.find("path") != std::string::npos) {
          const std::string path = files + "/" + name + ".in";
          std::ofstream(path) << "mv-input\n";
          out.inputFiles[path] = "mv-input\n";
          out.args.push_back(flag + "=" + path);
        } else {
          out.args.push_back(flag + "=" + given.text);
        }
    }
  }
}

// ---------------------------------------------------------------------------
// One run, in a process of its own.

enum class Road { Platform, Relay };
const char* roadName(Road r) { return r == Road::Platform ? "platform" : "relay"; }

struct RunSpec {
  Road road = Road::Platform;
  std::vector<std::string> words;       // the command's words from the root
  std::string lastOp;                   // relay: the operation whose reply the gateway sends
  std::set<std::string> absent;         // members left out of the reply
  bool none = false;                    // the reply itself left out
  bool preparedOutputs = false;         // output files there before the run
  size_t flagTry = 0;                   // the try of kTries
  // The run prints its result as JSON (--json): the members of its
  // result record, by key, that the row's declaration names.
  bool asJSON = false;
  OwnInput own;  // flags of the command's own, after the others; its input and files
};

struct Hit {
  std::string where;  // "standard output", "standard error", "the file <name>"
  bool inRecord = false;
  Markers::Member member;
};

// A member of the reply as the result record printed as JSON showed it:
// under the key `key`.
struct Shown {
  Markers::Member member;
  std::string key;
};

struct RunReport {
  bool ended = false;
  std::string how;  // how the process ended, when not of itself
  bool reached = false;
  bool gatewayAsked = false;  // the command asked the gateway stand-in's own interface
  bool failed = false;
  std::string error;
  std::vector<std::string> ops;
  std::vector<Hit> hits;
  std::vector<std::string> changedFiles;
  std::vector<Shown> shown;
  double seconds = 0;
};

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The keys under which each marker lies in a JSON value printed.
void markersInJSON(const Any& v, const std::string& key, const Markers& marks,
                   std::vector<std::pair<size_t, std::string>>& out) {
  if (const auto* s = v.As<std::string>()) {
    for (size_t i : marks.Find(*s)) out.emplace_back(i, key);
  } else if (const auto* m = v.As<AnyMap>()) {
    for (const auto& [k, e] : *m) {
      // A map of the reply, its keys markers of their own: its values are
      // the map's member.
      const auto inKey = marks.Find(k);
      for (size_t i : inKey) out.emplace_back(i, key + "{}");
      markersInJSON(e, inKey.empty() ? k : key, marks, out);
    }
  } else if (const auto* l = v.As<AnyList>()) {
    for (const auto& e : *l) markersInJSON(e, key, marks, out);
  }
}


// In the child: runs the command and writes what it found to `dir`/report.
[[noreturn]] void runChild(const cli::Command* rootIn, const RunSpec& spec, const std::string& dir,
                           const Flags& flags) {
  auto* root = const_cast<cli::Command*>(rootIn);
  Markers marks;
  ReplyPlan plan;
  plan.marks = &marks;
  plan.absent = spec.absent;
  plan.none = spec.none;
  const std::string path = [&] {
    std::string p;
    for (const auto& w : spec.words) p += (p.empty() ? "" : " ") + w;
    return p;
  }();
  for (const DeclaredMember& d : DeclaredMembersOf(path))
    if (auto sample = SampleOf(d.form); sample && !d.key.empty()) plan.samples[nameOfKey(d.key)] = *sample;
  for (const auto& [key, text] : spec.own.replyTexts) plan.samples[nameOfKey(key)] = text;
  const std::string files = dir + "/files";
  const int in = ::open(spec.own.input.empty() ? "/dev/null" : (dir + "/stdin").c_str(), O_RDONLY);
  const int outFd = ::open((dir + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int errFd = ::open((dir + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (in < 0 || outFd < 0 || errFd < 0) _exit(90);
  std::fflush(nullptr);
  ::dup2(in, 0);
  ::dup2(outFd, 1);
  ::dup2(errFd, 2);
  if (::chdir(files.c_str()) != 0) _exit(91);
  // A home and a temporary folder of the run's own, gone with its folder.
  for (const char* sub : {"/home", "/tmp"})
    if (::mkdir((dir + sub).c_str(), 0700) != 0) _exit(93);
  ::setenv("HOME", (dir + "/home").c_str(), 1);
  ::setenv("TMPDIR", (dir + "/tmp").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir + "/home/.config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (dir + "/home/.cache").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (dir + "/home/.local/share").c_str(), 1);
  ::unsetenv("SUDO_USER");

  // The gateway stand-in: the relay's reply on its relay path, and the
  // same record on every other path, for a command that asks a gateway's
  // own interface (--gateway-url) and decodes the reply itself.
  std::atomic<bool> relayAsked = false, gatewayAsked = false;
  std::unique_ptr<fake::FakeServer> gateway = fake::FakeServer::Start();
  if (!gateway) _exit(92);
  auto record = [&, path]() -> Any {
    if (spec.none) return Any();
    AnyMap record;
    if (!spec.lastOp.empty()) {
      const Any reply = ReplyOfOperation(plan, spec.lastOp);
      if (const auto* m = reply.As<AnyMap>()) record = *m;
    }
    for (const DeclaredMember& d : DeclaredMembersOf(path)) {
      const std::string key(d.key);
      if (key.empty() || record.count(key)) continue;
      auto sample = plan.samples.find(nameOfKey(key));
      record[key] = Any::Of(sample != plan.samples.end() ? sample->second : marks.Mark("response", {key}));
    }
    if (record.empty()) record["result"] = Any::Of(marks.Mark("response", {"result"}));
    for (const auto& k : spec.absent) record.erase(k);
    return Any::Of(std::move(record));
  };
  gateway->Route("*", "/*", [&, record](const fake::RecordedRequest&) {
    gatewayAsked = true;
    const Any r = record();
    auto text = json::Marshal(r.IsNil() ? Any::Of(AnyMap{}) : r);
    return fake::Reply::Json(spec.own.gatewayStatus != 0 ? spec.own.gatewayStatus : 200, text ? *text : "{}");
  });
  const std::string url = spec.road == Road::Relay ? gateway->BaseUrl() + "/api/v1" : "";
  if (spec.road == Road::Relay) {
    gateway->Route("POST", "/api/v1", [&, path, record](const fake::RecordedRequest&) {
      relayAsked = true;
      AnyMap reply{{"status", Any::Of(std::string("success"))},
                   {"command", Any::Of(path)},
                   {"response", record()},
                   {"token", Any::Of(std::string())}};
      auto text = json::Marshal(Any::Of(std::move(reply)));
      return fake::Reply::Json(200, text ? *text : "{}");
    });
  }
  // A command that builds a platform client of its own (a token's check,
  // a shared token's login) finds the platform's services at the stand-in,
  // and a token's credentials come from the marked platform: nothing it
  // asks reaches past the stand-ins.
  config::SetDuzUrl(gateway->BaseUrl());
  config::SetAuthDns(gateway->BaseUrl());
  config::SetCertAuthDns(gateway->BaseUrl());
  config::SetTokenCredsFetcher([&plan](const std::string&) -> Result<config::Credentials> {
    plan.called.emplace_back("GetTempCreds");
    return sdk::marked::markedReply<config::Credentials>(plan, "GetTempCreds");
  });
  RunnerHooks hooks;
  hooks.gatewayURL = [url] { return url; };
  hooks.isCurlContext = [] { return false; };
  hooks.applyTrustedTLSCertificateFile = [](const std::string&) {};
  SetRunnerHooks(hooks);
  ProfileServices services;
  services.isCacheDisabled = [] { return true; };
  services.getClientProfile = [](const std::string& name, bool) -> Result<config::ClientProfile> {
    config::ClientProfile p;
    p.ProfileName = name;
    return p;
  };
  services.resolveDefaultProfileName = [] { return std::string("default"); };
  services.createClientFromProfile = [&plan](const config::ClientProfile&, const std::vector<sdk::ClientOption>&)
      -> Result<std::shared_ptr<sdk::AdminClient>> {
    return std::shared_ptr<sdk::AdminClient>(std::make_shared<MarkedPlatform>(plan));
  };
  services.dropRefusedSavedLogin = [](const sdk::AdminClient*) { return false; };
  SetProfileServices(services);

  std::vector<std::string> args = spec.words;
  for (std::string a : flags.args) {
    if (const size_t at = a.find(kGatewayStandIn); at != std::string::npos)
      a.replace(at, std::strlen(kGatewayStandIn), gateway->BaseUrl());
    args.push_back(std::move(a));
  }
  if (spec.asJSON) args.push_back("--json");
  if (spec.road == Road::Relay && flags.takesAProfile) {
    args.push_back(flags.profileFlag);
    args.push_back(kGatewayToken);
  }
  Result<void> r;
  try {
    r = root->RunWith(args, &std::cout, nullptr, {});
  } catch (...) {
    r = Fail(FaultOfException());
  }
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  gateway.reset();

  RunReport rep;
  rep.failed = !r;
  if (!r) rep.error = r.error().Message();
  rep.ops = plan.called;
  rep.reached = (spec.road == Road::Relay ? relayAsked.load() : !plan.called.empty()) || gatewayAsked.load();
  rep.gatewayAsked = gatewayAsked.load();

  // What reached standard output, standard error, the files and the
  // failure's words.
  const std::string out = readFile(dir + "/stdout");
  const std::string err = readFile(dir + "/stderr") + (r ? "" : r.error().Message());
  std::vector<std::pair<size_t, std::string>> inRecord;
  // A list printed whole is a listing: its texts lie under "[]". A run
  // that asked a question first prints its record after the question: the
  // record is the output from the first "{" or "[" that is JSON to its end,
  // where the question before it holds no marker.
  std::optional<Any> parsed;
  if (!marks.Find(out).empty()) {
    if (auto whole = json::ParseAny(out)) parsed = std::move(*whole);
    for (size_t at = out.find_first_of("{["); !parsed && at != std::string::npos; at = out.find_first_of("{[", at + 1)) {
      if (!marks.Find(std::string_view(out).substr(0, at)).empty()) break;
      if (auto tail = json::ParseAny(std::string_view(out).substr(at))) parsed = std::move(*tail);
    }
  }
  if (parsed) markersInJSON(*parsed, parsed->As<AnyList>() != nullptr ? "[]" : "", marks, inRecord);
  for (const auto& [i, key] : inRecord) rep.shown.push_back(Shown{marks.MemberOf(i), key});
  for (size_t i : marks.Find(out)) {
    const auto& m = marks.MemberOf(i);
    const std::string own = m.keys.empty() ? "" : m.keys.back();
    const bool shown = std::any_of(inRecord.begin(), inRecord.end(),
                                   [&](const auto& h) { return h.first == i && (h.second == own || h.second == "[]"); });
    rep.hits.push_back(Hit{"standard output", shown, m});
  }
  for (size_t i : marks.Find(err)) rep.hits.push_back(Hit{"standard error", false, marks.MemberOf(i)});
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(files, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    const std::string name = std::filesystem::relative(it->path(), files).string();
    const std::string text = readFile(it->path().string());
    for (size_t i : marks.Find(text)) rep.hits.push_back(Hit{"the file " + name, false, marks.MemberOf(i)});
    if (spec.preparedOutputs) {
      const bool prepared = std::find(flags.outputFiles.begin(), flags.outputFiles.end(), it->path().string()) !=
                            flags.outputFiles.end();
      const std::string full = it->path().string();
      const auto given = flags.inputFiles.find(full);
      const bool input = given != flags.inputFiles.end() && given->second == text;
      // The empty lock a rotation of a token file takes beside the file,
      // named as the rotation names it, is kept, made before the request:
      // every run and every name of the file meet at it, and one removed
      // under a run that waits on it would let two rotations run at once.
      const bool keptLock =
          text.empty() && std::any_of(flags.outputFiles.begin(), flags.outputFiles.end(), [&](const std::string& o) {
            return universal_identity::PathBesideTokenFile(o, "", ".lock") == full;
          });
      if (!input && !keptLock && (!prepared || text != "mv-before\n")) rep.changedFiles.push_back(name);
    }
  }
  if (spec.preparedOutputs) {
    for (const auto& p : flags.outputFiles)
      if (!std::filesystem::exists(p)) rep.changedFiles.push_back(std::filesystem::path(p).filename().string() + " (removed)");
  }

  std::ofstream report(dir + "/report", std::ios::trunc);
  auto line = [](std::string s) {
    for (char& c : s)
      if (c == '\n' || c == '\t') c = ' ';
    return s;
  };
  report << "reached\t" << rep.reached << "\n";
  report << "gateway\t" << rep.gatewayAsked << "\n";
  report << "failed\t" << rep.failed << "\n";
  report << "error\t" << line(rep.error.substr(0, 300)) << "\n";
  for (const auto& op : rep.ops) report << "op\t" << op << "\n";
  for (const auto& h : rep.hits) {
    report << "hit\t" << h.where << "\t" << h.inRecord << "\t" << h.member.op;
    for (const auto& k : h.member.keys) report << "\t" << k;
    report << "\n";
  }
  for (const auto& f : rep.changedFiles) report << "changed\t" << line(f) << "\n";
  for (const auto& sh : rep.shown) {
    report << "shown\t" << sh.key << "\t" << sh.member.op;
    for (const auto& k : sh.member.keys) report << "\t" << k;
    report << "\n";
  }
  if (std::getenv("MV_MARKERS_TRACE") != nullptr) report << "trace\t" << line(out.substr(0, 300) + " | " + err.substr(0, 300)) << "\n";
  report << "end\n";
  report.close();
  _exit(0);
}

std::vector<std::string> splitTabs(const std::string& s) {
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t t; (t = s.find('\t', at)) != std::string::npos; at = t + 1) out.push_back(s.substr(at, t - at));
  out.push_back(s.substr(at));
  return out;
}

RunReport readReport(const std::string& dir) {
  RunReport rep;
  std::ifstream in(dir + "/report");
  for (std::string l; std::getline(in, l);) {
    auto f = splitTabs(l);
    if (f[0] == "end") rep.ended = true;
    else if (f[0] == "reached" && f.size() > 1) rep.reached = f[1] == "1";
    else if (f[0] == "gateway" && f.size() > 1) rep.gatewayAsked = f[1] == "1";
    else if (f[0] == "failed" && f.size() > 1) rep.failed = f[1] == "1";
    else if (f[0] == "error" && f.size() > 1) rep.error = f[1];
    else if (f[0] == "trace" && f.size() > 1) rep.error += " | output: " + f[1];
    else if (f[0] == "op" && f.size() > 1) rep.ops.push_back(f[1]);
    else if (f[0] == "changed" && f.size() > 1) rep.changedFiles.push_back(f[1]);
    else if (f[0] == "shown" && f.size() > 2) {
      Shown sh{{f[2], {}}, f[1]};
      sh.member.keys.assign(f.begin() + 3, f.end());
      rep.shown.push_back(std::move(sh));
    } else if (f[0] == "hit" && f.size() > 3) {
      Hit h{f[1], f[2] == "1", {f[3], {}}};
      h.member.keys.assign(f.begin() + 4, f.end());
      rep.hits.push_back(std::move(h));
    }
  }
  return rep;
}

struct Launched {
  pid_t pid = -1;
  std::string dir;
  std::chrono::steady_clock::time_point started;
};

// Starts a run in a process of its own, its folder made fresh.
Launched launch(const cli::Command& root, const RunSpec& spec, const Runner& cmdProbe) {
  Launched l;
  l.dir = test_env::NewScratchFolder("mv-markers");
  if (l.dir.empty()) {
    ADD_FAILURE() << "cannot make the scratch folder of a run: " << std::strerror(errno);
    return l;
  }
  std::filesystem::create_directories(l.dir + "/files");
  Flags flags;
  cli::ArgvRef argv = const_cast<Runner&>(cmdProbe).Argv();
  flagsOf(argv.Type(), argv.Ptr(), l.dir + "/files", kTries[spec.flagTry], flags);
  // A flag the row gives of its own takes the place of the drive's value
  // for it: a list flag would keep both.
  auto nameOf = [](const std::string& a) { return a.substr(0, a.find('=')); };
  std::set<std::string> ownNames;
  for (const auto& a : spec.own.flags) ownNames.insert(nameOf(a));
  std::erase_if(flags.args, [&](const std::string& a) { return a.starts_with("--") && ownNames.count(nameOf(a)) != 0; });
  flags.args.insert(flags.args.end(), spec.own.flags.begin(), spec.own.flags.end());
  for (const auto& [name, content] : spec.own.files) {
    std::ofstream f(l.dir + "/files/" + name, std::ios::binary);
    f << content;
    if (!f.flush()) ADD_FAILURE() << "cannot make the file " << name << " of a run";
    flags.inputFiles[l.dir + "/files/" + name] = content;
  }
  if (!spec.own.input.empty()) {
    std::ofstream f(l.dir + "/stdin", std::ios::binary);
    f << spec.own.input;
    if (!f.flush()) ADD_FAILURE() << "cannot make the standard input of a run";
  }
  if (spec.preparedOutputs)
    for (const auto& p : flags.outputFiles) std::ofstream(p) << "mv-before\n";
  std::fflush(nullptr);
  std::cout.flush();
  std::cerr.flush();
  l.pid = ::fork();
  if (l.pid == 0) runChild(&root, spec, l.dir, flags);
  l.started = std::chrono::steady_clock::now();
  return l;
}

// Far past any run's time: a run still going then waits on something that
// never comes, and is ended.
constexpr auto kRunBound = std::chrono::seconds(120);

RunReport collect(Launched& l) {
  RunReport rep;
  int status = 0;
  for (;;) {
    pid_t got = ::waitpid(l.pid, &status, WNOHANG);
    if (got == l.pid) break;
    if (std::chrono::steady_clock::now() - l.started > kRunBound) {
      ::kill(l.pid, SIGKILL);
      ::waitpid(l.pid, &status, 0);
      rep.how = "did not end within two minutes";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (rep.how.empty()) {
    if (WIFSIGNALED(status)) rep.how = "ended by signal " + std::to_string(WTERMSIG(status));
    else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) rep.how = "exited " + std::to_string(WEXITSTATUS(status));
    // The child's own exits before the command runs: its sandbox failed.
    if (WIFEXITED(status) && WEXITSTATUS(status) >= 90 && WEXITSTATUS(status) <= 93)
      ADD_FAILURE() << "a run could not make its sandbox in " << l.dir << " (exit " << WEXITSTATUS(status) << ")";
  }
  if (rep.how.empty()) {
    rep = readReport(l.dir);
    if (!rep.ended) rep.how = "left no report";
  }
  rep.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - l.started).count();
  std::error_code ec;
  std::filesystem::remove_all(l.dir, ec);
  return rep;
}

// ---------------------------------------------------------------------------
// The commands of a registry, by walking it.

struct Registered {
  std::string path;                 // registry words
  std::vector<std::string> words;   // command-line words
  RunnerFactory make;
  bool node = false;
};

void walk(const std::string& path, const std::vector<std::string>& words, const CmdFactory& entry,
          std::vector<Registered>& out) {
  Registered r;
  r.path = path;
  r.make = entry.CmdRunner;
  r.words = words;
  std::unique_ptr<Runner> probe = entry.CmdRunner ? entry.CmdRunner() : nullptr;
  if (probe != nullptr) {
    if (auto* rc = probe->AsRunnerCommand()) {
      r.node = true;
      r.words.push_back(rc->Name());
    }
  }
  out.push_back(r);
  if (!entry.SubCmd || !r.node) return;
  for (const auto& [word, member] : *entry.SubCmd) walk(path + " " + word, r.words, member, out);
}

std::vector<Registered> commandsOf(const Registry& reg) {
  std::vector<Registered> out;
  for (const auto& [word, entry] : reg.Entries()) walk(word, {}, entry, out);
  std::sort(out.begin(), out.end(), [](const Registered& a, const Registered& b) { return a.path < b.path; });
  return out;
}

// ---------------------------------------------------------------------------
// The verdict of a row.

struct RowVerdict {
  std::string path;
  bool reached = false;
  std::vector<std::string> findings;  // what it hands over undeclared, or takes without a declared member
  std::vector<std::string> notes;     // runs that ended otherwise than of themselves
};

// Whether a member of the reply, found printed or written, is one the row
// declares: one of its keys from the reply down is a declared member's key
// (or the key that stands in for it), or the run's result record printed
// as JSON shows it under such a key (the command's own record names the
// member as the declaration does, where the reply names it otherwise).
bool declaredFor(std::span<const DeclaredMember> declared, const Markers::Member& m,
                 const std::vector<Shown>& shownAs) {
  const std::string name = m.Name();
  for (const auto& d : declared) {
    if (d.key.empty()) return true;
    for (const auto& k : m.keys) {
      if (k == d.key || k == std::string(d.key) + "{}") return true;
      if (!d.insteadKey.empty() && k == d.insteadKey) return true;
    }
    for (const auto& sh : shownAs) {
      if (sh.member.Name() != name) continue;
      if (sh.key == d.key || (!d.insteadKey.empty() && sh.key == d.insteadKey)) return true;
    }
  }
  return false;
}

// Whether the result record printed as JSON shows the member under its own
// key: the command prints the reply as its listing or status, in whichever
// form its output takes.
bool shownAsItsOwn(const Markers::Member& m, const std::vector<Shown>& shownAs) {
  if (m.keys.empty()) return false;
  const std::string name = m.Name();
  return std::any_of(shownAs.begin(), shownAs.end(),
                     [&](const Shown& sh) {
                       return sh.member.Name() == name && (sh.key == m.keys.back() || sh.key == "[]");
                     });
}

// Whether the result record printed as JSON shows the member anywhere.
bool shownAnywhere(const Markers::Member& m, const std::vector<Shown>& shownAs) {
  const std::string name = m.Name();
  return std::any_of(shownAs.begin(), shownAs.end(), [&](const Shown& sh) { return sh.member.Name() == name; });
}

// The member's own key, lower case, without the mark of a map's key.
std::string ownKeyOf(const Markers::Member& m) {
  if (m.keys.empty()) return "";
  std::string k = m.keys.back();
  if (k.ends_with("{}")) k.resize(k.size() - 2);
  std::transform(k.begin(), k.end(), k.begin(), [](unsigned char c) { return std::tolower(c); });
  return k;
}
// Whether the member is an error the reply reports: what a run may warn
// of on standard error.
bool namesAnError(const Markers::Member& m) {
  const std::string k = ownKeyOf(m);
  return k == "error" || k == "message" || k.ends_with("_error");
}
// Whether the member is the name or type of what the reply describes or
// an error it reports: what a failed run may quote ("invalid item type
// ...", "<name> is not an rsa key").
bool namesAStatus(const Markers::Member& m) {
  const std::string k = ownKeyOf(m);
  return k.ends_with("_type") || k.ends_with("_name") || namesAnError(m);
}

std::string memberName(const Markers::Member& m) { return m.Name(); }

// Drives every command of `commands` on both roads; `root` is the tree
// built from their registry.
std::vector<RowVerdict> Drive(const cli::Command& root, const std::vector<Registered>& commands,
                              size_t sideBySide = 3) {
  std::vector<RowVerdict> verdicts(commands.size());
  for (size_t i = 0; i < commands.size(); i++) verdicts[i].path = commands[i].path;
  enum class Kind { Marker, AsJSON, Absent };
  struct Job {
    size_t row;
    RunSpec spec;
    Kind kind;
    std::string what;  // Absent: the member left out
  };
  auto runAll = [&](std::vector<Job> jobs, const std::function<void(const Job&, RunReport)>& done) {
    std::vector<std::pair<Job, Launched>> running;
    size_t next = 0;
    while (next < jobs.size() || !running.empty()) {
      while (next < jobs.size() && running.size() < sideBySide) {
        auto probe = commands[jobs[next].row].make();
        Launched l = launch(root, jobs[next].spec, *probe);
        if (l.pid < 0) {
          RunReport failed;
          failed.how = "could not start its run: " + std::string(std::strerror(errno));
          done(jobs[next], failed);
        } else {
          running.emplace_back(jobs[next], l);
        }
        next++;
      }
      for (size_t i = 0; i < running.size();) {
        // Reaped by collect once it has ended.
        siginfo_t info{};
        info.si_pid = 0;
        const bool ended =
            ::waitid(P_PID, static_cast<id_t>(running[i].second.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == running[i].second.pid;
        if (ended || std::chrono::steady_clock::now() - running[i].second.started > kRunBound) {
          RunReport rep = collect(running[i].second);
          done(running[i].first, rep);
          running.erase(running.begin() + static_cast<long>(i));
          continue;
        }
        i++;
      }
      if (!running.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  };

  // Per road (0 the platform, 1 the relay) and row: the marker run that
  // reached a reply, and its result record as JSON, of the same flags.
  struct OnRoad {
    bool reached = false;
    size_t flagTry = 0;
    int gatewayStatus = 0;  // where the run that reached had the stand-in answer otherwise than 200
    RunReport marked;
    std::vector<Shown> shown;
  };
  std::vector<OnRoad> on[2] = {std::vector<OnRoad>(commands.size()), std::vector<OnRoad>(commands.size())};
  std::vector<std::string> platformLastOp(commands.size());
  std::vector<std::map<size_t, std::vector<Shown>>> shownByTry[2] = {
      std::vector<std::map<size_t, std::vector<Shown>>>(commands.size()),
      std::vector<std::map<size_t, std::vector<Shown>>>(commands.size())};

  auto note = [&](const Job& job, const RunReport& rep) {
    if (std::getenv("MV_MARKERS_TRACE") != nullptr) {
      std::cerr << "TRACE " << commands[job.row].path << " " << roadName(job.spec.road) << " ["
                << (job.kind == Kind::AsJSON ? "json" : job.what) << "] try=" << job.spec.flagTry
                << " reached=" << rep.reached << " failed=" << rep.failed << " how=" << rep.how
                << " error=" << rep.error << " ops=" << rep.ops.size() << " hits=" << rep.hits.size() << "\n";
    }
    if (rep.how.empty()) return false;
    std::string what = job.kind == Kind::AsJSON ? " (as JSON)" : job.what.empty() ? "" : " (" + job.what + " left out)";
    verdicts[job.row].notes.push_back(std::string(roadName(job.spec.road)) + what + ": " + rep.how);
    return true;
  };
  auto judgeFirst = [&](const Job& job, RunReport rep) {
    const size_t r = job.spec.road == Road::Relay;
    if (note(job, rep)) return;
    if (job.kind == Kind::AsJSON) {
      shownByTry[r][job.row][job.spec.flagTry] = std::move(rep.shown);
      return;
    }
    if (job.spec.road == Road::Platform && !rep.ops.empty()) platformLastOp[job.row] = rep.ops.back();
    if (!rep.reached) return;
    on[r][job.row].reached = true;
    on[r][job.row].flagTry = job.spec.flagTry;
    on[r][job.row].marked = std::move(rep);
  };
  // Each road: with its required flags, then, where that reached no
  // reply, with every flag given.
  for (Road road : {Road::Platform, Road::Relay}) {
    const size_t r = road == Road::Relay;
    for (size_t every = 0; every < std::size(kTries); every++) {
      std::vector<Job> jobs;
      for (size_t i = 0; i < commands.size(); i++) {
        if (!commands[i].node || on[r][i].reached) continue;
        RunSpec spec{road, commands[i].words, platformLastOp[i], {}, false, false, every};
        spec.own = inputOfItsOwn(commands[i].path);
        jobs.push_back({i, spec, Kind::Marker, ""});
        spec.asJSON = true;
        jobs.push_back({i, spec, Kind::AsJSON, ""});
      }
      runAll(jobs, judgeFirst);
    }
  }
  // A command asking a gateway's own interface accepts the one status
  // that interface answers its request with: 201 for a create, 202 for
  // what the gateway does later. A run that failed after asking the
  // stand-in, which answers 200, is run again with each of the others
  // until one passes, so that the command is judged on its honest reply.
  std::vector<std::map<size_t, std::vector<Shown>>> shownByStatus[2] = {
      std::vector<std::map<size_t, std::vector<Shown>>>(commands.size()),
      std::vector<std::map<size_t, std::vector<Shown>>>(commands.size())};
  for (int status : {201, 202, 204}) {
    std::vector<Job> jobs;
    for (Road road : {Road::Platform, Road::Relay}) {
      const size_t r = road == Road::Relay;
      for (size_t i = 0; i < commands.size(); i++) {
        const OnRoad& o = on[r][i];
        if (!o.reached || !o.marked.failed || !o.marked.gatewayAsked || o.gatewayStatus != 0) continue;
        RunSpec spec{road, commands[i].words, platformLastOp[i], {}, false, false, o.flagTry};
        spec.own = inputOfItsOwn(commands[i].path);
        if (spec.own.gatewayStatus != 0) continue;
        spec.own.gatewayStatus = status;
        jobs.push_back({i, spec, Kind::Marker, ""});
        spec.asJSON = true;
        jobs.push_back({i, spec, Kind::AsJSON, ""});
      }
    }
    runAll(jobs, [&](const Job& job, RunReport rep) {
      const size_t r = job.spec.road == Road::Relay;
      if (note(job, rep)) return;
      if (job.kind == Kind::AsJSON) {
        shownByStatus[r][job.row][status] = std::move(rep.shown);
        return;
      }
      if (!rep.reached || rep.failed) return;
      on[r][job.row].gatewayStatus = status;
      on[r][job.row].marked = std::move(rep);
    });
  }

  // What the marker runs hand over that the row does not declare.
  for (size_t i = 0; i < commands.size(); i++) {
    const auto declared = DeclaredMembersOf(commands[i].path);
    for (size_t r = 0; r < 2; r++) {
      OnRoad& o = on[r][i];
      if (!o.reached) continue;
      verdicts[i].reached = true;
      o.shown = o.gatewayStatus != 0 ? shownByStatus[r][i][o.gatewayStatus] : shownByTry[r][i][o.flagTry];
      std::set<std::string> seen;
      for (const Hit& h : o.marked.hits) {
        if (h.inRecord || declaredFor(declared, h.member, o.shown)) continue;
        if (h.where == "standard output" && shownAsItsOwn(h.member, o.shown)) continue;
        if (h.where == "standard output" && kListingsUnderNamesOfTheirOwn.count(commands[i].path) != 0 &&
            shownAnywhere(h.member, o.shown))
          continue;
        if (o.marked.failed && namesAStatus(h.member)) continue;
        if (h.where == "standard error" && namesAnError(h.member)) continue;
        std::string f = std::string(r ? "relay" : "platform") + ": the reply's member " + memberName(h.member) +
                        " reaches " + h.where + ", and the row declares no such member";
        if (seen.insert(f).second) verdicts[i].findings.push_back(f);
      }
    }
  }

  // A run for each declared member left out, on each road that reached a
  // reply: the member's own key, the key that stands in for it, and the
  // reply's members the result record showed under its key.
  auto judgeAbsent = [&](const Job& job, RunReport rep) {
    if (note(job, rep)) return;
    if (!rep.failed || !rep.changedFiles.empty()) {
      std::string f = std::string(roadName(job.spec.road)) + ": a reply without " + job.what + " is not refused";
      if (!rep.failed) f += " (the run succeeds)";
      for (const auto& c : rep.changedFiles) f += "; it writes " + c;
      verdicts[job.row].findings.push_back(f);
    }
  };
  std::vector<Job> absent;
  for (size_t i = 0; i < commands.size(); i++) {
    if (!commands[i].node) continue;
    for (const DeclaredMember& d : DeclaredMembersOf(commands[i].path)) {
      if (!dueAlways(d)) continue;
      for (Road road : {Road::Platform, Road::Relay}) {
        const OnRoad& o = on[road == Road::Relay][i];
        if (!o.reached) continue;
        // Values read by name are judged name by name by the platform
        // client, which the marked platform stands in for.
        if (road == Road::Platform && d.form == ReplyForm::ValuesByName) continue;
        RunSpec spec{road, commands[i].words, platformLastOp[i], {}, false, true, o.flagTry};
        spec.own = inputOfItsOwn(commands[i].path);
        if (o.gatewayStatus != 0) spec.own.gatewayStatus = o.gatewayStatus;
        std::string what;
        if (d.key.empty()) {
          spec.none = true;
          what = "the reply itself";
        } else {
          spec.absent.insert(std::string(d.key));
          if (!d.insteadKey.empty()) spec.absent.insert(std::string(d.insteadKey));
          for (const Shown& sh : o.shown)
            if (!sh.member.keys.empty() && (sh.key == d.key || sh.key == d.insteadKey))
              spec.absent.insert(sh.member.keys.back());
          what = "the member " + std::string(d.key);
        }
        absent.push_back({i, spec, Kind::Absent, what});
      }
    }
  }
  runAll(absent, judgeAbsent);
  for (auto& v : verdicts) {
    std::sort(v.findings.begin(), v.findings.end());
    std::sort(v.notes.begin(), v.notes.end());
  }
  return verdicts;
}

// ---------------------------------------------------------------------------
// Every registered command, in shards of the registry's walk.

constexpr size_t kShards = 8;

const cli::Command& wholeTree() {
  static const std::shared_ptr<cli::Command> root = testing::RootFor(GlobalRegistry());
  return *root;
}

bool hasLedgerRow(std::string_view path) {
  const auto rows = ledger::Rows();
  return std::any_of(rows.begin(), rows.end(), [&](const LedgerRow& r) { return r.path == path; });
}

class EveryCommand : public ::testing::TestWithParam<size_t> {};

TEST_P(EveryCommand, HandsOverOnlyWhatItsRowDeclaresAndRefusesAReplyWithoutIt) {
  std::vector<Registered> shard;
  size_t i = 0;
  for (auto& c : commandsOf(GlobalRegistry())) {
    if (i++ % kShards == GetParam() && kNotDriven.count(c.path) == 0) shard.push_back(std::move(c));
  }
  ASSERT_FALSE(shard.empty());
  size_t reached = 0;
  for (const RowVerdict& v : Drive(wholeTree(), shard)) {
    // A command the ledger does not name declares nothing: it fails here.
    if (!hasLedgerRow(v.path)) {
      ADD_FAILURE() << "\"" << v.path << "\" is registered but has no ledger row";
      continue;
    }
    const bool known = kKnownToHandOverUndeclared.count(v.path) != 0;
    const bool notBrought = kNotBroughtToAReply.count(v.path) != 0;
    reached += v.reached;
    std::string findings;
    for (const auto& f : v.findings) findings += "\n  " + f;
    for (const auto& n : v.notes) findings += "\n  (run " + n + ")";
    if (!v.findings.empty() && !known) {
      ADD_FAILURE() << "row \"" << v.path << "\":" << findings;
    } else if (v.findings.empty() && known && v.reached) {
      ADD_FAILURE() << "row \"" << v.path << "\" hands over only what it declares now: remove it from "
                    << "kKnownToHandOverUndeclared";
    }
    if (!v.reached && !notBrought) {
      ADD_FAILURE() << "row \"" << v.path << "\": no run of it reached a reply on either road" << findings;
    } else if (v.reached && notBrought) {
      ADD_FAILURE() << "row \"" << v.path << "\" reaches a reply now: remove it from kNotBroughtToAReply";
    }
    if (v.reached && !v.notes.empty() && v.findings.empty() && !known)
      ADD_FAILURE() << "row \"" << v.path << "\": a run did not end of itself" << findings;
  }
  std::cout << "rows brought to a reply: " << reached << " of " << shard.size() << "\n";
}

INSTANTIATE_TEST_SUITE_P(Shard, EveryCommand, ::testing::Range<size_t>(0, kShards));

TEST(EveryCommandLists, NameRowsOfTheLedger) {
  for (const auto& [path, why] : kKnownToHandOverUndeclared) {
    EXPECT_TRUE(hasLedgerRow(path)) << path;
    EXPECT_FALSE(why.empty()) << path;
    EXPECT_EQ(kNotBroughtToAReply.count(path), 0u) << path;
  }
  for (const auto& [path, why] : kNotDriven) {
    EXPECT_TRUE(hasLedgerRow(path)) << path;
    EXPECT_FALSE(why.empty()) << path;
    EXPECT_EQ(kNotBroughtToAReply.count(path) + kKnownToHandOverUndeclared.count(path), 0u) << path;
  }
  for (const auto& [path, why] : kListingsUnderNamesOfTheirOwn) {
    EXPECT_TRUE(hasLedgerRow(path)) << path;
    EXPECT_FALSE(why.empty()) << path;
  }
  for (const auto& [path, why] : kNotBroughtToAReply) {
    EXPECT_TRUE(hasLedgerRow(path)) << path;
    EXPECT_FALSE(why.empty()) << path;
  }
  std::set<std::string_view> given;
  for (const auto& [path, in] : kInputsOfTheirOwn) {
    EXPECT_TRUE(hasLedgerRow(path)) << path;
    EXPECT_TRUE(given.insert(path).second) << "given its input twice: " << path;
    EXPECT_FALSE(in.flags.empty() && in.input.empty() && in.files.empty() && in.gatewayStatus == 0 &&
                 in.replyTexts.empty())
        << path;
  }
}

// ---------------------------------------------------------------------------
// The drive names a command planted to hand over what its row does not
// declare, on its own or through a shared output helper.

// Prints its item's name after a label, from the reply of DescribeItem.
struct plantedNamePrinter : Command<plantedNamePrinter>, RunnerCommand, PostRunner, Outputter, Cmd, Profile {
  std::string Word = "planted-name-printer";
  bool refuses = false;  // refuses a reply without the name
  std::string name;
  void Reflect(reflect::Fields& f) {
    f.Embed("Cmd", static_cast<Cmd&>(*this));
    f.Embed("Profile", static_cast<Profile&>(*this));
  }
  std::string Name() const override { return Word; }
  std::string Desc() const override { return "planted"; }
  std::string Text() const override { return ""; }
  RunResult Run(const RunContext&, sdk::Client* c, bool) override {
    if (c == nullptr) return Errorf("no client");
    auto got = c->DescribeItem(sdk::DescribeItemInput{});
    if (!got) return got.error();
    name = got->Item ? got->Item->ItemName : "";
    if (refuses && name.empty()) return Errorf("the reply holds no item name");
    return RunResult::Of(std::string("done"));
  }
  // A relayed reply's name, from its response: its own member, or the
  // item's as the platform describes it.
  RunResult PostRun(const CurlOutput* reply) override {
    if (reply != nullptr) {
      name.clear();
      const auto* m = reply->Response.As<AnyMap>();
      if (m != nullptr && !m->count("item_name") && m->count("Item")) m = m->at("Item").As<AnyMap>();
      if (m != nullptr && m->count("item_name")) {
        if (const auto* s = m->at("item_name").As<std::string>()) name = *s;
      }
      if (refuses && name.empty()) return Errorf("the reply holds no item name");
    }
    return RunResult::Of(std::string("done"));
  }
  Result<void> Output(const RunContext&, cli::Context& fctx) override {
    fctx.Printf("Name: {}\n", name);
    return {};
  }
};

// Prints its decryption's result through the crypto commands' shared step.
struct plantedHelperPrinter : Command<plantedHelperPrinter>, RunnerCommand, PostRunner, Outputter, Cmd, Profile {
  struct Shown {
    std::string Result;
  };
  std::optional<Shown> shown;
  void Reflect(reflect::Fields& f) {
    f.Embed("Cmd", static_cast<Cmd&>(*this));
    f.Embed("Profile", static_cast<Profile&>(*this));
  }
  std::string Name() const override { return "planted-helper-printer"; }
  std::string Desc() const override { return "planted"; }
  std::string Text() const override { return ""; }
  RunResult Run(const RunContext&, sdk::Client* c, bool) override {
    if (c == nullptr) return Errorf("no client");
    auto got = c->Decrypt(types::DecryptInput{});
    if (!got) return got.error();
    const types::Bytes plain = got->Result.value_or(types::Bytes{});
    shown = Shown{std::string(plain.begin(), plain.end())};
    return RunResult::Of(std::string("done"));
  }
  // A relayed reply's result, as its response holds it.
  RunResult PostRun(const CurlOutput* reply) override {
    if (reply != nullptr) {
      const auto* m = reply->Response.As<AnyMap>();
      const std::string* r = m != nullptr && m->count("result") ? m->at("result").As<std::string>() : nullptr;
      shown = Shown{r != nullptr ? *r : std::string()};
    }
    return RunResult::Of(std::string("done"));
  }
  Result<void> Output(const RunContext&, cli::Context& fctx) override {
    return commands::outputCrypto(shown, "", fctx);
  }
};

constexpr DeclaredMember kPlantedName[] = {{"item_name", ReplyForm::Word, "item name"}};
// They judge their replies themselves, as a command that decodes its reply
// does (one of them does not).
const bool kPlantedDeclared = (AddHandedOverEntryForTesting({"planted-declared", kPlantedName, true}),
                               AddHandedOverEntryForTesting({"planted-refusing", kPlantedName, true}), true);

std::vector<RowVerdict> drivePlanted(const std::function<void(Registry&)>& reg) {
  Registry own;
  reg(own);
  auto root = testing::RootFor(own);
  return Drive(*root, commandsOf(own));
}

TEST(EveryCommandPlanted, ACommandPrintingAMemberItsRowDoesNotDeclareIsNamed) {
  auto verdicts = drivePlanted([](Registry& r) {
    r.Register("planted-name-printer", [] { return std::make_unique<plantedNamePrinter>(); });
  });
  ASSERT_EQ(verdicts.size(), 1u);
  EXPECT_TRUE(verdicts[0].reached);
  EXPECT_EQ(verdicts[0].findings,
            (std::vector<std::string>{"platform: the reply's member DescribeItem.Item.item_name reaches standard "
                                      "output, and the row declares no such member",
                                      "relay: the reply's member DescribeItem.Item.item_name reaches standard "
                                      "output, and the row declares no such member"}));
}

TEST(EveryCommandPlanted, ACommandPrintingThroughASharedHelperIsNamed) {
  auto verdicts = drivePlanted([](Registry& r) {
    r.Register("planted-helper-printer", [] { return std::make_unique<plantedHelperPrinter>(); });
  });
  ASSERT_EQ(verdicts.size(), 1u);
  EXPECT_TRUE(verdicts[0].reached);
  EXPECT_EQ(verdicts[0].findings,
            (std::vector<std::string>{"platform: the reply's member Decrypt.result reaches standard output, and the "
                                      "row declares no such member",
                                      "relay: the reply's member Decrypt.result reaches standard output, and the "
                                      "row declares no such member"}));
}

TEST(EveryCommandPlanted, ADeclaredMemberPassesOnlyWhereItsAbsenceIsRefused) {
  auto verdicts = drivePlanted([](Registry& r) {
    r.Register("planted-declared", [] {
      auto c = std::make_unique<plantedNamePrinter>();
      c->Word = "planted-declared";
      return c;
    });
    r.Register("planted-refusing", [] {
      auto c = std::make_unique<plantedNamePrinter>();
      c->Word = "planted-refusing";
      c->refuses = true;
      return c;
    });
  });
  ASSERT_EQ(verdicts.size(), 2u);
  EXPECT_EQ(verdicts[0].path, "planted-declared");
  EXPECT_EQ(verdicts[0].findings,
            (std::vector<std::string>{
                "platform: a reply without the member item_name is not refused (the run succeeds)",
                "relay: a reply without the member item_name is not refused (the run succeeds)"}));
  EXPECT_EQ(verdicts[1].path, "planted-refusing");
  EXPECT_EQ(verdicts[1].findings, std::vector<std::string>{});
}

}  // namespace
}  // namespace morvelin::client
