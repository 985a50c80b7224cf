// rollback_backend.h: what every rollback backend shares: the result codes, the player and
// event records, the statistics records, the backend interface with the answers a backend
// gives for operations it does not implement, and the listener through which backends
// save, restore and advance the game and report events. Everything runs on the main thread.
#pragma once

#include <cstdint>
#include <vector>

// Shared limits.
constexpr int32_t UDP_MSG_MAX_PLAYERS = 4;
constexpr int32_t kRollbackMaxSpectators = 32;
constexpr int32_t kRollbackMaxPrefsBytes = 800;
constexpr int32_t kRollbackPredictionFrames = 8;
// Spectators are named 1000 + their index in events.
constexpr int32_t kRollbackSpectatorBase = 1000;

enum class RollbackResult : int32_t
{
    Ok = 0,
    NoSession = 1,        // the session has no backend
    PlayerOutOfRange = 3, // player number outside 1 .. players (not 1 for one player)
    PredictionBarrier = 4,
    Unsupported = 5,
    NotSynchronized = 6, // still synchronising, or not yet running
    InRollback = 7,
    PlayerDisconnected = 9,
    TooManySpectators = 10,
    InvalidRequest = 11,
    SyncOnFrameRefused = 12,
    InvalidUserToken = 13,
    PrefsTooLarge = 14,
    GeneralFailure = -1, // a spectator asked for a frame it no longer holds
};

enum class RollbackPlayerType : int32_t
{
    Local = 0,
    Remote = 1,
    Spectator = 2,
};

// The argument of AddPlayer; its handle is the 0-based queue index (player_number - 1).
struct RollbackPlayer
{
    RollbackPlayerType type;
    int32_t player_number; // 1-based, ignored for spectators
    uint32_t address;      // IPv4 in network byte order
    uint16_t port;         // host byte order
};

enum class RollbackEventCode : int32_t
{
    PeerConnected = 1000,
    PeerSynchronizing = 1001,
    PeerSynchronized = 1002,
    Running = 1003,
    PeerDisconnected = 1004,
    TimeSync = 1005,
    ConnectionInterrupted = 1006,
    ConnectionResumed = 1007,
    GameFull = 1008,
    RelayConnected = 1009,
    ConnectionRejected = 1010,
    ProtocolNotSupported = 1011,
    GameEnded = 1012,
    ChatMessage = 1013,
    PlayerPrefs = 1014,
    HighLatency = 1015,
};

// One event for SessionListener::OnEvent: the code picks the payload. Texts are zero
// terminated within their fields.
struct RollbackEvent
{
    RollbackEventCode code;
    union {
        struct
        {
            int32_t player;
        } peer; // PeerConnected, PeerSynchronized, PeerDisconnected, ConnectionResumed
        struct
        {
            int32_t player, count, total; // sync round trips done and needed
        } synchronizing;
        struct
        {
            int32_t frames_ahead;
        } time_sync;
        struct
        {
            int32_t player, disconnect_timeout; // ms
        } connection_interrupted;
        struct
        {
            int32_t local_player, num_players;
        } relay_connected;
        struct
        {
            uint8_t code;
            char text[256];
        } protocol_not_supported;
        struct
        {
            char text[256];
        } game_ended;
        struct
        {
            int32_t from, to;
            char text[128];
        } chat;
        struct
        {
            int32_t player, length;
            uint8_t data[kRollbackMaxPrefsBytes];
        } player_prefs;
    };
};

// A payload-free event of `code` with every field zero.
RollbackEvent RollbackEvent_Make(RollbackEventCode code);
// An event whose payload is a player alone (or starts with one), for `player`.
RollbackEvent RollbackEvent_Peer(RollbackEventCode code, int32_t player);
// ChatMessage: at most 127 characters of `text` (null: empty) are kept.
RollbackEvent RollbackEvent_Chat(int32_t from, int32_t to, const char* text);
// PlayerPrefs with `length` bytes of `data` (0 to 800); the rest of the field is zero.
RollbackEvent RollbackEvent_PlayerPrefs(int32_t player, const uint8_t* data, int32_t length);

struct RollbackPeerStats
{
    int32_t player;
    int32_t local_frame_advantage;
    int32_t round_trip_ms;
    int32_t frames_per_second;
    int32_t input_delay;
};

// Kept by the session and filled by the backends that measure a network.
struct RollbackNetworkStats
{
    uint32_t kbits_sent_per_second;
    uint32_t kbits_received_per_second;
    uint32_t packets_sent_per_second;
    uint32_t packets_received_per_second;
    int32_t frames_per_second;   // average of the last 10 samples
    int32_t resimulated_frames;  // in total
    int32_t input_delay;         // the local player's, 0 without one
    int32_t recommended_waits;   // frames, in total
    int32_t refused_inputs;      // at the prediction barrier
    int32_t relay_round_trip_ms; // -1 without relay
    // The instance section of the last saved state; the listener writes these two.
    int32_t state_instance_bytes;
    int32_t state_instance_count;
    std::vector<RollbackPeerStats> peers; // one per peer
};

// The per-player answer of GetNetworkStats.
struct RollbackPlayerStats
{
    int32_t send_queue_length;
    int32_t receive_queue_length; // always 0
    int32_t round_trip_ms;
    int32_t kbytes_sent_per_second;
    int32_t local_frame_advantage;
};

// Implemented by the game-facing layer. The backends own what SaveGameState hands out and
// give each buffer back through FreeBuffer when it is replaced or the session ends.
class SessionListener
{
  public:
    virtual ~SessionListener() = default;
    // `state`: the state buffer; `instance_ids`: the saved-instance id list beside it
    // (`instance_ids_bytes` long). The result is not read.
    virtual bool SaveGameState(uint8_t** state, int32_t* state_size, int32_t** instance_ids,
                               int32_t* instance_ids_bytes) = 0;
    virtual bool LoadGameState(const uint8_t* state, int32_t state_size, const int32_t* instance_ids,
                               int32_t instance_ids_bytes) = 0;
    // Sync test only, on a checksum mismatch: the two states, then their comparison.
    virtual bool LogGameState(const char* file_name, const uint8_t* state, int32_t state_size) = 0;
    virtual bool CompareGameState(const uint8_t* first, int32_t first_size, const uint8_t* second,
                                  int32_t second_size) = 0;
    virtual void FreeBuffer(void* buffer) = 0;
    // Runs one whole game frame of a re-simulation (which calls SynchronizeInput and EndFrame).
    virtual bool AdvanceFrame() = 0;
    virtual bool OnEvent(const RollbackEvent& event) = 0;
    // Peer-to-peer only: the session starts running once this answers true.
    virtual bool IsReadyToStart() = 0;
};

// The interface of the four backends, in their slot order. A backend overrides what it
// implements; the others answer as here and change nothing.
class Backend
{
  public:
    virtual ~Backend() = default;
    virtual RollbackResult Poll() { return RollbackResult::Ok; }
    virtual RollbackResult AddPlayer(const RollbackPlayer& player, int32_t* handle) = 0;
    virtual RollbackResult AddLocalInput(int32_t handle, const uint8_t* bytes, int32_t size) = 0;
    // `disconnect_flags`: one bit per player whose input is zero for being disconnected.
    virtual RollbackResult SynchronizeInput(uint8_t* out, int32_t size, int32_t* disconnect_flags) = 0;
    virtual RollbackResult EndFrame() { return RollbackResult::Ok; }
    virtual RollbackResult DisconnectPlayer(int32_t handle) { return RollbackResult::Ok; }
    virtual RollbackResult GetNetworkStats(RollbackPlayerStats* stats, int32_t handle)
    {
        return RollbackResult::Ok;
    }
    // Negative: automatic.
    virtual RollbackResult SetFrameDelay(int32_t frames) { return RollbackResult::Unsupported; }
    virtual RollbackResult SetDisconnectTimeout(int32_t ms) { return RollbackResult::Unsupported; }
    virtual RollbackResult SetDisconnectNotifyStart(int32_t ms) { return RollbackResult::Unsupported; }
    virtual RollbackResult SetChecksumReporting(bool on) { return RollbackResult::Unsupported; }
    virtual RollbackResult SetRandomInput(bool on) { return RollbackResult::Unsupported; }
    virtual RollbackResult SyncOnFrame(bool apply) { return RollbackResult::Unsupported; }
    virtual RollbackResult StartGame() { return RollbackResult::Unsupported; }
    virtual RollbackResult SendChat(const char* text, int32_t to) { return RollbackResult::Unsupported; }
    virtual RollbackResult SetPlayerPrefsFor(const uint8_t* data, int32_t length, int32_t player)
    {
        return RollbackResult::Unsupported;
    }
    virtual RollbackResult SetPlayerPrefs(const uint8_t* data, int32_t length)
    {
        return RollbackResult::Unsupported;
    }
    virtual RollbackResult SetUserToken(const char* token) { return RollbackResult::Unsupported; }
    virtual RollbackResult SetExtraLatency(int32_t ms) { return RollbackResult::Unsupported; }
    virtual int32_t GetConfirmedFrame() { return -1; }
    virtual void UpdateStats(RollbackNetworkStats& stats) {}
};
