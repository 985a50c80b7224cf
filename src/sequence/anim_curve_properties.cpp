// anim_curve_properties.cpp: see anim_curve_properties.h. Every property is read and written
// whole, except that "channels" and "points" read one element by index. Writing a type, the
// iterations or the points drops a channel's samples; the object arrays take only objects of
// the right kind, checked in order before anything changes.
#include "sequence/anim_curve_properties.h"

#include "platform/memory_manager.h"
#include "sequence/anim_curve.h"
#include "sequence/sequence_accessors.h"
#include "value/ref_array.h"
#include "vm/argument_readers.h"
#include "vm/value_slots.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

#include <vector>

namespace {

// One prototype per class, shared by all its objects. The InitScriptObject functions below pass
// the address of these pointers to InitClass.
KVObjectBase* g_curvePrototype = nullptr;
KVObjectBase* g_channelPrototype = nullptr;
KVObjectBase* g_pointPrototype = nullptr;

void GetText(RValue& result, const char* text)
{
    // A name that was never set reads as an empty string, so scripts do not meet a null text.
    RValue_SetString(&result, text != nullptr ? text : "");
}

// An element of an object list by index, or the whole list as a new array.
template <class T> void GetObjectList(RValue& result, int32_t index, T* const* items, int32_t count)
{
    if (index == kWholeValueIndex) {
        // The cast changes only the type of the list and adjusts no pointer in it, so it is valid
        // only while the KVObjectBase part lies at the very start of T.
        Sequence_MakeObjectArray(&result, reinterpret_cast<KVObjectBase* const*>(items), count);
        return;
    }
    // The whole-value index was handled above, so what arrives here has to be a real position.
    // With 4 elements, 0 to 3 pass; anything else raises and leaves the result as it was.
    if (index < 0 || index >= count) {
        KVError("Trying to access entry %d in an array with %d elements", index, count);
        return;
    }
    result = RValue_MakeObject(items[index]);
}

// The objects of an array given to an object-list property: false (nothing to change) for
// a value that is no array; raises for an array without storage or an entry of another kind.
template <class T>
bool TakeObjectList(const RValue& value, int32_t objectKind, const char* property, const char* entryKind,
                    std::vector<T*>* items)
{
    // This case raises nothing: assigning a number to "points", for example, is ignored and the
    // old list stays.
    if (RValue_Kind(value) != VALUE_ARRAY || value.arr == nullptr) return false;
    const RefDynamicArrayOfRValue* array = value.arr;
    // Missing storage is a fault only when the length is above 0. An empty array passes and yields
    // an empty list, which is how a script clears the property.
    if (array->m_length > 0 && array->m_items == nullptr) {
        KVError("Invalid array passed to %s property", property);
        return false;
    }
    for (int32_t i = 0; i < array->m_length; ++i) {
        const RValue& entry = array->m_items[i];
        // The null test has to precede the read of m_objectKind.
        if (RValue_Kind(entry) != VALUE_OBJECT || entry.obj == nullptr || entry.obj->m_objectKind != objectKind) {
            KVError("Entry %d in array passed to %s property is not %s", i, property, entryKind);
            return false;
        }
        // After a bad entry the vector still holds the good ones before it. The callers drop it on
        // false, so the partial list reaches no object.
        items->push_back(static_cast<T*>(entry.obj));
    }
    return true;
}

float RealOf(const RValue& value)
{
    // A real is taken directly and other kinds go through the conversion. Both end as float, so
    // digits beyond float precision are lost.
    return float(RValue_Kind(value) == VALUE_REAL ? value.real : RValue_ToReal(&value));
}

// ---- AnimationCurve -------------------------------------------------------------------------

void GetCurveName(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // Getters find the index in args[0]; setters have the value there and the index in args[1].
    if (Accessor_WholeOnly(Accessor_Index(argc, args, 0)))
        GetText(result, Accessor_Target<CAnimCurve>(self)->m_name);
}

void SetCurveName(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    // The argument count is tested first, because args[0] is read below.
    if (argc < 1 || !Accessor_WholeOnly(Accessor_Index(argc, args, 1))) return;
    auto* curve = Accessor_Target<CAnimCurve>(self);
    curve->SetName(KVGetString(args, 0));
    curve->ChangedSince(curve->m_changeStamp);
    curve->MarkChanged();
}

void GetCurveChannels(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    const auto* curve = Accessor_Target<CAnimCurve>(self);
    // The list is read from the curve on each call. A whole read gives the script a new array, so
    // changing that array does not change the curve until it is assigned back.
    GetObjectList(result, Accessor_Index(argc, args, 0), curve->m_channels, curve->m_channelCount);
}

void SetCurveChannels(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (argc < 1) return;
    // Reading one element is allowed, but writing one is not: the script has to assign the whole
    // array.
    if (Accessor_Index(argc, args, 1) != kWholeValueIndex) {
        KVError("Can't currently set an individual element of the channels property");
        return;
    }
    std::vector<CAnimCurveChannel*> channels;
    // Everything is checked into a local list first, so a rejected array leaves the curve with its
    // old channels and no change mark.
    if (!TakeObjectList(args[0], OBJECT_KIND_ANIMCURVE_CHANNEL, "channels", "an animation curve channel", &channels))
        return;
    auto* curve = Accessor_Target<CAnimCurve>(self);
    curve->SetChannels(channels.data(), int32_t(channels.size()));
    curve->ChangedSince(curve->m_changeStamp);
    curve->MarkChanged();
}

// Each row holds a script name, its getter and its setter. The table is handed to InitClass with
// its length.
constexpr SClassProperty kCurveRows[] = {
    {"name", GetCurveName, SetCurveName},
    {"channels", GetCurveChannels, SetCurveChannels},
};

// ---- AnimationCurveChannel ------------------------------------------------------------------

void GetChannelName(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (Accessor_WholeOnly(Accessor_Index(argc, args, 0)))
        GetText(result, Accessor_Target<CAnimCurveChannel>(self)->m_name);
}

void SetChannelName(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (argc < 1 || !Accessor_WholeOnly(Accessor_Index(argc, args, 1))) return;
    auto* channel = Accessor_Target<CAnimCurveChannel>(self);
    channel->SetName(KVGetString(args, 0));
    // The name does not shape the samples, so they are kept; a resample happens only if the
    // channel already asks for one.
    if (channel->NeedsResample()) channel->Resample();
    channel->MarkChanged();
}

// The field is a template argument, so one body serves both "type" and "iterations", and each
// instance is a plain function that fits a table row.
template <int32_t CAnimCurveChannel::*Field>
void GetChannelInt(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (Accessor_WholeOnly(Accessor_Index(argc, args, 0)))
        result = RValue_MakeReal(Accessor_Target<CAnimCurveChannel>(self)->*Field);
}

// The type and the iterations shape the samples: they go.
template <int32_t CAnimCurveChannel::*Field>
void SetChannelInt(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (argc < 1 || !Accessor_WholeOnly(Accessor_Index(argc, args, 1))) return;
    auto* channel = Accessor_Target<CAnimCurveChannel>(self);
    // Stored as converted, with no range check, so code that uses the field can meet any 32-bit
    // value.
    channel->*Field = RValue_ToInt32(&args[0]);
    // Setting the count to 0 is what drops the samples; their storage is not touched here.
    channel->m_sampleCount = 0;
    channel->MarkChanged();
}

void GetChannelPoints(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    const auto* channel = Accessor_Target<CAnimCurveChannel>(self);
    GetObjectList(result, Accessor_Index(argc, args, 0), channel->m_points, channel->m_pointCount);
}

void SetChannelPoints(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (argc < 1) return;
    // The index is judged before the value, so an element write raises this message even when the
    // value would be unusable too.
    if (Accessor_Index(argc, args, 1) != kWholeValueIndex) {
        KVError("Can't currently set an individual element of the points property");
        return;
    }
    std::vector<CCurvePoint*> points;
    // A false return covers both a value that is no array and a bad entry; either way the channel
    // keeps its points and its samples.
    if (!TakeObjectList(args[0], OBJECT_KIND_ANIMCURVE_POINT, "points", "a point", &points)) return;
    auto* channel = Accessor_Target<CAnimCurveChannel>(self);
    channel->SetPoints(points.data(), int32_t(points.size()));
    channel->MarkChanged();
}

constexpr SClassProperty kChannelRows[] = {
    {"name", GetChannelName, SetChannelName},
    {"type", GetChannelInt<&CAnimCurveChannel::m_type>, SetChannelInt<&CAnimCurveChannel::m_type>},
    {"iterations", GetChannelInt<&CAnimCurveChannel::m_iterations>, SetChannelInt<&CAnimCurveChannel::m_iterations>},
    {"points", GetChannelPoints, SetChannelPoints},
};

// ---- CurvePoint -----------------------------------------------------------------------------

template <float CCurvePoint::*Field> void GetPointReal(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // The field is a float, so a script that wrote 0.1 reads back about 0.1000000015.
    if (Accessor_WholeOnly(Accessor_Index(argc, args, 0)))
        result = RValue_MakeReal(Accessor_Target<CCurvePoint>(self)->*Field);
}

template <float CCurvePoint::*Field> void SetPointReal(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (argc < 1 || !Accessor_WholeOnly(Accessor_Index(argc, args, 1))) return;
    auto* point = Accessor_Target<CCurvePoint>(self);
    point->*Field = RealOf(args[0]);
    // The mark goes on the point alone; this setter does not reach the channels that list it.
    point->MarkChanged();
}

// Only the position and the value are open to scripts. The m_inX, m_inY, m_outX and m_outY that
// the chunk reader fills have no row here.
constexpr SClassProperty kPointRows[] = {
    {"posx", GetPointReal<&CCurvePoint::m_posx>, SetPointReal<&CCurvePoint::m_posx>},
    {"value", GetPointReal<&CCurvePoint::m_value>, SetPointReal<&CCurvePoint::m_value>},
};

// Takes the table by reference so that N is deduced from it: a new row is counted by itself, and
// passing a mere pointer does not compile.
template <size_t N> constexpr int32_t RowCount(const SClassProperty (&)[N])
{
    return int32_t(N);
}

} // namespace

// Ties a curve to its script class; the name and the rows have to describe CAnimCurve, since the
// getters and setters treat their self as that type.
void AnimCurve_InitScriptObject(CAnimCurve* curve)
{
    curve->InitClass(&g_curvePrototype, "AnimationCurve", "AnimationCurvePrototype", kCurveRows, RowCount(kCurveRows));
}

void AnimCurveChannel_InitScriptObject(CAnimCurveChannel* channel)
{
    channel->InitClass(&g_channelPrototype, "AnimationCurveChannel", "AnimationCurveChannelPrototype", kChannelRows,
                       RowCount(kChannelRows));
}

void CurvePoint_InitScriptObject(CCurvePoint* point)
{
    point->InitClass(&g_pointPrototype, "CurvePoint", "CurvePointPrototype", kPointRows, RowCount(kPointRows));
}
