// Replays fuzz inputs without libFuzzer: every file named on the command
// line, or every file inside a folder named there, in name order.
//
// With --mutations=N it then runs a bounded fuzz pass: N inputs made from
// the replayed ones by random byte flips, insertions, deletions, cuts and
// splices, from a fixed seed so every run sees the same inputs.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::string Mutate(std::mt19937_64& rng, const std::vector<std::string>& seeds) {
  auto pick = [&](size_t n) { return n == 0 ? size_t{0} : static_cast<size_t>(rng() % n); };
  std::string s = seeds[pick(seeds.size())];
  const size_t steps = 1 + pick(4);
  for (size_t i = 0; i < steps; ++i) {
    switch (pick(6)) {
      case 0:  // flip one bit
        if (!s.empty()) s[pick(s.size())] ^= static_cast<char>(1u << pick(8));
        break;
      case 1:  // set a byte to an edge value
        if (!s.empty()) {
          static constexpr unsigned char kEdges[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x07, 0x08, 0x10,
                                                     0x20, 0x7f, 0x80, 0xfe, 0xff};
          s[pick(s.size())] = static_cast<char>(kEdges[pick(sizeof kEdges)]);
        }
        break;
      case 2:  // insert a random byte
        s.insert(s.begin() + static_cast<std::ptrdiff_t>(pick(s.size() + 1)), static_cast<char>(rng()));
        break;
      case 3:  // delete a run
        if (!s.empty()) {
          size_t at = pick(s.size());
          s.erase(at, 1 + pick(std::min<size_t>(16, s.size() - at)));
        }
        break;
      case 4:  // cut the tail
        s.resize(pick(s.size() + 1));
        break;
      default: {  // splice in a piece of another input
        const std::string& o = seeds[pick(seeds.size())];
        size_t from = pick(o.size() + 1);
        s.insert(pick(s.size() + 1), o, from, pick(o.size() - from + 1));
        break;
      }
    }
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  unsigned long mutations = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--mutations=", 0) == 0) {
      mutations = std::strtoul(arg.c_str() + 12, nullptr, 10);
      continue;
    }
    fs::path p(argv[i]);
    if (fs::is_directory(p)) {
      for (const auto& e : fs::directory_iterator(p))
        if (e.is_regular_file()) files.push_back(e.path());
    } else {
      files.push_back(p);
    }
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::fprintf(stderr, "no inputs to replay\n");
    return 1;
  }
  std::vector<std::string> seeds;
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    seeds.push_back(std::move(data));
  }
  std::printf("replayed %zu inputs\n", files.size());
  if (mutations > 0) {
    std::mt19937_64 rng(0x6d6f7276656c696eULL);
    for (unsigned long i = 0; i < mutations; ++i) {
      const std::string m = Mutate(rng, seeds);
      LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(m.data()), m.size());
    }
    std::printf("ran %lu mutated inputs\n", mutations);
  }
  return 0;
}
