// The slow-call log: a call that talks to another system notes its start
// and hands it to PrintIfSlow when it ends; a call of more than 10 seconds
// gets one warning line with what the request context knows about it.
#pragma once

#include <chrono>
#include <string>

#include "infra/context/context.h"

namespace morvelin::metrics {

// The keys of this package's context values; no plain text key matches them.
context::Key FlowKey();
context::Key OperationKey();

context::Context ContextWithOperation(const context::Context& ctx, std::string operation);
context::Context ContextWithFlow(const context::Context& ctx, std::string flow);

// Returns at once. When more than 10 seconds passed since `start`, a
// background task writes the line to the process logger at warning level.
void PrintIfSlow(const context::Context& ctx, std::chrono::steady_clock::time_point start,
                 const std::string& target);

// PrintIfSlow for a call that took `elapsed`.
void PrintIfSlowAfter(const context::Context& ctx, std::chrono::nanoseconds elapsed, const std::string& target);

// The line PrintIfSlow writes for a call of `seconds`.
std::string SlowRequestLine(const context::Context& ctx, double seconds, const std::string& target);

}  // namespace morvelin::metrics
