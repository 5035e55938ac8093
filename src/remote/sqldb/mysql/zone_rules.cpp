/*
 * Turns a zone name into a table of clock offsets and answers questions in both directions: the
 * offset at a moment, and the moment of a wall-clock time. Load checks the name, reads the file
 * with a size bound and hands the bytes to Parse, which checks each count before it uses it and
 * fills the transitions and, from the footer, an optional rule. A ZoneRules is not changed after
 * that. OffsetAt uses the transitions up to the last one and the rule from there on; changesIn
 * merges the two into one list, which ToUtc walks to turn a local time back into UTC.
 */
#include "remote/sqldb/mysql/zone_rules.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "remote/sqldb/time_text.h"

namespace morvelin::sqldb {
namespace {

constexpr std::string_view kDefaultDir = "/usr/share/zoneinfo";
constexpr size_t kHeaderBytes = 44;
// The offsets a TZif file may give (a little over a day either way); a
// local time's moment lies within this of it.
constexpr int64_t kMinOffset = -89999, kMaxOffset = 93599;
// Must stay above the largest offset in either direction (93599 s), so that local - offset always
// falls inside local ± kSpan in ToUtc.
constexpr int64_t kSpan = 2 * 86400;
// Far beyond any year a server writes, and far from overflow.
constexpr int64_t kLimit = int64_t{1} << 45;

// Returns false whatever happens; err may be null, as callers that want no message pass it.
bool fail(std::string* err, std::string msg) {
  if (err != nullptr) *err = std::move(msg);
  return false;
}

// Each byte is widened to uint32_t before its shift; as a plain int, a top byte of 0x80 or more
// would be shifted into the sign bit.
uint32_t be32(const unsigned char* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}
int64_t be64(const unsigned char* p) {
  return static_cast<int64_t>(uint64_t{be32(p)} << 32 | uint64_t{be32(p + 4)});
}

bool nameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '+' ||
         c == '-';
}

// A zone's name: relative parts of the zone folder only.
bool validName(std::string_view name) {
  // The character check further down also keeps NUL out, so the c_str() that Load passes to the
  // kernel is the whole name.
  if (name.empty() || name.size() > 255) return false;
  size_t start = 0;
  while (true) {
    const size_t slash = name.find('/', start);
    // With no further slash the count is npos, which substr cuts to the rest of the name. A
    // trailing slash therefore leaves an empty last part, and "Test/Zone/" is refused.
    const std::string_view part = name.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (part.empty() || part == "." || part == ".." || !std::all_of(part.begin(), part.end(), nameChar))
      return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

struct Counts {
  uint32_t isut, isstd, leap, time, type, chars;
};

// The header at `p` (kHeaderBytes long); its version, 0 for none.
bool readHeader(const unsigned char* p, char* version, Counts* c) {
  if (p[0] != 'T' || p[1] != 'Z' || p[2] != 'i' || p[3] != 'f') return false;
  *version = static_cast<char>(p[4]);
  // The six counts start at byte 20, after the magic, the version and 15 bytes that are not looked
  // at. Their order in the file is the order of the fields of Counts.
  const unsigned char* n = p + 20;
  *c = {be32(n), be32(n + 4), be32(n + 8), be32(n + 12), be32(n + 16), be32(n + 20)};
  return true;
}

// Size of the data after a header, with timeBytes 4 or 8. The sum is made in 64 bits because the
// counts come unchecked from the file: 32-bit products could wrap to a small size and pass the
// bounds checks in Parse.
uint64_t blockBytes(const Counts& c, uint64_t timeBytes) {
  return uint64_t{c.time} * timeBytes + c.time + uint64_t{c.type} * 6 + c.chars + uint64_t{c.leap} * (timeBytes + 4) +
         c.isstd + c.isut;
}

// The footer's TZ text ("CET-1CEST,M3.5.0,M10.5.0/3") as a rule.
class RuleText {
 public:
  explicit RuleText(std::string_view s) : s_(s) {}

  // Reads the whole text or returns false, leaving *r half filled; Parse then drops it. POSIX
  // offsets count west of UTC, hence the changed signs: "CET-1" reads as -3600 and is stored as
  // +3600.
  bool Read(ZoneRules::Rule* r) {
    int64_t west = 0;
    if (!name() || !offset(24, &west)) return false;
    r->stdOffset = -west;
    if (done()) return true;
    if (!name()) return false;
    r->dst = true;
    // Summer time is an hour ahead of standard time unless the text gives an offset of its own.
    r->dstOffset = r->stdOffset + 3600;
    if (!done() && s_[i_] != ',') {
      if (!offset(24, &west)) return false;
      r->dstOffset = -west;
    }
    // A summer zone without its days is left to the reader in POSIX; zone
    // files always name them.
    if (!take(',') || !day(&r->start) || !time(&r->startTime) || !take(',') || !day(&r->end) ||
        !time(&r->endTime))
      return false;
    return done();
  }

 private:
  bool done() const { return i_ == s_.size(); }
  bool take(char c) {
    if (done() || s_[i_] != c) return false;
    ++i_;
    return true;
  }
  bool name() {
    const size_t from = i_;
    if (take('<')) {
      while (!done() && s_[i_] != '>') {
        const char c = s_[i_];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-'))
          return false;
        ++i_;
      }
      // From the '<' up to here, less the bracket itself: "<+05>" gives 3, the shortest name
      // taken.
      const size_t len = i_ - from - 1;
      return take('>') && len >= 3;
    }
    while (!done() && ((s_[i_] >= 'A' && s_[i_] <= 'Z') || (s_[i_] >= 'a' && s_[i_] <= 'z'))) ++i_;
    return i_ - from >= 3;
  }
  bool number(int maxDigits, int64_t* v) {
    int n = 0;
    *v = 0;
    while (!done() && s_[i_] >= '0' && s_[i_] <= '9' && n < maxDigits) {
      *v = *v * 10 + (s_[i_] - '0');
      ++i_;
      ++n;
    }
    // A digit left over after maxDigits is a failure, not the start of the next field, so a week
    // of "55" is refused rather than read as 5.
    return n > 0 && (done() || s_[i_] < '0' || s_[i_] > '9');
  }
  // [+-]hh[:mm[:ss]] with hh at most maxHours, in seconds.
  bool offset(int64_t maxHours, int64_t* secs) {
    int64_t sign = 1;
    if (take('-')) sign = -1;
    else take('+');
    int64_t h = 0, m = 0, s = 0;
    // Three digits, because rule times go up to 167 hours; zone offsets are held to 24 by
    // maxHours.
    if (!number(3, &h) || h > maxHours) return false;
    if (take(':')) {
      if (!number(2, &m) || m > 59) return false;
      if (take(':') && (!number(2, &s) || s > 59)) return false;
    }
    *secs = sign * (h * 3600 + m * 60 + s);
    return true;
  }
  bool time(int64_t* secs) {
    // *secs keeps the 7200 that Rule starts with.
    if (!take('/')) return true;  // the default 02:00:00
    return offset(167, secs);
  }
  // Three notations: Jn counts from 1 and leaves out 29 February, a bare n counts from 0 and
  // includes it, and Mm.w.d is weekday d (0 is Sunday) of week w of month m, where week 5 means
  // the last one.
  bool day(ZoneRules::Day* d) {
    int64_t v = 0;
    if (take('J')) {
      d->kind = ZoneRules::Day::Julian;
      if (!number(3, &v) || v < 1 || v > 365) return false;
      d->n = static_cast<int>(v);
      return true;
    }
    if (take('M')) {
      d->kind = ZoneRules::Day::MonthWeekDay;
      int64_t m = 0, w = 0, wd = 0;
      if (!number(2, &m) || m < 1 || m > 12 || !take('.') || !number(1, &w) || w < 1 || w > 5 || !take('.') ||
          !number(1, &wd) || wd > 6)
        return false;
      d->month = static_cast<int>(m);
      d->week = static_cast<int>(w);
      d->wday = static_cast<int>(wd);
      return true;
    }
    d->kind = ZoneRules::Day::ZeroBased;
    if (!number(3, &v) || v > 365) return false;
    d->n = static_cast<int>(v);
    return true;
  }

  std::string_view s_;
  size_t i_ = 0;
};

bool leapYear(int64_t y) { return DaysInMonth(y, 2) == 29; }

// Days since the epoch of a rule's day in a year.
int64_t dayOf(const ZoneRules::Day& d, int64_t year) {
  const int64_t jan1 = DaysFromCivil(year, 1, 1);
  switch (d.kind) {
    case ZoneRules::Day::Julian:
      // Julian days do not number 29 February, so from day 60 (1 March) on, a leap year needs one
      // day more.
      return jan1 + d.n - 1 + (leapYear(year) && d.n >= 60 ? 1 : 0);
    case ZoneRules::Day::ZeroBased:
      return jan1 + d.n;
    case ZoneRules::Day::MonthWeekDay:
      break;
  }
  const int64_t first = DaysFromCivil(year, d.month, 1);
  // The remainder is negative for days before 1970; the added 7 brings the weekday back into 0..6.
  const int64_t firstWday = ((first % 7) + 7 + 4) % 7;  // 1970-01-01 was a Thursday
  // Zero-based day of the month: the first such weekday, plus whole weeks. For M10.5.0 in 2024, 1
  // October is a Tuesday (2), so 5 + 28 = 33; that is past the month's 31 days, and one week back
  // gives 26, which is 27 October.
  int64_t day = (d.wday - firstWday + 7) % 7 + int64_t{d.week - 1} * 7;
  while (day >= DaysInMonth(year, d.month)) day -= 7;
  return first + day;
}

// Keeps the year and day arithmetic far from the ends of int64_t.
int64_t clampTime(int64_t t) { return std::clamp(t, -kLimit, kLimit); }

}  // namespace

std::optional<ZoneRules> ZoneRules::Load(std::string_view name, std::string* err, const std::string& dir) {
  const std::string shown(name);
  if (!validName(name)) {
    fail(err, "invalid time zone name \"" + shown + "\"");
    return std::nullopt;
  }
  std::string folder = dir;
  if (folder.empty()) {
    // An empty TZDIR counts as unset.
    const char* env = getenv("TZDIR");
    folder = env != nullptr && *env != '\0' ? env : std::string(kDefaultDir);
  }
  const int dfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) {
    fail(err, "cannot open the zone database " + folder);
    return std::nullopt;
  }
  // Beneath the folder only, whatever its links say: a link such as
  // "localtime" to the machine's own /etc/localtime names no zone of the
  // database.
  open_how how{};
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; the fstat below then
  // refuses whatever is no regular file.
  how.flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  // Called by number, without a C library wrapper. A failure of any kind, not only a missing file,
  // is reported as an unknown zone.
  const int fd = static_cast<int>(syscall(SYS_openat2, dfd, shown.c_str(), &how, sizeof how));
  close(dfd);
  if (fd < 0) {
    fail(err, "unknown time zone \"" + shown + "\"");
    return std::nullopt;
  }
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > static_cast<off_t>(kMaxFileBytes)) {
    close(fd);
    fail(err, "time zone \"" + shown + "\" is no zone file");
    return std::nullopt;
  }
  // Read bounded whatever the size said: one byte past the bound shows a
  // file that grew.
  std::string bytes(kMaxFileBytes + 1, '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      fail(err, "cannot read time zone \"" + shown + "\"");
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  if (got > kMaxFileBytes) {
    fail(err, "time zone \"" + shown + "\" is no zone file");
    return std::nullopt;
  }
  bytes.resize(got);
  auto rules = Parse(bytes, err);
  // Parse knows nothing of the name, so it is put in front of its message here.
  if (!rules && err != nullptr) *err = "time zone \"" + shown + "\": " + *err;
  return rules;
}

std::optional<ZoneRules> ZoneRules::Parse(std::string_view bytes, std::string* err) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t size = bytes.size();
  char version = 0;
  Counts c{};
  if (size < kHeaderBytes || !readHeader(p, &version, &c)) {
    fail(err, "not a TZif file");
    return std::nullopt;
  }
  size_t at = kHeaderBytes;
  uint64_t timeBytes = 4;
  const bool v2 = version != 0;
  if (v2) {
    // The 32-bit part is only skipped: the 64-bit one that follows says it all.
    const uint64_t skip = blockBytes(c, 4);
    // The order matters: skip must be known to fit before it is subtracted, or the unsigned
    // difference would wrap.
    if (skip > size - at || size - at - skip < kHeaderBytes) {
      fail(err, "truncated TZif file");
      return std::nullopt;
    }
    at += skip;
    char again = 0;
    // Overwrites c: from here on the counts are those of the 64-bit block.
    if (!readHeader(p + at, &again, &c)) {
      fail(err, "not a TZif file");
      return std::nullopt;
    }
    at += kHeaderBytes;
    timeBytes = 8;
  }
  // Must come before the vectors below are sized and the pointers are formed, since it bounds
  // c.time and c.type by the file's real length.
  if (blockBytes(c, timeBytes) > size - at) {
    fail(err, "truncated TZif file");
    return std::nullopt;
  }
  // The two indicator arrays are either absent or hold one entry per type. At least one type is
  // needed for typeOffsets[0].
  if (c.type == 0 || (c.isstd != 0 && c.isstd != c.type) || (c.isut != 0 && c.isut != c.type)) {
    fail(err, "malformed TZif file");
    return std::nullopt;
  }
  const unsigned char* times = p + at;
  // The block holds times, one type index per time, then 6-byte types. The names, leap seconds and
  // indicators after them are passed over by blockBytes.
  const unsigned char* indexes = times + uint64_t{c.time} * timeBytes;
  const unsigned char* types = indexes + c.time;
  at += blockBytes(c, timeBytes);

  ZoneRules z;
  std::vector<int64_t> typeOffsets(c.type);
  for (uint32_t i = 0; i < c.type; ++i) {
    const unsigned char* t = types + uint64_t{i} * 6;
    const int64_t utoff = static_cast<int32_t>(be32(t));
    // A type is a 4-byte offset, a summer flag and an index into the names. The last two are
    // checked but not kept.
    if (utoff < kMinOffset || utoff > kMaxOffset || t[4] > 1 || t[5] >= c.chars) {
      fail(err, "malformed TZif file");
      return std::nullopt;
    }
    typeOffsets[i] = utoff;
  }
  z.firstOffset_ = typeOffsets[0];
  z.times_.reserve(c.time);
  z.offsets_.reserve(c.time);
  for (uint32_t i = 0; i < c.time; ++i) {
    const int64_t t = timeBytes == 8 ? be64(times + uint64_t{i} * 8) : static_cast<int32_t>(be32(times + uint64_t{i} * 4));
    // Times must rise strictly, because the binary searches in OffsetAt and changesIn rely on it.
    if (indexes[i] >= c.type || (!z.times_.empty() && t <= z.times_.back())) {
      fail(err, "malformed TZif file");
      return std::nullopt;
    }
    z.times_.push_back(t);
    z.offsets_.push_back(typeOffsets[indexes[i]]);
  }

  if (v2) {
    // "\n" TZ "\n": the rule past the last transition; empty for none.
    if (at >= size || p[at] != '\n') {
      fail(err, "truncated TZif file");
      return std::nullopt;
    }
    // Searching starts after the opening newline; what follows the closing one is ignored.
    const size_t end = bytes.find('\n', at + 1);
    if (end == std::string_view::npos) {
      fail(err, "truncated TZif file");
      return std::nullopt;
    }
    const std::string_view text = bytes.substr(at + 1, end - at - 1);
    if (!text.empty()) {
      Rule r;
      if (!RuleText(text).Read(&r) || r.stdOffset < kMinOffset || r.stdOffset > kMaxOffset ||
          r.dstOffset < kMinOffset || r.dstOffset > kMaxOffset) {
        fail(err, "malformed TZif footer \"" + std::string(text) + "\"");
        return std::nullopt;
      }
      z.rule_ = r;
    }
  }
  return z;
}

// Needs rule_ to be set. For Berlin in 2024, 31 March 02:00 less 1 h and 27 October 03:00 less 2 h
// both come to 01:00 UTC. In southern zones the end falls earlier in the year than the start,
// hence the second branch.
void ZoneRules::ruleChanges(int64_t year, std::vector<Change>* out) const {
  const Rule& r = *rule_;
  // The summer starts by the standard clock and ends by the summer one.
  const int64_t start = dayOf(r.start, year) * 86400 + r.startTime - r.stdOffset;
  const int64_t end = dayOf(r.end, year) * 86400 + r.endTime - r.dstOffset;
  if (start <= end) {
    out->push_back({start, r.dstOffset});
    out->push_back({end, r.stdOffset});
  } else {
    out->push_back({end, r.stdOffset});
    out->push_back({start, r.dstOffset});
  }
}

int64_t ZoneRules::ruleOffsetAt(int64_t utc) const {
  const Rule& r = *rule_;
  if (!r.dst) return r.stdOffset;
  utc = clampTime(utc);
  const int64_t year = CivilFromUnix(utc + r.stdOffset).year;
  std::vector<Change> changes;
  // The year before is needed because its last change may still hold: in January a southern zone
  // is in the summer time that began in October. Rule times of up to 167 hours either way can also
  // carry a change into a neighbouring year.
  for (int64_t y = year - 1; y <= year + 1; ++y) ruleChanges(y, &changes);
  std::stable_sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) { return a.at < b.at; });
  int64_t offset = r.stdOffset;
  for (const Change& c : changes)
    if (c.at <= utc) offset = c.offset;
  return offset;
}

int64_t ZoneRules::OffsetAt(int64_t utc) const {
  if (times_.empty()) return rule_ ? ruleOffsetAt(utc) : firstOffset_;
  if (utc < times_.front()) return firstOffset_;
  // At the last transition itself the rule already decides, over the offset listed for it.
  if (rule_ && utc >= times_.back()) return ruleOffsetAt(utc);
  // Finds the first transition after utc, so one exactly at utc already counts. The check against
  // front() ensures there is one before it.
  const auto it = std::upper_bound(times_.begin(), times_.end(), utc);
  return offsets_[static_cast<size_t>(it - times_.begin()) - 1];
}

std::vector<ZoneRules::Change> ZoneRules::changesIn(int64_t lo, int64_t hi) const {
  std::vector<Change> raw;
  // OffsetAt rather than offsets_, so that the last transition gets the rule's offset, as every
  // other lookup gives it.
  for (auto it = std::upper_bound(times_.begin(), times_.end(), lo); it != times_.end() && *it <= hi; ++it)
    raw.push_back({*it, OffsetAt(*it)});
  if (rule_ && rule_->dst) {
    // The rule's changes count only after the last transition; earlier ones would contradict the
    // file's own list.
    const int64_t from = times_.empty() ? lo : std::max(lo, times_.back());
    if (hi > from) {
      std::vector<Change> ruled;
      const int64_t first = CivilFromUnix(from + rule_->stdOffset).year - 1;
      const int64_t last = CivilFromUnix(hi + rule_->stdOffset).year + 1;
      for (int64_t y = first; y <= last; ++y) ruleChanges(y, &ruled);
      // Stable, so changes of one moment keep year order. With "EST5EDT,0/0,J365/25" each year's
      // end meets the next year's start at 05:00 UTC on 1 January; the start stays last and summer
      // time goes on unbroken.
      std::stable_sort(ruled.begin(), ruled.end(), [](const Change& a, const Change& b) { return a.at < b.at; });
      for (const Change& c : ruled)
        if (c.at > from && c.at <= hi) raw.push_back(c);
    }
  }
  std::vector<Change> out;
  int64_t current = OffsetAt(lo);
  for (size_t i = 0; i < raw.size(); ++i) {
    if (i + 1 < raw.size() && raw[i + 1].at == raw[i].at) continue;  // the last of one moment holds
    // Drops transitions that leave the offset as it was, such as those that change only the zone's
    // name.
    if (raw[i].offset == current) continue;
    out.push_back(raw[i]);
    current = raw[i].offset;
  }
  return out;
}

int64_t ZoneRules::ToUtc(int64_t local) const {
  if (local < -kLimit || local > kLimit) return local - OffsetAt(clampTime(local));
  // Every moment whose wall clock reads `local` lies within a day or so of
  // it: each stretch of one offset there that holds local - offset gives one.
  const int64_t lo = local - kSpan, hi = local + kSpan;
  const std::vector<Change> changes = changesIn(lo, hi);
  std::optional<int64_t> best;
  int64_t begin = lo, offset = OffsetAt(lo);
  // Tests the stretch [begin, end) under the current offset, so it must run before begin and
  // offset move on. For Berlin's 02:30 on 27 October 2024, summer time gives 00:30 UTC and
  // standard time 01:30; both lie in their stretches, and the earlier is kept.
  auto consider = [&](int64_t end) {
    const int64_t at = local - offset;
    if (at >= begin && at < end && (!best || at < *best)) best = at;
  };
  for (const Change& c : changes) {
    consider(c.at);
    begin = c.at;
    offset = c.offset;
  }
  // The end is exclusive, so hi + 1 takes in hi itself.
  consider(hi + 1);
  if (best) return *best;
  // Skipped by a change forward: the moment of that change.
  int64_t before = OffsetAt(lo);
  for (const Change& c : changes) {
    // The skipped wall times run from c.at + before up to c.at + c.offset. On 31 March 2024 in
    // Berlin the change at 01:00 UTC skips 02:00 to 03:00, so 02:30 gives 01:00 UTC.
    if (c.offset > before && c.at + before <= local && local < c.at + c.offset) return c.at;
    before = c.offset;
  }
  return local - OffsetAt(local);
}

}  // namespace morvelin::sqldb
