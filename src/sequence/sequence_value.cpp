// sequence_value.cpp: see sequence_value.h.
#include "sequence/sequence_value.h"

#include "sequence/sequence.h"
#include "sequence/sequence_manager.h"
#include "value/rvalue.h"
#include "vm/argument_readers.h"

// Resolves a script argument to a sequence by the kind of its value: an object passes a kind check
// before the cast, and the rest is looked up in the sequence manager.
CSequence* Sequence_FromValue(RValue* args, int32_t index)
{
    const RValue& value = args[index];
    switch (RValue_Kind(value)) {
    case VALUE_OBJECT:
        return static_cast<CSequence*>(Sequence_ObjectOfKind(value, OBJECT_KIND_SEQUENCE));
    case VALUE_STRING:
        return g_SequenceManager.FindSequenceByName(KVGetString(args, index));
    default:
        return g_SequenceManager.GetSequence(KVGetInt32(args, index));
    }
}
