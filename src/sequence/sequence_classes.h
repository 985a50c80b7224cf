// sequence_classes.h: the script classes of the sequence objects: each class's name, its
// prototype's name and its property rows, given to KVObjectBase::InitClass by the objects'
// constructors and their InitScriptObject operations.
#pragma once

class KVObjectBase;

enum class ESequenceClass
{
    Sequence,
    SequenceInstance,
    Track,
    RealTrack,
    ColourTrack,
    ClipMaskTrack,
    Keyframe,
    KeyframeData,
    AudioKeyframeData,
    BoolKeyframeData,
    ColourKeyframeData,
    GraphicKeyframeData,
    InstanceKeyframeData,
    MessageEventKeyframeData,
    RealKeyframeData,
    SequenceKeyframeData,
    SpriteFramesKeyframeData,
    StringKeyframeData,
    TextKeyframeData,
    EvalNode,
    Count
};

void SequenceClass_Init(KVObjectBase* object, ESequenceClass scriptClass);
// The class of keyframes (sequence_keyframe_new gives its new keyframe this class).
void Keyframe_InitScriptObject(KVObjectBase* keyframe);
