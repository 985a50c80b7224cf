// instance_commands.h: the instance commands that rooms and layers call (destruction), and
// the stale flags of the two instance candidate lists that the commands keep.
// Seam: the commands are not built yet; until they are, destroying does nothing. The flags
// are real: activation changes set them.
#pragma once

#include <cstdint>

class CInstance;

// Set when the active or deactivated instances of the room changed, so that the candidate
// list must be made again before its next use.
extern bool g_ActiveCandidatesStale;
extern bool g_DeactivatedCandidatesStale;

// Destroys every active instance that the with-target names, with or without its destroy
// event; immediate ignores the rollback layer's deferral.
void Instance_Destroy(CInstance* self, CInstance* other, int32_t target, bool performEvent, bool immediate);
