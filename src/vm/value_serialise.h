// value_serialise.h: the byte form of a script value inside a buffer, used by the saved
// globals and saved instance variables: a u32 kind word, then the payload by kind.
// Invariant: RValue_Deserialise trusts nothing it reads; a record that is cut short, names a
// negative length, a length the remaining bytes cannot hold or a kind that does not exist
// fails cleanly. A pointer comes back null: an address read from a buffer, which may come
// from a file anyone can edit, points at nothing of this process.
#pragma once

#include "value/rvalue.h"

class IBuffer;

// Writes value at the buffer's position.
void RValue_Serialise(IBuffer* buffer, const RValue* value);
// Reads one value into out (which must hold nothing to release) with CSaveReader::Value;
// false when the record is broken, out then undefined. A wrap or fast buffer holds none.
bool RValue_Deserialise(IBuffer* buffer, RValue* out);
