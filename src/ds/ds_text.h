// ds_text.h: one value of the text form of data structures. A structure's text is the
// upper-case hex of a little-endian stream: a version word, the shape, then each value
// tagged with its kind. The structures' own Write and Read members live in ds_text.cpp.
#pragma once

#include "value/rvalue.h"

class CStream;

// How a stored value was laid out by the version that wrote it.
enum class EDsValueLayout
{
    kLegacy, // kind, real and text, whatever the kind
    kVersion1,
    kVersion2,
    kCurrent,
};

void DsValue_WriteToStream(CStream* stream, const RValue& value);
// Releases value and reads one into it; false when the text is corrupt (a count that the
// remaining bytes cannot hold, or nesting too deep), value then undefined.
bool DsValue_ReadFromStream(RValue* value, CStream* stream, EDsValueLayout layout);
