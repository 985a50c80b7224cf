/*
 * Checks the conversions between runtime values, ds_map and ds_list containers, and json-c trees
 * or text. A typical test builds a value or a JSON text, converts it, and compares the printed
 * text or the decoded kinds and numbers. Two kinds of ownership run side by side: json-c trees are
 * reference counted and given back by Print or json_object_put, while arrays and structs made by
 * parsing go through Drop. Maps and lists live in global pools under integer handles, so a nested
 * container is a marked number, and the fixture empties the pools after a test. The last test
 * holds the direct map writer to the text json-c prints for the same map.
 */
#include "platform/json_value.h"

#include "ds/ds_lifecycle.h"
#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "ds/ds_pool.h"
#include "value/object.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "vm/variable_ids.h"
#include "vm/vm_services.h"

#include <json-c/json.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// The caller owns the new string. The tests still release their keys with RValue_Free after adding
// them to a map, so adding does not take over this reference.
RValue Str(const char* text)
{
    RValue v;
    v.str = RefString_Create(text);
    v.flags = 0;
    v.kind = VALUE_STRING;
    return v;
}

// A container handle is an ordinary real number with an extra bit in its kind. Marked(list,
// DS_MARK_LIST) is thus the list's index plus the mark that tells the conversion to write the
// list's contents and not the number.
RValue Marked(int32_t handle, uint32_t mark)
{
    RValue v = RValue_MakeReal(handle);
    v.kind |= mark;
    return v;
}

// Prints and releases a JSON value; "<null>" for JSON null.
std::string Print(json_object* json)
{
    // json-c represents JSON null as a null pointer, so there is nothing to print or release here.
    if (json == nullptr) return "<null>";
    // The returned text belongs to the JSON object, so it has to be copied before the reference is
    // dropped.
    std::string text = json_object_to_json_string_ext(json, JSON_C_TO_STRING_PLAIN);
    json_object_put(json);
    return text;
}

// Other kinds give a placeholder text, so a value of the wrong kind shows up as a failed
// comparison and not as a read through the wrong union member.
std::string Text(const RValue& v)
{
    return RValue_Kind(v) == VALUE_STRING && v.str != nullptr ? v.str->Text() : "<not a string>";
}

// Nothing collects in these tests: containers made by the conversions are collected here.
void Drop(RValue* v)
{
    // Works depth first: the elements are dropped while the array still exists, then the array
    // itself. There is no cycle check, so an array that holds itself must have that element
    // cleared beforehand.
    if (RValue_Kind(*v) == VALUE_ARRAY && v->arr != nullptr) {
        // The pointer is saved because v no longer gives it once it is undefined, and v is reset
        // first so that it does not keep pointing at a collected array.
        RefDynamicArrayOfRValue* arr = v->arr;
        for (int32_t i = 0; i < arr->m_length; ++i)
            Drop(arr->Element(i));
        RValue_SetUndefined(v);
        arr->Collect();
    } else if (RValue_Kind(*v) == VALUE_OBJECT && v->obj != nullptr) {
        KVObjectBase* obj = v->obj;
        // Properties sit in a hash table, so the whole capacity is walked and unused slots are
        // skipped. A struct may also have no table at all.
        if (CPropertyMap* map = obj->m_properties)
            for (int slot = 0; slot < map->Capacity(); ++slot)
                if (map->IsUsed(slot) && map->Slot(slot).value != nullptr) Drop(map->Slot(slot).value);
        RValue_SetUndefined(v);
        obj->Collect();
    } else {
        RValue_SetUndefined(v);
    }
}

class JsonValueTest : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        // Frees the containers that tests create or decode by handle, which is why no test
        // destroys its own maps and lists.
        DS_FreeAll();
        KVObject_FreePools();
    }

    // Takes an index first and fetches the pool afterwards, so the pointer is to the pool as it
    // stands once the index is reserved. The slot then holds the map that DsMap_Find returns for
    // this index.
    int32_t NewMap()
    {
        int32_t index = DsMap_NewIndex();
        int32_t slots = 0;
        DsMap_GetPool(&slots)[index] = new CDS_Map();
        return index;
    }
    int32_t NewList()
    {
        int32_t index = DsList_NewIndex();
        int32_t slots = 0;
        DsList_GetPool(&slots)[index] = new CDS_List();
        return index;
    }
};

TEST_F(JsonValueTest, EncodesAMapWithANestedList)
{
    const int32_t list = NewList();
    DsList_Find(list)->Add(RValue_MakeReal(1));
    DsList_Find(list)->Add(RValue_MakeReal(2.5));
    const int32_t map = NewMap();
    RValue key = Str("n"), value = RValue_MakeReal(3);
    DsMap_Find(map)->Add(key, value);
    RValue key2 = Str("s"), value2 = Str("hi");
    DsMap_Find(map)->Add(key2, value2);
    RValue key3 = Str("l");
    // The handle is stored as the value, and the encoder follows the mark: the output has the
    // array [1,2.5] under "l", not the list's index.
    DsMap_Find(map)->Add(key3, Marked(list, DS_MARK_LIST));
    // JSON names are strings, so the real key 7 has to come out as "7".
    RValue key4 = RValue_MakeReal(7);
    DsMap_Find(map)->Add(key4, RValue_MakeReal(0.1));

    json_object* json = JSON_FromDsMap(DsMap_Find(map));
    EXPECT_EQ(json_object_get_int(json_object_object_get(json, "n")), 3);
    EXPECT_STREQ(json_object_get_string(json_object_object_get(json, "s")), "hi");
    // json_object_object_get lends the child without a new reference, while Print gives one back.
    // The extra json_object_get balances that; without it the child would be released a second
    // time with its parent.
    EXPECT_EQ(Print(json_object_get(json_object_object_get(json, "l"))), "[1,2.5]");
    EXPECT_EQ(Print(json_object_get(json_object_object_get(json, "7"))), "0.1");
    json_object_put(json);

    char* text = nullptr;
    JSON_EncodeDsMap(map, &text);
    ASSERT_NE(text, nullptr);
    // This text has json-c's spaced layout, "[ 1, 2.5 ]", whereas Print asks for the plain one,
    // "[1,2.5]".
    EXPECT_NE(std::string(text).find("\"l\": [ 1, 2.5 ]"), std::string::npos) << text;
    // The encoder hands over a block from MemoryManager, so it must be returned there.
    MemoryManager::Free(text);
    for (RValue* v : {&key, &value, &key2, &value2, &key3, &key4})
        RValue_Free(v);
}

TEST_F(JsonValueTest, Int64TravelsAsNumberOrMarkedString)
{
    // 2^40 fits a double exactly and is written as a bare number. The cast gives the temporary an
    // address, and it lives until the end of the full expression, which includes the Print call.
    EXPECT_EQ(Print(JSON_FromValue(&(const RValue&)RValue_MakeInt64(int64_t(1) << 40))), "1099511627776");
    // 2^62 + 1 needs 63 significant bits and a double has 53, so a bare number could lose the
    // final 1. It travels as a string holding the 16 hexadecimal digits between two markers: 2^62
    // is 4000000000000000, plus one gives 4000000000000001.
    const RValue big = RValue_MakeInt64((int64_t(1) << 62) + 1);
    EXPECT_EQ(Print(JSON_FromValue(&big)), "\"@i64@4000000000000001$i64$\"");
    const RValue negative = RValue_MakeInt64(-1);
    EXPECT_EQ(Print(JSON_FromValue(&negative)), "-1");
    const RValue small = RValue_MakeInt64(2147483646);
    EXPECT_EQ(Print(JSON_FromValue(&small)), "2147483646");

    RValue back = RValue_MakeUndefined();
    // The first string has digits between the markers and returns as an int64; the second has the
    // markers alone and must not be taken for a number.
    ASSERT_TRUE(JSON_ParseToValue(&back, "[\"@i64@4000000000000001$i64$\", \"@i64@$i64$\"]"));
    ASSERT_EQ(RValue_Kind(back), VALUE_ARRAY);
    EXPECT_EQ(RValue_Kind(*back.arr->Element(0)), VALUE_INT64);
    EXPECT_EQ(back.arr->Element(0)->v64, (int64_t(1) << 62) + 1);
    EXPECT_EQ(Text(*back.arr->Element(1)), "@i64@$i64$"); // 10 characters: a plain string
    Drop(&back);
}

TEST_F(JsonValueTest, LargeIntegersParseExactly)
{
    RValue v = RValue_MakeUndefined();
    // Beyond the 32-bit range but below 2^53, so a real holds it exactly.
    ASSERT_TRUE(JSON_ParseToValue(&v, "3000000000"));
    ASSERT_EQ(RValue_Kind(v), VALUE_REAL);
    EXPECT_EQ(v.real, 3000000000.0);
    // As a double this would round to 4611686018427387904, so the parser has to choose the int64
    // kind.
    ASSERT_TRUE(JSON_ParseToValue(&v, "4611686018427387905"));
    ASSERT_EQ(RValue_Kind(v), VALUE_INT64);
    EXPECT_EQ(v.v64, (int64_t(1) << 62) + 1);
    ASSERT_TRUE(JSON_ParseToValue(&v, "-7"));
    EXPECT_EQ(v.real, -7.0);
}

// Whole numbers beyond 2^53 are doubles whose digits, bare, would read back as a different
// integer; they keep a ".0" and return as the same number.
TEST_F(JsonValueTest, LargeWholeDoublesReadBackAsThemselves)
{
    struct SCase
    {
        // The input may be an int64 or a real, yet the text is expected to parse to a real in all
        // four cases.
        RValue value;
        const char* text;
        double back;
    };
    // 2^58 is 288230376151711744 but prints with 17 significant digits as 288230376151711740.0.
    // Doubles just above 2^58 lie 64 apart and those just below lie 32 apart, so that text rounds
    // back to ...744; read as an integer it would stay ...740. The last row is 2^53 itself, the
    // largest magnitude here that goes without the ".0".
    const SCase cases[] = {
        {RValue_MakeInt64(int64_t(1) << 58), "288230376151711740.0", 288230376151711744.0},
        {RValue_MakeReal(1e20), "100000000000000000000.0", 1e20},
        {RValue_MakeReal(-9007199254740994.0), "-9007199254740994.0", -9007199254740994.0},
        {RValue_MakeReal(9007199254740992.0), "9007199254740992", 9007199254740992.0},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(Print(JSON_FromValue(&c.value)), c.text);
        RValue back = RValue_MakeUndefined();
        ASSERT_TRUE(JSON_ParseToValue(&back, c.text));
        ASSERT_EQ(RValue_Kind(back), VALUE_REAL) << c.text;
        EXPECT_EQ(back.real, c.back) << c.text;
    }
}

TEST_F(JsonValueTest, NullIsAPointerInValuesAndUndefinedInLists)
{
    RValue v = RValue_MakeUndefined();
    // Booleans have no kind of their own after parsing: true arrives as the real 1.
    ASSERT_TRUE(JSON_ParseToValue(&v, "[1,null,true]"));
    ASSERT_EQ(RValue_Kind(v), VALUE_ARRAY);
    ASSERT_EQ(v.arr->m_length, 3);
    EXPECT_EQ(v.arr->Element(0)->real, 1.0);
    EXPECT_EQ(RValue_Kind(*v.arr->Element(1)), VALUE_PTR);
    EXPECT_EQ(v.arr->Element(1)->ptr, nullptr);
    EXPECT_EQ(RValue_Kind(*v.arr->Element(2)), VALUE_REAL);
    EXPECT_EQ(v.arr->Element(2)->real, 1.0);
    Drop(&v);

    json_object* json = json_tokener_parse("[1,null]");
    // The tree is released right after the conversion, so the list's values must not depend on it.
    // On this route null becomes undefined, unlike the null pointer in the array above.
    const int32_t list = JSON_ArrayToNewDsList(json, nullptr);
    json_object_put(json);
    ASSERT_NE(DsList_Find(list), nullptr);
    ASSERT_EQ(DsList_Find(list)->Size(), 2);
    EXPECT_EQ(DsList_Find(list)->Get(0)->real, 1.0);
    EXPECT_EQ(RValue_Kind(*DsList_Find(list)->Get(1)), VALUE_UNDEFINED);
}

TEST_F(JsonValueTest, ParseErrorsAndNullText)
{
    // Starts as a real so that the undefined kind afterwards proves a failed parse overwrites the
    // output.
    RValue v = RValue_MakeReal(5);
    EXPECT_FALSE(JSON_ParseToValue(&v, "[1,"));
    EXPECT_EQ(RValue_Kind(v), VALUE_UNDEFINED);
    // A null text pointer counts as success, as the text "null" does.
    EXPECT_TRUE(JSON_ParseToValue(&v, nullptr));
    EXPECT_TRUE(JSON_ParseToValue(&v, "null"));
    EXPECT_EQ(RValue_Kind(v), VALUE_PTR);
}

TEST_F(JsonValueTest, CyclesBecomeNull)
{
    auto* arr = new RefDynamicArrayOfRValue();
    RValue self = RValue_MakeArray(arr);
    arr->Resize(2);
    *arr->Element(0) = RValue_MakeReal(1);
    // Element 1 now refers to the array that contains it. The conversion must notice that this
    // array is already being written and put null there, or it would recurse without end.
    RValue_Copy(arr->Element(1), &self);
    EXPECT_EQ(Print(JSON_FromValue(&self)), "[1,null]");

    const int32_t map = NewMap();
    RValue key = Str("me");
    // The same cycle through a handle: the map's value is its own index with the map mark.
    DsMap_Find(map)->Add(key, Marked(map, DS_MARK_MAP));
    RValue asValue = Marked(map, DS_MARK_MAP);
    EXPECT_EQ(Print(JSON_FromValue(&asValue)), "{\"me\":null}");
    // No list has this handle, and a stale handle converts to null.
    RValue gone = Marked(999, DS_MARK_LIST);
    EXPECT_EQ(Print(JSON_FromValue(&gone)), "<null>");

    // Cuts the loop before Drop, which would otherwise descend into the same array for ever.
    RValue_SetUndefined(arr->Element(1));
    Drop(&self);
    RValue_Free(&key);
    DsMap_Find(map)->Clear(); // drop the self-reference before the map is destroyed
}

TEST_F(JsonValueTest, StructsRoundTripWithoutMethods)
{
    RValue v = RValue_MakeUndefined();
    ASSERT_TRUE(JSON_ParseToValue(&v, "{\"a\":1,\"b\":[\"x\",{\"c\":false}],\"d\":null}"));
    ASSERT_EQ(RValue_Kind(v), VALUE_OBJECT);
    EXPECT_STREQ(v.obj->m_className, "___struct___");
    // A method value is added as a property to show that encoding leaves it out while its data
    // neighbours stay.
    RValue method = RValue_MakeUndefined();
    ScriptRef_Create(&method);
    v.obj->AddRValue("m", &method, RVF_DEFAULT);
    RValue_Free(&method);

    json_object* json = JSON_FromValue(&v);
    EXPECT_EQ(json_object_get_int(json_object_object_get(json, "a")), 1);
    // The false inside "b" was parsed to the real 0, so it comes back as 0 and the boolean is not
    // restored.
    EXPECT_EQ(Print(json_object_get(json_object_object_get(json, "b"))), "[\"x\",{\"c\":0}]");
    // json_object_object_get returns null both for a missing name and for a null value. The _ex
    // form tells them apart: "d" is present with null, and "m" is absent.
    json_object* d = nullptr;
    EXPECT_TRUE(json_object_object_get_ex(json, "d", &d));
    EXPECT_EQ(d, nullptr);
    EXPECT_FALSE(json_object_object_get_ex(json, "m", nullptr));
    json_object_put(json);
    Drop(&v);
}

TEST_F(JsonValueTest, DecodesObjectsIntoNestedMapsAndLists)
{
    // Passing -1 asks for a new map, and the result is its handle. Nested arrays and objects
    // become containers of their own, stored as marked handles.
    const int32_t map = JSON_DecodeDsMap("{\"a\":[1,{\"b\":\"c\"}],\"n\":null}", -1);
    CDS_Map* m = DsMap_Find(map);
    ASSERT_NE(m, nullptr);
    RValue key = Str("a");
    CDS_MapPair* pair = m->Find(key);
    ASSERT_NE(pair, nullptr);
    EXPECT_NE(pair->value.kind & DS_MARK_LIST, 0u);
    CDS_List* list = DsList_Find(int32_t(pair->value.real));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Size(), 2);
    EXPECT_NE(list->Get(1)->kind & DS_MARK_MAP, 0u);
    RValue_Free(&key);
    key = Str("n");
    ASSERT_NE(m->Find(key), nullptr);
    // Null as a map value is a null pointer, while null in a list is undefined.
    EXPECT_EQ(RValue_Kind(m->Find(key)->value), VALUE_PTR);
    RValue_Free(&key);

    int32_t lists = 0, maps = 0, allocated = 0, highest = 0;
    lists = DsList_Count(&highest, &allocated);
    maps = DsMap_Count(&highest, &allocated);
    // Decoding into an existing map returns -1 even though "z" is added. The key "a" already
    // exists and keeps its value, so the list and the inner map built for the new "a" must be
    // freed; the unchanged counts show that neither is left behind.
    EXPECT_EQ(JSON_DecodeDsMap("{\"z\":1,\"a\":[{\"q\":1}]}", map), -1);
    EXPECT_EQ(DsList_Count(&highest, &allocated), lists); // "a" kept its list; the new one went
    EXPECT_EQ(DsMap_Count(&highest, &allocated), maps);
    key = Str("z");
    EXPECT_NE(m->Find(key), nullptr);
    RValue_Free(&key);
    // The top level must be an object, and incomplete text fails with the same -1.
    EXPECT_EQ(JSON_DecodeDsMap("[1]", -1), -1);
    EXPECT_EQ(JSON_DecodeDsMap("{", -1), -1);
}

} // namespace

namespace {

// The text the library prints for JSON_FromDsMap's value: what json_encode gave before it
// wrote maps directly, and what it must still give byte for byte.
std::string LibraryText(CDS_Map* map)
{
    json_object* json = JSON_FromDsMap(map);
    std::string text = json_object_to_json_string(json);
    json_object_put(json);
    return text;
}

std::string WrittenText(CDS_Map* map)
{
    std::string text;
    JSON_WriteDsMap(map, &text);
    return text;
}

RValue Bits(double d)
{
    return RValue_MakeReal(d);
}

} // namespace

TEST_F(JsonValueTest, WrittenMapsMatchTheLibrarysTextByteForByte)
{
    // Every control byte, the escaped ones, multi-byte UTF-8 and DEL.
    std::string awkward;
    // Starts at 1 because a zero byte would end the C string handed to Str.
    for (int c = 1; c < 0x80; ++c)
        awkward += char(c);
    awkward += "\xc3\xa9\xe2\x82\xac";
    const int32_t inner = NewList();
    const int32_t nested = NewMap();
    const int32_t empty = NewMap();
    const int32_t emptyList = NewList();
    const int32_t keyed = NewMap(); // keys that are no plain strings go through the library
    const int32_t top = NewMap();
    // Takes both values over and releases them after the add, so callers can pass temporaries.
    auto add = [](int32_t map, RValue key, RValue value) {
        DsMap_Find(map)->Add(key, value);
        RValue_Free(&key);
        RValue_Free(&value);
    };
    RValue array = RValue_MakeArray(new RefDynamicArrayOfRValue());
    array.arr->Resize(2);
    *array.arr->Element(0) = RValue_MakeReal(1.5);
    *array.arr->Element(1) = Str("in array");
    struct SEntry
    {
        const char* key;
        RValue value;
    };
    const SEntry values[] = {
        {"zero", Bits(0.0)},
        {"minus zero", Bits(-0.0)},
        {"tenth", Bits(0.1)},
        {"third", Bits(1.0 / 3)},
        {"big", Bits(std::ldexp(1.0, 58))},
        {"tiny", Bits(5e-324)},
        {"nan", Bits(NAN)},
        {"inf", Bits(INFINITY)},
        {"-inf", Bits(-INFINITY)},
        {"int32", RValue_MakeInt32(-7)},
        {"int64 small", RValue_MakeInt64(12)},
        {"int64 exact", RValue_MakeInt64(int64_t(1) << 40)},
        {"int64 odd", RValue_MakeInt64((int64_t(1) << 60) + 1)},
        {"int64 min", RValue_MakeInt64(INT64_MIN)},
        {"true", RValue_MakeBool(true)},
        {"false", RValue_MakeBool(false)},
        {"ref", RValue_MakeRef(42, 0)},
        {"undefined", RValue_MakeUndefined()},
        {"null pointer", RValue{.ptr = nullptr, .flags = 0, .kind = VALUE_PTR}},
        {"awkward", Str(awkward.c_str())},
        {"", Str("empty key")},
        {"list", Marked(inner, DS_MARK_LIST)},
        {"map", Marked(nested, DS_MARK_MAP)},
        {"empty map", Marked(empty, DS_MARK_MAP)},
        {"empty list", Marked(emptyList, DS_MARK_LIST)},
        {"gone map", Marked(9999, DS_MARK_MAP)},
        {"keyed", Marked(keyed, DS_MARK_MAP)},
        {"cycle", Marked(top, DS_MARK_MAP)},
        {"array", array},
        {"k/\"\\\x01", Str("quoted key")},
    };
    for (const SEntry& e : values) {
        RValue key = Str(e.key);
        // The empty key goes into the nested map, and the rest into the top one.
        DsMap_Find(e.key[0] == '\0' ? nested : top)->Add(key, e.value);
        RValue_Free(&key);
        // The table is const, so a copy is released instead. It holds the same pointer, which
        // gives up the table's own reference.
        RValue value = e.value;
        RValue_Free(&value);
    }
    // Filling the containers after their handles were stored works because the map holds handles,
    // which are looked up when the text is written.
    DsList_Find(inner)->Add(RValue_MakeReal(2.5));
    DsList_Find(inner)->Add(Marked(nested, DS_MARK_MAP));
    DsList_Find(inner)->Add(RValue_MakeUndefined());
    add(nested, Str("deep"), Str("value"));
    add(keyed, RValue_MakeReal(1), Str("number key"));
    // The real 1 and the string "1" both print as the name "1", so the writer must settle the
    // clash just as the library does.
    add(keyed, Str("1"), Str("string key printed alike"));
    add(keyed, RValue_MakeReal(2.5), Marked(inner, DS_MARK_LIST));
    // Nested maps are also compared as roots of their own, so a difference can be traced to the
    // map that causes it.
    for (int32_t map : {top, nested, keyed, empty})
        EXPECT_EQ(WrittenText(DsMap_Find(map)), LibraryText(DsMap_Find(map))) << "map " << map;
    DsMap_Find(top)->Clear(); // drop the cycle before the maps go
}
