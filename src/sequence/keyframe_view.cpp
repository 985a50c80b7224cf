// keyframe_view.cpp: the script view of keyframes, keyframe stores and keyframe data. A store
// and a keyframe only ever take keyframes and keys of their own key class: anything else in
// an assigned array is refused before anything changes, so no key is read as another class.
#include "sequence/keyframe_view.h"

#include "platform/colour.h"
#include "platform/memory_manager.h"
#include "sequence/anim_curve.h"
#include "sequence/keyframe.h"
#include "sequence/sequence.h"
#include "sequence/sequence_accessors.h"
#include "sequence/sequence_manager.h"
#include "value/gc.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "vm/value_slots.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace {

// Calls f with the keyframe's typed view; false for an object that is no keyframe.
template <class F> bool VisitKeyframe(KVObjectBase* object, F&& f)
{
// Tries the key classes one after another, because a keyframe reaches this point as a plain
// object. A null object fails each cast and gives false. f is compiled for each key class, so its
// body must be valid for all of them.
#define SEQUENCE_VISIT_KEYFRAME(K)                                                                               \
    if (auto* keyframe = dynamic_cast<Keyframe<K*>*>(object)) {                                                  \
        f(keyframe);                                                                                             \
        return true;                                                                                             \
    }
    SEQUENCE_KEY_TYPES(SEQUENCE_VISIT_KEYFRAME)
#undef SEQUENCE_VISIT_KEYFRAME
    return false;
}

// Calls f with the store's typed view; false for a key type without stores.
template <class F> bool VisitStore(IKeyframeStore* store, F&& f)
{
    // A store carries its key type, so one switch replaces the row of casts. The type number has
    // just been matched by the case, so KeyframeStore_As does not return null inside it.
    switch (store->m_keyType) {
#define SEQUENCE_VISIT_STORE(K)                                                                                  \
    case K::kKeyType:                                                                                            \
        f(KeyframeStore_As<K>(store));                                                                           \
        return true;
        SEQUENCE_KEY_TYPES(SEQUENCE_VISIT_STORE)
#undef SEQUENCE_VISIT_STORE
    default:
        return false;
    }
}

// Works in two passes: the whole array is checked into a vector, then the store is written, so one
// bad entry leaves the old keyframes in place. The order of the array is kept as given, without
// sorting. The store's searches count on ascending frames, so that is the order the script has to
// supply.
template <class T> void SetStoreKeyframes(CKeyFrameStore<T*>* store, const RefDynamicArrayOfRValue* array)
{
    std::vector<Keyframe<T*>*> keyframes;
    for (int32_t i = 0; i < array->m_length; ++i) {
        const RValue& entry = array->m_items[i];
        // An entry that is no object, a null object and a keyframe of another key class all end up
        // as null here and are refused alike.
        auto* keyframe = RValue_Kind(entry) == VALUE_OBJECT ? dynamic_cast<Keyframe<T*>*>(entry.obj) : nullptr;
        if (keyframe == nullptr) {
            KVError("Invalid value found in keyframe array passed to keyframes property");
            return;
        }
        keyframes.push_back(keyframe);
    }
    const int32_t count = int32_t(keyframes.size());
    // The array grows but does not shrink: a shorter list reuses the memory, and an empty one just
    // sets the count to 0.
    if (store->m_capacity < count) {
        const int32_t capacity = int32_t(NextPowerOfTwo(uint32_t(count)));
        MemoryManager::ReallocArray(&store->m_keyframes, size_t(capacity) * sizeof(Keyframe<T*>*), __FILE__, __LINE__);
        store->m_capacity = capacity;
    }
    for (int32_t i = 0; i < count; ++i) {
        store->m_keyframes[i] = keyframes[i];
        // The store now refers to objects that may have been made elsewhere, so the collector is
        // told of each link.
        GC_WriteBarrier(store, keyframes[i]);
    }
    store->m_count = count;
}

// A getter receives its optional index as argument 0. In a setter argument 0 is the new value and
// the index moves to argument 1, which is why the two kinds of accessor read different positions.
void GetStoreKeyframesProperty(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    KeyframeStore_GetKeyframes(Accessor_Target<IKeyframeStore>(self), result, Accessor_Index(argc, args, 0));
}

void SetStoreKeyframesProperty(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (argc < 1) return;
    // Only the whole list can be assigned, so that SetStoreKeyframes gets to check it as a unit.
    if (Accessor_Index(argc, args, 1) != kWholeValueIndex) {
        KVError("Can't currently set an individual element of the keyframes property");
        return;
    }
    KeyframeStore_SetKeyframes(Accessor_Target<IKeyframeStore>(self), args[0]);
}

// ---- SequenceKeyframe -----------------------------------------------------------------------

template <class F> void OnKeyframe(CInstance* self, F&& f)
{
    // The answer of VisitKeyframe is dropped: for an object that is no keyframe f is not called,
    // so a getter leaves its result as it was.
    VisitKeyframe(Accessor_Target<KVObjectBase>(self), std::forward<F>(f));
}

void GetFrame(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (!Accessor_WholeOnly(Accessor_Index(argc, args, 0))) return;
    OnKeyframe(self, [&](auto* keyframe) { result = RValue_MakeReal(keyframe->m_frame); });
}

// Changes the number only. The keyframe keeps its index in whatever store holds it.
void SetFrame(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (RValue* value = Accessor_WholeValue(argc, args)) {
        const float frame = Accessor_Real(*value);
        OnKeyframe(self, [&](auto* keyframe) { keyframe->m_frame = frame; });
    }
}

// Gives the stored length even when the stretch flag is set; the length reached by stretching is
// worked out by the store's GetKeyframeLength.
void GetLength(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (!Accessor_WholeOnly(Accessor_Index(argc, args, 0))) return;
    OnKeyframe(self, [&](auto* keyframe) { result = RValue_MakeReal(keyframe->m_length); });
}

void SetLength(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (RValue* value = Accessor_WholeValue(argc, args)) {
        const float length = Accessor_Real(*value);
        OnKeyframe(self, [&](auto* keyframe) { keyframe->m_length = length; });
    }
}

void GetStretch(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (!Accessor_WholeOnly(Accessor_Index(argc, args, 0))) return;
    // Scripts get the flag as the real number 1 or 0; the setter accepts whatever RValue_ToBool
    // can turn into a truth value.
    OnKeyframe(self, [&](auto* keyframe) { result = RValue_MakeReal(keyframe->m_stretch ? 1.0 : 0.0); });
}

void SetStretch(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (RValue* value = Accessor_WholeValue(argc, args)) {
        const bool stretch = RValue_ToBool(value);
        OnKeyframe(self, [&](auto* keyframe) { keyframe->m_stretch = stretch; });
    }
}

void GetDisabled(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (!Accessor_WholeOnly(Accessor_Index(argc, args, 0))) return;
    OnKeyframe(self, [&](auto* keyframe) { result = RValue_MakeReal(keyframe->m_disabled ? 1.0 : 0.0); });
}

void SetDisabled(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (RValue* value = Accessor_WholeValue(argc, args)) {
        const bool disabled = RValue_ToBool(value);
        OnKeyframe(self, [&](auto* keyframe) { keyframe->m_disabled = disabled; });
    }
}

// Reads the channel map in one of two ways. With an index it returns the key of one used cell;
// without one it collects the keys and sorts them by channel number into a new array.
template <class T> void GetChannelsOf(Keyframe<T*>* keyframe, RValue& result, int32_t index)
{
    auto& map = *keyframe->m_channels;
    if (index != kWholeValueIndex) {
        if (!Accessor_InRange(index, map.Count())) return;
        int32_t met = 0;
        for (int slot = 0; slot < map.Capacity(); ++slot) {
            if (!map.IsUsed(slot)) continue;
            // The index counts used cells in cell order and is not a channel number. With cells 0,
            // 3 and 5 in use, index 1 gives the key in cell 3.
            if (met++ == index) {
                result = RValue_MakeObject(map.Slot(slot).value);
                return;
            }
        }
        return;
    }
    std::vector<KVObjectBase*> keys;
    for (int slot = 0; slot < map.Capacity(); ++slot)
        if (map.IsUsed(slot)) keys.push_back(map.Slot(slot).value);
    // Stable exchange sort by the keys' current channel numbers.
    for (bool swapped = true; swapped;) {
        swapped = false;
        // Only a strictly smaller channel moves forward, so keys with equal channels keep their
        // cell order. Channels 3, 1, 2 become 1, 3, 2 and then 1, 2, 3 in the first pass; the
        // second pass swaps nothing and ends the loop. Starting at 1 makes an empty or single list
        // fall straight through.
        for (size_t i = 1; i < keys.size(); ++i) {
            if (static_cast<CTrackKeyBase*>(keys[i])->m_channel < static_cast<CTrackKeyBase*>(keys[i - 1])->m_channel) {
                std::swap(keys[i], keys[i - 1]);
                swapped = true;
            }
        }
    }
    Sequence_MakeObjectArray(&result, keys.data(), int32_t(keys.size()));
}

// Replaces the channel map as a whole. The new map is built beside the old one after the entries
// have been checked, so an entry of another class leaves the keyframe as it was.
template <class T> void SetChannelsOf(Keyframe<T*>* keyframe, const RefDynamicArrayOfRValue* array)
{
    std::vector<T*> keys;
    for (int32_t i = 0; i < array->m_length; ++i) {
        const RValue& entry = array->m_items[i];
        T* key = RValue_Kind(entry) == VALUE_OBJECT ? dynamic_cast<T*>(entry.obj) : nullptr;
        if (key == nullptr) {
            KVError("Entry %d in array passed to channels property is not an keyframe channel", i);
            return;
        }
        keys.push_back(key);
    }
    // The old map's capacity serves as the starting size. It has to be read here, before
    // SetChannels deletes that map.
    auto* channels = new typename Keyframe<T*>::ChannelMap(keyframe->m_channels->Capacity());
    for (T* key : keys) {
        // Each key is filed under the channel number it has at this moment, and that is the number
        // GetKey will look for.
        channels->Insert(key->m_channel, key);
        GC_WriteBarrier(keyframe, key);
    }
    keyframe->SetChannels(channels);
}

void GetChannels(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    const int32_t index = Accessor_Index(argc, args, 0);
    OnKeyframe(self, [&](auto* keyframe) { GetChannelsOf(keyframe, result, index); });
}

void SetChannels(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (argc < 1) return;
    if (Accessor_Index(argc, args, 1) != kWholeValueIndex) {
        KVError("Can't currently set an individual element of the channels property");
        return;
    }
    const RValue& value = args[0];
    // A value that is no array is ignored without an error. An empty array is accepted and leaves
    // the keyframe with an empty map.
    if (RValue_Kind(value) != VALUE_ARRAY || value.arr == nullptr) return;
    if (value.arr->m_length > 0 && value.arr->m_items == nullptr) {
        KVError("Invalid array passed to channels property");
        return;
    }
    OnKeyframe(self, [&](auto* keyframe) { SetChannelsOf(keyframe, value.arr); });
}

constexpr SClassProperty kKeyframeRows[] = {
    {"frame", GetFrame, SetFrame},
    {"length", GetLength, SetLength},
    {"stretch", GetStretch, SetStretch},
    {"disabled", GetDisabled, SetDisabled},
    {"channels", GetChannels, SetChannels},
};

// ---- keyframe data --------------------------------------------------------------------------

#define KEY_CHANNEL_ROW                                                                                          \
    {                                                                                                            \
        "channel", Accessor_GetInt<CTrackKeyBase, &CTrackKeyBase::m_channel>,                                    \
            Accessor_SetInt<CTrackKeyBase, &CTrackKeyBase::m_channel>                                            \
    }

// The field is a template argument, so each row gets accessor functions of its own and the tables
// can hold plain function pointers, filled in at compile time.
template <class T, int32_t T::*Field> constexpr SClassProperty IntRow(const char* name)
{
    return {name, Accessor_GetInt<T, Field>, Accessor_SetInt<T, Field>};
}

template <class T, bool T::*Field> constexpr SClassProperty FlagRow(const char* name)
{
    return {name, Accessor_GetFlag<T, Field>, Accessor_SetFlag<T, Field>};
}

// The rows for key data that has nothing but a channel. The other key tables repeat that row as
// their first entry.
constexpr SClassProperty kKeyRows[] = {KEY_CHANNEL_ROW};

constexpr SClassProperty kAudioKeyRows[] = {
    KEY_CHANNEL_ROW,
    IntRow<CAudioTrackKey, &CAudioTrackKey::m_soundIndex>("soundIndex"),
    IntRow<CAudioTrackKey, &CAudioTrackKey::m_emitterIndex>("emitterIndex"),
    IntRow<CAudioTrackKey, &CAudioTrackKey::m_playbackMode>("playbackMode"),
};

constexpr SClassProperty kBoolKeyRows[] = {KEY_CHANNEL_ROW, FlagRow<CBoolTrackKey, &CBoolTrackKey::m_value>("value")};

// Clears both ways a key can refer to a curve: the object it holds itself and the id of a curve in
// the table, where -1 stands for none. The setters for a plain value call this so that no earlier
// curve stays attached beside the new value.
void DropCurve(CCurveTrackKey* key)
{
    key->m_hasEmbeddedCurve = false;
    key->m_embeddedCurve = nullptr;
    key->m_curve = -1;
}

// One colour channel value as its byte: x 255 truncated to 64 bits (saturating, NaN 0), low 8
// bits, so 1.5 gives 126.
uint32_t ColourByte(const RValue& value)
{
    const double scaled = double(Accessor_Real(value)) * 255.0;
    int64_t whole = 0;
    // Converting NaN or a value outside the int64 range is undefined in C++, so these cases are
    // settled before the cast. Through the low 8 bits, a huge positive value ends as 255 and a
    // huge negative one as 0.
    if (std::isnan(scaled)) whole = 0;
    else if (scaled >= 9.2233720368547758e18) whole = std::numeric_limits<int64_t>::max();
    else if (scaled <= -9.2233720368547758e18) whole = std::numeric_limits<int64_t>::min();
    else whole = int64_t(scaled);
    // Values outside 0 to 1 wrap instead of being clamped: -1 becomes -255, whose low 8 bits are
    // 1. The unsigned cast gives negative numbers a defined bit pattern for the mask.
    return uint32_t(uint64_t(whole) & 0xFFu);
}

// Unpacks one element of a colour that keeps alpha in the top byte and red in the lowest. For
// 0xFF0080FF, elements 0 to 3 are 1, 1, 128 / 255 and 0. The element must be 0 to 3, which
// GetColour checks for script indices.
float ColourComponent(uint32_t colour, int32_t element)
{
    static constexpr int kShifts[4] = {24, 0, 8, 16}; // alpha, red, green, blue
    return float((colour >> kShifts[element]) & 0xFFu) / 255.0f;
}

void GetColour(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    const uint32_t colour = Accessor_Target<CColorTrackKey>(self)->m_colour;
    const int32_t index = Accessor_Index(argc, args, 0);
    if (index != kWholeValueIndex) {
        if (index < 0 || index > 3) {
            KVError("trying to access index %d from an array with 4 elements", index);
            return;
        }
        result = RValue_MakeReal(ColourComponent(colour, index));
        return;
    }
    const float components[4] = {ColourComponent(colour, 0), ColourComponent(colour, 1), ColourComponent(colour, 2),
                                 ColourComponent(colour, 3)};
    Accessor_SetRealArray(result, components, 4);
}

// Takes either an array of four components or one number that is already packed. The key is
// written after the input has been accepted, so a wrong array changes neither the colour nor the
// curve.
void SetColour(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    RValue* value = Accessor_WholeValue(argc, args);
    if (value == nullptr) return;
    auto* key = Accessor_Target<CColorTrackKey>(self);
    uint32_t colour = 0;
    if (RValue_Kind(*value) == VALUE_ARRAY) {
        const RefDynamicArrayOfRValue* array = value->arr;
        if (array == nullptr || array->m_items == nullptr || array->m_length != 4) {
            KVError("Invalid array passed to color property");
            return;
        }
        // The components come as alpha, red, green, blue, the order in which GetColour returns
        // them. {1, 1, 0.5, 0} gives the bytes 255, 255, 127 and 0, packed as 0xFF007FFF.
        colour = ColourByte(array->m_items[0]) << 24 | ColourByte(array->m_items[1]) |
                 ColourByte(array->m_items[2]) << 8 | ColourByte(array->m_items[3]) << 16;
    } else {
        // The number's 32 bits are taken as they are, so its top byte becomes the alpha.
        colour = uint32_t(RValue_ToInt32(value));
    }
    key->m_colour = colour;
    DropCurve(key);
}

void GetCurve(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (!Accessor_WholeOnly(Accessor_Index(argc, args, 0))) return;
    const auto* key = Accessor_Target<CCurveTrackKey>(self);
    // An embedded curve comes before the table. When the flag is set without an object, the id is
    // looked up instead, and an id that names nothing gives the script -1.
    CAnimCurve* curve = key->m_hasEmbeddedCurve && key->m_embeddedCurve != nullptr
                            ? key->m_embeddedCurve
                            : g_AnimCurveManager.GetCurve(key->m_curve);
    result = curve != nullptr ? RValue_MakeObject(curve) : RValue_MakeReal(-1);
}

// Shared by colour and real keys. A curve with an id is stored as that id; one without an id is
// held by the key itself. Other values are accepted only if the key already names a curve in the
// table.
void SetCurve(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    RValue* value = Accessor_WholeValue(argc, args);
    if (value == nullptr) return;
    auto* key = Accessor_Target<CCurveTrackKey>(self);
    auto* curve = static_cast<CAnimCurve*>(Sequence_ObjectOfKind(*value, OBJECT_KIND_ANIMCURVE));
    if (curve == nullptr) {
        // Not a curve: the key keeps a curve of the table it names already, if any (a real
        // key then lets go of an embedded one).
        const CAnimCurve* present = g_AnimCurveManager.GetCurve(key->m_curve);
        if (present == nullptr) {
            KVError("Invalid curve passed to curve property of keyframe channel");
            return;
        }
        key->m_curve = present->m_id;
        // This setter sees the key as its common base class, so a cast tells the two kinds apart.
        // A colour key keeps its embedded curve fields untouched on this path.
        if (dynamic_cast<CRealTrackKey*>(key) != nullptr) {
            key->m_hasEmbeddedCurve = false;
            key->m_embeddedCurve = nullptr;
        }
        return;
    }
    key->m_curve = curve->m_id;
    // An id of -1 means the table cannot find this curve again, so the key has to hold the object,
    // and the barrier tells the collector of the new link. For a curve with an id the embedded
    // pointer is cleared, otherwise GetCurve would go on returning the older object.
    if (curve->m_id == -1) {
        key->m_hasEmbeddedCurve = true;
        key->m_embeddedCurve = curve;
        GC_WriteBarrier(key, curve);
    } else {
        key->m_hasEmbeddedCurve = false;
        key->m_embeddedCurve = nullptr;
    }
}

// Both spellings lead to the same pair of functions, so a change through one name is seen through
// the other.
constexpr SClassProperty kColourKeyRows[] = {
    KEY_CHANNEL_ROW,
    {"color", GetColour, SetColour},
    {"colour", GetColour, SetColour},
    {"curve", GetCurve, SetCurve},
};

constexpr SClassProperty kGraphicKeyRows[] = {
    KEY_CHANNEL_ROW, IntRow<CGraphicTrackKey, &CGraphicTrackKey::m_spriteIndex>("spriteIndex")};

constexpr SClassProperty kInstanceKeyRows[] = {
    KEY_CHANNEL_ROW, IntRow<CInstanceTrackKey, &CInstanceTrackKey::m_objectIndex>("objectIndex")};

void GetEvents(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    const auto* key = Accessor_Target<CMessageEventKey>(self);
    const int32_t index = Accessor_Index(argc, args, 0);
    if (index != kWholeValueIndex) {
        // The count bounds the index, so a key without events refuses each index, and m_events is
        // not read in that case.
        if (index < 0 || index >= key->m_eventCount) {
            KVError("Trying to access entry %d in an array with %d elements", index, key->m_eventCount);
            return;
        }
        Accessor_SetText(result, key->m_events[index]);
        return;
    }
    // The new array is filled completely before the old content of result is released. The last
    // DecRef gives up the reference held by this function, leaving the array to result.
    RefDynamicArrayOfRValue* array = Array_Create();
    array->Resize(key->m_eventCount);
    for (int32_t i = 0; i < key->m_eventCount; ++i)
        Accessor_SetText(*array->Element(i), key->m_events[i]);
    RValue_Free(&result);
    result = RValue_MakeArray(array);
    array->DecRef();
}

void SetEvents(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (argc < 1) return;
    if (Accessor_Index(argc, args, 1) != kWholeValueIndex) {
        KVError("Can't currently set an individual element of the events property");
        return;
    }
    const RValue& value = args[0];
    if (RValue_Kind(value) != VALUE_ARRAY || value.arr == nullptr) return;
    const RefDynamicArrayOfRValue* array = value.arr;
    if (array->m_length > 0 && array->m_items == nullptr) {
        KVError("Invalid array passed to events property");
        return;
    }
    // All entries are checked before anything is allocated, so an error return has nothing to free
    // and the key keeps its present events.
    for (int32_t i = 0; i < array->m_length; ++i) {
        const RValue& entry = array->m_items[i];
        if (RValue_Kind(entry) != VALUE_STRING || entry.str == nullptr || entry.str->Text() == nullptr) {
            KVError("Entry %d in array passed to events property is not a string", i);
            return;
        }
    }
    // An empty array needs no memory: the key then gets a null pointer with a count of 0.
    char** events = array->m_length > 0
                        ? static_cast<char**>(MemoryManager::Alloc(size_t(array->m_length) * sizeof(char*), __FILE__,
                                                                   __LINE__, true))
                        : nullptr;
    // The texts are copied, so the key's events do not depend on how long the script's strings
    // live.
    for (int32_t i = 0; i < array->m_length; ++i)
        events[i] = Sequence_CopyText(array->m_items[i].str->Text());
    Accessor_Target<CMessageEventKey>(self)->SetEvents(events, array->m_length);
}

constexpr SClassProperty kMessageKeyRows[] = {KEY_CHANNEL_ROW, {"events", GetEvents, SetEvents}};

// Stands in for the plain float setter because a new value must also detach the curve; the getter
// needs no such step and uses the general template.
void SetRealValue(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    RValue* value = Accessor_WholeValue(argc, args);
    if (value == nullptr) return;
    auto* key = Accessor_Target<CRealTrackKey>(self);
    key->m_value = Accessor_Real(*value);
    DropCurve(key);
}

constexpr SClassProperty kRealKeyRows[] = {
    KEY_CHANNEL_ROW,
    {"value", Accessor_GetFloat<CRealTrackKey, &CRealTrackKey::m_value>, SetRealValue},
    {"curve", GetCurve, SetCurve},
};

// The key stores an id and not a pointer, so the sequence is looked up at each read. An id that no
// longer names one gives -1.
void GetKeySequence(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (!Accessor_WholeOnly(Accessor_Index(argc, args, 0))) return;
    CSequence* sequence = g_SequenceManager.GetSequence(Accessor_Target<CSequenceTrackKey>(self)->m_sequence);
    result = sequence != nullptr ? RValue_MakeObject(sequence) : RValue_MakeReal(-1);
}

void SetKeySequence(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    RValue* value = Accessor_WholeValue(argc, args);
    if (value == nullptr) return;
    auto* sequence = static_cast<CSequence*>(Sequence_ObjectOfKind(*value, OBJECT_KIND_SEQUENCE));
    // What is not a sequence object is tried as a sequence id. Either way the sequence must be
    // found before the key is changed, and only its id is kept.
    if (sequence == nullptr) sequence = g_SequenceManager.GetSequence(RValue_ToInt32(value));
    if (sequence == nullptr) {
        KVError("Invalid sequence passed to sequence property of keyframe channel");
        return;
    }
    Accessor_Target<CSequenceTrackKey>(self)->m_sequence = sequence->m_id;
}

constexpr SClassProperty kSequenceKeyRows[] = {KEY_CHANNEL_ROW, {"sequence", GetKeySequence, SetKeySequence}};

constexpr SClassProperty kSpriteFramesKeyRows[] = {
    KEY_CHANNEL_ROW, IntRow<CSpriteFramesTrackKey, &CSpriteFramesTrackKey::m_imageIndex>("imageIndex")};

template <class T, char* T::*Field> void GetOwnedText(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (Accessor_WholeOnly(Accessor_Index(argc, args, 0))) Accessor_SetText(result, Accessor_Target<T>(self)->*Field);
}

// Replaces a text that the key owns. The field is a template argument, so string and text keys
// share this code.
template <class T, char* T::*Field> void SetOwnedText(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (argc < 1 || !Accessor_WholeOnly(Accessor_Index(argc, args, 1))) return;
    // The copy is made before the old text is freed, so the new text is complete even if the
    // argument were to share memory with the old one.
    char* copy = Sequence_CopyText(KVGetString(args, 0));
    T* key = Accessor_Target<T>(self);
    Sequence_FreeText(key->*Field);
    key->*Field = copy;
}

constexpr SClassProperty kStringKeyRows[] = {
    KEY_CHANNEL_ROW,
    {"value", GetOwnedText<CStringTrackKey, &CStringTrackKey::m_value>,
     SetOwnedText<CStringTrackKey, &CStringTrackKey::m_value>},
};

// Both alignments share one integer: the horizontal one is the low byte, the vertical one sits
// above it. A value of 0x0102 reads as vertical 1 and horizontal 2.
void GetAlignmentV(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (Accessor_WholeOnly(Accessor_Index(argc, args, 0)))
        result = RValue_MakeInt32(Accessor_Target<CTextTrackKey>(self)->m_alignment >> 8);
}

void SetAlignmentV(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    RValue* value = Accessor_WholeValue(argc, args);
    if (value == nullptr) return;
    auto* key = Accessor_Target<CTextTrackKey>(self);
    // Keeps the low byte and rebuilds the rest, so setting vertical 2 on 0x0102 gives 0x0202. Bits
    // above the second byte are cleared.
    key->m_alignment = (key->m_alignment & 0xFF) | ((RValue_ToInt32(value) & 0xFF) << 8);
}

void GetAlignmentH(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (Accessor_WholeOnly(Accessor_Index(argc, args, 0)))
        result = RValue_MakeInt32(Accessor_Target<CTextTrackKey>(self)->m_alignment & 0xFF);
}

void SetAlignmentH(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    RValue* value = Accessor_WholeValue(argc, args);
    if (value == nullptr) return;
    auto* key = Accessor_Target<CTextTrackKey>(self);
    // The mask on the new value keeps it from spilling into the vertical part: 0x101 is stored as
    // 1. Everything above the low byte stays as it was.
    key->m_alignment = (key->m_alignment & ~0xFF) | (RValue_ToInt32(value) & 0xFF);
}

constexpr SClassProperty kTextKeyRows[] = {
    KEY_CHANNEL_ROW,
    {"text", GetOwnedText<CTextTrackKey, &CTextTrackKey::m_text>, SetOwnedText<CTextTrackKey, &CTextTrackKey::m_text>},
    FlagRow<CTextTrackKey, &CTextTrackKey::m_wrap>("wrap"),
    {"alignmentV", GetAlignmentV, SetAlignmentV},
    {"alignmentH", GetAlignmentH, SetAlignmentH},
    IntRow<CTextTrackKey, &CTextTrackKey::m_fontIndex>("fontIndex"),
};

#undef KEY_CHANNEL_ROW

} // namespace

// Serves both the script property and calls from C++. For an index out of range, or a store whose
// key type is not in the list, result is not written.
void KeyframeStore_GetKeyframes(IKeyframeStore* store, RValue& result, int32_t index)
{
    VisitStore(store, [&](auto* typed) {
        if (index == kWholeValueIndex) {
            // Reads an array of keyframe pointers as an array of base pointers. That works only
            // while KVObjectBase lies at the very start of a Keyframe, so a second base class
            // placed before it would break this line.
            Sequence_MakeObjectArray(&result, reinterpret_cast<KVObjectBase* const*>(typed->m_keyframes), typed->m_count);
        } else if (Accessor_InRange(index, typed->m_count)) {
            result = RValue_MakeObject(typed->m_keyframes[index]);
        }
    });
}

// Ignores a value that is no array, and an array that claims entries but has no storage, without
// an error. Wrong entries are reported by SetStoreKeyframes, which does the actual replacing.
void KeyframeStore_SetKeyframes(IKeyframeStore* store, const RValue& value)
{
    if (RValue_Kind(value) != VALUE_ARRAY || value.arr == nullptr) return;
    const RefDynamicArrayOfRValue* array = value.arr;
    if (array->m_length > 0 && array->m_items == nullptr) return;
    VisitStore(store, [&](auto* typed) { SetStoreKeyframes(typed, array); });
}

// Stores get their property as an object added to each instance by the CKeyFrameStore constructor,
// so they have no table among the rows below.
void KeyframeStore_AddKeyframesProperty(IKeyframeStore* store)
{
    store->AddObject("keyframes", PropertyObject_Create(store, GetStoreKeyframesProperty, SetStoreKeyframesProperty), 0);
}

SClassRows KeyframeView_Rows(ESequenceClass scriptClass)
{
    // Maps a script class to its table. The tables are constants that live as long as the program,
    // so the rows returned can be kept. A class not listed here gets a null pointer with a count
    // of 0, so the count has to be respected.
    switch (scriptClass) {
    case ESequenceClass::Keyframe: return Accessor_Rows(kKeyframeRows);
    case ESequenceClass::KeyframeData: return Accessor_Rows(kKeyRows);
    case ESequenceClass::AudioKeyframeData: return Accessor_Rows(kAudioKeyRows);
    case ESequenceClass::BoolKeyframeData: return Accessor_Rows(kBoolKeyRows);
    case ESequenceClass::ColourKeyframeData: return Accessor_Rows(kColourKeyRows);
    case ESequenceClass::GraphicKeyframeData: return Accessor_Rows(kGraphicKeyRows);
    case ESequenceClass::InstanceKeyframeData: return Accessor_Rows(kInstanceKeyRows);
    case ESequenceClass::MessageEventKeyframeData: return Accessor_Rows(kMessageKeyRows);
    case ESequenceClass::RealKeyframeData: return Accessor_Rows(kRealKeyRows);
    case ESequenceClass::SequenceKeyframeData: return Accessor_Rows(kSequenceKeyRows);
    case ESequenceClass::SpriteFramesKeyframeData: return Accessor_Rows(kSpriteFramesKeyRows);
    case ESequenceClass::StringKeyframeData: return Accessor_Rows(kStringKeyRows);
    case ESequenceClass::TextKeyframeData: return Accessor_Rows(kTextKeyRows);
    default: return {nullptr, 0};
    }
}
