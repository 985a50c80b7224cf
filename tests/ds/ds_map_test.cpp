// Maps: bucket order, key equality by hash and tolerance, Set/Add/Replace, walks, copies,
// nested destruction.
#include "ds/ds_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ds/ds_lifecycle.h"
#include "ds/ds_pool.h"
#include "platform/memory_manager.h"
#include "vm/vm_error.h"

namespace {

class DsMapTest : public ::testing::Test
{
  protected:
    void TearDown() override { DS_FreeAll(); }

    struct SKey
    {
        RValue v;
        explicit SKey(const char* text) : v(DsValue_MakeString(text)) {}
        ~SKey() { RValue_Free(&v); }
    };

    static std::vector<std::string> Keys(const CDS_Map& map)
    {
        std::vector<std::string> out;
        for (auto* node = map.FirstNode(); node != nullptr; node = map.NextNode(node))
            out.push_back(RValue_Kind(node->pair.key) == VALUE_STRING ? DsValue_Text(node->pair.key)
                                                                      : std::to_string(node->pair.key.real));
        return out;
    }

    static int32_t NewMap()
    {
        int32_t h = DsMap_NewIndex();
        int32_t n;
        DsMap_GetPool(&n)[h] = new CDS_Map();
        return h;
    }
};

TEST_F(DsMapTest, IteratesInBucketOrder)
{
    CDS_Map map;
    SKey abc("abc"), a("a");
    map.Add(abc.v, RValue_MakeReal(1));
    map.Add(a.v, RValue_MakeReal(2));
    EXPECT_EQ(Keys(map), (std::vector<std::string>{"abc", "a"}));
    EXPECT_EQ(DsValue_Hash(a.v) & 255u, 188u);
    EXPECT_EQ(&map.FindFirst()->key, &map.Find(abc.v)->key);
    EXPECT_EQ(map.FindNext(a.v), nullptr) << "last key";
    EXPECT_EQ(map.FindPrevious(abc.v), nullptr) << "first key";
    EXPECT_EQ(map.FindLast(), map.FindNext(abc.v));
}

TEST_F(DsMapTest, KeysOfOneBucketKeepInsertionOrderAcrossDeletes)
{
    CDS_Map map(1);
    SKey x("x"), y("y"), z("z");
    map.Add(x.v, RValue_MakeReal(1));
    map.Add(y.v, RValue_MakeReal(2));
    map.Add(z.v, RValue_MakeReal(3));
    map.Delete(x.v);
    EXPECT_EQ(Keys(map), (std::vector<std::string>{"y", "z"}));
    EXPECT_EQ(map.Size(), 2);
}

TEST_F(DsMapTest, AddKeepsSetReplacesInPlace)
{
    CDS_Map map;
    SKey a("a"), b("b");
    EXPECT_TRUE(map.Add(a.v, RValue_MakeReal(1)));
    map.Add(b.v, RValue_MakeReal(2));
    EXPECT_FALSE(map.Add(a.v, RValue_MakeReal(5)));
    EXPECT_EQ(map.Find(a.v)->value.real, 1);
    map.Set(a.v, RValue_MakeReal(7));
    EXPECT_EQ(map.Find(a.v)->value.real, 7);
    EXPECT_EQ(Keys(map).front(), Keys(map).front());
    EXPECT_FALSE(map.Replace(SKey("c").v, RValue_MakeReal(3))) << "missing key is added";
    EXPECT_TRUE(map.Replace(b.v, RValue_MakeReal(4)));
    EXPECT_EQ(map.Find(b.v)->value.real, 4);
    EXPECT_EQ(map.Size(), 3);
}

TEST_F(DsMapTest, SetWithARealKeyReplacesTheInt32KeyItMatches)
{
    CDS_Map map;
    map.Add(RValue_MakeInt32(2), RValue_MakeReal(1));
    map.Set(RValue_MakeReal(2), RValue_MakeReal(9));
    ASSERT_EQ(map.Size(), 1);
    EXPECT_EQ(RValue_Kind(map.FindFirst()->key), VALUE_REAL);
    EXPECT_EQ(map.FindFirst()->value.real, 9);
}

TEST_F(DsMapTest, Vec3KeysAreRefusedBySetOnly)
{
    CDS_Map map;
    RValue vec = RValue_MakeUndefined();
    vec.kind = VALUE_VEC3;
    try {
        map.Set(vec, RValue_MakeReal(1));
        FAIL() << "no error";
    } catch (const KVVXLException& e) {
        EXPECT_STREQ(e.Message(), "Illegal key type for ds_map");
    }
    EXPECT_EQ(map.Size(), 0);
    EXPECT_TRUE(map.Add(vec, RValue_MakeReal(1)));
}

TEST_F(DsMapTest, KeysEqualWithinToleranceButHashedApartStayApart)
{
    CDS_Map map;
    map.Add(RValue_MakeReal(1), RValue_MakeReal(1));
    EXPECT_TRUE(map.Add(RValue_MakeReal(1.000000001), RValue_MakeReal(2)));
    EXPECT_EQ(map.Size(), 2);
    EXPECT_EQ(map.FindNext(SKey("nothing").v), nullptr);
}

TEST_F(DsMapTest, CopyCarriesMarksAndTheNestedMapDiesOnce)
{
    int32_t nested = NewMap();
    int32_t first = NewMap(), second = NewMap();
    RValue marked = RValue_MakeReal(nested);
    marked.kind |= DS_MARK_MAP;
    SKey k("k");
    DsMap_Find(first)->Add(k.v, marked);
    DsMap_Find(second)->Copy(DsMap_Find(first));
    EXPECT_EQ(DsMap_Find(second)->Find(k.v)->value.kind, VALUE_REAL | DS_MARK_MAP);
    DsMap_Find(second)->Copy(DsMap_Find(second));
    EXPECT_EQ(DsMap_Find(second)->Size(), 1) << "a copy onto itself keeps the entries";
    DsMap_DestroyHandle(first);
    EXPECT_EQ(DsMap_Find(nested), nullptr);
    DsMap_DestroyHandle(second);
    EXPECT_EQ(DsMap_Find(second), nullptr);
}

TEST_F(DsMapTest, MapHoldingItsOwnHandleIsClearedNotDestroyed)
{
    int32_t h = NewMap();
    CDS_Map* map = DsMap_Find(h);
    RValue self = RValue_MakeReal(h);
    self.kind |= DS_MARK_MAP;
    SKey k("me");
    map->Add(k.v, self);
    map->Clear();
    EXPECT_EQ(DsMap_Find(h), map);
    EXPECT_TRUE(map->Empty());
}

TEST_F(DsMapTest, ABucketCountOfZeroStillMakesAUsableMap)
{
    CDS_Map map(0);
    SKey k("k");
    EXPECT_TRUE(map.Add(k.v, RValue_MakeReal(1)));
    CDS_Map odd(100); // not a power of two: the mask stays inside the bucket array
    for (int i = 0; i < 1000; ++i)
        odd.Add(RValue_MakeReal(i), RValue_MakeReal(i));
    EXPECT_EQ(odd.Size(), 1000);
}

// A big map's nodes come in chunks of a large page each: every node of them must hold its
// pair (the sanitizer build sees a chunk that is smaller than its nodes), and freed nodes are
// used again.
TEST_F(DsMapTest, MapsOfManyChunksKeepEveryPair)
{
    constexpr int kKeys = 100000;
    for (double offset : {0.0, 0.5}) { // whole keys (dense array) and keys that are not
        CDS_Map map;
        for (int i = 0; i < kKeys; ++i)
            ASSERT_TRUE(map.Add(RValue_MakeReal(i + offset), RValue_MakeReal(2.0 * i)));
        for (int i = 0; i < kKeys; i += 2)
            map.Delete(RValue_MakeReal(i + offset));
        for (int i = 0; i < kKeys; i += 2)
            map.Add(RValue_MakeReal(i + offset), RValue_MakeReal(2.0 * i));
        int visited = 0;
        for (auto* node = map.FirstNode(); node != nullptr; node = map.NextNode(node))
            ++visited;
        EXPECT_EQ(visited, kKeys) << offset;
        for (int i = 0; i < kKeys; ++i) {
            CDS_MapPair* pair = map.Find(RValue_MakeReal(i + offset));
            ASSERT_NE(pair, nullptr) << offset << " " << i;
            EXPECT_EQ(pair->value.real, 2.0 * i) << offset << " " << i;
        }
    }
}

// Destroying a map visits its nodes only while one holds a string or a nesting mark; every way
// a value comes and goes must keep that knowledge, or a nested map outlives its holder (or a
// string leaks, which the sanitizer build reports).
TEST_F(DsMapTest, DestroyReleasesWhatTheLastWritesLeftBehind)
{
    enum EStep { kAdd, kReplace, kSet, kDelete };
    struct SStep
    {
        EStep op;
        double key;
        int nested; // index into the nested maps, -1: the value is the plain number 5, -2: a string
    };
    struct SCase
    {
        const char* name;
        std::vector<SStep> steps;
        std::vector<bool> nestedAlive; // after the holder is destroyed
    };
    const SCase cases[] = {
        {"added beside plain numbers", {{kAdd, 1, -1}, {kAdd, 2, 0}, {kAdd, 3, -1}}, {false}},
        {"replaced in", {{kAdd, 1, -1}, {kReplace, 1, 0}}, {false}},
        {"set in", {{kAdd, 1, -1}, {kSet, 1, 0}}, {false}},
        {"one of two deleted", {{kAdd, 1, 0}, {kAdd, 2, 1}, {kDelete, 1, -1}}, {true, false}},
        {"replaced out, another added", {{kAdd, 1, 0}, {kReplace, 1, -1}, {kAdd, 2, 1}}, {true, false}},
        {"string replaced by a number", {{kAdd, 1, -2}, {kReplace, 1, -1}, {kAdd, 2, 0}}, {false}},
        {"set over a nested one", {{kAdd, 1, 0}, {kSet, 1, 1}}, {true, false}},
        {"strings only", {{kAdd, 1, -2}, {kSet, 2, -2}, {kDelete, 1, -1}}, {}},
    };
    for (const SCase& c : cases) {
        int32_t holder = NewMap();
        std::vector<int32_t> nested;
        for (size_t i = 0; i < c.nestedAlive.size(); ++i)
            nested.push_back(NewMap());
        CDS_Map* map = DsMap_Find(holder);
        for (const SStep& step : c.steps) {
            RValue key = RValue_MakeReal(step.key);
            RValue value = RValue_MakeReal(5);
            if (step.nested >= 0) {
                value = RValue_MakeReal(nested[size_t(step.nested)]);
                value.kind |= DS_MARK_MAP;
            } else if (step.nested == -2) {
                value = DsValue_MakeString("text");
            }
            switch (step.op) {
            case kAdd: map->Add(key, value); break;
            case kReplace: map->Replace(key, value); break;
            case kSet: map->Set(key, value); break;
            case kDelete: map->Delete(key); break;
            }
            RValue_Free(&value);
        }
        DsMap_DestroyHandle(holder);
        for (size_t i = 0; i < nested.size(); ++i)
            EXPECT_EQ(DsMap_Find(nested[i]) != nullptr, c.nestedAlive[i]) << c.name << ", nested map " << i;
        DS_FreeAll();
    }
}

} // namespace

// Big maps find keys through the look-up index. Keys of equal hash that compare apart (an
// int32 and a ref of the same number) and a key written twice by the text reader must be
// found as the bucket walk finds them: the first node of equal hash that compares equal.
// FindNext must step through the whole map in bucket order, also after deletions.
TEST_F(DsMapTest, LargeMapsFindAsTheBucketWalkDoes)
{
    CDS_Map map(4); // few buckets: long chains mixing many hashes
    auto bucketsAscend = [&](int upTo) {
        std::vector<std::pair<uint32_t, double>> order; // (bucket, insertion number)
        for (CDS_Map::SNode* node = map.FirstNode(); node != nullptr; node = map.NextNode(node))
            order.push_back({node->hash & 3, double(node->pair.value.real)});
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << upTo << " entries";
    };
    for (int i = 0; i < 300; ++i) {
        map.Add(RValue_MakeReal(i * 0.5), RValue_MakeReal(i));
        if (i < 12) bucketsAscend(i + 1); // small maps keep one list in bucket order
    }
    RValue asInt = RValue_MakeInt32(1000), asRef = RValue_MakeRef(1000, 0);
    ASSERT_EQ(DsValue_Hash(asInt), DsValue_Hash(asRef));
    ASSERT_TRUE(map.Add(asInt, RValue_MakeReal(-1)));
    ASSERT_TRUE(map.Add(asRef, RValue_MakeReal(-2))); // compares apart from the int32 key
    // The real 1000 hashes like both and compares equal to both: the first one is found.
    EXPECT_EQ(map.Find(RValue_MakeReal(1000))->value.real, -1.0);
    EXPECT_EQ(map.Find(asRef)->value.real, -2.0);
    map.Delete(RValue_MakeReal(1000));
    EXPECT_EQ(map.Find(RValue_MakeReal(1000))->value.real, -2.0);
    EXPECT_EQ(map.Find(asInt), nullptr);

    // A duplicate written without the duplicate test: the first stays the one found.
    map.AppendPair(DsValue_Hash(RValue_MakeReal(1)), RValue_MakeReal(1), RValue_MakeReal(99));
    EXPECT_EQ(map.Find(RValue_MakeReal(1))->value.real, 2.0);

    auto checkWalk = [&](const char* when) {
        int32_t seen = 0;
        for (CDS_Map::SNode* node = map.FirstNode(); node != nullptr; node = map.NextNode(node), ++seen) {
            CDS_MapPair* found = map.Find(node->pair.key);
            ASSERT_NE(found, nullptr) << when;
            if (found != &node->pair) continue; // a later duplicate: FindNext names the first
            CDS_MapPair* next = map.FindNext(node->pair.key);
            CDS_Map::SNode* after = map.NextNode(node);
            EXPECT_EQ(next, after != nullptr ? &after->pair : nullptr) << when << " at " << seen;
        }
        EXPECT_EQ(seen, map.Size()) << when;
    };
    checkWalk("full");
    for (int i = 0; i < 300; i += 3)
        map.Delete(RValue_MakeReal(i * 0.5));
    checkWalk("after deletions");
    map.Delete(RValue_MakeReal(1));
    EXPECT_EQ(map.Find(RValue_MakeReal(1))->value.real, 99.0);
    EXPECT_EQ(map.FindNext(RValue_MakeReal(12345)), nullptr);
}

namespace {

// The map as the bucket walk defines it, written plainly: a chain per bucket, keys found by
// equal hash then comparison, iteration bucket by bucket. The real map (dense array, pending
// nodes, look-up index, small list) must agree with it after every step.
class CReferenceMap
{
  public:
    explicit CReferenceMap(int32_t buckets) : m_chains(size_t(buckets)) {}
    ~CReferenceMap()
    {
        for (auto& chain : m_chains)
            for (SEntry& e : chain) {
                RValue_Free(&e.key);
                RValue_Free(&e.value);
            }
    }

    struct SEntry
    {
        uint32_t hash;
        RValue key;
        RValue value;
    };

    SEntry* Find(const RValue& key)
    {
        uint32_t hash = DsValue_Hash(key);
        for (SEntry& e : m_chains[hash % m_chains.size()])
            if (e.hash == hash && RValue_Compare(e.key, key, g_DsPrecision, false) == 0) return &e;
        return nullptr;
    }
    void Append(const RValue& key, const RValue& value)
    {
        uint32_t hash = DsValue_Hash(key);
        m_chains[hash % m_chains.size()].push_back({hash, Copy(key), Copy(value)});
    }
    bool Add(const RValue& key, const RValue& value)
    {
        if (Find(key) != nullptr) return false;
        Append(key, value);
        return true;
    }
    void Set(const RValue& key, const RValue& value)
    {
        SEntry* e = Find(key);
        if (e == nullptr) return Append(key, value);
        RValue_Free(&e->key);
        RValue_Free(&e->value);
        e->key = Copy(key);
        e->value = Copy(value);
    }
    bool Replace(const RValue& key, const RValue& value)
    {
        SEntry* e = Find(key);
        if (e == nullptr) {
            Append(key, value);
            return false;
        }
        RValue_Free(&e->value);
        e->value = Copy(value);
        return true;
    }
    void Delete(const RValue& key)
    {
        SEntry* e = Find(key);
        if (e == nullptr) return;
        auto& chain = m_chains[e->hash % m_chains.size()];
        RValue_Free(&e->key);
        RValue_Free(&e->value);
        chain.erase(chain.begin() + (e - chain.data()));
    }
    std::vector<const SEntry*> Order() const
    {
        std::vector<const SEntry*> out;
        for (const auto& chain : m_chains)
            for (const SEntry& e : chain)
                out.push_back(&e);
        return out;
    }
    // FindNext: the entry after the first one in order that matches by hash and comparison.
    const SEntry* Next(const RValue& key) const
    {
        std::vector<const SEntry*> order = Order();
        uint32_t hash = DsValue_Hash(key);
        for (size_t i = 0; i < order.size(); ++i)
            if (order[i]->hash == hash && RValue_Compare(key, order[i]->key, g_DsPrecision, false) == 0)
                return i + 1 < order.size() ? order[i + 1] : nullptr;
        return nullptr;
    }
    // FindPrevious: the entry before the first one that compares equal (no hash test).
    const SEntry* Previous(const RValue& key) const
    {
        std::vector<const SEntry*> order = Order();
        for (size_t i = 0; i < order.size(); ++i)
            if (RValue_Compare(key, order[i]->key, g_DsPrecision, false) == 0) return i > 0 ? order[i - 1] : nullptr;
        return nullptr;
    }

  private:
    static RValue Copy(const RValue& v)
    {
        RValue c = RValue_MakeUndefined();
        RValue_Copy(&c, &v);
        c.kind = v.kind;
        return c;
    }
    std::vector<std::vector<SEntry>> m_chains;
};

// A key of the pool by number: whole numbers 0..39 as reals, int32, int64 and bools (below
// 160), then keys that have no place in the dense array: -0, fractions, a negative, big
// numbers and keys a hair apart (160..167), strings, one of them numeric (168..171), and
// 2^53, a NaN and more strings that read as numbers (172..175).
RValue PoolKey(uint32_t n)
{
    uint32_t k = n % 40;
    if (n >= 172) {
        if (n == 172) return RValue_MakeReal(9007199254740992.0);
        if (n == 173) return RValue_MakeReal(NAN);
        return DsValue_MakeString(n == 174 ? "1" : "-0");
    }
    switch (n < 160 ? n / 40 : n < 168 ? 4 : 5) {
    case 0:
        return RValue_MakeReal(k);
    case 1:
        return RValue_MakeInt32(int32_t(k));
    case 2:
        return RValue_MakeInt64(k);
    case 3:
        return k < 2 ? RValue_MakeBool(k == 1) : RValue_MakeReal(k);
    case 4: {
        const double odd[] = {-0.0, 2.5, -1, 1e9, 3 + 1e-10, 70000, 16777216, 0.25};
        return RValue_MakeReal(odd[n - 160]);
    }
    default: {
        const char* text[] = {"3", "abc", "", "0"};
        return DsValue_MakeString(text[n - 168]);
    }
    }
}

std::string Describe(const RValue& v)
{
    if (RValue_Kind(v) == VALUE_STRING) return std::string("'") + DsValue_Text(v) + "'";
    uint64_t bits = uint64_t(v.v64);
    return std::to_string(RValue_Kind(v)) + ":" + std::to_string(bits);
}

std::string DescribePair(const RValue* key, const RValue* value)
{
    return key == nullptr ? "none" : Describe(*key) + "=" + Describe(*value);
}

} // namespace

// One operation on both maps: 'a' Add, 's' Set, 'r' Replace, 'd' Delete, 'p' AppendPair (no
// duplicate test, as the text reader does), 'n' FindNext and FindPrevious, 'x' FindNext alone,
// 'l' FindFirst and FindLast, 'f' Find, 'w' the whole iteration order; `value` tells the
// entry apart. The key is released.
void StepWith(CDS_Map& map, CReferenceMap& reference, char what, RValue key, double value, const std::string& at)
{
    RValue v = RValue_MakeReal(value);
    std::string where = at + " " + what + " " + Describe(key);
    auto describe = [](const CDS_MapPair* pair) { return pair ? DescribePair(&pair->key, &pair->value) : "none"; };
    auto describeEntry = [](const CReferenceMap::SEntry* e) { return e ? DescribePair(&e->key, &e->value) : "none"; };
    switch (what) {
    case 'a':
        EXPECT_EQ(map.Add(key, v), reference.Add(key, v)) << where;
        break;
    case 's':
        map.Set(key, v);
        reference.Set(key, v);
        break;
    case 'r':
        EXPECT_EQ(map.Replace(key, v), reference.Replace(key, v)) << where;
        break;
    case 'd':
        map.Delete(key);
        reference.Delete(key);
        break;
    case 'p':
        map.AppendPair(DsValue_Hash(key), key, v);
        reference.Append(key, v);
        break;
    case 'n':
        EXPECT_EQ(describe(map.FindNext(key)), describeEntry(reference.Next(key))) << where;
        EXPECT_EQ(describe(map.FindPrevious(key)), describeEntry(reference.Previous(key))) << where;
        break;
    case 'x':
        EXPECT_EQ(describe(map.FindNext(key)), describeEntry(reference.Next(key))) << where;
        break;
    case 'l': {
        std::vector<const CReferenceMap::SEntry*> order = reference.Order();
        EXPECT_EQ(describe(map.FindFirst()), describeEntry(order.empty() ? nullptr : order.front())) << where;
        EXPECT_EQ(describe(map.FindLast()), describeEntry(order.empty() ? nullptr : order.back())) << where;
        break;
    }
    case 'f':
        EXPECT_EQ(describe(map.Find(key)), describeEntry(reference.Find(key))) << where;
        break;
    default: {
        std::vector<std::string> got, want;
        for (CDS_Map::SNode* node = map.FirstNode(); node != nullptr; node = map.NextNode(node))
            got.push_back(DescribePair(&node->pair.key, &node->pair.value));
        for (const CReferenceMap::SEntry* e : reference.Order())
            want.push_back(DescribePair(&e->key, &e->value));
        EXPECT_EQ(got, want) << at << " (iteration order)";
        EXPECT_EQ(map.Size(), int32_t(want.size())) << at;
        break;
    }
    }
    RValue_Free(&key);
}

void Step(CDS_Map& map, CReferenceMap& reference, char what, uint32_t keyNumber, double value, const std::string& at)
{
    StepWith(map, reference, what, PoolKey(keyNumber), value, at);
}

TEST_F(DsMapTest, EveryOperationAgreesWithThePlainBucketWalk)
{
    struct SCase
    {
        int32_t buckets;
        uint32_t keyRange; // keys drawn from PoolKey(0 .. keyRange - 1)
        double precision;
    };
    const SCase cases[] = {
        {256, 40, 1e-8},   // whole-number reals only: the dense array answers
        {256, 161, 1e-8},  // every number kind, and -0, which hashes apart from 0
        {4, 168, 1e-8},    // odd numbers, short bucket array: long chains, the index
        {1, 172, 1e-8},    // one bucket, strings as well
        {64, 172, 1e-8},
        {256, 168, 2.0},   // a tolerance of 2: whole numbers compare equal, hashes still differ
        {256, 161, NAN},   // no real equals even itself: a key is added again and again
    };
    const double saved = g_DsPrecision;
    for (const SCase& c : cases) {
        g_DsPrecision = c.precision;
        CDS_Map map(c.buckets);
        CReferenceMap reference(c.buckets);
        uint32_t seed = 12345;
        auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFFF; };
        for (int step = 0; step < 4000 && !HasFailure(); ++step) {
            const char kinds[] = "aaasrddpnf";
            uint32_t key = next() % c.keyRange;
            char what = step % 50 == 49 ? 'w' : kinds[next() % 10];
            Step(map, reference, what, key, step, "buckets " + std::to_string(c.buckets) + " step " + std::to_string(step));
        }
    }
    g_DsPrecision = saved;
}

// Scripted runs for what random runs meet too seldom: -0 beside 0, and a NaN tolerance
// turning up while every key sits in the dense array.
TEST_F(DsMapTest, MinusZeroAndANaNToleranceAgreeWithThePlainBucketWalk)
{
    struct SRun
    {
        const char* ops;      // pairs of operation and key number (PoolKey), '.' between
        double laterPrecision; // set halfway, at '|'
    };
    const SRun runs[] = {
        {"a1.a2.a3.a4.a5.a6.a7.a8.a9.a10.a160.f0.a0.f160.f40.w0.d0.f160.n160.w0|", 1e-8},
        {"a1.a2.a3.a4.a5.a6.a7.a8.a9.a10.a11|a5.f5.f45.s5.a125.f125.n5.w0.d5.f5.w0", NAN},
    };
    const double saved = g_DsPrecision;
    for (const SRun& run : runs) {
        g_DsPrecision = 1e-8;
        CDS_Map map(256);
        CReferenceMap reference(256);
        int step = 0;
        for (const char* p = run.ops; *p != '\0';) {
            if (*p == '|') {
                g_DsPrecision = run.laterPrecision;
                ++p;
                continue;
            }
            char what = *p++;
            uint32_t key = uint32_t(std::strtoul(p, const_cast<char**>(&p), 10));
            Step(map, reference, what, key, ++step, run.ops);
            if (*p == '.') ++p;
        }
    }
    g_DsPrecision = saved;
}

// Whole-number keys added in order wait unlinked; anything that needs the bucket order links
// them first, in the order they came.
TEST_F(DsMapTest, WholeNumberKeysKeepTheirBucketOrderThroughEveryWayIn)
{
    CDS_Map map(16);
    for (int i = 0; i < 200; ++i)
        map.Add(RValue_MakeReal(i), RValue_MakeReal(i));
    map.Delete(RValue_MakeReal(7));
    map.Set(RValue_MakeInt32(8), RValue_MakeReal(-8)); // key becomes an int32, keeps its place
    std::vector<std::pair<uint32_t, double>> order;
    for (CDS_Map::SNode* node = map.FirstNode(); node != nullptr; node = map.NextNode(node))
        order.push_back({node->hash & 15, node->pair.key.kind == VALUE_INT32 ? 8.0 : node->pair.key.real});
    ASSERT_EQ(order.size(), 199u);
    // Within a bucket, insertion order: ascending numbers.
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    EXPECT_EQ(map.Find(RValue_MakeReal(8))->value.real, -8.0);
    EXPECT_EQ(map.Find(RValue_MakeReal(7)), nullptr);
    char* text = map.Write();
    CDS_Map read(16);
    EXPECT_TRUE(read.Read(text));
    MemoryManager::Free(text);
    std::vector<double> again;
    for (CDS_Map::SNode* node = read.FirstNode(); node != nullptr; node = read.NextNode(node))
        again.push_back(node->pair.value.real);
    std::vector<double> values;
    for (CDS_Map::SNode* node = map.FirstNode(); node != nullptr; node = map.NextNode(node))
        values.push_back(node->pair.value.real);
    EXPECT_EQ(again, values);
}

// Whole-number keys added in rising order keep their pairs in one array until something
// needs the buckets. Each run fills a map so, then disturbs it (operations on PoolKey
// numbers, '|' sets a NaN tolerance); both maps must agree at every step and at the end.
TEST_F(DsMapTest, RisingWholeNumberKeysAgreeWithThePlainBucketWalk)
{
    struct SRun
    {
        int32_t buckets;
        int32_t count;   // keys 0 .. count - 1, as reals, int32, int64 and bools in turn
        const char* ops; // as in the scripted runs above
    };
    const SRun runs[] = {
        {16, 5000, "w0"},                           // growth of the array, many to a bucket
        {65536, 70000, "f3.d3.f3.n2.w0"},           // past a large page: the array moves once
        {256, 3, "f0.f1.f2.f3.f41.f83.w0"},         // a small map, each number kind found
        {4, 300, "d5.d6.f5.n4.n5.a5.w0.f5"},        // deleted places; a key added again, out of order
        {64, 300, "d0.f0.a0.f0.w0"},                // place 0, deleted and added again
        {64, 300, "s42.f2.s120.f0.r3.f3.w0"},       // other number kinds keep the place
        {64, 300, "a172.f172.w0"},                  // 2^53 has no place
        {64, 300, "a173.f173.w0.f173"},             // a NaN key
        {64, 300, "a168.a174.a175.f3.f1.f168.f174.w0"}, // strings that read as numbers
        {64, 300, "a160.f160.f0.w0"},               // -0 beside 0
        {64, 300, "f161.f162.f166.n3.w0"},          // look-ups of other numbers make nodes
        {64, 300, "|f3.a3.w0"},                     // a NaN tolerance: no real equals itself
        {64, 300, "p3.w0.f3"},                      // a pair appended as the reader does
        {256, 10, "a39.f39.w0"},                    // a key far enough ahead stays in the array
        {8, 300, "l0.x3.x4.d5.x4.x5.d0.l0.x0.s6.r7.x6.x7.f7.l0.w0"}, // walks, deleting behind
        {8, 40, "l0.d39.l0.d0.x1.l0.x38.w0"},      // the last and first places deleted
        {8, 10, "x3.l0.a39.x3.f39.l0.w0"},          // a key added after a walk
        {8, 10, "x3.|x3.l0.w0"},                    // a walk, then a NaN tolerance
        {8, 10, "x168.x160.x2.w0"},                 // walks from keys of other kinds
        {8, 0, "l0.x0.a0.l0.x0.w0"},                // an empty map
        // More deleted places ahead of a walk than it passes over: the map makes its nodes.
        {1, 40, "l0.x0.d1.d2.d3.d4.d5.d6.d7.d8.d9.d10.d11.d12.d13.d14.d15.d16.d17.d18.d19.d20.d21.d22.d23.d24.d25.d26.d27.d28.d29.d30.d31.d32.d33.d34.d35.x0.l0.w0"},
        {1, 40, "l0.d0.d1.d2.d3.d4.d5.d6.d7.d8.d9.d10.d11.d12.d13.d14.d15.d16.d17.d18.d19.d20.d21.d22.d23.d24.d25.d26.d27.d28.d29.d30.d31.d32.d33.d34.l0.x35.w0"},
        {1, 40, "l0.d39.d38.d37.d36.d35.d34.d33.d32.d31.d30.d29.d28.d27.d26.d25.d24.d23.d22.d21.d20.d19.d18.d17.d16.d15.d14.d13.d12.d11.d10.d9.d8.d7.d6.d5.d4.l0.x2.w0"},
    };
    const double saved = g_DsPrecision;
    for (const SRun& run : runs) {
        g_DsPrecision = 1e-8;
        CDS_Map map(run.buckets);
        CReferenceMap reference(run.buckets);
        std::string at = std::string(run.ops) + " after " + std::to_string(run.count);
        for (int32_t i = 0; i < run.count; ++i) {
            const RValue keys[] = {RValue_MakeReal(i), RValue_MakeInt32(i), RValue_MakeInt64(i),
                                   i < 2 ? RValue_MakeBool(i == 1) : RValue_MakeReal(i)};
            StepWith(map, reference, i % 7 == 3 ? 's' : i % 7 == 5 ? 'r' : 'a', keys[i % 4], i, at);
        }
        for (int32_t i = 0; i < run.count; i += 97)
            StepWith(map, reference, 'f', RValue_MakeReal(i), 0, at);
        int step = 0;
        for (const char* p = run.ops; *p != '\0';) {
            if (*p == '|') {
                g_DsPrecision = NAN;
                ++p;
                continue;
            }
            char what = *p++;
            uint32_t key = uint32_t(std::strtoul(p, const_cast<char**>(&p), 10));
            Step(map, reference, what, key, -(++step), at);
            if (*p == '.') ++p;
        }
        g_DsPrecision = 1e-8;
        Step(map, reference, 'w', 0, 0, at);
    }
    g_DsPrecision = saved;
}

// A walk with find_next that deletes each key once it has moved past it, in a map filled
// with rising keys: the walk meets every key once, in bucket order.
TEST_F(DsMapTest, DeletingBehindAWalkOfRisingKeysMeetsEveryKeyOnce)
{
    CDS_Map map(8);
    CDS_Map twin(8);
    for (int i = 0; i < 100; ++i) {
        map.Add(RValue_MakeReal(i), RValue_MakeReal(i));
        twin.Add(RValue_MakeReal(i), RValue_MakeReal(i));
    }
    std::vector<double> walked, order;
    for (CDS_Map::SNode* node = twin.FirstNode(); node != nullptr; node = twin.NextNode(node))
        order.push_back(node->pair.key.real);
    for (CDS_MapPair* pair = map.FindFirst(); pair != nullptr;) {
        RValue key = pair->key;
        walked.push_back(key.real);
        pair = map.FindNext(key);
        map.Delete(key);
    }
    EXPECT_EQ(walked, order);
    EXPECT_TRUE(map.Empty());
}

// Values that own something (strings, marks) in an array of pairs are released by Delete,
// Set and Clear, and nested structures are destroyed once, in bucket order.
TEST_F(DsMapTest, RisingKeysReleaseTheirValuesAndDestroyNestedStructures)
{
    int32_t outer = NewMap();
    CDS_Map* map = DsMap_Find(outer);
    std::vector<int32_t> inner;
    for (int i = 0; i < 40; ++i) {
        SKey text("value");
        map->Add(RValue_MakeReal(i), text.v);
    }
    map->Delete(RValue_MakeReal(3));
    SKey other("other");
    map->Set(RValue_MakeReal(4), other.v);
    for (int i = 40; i < 45; ++i) {
        inner.push_back(NewMap());
        RValue marked = RValue_MakeReal(inner.back());
        marked.kind |= DS_MARK_MAP;
        map->Add(RValue_MakeReal(i), marked);
    }
    EXPECT_EQ(map->Size(), 44);
    DsMap_DestroyHandle(outer);
    for (int32_t handle : inner)
        EXPECT_EQ(DsMap_Find(handle), nullptr) << handle;
}

// Whole-number keys that come scattered are refused a place in the dense array while it
// would be too sparse, and get one once the map has grown enough; look-ups answer as the
// bucket walk does before and after.
TEST_F(DsMapTest, ScatteredWholeNumberKeysAgreeWithThePlainBucketWalk)
{
    struct SCase
    {
        int32_t buckets;
        uint32_t keyRange; // keys drawn from 0 .. keyRange - 1
        int32_t steps;
        const char* kinds; // operations drawn from these (as Step takes them)
    };
    const SCase cases[] = {
        {64, 3000, 6000, "aaaaasrdfx"},       // sparse at first, dense once about half the keys are in
        {4, 600, 3000, "aaaaasrdfx"},         // long chains, the look-up index
        {1, 200, 1500, "aaaaasrdpfx"},        // one bucket; equal keys appended without a test
        {16, 400, 2000, "aaaaaaaapfx"},       // such twins before and after places are given
        {256, 1u << 20, 3000, "aaaaasrdfx"},  // too sparse to ever have places
    };
    for (const SCase& c : cases) {
        CDS_Map map(c.buckets);
        CReferenceMap reference(c.buckets);
        uint32_t seed = 777;
        auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFFF; };
        for (int step = 0; step < c.steps && !HasFailure(); ++step) {
            uint32_t number = next() % c.keyRange;
            RValue key = step % 3 == 0 ? RValue_MakeInt32(int32_t(number)) : RValue_MakeReal(number);
            char what = step % 500 == 499 ? 'w' : c.kinds[next() % std::strlen(c.kinds)];
            StepWith(map, reference, what, key, step,
                     "range " + std::to_string(c.keyRange) + " step " + std::to_string(step));
        }
        Step(map, reference, 'w', 0, 0, "range " + std::to_string(c.keyRange) + " at the end");
    }
}

// Two equal keys appended without a test while neither has a place: when places are given,
// the first keeps answering look-ups, and the second after the first is deleted.
TEST_F(DsMapTest, TwinKeysWithoutPlacesKeepTheirLookUpOrderWhenPlacesAreGiven)
{
    CDS_Map map(64);
    CReferenceMap reference(64);
    StepWith(map, reference, 'a', RValue_MakeReal(5000), 1, "first");
    StepWith(map, reference, 'p', RValue_MakeInt32(5000), 2, "twin");
    for (int32_t i = 0; i < 5000; ++i)
        StepWith(map, reference, 'a', RValue_MakeReal(i), 10 + i, "filling");
    const char* after[] = {"f", "x", "d", "f", "x", "w"};
    for (const char* what : after)
        StepWith(map, reference, what[0], RValue_MakeReal(5000), -1, std::string("then ") + what);
}
