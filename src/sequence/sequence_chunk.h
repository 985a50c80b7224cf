// sequence_chunk.h: the sequence records of the game data: the SEQN chunk (SEQN_Load, in
// sequence_lifecycle.h), CSequence::Load, which sprites also use for their own sequences,
// and the track and keyframe readers under it.
#pragma once

#include <cstdint>

class CSequence;
class CSequenceBaseTrack;
class CSequenceReader;

// Sub-tracks nest at most this deep; a deeper record is refused.
constexpr int32_t kMaxTrackNesting = 256;

// Reads one track record at the cursor (its tags, owned curves, sub-tracks and keyframes)
// and moves past it; null after a fault.
CSequenceBaseTrack* Sequence_LoadTrack(CSequenceReader& reader);
// A sprite's own sequence: the record 4 bytes after `offset` (the skipped word is not read).
// Null after a fault, reported as "Malformed SPRT chunk: sprite <index>'s sequence: ...".
CSequence* Sequence_LoadSpriteSequence(uint32_t offset, uint32_t spriteIndex);
