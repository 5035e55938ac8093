// The fixture of the help tests: each command's whole help, as a user reads it
// with -h (names, short names, defaults, required marks, order and usage texts
// of every flag), compared byte for byte.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "road.h"

namespace morvelin::e2e {

struct HelpCase {
  std::vector<std::string> command;
  std::string help;
};

class CommandHelp : public MainRoad {
 protected:
  void ExpectHelp(const std::vector<HelpCase>& cases) {
    for (const auto& c : cases) {
      std::vector<std::string> args = c.command;
      args.push_back("-h");
      auto r = Run(args);
      const std::string name = testing::PrintToString(c.command);
      EXPECT_EQ(r.exitCode, 0) << name;
      EXPECT_EQ(r.err, "") << name;
      EXPECT_EQ(r.out, c.help) << name;
    }
  }
};

}  // namespace morvelin::e2e
