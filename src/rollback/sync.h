// sync.h: frame synchronisation, the heart of rollback. Sync counts frames, saves the game
// state of every frame into a ring of ten, feeds local and remote inputs into one queue
// per player, hands the game each frame's inputs (confirmed or predicted), refuses local
// input once the simulation runs 8 frames ahead of what is confirmed, and when a remote
// input contradicts a prediction restores the first wrong frame and re-simulates to the
// present through the listener.
// Invariant: the prediction barrier keeps every rollback target inside the ring of saved
// frames; a target that has left it is a broken invariant.
#pragma once

#include "rollback/game_input.h"
#include "rollback/input_queue.h"
#include "rollback/rollback_backend.h"

#include <cstdint>
#include <span>
#include <vector>

constexpr int32_t kSyncSavedFrames = 10;

// One player's connection as the owning backend last knew it (sent to peers as it stands).
struct ConnectStatus
{
    uint32_t disconnected : 1;
    int32_t generation : 31; // the player's last known input generation
    int32_t last_frame;
};
static_assert(sizeof(ConnectStatus) == 8);

// The initial record: connected, generation -1, last frame -1.
ConnectStatus ConnectStatus_Initial();

class Sync
{
  public:
    struct Config
    {
        SessionListener* listener;
        int32_t num_prediction_frames;
        int32_t num_players;
        int32_t input_size; // bytes per player
    };

    struct SavedFrame
    {
        uint8_t* state = nullptr; // owned through the listener
        int32_t state_size = 0;
        int32_t* instance_ids = nullptr; // owned through the listener
        int32_t instance_ids_bytes = 0;
        int32_t frame = GameInput::NullFrame;
        uint32_t checksum = 0;
    };

    // `local_connect_status`: the owner's per-player records, or null.
    explicit Sync(const ConnectStatus* local_connect_status);
    ~Sync();
    Sync(const Sync&) = delete;
    Sync& operator=(const Sync&) = delete;

    void Configure(SessionListener* listener, int32_t num_prediction_frames, int32_t num_players,
                   int32_t input_size);

    // Ok with the records the queue stored (padding, then the input), or PredictionBarrier.
    RollbackResult AddLocalInput(int32_t queue, GameInput& input, std::span<const bool> player_is_active,
                                 std::vector<GameInput>* stored);
    void AddRemoteInput(int32_t queue, const GameInput& input);
    // Whether AddRemoteInput can take `input` without breaking an invariant (an input of an
    // older generation is dropped, so it can).
    bool CanAddRemoteInput(int32_t queue, const GameInput& input) const;
    // Each player's input of the current frame at player × input size; answers the
    // disconnect flags.
    int32_t SynchronizeInputs(uint8_t* values, int32_t size);
    // The same with the confirmed inputs of `frame` (zeros where a queue no longer holds it).
    int32_t GetConfirmedInputs(uint8_t* values, int32_t size, int32_t frame);
    void CheckPredictions();
    void EndFrame();

    void SaveCurrentFrame();
    void LoadFrame(int32_t frame);
    void ResimulateFrom(int32_t seek_to);
    bool GetFrameChecksum(int32_t frame, uint32_t* checksum) const;
    const SavedFrame& GetLastSavedFrame() const;
    int32_t GetLastSavedFrameNumber() const { return _last_saved_frame; }
    int32_t GetMinLastAddedFrame(std::span<const bool> player_is_active) const;

    void SetLastConfirmedFrame(int32_t frame) { _last_confirmed_frame = frame; }
    int32_t GetLastConfirmedFrame() const { return _last_confirmed_frame; }
    void SetQueueFrameDelay(int32_t queue, int32_t delay);
    void AdjustQueueFrameDelay(int32_t queue, int32_t target);
    int32_t GetQueueFrameDelay(int32_t queue) const;
    void ResetPredictions(int32_t frame);
    // Starts a new input generation on the current frame when every active player's input
    // has reached it (with `apply`); false makes the next CheckPredictions re-run the frame.
    bool SyncOnFrame(bool apply, std::span<const bool> player_is_active);

    int32_t GetFrameCount() const { return _framecount; }
    bool InRollback() const { return _rolling_back; }
    int32_t GetGeneration() const { return _generation; }
    int32_t GetResimulatedFrames() const { return _resimulated_frames; }
    int32_t GetRefusedInputs() const { return _refused_inputs; }

  private:
    // The smallest last added frame of the active queues; those holding nothing are left out,
    // or with `count_empty` make the answer -1.
    int32_t MinLastAddedFrame(std::span<const bool> player_is_active, bool count_empty) const;
    int32_t CopyInputs(uint8_t* values, int32_t size, int32_t frame, bool confirmed);

    SavedFrame _saved_frames[kSyncSavedFrames]; // frame f at f mod 10
    int32_t _last_saved_frame = GameInput::NullFrame;
    Config _config{};
    bool _rolling_back = false;
    int32_t _last_confirmed_frame = GameInput::NullFrame;
    int32_t _generation = 0;
    // The frame SyncOnFrame last applied on; cleared when a re-simulation starts so that a
    // sync applied during it is noticed.
    int32_t _reset_on_frame = GameInput::NullFrame;
    int32_t _rerun_frame = GameInput::NullFrame; // to re-simulate after a refused SyncOnFrame
    int32_t _framecount = 0;
    int32_t _max_prediction_frames = 0;
    int32_t _resimulated_frames = 0;
    int32_t _refused_inputs = 0;
    std::vector<InputQueue> _input_queues;
    const ConnectStatus* _local_connect_status;
};

// The checksum of a saved state: a Fletcher-32 variant over little-endian signed 16-bit
// words.
uint32_t Sync_Checksum(const uint8_t* data, int32_t size);
