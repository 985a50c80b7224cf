// frame_advantage_window.cpp: see frame_advantage_window.h.
#include "rollback/frame_advantage_window.h"

#include "rollback/rollback_log.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

template <int32_t N> int32_t Slot(int32_t frame)
{
    // In C++ the remainder takes the sign of the dividend: -1 % 10 is -1, and adding 10 before the
    // second remainder gives slot 9 instead of an index before the array.
    return (frame % N + N) % N;
}

} // namespace

void FrameAdvantageWindow::Record(const GameInput& input, int32_t advantage)
{
    _recent_inputs[Slot<10>(input.frame)] = input;
    _advantages[Slot<40>(input.frame)] = advantage;
}

int32_t FrameAdvantageWindow::RecommendWait(bool require_idle_input) const
{
    int32_t sum = 0;
    for (const int32_t advantage : _advantages)
        sum += advantage;
    // The divisor is always 40, so slots not yet recorded count as zero: twenty records of 6 give
    // 120 / 40 = 3. Halves round away from zero, so a sum of 100 (2.5) also reaches the threshold
    // of 3.
    const int32_t average = static_cast<int32_t>(std::lround(static_cast<float>(sum) / 40.0f));
    if (average < 3) return 0;
    if (require_idle_input) {
        const GameInput& first = _recent_inputs[0];
        for (int32_t i = 1; i < 10; i++) {
            const GameInput& other = _recent_inputs[i];
            // Slots never recorded have size 0, so a window only partly filled with real inputs is
            // rejected too.
            if (other.size != first.size || std::memcmp(other.bits, first.bits, sizeof first.bits) != 0) {
                RollbackLog("iteration %d:  rejecting due to input stuff at position %d...!!!\n", average, i);
                return 0;
            }
        }
    }
    return std::min(average, 9);
}
