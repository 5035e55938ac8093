/*
 * Runs a conversation with a model until it answers without calling a function, executing the
 * calls it makes in between. Run returns the answer directly, while RunStream runs the same loop
 * on a detached thread and reports through an EventQueue. Messages of a run are collected apart
 * from the shared Memory and stored there only once the final answer exists, so a failed run
 * leaves no partial turn behind.
 */
#include "llm/agent.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/thread_start.h"

namespace morvelin::llm::agent {

// The oldest messages go first: with a maximum of 3, adding a fourth drops the first. A maximum of
// 0 keeps nothing.
void Memory::Add(Message m) {
  std::lock_guard lock(mu_);
  msgs_.push_back(std::move(m));
  while (msgs_.size() > max_) msgs_.pop_front();
}

// Returns a copy made under the lock, so the caller can read it while other runs add messages.
std::vector<Message> Memory::Messages() const {
  std::lock_guard lock(mu_);
  return {msgs_.begin(), msgs_.end()};
}

void EventQueue::Push(Event e) {
  {
    std::lock_guard lock(mu_);
    // Events pushed after Close are dropped silently, so a reader that has seen the end never gets
    // a late one.
    if (closed_) return;
    events_.push_back(std::move(e));
  }
  cv_.notify_all();
}

// Closing discards nothing: events already queued can still be read. All waiting readers are
// woken, since each has to notice the end.
void EventQueue::Close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  cv_.notify_all();
}

std::optional<Event> EventQueue::Next(Duration wait, bool* timedOut) {
  std::unique_lock lock(mu_);
  *timedOut = false;
  // The predicate is checked before waiting and after each wake-up, so an event pushed earlier is
  // not missed and a spurious wake-up does not end the wait.
  const bool ready = cv_.wait_for(lock, std::chrono::nanoseconds(wait.ns), [&] { return !events_.empty() || closed_; });
  if (!ready) {
    *timedOut = true;
    return std::nullopt;
  }
  // Ready but empty means closed and read out; *timedOut stays false, which tells the end from a
  // timeout.
  if (events_.empty()) return std::nullopt;
  Event e = std::move(events_.front());
  events_.pop_front();
  return e;
}

Result<std::shared_ptr<Agent>> New(Options o) {
  if (!o.Model) return Fail("agent needs a model");
  if (o.MaxIterations <= 0) o.MaxIterations = kDefaultMaxIterations;
  return std::make_shared<Agent>(std::move(o));
}

Result<std::string> Agent::loop(const RunContext& ctx, const std::string& prompt, EventQueue* events) {
  // The functions of this run: its own and those of its MCP servers.
  std::vector<std::shared_ptr<Tool>> tools = o_.Tools;
  auto addServer = [&](const std::shared_ptr<MCPServer>& s) -> Result<void> {
    MORVELIN_TRY(more, s->Tools(ctx));
    tools.insert(tools.end(), more.begin(), more.end());
    return {};
  };
  // The agent's own functions stay in front. The search by name below takes the first match, so on
  // equal names the agent's own function is the one executed.
  for (const auto& s : o_.MCPServers) MORVELIN_TRY_VOID(addServer(s));
  for (const auto& lazy : o_.LazyMCPConfigs) {
    if (!lazy.Connect) continue;
    MORVELIN_TRY(s, lazy.Connect(ctx));
    if (s) MORVELIN_TRY_VOID(addServer(s));
  }
  ModelRequest req;
  req.SystemPrompt = o_.SystemPrompt;
  req.Settings = o_.Settings;
  req.Format = o_.Format;
  for (const auto& t : tools) req.Functions.push_back({t->Name(), t->Description(), t->Parameters()});
  if (o_.Memory) req.Messages = o_.Memory->Messages();
  // Kept apart from req.Messages, which holds the remembered history as it was when the run began.
  std::vector<Message> turn{{.Role = "user", .Content = prompt}};
  // Such a client loops by itself, so a reader of the queue gets the answer as one content event
  // and no tool events from here. Without functions the normal loop is used.
  if (o_.Model->RunsTools() && !tools.empty()) {
    ModelRequest r = req;
    r.Messages.insert(r.Messages.end(), turn.begin(), turn.end());
    MORVELIN_TRY(reply, o_.Model->GenerateWithTools(ctx, r, tools, o_.MaxIterations));
    if (events != nullptr) events->Push({.Type = "content", .Content = reply.Content});
    if (o_.Memory) {
      o_.Memory->Add(turn.front());
      o_.Memory->Add({.Role = "assistant", .Content = reply.Content});
    }
    return reply.Content;
  }

  // Each pass asks the model once. Cancellation is checked between passes, so nothing new is asked
  // after it.
  for (int i = 0; i < o_.MaxIterations; ++i) {
    if (auto err = ctx.Cancel.Err()) return Fail(*err);
    ModelRequest r = req;
    r.Messages.insert(r.Messages.end(), turn.begin(), turn.end());
    Result<ModelReply> reply = events != nullptr
                                   ? o_.Model->GenerateStream(ctx, r,
                                                              [&](std::string_view t) {
                                                                events->Push({.Type = "content", .Content = std::string(t)});
                                                              })
                                   : o_.Model->Generate(ctx, r);
    if (!reply) return Fail(reply.error());
    if (reply->ToolCalls.empty()) {
      if (o_.Memory) {
        // The whole turn is stored, including calls and tool results, with the answer last.
        for (auto& m : turn) o_.Memory->Add(m);
        o_.Memory->Add({.Role = "assistant", .Content = reply->Content});
      }
      return reply->Content;
    }
    // The assistant message with its calls must precede the tool messages, whose ToolCallID refers
    // back to them.
    turn.push_back({.Role = "assistant", .Content = reply->Content, .ToolCalls = reply->ToolCalls});
    for (const auto& call : reply->ToolCalls) {
      if (events != nullptr) events->Push({.Type = "tool_call", .Content = call.Name});
      std::string result;
      auto it = std::find_if(tools.begin(), tools.end(), [&](const auto& t) { return t->Name() == call.Name; });
      // An unknown function or a failed one does not end the run: the error text becomes the tool
      // result, so the model can correct itself in the next pass.
      if (it == tools.end()) {
        result = "error: unknown function " + call.Name;
      } else if (auto out = (*it)->Execute(ctx, call.Arguments.empty() ? "{}" : call.Arguments); out) {
        result = *out;
      } else {
        result = "error: " + out.error().Message();
      }
      if (events != nullptr) events->Push({.Type = "tool_result", .Content = result});
      turn.push_back({.Role = "tool", .Content = result, .ToolCallID = call.ID, .ToolName = call.Name});
    }
  }
  return Fail("agent stopped after {} iterations without a final answer", o_.MaxIterations);
}

Result<std::string> Agent::Run(const RunContext& ctx, const std::string& prompt) { return loop(ctx, prompt, nullptr); }

Result<std::shared_ptr<EventQueue>> Agent::RunStream(const RunContext& ctx, const std::string& prompt) {
  auto q = std::make_shared<EventQueue>();
  // The thread gets an Agent of its own with copied options, so the caller may release this one.
  // Memory, model and tools are still shared through their pointers.
  auto self = std::make_shared<Agent>(o_);
  auto t = StartThread([self, q, ctx, prompt] {
    auto out = self->loop(ctx, prompt, q.get());
    if (!out) {
      q->Push({.Type = "error", .Err = out.error()});
    } else {
      q->Push({.Type = "done"});
    }
    // Closing comes after the final "done" or "error" event; the other way round, Push would drop
    // that event.
    q->Close();
  });
  if (!t) return Fail(Error(t.error()));
  t->detach();
  return q;
}

}  // namespace morvelin::llm::agent
