#include "infra/metrics/slow_request.h"

#include <cstdio>
#include <exception>
#include <thread>

#include "core/gofmt.h"
#include "core/thread_start.h"
#include "infra/log/log.h"

namespace morvelin::metrics {

namespace {
const context::KeyKind kCtxKey;
constexpr double kSlowSeconds = 10;
}  // namespace

context::Key FlowKey() { return {&kCtxKey, "flow"}; }
context::Key OperationKey() { return {&kCtxKey, "operation"}; }

context::Context ContextWithOperation(const context::Context& ctx, std::string operation) {
  return ctx.WithValue(OperationKey(), Any::Of(std::move(operation)));
}

context::Context ContextWithFlow(const context::Context& ctx, std::string flow) {
  return ctx.WithValue(FlowKey(), Any::Of(std::move(flow)));
}

std::string SlowRequestLine(const context::Context& ctx, double seconds, const std::string& target) {
  std::string line = "slow request duration to " + target;
  line += context::AppendStringFromContext(ctx, context::TextKey("morvelinrequestid"), ", request ID: ");
  line += context::AppendStringFromContext(ctx, context::TextKey("morvelinaccountid"), ", account ID: ");
  line += context::AppendStringFromContext(ctx, context::TextKey("morvelinclientid"), ", client ID: ");
  line += context::AppendStringFromContext(ctx, FlowKey(), ", flow: ");
  line += context::AppendStringFromContext(ctx, OperationKey(), ", operation: ");
  line += ", took: " + V(seconds) + " seconds";
  return line;
}

void PrintIfSlow(const context::Context& ctx, std::chrono::steady_clock::time_point start,
                 const std::string& target) {
  PrintIfSlowAfter(ctx, std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start),
                   target);
}

void PrintIfSlowAfter(const context::Context& ctx, std::chrono::nanoseconds elapsed, const std::string& target) {
  auto ns = elapsed.count();
  double seconds = static_cast<double>(ns / 1000000000) + static_cast<double>(ns % 1000000000) / 1e9;
  if (seconds <= kSlowSeconds) return;
  auto print = [ctx, seconds, target] {
    try {
      log::GetLogger()->Warn(SlowRequestLine(ctx, seconds, target));
    } catch (const std::exception& e) {
      std::printf("error when printing to slow request: %s\n", e.what());
    } catch (...) {
      std::printf("error when printing to slow request: unknown fault\n");
    }
  };
  // Without a thread of its own the line is written here.
  if (auto t = StartThread(print)) {
    t->detach();
  } else {
    print();
  }
}

}  // namespace morvelin::metrics
