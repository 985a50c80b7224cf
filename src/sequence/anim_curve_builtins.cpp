// anim_curve_builtins.cpp: see anim_curve_builtins.h. A curve argument is a curve struct
// (object kind 11; any other struct names none) or an id of the curve table. Every handler
// starts from the result -1; misuse raises a script error.
#include "sequence/anim_curve_builtins.h"

#include <cstring>

#include "sequence/anim_curve.h"
#include "value/ref_string.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"

namespace {

// The curve an argument names; *wrongObject tells a struct that is no curve from an id
// that names none.
CAnimCurve* CurveArgument(RValue* args, int32_t index, bool* wrongObject)
{
    *wrongObject = false;
    // A caller that gets null reads the flag to choose its error. The flag is cleared above first,
    // so it can be true only after a struct failed the kind test.
    const RValue& value = args[index];
    if (RValue_Kind(value) == VALUE_OBJECT) {
        // The kind is tested before the cast, because static_cast itself checks nothing.
        auto* curve = static_cast<CAnimCurve*>(Sequence_ObjectOfKind(value, OBJECT_KIND_ANIMCURVE));
        *wrongObject = curve == nullptr;
        return curve;
    }
    // Every value that is not a struct is read as a table id. Null from here leaves *wrongObject
    // false, which means an id that names no curve.
    return g_AnimCurveManager.GetCurve(KVGetInt32(args, index));
}

// Searches in channel order, so the first of two channels with the same name wins. *index is
// written only on a match; callers set it to -1 beforehand.
CAnimCurveChannel* ChannelNamed(const CAnimCurve* curve, const char* name, int32_t* index)
{
    for (int32_t i = 0; i < curve->m_channelCount; ++i) {
        CAnimCurveChannel* channel = curve->m_channels[i];
        // Empty slots and channels without a name are passed over, so a search for "" finds only a
        // channel whose name is set and empty. The comparison is case-sensitive.
        if (channel != nullptr && channel->m_name != nullptr && std::strcmp(channel->m_name, name) == 0) {
            *index = i;
            return channel;
        }
    }
    return nullptr;
}

// Null means either a value that is no string or a string without storage. Callers test the kind
// themselves to tell the two apart, and search for "" in the second case.
const char* StringArgument(const RValue& value)
{
    return RValue_Kind(value) == VALUE_STRING && value.str != nullptr ? value.str->Text() : nullptr;
}

void F_AnimcurveCreate(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 0)) return;
    CAnimCurve* curve = g_AnimCurveManager.CreateCurve();
    if (curve == nullptr) {
        KVError("animcurve_create() - could not create new curve");
        return;
    }
    // The script gets the curve struct, not its id.
    result = RValue_MakeObject(curve);
}

void F_AnimcurveDestroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (argc != 1) {
        KVError("animcurve_destroy() - requires a curve ID or object");
        return;
    }
    bool wrongObject = false;
    CAnimCurve* curve = CurveArgument(args, 0, &wrongObject);
    if (curve == nullptr) {
        KVError("animcurve_destroy() - specified curve not valid");
        return;
    }
    // ACRV_Load sets this flag on the curves it places, so a script can destroy only curves made
    // at run time.
    if (curve->m_fromDataFile) {
        KVError("animcurve_destroy() - can't delete a curve created in the IDE");
        return;
    }
    // The result is still -1 after a successful destroy, so it tells the script nothing about the
    // outcome.
    g_AnimCurveManager.DestroyCurve(curve);
}

void F_AnimcurveExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (argc != 1) {
        KVError("animcurve_exists() - requires an animcurve ID or struct");
        return;
    }
    bool exists;
    // A struct has to pass two tests: it is a curve, and the curve table holds it. The && keeps an
    // object of another kind from reaching the table lookup.
    if (RValue_Kind(args[0]) == VALUE_OBJECT)
        exists = Sequence_ObjectOfKind(args[0], OBJECT_KIND_ANIMCURVE) != nullptr &&
                 g_AnimCurveManager.ContainsCurve(args[0].obj);
    else
        exists = g_AnimCurveManager.CurveExists(KVGetInt32(args, 0));
    // A well-formed call gives 1 or 0; -1 is left for a wrong argument count.
    result = RValue_MakeReal(exists ? 1 : 0);
}

void F_AnimcurveGet(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (argc != 1) {
        KVError("animcurve_get() - requires a curve ID");
        return;
    }
    bool wrongObject = false;
    CAnimCurve* curve = CurveArgument(args, 0, &wrongObject);
    if (curve == nullptr) {
        KVError("animcurve_get() - specified curve not valid");
        return;
    }
    // An id is turned into its struct here, while a curve struct comes back as itself.
    result = RValue_MakeObject(curve);
}

void F_AnimcurveGetChannel(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 2)) return;
    bool wrongObject = false;
    const CAnimCurve* curve = CurveArgument(args, 0, &wrongObject);
    // A struct of the wrong kind raises an error, but an id without a curve only returns -1,
    // through the null test below.
    if (wrongObject) {
        KVError("animcurve_get_channel() - invalid object specified as curve object (either null or wrong type)");
        return;
    }
    if (curve == nullptr) return;
    if (RValue_Kind(args[1]) == VALUE_STRING) {
        const char* name = StringArgument(args[1]);
        int32_t index = -1;
        // A name that no channel has gives -1 without an error, unlike a bad index further down.
        // The found index is not needed here.
        if (CAnimCurveChannel* channel = ChannelNamed(curve, name != nullptr ? name : "", &index))
            result = RValue_MakeObject(channel);
        return;
    }
    const int32_t index = KVGetInt32(args, 1);
    // With 3 channels the valid indices are 0 to 2. The test has to come before m_channels is
    // read.
    if (index < 0 || index >= curve->m_channelCount) {
        KVError("animcurve_get_channel() - specified channel index out of range");
        return;
    }
    // A slot inside the range can still be empty, and that has its own message.
    if (curve->m_channels[index] == nullptr) {
        KVError("animcurve_get_channel() - specified channel is invalid");
        return;
    }
    result = RValue_MakeObject(curve->m_channels[index]);
}

void F_AnimcurveGetChannelIndex(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 2)) return;
    bool wrongObject = false;
    const CAnimCurve* curve = CurveArgument(args, 0, &wrongObject);
    if (curve == nullptr) {
        KVError("animcurve_get_channel_index() - specified curve not valid");
        return;
    }
    const char* name = StringArgument(args[1]);
    // The kind is tested again because a null name alone would also reject a string without
    // storage, which is searched for as "".
    if (RValue_Kind(args[1]) != VALUE_STRING) {
        KVError("animcurve_get_channel_index() - specified channel name not valid");
        return;
    }
    // Stays -1 when no channel matches; the result is then left at -1 and no error is raised.
    int32_t index = -1;
    if (ChannelNamed(curve, name != nullptr ? name : "", &index) != nullptr) result = RValue_MakeReal(index);
}

void F_AnimcurveChannelEvaluate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (argc != 2) {
        KVError("animcurvechannel_evaluate() - wrong number of arguments");
        return;
    }
    // A channel is taken only as a struct; there is no id form as there is for curves.
    auto* channel = static_cast<CAnimCurveChannel*>(Sequence_ObjectOfKind(args[0], OBJECT_KIND_ANIMCURVE_CHANNEL));
    if (channel == nullptr) {
        KVError("animcurvechannel_evaluate() - first parameter is not valid animation curve channel");
        return;
    }
    // The position is passed on as given, with no range check or clamp at this level.
    result = RValue_MakeReal(channel->Evaluate(KVGetFloat(args, 1)));
}

void F_AnimcurveChannelNew(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 0)) return;
    // The channel belongs to no curve yet. A script puts it into one by assigning an array to the
    // curve's "channels" property.
    result = RValue_MakeObject(new CAnimCurveChannel());
}

void F_AnimcurvePointNew(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 0)) return;
    result = RValue_MakeObject(new CCurvePoint());
}

} // namespace

// The number at the end of each entry equals the argument count its handler checks, so a change to
// one has to be made in the other too.
void AnimCurve_RegisterBuiltins()
{
    Function_Add("animcurve_create", F_AnimcurveCreate, 0);
    Function_Add("animcurve_destroy", F_AnimcurveDestroy, 1);
    Function_Add("animcurve_exists", F_AnimcurveExists, 1);
    Function_Add("animcurve_get", F_AnimcurveGet, 1);
    Function_Add("animcurve_get_channel", F_AnimcurveGetChannel, 2);
    Function_Add("animcurve_get_channel_index", F_AnimcurveGetChannelIndex, 2);
    Function_Add("animcurve_channel_evaluate", F_AnimcurveChannelEvaluate, 2);
    Function_Add("animcurve_channel_new", F_AnimcurveChannelNew, 0);
    Function_Add("animcurve_point_new", F_AnimcurvePointNew, 0);
}
