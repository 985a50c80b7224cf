// user_token.cpp: UUID texts to bytes. Dashes may stand anywhere; the hex digits pair up
// into bytes, and exactly 16 pairs make a valid token.
#include "rollback/user_token.h"

#include <cstdio>
#include <regex>
#include <string>

namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10; // the pattern admits nothing else
}

void Reject(const char* reason)
{
    std::printf("User token should be a valid UUID string. %s: \n", reason);
    std::fflush(stdout);
}

} // namespace

std::optional<std::array<uint8_t, 16>> ParseUserToken(const char* token)
{
    static const std::regex pattern("^[A-Fa-f0-9-]{36}$", std::regex::ECMAScript);
    const std::string text = token != nullptr ? token : "";
    if (!std::regex_match(text, pattern)) {
        Reject("Uuid contains wrong symbols or has invalid length");
        return std::nullopt;
    }
    std::array<uint8_t, 16> bytes{};
    int pairs = 0;
    int high = -1;
    for (const char c : text) {
        if (c == '-') continue;
        if (high < 0) {
            high = HexValue(c);
            continue;
        }
        if (pairs < 16) bytes[pairs] = static_cast<uint8_t>(high << 4 | HexValue(c));
        ++pairs;
        high = -1;
    }
    if (pairs != 16) {
        Reject("Wrong format");
        return std::nullopt;
    }
    return bytes;
}
