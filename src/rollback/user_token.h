// user_token.h: the check of the user token that a relayed session presents to the relay
// server: a UUID text of 36 characters, read as 16 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

// The token's 16 bytes in text order, or nothing (with a line on standard output that
// leaves the token itself out: it is a credential).
std::optional<std::array<uint8_t, 16>> ParseUserToken(const char* token);
