// timeline.h: what the game step asks of timelines: the table by index and the moments of
// one timeline (in step order) with their actions.
// Seam: timelines are not loaded yet (the TMLN reader is a seam), so no index names one and
// the step's timeline pass finds nothing to run. The timeline module takes this over.
#pragma once

#include <cstdint>

class CTimeLine
{
  public:
    int32_t GetMomentCount() const;
    // The first moment at or after `time`; the moment count when none.
    int32_t FindMomentIndex(float time) const;
    // The last moment at or before `time`; -1 when none.
    int32_t FindLastMomentAtOrBefore(float time) const;
    // The step of the moment at that position; 0 outside the list.
    float GetMomentTime(int32_t position) const;
    // The moment's action: a value with bit 0 set is a script index shifted left by one,
    // any other non-zero value the address of its CEvent; 0 when the moment has none.
    uintptr_t GetMomentEvent(int32_t position) const;
};

// Null when the index names no timeline.
CTimeLine* TimeLine_Get(int32_t index);
