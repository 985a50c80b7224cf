/*
 * Checks how socket addresses become text, how host names become addresses, and how a hex dump is
 * laid out. IPv4 addresses appear in their IPv6-mapped form throughout, with ten zero bytes, two
 * 0xFF bytes and then the four IPv4 bytes.
 */
#include "net/net_addresses.h"

#include "../platform/capture_console.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds an IPv6 address from its bytes in network order; the cases below give all sixteen.
SOsSocketAddress V6(std::initializer_list<uint8_t> bytes, uint16_t port = 0, uint32_t scope = 0)
{
    SOsSocketAddress a;
    a.family = EOsAddressFamily::IPv6;
    a.port = port;
    a.scopeId = scope;
    size_t i = 0;
    for (uint8_t b : bytes)
        a.bytes[i++] = b;
    return a;
}

} // namespace

TEST(NetworkAddresses, NumericTextWithAndWithoutPort)
{
    struct SCase
    {
        SOsSocketAddress address;
        const char* text;
        const char* withPort;
    };
    // Mapped addresses print as dotted IPv4. The scope is printed for fe80 but not for fec0,
    // although both carry scope 3. Brackets keep the port's colon apart from those of the address.
    const SCase cases[] = {
        {V6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1}, 80), "127.0.0.1", "127.0.0.1:80"},
        {V6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 443), "2001:db8::1",
         "[2001:db8::1]:443"},
        {V6({0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 9, 3), "fe80::1%3", "[fe80::1%3]:9"},
        {V6({0xFE, 0xC0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 9, 3), "fec0::1", "[fec0::1]:9"},
        {SOsSocketAddress{}, "", ""},
    };
    for (const SCase& c : cases) {
        // Starts out non-empty so that the last case proves an empty string is really written for
        // an address with no family.
        char text[64] = "unchanged";
        Network_AddressToText(c.address, text, sizeof text);
        EXPECT_STREQ(text, c.text);
        char withPort[80] = "";
        EXPECT_EQ(Network_AddressWithPortToText(c.address, withPort, sizeof withPort), *c.withPort != '\0');
        EXPECT_STREQ(withPort, c.withPort);
    }
}

TEST(NetworkAddresses, LocalhostResolvesToTheMappedLoopback)
{
    SOsSocketAddress address;
    ASSERT_TRUE(Network_ResolveAddress("localhost", &address));
    const uint8_t mapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1};
    EXPECT_EQ(address.family, EOsAddressFamily::IPv6);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(address.bytes), 16),
              std::string(reinterpret_cast<const char*>(mapped), 16));
    EXPECT_FALSE(Network_ResolveAddress("", &address));
    EXPECT_FALSE(Network_ResolveAddress(nullptr, &address));
}

TEST(NetworkAddresses, HexDumpPrintsSixteenBytesALine)
{
    CCaptureConsole log(g_DebugConsole);
    // Twenty bytes fill one row of sixteen and leave four for a second row at offset 0x10. In the
    // text column only letters and digits show as themselves; the space, '-' and 0x7F become dots.
    const uint8_t bytes[20] = {'A', 'b', '1', ' ', 0xFF, 0,   'z', 'Z', '9', '.',
                               '-', 'q', 'r', 's', 't',  'u', 'v', 'w', 'x', 0x7F};
    Network_LogHexDump(bytes, sizeof bytes);
    ASSERT_EQ(log.m_lines.size(), 2u);
    EXPECT_EQ(
        log.m_lines[0],
        "00000000 ::  41 62 31 20 ff 00 7a 5a 39 2e 2d 71 72 73 74 75\t A b 1 . . . z Z 9 . . q r s t u\n");
    EXPECT_EQ(log.m_lines[1], "00000010 ::  76 77 78 7f\t v w x .\n");
}
