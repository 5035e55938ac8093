// Test support: runs a command-line tool over bytes written to a file and
// gives its exit status and output, for checks with openssl and python3.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/testing/scratch_dir.h"

namespace morvelin::kmip::operation::testing {

struct ToolRun {
  int status = -1;
  std::string output;
};

// `command` may name the input file as {in}.
inline ToolRun RunTool(std::string command, const std::vector<uint8_t>& input) {
  const test_env::ScratchDir dir("kmip-tool");
  const std::filesystem::path path = dir.File("input");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(input.data()),
                                              static_cast<std::streamsize>(input.size()));
  for (size_t at; (at = command.find("{in}")) != std::string::npos;) command.replace(at, 4, path.string());
  ToolRun run;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (p != nullptr) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) run.output.append(buf, n);
    run.status = ::pclose(p);
  }
  return run;
}

}  // namespace morvelin::kmip::operation::testing
