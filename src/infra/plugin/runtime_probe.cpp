// runtime_probe [--first=<library>,...] <module.so>...: opens each module
// as the program does, in a process linked the way the program is (static
// C++ run-time, exporting what the modules use), resolving every symbol at
// once; the libraries --first names (none where it names none) are opened
// by name before the module that follows, bound to their own dependencies
// first, as plugin::Module's `foreignFirst` are. Prints each failure and
// exits 1 when any module or library cannot be opened.
#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
  int failed = 0;
  constexpr std::string_view kFirst = "--first=";
  for (int i = 1; i < argc; ++i) {
    if (std::string_view arg = argv[i]; arg.starts_with(kFirst)) {
      for (arg.remove_prefix(kFirst.size()); !arg.empty();) {
        const size_t comma = arg.find(',');
        const std::string lib(arg.substr(0, comma));
        arg.remove_prefix(comma == std::string_view::npos ? arg.size() : comma + 1);
        if (!lib.empty() && dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND) == nullptr) {
          std::fprintf(stderr, "runtime_probe: %s\n", dlerror());
          failed = 1;
        }
      }
      continue;
    }
    if (dlopen(argv[i], RTLD_NOW | RTLD_LOCAL) == nullptr) {
      std::fprintf(stderr, "runtime_probe: %s\n", dlerror());
      failed = 1;
    }
  }
  return failed;
}
