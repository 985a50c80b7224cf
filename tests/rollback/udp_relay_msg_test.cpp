// udp_relay_msg_test.cpp: the wire form of the relay messages: the length of every type,
// the fields a short datagram leaves out, texts that fill their fields.
#include "rollback/udp_relay_msg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Checks the byte layout of relay messages by encoding them into plain vectors and reading them
// back, with no socket involved. The tests build a message with UdpRelayMsg_Make, set the fields
// of its type, and pass it through Encode, which returns just the bytes the encoder reports as
// written. They then inspect those bytes directly or hand them to UdpRelayMsg_Decode, sometimes
// with a shortened length to imitate a cut datagram.
std::vector<uint8_t> Encode(const UdpRelayMsg& msg)
{
    std::vector<uint8_t> bytes(kRelaySendBufferBytes);
    // The encoder's return value becomes the vector's size, so bytes.size() is the wire length
    // that the tests compare.
    bytes.resize(
        static_cast<size_t>(UdpRelayMsg_Encode(msg, bytes.data(), static_cast<int32_t>(bytes.size()))));
    return bytes;
}

TEST(UdpRelayMsg, EveryTypeHasItsLength)
{
    struct SCase
    {
        UdpRelayMsgType type;
        uint32_t prefs_length;
        size_t bytes;
    };
    // Lengths count a 16-byte header. PlayerPrefs adds 12 fixed bytes and then its data, capped at
    // 800: length 5 gives 28 + 5 = 33, while length 1000 gives 28 + 800 = 828. The value 13 and
    // None have no body, so the header goes out alone.
    constexpr SCase kCases[] = {
        {UdpRelayMsgType::RequestInfo, 0, 49},
        {UdpRelayMsgType::ConnectionRejected, 0, 273},
        {UdpRelayMsgType::ResponseInfo, 0, 18},
        {UdpRelayMsgType::Ping, 0, 24},
        {UdpRelayMsgType::Pong, 0, 24},
        {UdpRelayMsgType::MsgAck, 0, 20},
        {UdpRelayMsgType::StartGameRequest, 0, 24},
        {UdpRelayMsgType::StartGame, 0, 24},
        {UdpRelayMsgType::EndGame, 0, 272},
        {UdpRelayMsgType::ChecksumReport, 0, 24},
        {UdpRelayMsgType::ChatMsg, 0, 156},
        {UdpRelayMsgType::PlayerPrefs, 0, 28},
        {UdpRelayMsgType::PlayerPrefs, 5, 33},
        {UdpRelayMsgType::PlayerPrefs, 1000, 828},
        {static_cast<UdpRelayMsgType>(13), 0, 16},
        {UdpRelayMsgType::None, 0, 16},
    };
    for (const SCase& c : kCases) {
        UdpRelayMsg msg = UdpRelayMsg_Make(c.type);
        if (c.type == UdpRelayMsgType::PlayerPrefs) msg.prefs.length = c.prefs_length;
        const std::vector<uint8_t> bytes = Encode(msg);
        EXPECT_EQ(bytes.size(), c.bytes)
            << "type " << static_cast<int>(c.type) << " length " << c.prefs_length;
        // memcmp is needed because the compared bytes include a zero, where a string comparison
        // would stop. The type follows at offset 11 and the message id at 12.
        EXPECT_EQ(std::memcmp(bytes.data(), "zubrelay\1\7\0", 11), 0);
        EXPECT_EQ(bytes[11], static_cast<uint8_t>(c.type));
    }
}

TEST(UdpRelayMsg, DecodingReadsBackWhatWasEncodedLittleEndian)
{
    UdpRelayMsg msg = UdpRelayMsg_Make(UdpRelayMsgType::RequestInfo);
    msg.message_id = 0x01020304;
    msg.request_info.relay_mode = 9;
    msg.request_info.relay_value = 0x1122334455667788ull;
    for (int i = 0; i < 16; i++)
        msg.request_info.user_token[i] = static_cast<uint8_t>(0xA0 + i);
    msg.request_info.use_player_prefs = 1;
    msg.request_info.round_trip_ms = -7;
    const std::vector<uint8_t> bytes = Encode(msg);
    EXPECT_EQ(bytes[12], 0x04) << "the id, least significant byte first";
    // Offset 20 is the header's 16 bytes plus the 4 of relay_mode, so this is the lowest byte of
    // relay_value.
    EXPECT_EQ(bytes[20], 0x88);
    const UdpRelayMsg back = UdpRelayMsg_Decode(bytes.data(), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(back.message_id, msg.message_id);
    EXPECT_EQ(back.request_info.relay_mode, 9u);
    EXPECT_EQ(back.request_info.relay_value, msg.request_info.relay_value);
    EXPECT_EQ(std::memcmp(back.request_info.user_token, msg.request_info.user_token, 16), 0);
    EXPECT_EQ(back.request_info.use_player_prefs, 1);
    EXPECT_EQ(back.request_info.round_trip_ms, -7);
}

TEST(UdpRelayMsg, AShortDatagramLeavesTheFieldsItLacksAtZero)
{
    UdpRelayMsg msg = UdpRelayMsg_Make(UdpRelayMsgType::ChatMsg);
    msg.chat.source = 2;
    msg.chat.destination = 3;
    msg.chat.sequence = 4;
    std::memset(msg.chat.text, 'x', sizeof msg.chat.text); // no terminator on the wire
    const std::vector<uint8_t> bytes = Encode(msg);

    // The sequence occupies bytes 24 to 27, so 27 bytes hold only three of its four. The decoder
    // must drop it whole rather than build a partial number.
    const UdpRelayMsg cut = UdpRelayMsg_Decode(bytes.data(), 27); // the sequence lacks a byte
    EXPECT_EQ(cut.chat.source, 2);
    EXPECT_EQ(cut.chat.destination, 3);
    EXPECT_EQ(cut.chat.sequence, 0u);
    EXPECT_EQ(cut.chat.text[0], '\0');

    const UdpRelayMsg whole = UdpRelayMsg_Decode(bytes.data(), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(whole.chat.sequence, 4u);
    // The field holds 156 - 28 = 128 bytes, all 'x' when sent, so decoding must end the text at
    // 127. strnlen keeps the check inside the field even if no terminator is there.
    EXPECT_EQ(strnlen(whole.chat.text, sizeof whole.chat.text), sizeof whole.chat.text - 1)
        << "a text ends within its field";

    UdpRelayMsg prefs = UdpRelayMsg_Make(UdpRelayMsgType::PlayerPrefs);
    prefs.prefs.length = 1000;
    std::memset(prefs.prefs.data, 0x5C, sizeof prefs.prefs.data);
    std::vector<uint8_t> prefs_bytes = Encode(prefs);
    // One byte short of the full 828. The length field still arrives as sent, 1000, so it doesn't
    // tell how much data was decoded.
    const UdpRelayMsg short_data = UdpRelayMsg_Decode(prefs_bytes.data(), 28 + 799);
    EXPECT_EQ(short_data.prefs.length, 1000u);
    EXPECT_EQ(short_data.prefs.data[0], 0) << "the data field does not fit whole: skipped";
    const UdpRelayMsg full_data =
        UdpRelayMsg_Decode(prefs_bytes.data(), static_cast<int32_t>(prefs_bytes.size()));
    EXPECT_EQ(full_data.prefs.data[799], 0x5C);
}

} // namespace
