/*
 * Checks RingBuffer, a byte queue that accepts or returns as much as it can and reports the count.
 * The first tests follow single bytes round the end of a small ring; the last one runs a writer
 * and a reader thread on the same ring.
 */
#include "platform/ring_buffer.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(RingBuffer, KeepsOneByteFreeAndWrapsRoundTheEnd)
{
    RingBuffer ring(8);
    const uint8_t in[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(ring.GetFreeSpace(), 7);
    // Eight bytes of storage hold seven, so the last three of the ten are not taken.
    EXPECT_EQ(ring.Write(in, 10), 7);
    EXPECT_EQ(ring.Write(in, 1), 0);
    EXPECT_EQ(ring.GetAvailable(), 7);

    uint8_t out[10] = {};
    EXPECT_EQ(ring.Read(out, 3), 3);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[2], 3);
    const uint8_t more[3] = {20, 21, 22};
    EXPECT_EQ(ring.Write(more, 3), 3); // index 7, then 0 and 1
    EXPECT_EQ(ring.GetFreeSpace(), 0);
    EXPECT_EQ(ring.Read(out, 10), 7);
    const uint8_t want[7] = {4, 5, 6, 7, 20, 21, 22};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(out[i], want[i]) << i;
    EXPECT_EQ(ring.GetAvailable(), 0);
    EXPECT_EQ(ring.Read(out, 1), 0);
    EXPECT_EQ(ring.Write(in, -4), 0);
}

TEST(RingBuffer, TooSmallRingHoldsNothing)
{
    RingBuffer ring(0);
    const uint8_t byte = 1;
    EXPECT_EQ(ring.Write(&byte, 1), 0);
    EXPECT_EQ(ring.GetAvailable(), 0);
}

TEST(RingBuffer, ProducerAndConsumerThreadsPassEveryByteInOrder)
{
    RingBuffer ring(64);
    constexpr int kTotal = 20000;
    std::thread producer([&ring] {
        int next = 0;
        while (next < kTotal) {
            uint8_t chunk[13];
            int n = 0;
            for (; n < 13 && next + n < kTotal; ++n)
                chunk[n] = uint8_t((next + n) * 7);
            // Advances only by what was accepted; refused bytes are built again in the next round.
            next += int(ring.Write(chunk, n));
            std::this_thread::yield();
        }
    });
    std::vector<uint8_t> received;
    while (int(received.size()) < kTotal) {
        uint8_t chunk[17];
        const int64_t n = ring.Read(chunk, sizeof chunk);
        received.insert(received.end(), chunk, chunk + n);
        std::this_thread::yield();
    }
    // Joining comes before the checks, because a failed ASSERT returns at once and destroying a
    // joinable std::thread ends the program.
    producer.join();
    for (int i = 0; i < kTotal; ++i)
        ASSERT_EQ(received[i], uint8_t(i * 7)) << i;
}

} // namespace
