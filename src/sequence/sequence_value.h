// sequence_value.h: how a script value names a sequence, for every built-in that takes one.
#pragma once

#include <cstdint>

class CSequence;
struct RValue;

// A sequence object is that sequence (an object of another kind names none), a string names
// a sequence by name, anything else is a sequence index. Null when nothing matches.
CSequence* Sequence_FromValue(RValue* args, int32_t index);
