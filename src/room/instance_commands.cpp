// instance_commands.cpp: seams and the stale flags; see instance_commands.h.
#include "room/instance_commands.h"

#include "room/instance.h"

bool g_ActiveCandidatesStale = true;
bool g_DeactivatedCandidatesStale = true;

void Instance_Destroy(CInstance* self, CInstance* other, int32_t target, bool performEvent, bool immediate)
{
}

void CInstance::PerformDestroy()
{
}
