// The program's side of the PostgreSQL module's connections: the line their
// cancels wait on and the pool they run on, which the end of the process
// knows of (routines::ExitProcess), so that a cancel neither holds a caller
// nor runs past the process's static destructors; and the lines their
// notices, and their cancels that were not sent, leave on standard error.
#include <unistd.h>

#include <string>

#include <fmt/format.h>

#include "core/received_text.h"
#include "core/strconv.h"
#include "infra/log/std_output_log.h"
#include "remote/sqldb/postgres/cancel_line.h"
#include "remote/sqldb/postgres/pq_driver.h"

namespace morvelin::sqldb {

namespace {
// The most cancels on their way at once, in all (a child each, on a stack
// of 64 KiB, and a thread), and to one server; the most waiting for a
// place (each of those gives up once it could not start within its own
// bound, given by the module); and the most that go on to the server's
// close after giving their place back.
constexpr CancelLine::Limits kCancelLimits{.places = 64, .perServer = 2, .waiting = 256, .lingering = 64};
// The most of a notice's text that its line gives, and of why a cancel was
// not sent.
constexpr size_t kNoticeTextBytes = 512;
constexpr size_t kWhyBytes = 512;

// One line of the program's log, made now.
std::string Line(const std::string& level, const std::string& text) {
  return log::LinePrefix("") + level + ": postgres: " + text + "\n";
}

// One line of the program's log on standard error, which never waits for
// it: false when it was not written whole.
bool LogLine(const std::string& level, const std::string& text) {
  return log::WriteWithoutWaiting(STDERR_FILENO, Line(level, text));
}

// `text` as a quoted literal, so that no line end, control byte or byte
// that is no character of it reaches the log as itself, cut to `most`
// bytes at a character's start, the cut told.
std::string QuotedText(const std::string& text, size_t most) {
  if (text.size() <= most) return strconv::Quote(text);
  const size_t cut = CharacterCut(text, most);
  return fmt::format("{} (the first {} of {} bytes)", strconv::Quote(text.substr(0, cut)), cut, text.size());
}

// Why a cancel was not sent, as its line gives it: quoted as the server's
// notices are (a socket's path and libpq's text are among it).
std::string WhyText(const std::string& why) { return QuotedText(why, kWhyBytes); }

// The line that tells how many lines of cancels not sent standard error
// had no room for.
std::string ToldCancelLines(size_t dropped) {
  return Line("WARN", dropped == 1 ? std::string("dropped 1 line of a cancel not sent: standard error had no room for it")
                                   : fmt::format("dropped {} lines of cancels not sent: standard error had no room "
                                                 "for them",
                                                 dropped));
}

// The lines of cancels not sent on standard error, each dropped one counted.
constinit log::CountedLines cancelLines(STDERR_FILENO, ToldCancelLines);

void CancelNotSent(const std::string& why) {
  cancelLines.Write(Line("WARN", "the statement's cancel was not sent: " + WhyText(why)));
}

// The server's text, quoted.
std::string NoticeText(const std::string& text) { return "the server said " + QuotedText(text, kNoticeTextBytes); }
}  // namespace

const PqProgram& PqProgramSide() {
  // Never destroyed.
  static auto* line = new CancelLine("postgres statement cancels", kCancelLimits, CancelNotSent);
  static const PqProgram program{
      .cancels =
          [](const std::vector<std::string>& servers, std::chrono::steady_clock::time_point startBy,
             PqCancelWork work) {
            line->Submit(servers, startBy, [work = std::move(work)](CancelLine::Place* place) {
              // The module's view of the line's place.
              struct Lent final : PqCancelPlace {
                CancelLine::Place* place;
                explicit Lent(CancelLine::Place* p) : place(p) {}
                bool Release() override { return place->Release(); }
              };
              if (place == nullptr) return work(nullptr);
              Lent lent(place);
              work(&lent);
            });
          },
      .notice = [](const std::string& text) { return LogLine("INFO", NoticeText(text)); },
      .unlogged =
          [](uint64_t count) {
            LogLine("INFO", fmt::format("{} of the statement's notices {} not in the log", count,
                                        count == 1 ? "is" : "are"));
          },
      .cancelNotSent = CancelNotSent,
  };
  return program;
}

}  // namespace morvelin::sqldb
