// sequence_base.h: CSequenceBaseClass, the base of every script object of sequences and
// animation curves, the object kinds of those classes and the change counter they share.
// Invariant: the change counter only grows, and an object's change stamp is a value the
// counter had; so "changed since s" is one signed comparison, and Update (which lets a
// composite object take the newest stamp of its parts) runs at most once per counter value.
#pragma once

#include <cstdint>

#include "value/object.h"

constexpr int32_t OBJECT_KIND_SEQUENCE = 8;
constexpr int32_t OBJECT_KIND_SEQUENCE_INSTANCE = 9;
constexpr int32_t OBJECT_KIND_SEQUENCE_TRACK = 10;
constexpr int32_t OBJECT_KIND_ANIMCURVE = 11;
constexpr int32_t OBJECT_KIND_ANIMCURVE_CHANNEL = 12;
constexpr int32_t OBJECT_KIND_ANIMCURVE_POINT = 13;
constexpr int32_t OBJECT_KIND_KEYFRAME_STORE = 14;
constexpr int32_t OBJECT_KIND_KEYFRAME = 15;
constexpr int32_t OBJECT_KIND_TRACK_KEY = 16;
constexpr int32_t OBJECT_KIND_EVAL_NODE = 18;

// Starts at 1; every change of a sequence object takes the current value and moves it on.
extern int32_t g_SequenceChangeCounter;

class CSequenceBaseClass : public KVObjectBase
{
  public:
    CSequenceBaseClass();
    ~CSequenceBaseClass() override;
    // Frees the properties and deletes the object (these kinds are never pooled).
    void Free(bool keepSmallMap) override;

    // Where a composite object raises its change stamp to the newest of its parts.
    virtual void Update() {}
    // Runs Update once per counter value, then: did the object change after `stamp`?
    virtual bool ChangedSince(int32_t stamp);
    virtual void MarkChanged();

    int32_t m_changeStamp;
    int32_t m_updateStamp;
};

// The object of an object value of that kind; null for any other value.
CSequenceBaseClass* Sequence_ObjectOfKind(const RValue& value, int32_t objectKind);
// Owned copies of texts (null stays null), freed with Sequence_FreeText.
char* Sequence_CopyText(const char* text);
void Sequence_FreeText(char* text);
// Makes the result a new script array of `count` object values, element i referring to
// objects[i] (for the properties that hand out keyframes, tracks, channels ... as arrays).
void Sequence_MakeObjectArray(RValue* result, KVObjectBase* const* objects, int32_t count);
