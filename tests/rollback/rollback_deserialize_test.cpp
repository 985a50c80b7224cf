// Reading states and value snapshots back: a round trip restores every field and variable,
// shared and cyclic data come back with their shape, instance references resolve, and bytes
// that are not the writer's own fail cleanly or report what they hold.
#include "rollback_state_fixture.h"

#include "room/collision_tree.h"
#include "value/method_builtins.h"

namespace {

// Where the first instance record begins in SaveState().bytes. The hand-made record test patches
// and reads at offsets from here, so a change in what precedes the records, or in a record's
// layout, moves them all.
constexpr size_t kFirstRecord = 12;

// Fills in the pointer and kind by hand and takes no reference on the object: the result only
// borrows it.
RValue ObjectValue(KVObjectBase* object)
{
    RValue value = RValue_MakeUndefined();
    value.obj = object;
    value.kind = VALUE_OBJECT;
    return value;
}

std::vector<uint8_t> Snapshot(const RValue& value)
{
    // Starts at four bytes and grows as the value is written, so m_position, not the allocated
    // size, tells how many bytes belong to the value. The cut test depends on that exact length.
    Buffer_Standard buffer(4, eBuffer_Grow, 1);
    EXPECT_TRUE(Rollback_WriteValueSnapshot(&buffer, value));
    return std::vector<uint8_t>(buffer.m_pData, buffer.m_pData + buffer.m_position);
}

// Reads one value; the buffer's position afterwards goes to *end.
bool ReadBack(const std::vector<uint8_t>& bytes, RValue* out, bool foreign = false, int32_t* end = nullptr)
{
    CStateBuffer buffer(bytes);
    const bool read = Rollback_ReadValueSnapshot(buffer.Get(), out, foreign);
    if (end != nullptr) *end = buffer->m_position;
    return read;
}

KVObjectBase* Member(KVObjectBase* object, const char* name)
{
    // Null stands both for a missing variable and for one of another kind. Methods and instances
    // are stored as VALUE_OBJECT too, so callers can look them up here and cast or compare the
    // pointer.
    const RValue* slot = object->FindMapSlot(VarId(name));
    return slot != nullptr && RValue_Kind(*slot) == VALUE_OBJECT ? slot->obj : nullptr;
}

// Every field of the record moved away from where the state has it.
void DisturbFields(CInstance* i)
{
    i->m_instanceFlags ^= INSTF_VISIBLE | INSTF_SOLID;
    i->m_spriteIndex += 1;
    // A fixed step moves each float off its saved value without knowing it; 1.25 is exact in
    // binary, so values of everyday size cannot round back to where they were.
    for (float* f : {&i->m_sequencePos, &i->m_lastSequencePos, &i->m_sequenceDir,  &i->m_imageIndex,
                     &i->m_imageSpeed,  &i->m_imageXScale,     &i->m_imageYScale,  &i->m_imageAngle,
                     &i->m_imageAlpha,  &i->m_depth,           &i->m_currentDepth, &i->m_x,
                     &i->m_y,           &i->m_xStart,          &i->m_yStart,       &i->m_xPrevious,
                     &i->m_yPrevious,   &i->m_speed,           &i->m_friction,     &i->m_gravityDirection,
                     &i->m_gravity,     &i->m_hspeed,          &i->m_vspeed,       &i->m_bbox.left,
                     &i->m_bbox.right,  &i->m_bbox.top,        &i->m_bbox.bottom,  &i->m_lastImageNumber})
        *f += 1.25f;
    i->m_direction = 33.0f;
    i->m_imageBlend ^= 0xFF;
    i->m_maskIndex += 2;
    i->m_instanceFlags ^= INSTF_PERSISTENT;
    for (int32_t& alarm : i->m_alarms)
        alarm += 3;
    // These numbers differ from what Furnish sets: position goes from 0.25 to 0.75 and speed from
    // 2 to 9. Equal ones would let a field the reader skips pass unnoticed.
    i->SetPathIndex(4);
    i->SetPathPosition(0.75f);
    i->SetPathPositionPrevious(0.5f);
    i->SetPathSpeed(9);
    i->SetPathScale(3);
    i->SetPathOrientation(45);
    i->SetPathEndAction(2);
    i->SetPathXStart(8);
    i->SetPathYStart(9);
    i->SetTimelineIndex(2);
    i->SetTimelinePosition(7);
    i->SetTimelinePositionPrevious(6);
    i->SetTimelineSpeed(0.5f);
    i->m_nMouseOver = 7;
}

class RollbackDeserializeTest : public RollbackStateTest
{
  protected:
    // The first o_managed instance with a path and a variable of every kind a game keeps;
    // the second is left alone.
    CInstance* Furnish()
    {
        CInstance* a = Of("o_managed")[0];
        CInstance* b = Of("o_managed")[1];
        a->SetPathSpeed(2);
        a->SetPathPosition(0.25f);
        SetReal(a, "rb_real", 1.5);
        RValue text = RValue_MakeUndefined();
        RValue_SetString(&text, "words");
        SetValue(a, "rb_text", text);
        RValue_Free(&text);
        // 2^40 needs more than 32 bits: a reader that kept only the low word would bring back 0.
        SetValue(a, "rb_int64", RValue_MakeInt64(1LL << 40));
        RValue shared = NewArray({1, 2, 3});
        // The same array goes under two names, so a reader that built one array per variable would
        // give equal contents but different pointers.
        SetValue(a, "rb_array", shared);
        SetValue(a, "rb_same_array", shared);
        KVObjectBase* s = NewStruct();
        // The struct holds itself, so the writer has to refer back to an object it is still
        // writing, and the reader to one whose variables are not all read yet.
        SetObject(s, "me", s);
        SetReal(s, "n", 4);
        SetObject(a, "rb_struct", s);
        RValue args[2] = {ObjectValue(s), RValue_MakeReal(kVariableIdBase)};
        RValue method = RValue_MakeUndefined();
        F_Method(method, nullptr, nullptr, 2, args);
        SetValue(a, "rb_method", method);
        SetObject(a, "rb_self", a);
        SetObject(a, "rb_other", b);
        SetValue(a, "rb_ref", RValue_MakeRef(b->m_id, kInstanceRefTag));
        return a;
    }
};

// Equality is judged by saving again and comparing bytes, so a field counts as restored only as
// far as the writer puts it in the state.
TEST_F(RollbackDeserializeTest, ARoundTripRestoresEveryFieldAndVariable)
{
    CInstance* a = Furnish();
    const SSavedState first = SaveState();
    DisturbFields(a);
    for (const char* name : {"rb_real", "rb_text", "rb_int64", "rb_array", "rb_same_array", "rb_struct",
                             "rb_method", "rb_self", "rb_other", "rb_ref"})
        SetReal(a, name, -1);
    // Guards the test itself: if the disturbance left the bytes alone, the comparison after the
    // load would pass even with a reader that did nothing.
    ASSERT_NE(SaveState().bytes, first.bytes);
    ASSERT_TRUE(LoadState(first));
    EXPECT_EQ(SaveState().bytes, first.bytes);
    ASSERT_TRUE(LoadState(first)); // a second read of the same state changes nothing
    EXPECT_EQ(SaveState().bytes, first.bytes);
}

TEST_F(RollbackDeserializeTest, SharedAndCyclicDataComeBackWithTheirShape)
{
    CInstance* a = Furnish();
    CInstance* b = Of("o_managed")[1];
    ASSERT_TRUE(LoadState(SaveState()));
    const RValue* array = Var(a, "rb_array");
    const RValue* same = Var(a, "rb_same_array");
    ASSERT_EQ(RValue_Kind(*array), VALUE_ARRAY);
    EXPECT_EQ(array->arr, same->arr);
    // One reference for each of the two variables. A count of 3 would keep the array alive after
    // both are gone; a count of 1 would free it while one still points at it.
    EXPECT_EQ(array->arr->m_refCount, 2);
    EXPECT_EQ(array->arr->m_length, 3);
    KVObjectBase* s = Member(a, "rb_struct");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Member(s, "me"), s);
    EXPECT_STREQ(s->m_className, "___struct___");
    auto* method = static_cast<CScriptRef*>(Member(a, "rb_method"));
    ASSERT_NE(method, nullptr);
    EXPECT_EQ(method->m_boundSelf.obj, s);
    EXPECT_EQ(Method_GetScriptIndex(method), kVariableIdBase);
    // The live instances come back by address; a copy of either could carry the same variables and
    // would still fail here.
    EXPECT_EQ(Member(a, "rb_self"), a);
    EXPECT_EQ(Member(a, "rb_other"), b);
    EXPECT_EQ(uint32_t(Var(a, "rb_ref")->v64), uint32_t(b->m_id));
}

TEST_F(RollbackDeserializeTest, VariablesTheRecordDoesNotHoldKeepTheirValues)
{
    CInstance* a = Of("o_managed")[0];
    SetReal(a, "rb_kept", 1);
    const SSavedState state = SaveState();
    SetReal(a, "rb_kept", 2);
    // Added after the save, so the state has no entry for it. Loading writes the variables it
    // finds and does not clear the rest: rb_kept goes back from 2 to 1, rb_added stays 3.
    SetReal(a, "rb_added", 3);
    ASSERT_TRUE(LoadState(state));
    EXPECT_EQ(Var(a, "rb_kept")->real, 1.0);
    EXPECT_EQ(Var(a, "rb_added")->real, 3.0);
}

// The bits that say which lists hold an instance are its own, not the record's: an instance
// in the collision tree stays there, its entry following the restored place.
TEST_F(RollbackDeserializeTest, AnInstanceInTheCollisionTreeStaysThere)
{
    CInstance* solid = Create("o_solid", 4, 4);
    ASSERT_NE(solid->m_instanceFlags & INSTF_IN_COLLISION_TREE, 0u);
    const SSavedState state = SaveState();
    solid->m_x = 90;
    ASSERT_TRUE(LoadState(state));
    EXPECT_NE(solid->m_instanceFlags & INSTF_IN_COLLISION_TREE, 0u);
    EXPECT_EQ(solid->m_x, 4.0f);
    // With x set back from 90 to 4 the tree entry has to be brought up to date, and being queued
    // on the dirty list is how that gets done.
    EXPECT_EQ(solid->m_collisionDirtyNode.m_pList, &g_CollisionDirtyList);
}

// Hand-made records: an existing instance keeps its object whatever the record names, and
// path positions are clamped as the setters clamp them.
TEST_F(RollbackDeserializeTest, RecordsKeepTheObjectAndClampPathPositions)
{
    CInstance* a = Of("o_managed")[0];
    a->SetPathSpeed(1);
    std::vector<uint8_t> bytes = SaveState().bytes;
    const int32_t other = Object_FindByName("o_other");
    // The object index sits four bytes into the record; with o_other there, a reader that applied
    // it would change the instance's object.
    std::memcpy(&bytes[kFirstRecord + 4], &other, 4);
    const float far = 1.5f;
    std::memcpy(&bytes[kFirstRecord + 188 + 4], &far, 4);
    RollbackDeserializer reader({a->m_id});
    CStateBuffer buffer(bytes, int32_t(kFirstRecord));
    ASSERT_TRUE(Rollback_ReadInstance(&reader, buffer.Get(), a, false));
    EXPECT_EQ(a->m_objectIndex, Object_FindByName("o_managed"));
    EXPECT_EQ(a->m_path.m_pathPosition, 1.0f);

    // Path flag 0: the instance's own path record stays as it is.
    CInstance* b = Of("o_managed")[1];
    // Saving with a null pointer writes path flag 0; setting the index afterwards gives the
    // instance path data the record knows nothing of.
    b->m_pPath = nullptr;
    const SSavedState withoutPath = SaveState();
    b->SetPathIndex(6);
    // Skips the first record, 240 + 14 = 254 bytes here, so reading starts at 12 + 254 = 266, with
    // the record of b.
    CStateBuffer again(withoutPath.bytes, int32_t(kFirstRecord + 240 + 14));
    ASSERT_TRUE(Rollback_ReadInstance(&reader, again.Get(), b, false));
    EXPECT_EQ(b->m_pPath, &b->m_path);
    EXPECT_EQ(b->m_path.m_pathIndex, 6);
}

TEST_F(RollbackDeserializeTest, SnapshotsComeBackAsTheyWereWritten)
{
    KVObjectBase* s = NewStruct();
    SetObject(s, "me", s);
    RValue unbound = RValue_MakeUndefined();
    {
        RValue args[2] = {RValue_MakeUndefined(), RValue_MakeReal(kVariableIdBase)};
        F_Method(unbound, nullptr, nullptr, 2, args);
    }
    SetValue(s, "f", unbound);
    RValue value = RValue_MakeUndefined();
    ASSERT_TRUE(ReadBack(Snapshot(ObjectValue(s)), &value));
    ASSERT_EQ(RValue_Kind(value), VALUE_OBJECT);
    EXPECT_NE(value.obj, s);
    EXPECT_EQ(Member(value.obj, "me"), value.obj);
    auto* method = static_cast<CScriptRef*>(Member(value.obj, "f"));
    ASSERT_NE(method, nullptr);
    EXPECT_TRUE(RValue_IsUnset(method->m_boundSelf));
    EXPECT_EQ(Snapshot(value), Snapshot(ObjectValue(s)));
    // The method built-in's shared unbound method is not the one a snapshot rebinds.
    EXPECT_NE(method, unbound.obj);
    EXPECT_TRUE(RValue_IsUnset(static_cast<CScriptRef*>(unbound.obj)->m_boundSelf));

    RValue noArray = RValue_MakeUndefined();
    // Marker 3 after the array kind still yields an array: a real, empty one instead of a null
    // pointer, so code that reads m_length need not check first.
    ASSERT_TRUE(ReadBack(CBytes().U32(VALUE_ARRAY).U8(3).I32(0).Get(), &noArray));
    ASSERT_EQ(RValue_Kind(noArray), VALUE_ARRAY);
    ASSERT_NE(noArray.arr, nullptr);
    EXPECT_EQ(noArray.arr->m_length, 0);
    RValue_Free(&noArray);
    RValue_Free(&value);
}

TEST_F(RollbackDeserializeTest, RefsReadBackThroughTheIdListOrAsTheyAre)
{
    // A ref is written as a position in the id list: 1 picks the second entry, 100401, and the tag
    // is put back into the upper 32 bits.
    const std::vector<uint8_t> ordinal1 = CBytes().U32(VALUE_REF).I32(1).Get();
    const std::vector<uint8_t> ordinal5 = CBytes().U32(VALUE_REF).I32(5).Get();
    RValue value = RValue_MakeUndefined();
    RollbackDeserializer mapped({100400, 100401});
    CStateBuffer in(ordinal1);
    ASSERT_TRUE(mapped.ReadValue(in.Get(), nullptr, nullptr, &value));
    EXPECT_EQ(uint64_t(value.v64), uint64_t(kInstanceRefTag) << 32 | 100401u);
    ASSERT_TRUE(ReadBack(ordinal1, &value)); // no list: the raw value
    EXPECT_EQ(uint64_t(value.v64), uint64_t(kInstanceRefTag) << 32 | 1u);
    CStateBuffer outside(ordinal5);
    EXPECT_EQ(
        ErrorOf([&] { mapped.ReadValue(outside.Get(), nullptr, nullptr, &value); }),
        "Instance mapping is enabled but we tried to deserialise an out of range index. 5 is not in [0, 2].");
    // The error does not leave the old value behind: the result is a ref holding the raw 5, where
    // the read before gave 1.
    EXPECT_EQ(RValue_Kind(value), VALUE_REF);
    EXPECT_EQ(uint32_t(value.v64), 5u);
}

TEST_F(RollbackDeserializeTest, AForeignPointerNeverComesBack)
{
    // Four bytes of kind and eight of pointer make 12; the real behind them must stay unread.
    const std::vector<uint8_t> bytes = CBytes().U32(VALUE_PTR).U64(0xDEADBEEF).Real(2).Get();
    RValue value = RValue_MakeUndefined();
    int32_t end = 0;
    ASSERT_TRUE(ReadBack(bytes, &value, false, &end));
    EXPECT_EQ(RValue_Kind(value), VALUE_PTR);
    EXPECT_EQ(uint64_t(value.v64), 0xDEADBEEFu);
    ASSERT_TRUE(ReadBack(bytes, &value, true, &end));
    EXPECT_EQ(RValue_Kind(value), VALUE_UNDEFINED);
    EXPECT_EQ(end, 12); // the payload is consumed
}

// Malformed bytes: each case reports its message (or none), and with errors returning the
// read goes on as far as it can; the real 7 behind every recoverable case still reads.
TEST_F(RollbackDeserializeTest, MalformedValuesReportAndStayInsideTheBuffer)
{
    const int32_t var = VarId("rb_var");
    // A known value behind the bad one shows whether the reader consumed exactly the bad value's
    // bytes: one byte off and it would not come back as 7.
    const CBytes tail = CBytes().Real(7);
    struct SCase
    {
        const char* label;
        CBytes bytes;
        const char* message;
        bool read;    // the result while errors return
        bool aligned; // the value behind it reads as the real 7
    };
    // Where the object kind is unknown, the variables after it must still be consumed: kind 9 has
    // one to get past. The method case carries two tails because the first is the value of rb_var.
    const SCase cases[] = {
        {"marker 7", CBytes().U32(VALUE_ARRAY).U8(7).Then(tail),
         "Invalid ReferenceKind 7 (malformed input?).", true, true},
        {"marker 1 with an unknown index", CBytes().U32(VALUE_ARRAY).Seen(5).Then(tail),
         "RefID 5 has no object (malformed input?).", true, true},
        {"object kind 9", CBytes().Object(9).New(0).I32(1).I32(var).Real(1).Then(tail),
         "No idea how to create OBJECT_KIND=9.", true, true},
        {"a curve before curves exist", CBytes().Object(11).New(0).I32(0).Then(tail),
         "No idea how to create OBJECT_KIND=11.", true, true},
        {"kind word 33", CBytes().U32(33).Then(tail), "Invalid RValue in deserialisation.", true, true},
        {"the instance where an array stands", CBytes().U32(VALUE_ARRAY).U8(2).Then(tail),
         "Invalid RValue in deserialisation.", true, true},
        {"a method of no function", // its bound self and variables still read
         CBytes()
             .Object(OBJECT_KIND_METHOD)
             .New(0)
             .I32(-1)
             .I32(1)
             .Real(3)
             .I32(1)
             .I32(var)
             .Then(tail)
             .Then(tail),
         "", true, true},
        {"array length 2^31 - 1", CBytes().U32(VALUE_ARRAY).New(0).I32(0x7FFFFFFF).Then(tail), "", false,
         false},
        {"negative array length", CBytes().U32(VALUE_ARRAY).New(0).I32(-1).Then(tail), "", false, false},
        {"variable count past the bytes", CBytes().Object(OBJECT_KIND_STRUCT).New(0).I32(1000), "", false,
         false},
        {"string without its zero", CBytes().U32(VALUE_STRING).U8('a').U8('b'), "", false, false},
    };
    CInstance* current = Of("o_managed")[0];
    for (const SCase& c : cases) {
        RValue value = RValue_MakeUndefined();
        // Each pass gets a new deserializer and buffer, because objects are remembered by index
        // and the cases reuse index 0.
        RollbackDeserializer raising({});
        CStateBuffer raised(c.bytes.Get());
        EXPECT_EQ(ErrorOf([&] { raising.ReadValue(raised.Get(), current, nullptr, &value); }), c.message)
            << c.label;
        // From here to the end of the iteration errors return instead of raising, so the same
        // bytes can show what the read does after its report.
        CSuppressErrors quiet;
        RollbackDeserializer reader({});
        CStateBuffer buffer(c.bytes.Get());
        EXPECT_EQ(reader.ReadValue(buffer.Get(), current, nullptr, &value), c.read) << c.label;
        EXPECT_LE(buffer->m_position, buffer->m_size) << c.label;
        if (c.aligned) {
            ASSERT_TRUE(reader.ReadValue(buffer.Get(), current, nullptr, &value)) << c.label;
            EXPECT_EQ(RValue_Kind(value), VALUE_REAL) << c.label;
            EXPECT_EQ(value.real, 7.0) << c.label;
            EXPECT_EQ(buffer->m_position, buffer->m_size) << c.label;
        }
        RValue_Free(&value);
    }
}

TEST_F(RollbackDeserializeTest, NestingPastTheLimitFailsTheRead)
{
    CBytes deep;
    // The <= gives kMaxValueNesting + 1 arrays, each new under its own index and holding one
    // element, the next array. The bytes are complete down to the final real, so depth alone makes
    // the read fail.
    for (int level = 0; level <= kMaxValueNesting; ++level)
        deep.U32(VALUE_ARRAY).U8(0).I32(level).I32(1);
    deep.Real(1);
    RValue value = RValue_MakeUndefined();
    EXPECT_FALSE(ReadBack(deep.Get(), &value));
    RValue_Free(&value);
}

// A state cut after any byte fails to read, for values and for whole records alike.
TEST_F(RollbackDeserializeTest, EveryCutStateFailsItsRead)
{
    Furnish();
    const SSavedState state = SaveState();
    // Starts at 8 because reading does, so the first cut leaves no bytes at all to read. The full
    // size is excluded: only a shortened state has to fail.
    for (size_t cut = 8; cut < state.bytes.size(); ++cut) {
        const std::vector<uint8_t> head(state.bytes.begin(), state.bytes.begin() + std::ptrdiff_t(cut));
        CStateBuffer buffer(head, 8);
        CDetachedInstances detached;
        EXPECT_FALSE(Rollback_ReadDetachedInstances(buffer.Get(), &detached)) << "cut at " << cut;
        EXPECT_LE(buffer->m_position, buffer->m_size);
    }
    const std::vector<uint8_t> value = Snapshot(*Var(Of("o_managed")[0], "rb_struct"));
    for (size_t cut = 0; cut < value.size(); ++cut) {
        RValue read = RValue_MakeUndefined();
        EXPECT_FALSE(
            ReadBack(std::vector<uint8_t>(value.begin(), value.begin() + std::ptrdiff_t(cut)), &read))
            << "cut at " << cut;
        RValue_Free(&read);
    }
}

} // namespace
