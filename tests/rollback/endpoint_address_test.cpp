// endpoint_address_test.cpp: address texts with and without a port. Only dotted quads:
// no test asks a name service.
#include "rollback_fakes.h"

#include "rollback/endpoint_address.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Checks both forms of ParseAddress, the address alone and the address with a port, through the
// values they write and the log text they leave. Quad builds the expected address byte by byte in
// memory order, so the comparison holds on a host of either byte order. Before each checked
// failure the tests put a marker value in an output, which shows whether the failing call wrote to
// it.
uint32_t Quad(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    const uint8_t bytes[4] = {a, b, c, d};
    uint32_t address;
    std::memcpy(&address, bytes, 4); // network order, as in a socket address
    return address;
}

TEST(EndpointAddress, ADottedQuadNeedsNoNameServiceAndAnEmptyTextFails)
{
    uint32_t address = 0;
    std::string log = LogOf([&] { EXPECT_TRUE(ParseAddress("192.168.1.20", &address)); });
    EXPECT_EQ(address, Quad(192, 168, 1, 20));
    // The log prints the address as a signed 32-bit number, so the expected text needs the same
    // cast. On a little-endian host this address is 0x1401A8C0, printed as 335653056; a last byte
    // of 128 or more would print as negative.
    EXPECT_TRUE(LogHas(log, "ParseAddress r - addr: " + std::to_string(static_cast<int32_t>(address)) +
                                ", port: -1\n"))
        << log;

    address = 77;
    log = LogOf([&] { EXPECT_FALSE(ParseAddress("", &address)); });
    EXPECT_TRUE(LogHas(log, "Error parsing address: \n")) << log;
    EXPECT_EQ(address, 77u) << "a failure leaves the address as it was";
}

TEST(EndpointAddress, ThePortFormKeepsTheLow16BitsOfItsNumber)
{
    struct SCase
    {
        const char* text;
        bool ok;
        uint16_t port;
    };
    // 65537 is 0x10001, so its low 16 bits give 1, and 4294967295 gives 65535. One more no longer
    // fits 32 bits and is refused instead of wrapping to 0.
    constexpr SCase kCases[] = {
        {"192.168.1.20:7000", true, 7000},
        {"192.168.1.20:65537", true, 1},
        {"127.0.0.1:0", true, 0},
        {"10.0.0.1:4294967295", true, 65535},
        {"10.0.0.1:4294967296", false, 0},
        {"192.168.1.20", false, 0},
        {":7000", false, 0},
        {"10.0.0.1:70x", false, 0},
        {"10.0.0.1:-1", false, 0},
    };
    for (const SCase& c : kCases) {
        uint32_t address = 0;
        // No accepted row expects 12345, so a parse that fails after writing the port is noticed.
        uint16_t port = 12345;
        bool ok = false;
        const std::string log = LogOf([&] { ok = ParseAddress(c.text, &address, &port); });
        EXPECT_EQ(ok, c.ok) << c.text;
        if (!c.ok) {
            EXPECT_EQ(port, 12345) << c.text;
            EXPECT_EQ(log, "") << c.text << ": a text that does not match fails silently";
            continue;
        }
        EXPECT_EQ(port, c.port) << c.text;
        EXPECT_TRUE(LogHas(log, "port: " + std::to_string(c.port) + "\n")) << log;
    }
    uint32_t address = 0;
    uint16_t port = 0;
    // The table compares ports only; this call checks that the port form fills in the address too.
    LogOf([&] { ParseAddress("192.168.1.20:7000", &address, &port); });
    EXPECT_EQ(address, Quad(192, 168, 1, 20));
}

} // namespace
