/* libmorvelin_origin_module.so: a module whose RUNPATH is "$ORIGIN" and
   whose one entry, shaped as a PKCS#11 module's, answers with the code of
   the library it needs (origin_probe_dep.c): it loads only where that
   library is found beside it. */
unsigned long morvelin_origin_probe_code(void);

__attribute__((visibility("default"))) unsigned long C_GetFunctionList(void** list) {
  if (list != 0) *list = 0;
  return morvelin_origin_probe_code();
}
