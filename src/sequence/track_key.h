// track_key.h: the keys of sequence keyframes: one typed value per channel of a keyframe
// (a sprite, a sound, a real or colour with an optional animation curve, a text ...).
// Keys are collector objects (object kind 16); they own their texts and nothing else. A
// real or colour key uses either a curve of the curve table by index or a curve of its own
// that is in no table (`m_hasEmbeddedCurve`); see UsedCurve.
#pragma once

#include <cstdint>

#include "sequence/sequence_base.h"

class CAnimCurve;

// The track types, which also name the key class of each kind of keyframe store; message
// (15) and moment (16) keys belong to a sequence's own stores.
enum ESequenceTrackType : int32_t
{
    TRACK_GRAPHIC = 1,
    TRACK_AUDIO = 2,
    TRACK_REAL = 3,
    TRACK_COLOUR = 4,
    TRACK_BOOL = 5,
    TRACK_STRING = 6,
    TRACK_SEQUENCE = 7,
    TRACK_CLIPMASK = 8,
    TRACK_CLIPMASK_MASK = 9,
    TRACK_CLIPMASK_SUBJECT = 10,
    TRACK_GROUP = 11,
    TRACK_SPRITE_FRAMES = 13,
    TRACK_INSTANCE = 14,
    KEY_MESSAGE_EVENT = 15,
    KEY_MOMENT_EVENT = 16,
    TRACK_TEXT = 17,
};

class CTrackKeyBase : public CSequenceBaseClass
{
  public:
    CTrackKeyBase();
    // Gives the key its script class; each key class's constructor ends with its own.
    virtual void InitScriptObject();

    int32_t m_channel = -1; // the channel it stands under in its keyframe
};

class CAudioTrackKey final : public CTrackKeyBase
{
  public:
    static constexpr int32_t kKeyType = TRACK_AUDIO;
    CAudioTrackKey();
    void InitScriptObject() override;
    int32_t m_soundIndex = -1;
    int32_t m_emitterIndex = -1;
    int32_t m_playbackMode = 0;
};

class CBoolTrackKey final : public CTrackKeyBase
{
  public:
    static constexpr int32_t kKeyType = TRACK_BOOL;
    CBoolTrackKey();
    void InitScriptObject() override;
    bool m_value = false;
};

// What real and colour keys share: the curve they take their value from, if any.
class CCurveTrackKey : public CTrackKeyBase
{
  public:
    bool MarkForGC(uint32_t* bitmap, int32_t bitmapSlots) override;
    // The embedded curve when there is one, else the curve table's entry at m_curve; null
    // when neither exists.
    CAnimCurve* UsedCurve() const;

    bool m_hasEmbeddedCurve = false;
    int32_t m_curve = -1;                   // an id of the curve table, -1 none
    CAnimCurve* m_embeddedCurve = nullptr; // in no table; the collector's
};

class CColorTrackKey final : public CCurveTrackKey
{
  public:
    static constexpr int32_t kKeyType = TRACK_COLOUR;
    CColorTrackKey();
    void InitScriptObject() override;
    uint32_t m_colour = 0xFFFFFFFFu; // red in the low byte, alpha in the high one
};

class CRealTrackKey final : public CCurveTrackKey
{
  public:
    static constexpr int32_t kKeyType = TRACK_REAL;
    CRealTrackKey();
    void InitScriptObject() override;
    float m_value = 0.0f;
};

class CGraphicTrackKey final : public CTrackKeyBase
{
  public:
    static constexpr int32_t kKeyType = TRACK_GRAPHIC;
    CGraphicTrackKey();
    void InitScriptObject() override;
    int32_t m_spriteIndex = -1;
};

class CInstanceTrackKey final : public CTrackKeyBase
{
  public:
    static constexpr int32_t kKeyType = TRACK_INSTANCE;
    CInstanceTrackKey();
    void InitScriptObject() override;
    int32_t m_objectIndex = -1;
};

class CMessageEventKey final : public CTrackKeyBase
{
  public:
    static constexpr int32_t kKeyType = KEY_MESSAGE_EVENT;
    CMessageEventKey();
    ~CMessageEventKey() override;
    void InitScriptObject() override;
    // Takes over `count` owned texts (the array too), freeing the old ones.
    void SetEvents(char** events, int32_t count);
    int32_t m_eventCount = 0;
    char** m_events = nullptr; // owned, each text owned
};

// Keeps the base class's script class; its "event" property is the real -1 until the
// preparation of sequences makes it the method of m_script.
class CMomentEventKey final : public CTrackKeyBase
{
  public:
    static constexpr int32_t kKeyType = KEY_MOMENT_EVENT;
    CMomentEventKey();
    ~CMomentEventKey() override;
    char* m_script = nullptr; // owned
};

class CSequenceTrackKey final : public CTrackKeyBase
{
  public:
    static constexpr int32_t kKeyType = TRACK_SEQUENCE;
    CSequenceTrackKey();
    bool MarkForGC(uint32_t* bitmap, int32_t bitmapSlots) override;
    void InitScriptObject() override;
    int32_t m_sequence = -1; // index in the sequence table
};

class CSpriteFramesTrackKey final : public CTrackKeyBase
{
  public:
    static constexpr int32_t kKeyType = TRACK_SPRITE_FRAMES;
    CSpriteFramesTrackKey();
    void InitScriptObject() override;
    int32_t m_imageIndex = 0;
};

class CStringTrackKey final : public CTrackKeyBase
{
  public:
    static constexpr int32_t kKeyType = TRACK_STRING;
    CStringTrackKey();
    ~CStringTrackKey() override;
    void InitScriptObject() override;
    char* m_value = nullptr; // owned
};

class CTextTrackKey final : public CTrackKeyBase
{
  public:
    static constexpr int32_t kKeyType = TRACK_TEXT;
    CTextTrackKey();
    ~CTextTrackKey() override;
    void InitScriptObject() override;
    int32_t AlignmentH() const { return m_alignment & 0xFF; }
    int32_t AlignmentV() const { return (m_alignment >> 8) & 0xFF; }
    char* m_text = nullptr; // owned
    bool m_wrap = false;
    int32_t m_alignment = 0; // horizontal in the low byte, vertical in the next
    int32_t m_fontIndex = -1;
};
