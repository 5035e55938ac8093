/* libmorvelin_other_module.so: a module of the same shape as
   origin_probe_module.c with a code of its own, put in its place by a
   test. */
__attribute__((visibility("default"))) unsigned long C_GetFunctionList(void** list) {
  if (list != 0) *list = 0;
  return 0x8000deadUL;
}
