// runtime_probe <module.so>...: opens each module as the program does, in a
// process linked the way the program is (static C++ run-time, exporting what
// the modules use), resolving every symbol at once. Prints each failure and
// exits 1 when any module cannot be opened.
#include <dlfcn.h>

#include <cstdio>

int main(int argc, char** argv) {
  int failed = 0;
  for (int i = 1; i < argc; ++i) {
    if (dlopen(argv[i], RTLD_NOW | RTLD_LOCAL) == nullptr) {
      std::fprintf(stderr, "runtime_probe: %s\n", dlerror());
      failed = 1;
    }
  }
  return failed;
}
