// eval_node_view.cpp: the script view of evaluation nodes. Writes change the node's values,
// value flags and set mask in place; a write to one of the transform values rebuilds the
// node's matrix from them, replacing a matrix the script wrote.
#include "sequence/eval_node_view.h"

#include "platform/matrix.h"
#include "sequence/sequence.h"
#include "sequence/sequence_instance.h"
#include "sequence/sequence_track.h"
#include "sequence/track_eval.h"
#include "value/ref_array.h"
#include "vm/value_slots.h"
#include "vm/vm_error.h"

#include <vector>

namespace {

// A matrix write sets these three bits together, 0xC100 in all.
constexpr uint32_t kMaskMatrix = 0x100u | 0x4000u | 0x8000u;
constexpr uint32_t kMaskColourAdd = 0x200u;
constexpr uint32_t kMaskColourMultiply = 0x400u;
// One bit covers both frame sizes, so writing either the x or the y size marks the pair as set.
constexpr uint32_t kMaskFrameSize = 0x100000u;
constexpr uint32_t kMaskCharacterSpacing = 0x200000u;
constexpr uint32_t kMaskLineSpacing = 0x400000u;
constexpr uint32_t kMaskParagraphSpacing = 0x800000u;

TrackEvalNode* Node(CInstance* self)
{
    return Accessor_Target<TrackEvalNode>(self);
}

int32_t TrackType(const TrackEvalNode* node)
{
    // A node without a track gives 0. ByType and SetText compare this with the type they want, so
    // 0 must not be the value of a type they ask for.
    return node->m_track != nullptr ? node->m_track->m_type : 0;
}

void RebuildMatrix(TrackEvalNode* node)
{
    Matrix matrix;
    // Starts from the identity: in a 4 by 4 matrix the diagonal is at 0, 5, 10 and 15, the
    // multiples of 5. Entries that the builder leaves alone then keep sensible values.
    for (int i = 0; i < 16; ++i)
        matrix.m[i] = i % 5 == 0 ? 1.0f : 0.0f;
    // Takes all seven transform values from the node, so a change to any one of them needs the
    // full rebuild. The caller has to store the new value first.
    Sequence_BuildLocalMatrix(matrix, node->m_posx, node->m_posy, node->m_scalex, node->m_scaley, node->m_rotation,
                              node->m_xorigin, node->m_yorigin);
    for (int i = 0; i < 16; ++i)
        node->m_matrix[i] = matrix.m[i];
}

template <float TrackEvalNode::*Field> void GetValue(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // The field is a template argument, which makes each instance a plain function without extra
    // state, as the property table needs.
    if (Accessor_WholeOnly(Accessor_Index(argc, args, 0))) result = RValue_MakeReal(Node(self)->*Field);
}

// Stores the value, sets `flags`, and rebuilds the matrix for a transform value.
template <float TrackEvalNode::*Field, uint8_t Flags, bool Transform>
void SetValue(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    RValue* value = Accessor_WholeValue(argc, args);
    // Null means there is no whole value to store; the node is then left as it is.
    if (value == nullptr) return;
    TrackEvalNode* node = Node(self);
    node->*Field = Accessor_Real(*value);
    // Flags are only added, not cleared. Rows with Flags 0 leave them unchanged.
    node->m_valueFlags |= Flags;
    // This has to follow the store above, because the rebuild reads the field back from the node.
    if (Transform) RebuildMatrix(node);
}

// For values that feed the matrix but need no flag. The two origins need a flag as well, so they
// are written out in the table instead.
template <float TrackEvalNode::*Field> constexpr SClassProperty TransformRow(const char* name)
{
    return {name, GetValue<Field>, SetValue<Field, 0, true>};
}

// For values that neither feed the matrix nor have a flag, such as the gain and the pitch.
template <float TrackEvalNode::*Field> constexpr SClassProperty PlainRow(const char* name)
{
    return {name, GetValue<Field>, SetValue<Field, 0, false>};
}

void GetMatrix(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    const TrackEvalNode* node = Node(self);
    const int32_t index = Accessor_Index(argc, args, 0);
    if (index != kWholeValueIndex) {
        // The unsigned cast lets one comparison catch both ends: -5 becomes 4294967291, which is
        // above 15. The whole-value index has to be dealt with before this test.
        if (uint32_t(index) > 15) {
            KVError("trying to access index %d from an array with 16 elements", index);
            return;
        }
        result = RValue_MakeReal(node->m_matrix[index]);
        return;
    }
    Accessor_SetRealArray(result, node->m_matrix, 16);
}

void SetMatrix(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (argc < 1) return;
    TrackEvalNode* node = Node(self);
    const RValue& value = args[0];
    // The value is in args[0] and the optional index in args[1]. Without an index, or with the
    // whole-value one, the write falls through to the array case below.
    if (argc > 1 && RValue_ToInt64(&args[1]) != kWholeValueIndex) {
        const int32_t index = RValue_ToInt32(&args[1]);
        if (uint32_t(index) > 15) {
            KVError("Trying to access index %d from an array with 16 elements", index);
            return;
        }
        // Replaces one entry and leaves the other 15 as they are, whether they came from a rebuild
        // or an earlier write.
        node->m_matrix[index] = Accessor_Real(value);
        node->m_setMask |= kMaskMatrix;
        return;
    }
    // A whole write needs exactly 16 entries. The || order matters: the array pointer is tested
    // before its storage and length are read.
    if (RValue_Kind(value) != VALUE_ARRAY || value.arr == nullptr || value.arr->m_items == nullptr ||
        value.arr->m_length != 16) {
        KVError("Invalid array passed to matrix property");
        return;
    }
    // All 16 entries are converted into a local copy before the first is stored, so the node does
    // not hold a mix of old and new entries while conversions run.
    float matrix[16];
    for (int32_t i = 0; i < 16; ++i)
        matrix[i] = Accessor_Real(value.arr->m_items[i]);
    for (int32_t i = 0; i < 16; ++i)
        node->m_matrix[i] = matrix[i];
    // Records that the script gave the matrix. A rebuild after a transform write does not touch
    // this mask.
    node->m_setMask |= kMaskMatrix;
}

// The whole read is alpha, red, green, blue; an element read uses the stored order red,
// green, blue, alpha.
template <float (TrackEvalNode::*Colour)[4]>
void GetColour(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // Points into the node itself, at whichever of the two colour arrays the template argument
    // selects.
    const float* colour = Node(self)->*Colour;
    const int32_t index = Accessor_Index(argc, args, 0);
    if (index != kWholeValueIndex) {
        if (uint32_t(index) > 3) {
            KVError("trying to access index %d from an array with 4 elements", index);
            return;
        }
        result = RValue_MakeReal(colour[index]);
        return;
    }
    // Moves alpha from the last place to the first: stored 0.5, 0.25, 0, 1 is read as [1, 0.5,
    // 0.25, 0].
    const float ordered[4] = {colour[3], colour[0], colour[1], colour[2]};
    Accessor_SetRealArray(result, ordered, 4);
}

template <float (TrackEvalNode::*Colour)[4], uint32_t Mask>
void SetColour(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (argc < 1) return;
    TrackEvalNode* node = Node(self);
    // Points at the node's own storage, so nothing may be written through it until the value has
    // passed its checks.
    float* colour = node->*Colour;
    const RValue& value = args[0];
    if (argc > 1 && RValue_ToInt64(&args[1]) != kWholeValueIndex) {
        const int32_t index = RValue_ToInt32(&args[1]);
        if (uint32_t(index) > 3) {
            KVError("Trying to access index %d from an array with 4 elements", index);
            return;
        }
        // An element uses the stored order, so index 0 is red and index 3 is alpha, although alpha
        // comes first in a whole array.
        colour[index] = Accessor_Real(value);
        return;
    }
    float components[4];
    // A whole colour comes in one of two forms: an array of four reals, or a single number with a
    // colour packed into its bytes.
    if (RValue_Kind(value) == VALUE_ARRAY) {
        if (value.arr == nullptr || value.arr->m_items == nullptr || value.arr->m_length != 4) {
            KVError(Mask == kMaskColourMultiply ? "Invalid array passed to colorMultiply property"
                                                : "Invalid array passed to colorAdd property");
            return;
        }
        const RValue* items = value.arr->m_items;
        // Undoes the order of the whole read, so an array read from the property can be written
        // back unchanged: [1, 0.5, 0.25, 0] is stored as 0.5, 0.25, 0, 1.
        components[0] = Accessor_Real(items[1]);
        components[1] = Accessor_Real(items[2]);
        components[2] = Accessor_Real(items[3]);
        components[3] = Accessor_Real(items[0]);
    } else {
        // The lowest byte is red, then green, blue and alpha. For 0xFF0080FF that gives red
        // 255/255 = 1, green 128/255, about 0.502, blue 0 and alpha 1. The unsigned type keeps the
        // shifts free of sign extension when the top bit is set.
        const uint32_t word = uint32_t(RValue_ToInt32(&value));
        for (int i = 0; i < 4; ++i)
            components[i] = float((word >> (8 * i)) & 0xFFu) / 255.0f;
    }
    // Reached only with four finished components, so a rejected array leaves the old colour in
    // place.
    for (int i = 0; i < 4; ++i)
        colour[i] = components[i];
    node->m_setMask |= Mask;
}

// A value of the node's track type; `fallback` for a node of another track or none.
template <int32_t Type, class F> double ByType(const TrackEvalNode* node, double fallback, F&& read)
{
    // The reader runs only when the type matches, so the payload is not read as data of another
    // track type. The result is a double because it goes straight into a script real.
    return TrackType(node) == Type ? double(read(node->m_payload)) : fallback;
}

void GetSpriteIndex(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // The generic lambda picks one payload field, and ByType supplies -1 when the node belongs to
    // another track type.
    if (Accessor_WholeOnly(Accessor_Index(argc, args, 0)))
        result = RValue_MakeReal(ByType<TRACK_GRAPHIC>(Node(self), -1, [](const auto& p) { return p.spriteIndex; }));
}

void GetEmitterIndex(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (Accessor_WholeOnly(Accessor_Index(argc, args, 0)))
        result = RValue_MakeReal(ByType<TRACK_AUDIO>(Node(self), -1, [](const auto& p) { return p.audio.emitterIndex; }));
}

void GetSoundIndex(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (Accessor_WholeOnly(Accessor_Index(argc, args, 0)))
        result = RValue_MakeReal(ByType<TRACK_AUDIO>(Node(self), -1, [](const auto& p) { return p.audio.soundIndex; }));
}

void GetInstanceId(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // The fallback here is -4, not the -1 of the other getters, so a script has to test this
    // property differently.
    if (Accessor_WholeOnly(Accessor_Index(argc, args, 0)))
        result = RValue_MakeReal(ByType<TRACK_INSTANCE>(Node(self), -4, [](const auto& p) { return p.instanceID; }));
}

void GetSequenceId(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (Accessor_WholeOnly(Accessor_Index(argc, args, 0)))
        result = RValue_MakeReal(ByType<TRACK_SEQUENCE>(Node(self), -1, [](const auto& p) { return p.nested.sequenceID; }));
}

void GetNestedSequence(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (!Accessor_WholeOnly(Accessor_Index(argc, args, 0))) return;
    const TrackEvalNode* node = Node(self);
    // ByType gives numbers only, so this object is fetched by hand. A sequence track whose pointer
    // is null gives the same -1 as a node of another type.
    CSequence* sequence = TrackType(node) == TRACK_SEQUENCE ? node->m_payload.nested.sequence : nullptr;
    result = sequence != nullptr ? RValue_MakeObject(sequence) : RValue_MakeReal(-1);
}

template <class F> void GetText(RValue& result, CInstance* self, int argc, RValue* args, F&& field)
{
    // The lambda captures `field` by reference, which is sound because ByType calls it before this
    // function returns.
    if (Accessor_WholeOnly(Accessor_Index(argc, args, 0)))
        result = RValue_MakeReal(ByType<TRACK_TEXT>(Node(self), -1, [&](const auto& p) { return field(p.text); }));
}

// Ignored for a node of any other track than a text track.
template <class F> void SetText(CInstance* self, int argc, RValue* args, uint32_t mask, F&& field)
{
    RValue* value = Accessor_WholeValue(argc, args);
    if (value == nullptr) return;
    TrackEvalNode* node = Node(self);
    // The type is tested before the payload is touched. The write is dropped without an error,
    // while a read from such a node gives -1.
    if (TrackType(node) != TRACK_TEXT) return;
    // `field` returns a reference to the chosen member, which is what makes the call assignable.
    field(node->m_payload.text) = Accessor_Real(*value);
    node->m_setMask |= mask;
}

// Builds a full row for one text value. The lambdas capture nothing, so they convert to the plain
// function pointers a row holds; member and mask are pasted in as text, which is why this is a
// macro.
#define TEXT_ROW(name, member, mask)                                                                             \
    {                                                                                                            \
        name,                                                                                                    \
            [](RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {                            \
                GetText(result, self, argc, args, [](const auto& text) { return text.member; });                 \
            },                                                                                                   \
            [](RValue&, CInstance* self, CInstance*, int argc, RValue* args) {                                   \
                SetText(self, argc, args, mask, [](auto& text) -> float& { return text.member; });               \
            }                                                                                                    \
    }

void GetTrack(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (!Accessor_WholeOnly(Accessor_Index(argc, args, 0))) return;
    CSequenceBaseTrack* track = Node(self)->m_track;
    // A node without a track gives the number -1, not an undefined value or an error.
    result = track != nullptr ? RValue_MakeObject(track) : RValue_MakeReal(-1);
}

void GetParent(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (!Accessor_WholeOnly(Accessor_Index(argc, args, 0))) return;
    TrackEvalNode* parent = Node(self)->m_parent;
    // A node with no parent gives -1, so a script can climb the tree until it meets a number.
    result = parent != nullptr ? RValue_MakeObject(parent) : RValue_MakeReal(-1);
}

void GetChildren(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // Passes on the first child; the rest are found through the sibling links.
    EvalNode_GetList(result, Node(self)->m_firstChild, Accessor_Index(argc, args, 0));
}

// Both spellings of the colour properties lead to the same field and mask. A null setter means the
// row offers no way to write, as for the ids, the track and the links between nodes.
constexpr SClassProperty kNodeRows[] = {
    TransformRow<&TrackEvalNode::m_posx>("posx"),
    TransformRow<&TrackEvalNode::m_posy>("posy"),
    TransformRow<&TrackEvalNode::m_rotation>("rotation"),
    TransformRow<&TrackEvalNode::m_scalex>("scalex"),
    TransformRow<&TrackEvalNode::m_scaley>("scaley"),
    {"xorigin", GetValue<&TrackEvalNode::m_xorigin>, SetValue<&TrackEvalNode::m_xorigin, kNodeScriptXOrigin, true>},
    {"yorigin", GetValue<&TrackEvalNode::m_yorigin>, SetValue<&TrackEvalNode::m_yorigin, kNodeScriptYOrigin, true>},
    PlainRow<&TrackEvalNode::m_gain>("gain"),
    PlainRow<&TrackEvalNode::m_pitch>("pitch"),
    PlainRow<&TrackEvalNode::m_falloff>("falloff"),
    {"imageindex", GetValue<&TrackEvalNode::m_imageindex>,
     SetValue<&TrackEvalNode::m_imageindex, kNodeImageIndexGiven, false>},
    {"imagespeed", GetValue<&TrackEvalNode::m_imagespeed>,
     SetValue<&TrackEvalNode::m_imagespeed, kNodeImageSpeedGiven, false>},
    {"matrix", GetMatrix, SetMatrix},
    {"colormultiply", GetColour<&TrackEvalNode::m_colormultiply>,
     SetColour<&TrackEvalNode::m_colormultiply, kMaskColourMultiply>},
    {"colourmultiply", GetColour<&TrackEvalNode::m_colormultiply>,
     SetColour<&TrackEvalNode::m_colormultiply, kMaskColourMultiply>},
    {"coloradd", GetColour<&TrackEvalNode::m_coloradd>, SetColour<&TrackEvalNode::m_coloradd, kMaskColourAdd>},
    {"colouradd", GetColour<&TrackEvalNode::m_coloradd>, SetColour<&TrackEvalNode::m_coloradd, kMaskColourAdd>},
    {"spriteIndex", GetSpriteIndex, nullptr},
    {"emitterIndex", GetEmitterIndex, nullptr},
    {"soundIndex", GetSoundIndex, nullptr},
    {"instanceID", GetInstanceId, nullptr},
    {"sequenceID", GetSequenceId, nullptr},
    {"sequence", GetNestedSequence, nullptr},
    TEXT_ROW("frameSizeX", frameSizeX, kMaskFrameSize),
    TEXT_ROW("frameSizeY", frameSizeY, kMaskFrameSize),
    TEXT_ROW("characterSpacing", characterSpacing, kMaskCharacterSpacing),
    TEXT_ROW("lineSpacing", lineSpacing, kMaskLineSpacing),
    TEXT_ROW("paragraphSpacing", paragraphSpacing, kMaskParagraphSpacing),
    {"track", GetTrack, nullptr},
    {"parent", GetParent, nullptr},
    {"activeTracks", GetChildren, nullptr},
};

#undef TEXT_ROW

} // namespace

void EvalNode_GetList(RValue& result, TrackEvalNode* first, int32_t index)
{
    // The links carry no count, so the chain is copied first to get a length and access by
    // position. Even a read of one element walks the whole chain.
    std::vector<KVObjectBase*> nodes;
    for (TrackEvalNode* node = first; node != nullptr; node = node->m_next)
        nodes.push_back(node);
    if (index == kWholeValueIndex) {
        // A null `first` leaves the vector empty, so the script gets an array of 0 entries.
        Sequence_MakeObjectArray(&result, nodes.data(), int32_t(nodes.size()));
    } else if (Accessor_InRange(index, int32_t(nodes.size()))) {
        // An index that fails the range test leaves the result untouched.
        result = RValue_MakeObject(nodes[size_t(index)]);
    }
}

// Gives out the table with its length, so the code that sets up the script class needs no access
// to the rows themselves.
SClassRows EvalNodeView_Rows()
{
    return Accessor_Rows(kNodeRows);
}
