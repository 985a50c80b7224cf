// frame_advantage_window.h: what a peer endpoint remembers to recommend how many frames the
// local game should wait when it runs ahead of its peer: the frame advantage of the last
// 40 frames and the inputs sent for the last 10.
#pragma once

#include "rollback/game_input.h"

#include <cstdint>

class FrameAdvantageWindow
{
  public:
    void Record(const GameInput& input, int32_t advantage);
    // 0 to 9 frames: the rounded average advantage, 0 below 3 (and, with
    // `require_idle_input`, 0 unless the last 10 inputs were all the same).
    int32_t RecommendWait(bool require_idle_input) const;

  private:
    int32_t _advantages[40] = {}; // frame f at f mod 40
    GameInput _recent_inputs[10]; // frame f at f mod 10
};
