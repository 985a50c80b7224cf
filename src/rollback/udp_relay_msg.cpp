// udp_relay_msg.cpp: see udp_relay_msg.h. One field list per type serves both directions.
#include "rollback/udp_relay_msg.h"

#include "rollback/rollback_log.h"
#include "rollback/wire_format.h"

#include <algorithm>
#include <cstring>

namespace {

// Writes fields into a buffer; a field that does not fit whole is skipped.
struct SWriter
{
    uint8_t* at;
    int32_t room;
    int32_t used = 0;

    // Compares with the bytes left instead of adding n to used, so no sum can overflow. With room
    // 20 and used 16, a 4-byte field fits and an 8-byte one does not; used grows only after this
    // test has passed.
    bool Fits(int32_t n) const { return n <= room - used; }
    void Bytes(const void* field, int32_t n)
    {
        if (!Fits(n)) return;
        std::memcpy(at + used, field, static_cast<size_t>(n));
        used += n;
    }
    void U8(const uint8_t& v) { Bytes(&v, 1); }
    void U32(const uint32_t& v)
    {
        if (!Fits(4)) return;
        Wire_Write32(at + used, v);
        used += 4;
    }
    // The cast keeps the bit pattern: the -1 that SendChat puts in source travels as 0xFFFFFFFF,
    // and the reader's I32 turns it back into -1.
    void I32(const int32_t& v) { U32(static_cast<uint32_t>(v)); }
    void U64(const uint64_t& v)
    {
        if (!Fits(8)) return;
        Wire_Write64(at + used, v);
        used += 8;
    }
};

// Reads fields from a datagram; a field it does not hold whole stays as it was.
struct SReader
{
    const uint8_t* at;
    int32_t room;
    int32_t used = 0;

    bool Fits(int32_t n) const { return n <= room - used; }
    void Bytes(void* field, int32_t n)
    {
        if (!Fits(n)) return;
        std::memcpy(field, at + used, static_cast<size_t>(n));
        used += n;
    }
    void U8(uint8_t& v) { Bytes(&v, 1); }
    void U32(uint32_t& v)
    {
        if (!Fits(4)) return;
        v = Wire_Read32(at + used);
        used += 4;
    }
    void I32(int32_t& v)
    {
        // Starts from the current value because U32 leaves raw alone when the field does not fit;
        // the write back below then restores v instead of storing an uninitialised number.
        uint32_t raw = static_cast<uint32_t>(v);
        U32(raw);
        v = static_cast<int32_t>(raw);
    }
    void U64(uint64_t& v)
    {
        if (!Fits(8)) return;
        v = Wire_Read64(at + used);
        used += 8;
    }
};

// The fields of `msg` in wire order; Msg is UdpRelayMsg or const UdpRelayMsg.
template <typename Cursor, typename Msg> void Fields(Cursor& c, Msg& msg)
{
    c.Bytes(msg.magic, sizeof msg.magic);
    c.Bytes(msg.version, sizeof msg.version);
    // The type moves as one raw byte, which is legal for an enum based on uint8_t whatever its
    // value. When decoding, this line fills the type that the switch below tests, so it must stay
    // ahead of the switch.
    c.Bytes(&msg.type, 1);
    c.U32(msg.message_id);
    switch (msg.type) {
    case UdpRelayMsgType::RequestInfo:
        // Moved one by one because the struct may be padded in memory while the wire form is not:
        // the body is 4 + 8 + 16 + 1 + 4 = 33 bytes, 49 with the header.
        c.U32(msg.request_info.relay_mode);
        c.U64(msg.request_info.relay_value);
        c.Bytes(msg.request_info.user_token, sizeof msg.request_info.user_token);
        c.U8(msg.request_info.use_player_prefs);
        c.I32(msg.request_info.round_trip_ms);
        break;
    case UdpRelayMsgType::ConnectionRejected:
        c.U8(msg.connection_rejected.reason);
        // The text travels at its full 256 bytes however short the string is, so the message takes
        // 16 + 1 + 256 = 273 bytes. When a datagram ends inside the text, none of it is copied and
        // the decoded text stays empty.
        c.Bytes(msg.connection_rejected.text, kRelayTextBytes);
        break;
    case UdpRelayMsgType::ResponseInfo:
        c.U8(msg.response_info.room_size);
        c.U8(msg.response_info.you);
        break;
    case UdpRelayMsgType::Ping:
    case UdpRelayMsgType::Pong:
        // A pong has no union member of its own and shares the ping's, which is why OnPong reads
        // msg.ping.time.
        c.U64(msg.ping.time);
        break;
    case UdpRelayMsgType::MsgAck:
        c.U32(msg.msg_ack.message_id);
        break;
    case UdpRelayMsgType::StartGameRequest:
    case UdpRelayMsgType::StartGame:
        c.U32(msg.start_game.peers);
        c.U32(msg.start_game.sequence);
        break;
    case UdpRelayMsgType::EndGame:
        c.Bytes(msg.end_game.text, kRelayTextBytes);
        break;
    case UdpRelayMsgType::ChecksumReport:
        c.I32(msg.checksum_report.frame);
        c.I32(msg.checksum_report.checksum);
        break;
    case UdpRelayMsgType::ChatMsg:
        c.I32(msg.chat.source);
        c.I32(msg.chat.destination);
        c.U32(msg.chat.sequence);
        c.Bytes(msg.chat.text, kRelayChatBytes);
        break;
    case UdpRelayMsgType::PlayerPrefs:
        c.I32(msg.prefs.player);
        c.U32(msg.prefs.sequence);
        // The length must move before the data, since the reader takes the size of the copy from
        // it. The bound below cuts a claimed length of 1000 to the 800 bytes the array holds; the
        // field itself stays 1000, so HandleMsg bounds it again for the event.
        c.U32(msg.prefs.length);
        c.Bytes(msg.prefs.data, static_cast<int32_t>(std::min<uint32_t>(msg.prefs.length, kRelayPrefsBytes)));
        break;
    default:
        break; // the header alone
    }
}

} // namespace

UdpRelayMsg UdpRelayMsg_Make(UdpRelayMsgType type)
{
    UdpRelayMsg msg;
    // Clears the whole union, not just the member this type uses, so a field the caller leaves
    // unset is encoded as zero and message_id stays 0 until SendReliable assigns one.
    std::memset(&msg, 0, sizeof msg);
    std::memcpy(msg.magic, kRelayMagic, sizeof msg.magic);
    std::memcpy(msg.version, kRelayVersion, sizeof msg.version);
    msg.type = type;
    return msg;
}

bool UdpRelayMsg_HasMagic(const uint8_t* bytes, int32_t length)
{
    // The length is tested first so that memcmp does not read past a datagram shorter than 8
    // bytes. The version is not compared here.
    return length >= static_cast<int32_t>(sizeof kRelayMagic) &&
           std::memcmp(bytes, kRelayMagic, sizeof kRelayMagic) == 0;
}

int32_t UdpRelayMsg_Encode(const UdpRelayMsg& msg, uint8_t* out, int32_t room)
{
    // A field without room is left out and no error is reported, so the buffer must hold the
    // largest message: full player prefs, 16 + 12 + 800 = 828 bytes.
    SWriter writer{out, room};
    Fields(writer, msg);
    return writer.used;
}

UdpRelayMsg UdpRelayMsg_Decode(const uint8_t* bytes, int32_t length)
{
    UdpRelayMsg msg = UdpRelayMsg_Make(UdpRelayMsgType::None);
    SReader reader{bytes, length};
    Fields(reader, msg);
    // Runs after the fields are read, because a sender may fill a text to its last byte. That byte
    // is overwritten, so at most 255 characters of a 256-byte text survive, and 127 of a chat.
    switch (msg.type) {
    case UdpRelayMsgType::ConnectionRejected:
        msg.connection_rejected.text[kRelayTextBytes - 1] = '\0';
        break;
    case UdpRelayMsgType::EndGame:
        msg.end_game.text[kRelayTextBytes - 1] = '\0';
        break;
    case UdpRelayMsgType::ChatMsg:
        msg.chat.text[kRelayChatBytes - 1] = '\0';
        break;
    default:
        break;
    }
    return msg;
}

void UdpRelayMsg_Log(const char* prefix, const UdpRelayMsg& msg)
{
    switch (msg.type) {
    case UdpRelayMsgType::RequestInfo:
        RollbackLog("%s request-info (%d).\n", prefix, static_cast<int>(msg.request_info.relay_mode));
        break;
    case UdpRelayMsgType::ConnectionRejected:
        RollbackLog("%s connection-rejected.\n", prefix);
        break;
    case UdpRelayMsgType::ResponseInfo:
        RollbackLog("%s response-info room_size: %d, you: %d.\n", prefix, msg.response_info.room_size,
                    msg.response_info.you);
        break;
    case UdpRelayMsgType::Ping:
        // The cast keeps the low 32 bits as a signed number: a clock of 3000000000 prints as
        // -1294967296.
        RollbackLog("%s ping (%d).\n", prefix, static_cast<int>(msg.ping.time));
        break;
    case UdpRelayMsgType::Pong:
        RollbackLog("%s pong (%d).\n", prefix, static_cast<int>(msg.ping.time));
        break;
    case UdpRelayMsgType::MsgAck:
        RollbackLog("%s msg-ack (%d).\n", prefix, static_cast<int>(msg.msg_ack.message_id));
        break;
    case UdpRelayMsgType::StartGameRequest:
        RollbackLog("%s start-game-request (peers: %d).\n", prefix, static_cast<int>(msg.start_game.peers));
        break;
    case UdpRelayMsgType::StartGame:
        RollbackLog("%s start-game (peers: %d).\n", prefix, static_cast<int>(msg.start_game.peers));
        break;
    case UdpRelayMsgType::EndGame:
        RollbackLog("%s end-game (message: %.*s).\n", prefix, kRelayTextBytes, msg.end_game.text);
        break;
    case UdpRelayMsgType::ChatMsg:
        // The precision stops the print at 128 bytes, because an outgoing chat that SendChat
        // filled completely has no terminator.
        RollbackLog("%s chat-msg (content: %.*s, src: %d, dest: %d).\n", prefix, kRelayChatBytes,
                    msg.chat.text, msg.chat.source, msg.chat.destination);
        break;
    case UdpRelayMsgType::PlayerPrefs:
        RollbackLog("%s player-prefs (player: %d, length: %d).\n", prefix, msg.prefs.player,
                    static_cast<int>(msg.prefs.length));
        break;
    default: // the checksum report too: it has no log word
        RollbackLog("Unknown UdpRelayMsg type: %u.\n", static_cast<unsigned>(msg.type));
        break;
    }
}
