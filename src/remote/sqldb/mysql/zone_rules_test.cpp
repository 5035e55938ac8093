// The reader of the zone database's files: the system's zones against what
// is known of their clocks and against the C library's reading of every
// zone file of the system, and files of our own for the footer's rule, the
// names it refuses and the files it refuses.
#include "remote/sqldb/mysql/zone_rules.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

namespace morvelin::sqldb {
namespace {

// Seconds since the epoch of a civil time read as UTC: a moment, or a
// wall-clock time as ToUtc takes it.
int64_t at(int y, int mo, int d, int h, int mi) {
  struct tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  return static_cast<int64_t>(timegm(&t));
}

struct Civil {
  int y, mo, d, h, mi;
  int64_t seconds() const { return at(y, mo, d, h, mi); }
};

std::optional<ZoneRules> systemZone(const std::string& name) {
  std::string err;
  auto z = ZoneRules::Load(name, &err, "/usr/share/zoneinfo");
  if (!z) ADD_FAILURE() << name << ": " << err;
  return z;
}

TEST(ZoneRules, WallClockTimesOfTheSystemZonesComeAsTheirMoments) {
  const struct {
    const char* zone;
    Civil local;
    Civil want;  // UTC
    const char* why;
  } cases[] = {
      {"Europe/Berlin", {2024, 1, 15, 13, 0}, {2024, 1, 15, 12, 0}, "winter, +01:00"},
      {"Europe/Berlin", {2024, 7, 15, 14, 0}, {2024, 7, 15, 12, 0}, "summer, +02:00"},
      {"Europe/Berlin", {2024, 3, 31, 2, 30}, {2024, 3, 31, 1, 0}, "skipped: the moment clocks go forward"},
      {"Europe/Berlin", {2024, 10, 27, 2, 30}, {2024, 10, 27, 0, 30}, "twice: the earlier, still summer"},
      {"Europe/Berlin", {2024, 10, 27, 3, 0}, {2024, 10, 27, 2, 0}, "just after the change back"},
      {"Europe/Berlin", {2024, 10, 27, 1, 59}, {2024, 10, 26, 23, 59}, "just before it"},
      // Past the last transition any file lists: the footer's rule.
      {"Europe/Berlin", {2100, 7, 1, 12, 0}, {2100, 7, 1, 10, 0}, "2100 summer"},
      {"Europe/Berlin", {2100, 1, 1, 12, 0}, {2100, 1, 1, 11, 0}, "2100 winter"},
      {"Europe/Berlin", {2100, 3, 28, 2, 30}, {2100, 3, 28, 1, 0}, "2100 skipped"},
      {"Europe/Berlin", {2100, 10, 31, 2, 30}, {2100, 10, 31, 0, 30}, "2100 twice"},
      {"America/New_York", {2024, 1, 15, 12, 0}, {2024, 1, 15, 17, 0}, "EST"},
      {"America/New_York", {2024, 7, 4, 12, 0}, {2024, 7, 4, 16, 0}, "EDT"},
      {"America/New_York", {2024, 3, 10, 2, 30}, {2024, 3, 10, 7, 0}, "skipped"},
      {"America/New_York", {2024, 11, 3, 1, 30}, {2024, 11, 3, 5, 30}, "twice: EDT's"},
      {"Asia/Kolkata", {2024, 6, 1, 12, 0}, {2024, 6, 1, 6, 30}, "+05:30"},
      {"Asia/Kolkata", {2100, 12, 1, 0, 0}, {2100, 11, 30, 18, 30}, "+05:30 still"},
      // Half an hour of summer time: +10:30, and +11:00 from October to April.
      {"Australia/Lord_Howe", {2024, 7, 1, 12, 0}, {2024, 7, 1, 1, 30}, "winter"},
      {"Australia/Lord_Howe", {2024, 1, 1, 12, 0}, {2024, 1, 1, 1, 0}, "summer"},
      {"Australia/Lord_Howe", {2024, 4, 7, 1, 45}, {2024, 4, 6, 14, 45}, "twice: the summer one"},
      {"Australia/Lord_Howe", {2024, 10, 6, 2, 15}, {2024, 10, 5, 15, 30}, "skipped"},
      {"UTC", {2024, 6, 1, 12, 0}, {2024, 6, 1, 12, 0}, "UTC"},
      {"Etc/UTC", {1970, 1, 1, 0, 0}, {1970, 1, 1, 0, 0}, "UTC's link"},
  };
  for (const auto& c : cases) {
    const auto z = systemZone(c.zone);
    ASSERT_TRUE(z);
    EXPECT_EQ(z->ToUtc(c.local.seconds()), c.want.seconds()) << c.zone << ": " << c.why;
  }
}

// The zone files of the system's folder (TZif files, not those of "right/",
// whose clocks count leap seconds as no server's does), by name.
std::vector<std::string> systemZoneNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file() || e.is_symlink()) continue;
    const std::string name = std::filesystem::relative(e.path(), dir).string();
    if (name.starts_with("right/")) continue;
    std::ifstream in(e.path(), std::ios::binary);
    char magic[4] = {};
    if (!in.read(magic, 4) || std::string_view(magic, 4) != "TZif") continue;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// In a child of its own with TZ set to the zone: at a moment about a week
// apart from 1901 to 2200 (a week and an hour, so that the moments go round
// the clock), the C library's offset (localtime_r) against OffsetAt, and
// the wall clock it reads back through ToUtc to a moment whose clock reads
// the same, the moment itself or an earlier one of a repeated hour. The
// first few differences go to `out`; the exit status says whether there
// were any.
[[noreturn]] void compareWithTheCLibrary(const std::string& dir, const std::string& name, int out) {
  setenv("TZDIR", dir.c_str(), 1);
  setenv("TZ", name.c_str(), 1);
  tzset();
  std::string err;
  const auto z = ZoneRules::Load(name, &err, dir);
  std::string report;
  int differences = 0;
  auto note = [&](const std::string& line) {
    if (++differences <= 3) report += name + ": " + line + "\n";
  };
  if (!z) note("not read: " + err);
  const int64_t last = at(2200, 1, 1, 0, 0);
  for (int64_t t = at(1901, 1, 1, 0, 0); z && t < last; t += 7 * 86400 + 3600) {
    const time_t when = static_cast<time_t>(t);
    struct tm local{};
    if (localtime_r(&when, &local) == nullptr) {
      note("localtime_r failed at " + std::to_string(t));
      continue;
    }
    const int64_t offset = z->OffsetAt(t);
    if (offset != local.tm_gmtoff) {
      note("at " + std::to_string(t) + " the C library gives " + std::to_string(local.tm_gmtoff) + ", ours " +
           std::to_string(offset));
      continue;
    }
    const int64_t wall = t + local.tm_gmtoff;
    const int64_t back = z->ToUtc(wall);
    const time_t backWhen = static_cast<time_t>(back);
    struct tm again{};
    if (back > t || localtime_r(&backWhen, &again) == nullptr || back + again.tm_gmtoff != wall)
      note("the wall clock of " + std::to_string(t) + " comes back as " + std::to_string(back));
  }
  if (::write(out, report.data(), report.size()) < 0) _exit(3);
  _exit(differences == 0 ? 0 : 1);
}

TEST(ZoneRules, EveryZoneFileReadsAsTheCLibraryReadsIt) {
  const std::string dir = "/usr/share/zoneinfo";
  const auto names = systemZoneNames(dir);
  ASSERT_GT(names.size(), 300u) << "the system's zone files (tzdata)";
  struct Child {
    pid_t pid;
    int out;
    std::string name;
  };
  std::vector<Child> running;
  std::string differences;
  size_t failed = 0;
  auto reap = [&](Child c) {
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(c.out, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    close(c.out);
    int status = 0;
    waitpid(c.pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ++failed;
      differences += text.empty() ? c.name + ": the child ended with status " + std::to_string(status) + "\n" : text;
    }
  };
  // Eight at a time: a share of the machine.
  for (const auto& name : names) {
    if (running.size() == 8) {
      reap(running.front());
      running.erase(running.begin());
    }
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      compareWithTheCLibrary(dir, name, fds[1]);
    }
    close(fds[1]);
    running.push_back({pid, fds[0], name});
  }
  for (auto& c : running) reap(c);
  EXPECT_EQ(failed, 0u) << differences;
}

TEST(ZoneRules, OffsetsAtMoments) {
  const struct {
    const char* zone;
    Civil utc;
    int64_t want;
  } cases[] = {
      {"Europe/Berlin", {2024, 1, 15, 12, 0}, 3600},
      {"Europe/Berlin", {2024, 7, 15, 12, 0}, 7200},
      {"Europe/Berlin", {2024, 10, 27, 0, 59}, 7200},
      {"Europe/Berlin", {2024, 10, 27, 1, 0}, 3600},
      {"Europe/Berlin", {2100, 7, 1, 12, 0}, 7200},
      {"America/New_York", {2024, 7, 4, 12, 0}, -4 * 3600},
      {"Asia/Kolkata", {2024, 6, 1, 0, 0}, 19800},
      {"Australia/Lord_Howe", {2024, 1, 1, 0, 0}, 39600},
      {"Australia/Lord_Howe", {2024, 7, 1, 0, 0}, 37800},
      {"UTC", {2024, 6, 1, 0, 0}, 0},
  };
  for (const auto& c : cases) {
    const auto z = systemZone(c.zone);
    ASSERT_TRUE(z);
    EXPECT_EQ(z->OffsetAt(c.utc.seconds()), c.want) << c.zone;
  }
}

// A TZif file of our own: one block of 64-bit times (after an empty 32-bit
// one) and the footer, or, for version 1, the 32-bit block alone.
struct Type {
  int32_t offset;
  bool dst;
};
void put32(std::string* s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s->push_back(static_cast<char>(v >> shift & 0xff));
}
void header(std::string* s, char version, uint32_t times, uint32_t types, uint32_t chars) {
  *s += "TZif";
  s->push_back(version);
  s->append(15, '\0');
  for (uint32_t n : {0u, 0u, 0u, times, types, chars}) put32(s, n);
}
std::string tzif(char version, const std::vector<int64_t>& times, const std::vector<uint8_t>& indexes,
                 const std::vector<Type>& types, const std::string& footer) {
  std::string s;
  const std::string chars = "ZZZ";
  auto block = [&](bool wide) {
    for (int64_t t : times) {
      if (wide) put32(&s, static_cast<uint32_t>(static_cast<uint64_t>(t) >> 32));
      put32(&s, static_cast<uint32_t>(t));
    }
    for (uint8_t i : indexes) s.push_back(static_cast<char>(i));
    for (const Type& t : types) {
      put32(&s, static_cast<uint32_t>(t.offset));
      s.push_back(t.dst ? 1 : 0);
      s.push_back(0);
    }
    s += chars;
  };
  if (version == '\0') {
    header(&s, version, static_cast<uint32_t>(times.size()), static_cast<uint32_t>(types.size()), 3);
    block(false);
    return s;
  }
  header(&s, version, 0, 1, 1);
  s.append(6, '\0');
  s.push_back('\0');
  header(&s, version, static_cast<uint32_t>(times.size()), static_cast<uint32_t>(types.size()), 3);
  block(true);
  return s + "\n" + footer + "\n";
}

struct TempDir {
  TempDir() {
    std::string tmpl = ::testing::TempDir() + "zones_XXXXXX";
    path = mkdtemp(tmpl.data()) != nullptr ? tmpl : "";
  }
  ~TempDir() {
    if (!path.empty()) std::filesystem::remove_all(path);
  }
  void write(const std::string& name, const std::string& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(path + "/" + name).parent_path());
    std::ofstream(path + "/" + name, std::ios::binary) << bytes;
  }
  std::string path;
};

// A file of no transitions whose footer alone gives the clock, as a slim
// file's does after its last transition.
TEST(ZoneRules, TheFootersRuleGivesTheClockPastTheTransitions) {
  const auto z = ZoneRules::Parse(tzif('2', {}, {}, {{3600, false}}, "CET-1CEST,M3.5.0,M10.5.0/3"), nullptr);
  ASSERT_TRUE(z);
  EXPECT_EQ(z->ToUtc(at(2024, 3, 31, 2, 30)), at(2024, 3, 31, 1, 0));
  EXPECT_EQ(z->ToUtc(at(2024, 10, 27, 2, 30)), at(2024, 10, 27, 0, 30));
  EXPECT_EQ(z->ToUtc(at(2031, 8, 1, 9, 0)), at(2031, 8, 1, 7, 0));
  EXPECT_EQ(z->OffsetAt(at(2024, 12, 1, 0, 0)), 3600);

  // A transition, then the rule; with a southern summer, quoted names and
  // rule times of their own ("<+1030>-10:30<+11>-11,M10.1.0,M4.1.0").
  const auto south = ZoneRules::Parse(tzif('3', {at(1990, 1, 1, 0, 0)}, {1}, {{36000, false}, {37800, false}},
                                           "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0"),
                                      nullptr);
  ASSERT_TRUE(south);
  EXPECT_EQ(south->OffsetAt(at(1989, 6, 1, 0, 0)), 36000) << "before the first transition: the first type";
  EXPECT_EQ(south->ToUtc(at(2024, 4, 7, 1, 45)), at(2024, 4, 6, 14, 45));
  EXPECT_EQ(south->ToUtc(at(2024, 10, 6, 2, 15)), at(2024, 10, 5, 15, 30));
  EXPECT_EQ(south->ToUtc(at(2024, 7, 1, 12, 0)), at(2024, 7, 1, 1, 30));

  // An empty footer: the last transition's offset holds on.
  const auto none = ZoneRules::Parse(tzif('2', {at(2000, 1, 1, 0, 0)}, {1}, {{0, false}, {-18000, false}}, ""),
                                     nullptr);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->ToUtc(at(2100, 7, 1, 12, 0)), at(2100, 7, 1, 17, 0));
  EXPECT_EQ(none->ToUtc(at(1999, 7, 1, 12, 0)), at(1999, 7, 1, 12, 0));

  // Version 1: the 32-bit block alone.
  const auto v1 = ZoneRules::Parse(tzif('\0', {at(2000, 1, 1, 0, 0), at(2000, 7, 1, 0, 0)}, {1, 0},
                                        {{0, false}, {3600, true}}, ""),
                                   nullptr);
  ASSERT_TRUE(v1);
  EXPECT_EQ(v1->OffsetAt(at(2000, 3, 1, 0, 0)), 3600);
  EXPECT_EQ(v1->OffsetAt(at(2000, 8, 1, 0, 0)), 0);
}

TEST(ZoneRules, NamesOutsideTheZoneFolderAreRefused) {
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  dir.write("Test/Zone", tzif('2', {}, {}, {{19800, false}}, "<+0530>-5:30"));
  dir.write("passwd", tzif('2', {}, {}, {{0, false}}, "UTC0"));
  std::filesystem::create_symlink("Test/Zone", dir.path + "/Link");
  std::string err;
  ASSERT_TRUE(ZoneRules::Load("Test/Zone", &err, dir.path)) << err;
  EXPECT_TRUE(ZoneRules::Load("Link", &err, dir.path)) << "zone folders link names to others: " << err;
  EXPECT_EQ(ZoneRules::Load("Test/Zone", &err, dir.path)->OffsetAt(0), 19800);

  for (const char* name : {"../etc/passwd", "/etc/passwd", "Test/../passwd", "Test/./Zone", "./passwd", "Test//Zone",
                           "Test/Zone/", "", "Test/Zone\n", "Test\\Zone", "Test/Zo ne", "Test/Zone;"}) {
    err.clear();
    EXPECT_FALSE(ZoneRules::Load(name, &err, dir.path)) << name;
    EXPECT_EQ(err, "invalid time zone name \"" + std::string(name) + "\"");
  }
  // Links that lead out of the folder, as "localtime" does to the machine's
  // own clock, name no zone of it, whatever file they reach.
  std::filesystem::create_symlink(dir.path + "/Test/Zone", dir.path + "/Absolute");
  std::filesystem::create_symlink("../" + std::filesystem::path(dir.path).filename().string() + "/Test/Zone",
                                  dir.path + "/Escaping");
  for (const char* name : {"Absolute", "Escaping"}) {
    err.clear();
    EXPECT_FALSE(ZoneRules::Load(name, &err, dir.path)) << name;
    EXPECT_EQ(err, "unknown time zone \"" + std::string(name) + "\"");
  }
  EXPECT_FALSE(ZoneRules::Load("Test", &err, dir.path)) << "a folder";
  EXPECT_FALSE(ZoneRules::Load("Nowhere", &err, dir.path));
  EXPECT_EQ(err, "unknown time zone \"Nowhere\"");
  EXPECT_FALSE(ZoneRules::Load("Test/Zone", &err, dir.path + "/none"));
}

TEST(ZoneRules, TzdirNamesTheZoneFolder) {
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  dir.write("Europe/Berlin", tzif('2', {}, {}, {{-3600, false}}, "<-01>1"));
  const char* old = getenv("TZDIR");
  const std::string saved = old != nullptr ? old : "";
  setenv("TZDIR", dir.path.c_str(), 1);
  std::string err;
  auto z = ZoneRules::Load("Europe/Berlin", &err);
  if (old != nullptr) setenv("TZDIR", saved.c_str(), 1);
  else unsetenv("TZDIR");
  ASSERT_TRUE(z) << err;
  EXPECT_EQ(z->OffsetAt(0), -3600);
}

TEST(ZoneRules, FilesTooLongOrCutShortOrMalformedAreRefused) {
  std::string berlin;
  {
    std::ifstream in("/usr/share/zoneinfo/Europe/Berlin", std::ios::binary);
    berlin.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_GT(berlin.size(), 100u);
  ASSERT_TRUE(ZoneRules::Parse(berlin, nullptr));
  // Cut anywhere, in either header, block or the footer.
  for (size_t len : {size_t{0}, size_t{3}, size_t{43}, size_t{44}, size_t{60}, berlin.size() / 2,
                     berlin.size() - 30, berlin.size() - 1}) {
    std::string err;
    EXPECT_FALSE(ZoneRules::Parse(berlin.substr(0, len), &err)) << len;
    EXPECT_FALSE(err.empty()) << len;
  }

  const std::string good = tzif('2', {at(2000, 1, 1, 0, 0)}, {0}, {{3600, false}}, "CET-1");
  ASSERT_TRUE(ZoneRules::Parse(good, nullptr));
  auto withCount = [&](size_t pos, uint32_t v) {
    std::string s = good;
    std::string n;
    put32(&n, v);
    s.replace(pos, 4, n);
    return s;
  };
  // The 64-bit block's header: after the first header and its block of one
  // type (6 bytes) and one character. Its counts start at byte 20.
  const size_t second = 44 + 6 + 1;
  const struct {
    std::string bytes;
    const char* why;
  } bad[] = {
      {"TZjf" + good.substr(4), "no TZif magic"},
      {withCount(second + 32, 0xffffffffu), "more transitions than bytes"},
      {withCount(second + 36, 200), "more types than bytes"},
      {withCount(second + 36, 0), "no type"},
      {withCount(40, 0x7fffffffu), "a 32-bit block longer than the file"},
      {tzif('2', {at(2000, 1, 1, 0, 0)}, {3}, {{3600, false}}, "CET-1"), "a transition to a type there is not"},
      {tzif('2', {at(2001, 1, 1, 0, 0), at(2000, 1, 1, 0, 0)}, {0, 0}, {{3600, false}}, "CET-1"),
       "transitions out of order"},
      {tzif('2', {}, {}, {{200000, false}}, ""), "an offset of more than a day"},
      {tzif('2', {}, {}, {{3600, false}}, "CET-1CEST"), "a summer zone without its days"},
      {tzif('2', {}, {}, {{3600, false}}, "CET-1CEST,M13.5.0,M10.5.0/3"), "month 13"},
      {tzif('2', {}, {}, {{3600, false}}, "C-1"), "a name too short"},
      {tzif('2', {}, {}, {{3600, false}}, "CET-1 "), "text after the rule"},
  };
  for (const auto& c : bad) {
    std::string err;
    EXPECT_FALSE(ZoneRules::Parse(c.bytes, &err)) << c.why;
    EXPECT_FALSE(err.empty()) << c.why;
  }

  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  dir.write("Big", good + std::string(ZoneRules::kMaxFileBytes, '\n'));
  std::string err;
  EXPECT_FALSE(ZoneRules::Load("Big", &err, dir.path)) << "over 1 MiB";
  EXPECT_EQ(err, "time zone \"Big\" is no zone file");
}

}  // namespace
}  // namespace morvelin::sqldb
