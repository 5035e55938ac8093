// A relayed reply nested as deep as the program reads, on a main stack of
// 1 MiB, through each road that walks it: the reply parsed into a record,
// its %v in a message and in the printed lines, its indented print and the
// record a failed command keeps. Nothing ends by a signal; a message quotes
// the reply cut; what is printed is a small multiple of the reply's size.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "gateway_road.h"

namespace morvelin::e2e {
namespace {

class DeepReply : public GatewayConfig {
 protected:
  // The command relayed to the fake gateway, on a main stack of 1 MiB.
  ProcessResult RelayedOnSmallStack(const std::vector<std::string>& command) {
    auto opts = Options();
    std::erase(opts.unsetEnv, std::string("MORVELIN_GATEWAY_URL"));
    opts.env["MORVELIN_GATEWAY_URL"] = gw_->BaseUrl();
    std::vector<std::string> args = {"-c", "ulimit -s 1024 && exec \"$0\" \"$@\"", MorvelinBinary()};
    args.insert(args.end(), command.begin(), command.end());
    return RunProcess("/bin/sh", args, opts);
  }
};

// `levels` lists, each the only value of the one around it.
std::string Lists(size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

const std::string kUidToken = "u-" + std::string(60, 'S');
const std::string kNewToken = "u-" + std::string(60, 'T');

TEST_F(DeepReply, EveryRoadHoldsAReplyNestedAsDeepAsTheProgramReadsOnASmallStack) {
  // The reply's object and its response's levels: 9,999 in all.
  const std::string deep = Lists(9998);
  // Its %v, as a message quotes it: the first 1 KiB and its size.
  const std::string deepCut = std::string(1024, '[') + "... (" + std::to_string(deep.size()) + " bytes)";
  const std::string longText(100000, 'x');
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string status, response;  // the reply's; the response as JSON
    int exitCode;
    std::string out;     // exactly, unless `outAtMost` is set
    size_t outAtMost;    // bytes, where the output is not pinned
    std::string err;     // a part of standard error
  };
  const std::vector<Case> cases = {
      // The lines of a reply whose first holds no text: the message quotes
      // the response cut; the kept record prints indented, bounded.
      {"uid-rotate-token, a deep list", {"uid-rotate-token", "--uid-token", kUidToken}, "success", deep, 1, "",
       70 * deep.size(), deepCut},
      {"uid-rotate-token, lines after a deep one",
       {"uid-rotate-token", "--uid-token", kUidToken},
       "success",
       "[\"ROTATED TOKEN: [" + kNewToken + "]\"," + Lists(9997) + "]",
       1,
       "",
       70 * deep.size(),
       "[ROTATED TOKEN: [" + kNewToken + "] " + std::string(1024 - 19 - kNewToken.size(), '[') + "... ("},
      // The record read from an object with a deep member.
      {"uid-rotate-token, a deep member",
       {"uid-rotate-token", "--uid-token", kUidToken},
       "success",
       R"({"token":")" + kNewToken + R"(","deep":)" + Lists(9997) + "}",
       0,
       "ROTATED TOKEN: [" + kNewToken + "]\n",
       0,
       ""},
      // Printed indented: deeper levels compact on their holder's line.
      {"--json", {"list-roles", "--json"}, "success", deep, 0, "", 70 * deep.size(), ""},
      // A list's lines, each element's %v.
      {"the lines of a reply", {"list-roles"}, "success", "[" + Lists(9997) + "]", 0, Lists(9997) + "\n", 0, ""},
      // A failure's lines are its message, cut past 16 KiB.
      {"a failure's lines",
       {"list-roles"},
       "failure",
       "[\"first\"," + Lists(9997) + "]",
       1,
       "",
       0,
       "first\n" + std::string(9997, '[') + std::string(16384 - 6 - 9997, ']') + "... (" +
           std::to_string(6 + 2 * 9997) + " bytes)"},
      // The gateway's login failing: the message quotes the response cut.
      {"a relayed login", {"auth", "--access-id", "p-deep", "--access-key", "k"}, "failure", deep, 1, "", 0, deepCut},
      // A KMIP client's reply neither an object nor its lines: the message
      // quotes it cut; the kept record prints indented, bounded.
      {"kmip-create-client", {"kmip-create-client", "-n", "c"}, "success", deep, 1, "", 70 * deep.size(), deepCut},
      {"a failure's text",
       {"list-roles"},
       "failure",
       "\"" + longText + "\"",
       1,
       "",
       0,
       "error: unexpected output format.\n output:\n \"" + std::string(16383, 'x') + "... (100003 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string reply =
        R"({"status":")" + c.status + R"(","command":"c","response":)" + c.response + R"(,"token":""})";
    gw_->SetRelay([reply](const AnyMap&) { return fake::Reply::Json(200, reply); });
    auto r = RelayedOnSmallStack(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err.substr(0, 2000) << "\n" << r.out.substr(0, 300);
    if (c.outAtMost == 0) {
      EXPECT_EQ(r.out, c.out) << r.out.substr(0, 300);
    } else {
      EXPECT_LT(r.out.size(), c.outAtMost);
      // Printed whole: every list opened is closed.
      EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '['), std::count(r.out.begin(), r.out.end(), ']'));
      EXPECT_TRUE(r.out.starts_with("[\n  ")) << r.out.substr(0, 100);
    }
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err.substr(0, 200) << " ... " << r.err.substr(r.err.size() - std::min<size_t>(r.err.size(), 200));
    EXPECT_LT(r.err.size(), size_t{20} << 10);
  }
}

#ifdef MORVELIN_E2E_SIZED_STACK_COUNT_SHIM
// `width` zeros within `levels` lists, and its %v (blanks for commas).
std::pair<std::string, std::string> WideWithin(size_t levels, size_t width) {
  std::string text, v;
  text.reserve(2 * width + 2 * levels);
  text.append(levels, '[');
  v = text;
  for (size_t i = 0; i < width; ++i) {
    if (i > 0) {
      text.push_back(',');
      v.push_back(' ');
    }
    text.push_back('0');
    v.push_back('0');
  }
  text.append(levels, ']');
  v.append(levels, ']');
  return {text, v};
}

// A relayed reply wide where the program's walks of it go on to a sized
// stack (20, 32 and 64 lists deep, 20,000 and 200,000 zeros in the
// innermost): the command reads it, quotes it cut in its message and prints
// the record it keeps, on a main stack of 1 MiB, and starts at most one
// thread of a sized stack for all of it (counted by the program's hook in a
// preloaded library). The times are bench/deep_reply_bench's.
TEST_F(DeepReply, AWideReplyStartsAtMostOneThreadOfASizedStack) {
  for (const size_t levels : {size_t{20}, size_t{32}, size_t{64}}) {
    for (const size_t width : {size_t{20000}, size_t{200000}}) {
      SCOPED_TRACE(std::to_string(levels) + " levels, " + std::to_string(width) + " wide");
      const auto [response, v] = WideWithin(levels, width);
      const std::string reply =
          R"({"status":"success","command":"c","response":)" + response + R"(,"token":""})";
      gw_->SetRelay([reply](const AnyMap&) { return fake::Reply::Json(200, reply); });
      const std::string counted = home_.path() + "/sized-stacks";
      std::filesystem::remove(counted);
      auto opts = Options();
      std::erase(opts.unsetEnv, std::string("MORVELIN_GATEWAY_URL"));
      opts.env["MORVELIN_GATEWAY_URL"] = gw_->BaseUrl();
      opts.env["MV_PRELOAD"] = fake::PreloadAfterSanitizerRuntime(MORVELIN_E2E_SIZED_STACK_COUNT_SHIM);
      opts.env["MORVELIN_TEST_SIZED_STACKS"] = counted;
      opts.timeoutSeconds = 120;
      auto r = RunProcess("/bin/sh",
                          {"-c", "ulimit -s 1024 && export LD_PRELOAD=\"$MV_PRELOAD\" && exec \"$0\" \"$@\"",
                           MorvelinBinary(), "uid-rotate-token", "--uid-token", kUidToken},
                          opts);
      EXPECT_EQ(r.exitCode, 1) << r.err.substr(0, 2000);
      const std::string quote = v.substr(0, 1024) + "... (" + std::to_string(v.size()) + " bytes)";
      EXPECT_NE(r.err.find(quote), std::string::npos) << r.err.substr(0, 1200);
      EXPECT_LT(r.err.size(), size_t{20} << 10);
      EXPECT_LT(r.out.size(), 70 * reply.size());
      EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '['), std::count(r.out.begin(), r.out.end(), ']'));
      const size_t started = std::filesystem::exists(counted) ? std::filesystem::file_size(counted) : 0;
      EXPECT_LE(started, size_t{1});
      // 64 levels cross on every build: the count is seen.
      if (levels == 64) {
        EXPECT_EQ(started, size_t{1});
      }
    }
  }
}

// A value that writes a long text (more than a piece of the printed text,
// 64 KiB) before `width` one-element lists 30 lists down, where every walk
// of it by recursion crosses to the sized stack once for each of them unless
// it goes there whole; and its %v.
std::pair<std::string, std::string> LongTextThenLists(size_t width) {
  const std::string text(100000, 'x');
  std::string lists, v;
  for (size_t i = 0; i < width; ++i) {
    lists += i > 0 ? ",[0]" : "[0]";
    v += i > 0 ? " [0]" : "[0]";
  }
  const std::string open(30, '['), close(30, ']');
  return {R"({"a":")" + text + R"(","b":)" + open + lists + close + "}",
          "map[a:" + text + " b:" + open + v + close + "]"};
}

// That value through the relay (its indented print; its %v quoted in a
// failure's message and the record the command keeps printed) and on the
// direct road (a target's attributes, printed indented): what is printed is
// the value whole, and the program starts at most one thread of a sized
// stack and hands over to it a few times however many lists cross (counted
// by the program's hooks in a preloaded library; one a list would be
// thousands). The times on a busy core are bench/deep_reply_bench's.
TEST_F(DeepReply, ContainersAtTheCrossingAfterALongTextAreHandedOverOnce) {
  constexpr size_t kWidth = 5000;
  const auto [value, v] = LongTextThenLists(kWidth);
  // A reply's lines: the message quotes their %v cut.
  const std::string lines = "[" + v + "]";
  const std::string quote = lines.substr(0, 1024) + "... (" + std::to_string(lines.size()) + " bytes)";
  platform_->Account().SetHandler("GetTarget", [value](const fake::RecordedRequest&) {
    return fake::Reply::Json(200, R"({"target_name":"/t","target_type":"ssh","attributes":)" + value + "}");
  });
  struct Case {
    std::string name;
    std::vector<std::string> args;
    bool relayed;
    std::string response;  // the relayed reply's
    int exitCode;
  };
  const std::vector<Case> cases = {
      {"relayed, printed indented", {"list-roles", "--json"}, true, value, 0},
      {"relayed, quoted and kept", {"uid-rotate-token", "--uid-token", kUidToken}, true, "[" + value + "]", 1},
      {"direct, a target's attributes", {"get-target", "--name", "/t"}, false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string reply = R"({"status":"success","command":"c","response":)" + c.response + R"(,"token":""})";
    gw_->SetRelay([reply](const AnyMap&) { return fake::Reply::Json(200, reply); });
    const std::string started = home_.path() + "/sized-stacks", handed = home_.path() + "/hand-overs";
    std::filesystem::remove(started);
    std::filesystem::remove(handed);
    auto opts = Options();
    if (c.relayed) {
      std::erase(opts.unsetEnv, std::string("MORVELIN_GATEWAY_URL"));
      opts.env["MORVELIN_GATEWAY_URL"] = gw_->BaseUrl();
    }
    opts.env["MV_PRELOAD"] = fake::PreloadAfterSanitizerRuntime(MORVELIN_E2E_SIZED_STACK_COUNT_SHIM);
    opts.env["MORVELIN_TEST_SIZED_STACKS"] = started;
    opts.env["MORVELIN_TEST_SIZED_STACK_HANDOVERS"] = handed;
    std::vector<std::string> args = {"-c", "ulimit -s 1024 && export LD_PRELOAD=\"$MV_PRELOAD\" && exec \"$0\" \"$@\"",
                                     MorvelinBinary()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = RunProcess("/bin/sh", args, opts);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err.substr(0, 2000);
    if (c.exitCode == 0) {
      auto printed = json::ParseAny(r.out);
      ASSERT_TRUE(printed) << r.out.substr(0, 300);
      const Any* shown = &*printed;
      if (!c.relayed) {
        const AnyMap* target = printed->As<AnyMap>();
        ASSERT_NE(target, nullptr) << r.out.substr(0, 300);
        auto it = target->find("attributes");
        ASSERT_NE(it, target->end()) << r.out.substr(0, 300);
        shown = &it->second;
      }
      EXPECT_EQ(json::Marshal(*shown).value_or(""), value);
    } else {
      EXPECT_NE(r.err.find(quote), std::string::npos) << r.err.substr(0, 1200);
      // The record kept, printed whole: every list opened is closed.
      EXPECT_GT(std::count(r.out.begin(), r.out.end(), '['), std::ptrdiff_t{30 + kWidth});
      EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '['), std::count(r.out.begin(), r.out.end(), ']'));
    }
    auto count = [](const std::string& path) {
      return std::filesystem::exists(path) ? std::filesystem::file_size(path) : std::uintmax_t{0};
    };
    EXPECT_LE(count(started), std::uintmax_t{1});
    EXPECT_GE(count(handed), std::uintmax_t{1}) << "the value crosses";
    EXPECT_LE(count(handed), std::uintmax_t{8});
  }
}
#endif

}  // namespace
}  // namespace morvelin::e2e
