#include "fake/wire_golden.h"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "core/any.h"
#include "core/json.h"

namespace morvelin::fake {
namespace {

std::string trimmed(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return "";
  const auto e = s.find_last_not_of(" \t\r");
  return std::string(s.substr(b, e - b + 1));
}

std::vector<std::string> words(std::string_view s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find(sep, start);
    if (end == std::string_view::npos) end = s.size();
    std::string w = trimmed(s.substr(start, end - start));
    if (!w.empty()) out.push_back(std::move(w));
    start = end + 1;
  }
  return out;
}

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t end = line.find(" | ", start);
    out.push_back(trimmed(std::string_view(line).substr(start, end == std::string::npos ? end : end - start)));
    if (end == std::string::npos) break;
    start = end + 3;
  }
  return out;
}

bool optional(const std::string& k) { return !k.empty() && k.back() == '?'; }
std::string bare(const std::string& k) { return optional(k) ? k.substr(0, k.size() - 1) : k; }

bool pathMatches(const std::string& want, const std::string& got) {
  if (want.find('*') == std::string::npos) return want == got;
  size_t w = 0, g = 0;
  while (w < want.size()) {
    if (want[w] == '*') {
      size_t end = got.find('/', g);
      if (end == std::string::npos) end = got.size();
      if (end == g) return false;
      g = end;
      ++w;
      continue;
    }
    if (g >= got.size() || want[w] != got[g]) return false;
    ++w;
    ++g;
  }
  return g == got.size();
}

// The keys sent against the keys listed: every key sent is listed, every
// listed key without "?" is sent.
void compareKeys(std::string_view what, const std::vector<std::string>& listed, const std::set<std::string>& sent,
                 std::vector<std::string>& out) {
  std::set<std::string> known;
  for (const auto& k : listed) {
    known.insert(bare(k));
    if (!optional(k) && !sent.contains(k)) out.push_back(fmt::format("{} key \"{}\" not sent", what, k));
  }
  for (const auto& k : sent) {
    if (!known.contains(k)) out.push_back(fmt::format("{} key \"{}\" sent but not listed", what, k));
  }
}

std::set<std::string> queryKeys(const RecordedRequest& r) {
  std::set<std::string> out;
  for (const auto& [k, v] : r.query) out.insert(k);
  return out;
}

Result<std::set<std::string>> bodyKeys(const std::string& body) {
  MORVELIN_TRY(v, json::ParseAny(body));
  const auto* m = v.As<AnyMap>();
  if (m == nullptr) return Fail(Error("the body is not a JSON object"));
  std::set<std::string> out;
  for (const auto& [k, x] : *m) out.insert(k);
  return out;
}

}  // namespace

Result<std::map<std::string, GoldenOp>> ReadGoldenOps(const std::string& file) {
  std::ifstream in(file);
  if (!in) return Fail(Errorf("cannot read {}", file));
  std::map<std::string, GoldenOp> out;
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    if (trimmed(line).empty() || trimmed(line)[0] == '#') continue;
    auto f = fields(line);
    if (f.size() != 6) return Fail(Errorf("{}:{}: {} fields, want 6", file, n, f.size()));
    GoldenOp op{f[0], f[1], f[2], {}, f[4], {}};
    if (f[3] != "-") op.query = words(f[3], ' ');
    for (const auto& s : words(f[5], ',')) {
      int status = 0;
      std::istringstream(s) >> status;
      if (status < 100 || status > 599) return Fail(Errorf("{}:{}: status \"{}\"", file, n, s));
      op.accepted.push_back(status);
    }
    if (op.accepted.empty()) return Fail(Errorf("{}:{}: no accepted status", file, n));
    std::string body = bare(op.body);
    if (body != "-" && body != "json" && !(body.size() >= 2 && body.front() == '{' && body.back() == '}')) {
      return Fail(Errorf("{}:{}: body \"{}\"", file, n, op.body));
    }
    if (!out.emplace(op.name, op).second) return Fail(Errorf("{}:{}: {} given twice", file, n, op.name));
  }
  return out;
}

const Result<std::map<std::string, GoldenOp>>& GoldenOpsOf(const std::string& file) {
  static std::mutex mu;
  static std::map<std::string, Result<std::map<std::string, GoldenOp>>> read;
  std::lock_guard lock(mu);
  auto it = read.find(file);
  if (it == read.end()) it = read.emplace(file, ReadGoldenOps(file)).first;
  return it->second;
}

const GoldenOp& GoldenLine(const Result<std::map<std::string, GoldenOp>>& ops, std::string_view name) {
  static const GoldenOp none{};
  if (!ops) return none;
  auto it = ops->find(std::string(name));
  return it == ops->end() ? none : it->second;
}

std::vector<std::string> GoldenDepartures(const GoldenOp& want, const RecordedRequest& got) {
  std::vector<std::string> out;
  if (got.method != want.method) out.push_back(fmt::format("method {}, want {}", got.method, want.method));
  if (!pathMatches(want.path, got.path)) out.push_back(fmt::format("path {}, want {}", got.path, want.path));
  compareKeys("query", want.query, queryKeys(got), out);

  const std::string body = bare(want.body);
  if (got.body.empty()) {
    if (body != "-" && !optional(want.body)) out.push_back("no body sent");
    return out;
  }
  if (body == "-") {
    out.push_back("a body sent, none listed");
  } else if (body == "json") {
    if (!json::Valid(got.body)) out.push_back("the body is not JSON");
  } else {
    auto keys = bodyKeys(got.body);
    if (!keys) {
      out.push_back(keys.error().Message());
    } else {
      compareKeys("body", words(std::string_view(body).substr(1, body.size() - 2), ' '), *keys, out);
    }
  }
  return out;
}

std::string GoldenLineOf(const GoldenOp& want, const RecordedRequest& got) {
  std::string query;
  for (const auto& k : queryKeys(got)) query += (query.empty() ? "" : " ") + k;
  std::string body = "-";
  if (!got.body.empty()) {
    auto keys = bodyKeys(got.body);
    if (keys) {
      body = "{";
      for (const auto& k : *keys) body += (body.size() == 1 ? "" : " ") + k;
      body += "}";
    } else {
      body = "json";
    }
  }
  std::string accepted;
  for (int s : want.accepted) accepted += (accepted.empty() ? "" : ",") + std::to_string(s);
  return fmt::format("{} | {} | {} | {} | {} | {}", want.name, got.method, got.path, query.empty() ? "-" : query,
                     body, accepted);
}

}  // namespace morvelin::fake
