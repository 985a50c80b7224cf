// endpoint_address.cpp: see endpoint_address.h. The patterns are ECMAScript expressions that
// must cover the whole text.
#include "rollback/endpoint_address.h"

#include "os/os_socket.h"
#include "rollback/rollback_log.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>

// The four bytes are copied just as the lookup delivers them, so the address keeps network byte
// order whatever the byte order of the machine. On failure the caller's address is not touched.
bool ResolveHostName(const char* text, uint32_t* address)
{
    uint8_t bytes[4];
    const int status = OsSocket_ResolveIPv4(text, bytes);
    if (status != 0) {
        RollbackLog("Failed getting address info for: %s. Error code: %d\n", text, status);
        return false;
    }
    std::memcpy(address, bytes, 4);
    return true;
}

bool ParseAddress(const char* text, uint32_t* address)
{
    static const std::regex pattern(R"(^(\d{1,3}(?:\.\d{1,3}){3}|.+)$)");
    if (text == nullptr) text = "";
    std::cmatch match;
    if (!std::regex_match(text, match, pattern)) {
        RollbackLog("Error parsing address: %s\n", text);
        return false;
    }
    uint32_t resolved = 0;
    if (!ResolveHostName(match[1].str().c_str(), &resolved)) return false;
    *address = resolved;
    RollbackLog("ParseAddress r - addr: %d, port: %d\n", static_cast<int32_t>(resolved), -1);
    return true;
}

bool ParseAddress(const char* text, uint32_t* address, uint16_t* port)
{
    // The host part may not hold a colon, so "a:b:80" fails instead of being split at one of its
    // colons.
    static const std::regex pattern(R"(^(\d{1,3}(?:\.\d{1,3}){3}|[^:]+):(\d+)$)");
    if (text == nullptr) return false;
    std::cmatch match;
    if (!std::regex_match(text, match, pattern)) return false;
    const std::string digits = match[2].str();
    // strtoull sets errno only on failure, so an old ERANGE would otherwise reject a good number.
    // Checking the number before the lookup spares the caller a blocking resolve for a text that
    // fails anyway.
    errno = 0;
    const unsigned long long number = std::strtoull(digits.c_str(), nullptr, 10);
    if (errno == ERANGE || number > 0xFFFFFFFFull) return false;
    uint32_t resolved = 0;
    if (!ResolveHostName(match[1].str().c_str(), &resolved)) return false;
    *address = resolved;
    *port = static_cast<uint16_t>(number);
    RollbackLog("ParseAddress r - addr: %d, port: %d\n", static_cast<int32_t>(resolved), *port);
    return true;
}
