// timeline.cpp: seams; see timeline.h.
#include "sequence/timeline.h"

int32_t CTimeLine::GetMomentCount() const
{
    return 0;
}

int32_t CTimeLine::FindMomentIndex(float time) const
{
    return 0;
}

int32_t CTimeLine::FindLastMomentAtOrBefore(float time) const
{
    return -1;
}

float CTimeLine::GetMomentTime(int32_t position) const
{
    return 0.0f;
}

uintptr_t CTimeLine::GetMomentEvent(int32_t position) const
{
    return 0;
}

CTimeLine* TimeLine_Get(int32_t index)
{
    return nullptr;
}
