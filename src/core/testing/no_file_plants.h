// What a test plants where the program finds a file by itself and that is
// no file: a FIFO, which an open that waits would wait on until killed, and
// a link to /dev/zero, which a read without a bound would read without end.
//
//   for (const auto& plant : test_env::kNoFilePlants) { plant.make(path); ... }
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace morvelin::test_env {

struct NoFilePlant {
  const char* what;
  void (*make)(const std::string& path);
};

inline constexpr NoFilePlant kNoFilePlants[] = {
    {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0) << p; }},
    {"a link to /dev/zero", [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); }},
};

}  // namespace morvelin::test_env
