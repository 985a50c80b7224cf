// input_queue.cpp: see input_queue.h. The ring is fixed; only the lists AddInput answers
// are built per call.
#include "rollback/input_queue.h"

#include "rollback/rollback_log.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// f mod 128, also for negative f (2^32 is a multiple of 128).
int32_t Slot(int32_t frame)
{
    // Frame -1 becomes 4294967295 and lands in slot 127, so frame 0 has a valid ring neighbour as
    // well.
    return static_cast<int32_t>(static_cast<uint32_t>(frame) % kInputQueueLength);
}

// The result is never 0, so a delay of 0 exists only from Init until the first change.
int32_t LimitDelay(int32_t delay)
{
    if (delay < 0) return 5;
    if (delay == 0) return 1;
    return std::min(delay, 20);
}

} // namespace

void InputQueue::Init(int32_t id, int32_t input_size)
{
    _id = id;
    _frame_delay = 0;
    _last_user_added_frame = GameInput::NullFrame;
    _last_user_added_frame_generation = -1;
    _last_added_frame = GameInput::NullFrame;
    _last_added_frame_generation = -1;
    _first_incorrect_frame = GameInput::NullFrame;
    _last_frame_requested = GameInput::NullFrame;
    // The empty prediction also carries the input size that later inputs are checked against.
    // Filling the ring with it gives every slot frame -1, so no slot passes for a stored frame.
    _prediction = GameInput(nullptr, input_size);
    std::fill(std::begin(_inputs), std::end(_inputs), _prediction);
}

std::vector<GameInput> InputQueue::AddInput(GameInput& input)
{
    RollbackLog("adding input frame number (%d, %d) to queue.\n", input.generation, input.frame);
    // A frame may be at most one past the last one, so the user's inputs leave no gap. Lower
    // frames pass this check, which lets a new generation start further back.
    ROLLBACK_ASSERT(input.frame <= _last_user_added_frame + 1);
    _last_user_added_frame = input.frame;
    _last_user_added_frame_generation = input.generation;

    std::vector<GameInput> stored;
    const int32_t target = PrepareQueue(input.generation, input.frame, stored);
    // A dropped input has still advanced the last user-added frame, so the next one is accepted in
    // sequence. Its own frame number stays undelayed.
    if (target == GameInput::NullFrame) return stored;
    AddDelayedInputToQueue(input, target);
    // With a delay of 3, input 10 comes back as 13. This must precede the push, so that the
    // answered record carries the frame it has in the ring.
    input.frame = target;
    stored.push_back(input);
    return stored;
}

bool InputQueue::CanAddInput(const GameInput& input) const
{
    if (input.size != _prediction.size || input.frame > _last_user_added_frame + 1) return false;
    // Within a generation the frames follow each other: a frame going back would move the
    // last user-added frame back under the inputs still to come.
    if (input.generation == _last_user_added_frame_generation && input.frame != _last_user_added_frame + 1)
        return false;
    const bool is_new_generation = input.generation != _last_added_frame_generation;
    // The same first frame and target as in PrepareQueue, but in 64 bits: a peer's extreme frame
    // number plus the delay cannot overflow before it is judged.
    const int64_t first = is_new_generation ? input.generation : int64_t{_last_added_frame} + 1;
    const int64_t target = int64_t{input.frame} + _frame_delay;
    // This comes before the ring checks because a dropped input stores nothing and so cannot break
    // the order of the ring.
    if (first > target) return true; // dropped as late
    if (first < 0) return false;
    // The first record stored must follow its ring neighbour when that holds its generation.
    const GameInput& previous = _inputs[Slot(static_cast<int32_t>(first) - 1)];
    if (first != 0 && previous.generation == input.generation && previous.frame != first - 1) return false;
    // Without padding the target's neighbour must hold the frame before it.
    if (first == target && target != 0 && _inputs[Slot(static_cast<int32_t>(target) - 1)].frame != target - 1)
        return false;
    // A running prediction of that generation must not have been passed already.
    if (_prediction.frame != GameInput::NullFrame && _prediction.generation == input.generation &&
        first > _prediction.frame)
        return false;
    return true;
}

int32_t InputQueue::PrepareQueue(int32_t generation, int32_t input_frame, std::vector<GameInput>& padding)
{
    RollbackLog("Prepare queue for frame (%d, %d).\n", generation, input_frame);
    // A generation's frames begin at its number.
    const bool is_new_generation = generation != _last_added_frame_generation;
    const int32_t expected_frame = is_new_generation ? generation : _last_added_frame + 1;
    // After a delay change the two frames drift apart. With frame 9 stored last and the delay
    // raised from 0 to 2, input 10 goes to 12, and 10 and 11 are padded. With 13 stored last and
    // the delay lowered from 3 to 1, input 11 goes to 12 and is dropped, as 14 is expected.
    const int32_t frame = input_frame + _frame_delay;
    if (expected_frame > frame) {
        RollbackLog("Dropping input frame %d (expected next frame to be %d).\n", frame, expected_frame);
        return GameInput::NullFrame;
    }
    // Storing the first padding record already changes the last added frame and generation, so the
    // bounds and the new-generation flag have to be taken before the loop.
    for (int32_t i = expected_frame; i < frame; i++) {
        RollbackLog("Adding padding frame (%d, %d), is_new_generation: %d.\n", generation, i,
                    is_new_generation);
        GameInput record;
        if (is_new_generation) {
            // A new generation must not inherit older input: only the record's size is of use
            // here, and bits, generation and frame are all replaced.
            record = _inputs[Slot(i)];
            record.Erase();
            record.generation = generation;
        } else {
            record = _inputs[Slot(i - 1)]; // the previous input repeated
        }
        record.frame = i;
        AddDelayedInputToQueue(record, i);
        padding.push_back(record);
    }
    const int32_t last_index = Slot(frame - 1);
    ROLLBACK_ASSERT(frame == 0 || frame == _inputs[last_index].frame + 1);
    return frame;
}

// Stores one record and then measures it against a running prediction. Calls within a generation
// must come in frame order without gaps, which PrepareQueue's padding provides.
void InputQueue::AddDelayedInputToQueue(const GameInput& input, int32_t frame_number)
{
    RollbackLog("adding delayed input frame number (%d, %d) to queue.\n", input.generation, frame_number);
    ROLLBACK_ASSERT(input.size == _prediction.size);
    ROLLBACK_ASSERT(input.generation != _last_added_frame_generation ||
                    frame_number == _last_added_frame + 1);
    const GameInput& previous = _inputs[Slot(frame_number - 1)];
    ROLLBACK_ASSERT(frame_number == 0 || previous.generation != input.generation ||
                    previous.frame == frame_number - 1);

    // The slot may still hold the frame 128 earlier: frame 130 overwrites frame 2.
    GameInput& entry = _inputs[Slot(frame_number)];
    entry = input;
    entry.frame = frame_number;
    _last_added_frame = frame_number;
    _last_added_frame_generation = input.generation;

    // An input of another generation says nothing about whether this prediction was right.
    if (_prediction.frame == GameInput::NullFrame || _prediction.generation != input.generation) return;
    ROLLBACK_ASSERT(frame_number <= _prediction.frame);
    // Only the earliest mismatch is kept, since that is the frame the owner has to go back to.
    // Just size and bits are compared, because the prediction's frame number moves on separately.
    if (_first_incorrect_frame == GameInput::NullFrame && !_prediction.Equal(input, true)) {
        RollbackLog("frame %d does not match prediction.  marking error.\n", frame_number);
        _first_incorrect_frame = frame_number;
    }
    // Prediction ends once the last requested frame is confirmed without an error. Predicting from
    // 10 with 12 requested last, inputs 10 and 11 move the prediction's frame to 11 and 12, and a
    // matching input 12 ends it. After a mismatch it goes on until ResetPrediction.
    if (_prediction.frame == _last_frame_requested && _first_incorrect_frame == GameInput::NullFrame) {
        RollbackLog("prediction is correct!  dumping out of prediction mode.\n");
        _prediction.frame = GameInput::NullFrame;
    } else if (frame_number == _prediction.frame) {
        _prediction.frame++;
    }
}

bool InputQueue::GetInput(int32_t generation, int32_t frame, GameInput* input)
{
    RollbackLog("requesting input frame (%d, %d).\n", generation, frame);
    // Once a mismatch is marked, ResetPrediction must come before the next request.
    ROLLBACK_ASSERT(_first_incorrect_frame == GameInput::NullFrame);
    _last_frame_requested = frame;

    // While a prediction runs the ring is not consulted, so requests keep getting the predicted
    // bits until the prediction is confirmed or reset.
    if (_prediction.frame == GameInput::NullFrame) {
        const GameInput& entry = _inputs[Slot(frame)];
        if (entry.generation == generation && entry.frame == frame) {
            *input = entry;
            RollbackLog("returning confirmed frame number (%d, %d).\n", entry.generation, entry.frame);
            return true;
        }
        if (generation != _last_added_frame_generation) {
            RollbackLog("basing new prediction frame from nothing, since we have no frames yet for "
                        "generation: %d.\n",
                        generation);
            // With no input of this generation to repeat, the guess is zero input; the size stays.
            _prediction.Erase();
            _prediction.generation = generation;
        } else {
            const int32_t index = Slot(_last_added_frame);
            _prediction = _inputs[index];
            RollbackLog("basing new prediction frame from previously added frame (index: %d, frame: (%d, "
                        "%d)).\n",
                        index, _prediction.generation, _prediction.frame);
        }
        _prediction.frame = frame;
    }
    ROLLBACK_ASSERT(_prediction.frame >= 0);
    *input = _prediction;
    // Only the caller's copy gets the requested frame. The prediction's own frame must stay at the
    // next input awaited, which AddDelayedInputToQueue compares with arriving frames.
    input->frame = frame;
    RollbackLog("returning prediction frame number %d (%d, %d).\n", frame, _prediction.generation,
                _prediction.frame);
    return false;
}

bool InputQueue::GetConfirmedInput(int32_t requested_frame, GameInput* input) const
{
    ROLLBACK_ASSERT(_first_incorrect_frame == GameInput::NullFrame ||
                    requested_frame < _first_incorrect_frame);
    const GameInput& entry = _inputs[Slot(requested_frame)];
    // This fails when the frame has not arrived, was discarded, or has been overwritten, as frame
    // 5 is once 133 is stored. The generation is not checked, and the output is left alone on
    // failure.
    if (entry.frame != requested_frame) return false;
    *input = entry;
    return true;
}

int32_t InputQueue::GetLastConfirmedFrame() const
{
    RollbackLog("returning last confirmed frame %d.\n", _last_added_frame);
    return _last_added_frame;
}

void InputQueue::ResetPrediction(int32_t frame)
{
    ROLLBACK_ASSERT(_first_incorrect_frame == GameInput::NullFrame || frame <= _first_incorrect_frame);
    RollbackLog("resetting all prediction errors back to frame %d.\n", frame);
    // A prediction still awaiting a frame before the reset point stays in force: awaiting 10, a
    // reset to 12 changes nothing, while a reset to 10 clears it. A marked error is not kept by
    // this return, because the prediction's frame has by then moved past the incorrect one.
    if (_prediction.frame != GameInput::NullFrame && _prediction.frame < frame) return;
    _prediction.frame = GameInput::NullFrame;
    _first_incorrect_frame = GameInput::NullFrame;
    _last_frame_requested = GameInput::NullFrame;
}

void InputQueue::SetFrameDelay(int32_t delay)
{
    if (delay == _frame_delay) return;
    ApplyFrameDelay(delay);
}

void InputQueue::AdjustFrameDelay(int32_t target)
{
    const int32_t current = _frame_delay;
    if (target == current) return;
    // From a delay of 4, a target of 12 gives 9, while a target of 6 is ignored below as too small
    // a step.
    target = std::clamp(target, current - 5, current + 5);
    if (std::abs(target - current) <= 2) return;
    ApplyFrameDelay(target);
}

// The new delay touches no stored input. It shows at the next AddInput, where a longer delay is
// padded and a shorter one drops inputs until the frames catch up.
void InputQueue::ApplyFrameDelay(int32_t delay)
{
    _frame_delay = LimitDelay(delay);
    RollbackLog("frame delay set to %d.\n", _frame_delay);
}

void InputQueue::DiscardFrames(int32_t start_frame, int32_t generation)
{
    RollbackLog("Discard frame in queue %d, start_frame: %d, current_generation: %d.\n", _id, start_frame,
                generation);
    // The walk covers each slot at most once. With start 100 and delay 3, frames 100 to 102 become
    // zero input of the new generation, and older records from 103 on are emptied.
    for (int32_t i = start_frame; i < start_frame + kInputQueueLength; i++) {
        GameInput& entry = _inputs[Slot(i)];
        if (i < start_frame + _frame_delay) {
            RollbackLog("Reset input before frame_delay offset in queue: %d, %d.\n", _id, i);
            entry.Erase();
            entry.generation = generation;
            entry.frame = i;
            continue;
        }
        // Stops at the first slot that does not hold its expected frame, or that already belongs
        // to the new generation and must be kept.
        if (entry.frame != i || entry.generation == generation) break;
        if (RollbackLog_Enabled()) {
            char text[512];
            entry.Describe(text, sizeof text, true);
            RollbackLog("Discarding input in queue: %d, %s.\n", _id, text);
        }
        entry.Erase();
        // Without a frame number the slot no longer matches in GetInput or GetConfirmedInput.
        entry.frame = GameInput::NullFrame;
    }
}

void InputQueue::Dump() const
{
    if (!RollbackLog_Enabled()) return;
    RollbackLog("------------------\n");
    RollbackLog("InputQueue content id: %d.\n", _id);
    char text[512];
    for (int32_t i = 0; i < kInputQueueLength; i++) {
        const GameInput& entry = _inputs[i];
        const int32_t left = entry.Describe(text, sizeof text, true);
        const size_t used = sizeof text - 1 - static_cast<size_t>(left);
        // Unset markers are -1 as well, so an empty slot would otherwise be marked as all of them.
        if (entry.frame != GameInput::NullFrame) {
            const char* marks[] = {entry.frame == _last_added_frame ? " +" : "",
                                   entry.frame == _last_user_added_frame ? " u" : "",
                                   entry.frame == _first_incorrect_frame ? " x" : "",
                                   entry.frame == _last_frame_requested ? " ->" : ""};
            size_t at = used;
            for (const char* mark : marks) {
                const size_t length = std::strlen(mark);
                // A mark that does not fit whole is left out; the copy below includes its
                // terminator, so the text stays terminated.
                if (at + length >= sizeof text) break;
                std::memcpy(text + at, mark, length + 1);
                at += length;
            }
        }
        RollbackLog("%3d: %s\n", i, text);
    }
    _prediction.Describe(text, sizeof text, true);
    RollbackLog("prediction: %s\n", text);
    RollbackLog("------------------\n");
}
