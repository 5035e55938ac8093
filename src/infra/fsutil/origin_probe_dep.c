/* libmorvelin_origin_dep.so: the library a test module finds beside it by
   "$ORIGIN" (origin_probe_module.c). */
__attribute__((visibility("default"))) unsigned long morvelin_origin_probe_code(void) { return 0x8000beefUL; }
