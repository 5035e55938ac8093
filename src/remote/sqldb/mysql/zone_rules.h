// The rules of a zone of the system's zone database: its TZif file under
// $TZDIR (or /usr/share/zoneinfo), read by us, so that the MySQL module
// needs no library beyond the C++ run-time for it. Standard library and
// libc only: it is built into the driver module.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvelin::sqldb {

class ZoneRules {
 public:
  // The zone of that name ("Europe/Berlin") in `dir`, or, when `dir` is
  // empty, in $TZDIR or /usr/share/zoneinfo. A name is letters, digits and
  // "_+-/" only, never absolute nor with an empty, "." or ".." part; the
  // file, reached beneath the folder only (a link may lead to another
  // zone of the folder, never out of it), is a regular one of at most
  // kMaxFileBytes. Null with *err set
  // otherwise, or when the file is no TZif file this reads.
  static std::optional<ZoneRules> Load(std::string_view name, std::string* err, const std::string& dir = "");
  // The rules of the bytes of a TZif file (version 1, or the 64-bit part
  // and the rule of the footer of version 2 and later).
  static std::optional<ZoneRules> Parse(std::string_view bytes, std::string* err);

  static constexpr size_t kMaxFileBytes = 1 << 20;

  // The zone's offset east of UTC in seconds at a moment (seconds since the
  // epoch, UTC).
  int64_t OffsetAt(int64_t utc) const;
  // The moment of a wall-clock time of the zone written as seconds since
  // the epoch: the earlier of two that a change of offset makes the same,
  // and for a time that a change skips, the moment of that change.
  int64_t ToUtc(int64_t local) const;

  // A day of the year as the footer's rule names it.
  struct Day {
    enum Kind { Julian, ZeroBased, MonthWeekDay } kind = MonthWeekDay;
    int n = 0;                        // Julian: 1..365; ZeroBased: 0..365
    int month = 1, week = 1, wday = 0;  // MonthWeekDay
  };
  // The footer's rule: a standard offset and, with `dst`, the summer one
  // with the days and local times it starts and ends on.
  struct Rule {
    int64_t stdOffset = 0;  // east of UTC
    bool dst = false;
    int64_t dstOffset = 0;
    Day start, end;
    int64_t startTime = 7200, endTime = 7200;  // seconds after local midnight
  };

 private:
  struct Change {
    int64_t at;      // UTC
    int64_t offset;  // from then on
  };
  // The offset the footer's rule gives at a moment.
  int64_t ruleOffsetAt(int64_t utc) const;
  // The rule's changes of a year, in order.
  void ruleChanges(int64_t year, std::vector<Change>* out) const;
  // The changes of offset in (lo, hi], in order, each to another offset than
  // the one before it.
  std::vector<Change> changesIn(int64_t lo, int64_t hi) const;

  std::vector<int64_t> times_;     // the transitions, ascending
  std::vector<int64_t> offsets_;   // the offset each transition starts
  int64_t firstOffset_ = 0;        // before the first transition
  std::optional<Rule> rule_;       // after the last one
};

}  // namespace morvelin::sqldb
