// The instance section of a saved state and the value encoding: what a room writes, record
// sizes, the fields the bytes must hold, the order of variables, reference markers for shared
// and cyclic data, instance references, and the values the writer refuses.
#include "rollback_state_fixture.h"

#include "value/method_builtins.h"

namespace {

// The record count is the int32 at byte 8, so the first record starts at 8 + 4 = 12.
constexpr size_t kFirstRecord = 12; // frame number, record count
// The size of a record without path or variables: a 188-byte block, then 10 bytes that begin with
// the layer id and the mouse-over count, then the 4-byte variable count. That count is therefore
// at offset 198 of the record.
constexpr size_t kRecordBytes = 188 + 14;
// A path adds 240 - 188 = 52 bytes ahead of the layer id, and everything behind it moves by that
// amount.
constexpr size_t kRecordWithPathBytes = 240 + 14;

// Encodes one value outside any instance record. The copy stops at the write position, so spare
// capacity in the buffer does not enter the comparison.
std::vector<uint8_t> Snapshot(const RValue& value)
{
    Buffer_Standard buffer(4, eBuffer_Grow, 1);
    EXPECT_TRUE(Rollback_WriteValueSnapshot(&buffer, value));
    return std::vector<uint8_t>(buffer.m_pData, buffer.m_pData + buffer.m_position);
}

// Sets the pointer and the kind by hand, so a null pointer still gives a value of object kind. The
// null object case depends on that.
RValue ObjectValue(KVObjectBase* object)
{
    RValue value = RValue_MakeUndefined();
    value.obj = object;
    value.kind = VALUE_OBJECT;
    return value;
}

// method(self, scr_probe): bound to `self`, or the unbound method for undefined.
RValue MethodOf(KVObjectBase* self)
{
    // The second argument, kVariableIdBase, is what the expected bytes show as the method's
    // function id.
    RValue args[2] = {self != nullptr ? ObjectValue(self) : RValue_MakeUndefined(),
                      RValue_MakeReal(kVariableIdBase)};
    RValue method = RValue_MakeUndefined();
    F_Method(method, nullptr, nullptr, 2, args);
    return method;
}

// The first record's variable count and entries (a record without a path block), up to the
// end of the state or, when given, that many bytes.
std::vector<uint8_t> FirstVariables(const SSavedState& state, size_t bytes = SIZE_MAX)
{
    // The count is at 12 + 188 + 10 = 210. Clamping to the state's size makes a state that is too
    // short give an empty vector instead of iterators past its end.
    const size_t at = std::min(kFirstRecord + 188 + 10, state.bytes.size());
    // SIZE_MAX is handled apart because adding it to 210 would wrap round to 209, which lies
    // before the start.
    const size_t end = std::min(state.bytes.size(), bytes == SIZE_MAX ? SIZE_MAX : at + bytes);
    return std::vector<uint8_t>(state.bytes.begin() + std::ptrdiff_t(at),
                                state.bytes.begin() + std::ptrdiff_t(end));
}

class RollbackSerializeTest : public RollbackStateTest
{
  protected:
    // Only the first o_managed instance stays managed, without variables, at (10, 20).
    CInstance* OnlyOne()
    {
        // The front instance keeps its flag, so it is the same one at each lookup, and its record
        // is the one at kFirstRecord.
        for (CInstance* i : Of("o_managed"))
            if (i != Of("o_managed").front()) i->m_instanceFlags &= ~INSTF_MANAGED;
        return Of("o_managed").front();
    }
};

// This test does not use the fixture: each case starts its own game from a room without managed
// instances, so the section holds just what the case creates.
TEST(RollbackSerializeRoom, RoomsWriteTheirManagedInstancesOnly)
{
    struct SCase
    {
        const char* label;
        std::function<void(CRoom*)> setUp;
        size_t sectionBytes;
        int32_t variables; // of the first record; -1 without one
    };
    const SCase cases[] = {
        {"no managed instance", [](CRoom*) {}, 4, -1},
        {"one instance", [](CRoom* room) { room->CreateInstance(1, 2, Object_FindByName("o_managed")); },
         4 + kRecordBytes, 0},
        {"one instance with a path",
         [](CRoom* room) { room->CreateInstance(1, 2, Object_FindByName("o_managed"))->SetPathSpeed(2); },
         4 + kRecordWithPathBytes, 0},
        {"its only variable unset",
         [](CRoom* room) {
             CInstance* i = room->CreateInstance(1, 2, Object_FindByName("o_managed"));
             // An unset variable leaves no trace: the count stays 0 and the record keeps its
             // smallest size.
             RValue_SetUnset(Var(i, "gone"));
         },
         4 + kRecordBytes, 0},
        {"two variables",
         [](CRoom* room) {
             CInstance* i = room->CreateInstance(1, 2, Object_FindByName("o_managed"));
             // Each real takes a 4-byte id, a 4-byte kind word and an 8-byte double. The section
             // is thus 4 + 202 + 2 * 16 = 238 bytes and the whole state 246.
             SetReal(i, "a", 1);
             SetReal(i, "b", 2);
         },
         4 + kRecordBytes + 2 * (4 + 12), 2},
    };
    for (const SCase& c : cases) {
        CRunningGame game(TestGame()
                              .Object("o_managed", {}, {.managed = true})
                              .Object("o_plain")
                              .Room("r0", {{"o_plain", 5, 5}}));
        c.setUp(g_Run.currentRoom);
        const SSavedState state = SaveState();
        EXPECT_EQ(state.bytes.size(), 8 + c.sectionBytes) << c.label;
        EXPECT_EQ(StateAt<int32_t>(state.bytes, 8), c.variables < 0 ? 0 : 1) << c.label;
        // The id list starts with its own count, so it has one entry when no instance is saved and
        // two when one is.
        EXPECT_EQ(state.ids.size(), c.variables < 0 ? 1u : 2u) << c.label;
        if (c.variables >= 0) {
            // The section size tells whether there is a path block: with one it is at least 4 +
            // 254 = 258 bytes, while the largest case without one has 238. Much larger variables
            // in a pathless case would break this test.
            const size_t fixed = c.sectionBytes >= 4 + kRecordWithPathBytes ? 240 : 188;
            EXPECT_EQ(StateAt<int32_t>(state.bytes, kFirstRecord + fixed + 10), c.variables) << c.label;
            EXPECT_EQ(state.ids[1], g_Run.currentRoom->m_active.m_pLast->m_id) << c.label;
        }
    }
}

TEST_F(RollbackSerializeTest, RecordHoldsTheFieldsInTheirPlaces)
{
    CInstance* instance = OnlyOne();
    // Without this precondition the later check that the layer flag is left out of the record
    // could pass for an instance that never had it.
    ASSERT_NE(instance->m_instanceFlags & INSTF_ON_LAYER, 0u);
    instance->m_instanceFlags |= INSTF_IN_COLLISION_TREE; // as if the tree held it
    // A stale box would be worked out again during the save and would replace the values set on
    // the next line.
    instance->m_instanceFlags &= ~INSTF_BBOX_STALE;
    instance->m_bbox = SBoundingBox{.left = 1, .top = 2, .right = 3, .bottom = 4};
    // The first and last alarms are set to different values so that both ends of the alarm block
    // are checked.
    instance->SetAlarm(0, 9);
    instance->SetAlarm(11, 4);
    instance->m_nMouseOver = 5;
    const SSavedState state = SaveState();
    // The tree does not really hold the instance, so the flag must not outlive the save. The
    // comparison with the live flags below also relies on its being cleared, since the saved word
    // lacks it.
    instance->m_instanceFlags &= ~INSTF_IN_COLLISION_TREE;
    const size_t r = kFirstRecord;
    // Both flags were set when the state was saved, and both are missing from the record. The next
    // check shows that the other flags are kept unchanged.
    EXPECT_EQ(StateAt<uint32_t>(state.bytes, r) & (INSTF_ON_LAYER | INSTF_IN_COLLISION_TREE), 0u);
    EXPECT_EQ(StateAt<uint32_t>(state.bytes, r) | INSTF_ON_LAYER, instance->m_instanceFlags);
    EXPECT_EQ(StateAt<int32_t>(state.bytes, r + 4), Object_FindByName("o_managed"));
    EXPECT_EQ(StateAt<float>(state.bytes, r + 64), 10.0f);
    EXPECT_EQ(StateAt<float>(state.bytes, r + 68), 20.0f);
    // The record orders the edges differently from SBoundingBox, which has top before right. With
    // edges 1, 2, 3, 4 in the struct, the bytes must read 1, 3, 2, 4.
    const float box[] = {StateAt<float>(state.bytes, r + 116), StateAt<float>(state.bytes, r + 120),
                         StateAt<float>(state.bytes, r + 124), StateAt<float>(state.bytes, r + 128)};
    EXPECT_EQ(std::vector<float>(box, box + 4), (std::vector<float>{1, 3, 2, 4})); // left right top bottom
    EXPECT_EQ(StateAt<int32_t>(state.bytes, r + 136), 9);
    // Alarms are consecutive int32 values from offset 136, so alarm 11 is at 136 + 11 * 4 = 180.
    EXPECT_EQ(StateAt<int32_t>(state.bytes, r + 180), 4);
    EXPECT_EQ(StateAt<int32_t>(state.bytes, r + 184), 0); // no path
    EXPECT_EQ(StateAt<int32_t>(state.bytes, r + 188), instance->m_nLayerID);
    EXPECT_EQ(StateAt<int16_t>(state.bytes, r + 192), 5);
}

TEST_F(RollbackSerializeTest, AStaleBoxIsWorkedOutFirst)
{
    CInstance* instance = OnlyOne();
    // These values match nothing the instance could give at (10, 20), so they would show up in the
    // record if the box were written as it stands.
    instance->m_bbox = SBoundingBox{.left = -99, .top = -99, .right = -99, .bottom = -99};
    instance->m_instanceFlags |= INSTF_BBOX_STALE;
    const SSavedState state = SaveState();
    // The box in the record is fresh, so the flag must be written as clear too.
    EXPECT_EQ(StateAt<uint32_t>(state.bytes, kFirstRecord) & INSTF_BBOX_STALE, 0u);
    EXPECT_EQ(StateAt<float>(state.bytes, kFirstRecord + 116), 10.0f); // no sprite: its position
}

TEST_F(RollbackSerializeTest, VariablesAscendByIdWhateverTheirOrderOfCreation)
{
    const int32_t low = VarId("rb_low");
    const int32_t high = VarId("rb_high");
    // The test needs the ids in this order, since the variables are then set in the opposite one.
    ASSERT_LT(low, high);
    CInstance* instance = OnlyOne();
    SetReal(instance, "rb_high", 2);
    SetReal(instance, "rb_low", 1);
    const SSavedState first = SaveState();
    EXPECT_EQ(FirstVariables(first), CBytes().I32(2).I32(low).Real(1).I32(high).Real(2).Get());
    // Saving again without a change must give identical bytes, so the save itself may not alter
    // what it writes.
    EXPECT_EQ(SaveState().bytes, first.bytes);
}

TEST_F(RollbackSerializeTest, ValuesAreWrittenWithTheirWholeKindWordAndPayload)
{
    KVObjectBase* self = NewStruct();
    const int32_t me = VarId("me");
    SetObject(self, "me", self);
    KVObjectBase* plain = NewStruct();
    SetReal(plain, "a", 1.5);
    const int32_t a = VarId("a");
    RValue noText = RValue_MakeUndefined();
    noText.kind = VALUE_STRING; // a string value whose record is missing
    RValue highBits = RValue_MakeReal(3);
    // Real is kind 0, so the whole word becomes 0x2A000000. A writer that masked the kind first
    // would lose these bits.
    highBits.kind |= 0x2A000000;
    RValue unbound = MethodOf(nullptr);
    RValue bound = MethodOf(plain);
    RValue noArray = RValue_MakeUndefined();
    noArray.kind = VALUE_ARRAY;
    RValue ptr = RValue_MakeUndefined();
    ptr.kind = VALUE_PTR;
    // Eight different bytes, so a truncated or reordered payload cannot match.
    ptr.v64 = 0x1122334455667788;

    struct SCase
    {
        const char* label;
        RValue value;
        CBytes bytes;
    };
    // New and Seen stand for a marker and an index: the first meeting is followed by the contents,
    // a later one is not. A bound method takes index 0 before its struct is reached, so the struct
    // that has index 0 by itself has index 1 there. The ref keeps its id 100123 here, whereas a
    // saved state puts an ordinal in its place.
    const SCase cases[] = {
        {"real", RValue_MakeReal(2.5), CBytes().Real(2.5)},
        {"upper bits ride along", highBits, CBytes().U32(0x2A000000).F64(3)},
        {"string without text", noText, CBytes().U32(VALUE_STRING).Text("")},
        {"int32", RValue_MakeInt32(-3), CBytes().U32(VALUE_INT32).I32(-3)},
        {"int64", RValue_MakeInt64(-2), CBytes().U32(VALUE_INT64).U64(uint64_t(-2))},
        {"bool", RValue_MakeBool(true), CBytes().U32(VALUE_BOOL).F64(1)},
        {"ptr", ptr, CBytes().U32(VALUE_PTR).U64(0x1122334455667788)},
        {"undefined", RValue_MakeUndefined(), CBytes().U32(VALUE_UNDEFINED)},
        {"kind 2 without an array", noArray, CBytes().U32(VALUE_ARRAY).U8(3).I32(0)},
        {"array", NewArray({1, 2}), CBytes().U32(VALUE_ARRAY).New(0).I32(2).Real(1).Real(2)},
        {"snapshot ref keeps the raw id", RValue_MakeRef(100123, kInstanceRefTag),
         CBytes().U32(VALUE_REF).I32(100123)},
        {"struct", ObjectValue(plain), CBytes().Object(OBJECT_KIND_STRUCT).New(0).I32(1).I32(a).Real(1.5)},
        {"struct holding itself", ObjectValue(self),
         CBytes().Object(OBJECT_KIND_STRUCT).New(0).I32(1).I32(me).Object(OBJECT_KIND_STRUCT).Seen(0)},
        {"null object", ObjectValue(nullptr), CBytes().U32(VALUE_OBJECT).I32(1)},
        {"unbound method", unbound,
         CBytes().Object(OBJECT_KIND_METHOD).New(0).I32(kVariableIdBase).I32(0).I32(0)},
        {"method bound to a struct", bound,
         CBytes()
             .Object(OBJECT_KIND_METHOD)
             .New(0)
             .I32(kVariableIdBase)
             .I32(1) // function, bound
             .Then(CBytes().Object(OBJECT_KIND_STRUCT).New(1).I32(1).I32(a).Real(1.5))
             .I32(0)}, // the method's own variables
    };
    // Indices start at 0 again for each snapshot, so the same struct can appear in several cases
    // without being marked as seen.
    for (const SCase& c : cases)
        EXPECT_EQ(Snapshot(c.value), c.bytes.Get()) << c.label;
}

// Shared data is written once: the first meeting with its contents, every later one by index.
TEST_F(RollbackSerializeTest, SharedAndCyclicDataAreWrittenOnce)
{
    CInstance* instance = OnlyOne();
    const int32_t first = VarId("rb_first");
    const int32_t second = VarId("rb_second");
    const int32_t third = VarId("rb_third");
    // Both variables get this one array, not two equal ones; equal but separate arrays would not
    // test the sharing.
    RValue shared = NewArray({4});
    SetValue(instance, "rb_first", shared);
    SetValue(instance, "rb_second", shared);
    KVObjectBase* s = NewStruct();
    SetObject(instance, "rb_third", s);
    RValue method = MethodOf(s); // the struct again, inside the method: by index
    // This closes a cycle from struct to method and back to the struct, which the writer can leave
    // only by recognising the struct.
    SetValue(s, "rb_first", method);
    // One series of indices covers all reference kinds in order of first meeting: the array is 0,
    // the struct 1 and the method 2. The struct must have its index before its members are
    // written, or the method inside could not refer back to it.
    CBytes want;
    want.I32(3);
    want.I32(first).U32(VALUE_ARRAY).New(0).I32(1).Real(4);
    want.I32(second).U32(VALUE_ARRAY).Seen(0);
    want.I32(third).Object(OBJECT_KIND_STRUCT).New(1).I32(1);
    want.I32(first).Object(OBJECT_KIND_METHOD).New(2).I32(kVariableIdBase).I32(1);
    // The final 0 is the number of the method's own variables. It follows the struct's back
    // reference directly, because a seen object has no contents here.
    want.Object(OBJECT_KIND_STRUCT).Seen(1).I32(0);
    EXPECT_EQ(FirstVariables(SaveState()), want.Get());
}

// Instances are written by id and refs by their place in the id list; what the state does
// not hold becomes undefined.
TEST_F(RollbackSerializeTest, InstancesAreWrittenByIdAndRefsByOrdinal)
{
    const std::vector<CInstance*> managed = Of("o_managed");
    CInstance* writer = managed[0];
    CInstance* other = managed[1];
    CInstance* plain = Of("o_plain")[0];
    CInstance* pending = Create("o_managed");
    // The instance is of the managed object but awaits destruction, so it must be missing from the
    // id list and a ref to it has no ordinal.
    DeferDestroy(pending, 3);
    // An id well past the next one to be given out; the test creates nothing more, so no instance
    // can have it.
    const int32_t goneId = Instance_GetNextId() + 50;
    struct SCase
    {
        const char* label;
        RValue value;
        CBytes bytes;
    };
    // An instance held as an object is written even when the state does not save it, as the
    // unmanaged one shows, and the writer itself becomes -1. A ref depends on the id list instead:
    // the writer is ordinal 0 and the other managed instance 1.
    const SCase cases[] = {
        {"itself as an object", ObjectValue(writer),
         CBytes().Object(OBJECT_KIND_INSTANCE).I32(-1).I32(writer->m_objectIndex)},
        {"another as an object", ObjectValue(plain),
         CBytes().Object(OBJECT_KIND_INSTANCE).I32(plain->m_id).I32(plain->m_objectIndex)},
        {"ref to itself", RValue_MakeRef(writer->m_id, kInstanceRefTag), CBytes().U32(VALUE_REF).I32(0)},
        {"ref to a managed one", RValue_MakeRef(other->m_id, kInstanceRefTag),
         CBytes().U32(VALUE_REF).I32(1)},
        {"ref to an unmanaged one", RValue_MakeRef(plain->m_id, kInstanceRefTag),
         CBytes().U32(VALUE_UNDEFINED)},
        {"ref to one pending destroy", RValue_MakeRef(pending->m_id, kInstanceRefTag),
         CBytes().U32(VALUE_UNDEFINED)},
        {"ref to one that is gone", RValue_MakeRef(goneId, kInstanceRefTag), CBytes().U32(VALUE_UNDEFINED)},
    };
    const int32_t id = VarId("rb_value");
    for (const SCase& c : cases) {
        SetValue(writer, "rb_value", c.value);
        const SSavedState state = SaveState();
        // The list is the count 2 followed by the ids, so ordinal 0 belongs to the entry after the
        // count. The expected refs below are meaningless if this order differs.
        ASSERT_EQ(state.ids, (std::vector<int32_t>{2, writer->m_id, other->m_id})) << c.label;
        const std::vector<uint8_t> want = CBytes().I32(1).I32(id).Raw(c.bytes.Get()).Get();
        // A second record follows the first one's variables, so the comparison is cut to the
        // expected length.
        EXPECT_EQ(FirstVariables(state, want.size()), want) << c.label;
    }
}

TEST_F(RollbackSerializeTest, RefusedKindsRaiseAndLeaveTheBareKindWord)
{
    CInstance* instance = OnlyOne();
    RValue vec3 = RValue_MakeUndefined();
    vec3.kind = VALUE_VEC3;
    SetValue(instance, "rb_vec", vec3);
    SetReal(instance, "rb_after", 1);
    // The message is checked with one save and the bytes with another, where errors are suppressed
    // so that the writer carries on past the refused value.
    EXPECT_EQ(ErrorOf([] { SaveState(); }), "Can't serialize RValue with kind=4 (vec3).");
    CSuppressErrors quiet;
    const SSavedState state = SaveState();
    EXPECT_TRUE(g_ErrorRaised);
    // No payload follows the refused kind word; the next variable's id comes straight after it.
    // The variable is still counted, which is why the count is 2.
    EXPECT_EQ(FirstVariables(state),
              CBytes().I32(2).I32(VarId("rb_vec")).U32(VALUE_VEC3).I32(VarId("rb_after")).Real(1).Get());
}

TEST_F(RollbackSerializeTest, NestingPastTheLimitIsWrittenAsUndefined)
{
    CInstance* instance = OnlyOne();
    RValue outer = NewArray({});
    RefDynamicArrayOfRValue* at = outer.arr;
    // The outer array is level 0, so running up to and including the limit puts the last array at
    // level 1,000, one deeper than the writer accepts.
    for (int depth = 1; depth <= kMaxValueNesting; ++depth) {
        RValue inner = NewArray({});
        // The new array has no elements, so the slot must exist before it can be assigned.
        at->Resize(1);
        *at->Element(0) = inner;
        at = inner.arr;
    }
    SetValue(instance, "rb_deep", outer);
    EXPECT_EQ(ErrorOf([] { SaveState(); }), "Rollback state: nesting too deep (more than 1000 levels)");
    CSuppressErrors quiet;
    const SSavedState state = SaveState();
    // 1,000 arrays, each a marker, an index, a length 1 and its one element; the innermost
    // array, at level 1,000, stands as undefined.
    const std::vector<uint8_t> variables = FirstVariables(state);
    // The first 8 bytes are the variable count and the id. Each array adds 4 + 1 + 4 + 4 = 13
    // bytes for kind word, marker, index and length, and the last 4 are the bare kind word of
    // undefined: 8 + 13,000 + 4 = 13,012.
    ASSERT_EQ(variables.size(), 8 + size_t(kMaxValueNesting) * 13 + 4);
    EXPECT_EQ(StateAt<uint32_t>(variables, variables.size() - 4), uint32_t(VALUE_UNDEFINED));
}

} // namespace
