// rollback_state_diff.cpp: see rollback_state_diff.h.
#include "rollback/rollback_state_diff.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/buffer.h"
#include "platform/console.h"
#include "rollback/rollback_instances.h"
#include "room/instance.h"
#include "runtime/object_resource.h"
#include "value/method_builtins.h"
#include "value/object.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "vm/variable_ids.h"
#include "vm/vm_error.h"

namespace {

// A state begins with a 64-bit frame number. CStateCopy lifts it out and leaves the buffer
// position behind it, at byte 8, where the instance reader has to start.
constexpr int32_t kFrameBytes = 8;

// Either pointer in the chain may be null, the string object or its text. The fallback gives
// strcmp and %s a real pointer in both cases.
const char* TextOf(const RValue& value)
{
    const char* text = value.str != nullptr ? value.str->Text() : nullptr;
    return text != nullptr ? text : "";
}

// The object name goes straight into %s of nearly every message, so a null name is replaced before
// a CFieldDiff or a DiffVariables call receives it.
const char* NameOr(const char* name)
{
    return name != nullptr ? name : "<undefined>";
}

// The one side's instance fields against the other's, each difference one line.
class CFieldDiff
{
  public:
    // Keeps the name pointer without copying the text, so the text must outlive this object.
    // Rollback_DiffStates builds one per instance pair and drops it at the end of the loop pass.
    CFieldDiff(int32_t index, const char* name) : m_index(index), m_name(name) {}

    void Unsigned(const char* label, uint32_t base, uint32_t rollback) const
    {
        if (base != rollback)
            g_DebugConsole->Output("Instance %d (%s) diff in %s: %u %u\n", m_index, m_name, label, base,
                                   rollback);
    }
    void Signed(const char* label, int32_t base, int32_t rollback) const
    {
        if (base != rollback)
            g_DebugConsole->Output("Instance %d (%s) diff in %s: %d %d\n", m_index, m_name, label, base,
                                   rollback);
    }
    void Float(const char* label, float base, float rollback) const
    {
        // The comparison is exact, with no tolerance, because the aim is to find the first drift
        // between two runs. Values closer than six decimals therefore print alike: 1.0 against the
        // next float above it shows as 1.000000 1.000000. A NaN is reported even when both sides
        // hold one, while 0 and -0 count as equal.
        if (base != rollback || std::isnan(base) || std::isnan(rollback))
            g_DebugConsole->Output("Instance %d (%s) diff in %s: %f %f\n", m_index, m_name, label,
                                   double(base), double(rollback));
    }

  private:
    int32_t m_index;
    const char* m_name;
};

// Both records must exist; the fields are read without a null check. The path and timeline block
// hangs off a pointer and may be absent, so DiffPaths handles it apart.
void DiffFixedFields(const CFieldDiff& diff, const CInstance* b, const CInstance* r)
{
    diff.Unsigned("m_Instflags", b->m_instanceFlags, r->m_instanceFlags);
    diff.Signed("i_objectindex", b->m_objectIndex, r->m_objectIndex);
    diff.Signed("i_spriteindex", b->m_spriteIndex, r->m_spriteIndex);
    diff.Float("i_sequencePos", b->m_sequencePos, r->m_sequencePos);
    diff.Float("i_lastSequencePos", b->m_lastSequencePos, r->m_lastSequencePos);
    diff.Float("i_sequenceDir", b->m_sequenceDir, r->m_sequenceDir);
    diff.Float("i_imageindex", b->m_imageIndex, r->m_imageIndex);
    diff.Float("i_imagespeed", b->m_imageSpeed, r->m_imageSpeed);
    diff.Float("i_imagescalex", b->m_imageXScale, r->m_imageXScale);
    diff.Float("i_imagescaley", b->m_imageYScale, r->m_imageYScale);
    diff.Float("i_imageangle", b->m_imageAngle, r->m_imageAngle);
    diff.Float("i_imagealpha", b->m_imageAlpha, r->m_imageAlpha);
    diff.Unsigned("i_imageblend", b->m_imageBlend, r->m_imageBlend);
    diff.Signed("i_maskindex", b->m_maskIndex, r->m_maskIndex);
    diff.Float("i_depth", b->m_depth, r->m_depth);
    diff.Float("i_currentdepth", b->m_currentDepth, r->m_currentDepth);
    diff.Float("i_x", b->m_x, r->m_x);
    diff.Float("i_y", b->m_y, r->m_y);
    diff.Float("i_xstart", b->m_xStart, r->m_xStart);
    diff.Float("i_ystart", b->m_yStart, r->m_yStart);
    diff.Float("i_xprevious", b->m_xPrevious, r->m_xPrevious);
    diff.Float("i_yprevious", b->m_yPrevious, r->m_yPrevious);
    diff.Float("i_direction", b->m_direction, r->m_direction);
    diff.Float("i_speed", b->m_speed, r->m_speed);
    diff.Float("i_friction", b->m_friction, r->m_friction);
    diff.Float("i_gravitydir", b->m_gravityDirection, r->m_gravityDirection);
    diff.Float("i_gravity", b->m_gravity, r->m_gravity);
    diff.Float("i_hspeed", b->m_hspeed, r->m_hspeed);
    diff.Float("i_vspeed", b->m_vspeed, r->m_vspeed);
    diff.Float("i_bbox.left", b->m_bbox.left, r->m_bbox.left);
    diff.Float("i_bbox.right", b->m_bbox.right, r->m_bbox.right);
    diff.Float("i_bbox.top", b->m_bbox.top, r->m_bbox.top);
    diff.Float("i_bbox.bottom", b->m_bbox.bottom, r->m_bbox.bottom);
    // The persistent bit lives in m_instanceFlags, so when it differs two lines appear: the whole
    // flag word above, and here the bit alone as 0 or 1.
    diff.Signed("persistent", (b->m_instanceFlags & INSTF_PERSISTENT) != 0,
                (r->m_instanceFlags & INSTF_PERSISTENT) != 0);
    // The label carries no alarm number. Two alarms that differ give two lines reading "timer[]",
    // in ascending alarm order.
    for (int32_t i = 0; i < kAlarmCount; ++i)
        diff.Signed("timer[]", b->m_alarms[i], r->m_alarms[i]);
    diff.Signed("m_nLayerID", b->m_nLayerID, r->m_nLayerID);
    diff.Signed("m_nMouseOver", b->m_nMouseOver, r->m_nMouseOver);
    diff.Float("i_lastImageNumber", b->m_lastImageNumber, r->m_lastImageNumber);
}

void DiffPaths(const CFieldDiff& diff, int32_t index, const CInstance* b, const CInstance* r)
{
    const SPathTimelineState* bp = b->m_pPath;
    const SPathTimelineState* rp = r->m_pPath;
    // An instance without path state on both sides is equal and passes silently. With one side
    // missing there is nothing to compare field by field, so a single line reports it and the
    // function leaves before either pointer is read.
    if (bp == nullptr || rp == nullptr) {
        if (bp != rp)
            g_DebugConsole->Output("Diff in paths %d: orig path exists: %d rollback path exists: %d\n", index,
                                   bp != nullptr ? 1 : 0, rp != nullptr ? 1 : 0);
        return;
    }
    diff.Signed("pPath->i_pathindex", bp->m_pathIndex, rp->m_pathIndex);
    diff.Float("pPath->i_pathposition", bp->m_pathPosition, rp->m_pathPosition);
    diff.Float("pPath->i_pathpositionprevious", bp->m_pathPositionPrevious, rp->m_pathPositionPrevious);
    diff.Float("pPath->i_pathspeed", bp->m_pathSpeed, rp->m_pathSpeed);
    diff.Float("pPath->i_pathscale", bp->m_pathScale, rp->m_pathScale);
    diff.Float("pPath->i_pathorientation", bp->m_pathOrientation, rp->m_pathOrientation);
    diff.Signed("pPath->i_pathend", bp->m_pathEndAction, rp->m_pathEndAction);
    diff.Float("pPath->i_pathxstart", bp->m_pathXStart, rp->m_pathXStart);
    diff.Float("pPath->i_pathystart", bp->m_pathYStart, rp->m_pathYStart);
    diff.Signed("pPath->i_timelineindex", bp->m_timelineIndex, rp->m_timelineIndex);
    diff.Float("pPath->i_timelineprevposition", bp->m_timelinePositionPrevious,
               rp->m_timelinePositionPrevious);
    diff.Float("pPath->i_timelineposition", bp->m_timelinePosition, rp->m_timelinePosition);
    diff.Float("pPath->i_timelinespeed", bp->m_timelineSpeed, rp->m_timelineSpeed);
}

// True when either side holds nothing; the line, with 0 for a missing side and 1 for the
// other, says so when only one does.
bool EitherMissing(const char* format, int32_t index, const char* name, const std::string& label,
                   const void* base, const void* rollback)
{
    // False tells the caller that both pointers may be followed. The format must take its
    // arguments in the order passed below: %d, %s, %s, %d, %d.
    if (base != nullptr && rollback != nullptr) return false;
    // At least one pointer is null here, so unequal pointers mean that exactly one is missing.
    if (base != rollback)
        g_DebugConsole->Output(format, index, name, label.c_str(), base != nullptr ? 1 : 0,
                               rollback != nullptr ? 1 : 0);
    return true;
}

// The next occupied slot at or after `slot`; the capacity when none is left.
int NextOccupied(CPropertyMap* map, int slot)
{
    // The capacity test comes first so that IsUsed is not asked about a slot past the end.
    while (slot < map->Capacity() && !map->IsUsed(slot))
        ++slot;
    return slot;
}

// Pointers, 64-bit integers and references are all compared through this one field, bit for bit.
// For a pointer that means the address itself, not what it points to.
uint64_t Payload64(const RValue& value)
{
    return uint64_t(value.v64);
}

// A copy of the state in a fixed buffer of its length, positioned after the frame number.
class CStateCopy
{
  public:
    // Reading moves the buffer's position, so each state gets a copy and the caller's bytes stay
    // as they were. A negative length yields a buffer of size 0.
    CStateCopy(const uint8_t* bytes, int32_t length) : m_buffer(std::max(length, 0), eBuffer_Fixed, 1)
    {
        if (length > 0) std::memcpy(m_buffer.m_pData, bytes, size_t(length));
        // memcpy filled the memory directly, without the buffer's write calls, so the used size
        // has to be set by hand.
        m_buffer.m_usedSize = m_buffer.m_size;
        // A state shorter than 8 bytes has no complete frame number, and m_frame stays 0.
        if (length >= kFrameBytes) std::memcpy(&m_frame, bytes, sizeof m_frame);
        m_buffer.m_position = std::min(length, kFrameBytes);
    }

    Buffer_Standard m_buffer;
    uint64_t m_frame = 0;
};

} // namespace

// Pairs the first occupied slot of one table with the first of the other, the second with the
// second, and so on; it doesn't look keys up. Equal variables in a different slot order therefore
// show as differing ids. Gaps do no harm: entries in slots 0 and 3 pair with entries in slots 0
// and 5.
void RollbackStateDiff::DiffVariables(int32_t index, const char* name, const std::string& label,
                                      const CPropertyMap* base, const CPropertyMap* rollback)
{
    // NextOccupied takes a mutable map. The casts only serve reading; neither table is changed.
    auto* b = const_cast<CPropertyMap*>(base);
    auto* r = const_cast<CPropertyMap*>(rollback);
    int bs = NextOccupied(b, 0);
    int rs = NextOccupied(r, 0);
    while (bs < b->Capacity() && rs < r->Capacity()) {
        const auto& be = b->Slot(bs);
        const auto& re = r->Slot(rs);
        // The label uses the base side's variable name, also when the rollback side holds another
        // key in this place.
        const std::string entry = label + "." + Variable_GetName(be.key);
        if (be.key == re.key)
            DiffValues(index, name, entry, be.value, re.value);
        else
            g_DebugConsole->Output("Instance %d (%s) diff in variable ids %s: %d %d\n", index, name,
                                   entry.c_str(), be.key, re.key);
        // Both sides step on even after a key mismatch, so one extra variable shifts the pairs
        // behind it. With base keys 5, 7, 9 and rollback keys 7, 9 the lines show 5 against 7 and
        // 7 against 9, and then the leftover message for the base side. The first mismatch is the
        // one to look at.
        bs = NextOccupied(b, bs + 1);
        rs = NextOccupied(r, rs + 1);
    }
    // The loop ends once a table runs out, so at most one of these is true. The message prints
    // them as flags, 1 for the side with entries left, not as counts.
    const bool baseLeft = bs < b->Capacity();
    const bool rollbackLeft = rs < r->Capacity();
    if (baseLeft || rollbackLeft)
        g_DebugConsole->Output(
            "Diff in number of hashmap elements [%d]: orig iter state: %u rollback iter state: %u\n", index,
            baseLeft ? 1u : 0u, rollbackLeft ? 1u : 0u);
}

void RollbackStateDiff::DiffValues(int32_t index, const char* name, const std::string& label,
                                   const RValue* base, const RValue* rollback)
{
    // In the ordinary case the address of the value is also its identity for the structure check.
    // DiffMethodSelves is the caller that needs the two apart.
    DiffValuesAt(index, name, label, base, rollback, base, rollback);
}

// The order of the steps matters: kinds are reported first, then both slots are entered in
// m_compared, and only values new on both sides are opened. Slots stay in m_compared for the life
// of the context, so a context belongs to one comparison.
void RollbackStateDiff::DiffValuesAt(int32_t index, const char* name, const std::string& label,
                                     const RValue* base, const RValue* rollback, const void* baseSlot,
                                     const void* rollbackSlot)
{
    if (base->kind != rollback->kind)
        g_DebugConsole->Output("Instance %d (%s) diff in kind of rvalues of %s: %d %d\n", index, name,
                               label.c_str(), int32_t(base->kind), int32_t(rollback->kind));
    // insert answers false in `second` when the slot was there already. Both inserts run before
    // any test, so that each side's slot is recorded whatever the other side gives.
    const bool baseSeen = !m_compared.insert(baseSlot).second;
    const bool rollbackSeen = !m_compared.insert(rollbackSlot).second;
    // Both slots were reached before by another route, so their contents have been handled. This
    // also ends the walk through structures that contain themselves.
    if (baseSeen && rollbackSeen) return;
    // One side shares a value where the other has separate copies. If two base variables hold the
    // same array and the rollback ones hold two equal arrays, the second visit finds element 0
    // seen in the base only.
    if (baseSeen || rollbackSeen) {
        g_DebugConsole->Output(
            "Instance %d (%s) diff in graph structure: orig instance seen: %u rollback instance "
            "seens: %u\n",
            index, name, baseSeen ? 1u : 0u, rollbackSeen ? 1u : 0u);
        return;
    }
    // Payloads of different kinds can't be compared, and the kind line is already out. The nesting
    // limit bounds the recursion; values below it are left uncompared without a message.
    if (base->kind != rollback->kind || m_nesting >= kMaxValueNesting) return;
    const char* at = label.c_str();
    switch (RValue_Kind(*base)) {
    case VALUE_REAL:
        // Reals are narrowed to float first, so differences beyond float precision pass: 16777216
        // and 16777217 both become 16777216.
        if (float(base->real) != float(rollback->real))
            g_DebugConsole->Output("Instance %d (%s) diff in %s: %f %f\n", index, name, at,
                                   double(float(base->real)), double(float(rollback->real)));
        return;
    case VALUE_STRING:
        // Compares the text, not the string objects, since equal strings may be separate objects
        // on the two sides.
        if (std::strcmp(TextOf(*base), TextOf(*rollback)) != 0)
            g_DebugConsole->Output("Instance %d (%s) diff in %s: %s %s\n", index, name, at, TextOf(*base),
                                   TextOf(*rollback));
        return;
    case VALUE_ARRAY:
        // Counts the arrays and objects open on the current path. The decrement after the call
        // lets the next sibling start at the same depth.
        ++m_nesting;
        DiffArrays(index, name, label, base->arr, rollback->arr);
        --m_nesting;
        return;
    case VALUE_PTR:
    case VALUE_INT64:
    case VALUE_REF:
        if (Payload64(*base) != Payload64(*rollback))
            g_DebugConsole->Output("Instance %d (%s) diff in %s: %lu %lu\n", index, name, at,
                                   static_cast<unsigned long>(Payload64(*base)),
                                   static_cast<unsigned long>(Payload64(*rollback)));
        return;
    // These kinds carry no payload, so the equal kinds checked above settle it.
    case VALUE_UNDEFINED:
    case VALUE_NULL:
        return;
    case VALUE_OBJECT:
        ++m_nesting;
        DiffObjects(index, name, label, base->obj, rollback->obj);
        --m_nesting;
        return;
    case VALUE_INT32:
        if (base->v32 != rollback->v32)
            g_DebugConsole->Output("Instance %d (%s) diff in %s: %d %d\n", index, name, at, base->v32,
                                   rollback->v32);
        return;
    case VALUE_BOOL:
        // A bool is kept in the real field; the cast to an integer makes the comparison and the
        // output whole numbers.
        if (int32_t(base->real) != int32_t(rollback->real))
            g_DebugConsole->Output("Instance %d (%s) diff in %s: %d %d\n", index, name, at,
                                   int32_t(base->real), int32_t(rollback->real));
        return;
    default:
        KVError("Type unknown\n");
        return;
    }
}

void RollbackStateDiff::DiffArrays(int32_t index, const char* name, const std::string& label,
                                   RefDynamicArrayOfRValue* base, RefDynamicArrayOfRValue* rollback)
{
    if (EitherMissing("Instance %d (%s) diff in %s arrays: %d %d\n", index, name, label, base, rollback))
        return;
    // Unequal lengths end the comparison here, with no line for the elements the two arrays have
    // in common. Past this point the base length is a valid bound for both.
    if (base->m_length != rollback->m_length) {
        g_DebugConsole->Output("Instance %d (%s) diff in %s array lengths: %d %d\n", index, name,
                               label.c_str(), base->m_length, rollback->m_length);
        return;
    }
    // Each element goes back through DiffValues and so through the structure check. The label
    // grows with each level, as in "varMap.grid[1][0]".
    for (int32_t i = 0; i < base->m_length; ++i)
        DiffValues(index, name, label + "[" + std::to_string(i) + "]", base->Element(i),
                   rollback->Element(i));
}

void RollbackStateDiff::DiffObjects(int32_t index, const char* name, const std::string& label,
                                    KVObjectBase* base, KVObjectBase* rollback)
{
    if (EitherMissing("Instance %d (%s) diff in %s ojbs: %d %d\n", index, name, label, base, rollback))
        return;
    // Leaving on unequal kinds is what lets the next step test the base side alone, and what makes
    // the casts in DiffMethodSelves valid for both objects.
    if (base->m_objectKind != rollback->m_objectKind) {
        g_DebugConsole->Output("Instance %d (%s) diff in %s kind: %u %u\n", index, name, label.c_str(),
                               uint32_t(base->m_objectKind), uint32_t(rollback->m_objectKind));
        return;
    }
    if (base->m_objectKind == OBJECT_KIND_METHOD) DiffMethodSelves(index, name, label, base, rollback);
    // The label gains ".varMap" here and the variable's name in DiffVariables, so a field hp of a
    // struct held in hero reads "varMap.hero.varMap.hp".
    if (base->m_properties != nullptr && rollback->m_properties != nullptr)
        DiffVariables(index, name, label + ".varMap", base->m_properties, rollback->m_properties);
    else if (base->m_properties != rollback->m_properties)
        g_DebugConsole->Output("Instance %d (%s) diff in %s obj varmaps: 0x%x 0x%x\n", index, name,
                               label.c_str(), base->m_properties != nullptr ? 1u : 0u,
                               rollback->m_properties != nullptr ? 1u : 0u);
}

void RollbackStateDiff::DiffMethodSelves(int32_t index, const char* name, const std::string& label,
                                         KVObjectBase* base, KVObjectBase* rollback)
{
    // The selves as method_get_self gives them; the structure check keys on the methods'
    // own self slots, since the values compared are temporaries.
    RValue selves[2] = {RValue_MakeUndefined(), RValue_MakeUndefined()};
    RValue argument = RValue_MakeUndefined();
    argument.kind = VALUE_OBJECT;
    KVObjectBase* methods[2] = {base, rollback};
    for (int side = 0; side < 2; ++side) {
        argument.obj = methods[side];
        F_MethodGetSelf(selves[side], nullptr, nullptr, 1, &argument);
    }
    // Temporaries would take the same stack addresses in a later call and look already seen. The
    // label is passed on unchanged, so differences inside the self appear under the method's own
    // label.
    DiffValuesAt(index, name, label, &selves[0], &selves[1], &static_cast<CScriptRef*>(base)->m_boundSelf,
                 &static_cast<CScriptRef*>(rollback)->m_boundSelf);
}

// Reports from coarse to fine: first differing byte, frame number, length, then the instances pair
// by pair. A mismatch in one of the first three doesn't stop the later steps, so a single run
// shows as much as can be read. The context supplies the seen slots and nesting depth for the walk
// through the variables.
void Rollback_DiffStates(RollbackStateDiff* context, const uint8_t* base, int32_t baseLength,
                         const uint8_t* rollback, int32_t rollbackLength)
{
    g_DebugConsole->Output("============= Diff =============\n");
    // The scan may run only over bytes both states have; the lower bound of 0 covers a negative
    // length.
    const int32_t shorter = std::max(std::min(baseLength, rollbackLength), 0);
    int32_t position = 0;
    // For 01 02 03 against 01 02 04 this stops at 2. If one state is a prefix of the other, or
    // both are equal, it stops at the shorter length.
    while (position < shorter && base[position] == rollback[position])
        ++position;
    g_DebugConsole->Output("Diff at byte position %d\n", position);

    CStateCopy baseCopy(base, baseLength);
    CStateCopy rollbackCopy(rollback, rollbackLength);
    if (baseCopy.m_frame != rollbackCopy.m_frame)
        g_DebugConsole->Output("Diff in current frame: base: %llu rollback: %llu\n",
                               static_cast<unsigned long long>(baseCopy.m_frame),
                               static_cast<unsigned long long>(rollbackCopy.m_frame));
    if (baseLength != rollbackLength)
        g_DebugConsole->Output("Diff in state len: base: %d rollback: %d\n", baseLength, rollbackLength);

    // The vectors b and r below refer into these holders, so the holders have to stay until the
    // last instance is compared.
    CDetachedInstances baseInstances;
    CDetachedInstances rollbackInstances;
    const bool baseRead = Rollback_ReadDetachedInstances(&baseCopy.m_buffer, &baseInstances);
    if (!baseRead) g_DebugConsole->Output("Couldn't deserialize orig instances\n");
    // Read even when the base failed, so that both failures get their message.
    const bool rollbackRead = Rollback_ReadDetachedInstances(&rollbackCopy.m_buffer, &rollbackInstances);
    if (!rollbackRead) g_DebugConsole->Output("Couldn't deserialize rollback instances\n");

    const std::vector<CInstance*>& b = baseInstances.m_instances;
    const std::vector<CInstance*>& r = rollbackInstances.m_instances;
    // Instances are matched by position alone. With unequal counts the positions no longer
    // correspond, so only the counts are printed.
    if (baseRead && rollbackRead && b.size() != r.size()) {
        g_DebugConsole->Output("Diff in number of instances: %d != %d\n", int32_t(b.size()),
                               int32_t(r.size()));
    } else if (baseRead && rollbackRead) {
        for (size_t i = 0; i < b.size(); ++i) {
            const auto index = int32_t(i);
            // The name comes from the base instance. If the rollback side has another object here,
            // the i_objectindex line shows it.
            const char* name = NameOr(Object_GetName(b[i]->m_objectIndex));
            const CFieldDiff fields(index, name);
            DiffFixedFields(fields, b[i], r[i]);
            DiffPaths(fields, index, b[i], r[i]);
            if (b[i]->m_properties != nullptr && r[i]->m_properties != nullptr)
                context->DiffVariables(index, name, "varMap", b[i]->m_properties, r[i]->m_properties);
            else if (b[i]->m_properties != r[i]->m_properties)
                g_DebugConsole->Output(
                    "Diff in varMaps [%d]: orig varMap exists: %u rollback varMap exists: %u\n", index,
                    b[i]->m_properties != nullptr ? 1u : 0u, r[i]->m_properties != nullptr ? 1u : 0u);
        }
    }
    g_DebugConsole->Output("=========== End Diff ===========\n");
}
