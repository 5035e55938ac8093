// Help texts, children listings and "Did you mean" suggestions.
#include <algorithm>
#include <cstdlib>
#include <functional>

#include "cli/command.h"
#include "cli/flags.h"

namespace morvelin::cli {

namespace {

std::string JoinNames(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += names[i];
  }
  return out;
}

// Each name counts two extra characters, so the sum is two more than the length JoinNames gives:
// "-a, -b" is 6 long and measures 8. The surplus becomes the margin left of the short names and
// the gap after the long ones.
size_t NamesWidth(const std::vector<std::string>& names) {
  size_t w = 0;
  for (const std::string& n : names) w += n.size() + 2;
  return w;
}

// One line per flag in aligned columns: short names, long names with
// "=NAME[=DEFAULT]", the required mark, the usage text.
std::string OptionsText(const std::vector<ArgvRef>& list) {
  flagSet fs;
  // Walking from the back puts a global ancestor's flags above the command's own.
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (!it->IsRecord()) continue;
    // One record that fails empties the whole text, flags of the records before it included, and
    // its error goes no further.
    if (auto r = initFlagSet(it->Ptr(), it->Type(), fs, true); !r) return {};
  }

  size_t ws = 0, wl = 0;
  for (const auto& fl : fs.flagSlice) {
    const tagProperty& t = fl->tag;
    ws = std::max(ws, NamesWidth(t.shortNames));
    size_t l = NamesWidth(t.longNames);
    // The 3 stands for "[=" and "]", the 1 below for "=". With the default "false", --json
    // measures 6 + 2 + 5 + 3 = 16.
    if (!t.dft.empty()) l += t.dft.size() + 3;
    if (!t.name.empty()) l += t.name.size() + 1;
    wl = std::max(wl, l);
  }

  std::string out;
  for (const auto& fl : fs.flagSlice) {
    const tagProperty& t = fl->tag;
    const std::string s = JoinNames(t.shortNames);
    const std::string l = JoinNames(t.longNames);
    std::string v;
    if (!t.name.empty()) v += "=" + t.name;
    if (!t.dft.empty()) v += "[=" + t.dft + "]";
    const std::string mark = t.isRequired ? "*" : " ";
    const size_t used = v.size() + l.size();
    const std::string pad(wl > used ? wl - used : 0, ' ');
    const std::string right = s.size() < ws ? std::string(ws - s.size(), ' ') + s : s;
    if (!t.longNames.empty() && !t.shortNames.empty()) {
      out += right + ", " + l + v + pad + mark + t.usage + "\n";
    } else if (!t.longNames.empty()) {
      out += std::string(ws + 2, ' ') + l + v + pad + mark + t.usage + "\n";
    } else {
      // Without long names the value starts two columns early, and the two blanks bring the mark
      // back in line. With ws 8 and wl 23, "-x=N" gives 8 + 2, then 21 of padding and 2 blanks:
      // offset 33, the same as 8 + 2 + 23 for a long name.
      out += right + v + pad + "  " + mark + t.usage + "\n";
    }
  }
  return out;
}

// Appends a line per visible child: prefix + name padded + sep + Desc +
// aliases, sorted; names are padded to the longest one, hidden ones
// included. A command name holds no blank or control character, so the
// lines sort as their names do, and they are written once, in that order.
void AppendListing(std::string& out, const std::vector<ChildListing>& children, std::string_view prefix,
                   std::string_view sep) {
  size_t w = 0;
  for (const auto& c : children) w = std::max(w, c.Name.size());
  std::vector<const ChildListing*> shown;
  shown.reserve(children.size());
  size_t size = out.size();
  for (const auto& c : children) {
    if (c.Hidden) continue;
    shown.push_back(&c);
    // An upper bound for the reserve below: every alias is counted with a comma, though the last
    // one has none.
    size += prefix.size() + w + sep.size() + c.Desc.size() + 1;
    if (!c.Aliases.empty()) size += sizeof "(aliases )" - 1;
    for (std::string_view a : c.Aliases) size += a.size() + 1;
  }
  std::sort(shown.begin(), shown.end(),
            [](const ChildListing* a, const ChildListing* b) { return a->Name < b->Name; });
  out.reserve(size);
  for (const ChildListing* c : shown) {
    out += prefix;
    out += c->Name;
    out.append(w - c->Name.size(), ' ');
    out += sep;
    out += c->Desc;
    if (!c->Aliases.empty()) {
      out += "(aliases ";
      for (size_t i = 0; i < c->Aliases.size(); ++i) {
        if (i > 0) out += ",";
        out += c->Aliases[i];
      }
      out += ")";
    }
    out += "\n";
  }
}

}  // namespace

std::string Command::Usage(Context* ctx) {
  if (UsageFn) return UsageFn();
  return defaultUsageFn();
}

// Builds the text once and keeps it, so later changes to Desc, Text or the children do not show
// while usage_ holds this style. The lock is dropped during the build, since that calls out to
// collect records and children; two threads may then both build, and the later one's text is kept.
std::string Command::defaultUsageFn() {
  {
    std::lock_guard lock(locker_);
    if (usage_ && usageStyle_ == kDefaultUsageStyle) return *usage_;
  }
  std::string out;
  if (!Desc.empty()) out += Desc + "\n\n";
  if (!Text.empty()) out += Text + "\n\n";
  const std::vector<ArgvRef> list = argvList();
  bool options = false;
  for (const ArgvRef& r : list) options = options || !r.Empty();
  if (options) out += "Options:\n\n" + OptionsText(list);
  if (const std::vector<ChildListing> children = childListing(); !children.empty()) {
    // Option lines end in a single newline, while the paragraphs above end in a blank line of
    // their own.
    if (options) out += "\n";
    out += "Commands:\n\n";
    AppendListing(out, children, "  ", "   ");
  }
  std::lock_guard lock(locker_);
  usage_ = out;
  usageStyle_ = kDefaultUsageStyle;
  return out;
}

// While the children are not built, a deferred listing answers in their place and nothing is
// built. The listing function runs with childrenMu_ held. Without such a listing, or once the
// children are ready, the real children are read.
std::vector<ChildListing> Command::childListing() const {
  if (!childrenReady_.load(std::memory_order_acquire)) {
    std::lock_guard<std::recursive_mutex> lock(childrenMu_);
    if (deferredChildren_ && deferredListing_) return deferredListing_();
  }
  ensureChildren();
  std::vector<ChildListing> out;
  out.reserve(children_.size());
  for (const auto& c : children_) {
    out.push_back({c->Name, c->Desc, {c->Aliases.begin(), c->Aliases.end()}, c->Hidden});
  }
  return out;
}

std::string Command::ChildrenDescriptions(std::string_view prefix, std::string_view sep) const {
  std::string out;
  AppendListing(out, childListing(), prefix, sep);
  return out;
}

// Counts the single-byte insertions, deletions and replacements that turn a into b, keeping two
// rows of the table: prev[j] is the distance from the first i - 1 bytes of a to the first j bytes
// of b. With a empty the loop is skipped and the starting row gives m.
int EditDistance(std::string_view a, std::string_view b) {
  const size_t n = a.size(), m = b.size();
  std::vector<int> prev(m + 1), cur(m + 1);
  for (size_t j = 0; j <= m; ++j) prev[j] = static_cast<int>(j);
  for (size_t i = 1; i <= n; ++i) {
    cur[0] = static_cast<int>(i);
    for (size_t j = 1; j <= m; ++j) {
      const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
    }
    std::swap(prev, cur);
  }
  return prev[m];
}

std::vector<std::string> Command::Suggestions(std::string_view typed) {
  struct editDistanceRank {
    std::string s;
    float d;
  };
  std::vector<editDistanceRank> ranks;
  const float limit = 0.3f;
  std::function<void(const Command&)> walk = [&](const Command& node) {
    for (const auto& child : node.Children()) {
      std::string path = child->Path();
      // The 4 softens the rate for short words and keeps the divisor above zero. "ab" against
      // "abc" gives 1/7, about 0.14, and passes; 1/3 would exceed the limit.
      const float rate = static_cast<float>(EditDistance(typed, path)) /
                         static_cast<float>(std::max(typed.size(), path.size()) + 4);
      if (rate <= limit) ranks.push_back({std::move(path), rate});
      // Descends whether or not the child matched, since a longer path may be the closer one.
      walk(*child);
    }
  };
  walk(*Root());
  // Equal rates keep the order of the walk, a parent before its children.
  std::stable_sort(ranks.begin(), ranks.end(),
                   [](const editDistanceRank& x, const editDistanceRank& y) { return x.d < y.d; });
  std::vector<std::string> out;
  for (auto& r : ranks) out.push_back(std::move(r.s));
  return out;
}

}  // namespace morvelin::cli
