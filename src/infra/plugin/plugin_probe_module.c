/* libmorvelin_plugin_probe.so, beside plugin_test: a module whose one
   entry is morvelin_probe_v1. */
__attribute__((visibility("default"))) int morvelin_probe_v1(void) { return 7; }
