// Runs a peer's script with node on one JSON input (handed over in a file)
// and reads the JSON the script prints: the independent clients of the
// MongoDB, Cassandra and Aerospike test servers.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "core/testing/scratch_dir.h"
#include "fake/process.h"

namespace morvelin::npm_peer {

// What `script` (a path) printed for `input`; a failed run or output that
// is not a JSON object fails the test and gives an empty object. The
// deadline only ends a peer that hangs: node and its driver start slowly on
// a loaded machine (past half a minute at times), and no test here measures
// how long a peer takes.
inline nlohmann::json RunPeerScript(const std::string& node, const std::string& script,
                                    const nlohmann::json& input, int timeoutSeconds = 120) {
  const test_env::ScratchDir dir("mv-peer-input");
  const std::string path = dir.File("input.json");
  {
    std::ofstream f(path);
    f << input.dump();
  }
  fake::ProcessOptions o;
  o.timeoutSeconds = timeoutSeconds;
  auto r = fake::RunProcess(node, {script, path}, o);
  EXPECT_EQ(r.exitCode, 0) << (r.exitCode == 128 + SIGKILL ? "killed at its deadline of " +
                                                                  std::to_string(timeoutSeconds) + " s: "
                                                            : "")
                           << r.err.substr(0, 2000);
  auto out = nlohmann::json::parse(r.out, nullptr, false);
  if (!out.is_object()) {
    ADD_FAILURE() << "peer output: " << r.out.substr(0, 2000) << r.err.substr(0, 2000);
    return nlohmann::json::object();
  }
  return out;
}

}  // namespace morvelin::npm_peer
