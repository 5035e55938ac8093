// The program's side of the PostgreSQL module's connections: the pool their
// cancels run on, which the end of the process knows of
// (routines::ExitProcess), so that a cancel neither holds a caller nor runs
// past the process's static destructors; and the lines their notices leave
// on standard error.
#include <unistd.h>

#include <string>

#include <fmt/format.h>

#include "core/strconv.h"
#include "infra/log/std_output_log.h"
#include "infra/routines/routines.h"
#include "remote/sqldb/postgres/pq_driver.h"

namespace morvelin::sqldb {

namespace {
// The most cancels on their way at once, in all, and the most waiting for
// a place (each of those gives up once it could not start within its own
// bound, in the module).
constexpr size_t kCancelPlaces = 8;
constexpr size_t kCancelsQueued = 256;
// The most of a notice's text that its line gives.
constexpr size_t kNoticeTextBytes = 512;

// One line of the program's log on standard error, which never waits for
// it: false when it was not written whole.
bool LogLine(const std::string& text) {
  return log::WriteWithoutWaiting(STDERR_FILENO, log::LinePrefix("") + "INFO: postgres: " + text + "\n");
}

// The server's text as a quoted literal, so that no line end or control
// byte of it reaches the log as itself, cut at a character's start.
std::string NoticeText(const std::string& text) {
  if (text.size() <= kNoticeTextBytes) return "the server said " + strconv::Quote(text);
  size_t cut = kNoticeTextBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return fmt::format("the server said {} (the first {} of {} bytes)", strconv::Quote(text.substr(0, cut)), cut,
                     text.size());
}
}  // namespace

const PqProgram& PqProgramSide() {
  // Never destroyed.
  static auto* pool = new routines::TaskPool("postgres statement cancels", kCancelPlaces, kCancelsQueued);
  static const PqProgram program{
      .cancels =
          [](std::function<void()> work) {
            return pool->TrySubmit(http_ex::CancelContext::Background(), "postgres cancel",
                                   [work = std::move(work)](const http_ex::CancelContext&) { work(); }) != nullptr;
          },
      .notice = [](const std::string& text) { return LogLine(NoticeText(text)); },
      .unlogged =
          [](uint64_t count) {
            LogLine(fmt::format("{} of the statement's notices {} not in the log", count, count == 1 ? "is" : "are"));
          },
  };
  return program;
}

}  // namespace morvelin::sqldb
