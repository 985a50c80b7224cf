// udp_relay_msg.h: the messages between a relayed session and its relay server. On the wire
// each is the 8-byte magic "zubrelay", the version bytes 1, 7, 0, a type, a message id, then
// the fields of its type packed without padding, little-endian. Encoding and decoding walk
// the same field list through a cursor that moves a field only when it fits whole, so a
// short datagram leaves the fields it lacks at zero and nothing is read past its end.
#pragma once

#include <cstdint>

constexpr char kRelayMagic[8] = {'z', 'u', 'b', 'r', 'e', 'l', 'a', 'y'};
constexpr uint8_t kRelayVersion[3] = {1, 7, 0};
constexpr int32_t kRelayHeaderBytes = 16;
constexpr int32_t kRelayTextBytes = 256;
constexpr int32_t kRelayChatBytes = 128;
constexpr int32_t kRelayPrefsBytes = 800;
// What one message counts in the connection's byte statistics, whatever its type.
constexpr int32_t kRelayMsgRecordBytes = 832;
// A message is encoded into a buffer of this size.
constexpr int32_t kRelaySendBufferBytes = 1200;

enum class UdpRelayMsgType : uint8_t
{
    None = 0,
    RequestInfo = 1,        // client to server
    ConnectionRejected = 2, // server to client
    ResponseInfo = 3,       // server to client
    Ping = 4,               // client to server
    Pong = 5,               // server to client
    MsgAck = 6,             // both
    StartGameRequest = 7,   // client to server
    StartGame = 8,          // server to client
    EndGame = 9,            // server to client
    ChecksumReport = 10,    // client to server
    ChatMsg = 11,           // both
    PlayerPrefs = 12,       // both
};

struct UdpRelayMsg
{
    char magic[8];
    uint8_t version[3];
    UdpRelayMsgType type;
    uint32_t message_id; // for reliable delivery; 0 when the client does not track it
    union {
        struct
        {
            uint32_t relay_mode;
            uint64_t relay_value;
            uint8_t user_token[16];
            uint8_t use_player_prefs;
            int32_t round_trip_ms; // average to the server
        } request_info;
        struct
        {
            uint8_t reason;
            char text[kRelayTextBytes];
        } connection_rejected;
        struct
        {
            uint8_t room_size;
            uint8_t you; // this client's player number
        } response_info;
        struct
        {
            uint64_t time; // the client's millisecond clock; a pong returns its ping's
        } ping;
        struct
        {
            uint32_t message_id;
        } msg_ack;
        struct
        {
            uint32_t peers; // a player mask
            uint32_t sequence;
        } start_game; // start-game-request and start-game
        struct
        {
            char text[kRelayTextBytes];
        } end_game;
        struct
        {
            int32_t frame;
            int32_t checksum;
        } checksum_report;
        struct
        {
            int32_t source; // -1 from a client
            int32_t destination;
            uint32_t sequence;
            char text[kRelayChatBytes];
        } chat;
        struct
        {
            int32_t player; // -1 from a client
            uint32_t sequence;
            uint32_t length;
            uint8_t data[kRelayPrefsBytes];
        } prefs;
    };
};

// A zeroed message of `type` with the magic and the version.
UdpRelayMsg UdpRelayMsg_Make(UdpRelayMsgType type);

// Whether `length` bytes start with the relay magic.
bool UdpRelayMsg_HasMagic(const uint8_t* bytes, int32_t length);

// The wire form into `out` (`room` bytes; kRelaySendBufferBytes holds every type); answers
// its length.
int32_t UdpRelayMsg_Encode(const UdpRelayMsg& msg, uint8_t* out, int32_t room);

// Reads a datagram over a fresh record (magic, version, type 0, zeros): every field that
// the datagram holds whole. Texts end within their fields.
UdpRelayMsg UdpRelayMsg_Decode(const uint8_t* bytes, int32_t length);

// One line in the rollback log: "<prefix> <what the message says>".
void UdpRelayMsg_Log(const char* prefix, const UdpRelayMsg& msg);
