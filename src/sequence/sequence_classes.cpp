// sequence_classes.cpp: see sequence_classes.h. The property rows of these classes belong to
// the script view of sequences; until it is built the prototypes carry no accessors.
#include "sequence/sequence_classes.h"

#include "value/object.h"

namespace {

struct SClassNames
{
    const char* className;
    const char* prototypeName;
};

constexpr SClassNames kClasses[int(ESequenceClass::Count)] = {
    {"Sequence", "SequencePrototype"},
    {"SequenceInstance", "SequenceInstancePrototype"},
    {"SequenceTrack", "SequenceTrackPrototype"},
    {"SequenceRealTrack", "SequenceRealTrackPrototype"},
    {"SequenceColourTrack", "SequenceColourPrototype"},
    {"SequenceClipMaskTrack", "SequenceClipMaskTrackPrototype"},
    {"SequenceKeyframe", "SequenceKeyframePrototype"},
    {"SequenceKeyframeData", "SequenceKeyframeDataPrototype"},
    {"SequenceAudioKeyframeData", "SequenceAudioKeyframeDataPrototype"},
    {"SequenceBoolKeyframeData", "SequenceBoolKeyframeDataPrototype"},
    {"SequenceColourKeyframeData", "SequenceColourKeyframeDataPrototype"},
    {"SequenceGraphicKeyframeData", "SequenceGraphicKeyframeDataPrototype"},
    {"SequenceInstanceKeyframeData", "SequenceInstanceKeyframeDataPrototype"},
    {"SequenceMessageEventKeyframeData", "SequenceMessageEventKeyframeDataPrototype"},
    {"SequenceRealKeyframeData", "SequenceRealKeyframeDataPrototype"},
    {"SequenceSequenceKeyframeData", "SequenceSequenceKeyframeDataPrototype"},
    {"SequenceSpriteFramesKeyframeData", "SequenceSpriteFramesKeyframeDataPrototype"},
    {"SequenceStringKeyframeData", "SequenceStringKeyframeDataPrototype"},
    {"SequenceTextKeyframeData", "SequenceTextKeyframeDataPrototype"},
    {"SequenceEvalNode", "SequenceEvalNodePrototype"},
};

KVObjectBase* g_prototypes[int(ESequenceClass::Count)];

} // namespace

void SequenceClass_Init(KVObjectBase* object, ESequenceClass scriptClass)
{
    const SClassNames& names = kClasses[int(scriptClass)];
    object->InitClass(&g_prototypes[int(scriptClass)], names.className, names.prototypeName, nullptr, 0);
}

void Keyframe_InitScriptObject(KVObjectBase* keyframe)
{
    SequenceClass_Init(keyframe, ESequenceClass::Keyframe);
}
