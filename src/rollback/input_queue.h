// input_queue.h: one player's inputs of the last 128 frames. The queue applies the
// player's input delay (an input for frame f is stored at f + delay, the gap padded),
// predicts frames that have not arrived by repeating the last input, and remembers the
// first frame whose prediction the real input contradicted, until the owner resets it.
// Inputs carry a generation; a new generation (after SyncOnFrame) never mixes with an
// older one.
#pragma once

#include "rollback/game_input.h"

#include <cstdint>
#include <vector>

constexpr int32_t kInputQueueLength = 128;

class InputQueue
{
  public:
    void Init(int32_t id, int32_t input_size);

    // Stores `input` (padding first when the delay opened a gap) and answers every record
    // stored, in order; empty when the input's delayed frame has passed already. `input`
    // comes back with its delayed frame.
    std::vector<GameInput> AddInput(GameInput& input);
    // Whether AddInput would take `input` (store or drop it) with every invariant holding:
    // the check a peer's input passes before it is added, since a peer may send anything.
    bool CanAddInput(const GameInput& input) const;
    // Frame `frame` of `generation`, or the prediction for it (false).
    bool GetInput(int32_t generation, int32_t frame, GameInput* input);
    bool GetConfirmedInput(int32_t requested_frame, GameInput* input) const;
    int32_t GetLastConfirmedFrame() const;
    int32_t GetFirstIncorrectFrame() const { return _first_incorrect_frame; }
    int32_t GetFrameDelay() const { return _frame_delay; }
    // Delay set by the game: negative 5, 0 becomes 1, at most 20.
    void SetFrameDelay(int32_t delay);
    // Automatic delay: steps of at most 5 towards `target`, ignored within 2.
    void AdjustFrameDelay(int32_t target);
    void ResetPrediction(int32_t frame);
    // After SyncOnFrame: the frames of the new generation `generation` start afresh at
    // `start_frame` (its delay gap zero input of that generation).
    void DiscardFrames(int32_t start_frame, int32_t generation);
    void Dump() const;

  private:
    // Where the input of (generation, frame) lands, -1 when dropped; padding goes to `padding`.
    int32_t PrepareQueue(int32_t generation, int32_t input_frame, std::vector<GameInput>& padding);
    void AddDelayedInputToQueue(const GameInput& input, int32_t frame_number);
    void ApplyFrameDelay(int32_t delay);

    int32_t _id = 0;
    int32_t _last_user_added_frame = GameInput::NullFrame; // before delay
    int32_t _last_user_added_frame_generation = -1;
    int32_t _last_added_frame = GameInput::NullFrame; // after delay and padding
    int32_t _last_added_frame_generation = -1;
    int32_t _first_incorrect_frame = GameInput::NullFrame;
    int32_t _last_frame_requested = GameInput::NullFrame;
    int32_t _frame_delay = 0;
    GameInput _inputs[kInputQueueLength]; // frame f at f mod 128
    GameInput _prediction;                // its frame: the first frame predicted, -1 when none
};
