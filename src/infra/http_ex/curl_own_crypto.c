/* Linked into the HTTP module only when the module carries the TLS library
 * from its archive: the transport then knows that its copy of the library
 * is its own, not the program's, and configures it itself. */
__attribute__((visibility("hidden"))) const char morvelin_http_own_crypto_library = 1;
