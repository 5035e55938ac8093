#include "infra/plugin/plugin.h"

#include <gtest/gtest.h>

namespace morvelin::plugin {
namespace {

extern "C" int LinkedFactoryForTest() { return 7; }

TEST(PluginModule, LinkedSymbolWinsWithoutOpeningAFile) {
  // No such file exists: the linked-in address must be used as it is.
  Module m("morvelin_no_such_module", "LinkedFactoryForTest", reinterpret_cast<void*>(&LinkedFactoryForTest));
  auto sym = m.Symbol();
  ASSERT_TRUE(sym) << sym.error().Message();
  EXPECT_EQ(reinterpret_cast<int (*)()>(*sym)(), 7);
}

TEST(PluginModule, MissingModuleIsAnErrorNamingTheFileAndEveryAttempt) {
  Module m("morvelin_no_such_module", "factory", nullptr);
  EXPECT_EQ(m.FileName(), "libmorvelin_no_such_module.so");
  auto sym = m.Symbol();
  ASSERT_FALSE(sym);
  const std::string msg = sym.error().Message();
  EXPECT_TRUE(msg.starts_with("cannot load module libmorvelin_no_such_module.so: ")) << msg;
  // The loader's own reason, for each folder searched.
  for (const auto& dir : SearchDirs()) {
    EXPECT_NE(msg.find(dir + "/libmorvelin_no_such_module.so: cannot open shared object file"),
              std::string::npos)
        << msg;
  }
  // One attempt per process: the same answer again.
  auto again = m.Symbol();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Message(), msg);
}

// libmorvelin_plugin_probe.so, built beside this program, exports
// morvelin_probe_v1 alone: a program of another build asks it for the
// entry of another interface.
TEST(PluginModule, AModuleWithoutTheEntrySaysWhichEntryWasLookedFor) {
  const std::string path = SearchDirs().at(0) + "/libmorvelin_plugin_probe.so";
  Module other("morvelin_plugin_probe", "morvelin_probe_v2", nullptr);
  auto missing = other.Symbol();
  ASSERT_FALSE(missing);
  const std::string msg = missing.error().Message();
  EXPECT_TRUE(msg.starts_with("cannot load module libmorvelin_plugin_probe.so: " + path +
                              ": has no entry morvelin_probe_v2, the one this build of the program looks for"))
      << msg;

  Module same("morvelin_plugin_probe", "morvelin_probe_v1", nullptr);
  auto sym = same.Symbol();
  ASSERT_TRUE(sym) << sym.error().Message();
  EXPECT_EQ(reinterpret_cast<int (*)()>(*sym)(), 7);
}

}  // namespace
}  // namespace morvelin::plugin
