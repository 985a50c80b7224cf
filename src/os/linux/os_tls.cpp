// os_tls.cpp: OpenSSL backend of os_tls.h. Each stream has its own context, so a trust
// setting made between connections applies to the next one. OpenSSL writes to the socket
// with write(), which raises SIGPIPE on a closed peer: the first stream makes the process
// ignore that signal (failures still come back as errors).
#include "os/os_tls.h"

#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <mutex>

struct SOsTlsStream
{
    SSL_CTX* context;
    SSL* ssl;
};

namespace {

std::mutex g_TrustLock;
std::string g_TrustFile; // guarded by g_TrustLock
thread_local unsigned t_lastError = 0;

void IgnoreBrokenPipe()
{
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

// The first queued library error, else errno; the queue is emptied so the next call starts clean.
void RecordError()
{
    const unsigned long code = ERR_get_error();
    t_lastError = code != 0 ? unsigned(code) : unsigned(errno);
    ERR_clear_error();
}

bool IsNumericAddress(const char* host)
{
    unsigned char bytes[16];
    return inet_pton(AF_INET, host, bytes) == 1 || inet_pton(AF_INET6, host, bytes) == 1;
}

bool LoadTrust(SSL_CTX* context)
{
    const std::string file = OsTls_TrustFile();
    if (file.empty()) return SSL_CTX_set_default_verify_paths(context) == 1;
    return SSL_CTX_load_verify_locations(context, file.c_str(), nullptr) == 1;
}

// Names the host the certificate must carry; SNI is sent only for names, never addresses.
bool SetPeerName(SSL* ssl, const char* host)
{
    if (IsNumericAddress(host)) return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host) == 1;
    return SSL_set_tlsext_host_name(ssl, host) == 1 && SSL_set1_host(ssl, host) == 1;
}

EOsTlsIo Outcome(SSL* ssl, int result)
{
    switch (SSL_get_error(ssl, result)) {
    case SSL_ERROR_WANT_READ:
        return EOsTlsIo::WantRead;
    case SSL_ERROR_WANT_WRITE:
        return EOsTlsIo::WantWrite;
    case SSL_ERROR_ZERO_RETURN:
        return EOsTlsIo::Closed;
    default:
        RecordError();
        return EOsTlsIo::Failed;
    }
}

} // namespace

void OsTls_SetTrustFile(const char* path)
{
    std::lock_guard<std::mutex> hold(g_TrustLock);
    g_TrustFile = path != nullptr ? path : "";
}

std::string OsTls_TrustFile()
{
    std::lock_guard<std::mutex> hold(g_TrustLock);
    return g_TrustFile;
}

SOsTlsStream* OsTls_Create(OsSocketHandle socket, const char* host)
{
    IgnoreBrokenPipe();
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (context == nullptr) {
        RecordError();
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    SSL* ssl = LoadTrust(context) ? SSL_new(context) : nullptr;
    if (ssl == nullptr || !SetPeerName(ssl, host) || SSL_set_fd(ssl, socket) != 1) {
        RecordError();
        SSL_free(ssl);
        SSL_CTX_free(context);
        return nullptr;
    }
    // A write cut short by a full socket is finished later from a moved buffer.
    SSL_set_mode(ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_set_connect_state(ssl);
    return new SOsTlsStream{context, ssl};
}

void OsTls_Destroy(SOsTlsStream* stream)
{
    if (stream == nullptr) return;
    SSL_free(stream->ssl);
    SSL_CTX_free(stream->context);
    delete stream;
}

EOsTlsIo OsTls_Handshake(SOsTlsStream* stream)
{
    ERR_clear_error();
    const int result = SSL_do_handshake(stream->ssl);
    return result == 1 ? EOsTlsIo::Done : Outcome(stream->ssl, result);
}

EOsTlsIo OsTls_Read(SOsTlsStream* stream, void* bytes, int size, int* count)
{
    ERR_clear_error();
    *count = 0;
    const int result = SSL_read(stream->ssl, bytes, size);
    if (result > 0) {
        *count = result;
        return EOsTlsIo::Done;
    }
    return Outcome(stream->ssl, result);
}

EOsTlsIo OsTls_Write(SOsTlsStream* stream, const void* bytes, int size, int* count)
{
    ERR_clear_error();
    *count = 0;
    const int result = SSL_write(stream->ssl, bytes, size);
    if (result > 0) {
        *count = result;
        return EOsTlsIo::Done;
    }
    return Outcome(stream->ssl, result);
}

bool OsTls_HasBuffered(SOsTlsStream* stream)
{
    return SSL_pending(stream->ssl) > 0;
}

unsigned OsTls_LastError()
{
    return t_lastError;
}

bool OsTls_RandomBytes(void* out, int count)
{
    return RAND_bytes(static_cast<unsigned char*>(out), count) == 1;
}
