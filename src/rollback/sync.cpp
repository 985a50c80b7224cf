// sync.cpp: see sync.h. Saved states are the listener's buffers; Sync hands each back
// through FreeBuffer when its ring entry is reused and when Sync goes.
#include "rollback/sync.h"

#include "rollback/rollback_log.h"

#include <algorithm>
#include <cstring>

namespace {

// The second modulo keeps negative frames in range: -1 % 10 is -1, and (-1 + 10) % 10 gives slot
// 9. Frame 23 lands in slot 3, where it replaces frame 13.
int32_t SavedSlot(int32_t frame)
{
    return (frame % kSyncSavedFrames + kSyncSavedFrames) % kSyncSavedFrames;
}

// Clearing the pointers after the release lets this run again on the same entry without freeing a
// buffer twice. The frame number and checksum stay as they were.
void FreeSavedBuffers(SessionListener* listener, Sync::SavedFrame& saved)
{
    if (saved.state != nullptr) listener->FreeBuffer(saved.state);
    if (saved.instance_ids != nullptr) listener->FreeBuffer(saved.instance_ids);
    saved.state = nullptr;
    saved.instance_ids = nullptr;
    saved.state_size = 0;
    saved.instance_ids_bytes = 0;
}

} // namespace

ConnectStatus ConnectStatus_Initial()
{
    ConnectStatus status;
    status.disconnected = 0;
    status.generation = -1;
    status.last_frame = GameInput::NullFrame;
    return status;
}

// Adds up the words and also the running sums of those words, so that the order of the words
// counts as well as their values. With size 0 nothing is read, data may be null, and the answer is
// 0xFFFFFFFF from the two 0xFFFF starting values.
uint32_t Sync_Checksum(const uint8_t* data, int32_t size)
{
    // The accumulators are 32-bit signed and may wrap: sums are kept unsigned, and the
    // folds shift them as signed values.
    uint32_t sum1 = 0xFFFF;
    uint32_t sum2 = 0xFFFF;
    // Adds the upper half back onto the lower: 0x00012345 becomes 0x2345 + 1 = 0x2346. An upper
    // half with its top bit set counts as negative, since the signed shift copies the sign.
    auto fold = [](uint32_t sum) {
        return (sum & 0xFFFF) + static_cast<uint32_t>(static_cast<int32_t>(sum) >> 16);
    };
    int32_t words = size / 2;
    const uint8_t* at = data;
    while (words > 0) {
        const int32_t block = std::min(words, 360);
        words -= block;
        for (int32_t i = 0; i < block; i++, at += 2) {
            // Building the word from two bytes gives the same value whatever the machine's byte
            // order and needs no alignment. The bytes FF FF make -1, not 65535.
            const int16_t word = static_cast<int16_t>(at[0] | at[1] << 8);
            sum1 += static_cast<uint32_t>(static_cast<int32_t>(word));
            sum2 += sum1;
        }
        sum1 = fold(sum1);
        sum2 = fold(sum2);
    }
    // With 5 bytes the loop takes two words and leaves at on the fifth, which is added unsigned
    // and after the last fold.
    if (size > 0 && size % 2 != 0) {
        sum1 += *at;
        sum2 += sum1;
    }
    return ((sum2 & 0xFFFF0000u) + (sum2 << 16)) |
           (static_cast<uint32_t>(static_cast<int32_t>(sum1) >> 16) + (sum1 & 0xFFFF));
}

Sync::Sync(const ConnectStatus* local_connect_status) : _local_connect_status(local_connect_status)
{
}

// The listener is still null if Configure never ran, and then no state was saved either. Otherwise
// the listener must outlive this object, as the buffers go back to it here.
Sync::~Sync()
{
    for (SavedFrame& saved : _saved_frames)
        if (_config.listener != nullptr) FreeSavedBuffers(_config.listener, saved);
}

void Sync::Configure(SessionListener* listener, int32_t num_prediction_frames, int32_t num_players,
                     int32_t input_size)
{
    _config = {listener, num_prediction_frames, num_players, input_size};
    _max_prediction_frames = num_prediction_frames;
    _framecount = 0;
    _rolling_back = false;
    _resimulated_frames = 0;
    _refused_inputs = 0;
    // A negative count is taken as zero, since the cast would turn it into a huge size. With no
    // players, counting and saving frames still work.
    _input_queues.assign(static_cast<size_t>(std::max(num_players, 0)), InputQueue());
    for (int32_t i = 0; i < num_players; i++)
        _input_queues[i].Init(i, input_size);
}

// Queues at 12, empty and 9 give 9, or -1 with count_empty. Inactive players are skipped, so they
// cannot hold the others back; with nobody active the answer is -1 either way.
int32_t Sync::MinLastAddedFrame(std::span<const bool> player_is_active, bool count_empty) const
{
    ROLLBACK_ASSERT(player_is_active.size() == (size_t)_config.num_players);
    int32_t min_frame = GameInput::NullFrame;
    bool any_empty = false;
    for (int32_t i = 0; i < _config.num_players; i++) {
        if (!player_is_active[i]) continue;
        const int32_t last = _input_queues[i].GetLastConfirmedFrame();
        RollbackLog("considering last confirmed frame %d reported by queue %d.\n", last, i);
        if (last == GameInput::NullFrame)
            any_empty = true;
        else if (min_frame == GameInput::NullFrame || last < min_frame)
            min_frame = last;
    }
    return count_empty && any_empty ? GameInput::NullFrame : min_frame;
}

int32_t Sync::GetMinLastAddedFrame(std::span<const bool> player_is_active) const
{
    return MinLastAddedFrame(player_is_active, false);
}

RollbackResult Sync::AddLocalInput(int32_t queue, GameInput& input, std::span<const bool> player_is_active,
                                   std::vector<GameInput>* stored)
{
    ROLLBACK_ASSERT(queue >= 0 && queue < _config.num_players);
    // Cleared first, so that a refused input leaves the list empty.
    stored->clear();
    // A player of whom nothing has arrived yet holds the barrier at the start: predicting on
    // without any of its input would outrun the ring of saved frames.
    const int32_t min_frame = MinLastAddedFrame(player_is_active, true);
    // With a limit of 8, frame 8 is refused while the slowest player is at 0 and accepted once
    // that player reaches 1. The first test lets the opening frames through even with an empty
    // queue: at frame 7 the distance to -1 is already 8.
    if (_framecount >= _max_prediction_frames && _framecount - min_frame >= _max_prediction_frames) {
        _refused_inputs++;
        RollbackLog("Rejecting input from emulator: reached prediction barrier.\n");
        return RollbackResult::PredictionBarrier;
    }
    // EndFrame saves only after counting up, so it never stores frame 0, and a rollback to that
    // frame would fail the asserts in LoadFrame.
    if (_framecount == 0) SaveCurrentFrame(); // frame 0 is saved before its input
    RollbackLog("Sending undelayed local frame (%d, %d) to queue %d.\n", _generation, _framecount, queue);
    input.generation = _generation;
    input.frame = _framecount;
    *stored = _input_queues[queue].AddInput(input);
    return RollbackResult::Ok;
}

// Ask CanAddRemoteInput first: it answers false for a queue out of range, which trips the assert
// here. Adding a late input does not roll back by itself; CheckPredictions does that when it next
// asks the queues for their first incorrect frame.
void Sync::AddRemoteInput(int32_t queue, const GameInput& input)
{
    ROLLBACK_ASSERT(queue >= 0 && queue < _config.num_players);
    if (input.generation < _generation) {
        RollbackLog("Dropping received input from old generation frame (%d, %d).\n", input.generation,
                    input.frame);
        return;
    }
    GameInput copy = input;
    _input_queues[queue].AddInput(copy);
}

bool Sync::CanAddRemoteInput(int32_t queue, const GameInput& input) const
{
    if (queue < 0 || queue >= _config.num_players) return false;
    return input.generation < _generation || _input_queues[queue].CanAddInput(input);
}

// Player i's bytes start at i * input_size. The whole buffer is zeroed first, so a player skipped
// in the loop reads as zeros rather than as whatever the caller's buffer held.
int32_t Sync::CopyInputs(uint8_t* values, int32_t size, int32_t frame, bool confirmed)
{
    ROLLBACK_ASSERT(size >= _config.num_players * _config.input_size);
    std::memset(values, 0, static_cast<size_t>(size));
    int32_t disconnect_flags = 0;
    for (int32_t i = 0; i < _config.num_players; i++) {
        // The last_frame of a disconnected player still counts: with last_frame 40, frame 40 uses
        // the queue's input, and from 41 on the player reads as zeros with bit i set in the flags,
        // so player 2 adds 4.
        if (_local_connect_status != nullptr && _local_connect_status[i].disconnected &&
            frame > _local_connect_status[i].last_frame) {
            disconnect_flags |= 1 << i;
            continue;
        }
        GameInput input;
        if (confirmed) {
            if (!_input_queues[i].GetConfirmedInput(frame, &input)) continue; // no longer held: zeros
        } else {
            _input_queues[i].GetInput(_generation, frame, &input); // confirmed or predicted
        }
        std::memcpy(values + i * _config.input_size, input.bits, static_cast<size_t>(_config.input_size));
    }
    return disconnect_flags;
}

int32_t Sync::SynchronizeInputs(uint8_t* values, int32_t size)
{
    return CopyInputs(values, size, _framecount, false);
}

int32_t Sync::GetConfirmedInputs(uint8_t* values, int32_t size, int32_t frame)
{
    return CopyInputs(values, size, frame, true);
}

// Rolls back once, to the earliest frame that needs it: one queue wrong at 14 and another at 11
// means restoring 11, and the replay passes 14 on the way. A frame where SyncOnFrame was refused
// competes for the same minimum.
void Sync::CheckPredictions()
{
    int32_t first_incorrect = GameInput::NullFrame;
    for (int32_t i = 0; i < _config.num_players; i++) {
        const int32_t incorrect = _input_queues[i].GetFirstIncorrectFrame();
        RollbackLog("considering incorrect frame %d reported by queue %d.\n", incorrect, i);
        if (incorrect != GameInput::NullFrame &&
            (first_incorrect == GameInput::NullFrame || incorrect < first_incorrect))
            first_incorrect = incorrect;
    }
    if (first_incorrect == GameInput::NullFrame && _rerun_frame == GameInput::NullFrame) {
        RollbackLog("prediction ok.  proceeding.\n");
        return;
    }
    RollbackLog("rerunning frame. first_incorrect: %d, _rerun_frame: %d.\n", first_incorrect, _rerun_frame);
    int32_t seek_to = first_incorrect;
    if (seek_to == GameInput::NullFrame || (_rerun_frame != GameInput::NullFrame && _rerun_frame < seek_to))
        seek_to = _rerun_frame;
    // Cleared before the replay, because SyncOnFrame may be refused again during it and record a
    // new frame; clearing afterwards would lose that.
    _rerun_frame = GameInput::NullFrame;
    ResimulateFrom(seek_to);
}

// Counting up before saving means the entry for frame f holds the state before f's inputs are
// applied. Loading f and running it again with other inputs therefore corrects f itself.
void Sync::EndFrame()
{
    _framecount++;
    SaveCurrentFrame();
}

void Sync::SaveCurrentFrame()
{
    // The entry may hold the frame ten earlier, or this same frame from before a rollback. Its
    // buffers must go back before SaveGameState is handed the pointers to fill.
    SavedFrame& state = _saved_frames[SavedSlot(_framecount)];
    FreeSavedBuffers(_config.listener, state);
    state.frame = _framecount;
    _config.listener->SaveGameState(&state.state, &state.state_size, &state.instance_ids,
                                    &state.instance_ids_bytes);
    // Without a state there are no bytes to read, so the size is forced to 0 before the checksum
    // runs. LoadFrame will not accept such an entry.
    if (state.state == nullptr) state.state_size = 0;
    state.checksum = Sync_Checksum(state.state, state.state_size);
    RollbackLog("=== Saved frame info %d (size: %d  checksum: %08x).\n", state.frame, state.state_size,
                state.checksum);
    _last_saved_frame = _framecount;
}

void Sync::LoadFrame(int32_t frame)
{
    SavedFrame* state = &_saved_frames[SavedSlot(frame)];
    // The slot may have been reused: once frame 20 is saved, slot 0 no longer holds frame 10.
    ROLLBACK_ASSERT(state->frame == frame);
    ROLLBACK_ASSERT(state->state && state->state_size);
    RollbackLog("=== Loading frame info %d (size: %d  checksum: %08x).\n", state->frame, state->state_size,
                state->checksum);
    _config.listener->LoadGameState(state->state, state->state_size, state->instance_ids,
                                    state->instance_ids_bytes);
    // Both numbers go back with the state, so the next EndFrame saves frame + 1, and until then
    // GetLastSavedFrame answers the restored entry.
    _framecount = frame;
    _last_saved_frame = frame;
}

// Going from 12 back to 9 loads 9 and calls AdvanceFrame three times, for 9, 10 and 11. The game's
// step must reach EndFrame once per call, since the loop itself does not move the frame count.
void Sync::ResimulateFrom(int32_t seek_to)
{
    RollbackLog("Reset from: %d, to: %d. Now catching up one frame at the time!\n", _framecount, seek_to);
    const int32_t framecount = _framecount;
    _resimulated_frames += framecount - seek_to;
    // Set before the load, so that InRollback is already true inside LoadGameState.
    _rolling_back = true;
    LoadFrame(seek_to);
    ROLLBACK_ASSERT(_framecount == seek_to);
    ResetPredictions(_framecount);

    _reset_on_frame = GameInput::NullFrame;
    for (int32_t i = 0; i < framecount - seek_to; i++) {
        _config.listener->AdvanceFrame();
        if (_reset_on_frame != GameInput::NullFrame) {
            // A SyncOnFrame applied during the re-simulation starts the present anew.
            ROLLBACK_ASSERT(_reset_on_frame == _framecount - 1);
            break;
        }
    }
    ROLLBACK_ASSERT(_framecount <= framecount);
    _rolling_back = false;
    RollbackLog("---\n");
}

bool Sync::GetFrameChecksum(int32_t frame, uint32_t* checksum) const
{
    // Slot 9 of an unused ring carries frame -1, so without this test asking for -1 would match it
    // and answer a checksum of 0.
    if (frame < 0) return false;
    const SavedFrame& saved = _saved_frames[SavedSlot(frame)];
    if (saved.frame != frame) return false;
    *checksum = saved.checksum;
    return true;
}

const Sync::SavedFrame& Sync::GetLastSavedFrame() const
{
    return _saved_frames[SavedSlot(_last_saved_frame)];
}

void Sync::SetQueueFrameDelay(int32_t queue, int32_t delay)
{
    ROLLBACK_ASSERT(queue >= 0 && queue < _config.num_players);
    _input_queues[queue].SetFrameDelay(delay);
}

void Sync::AdjustQueueFrameDelay(int32_t queue, int32_t target)
{
    ROLLBACK_ASSERT(queue >= 0 && queue < _config.num_players);
    _input_queues[queue].AdjustFrameDelay(target);
}

int32_t Sync::GetQueueFrameDelay(int32_t queue) const
{
    ROLLBACK_ASSERT(queue >= 0 && queue < _config.num_players);
    return _input_queues[queue].GetFrameDelay();
}

void Sync::ResetPredictions(int32_t frame)
{
    for (InputQueue& queue : _input_queues)
        queue.ResetPrediction(frame);
}

// At frame 20 with the slowest active player at 18 the answer is false; with that player at 20 it
// succeeds, and apply makes the generation 21. Queues holding nothing are left out, so it also
// succeeds when no active player has any input yet.
bool Sync::SyncOnFrame(bool apply, std::span<const bool> player_is_active)
{
    const int32_t min_confirmed_frame = GetMinLastAddedFrame(player_is_active);
    RollbackLog("SyncOnFrame _framecount: %d, min_confirmed_frame: %d.\n", _framecount, min_confirmed_frame);
    if (min_confirmed_frame != GameInput::NullFrame && min_confirmed_frame < _framecount) {
        // The first refused frame is kept, because a replay from there also covers later ones.
        if (_rerun_frame == GameInput::NullFrame) _rerun_frame = _framecount;
        return false;
    }
    RollbackLog("SyncOnFrame sync succeeded!.\n");
    if (!apply) return true;
    _reset_on_frame = _last_confirmed_frame = _framecount;
    _generation = _framecount + 1;
    for (InputQueue& queue : _input_queues) {
        queue.DiscardFrames(_generation, _generation);
        queue.ResetPrediction(_framecount);
    }
    return true;
}
