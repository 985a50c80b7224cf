// rollback_net_seeds.cpp: writes the starting inputs of rollback_net_fuzz: sound peer
// messages for the direct session (after its handshake: magic 0x4242, next sequence 5)
// and a relay's answer with chat, preferences, the start and peer traffic for the
// relayed one, each in the target's framing (16-bit length, kind byte, bytes).
#include "rollback/bit_vector.h"
#include "rollback/udp_msg.h"
#include "rollback/udp_relay_msg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The 16-bit length goes in low byte first, so 300 bytes are announced as 0x2C, 0x01. The target
// finds the next datagram by this length, so a wrong one would shift all that follow.
void Add(Bytes& input, const uint8_t* bytes, int32_t length, uint8_t kind)
{
    input.push_back(static_cast<uint8_t>(length));
    input.push_back(static_cast<uint8_t>(length >> 8));
    input.push_back(kind);
    input.insert(input.end(), bytes, bytes + length);
}

// A peer message with the far side's magic and `sequence`; `queue` in byte 0 for a relay.
void AddPeer(Bytes& input, UdpMsg msg, uint16_t sequence, uint8_t queue = 0)
{
    // `msg` is a copy, so stamping it leaves the caller's message unchanged.
    msg.SetU16(kMsgMagic, 0x4242);
    msg.SetU16(kMsgSequence, sequence);
    msg.bytes[0] = queue;
    Add(input, msg.bytes, msg.PacketSize(), 0);
}

// A relay message without its 8-byte magic, which the target puts in front.
void AddRelay(Bytes& input, UdpRelayMsg msg)
{
    uint8_t buffer[kRelaySendBufferBytes];
    const int32_t length = UdpRelayMsg_Encode(msg, buffer, sizeof buffer);
    // Kind 1 makes the target prepend kRelayMagic; leaving the encoded magic in as well would push
    // the fields 8 bytes back.
    Add(input, buffer + 8, length - 8, 1);
}

// Packs `frames` frames from `start` on. Even steps carry one change, two set bits and an index,
// and each step closes with a clear bit, which is all an odd step holds. Inputs(0, 0, 6, 1) names
// bits 1, 3 and 5 in frames 0, 2 and 4.
UdpMsg Inputs(int32_t generation, int32_t start, int32_t frames, int32_t changed_bit)
{
    UdpMsg msg(UdpMsgType::Input);
    msg.SetU32(kMsgStartGeneration, static_cast<uint32_t>(generation));
    msg.SetU32(kMsgStartFrame, static_cast<uint32_t>(start));
    // Matches the target's kInputSize; two bytes have 16 bits, so the index below stays within 0
    // to 15.
    msg.bytes[kMsgInputSize] = 2;
    msg.SetU32(kMsgAckGeneration, 0);
    msg.SetU32(kMsgAckFrame, static_cast<uint32_t>(start) * 2);
    int32_t offset = 0;
    for (int32_t i = 0; i < frames; i++) {
        if (i % 2 == 0) {
            BitVector_SetBit(msg.bytes + kMsgBits, &offset);
            BitVector_SetBit(msg.bytes + kMsgBits, &offset);
            BitVector_WriteNibble(msg.bytes + kMsgBits, (changed_bit + i) % 16, &offset);
        }
        BitVector_ClearBit(msg.bytes + kMsgBits, &offset);
    }
    msg.SetU16(kMsgNumBits, static_cast<uint16_t>(offset));
    return msg;
}

void Write(const std::string& dir, const char* name, const Bytes& input)
{
    std::ofstream(dir + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: rollback_net_seeds <folder>\n");
        return 1;
    }
    const std::string dir = argv[1];

    // An even first byte picks the direct session, an odd one the relayed session. Sequences run
    // on from the handshake without a gap, so a message put in the middle means renumbering those
    // after it.
    Bytes direct = {0};
    AddPeer(direct, Inputs(0, 0, 6, 1), 5);
    AddPeer(direct, UdpMsg(UdpMsgType::KeepAlive), 6);
    UdpMsg report(UdpMsgType::QualityReport);
    report.bytes[kMsgFrameRate] = 60;
    AddPeer(direct, report, 7);
    // Frames 3 to 14: the first three repeat frames already sent, and the last inputs go on at 15.
    AddPeer(direct, Inputs(0, 3, 12, 5), 8);
    UdpMsg ack(UdpMsgType::InputAck);
    AddPeer(direct, ack, 9);
    AddPeer(direct, Inputs(0, 15, 4, 2), 10);
    Write(dir, "direct_inputs", direct);

    Bytes hostile = {2};
    AddPeer(hostile, Inputs(0, 0, 4, 1), 5);
    // Only frames 0 to 3 came before, so 4 to 39 are missing when this one arrives.
    UdpMsg jump = Inputs(0, 40, 3, 1);
    AddPeer(hostile, jump, 6);
    UdpMsg big = Inputs(0, 4, 2, 1);
    // Announces far more bits than the two frames wrote.
    big.SetU16(kMsgNumBits, 4095);
    AddPeer(hostile, big, 7);
    // The cast in Inputs stores generation -3 as 0xFFFFFFFD.
    AddPeer(hostile, Inputs(-3, 2, 3, 4), 8);
    Write(dir, "direct_hostile", hostile);

    Bytes relayed = {1};
    // The target polls once before its first datagram, so a ping is already out when these arrive.
    UdpRelayMsg pong = UdpRelayMsg_Make(UdpRelayMsgType::Pong);
    for (int i = 0; i < 3; i++)
        AddRelay(relayed, pong);
    UdpRelayMsg info = UdpRelayMsg_Make(UdpRelayMsgType::ResponseInfo);
    info.message_id = 1;
    info.response_info.room_size = 2;
    info.response_info.you = 0;
    AddRelay(relayed, info);
    UdpRelayMsg chat = UdpRelayMsg_Make(UdpRelayMsgType::ChatMsg);
    chat.message_id = 2;
    chat.chat.source = 1;
    chat.chat.sequence = 1;
    std::strcpy(chat.chat.text, "later");
    AddRelay(relayed, chat);
    // The chat with sequence 0 arrives after the one with sequence 1, though its message id is
    // higher.
    chat.message_id = 3;
    chat.chat.sequence = 0;
    AddRelay(relayed, chat);
    UdpRelayMsg prefs = UdpRelayMsg_Make(UdpRelayMsgType::PlayerPrefs);
    prefs.message_id = 4;
    prefs.prefs.player = 1;
    prefs.prefs.length = 20;
    AddRelay(relayed, prefs);
    UdpRelayMsg start = UdpRelayMsg_Make(UdpRelayMsgType::StartGame);
    start.message_id = 5;
    start.start_game.peers = 3;
    start.start_game.sequence = 1;
    AddRelay(relayed, start);
    // The target plays no handshake in a relayed session, so the peer's own sync request comes
    // first. Queue 1 is the other player, as `you` is 0.
    AddPeer(relayed, UdpMsg(UdpMsgType::SyncRequest), 0, 1);
    AddPeer(relayed, Inputs(0, 0, 5, 3), 5, 1);
    UdpRelayMsg end = UdpRelayMsg_Make(UdpRelayMsgType::EndGame);
    end.message_id = 6;
    std::strcpy(end.end_game.text, "bye");
    AddRelay(relayed, end);
    Write(dir, "relay_room", relayed);

    Bytes refused = {3};
    UdpRelayMsg no = UdpRelayMsg_Make(UdpRelayMsgType::ConnectionRejected);
    no.connection_rejected.reason = 4;
    // Fills the field to its last byte, leaving no terminating zero.
    std::memset(no.connection_rejected.text, 'x', sizeof no.connection_rejected.text);
    AddRelay(refused, no);
    info.response_info.room_size = 5;
    AddRelay(refused, info);
    Write(dir, "relay_refused", refused);
    return 0;
}
