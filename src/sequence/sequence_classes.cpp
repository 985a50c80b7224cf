// sequence_classes.cpp: see sequence_classes.h. The rows come from the files of the script
// view: sequences and instances, tracks, keyframes and keyframe data, evaluation nodes.
#include "sequence/sequence_classes.h"

#include "sequence/eval_node_view.h"
#include "sequence/keyframe_view.h"
#include "sequence/sequence_view.h"
#include "sequence/track_view.h"
#include "value/object.h"

namespace {

struct SClassNames
{
    const char* className;
    const char* prototypeName;
};

// Indexed by the value of ESequenceClass, so the rows must keep the order of the enum: RealTrack
// is 3 and takes the fourth row. A row left out would still compile, leaving null names at the end
// and shifting those after the gap. Prototype names are written out because not all follow from
// the class name, as with SequenceColourPrototype.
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

// One prototype slot per class, null at start and shared by all objects of that class.
KVObjectBase* g_prototypes[int(ESequenceClass::Count)];

// Chooses the view that supplies the property rows. The default covers Keyframe and all the
// keyframe data classes, so a new class of another kind needs its own case or it gets its rows
// from KeyframeView_Rows.
SClassRows RowsOf(ESequenceClass scriptClass)
{
    switch (scriptClass) {
    case ESequenceClass::Sequence:
    case ESequenceClass::SequenceInstance: return SequenceView_Rows(scriptClass);
    case ESequenceClass::Track:
    case ESequenceClass::RealTrack:
    case ESequenceClass::ColourTrack:
    case ESequenceClass::ClipMaskTrack: return TrackView_Rows(scriptClass);
    case ESequenceClass::EvalNode: return EvalNodeView_Rows();
    default: return KeyframeView_Rows(scriptClass);
    }
}

} // namespace

void SequenceClass_Init(KVObjectBase* object, ESequenceClass scriptClass)
{
    // scriptClass indexes both tables, so it must be a real class; Count would lie past their
    // ends.
    const SClassNames& names = kClasses[int(scriptClass)];
    const SClassRows rows = RowsOf(scriptClass);
    // The slot's address is passed, not its value, so that InitClass can reach the shared slot
    // itself.
    object->InitClass(&g_prototypes[int(scriptClass)], names.className, names.prototypeName, rows.rows, rows.count);
}

void Keyframe_InitScriptObject(KVObjectBase* keyframe)
{
    SequenceClass_Init(keyframe, ESequenceClass::Keyframe);
}
