// The program's side of the PostgreSQL module's cancels: the pool they run
// on, which the end of the process knows of (routines::ExitProcess), so
// that a cancel that hangs on a route that drops packets neither holds a
// caller nor runs past the process's static destructors.
#include "infra/routines/routines.h"
#include "remote/sqldb/postgres/pq_driver.h"

namespace morvelin::sqldb {

namespace {
// The most cancels on their way at once, in all; none waits for a place.
constexpr size_t kCancelThreads = 8;
}  // namespace

const PqAside& PqCancelsAside() {
  static auto* pool = new routines::TaskPool("postgres statement cancels", kCancelThreads, 0);  // never destroyed
  static const PqAside aside = [](std::function<void()> work) {
    return pool->TrySubmit(http_ex::CancelContext::Background(), "postgres cancel",
                           [work = std::move(work)](const http_ex::CancelContext&) { work(); }) != nullptr;
  };
  return aside;
}

}  // namespace morvelin::sqldb
