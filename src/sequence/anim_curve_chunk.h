// anim_curve_chunk.h: the curve records of the game data: the ACRV chunk (ACRV_Load, in
// sequence_lifecycle.h) and the curve records embedded in sequence data.
#pragma once

class CAnimCurve;
class CSequenceReader;

// Reads one embedded curve record (a word not read, then the channels) at the cursor and
// moves past it. With `inTable` the curve is made in the curve table (it gets an id),
// otherwise it stands alone. Null after a fault (reported by the reader).
CAnimCurve* AnimCurve_ReadRecord(CSequenceReader& reader, bool inTable);
