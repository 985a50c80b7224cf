// The direct reader against the library's path: every text it takes must give the same maps
// and lists, under the same handles, with the same values; every text it declines must leave
// nothing behind.
#include "platform/json_reader.h"

#include "ds/ds_lifecycle.h"
#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "ds/ds_pool.h"
#include "platform/json_value.h"
#include "value/ref_string.h"

#include <json-c/json.h>

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>

namespace {

// Declared ahead because DumpMap and DumpList call it for their elements, and it calls them for
// nested containers.
std::string Dump(const RValue& v);

// The handle is part of the text, so two results match only if their containers were created under
// the same numbers. Entries appear in the map's own iteration order, which therefore has to match
// too.
std::string DumpMap(int32_t handle)
{
    CDS_Map* map = DsMap_Find(handle);
    if (map == nullptr) return "no map " + std::to_string(handle);
    std::string out = "map " + std::to_string(handle) + " {";
    for (CDS_Map::SNode* node = map->FirstNode(); node != nullptr; node = map->NextNode(node))
        out += Dump(node->pair.key) + ": " + Dump(node->pair.value) + ", ";
    return out + "}";
}

std::string DumpList(int32_t handle)
{
    CDS_List* list = DsList_Find(handle);
    if (list == nullptr) return "no list " + std::to_string(handle);
    std::string out = "list " + std::to_string(handle) + " [";
    for (int32_t i = 0; i < list->Size(); ++i)
        out += Dump(*list->Get(i)) + ", ";
    return out + "]";
}

// Kind, marks and exact payload (the bits of a real).
std::string Dump(const RValue& v)
{
    // The marks are tested before the kind because a nested container is stored as a real holding
    // its handle. Going by kind alone would print the handle and skip the contents.
    if (v.kind & DS_MARK_MAP) return DumpMap(int32_t(v.real));
    if (v.kind & DS_MARK_LIST) return DumpList(int32_t(v.real));
    char text[64];
    switch (RValue_Kind(v)) {
    case VALUE_REAL:
        // Printing the bits tells 0.0 from -0.0, which compare equal, and shows a rounding
        // difference in the last binary digit.
        std::snprintf(text, sizeof text, "real %016" PRIx64, uint64_t(v.v64));
        return text;
    case VALUE_INT64:
        return "int64 " + std::to_string(v.v64);
    case VALUE_STRING:
        return "string '" + std::string(v.str && v.str->Text() ? v.str->Text() : "<none>") + "'";
    case VALUE_PTR:
        return v.ptr == nullptr ? "null pointer" : "pointer";
    default:
        return "kind " + std::to_string(RValue_Kind(v));
    }
}

// The library's path: parse, convert, release.
int32_t LibraryDecode(const char* text)
{
    json_object* json = nullptr;
    // A failed parse gives -2, which differs from the -1 that the direct reader returns for a
    // declined text.
    if (!JSON_Parse(text, &json)) return -2;
    int32_t handle = JSON_DecodeToNewDsMap(json);
    json_object_put(json);
    return handle;
}

class JsonReaderTest : public ::testing::Test
{
  protected:
    // The pools are global, so containers left by a test that stopped at a failed ASSERT would
    // shift the handles of the next one.
    void TearDown() override { DS_FreeAll(); }

    // The handles the pools would give next: a declined text must leave them as they were.
    std::pair<int32_t, int32_t> NextHandles()
    {
        // Takes the next index of each pool, puts a real container there and destroys it again.
        // The call leaves no container behind, so calling it twice gives the same pair unless
        // something in between kept a handle.
        int32_t map = DsMap_NewIndex(), list = DsList_NewIndex();
        int32_t slots = 0;
        DsMap_GetPool(&slots)[map] = new CDS_Map();
        DsList_GetPool(&slots)[list] = new CDS_List();
        DsMap_DestroyHandle(map);
        DsList_DestroyHandle(list);
        return {map, list};
    }
};

TEST_F(JsonReaderTest, TakenTextsGiveWhatTheLibrarysPathGives)
{
    // The numbers sit at the limits of a double: 9007199254740993 lies halfway between two
    // representable values, 5e-324 is the smallest positive one, and 1.7976931348623157e308 is the
    // largest finite one.
    const char* texts[] = {
        "{}",
        " \n\t{ \"a\" : 1 }\r\n ",
        "{\"a\": 1, \"b\": [1, 2.5, \"x\", true, false, null, {\"c\": {}}, []], \"d\": null}",
        "{\"e\": \"\\u00e9\\u20ac\\u0041\\n\\t\\\"\\\\\\/\\b\\f\\r\", \"raw\": \"\xc3\xa9\x7f\"}",
        "{\"zero\": 0, \"minus zero\": -0, \"minus zero real\": -0.0, \"e5\": 1E5, \"e-5\": 2.5e-5}",
        "{\"17 digits\": 12345678901234567, \"2^53+1\": 9007199254740993, \"-2^53\": -9007199254740992}",
        "{\"18 digits\": -999999999999999999, \"max\": 1.7976931348623157e308, \"min\": 5e-324}",
        "{\"tenth\": 0.1, \"third\": 0.3333333333333333, \"i64\": \"@i64@ff00ff00ff00ff00$i64$\"}",
        "{\"short i64\": \"@i64@$i64$\", \"\": \"empty key\", \"nested\": {\"a\": {\"b\": [[[{}]]]}}}",
        "{\"@i64@00000000000000ff$i64$\": \"a key stays a string\"}",
    };
    for (const char* text : texts) {
        int32_t read = JSON_ReadNewDsMap(text);
        ASSERT_GE(read, 0) << text;
        std::string got = DumpMap(read);
        // Emptying the pools before the library's turn lets both paths hand out handles from the
        // same starting point.
        DS_FreeAll();
        int32_t library = LibraryDecode(text);
        EXPECT_EQ(got, DumpMap(library)) << text;
        DS_FreeAll();
    }
}

TEST_F(JsonReaderTest, DeclinedTextsLeaveNothingBehind)
{
    // Builds well-formed text with 20 lists nested inside the object, which is deeper than the
    // reader accepts.
    std::string deep = "{\"a\": ";
    for (int i = 0; i < 20; ++i)
        deep += "[";
    for (int i = 0; i < 20; ++i)
        deep += "]";
    deep += "}";
    // Declined does not mean invalid: the surrogate pair, the top-level list and the 20-digit
    // integer are proper JSON that the reader leaves alone. Others are malformed, such as the
    // trailing commas. 1e400 overflows a double and 1e-400 is too small for one.
    const std::string texts[] = {
        "{\"a\": {\"x\": [1, 2]}, \"a\": 2}", // a key twice, after a nested map and list
        "{\"a\": 1 /* comment */}",
        "{'a': 1}",
        "{\"a\": NaN}",
        "{\"a\": True}",
        "{\"a\": 1,}",
        "{\"a\": [1,]}",
        "{\"a\": 01}",
        "{\"a\": 1.}",
        "{\"a\": .5}",
        "{\"a\": +1}",
        "{\"a\": 1e400}",
        "{\"a\": 1e-400}",
        "{\"a\": 12345678901234567890}",
        "{\"a\": \"\\u0000\"}",
        "{\"a\": \"\\ud83d\\ude00\"}",
        "{\"a\": \"\\x41\"}",
        "{\"a\": \"tab\there\"}",
        "{\"a\": 1} x",
        "{\"a\": 1}\v",
        "{\"a\" 1}",
        "{\"a\": [1 2]}",
        "{\"a\": truex}",
        "[1, 2]",
        deep,
    };
    // Taken once, before the first text, so a container leaked by any text shows as a changed
    // pair.
    const std::pair<int32_t, int32_t> before = NextHandles();
    for (const std::string& text : texts) {
        EXPECT_EQ(JSON_ReadNewDsMap(text.c_str()), -1) << text;
        EXPECT_EQ(NextHandles(), before) << text;
    }
}

} // namespace
