// os_tls.h: TLS client streams over the engine's own connected sockets (the wss client),
// the trust setting they share with the HTTP service, and the cryptographic random source.
// A stream checks the server's certificate chain against the system store (or the trust
// file when one is set) and its name against the host it was made for. Streams work on
// non-blocking sockets: a call that cannot finish says what it waits for.
#pragma once

#include "os/os_socket.h"

#include <cstdint>
#include <string>

struct SOsTlsStream;

enum class EOsTlsIo
{
    Done,
    WantRead,  // wait until the socket is readable, then call again
    WantWrite, // wait until the socket is writable, then call again
    Closed,    // the peer ended the stream
    Failed     // OsTls_LastError says why
};

// Certificates to trust in place of the system store (a PEM file); "" restores the store.
void OsTls_SetTrustFile(const char* path);
std::string OsTls_TrustFile();

// A client stream for `host` (a name, or a numeric address checked as one) over the
// connected socket, which it does not own. Null on failure.
SOsTlsStream* OsTls_Create(OsSocketHandle socket, const char* host);
void OsTls_Destroy(SOsTlsStream* stream);
EOsTlsIo OsTls_Handshake(SOsTlsStream* stream);
// Done with *count bytes moved (at least one).
EOsTlsIo OsTls_Read(SOsTlsStream* stream, void* bytes, int size, int* count);
EOsTlsIo OsTls_Write(SOsTlsStream* stream, const void* bytes, int size, int* count);
// Decrypted bytes already waiting, which a readiness wait on the socket cannot see.
bool OsTls_HasBuffered(SOsTlsStream* stream);

// The calling thread's last TLS failure: the library's error code, else the system's.
unsigned OsTls_LastError();

// `count` bytes from the cryptographic random source; false when it failed.
bool OsTls_RandomBytes(void* out, int count);
