// TLS the way the SQL Server protocol starts it: the handshake's records
// travel inside pre-login packets, and once it is done the records go on the
// socket as they are. Both ends of a connection use it (our client, and the
// tests' server).
#pragma once

#include <openssl/bio.h>

#include <cstdint>

namespace morvelin::sqldb::tds {

// A BIO on the socket fd (not owned) that wraps what it writes into
// pre-login messages (one per flush) and unwraps what it reads, until
// EndPreloginWrapping. SSL_set_bio takes it.
BIO* NewPreloginTlsBio(int fd);
// From now on records pass unwrapped. False when the peer sent more wrapped
// bytes than the handshake used.
bool EndPreloginWrapping(BIO* bio);

}  // namespace morvelin::sqldb::tds
