#include "targets/mongodb_session.h"

#include <cstdlib>

#include "core/child_environment.h"
#include "infra/plugin/plugin.h"
#include "remote/common/dial.h"
#include "remote/sqldb/db.h"

extern "C" __attribute__((weak)) morvelin::targets::mongo::Driver* morvelin_mongo_driver_v1();

namespace morvelin::targets::mongo {

namespace {

// The driver's library keeps counters of its own in a shared memory file
// that it removes only at a usual end of the process (one that ends
// otherwise leaves it in /dev/shm), unless its environment says to keep them
// in its memory; it reads that when it is loaded, and has no other setting
// for it. The variable is set as the process starts, before any thread
// could be reading the environment while it changes, for the program's own
// driver alone (the programs it starts get the environment as the user
// gave it: child_environment.h).
__attribute__((constructor(101))) void countersInMemory() {
  (void)child_env::SetForOwnLibraries("MONGOC_DISABLE_SHM", "1", false);
}

// The driver, from its module.
Result<Driver*> driver() {
  static plugin::Module mod("morvelin_mongo", "morvelin_mongo_driver_v1",
                            reinterpret_cast<void*>(&morvelin_mongo_driver_v1),
                            {MORVELIN_MONGO_FOREIGN_FIRST});
  MORVELIN_TRY(sym, mod.Symbol());
  return reinterpret_cast<decltype(&morvelin_mongo_driver_v1)>(sym)();
}

// What failed: the context's own error once it ended first.
Error errorOf(const http_ex::CancelContext& ctx, const Failure& f) {
  if (f.ended) return ctx.Err().value_or(http_ex::ErrCanceled());
  return Error(f.message);
}

int dial(const std::string& host, uint16_t port, int timeoutMs, std::string* err) {
  auto fd = remote::DialTcp(host, std::to_string(port), Milliseconds(timeoutMs));
  if (!fd) {
    *err = fd.error().Message();
    return -1;
  }
  return *fd;
}

class ContextGuard : public Client::Guard {
 public:
  ContextGuard(DriverClient* client, const http_ex::CancelContext& ctx)
      : ctx_(sqldb::StatementContextOf(ctx)), watch_(client->Watch(ctx_)) {}
  std::string Refused() const { return watch_->Refused(); }

 private:
  sqldb::StatementContext ctx_;  // outlives the watch
  std::unique_ptr<DriverWatch> watch_;
};

}  // namespace

Result<Doc> RoundTrip(const Doc& doc) {
  MORVELIN_TRY(d, driver());
  Doc out;
  std::string err;
  if (!d->RoundTrip(doc, &out, &err)) return Fail(Error(err));
  return out;
}

Result<std::unique_ptr<Client>> Client::New(const std::string& uri) {
  MORVELIN_TRY(d, driver());
  std::string err;
  auto c = d->NewClient(uri, dial, &err);
  if (c == nullptr) return Fail(Error(err));
  return std::unique_ptr<Client>(new Client(std::move(c)));
}

Client::~Client() { Close(); }

void Client::Close() {
  if (d_) d_->Close();
}

Result<std::unique_ptr<Client::Guard>> Client::Watch(const http_ex::CancelContext& ctx) {
  auto guard = std::make_unique<ContextGuard>(d_.get(), ctx);
  // Nothing would end the operation with the context: it does not run.
  if (std::string why = guard->Refused(); !why.empty()) return Fail(Error(std::move(why)));
  return std::unique_ptr<Client::Guard>(std::move(guard));
}

Result<Doc> Client::Command(const http_ex::CancelContext& ctx, const std::string& database, const Doc& command) {
  Doc reply;
  Failure f;
  if (!d_->Command(sqldb::StatementContextOf(ctx), database, command, false, &reply, &f)) return Fail(errorOf(ctx, f));
  return reply;
}

Result<Doc> Client::ReadCommand(const http_ex::CancelContext& ctx, const std::string& database, const Doc& command) {
  Doc reply;
  Failure f;
  if (!d_->Command(sqldb::StatementContextOf(ctx), database, command, true, &reply, &f)) return Fail(errorOf(ctx, f));
  return reply;
}

Result<Cursor> Client::Find(const http_ex::CancelContext& ctx, const std::string& database,
                            const std::string& collection, const Doc& filter) {
  Failure f;
  auto c = d_->Find(sqldb::StatementContextOf(ctx), database, collection, filter, &f);
  if (c == nullptr) return Fail(errorOf(ctx, f));
  return Cursor(std::move(c));
}

Result<Cursor> Client::Aggregate(const http_ex::CancelContext& ctx, const std::string& database,
                                 const std::string& collection, const Doc& pipeline) {
  Failure f;
  auto c = d_->Aggregate(sqldb::StatementContextOf(ctx), database, collection, pipeline, &f);
  if (c == nullptr) return Fail(errorOf(ctx, f));
  return Cursor(std::move(c));
}

Result<Cursor> Client::ListCollections(const http_ex::CancelContext& ctx, const std::string& database) {
  Failure f;
  auto c = d_->ListCollections(sqldb::StatementContextOf(ctx), database, &f);
  if (c == nullptr) return Fail(errorOf(ctx, f));
  return Cursor(std::move(c));
}

Result<int64_t> Client::CountDocuments(const http_ex::CancelContext& ctx, const std::string& database,
                                       const std::string& collection, const Doc& filter) {
  int64_t n = 0;
  Failure f;
  if (!d_->CountDocuments(sqldb::StatementContextOf(ctx), database, collection, filter, &n, &f)) {
    return Fail(errorOf(ctx, f));
  }
  return n;
}

Cursor::Cursor(Cursor&& o) noexcept : c_(std::move(o.c_)), opened_(o.opened_) {}

Cursor::~Cursor() { Close(); }

Result<std::optional<Doc>> Cursor::Next(const http_ex::CancelContext& ctx) {
  if (!c_) return std::optional<Doc>();
  std::optional<Doc> doc;
  Failure f;
  if (!c_->Next(sqldb::StatementContextOf(ctx), &doc, &f)) return Fail(errorOf(ctx, f));
  opened_ = c_->Opened();
  return doc;
}

void Cursor::Close() { c_.reset(); }

}  // namespace morvelin::targets::mongo
