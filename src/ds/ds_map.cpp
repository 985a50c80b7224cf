// ds_map.cpp: map lookup, insertion, replacement, deletion, iteration and copies.
#include "ds/ds_map.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "ds/ds_pool.h"
#include "os/os_memory.h"
#include "platform/memory_manager.h"
#include "vm/vm_error.h"

namespace {

bool IsIllegalKey(const RValue& key)
{
    switch (key.kind & KIND_MASK) {
    case VALUE_VEC3:
    case VALUE_VEC4:
    case VALUE_VEC44:
    case VALUE_ACCESSOR:
    case VALUE_NULL:
    case VALUE_ITERATOR:
        return true;
    default:
        return (key.kind & KIND_MASK) > VALUE_REF;
    }
}

void CopyWhole(RValue* target, const RValue& source)
{
    RValue_Copy(target, &source);
    target->kind = source.kind;
}

// A map this small keeps one list instead of the bucket table.
constexpr int32_t kIndexFrom = 8;
// The look-up index is built once the chains average more than this many entries: below it
// the walk of a chain is as quick as the index and costs no memory.
constexpr int32_t kChainForIndex = 2;

// The dense array grows to take a key only while at least about half its places are used.
constexpr uint32_t kDenseSlack = 64;

// Nodes per chunk: the first chunk holds a small map, later ones grow with the map up to
// one large page with the chunk's header, which is asked to be one large page in memory:
// filling a big map then faults once per large page instead of once per small one.
constexpr int32_t kFirstChunk = kIndexFrom;
constexpr int32_t kLargestChunk = int32_t(kOsLargePageSize / sizeof(CDS_Map::SNode)) - 1;

// Spreads a hash over the index slots (hashes of numbers differ mostly in their high bits).
inline uint32_t IndexStart(uint32_t hash, uint32_t mask)
{
    return (hash * 0x9E3779B1u ^ (hash >> 16)) & mask;
}

} // namespace

CDS_Map::CDS_Map(int32_t bucketCount)
{
    if (bucketCount <= 0) bucketCount = 256;
    // A count that is not a power of two leaves the buckets outside the mask unused; the
    // mask never indexes past the array.
    m_mask = bucketCount - 1;
}

CDS_Map::~CDS_Map()
{
    Clear();
}

// ---------------------------------------------------------------------------------------------
// Nodes

[[gnu::always_inline]] inline CDS_Map::SNode* CDS_Map::NewNode()
{
    SNode* node = m_freeNodes;
    if (node != nullptr) {
        m_freeNodes = node->next;
    } else {
        SChunk* chunk = m_chunks;
        if (chunk == nullptr || chunk->used == chunk->capacity) {
            int32_t capacity = chunk == nullptr ? kFirstChunk : std::min(chunk->capacity * 2, kLargestChunk);
            size_t bytes = sizeof(SChunk) + sizeof(SNode) * size_t(capacity);
            bool large = bytes == kOsLargePageSize;
            chunk = static_cast<SChunk*>(MemoryManager::AllocAligned(bytes, large ? kOsLargePageSize : alignof(SNode),
                                                                      __FILE__, __LINE__, false));
            if (chunk == nullptr) Ds_OutOfMemory(bytes);
            if (large) OsMemory_AdviseLargePages(chunk, bytes);
            *chunk = {m_chunks, capacity, 0};
            m_chunks = chunk;
        }
        node = &chunk->Nodes()[chunk->used++];
    }
    node->flags = kNodeLive;
    return node;
}

void CDS_Map::FreeNode(SNode* node)
{
    node->flags = 0;
    node->next = m_freeNodes;
    m_freeNodes = node;
}

void CDS_Map::FreeChunks()
{
    while (m_chunks != nullptr) {
        SChunk* next = m_chunks->next;
        MemoryManager::Free(m_chunks);
        m_chunks = next;
    }
    m_freeNodes = nullptr;
}

// ---------------------------------------------------------------------------------------------
// The pairs array

bool CDS_Map::PairReserve(uint32_t index)
{
    if (m_pairs != nullptr && index < m_pairs->size) return true;
    if (index >= uint32_t(m_count) * 2 + kDenseSlack) return false;
    if (m_pairs == nullptr) m_pairs = new SPairs;
    SPairs& pairs = *m_pairs;
    uint32_t size = std::min(std::max({index + 1, pairs.size * 2, uint32_t(kIndexFrom)}), kDenseLimit);
    if (pairs.reserved) {
        pairs.size = size;
        return true;
    }
    if (sizeof(CDS_MapPair) * size >= kOsLargePageSize) {
        // A big array moves once into address space for the largest it may grow to: it then
        // grows without copies or zero-filling, a large page at a time.
        if (void* reserved = OsMemory_Reserve(kPairsLimit)) {
            std::memcpy(reserved, pairs.at, sizeof(CDS_MapPair) * pairs.end);
            MemoryManager::Free(pairs.at);
            pairs.at = static_cast<CDS_MapPair*>(reserved);
            pairs.reserved = true;
            pairs.size = size;
            return true;
        }
    }
    // Growth is zero-filled: new places are empty.
    auto* grown =
        static_cast<CDS_MapPair*>(MemoryManager::Realloc(pairs.at, sizeof(CDS_MapPair) * size, __FILE__, __LINE__));
    if (grown == nullptr) return false;
    pairs.at = grown;
    pairs.size = size;
    return true;
}

void CDS_Map::FreePairs()
{
    if (m_pairs == nullptr) return;
    if (m_pairs->reserved)
        OsMemory_Release(m_pairs->at, kPairsLimit);
    else
        MemoryManager::Free(m_pairs->at);
    delete m_pairs->walk;
    delete m_pairs;
    m_pairs = nullptr;
}

std::vector<CDS_Map::SPlace> CDS_Map::BucketOrder() const
{
    std::vector<SPlace> places;
    places.reserve(size_t(m_count));
    for (uint32_t i = 0; i < PairsEnd(); ++i)
        if (PairLive(i)) places.push_back({DsValue_Hash(m_pairs->at[i].key), i});
    const uint32_t mask = uint32_t(m_mask);
    if (uint64_t(mask) < uint64_t(places.size()) * 4) {
        // Counting sort by bucket; stable, so rising numbers stay rising.
        std::vector<uint32_t> start(size_t(mask) + 2, 0);
        for (const SPlace& p : places)
            ++start[(p.hash & mask) + 1];
        for (size_t b = 1; b < start.size(); ++b)
            start[b] += start[b - 1];
        std::vector<SPlace> sorted(places.size());
        for (const SPlace& p : places)
            sorted[start[p.hash & mask]++] = p;
        return sorted;
    }
    std::stable_sort(places.begin(), places.end(),
                     [mask](const SPlace& a, const SPlace& b) { return (a.hash & mask) < (b.hash & mask); });
    return places;
}

const CDS_Map::SWalk& CDS_Map::Walk() const
{
    if (m_pairs->walk == nullptr) {
        auto* walk = new SWalk{BucketOrder(), std::vector<uint32_t>(m_pairs->end)};
        for (size_t at = 0; at < walk->order.size(); ++at)
            walk->position[walk->order[at].index] = uint32_t(at);
        m_pairs->walk = walk;
    }
    return *m_pairs->walk;
}

bool CDS_Map::WalkFrom(size_t position, CDS_MapPair** found) const
{
    const std::vector<SPlace>& order = Walk().order;
    for (size_t passed = 0; position < order.size(); ++position) {
        if (!PairLive(order[position].index)) {
            if (++passed > kWalkDeadRun) return false;
            continue;
        }
        m_pairs->walk->last = position;
        // A walk asks for the next pair soon: its line is fetched meanwhile.
        if (position + 1 < order.size()) __builtin_prefetch(&m_pairs->at[order[position + 1].index]);
        *found = &m_pairs->at[order[position].index];
        return true;
    }
    *found = nullptr;
    return true;
}

void CDS_Map::MakeNodes()
{
    m_nodes = true;
    if (m_pairs == nullptr) return;
    // The pairs came in rising order, so within a bucket rising numbers are the insertion
    // order. Nodes are made bucket by bucket, rising numbers in each: they join their buckets
    // as the pairs did, and a walk in bucket order meets them in the order they lie in memory.
    std::vector<SPlace> places = m_pairs->walk != nullptr ? std::move(m_pairs->walk->order) : BucketOrder();
    const CDS_MapPair* pairs = m_pairs->at;
    uint32_t end = m_pairs->end;
    m_count = 0;
    m_heldNodes = 0;
    // Nodes come in bucket order, not rising: the dense array is made for all of them first.
    if (!places.empty()) DenseReserve(end - 1, uint32_t(places.size()));
    for (const SPlace& p : places) {
        if (!PairLive(p.index)) continue; // deleted since the walk was made
        SNode* node = NewNode();
        node->pair = pairs[p.index];
        node->hash = p.hash;
        node->flags |= kNodeHashed;
        ++m_count;
        m_heldNodes += Holds(node->pair);
        Place(node);
    }
    FreePairs();
}

void CDS_Map::SettleSlow()
{
    if (!m_nodes) MakeNodes();
    LinkPending();
}

// ---------------------------------------------------------------------------------------------
// The dense array

bool CDS_Map::DenseReserve(uint32_t index, uint32_t entries)
{
    if (index < m_denseSize) return true;
    if (index >= entries * 2 + kDenseSlack) return false;
    uint32_t size = std::max({index + 1, m_denseSize * 2, kDenseSlack});
    size = std::min(size, kDenseLimit);
    auto* grown = static_cast<SNode**>(MemoryManager::Realloc(m_dense, sizeof(SNode*) * size, __FILE__, __LINE__));
    if (grown == nullptr) return false;
    std::fill(grown + m_denseSize, grown + size, nullptr);
    m_dense = grown;
    m_denseSize = size;
    return true;
}

[[gnu::always_inline]] inline void CDS_Map::Register(SNode* node)
{
    uint32_t index;
    if (!DenseIndex(node->pair.key, &index)) {
        ++m_otherKeys;
    } else if (!DenseReserve(index, uint32_t(m_count))) {
        node->flags |= kNodeSparse;
        ++m_sparseKeys;
        ++m_otherKeys;
    } else if (m_dense[index] == nullptr) {
        m_dense[index] = node;
        node->flags |= kNodeDense;
    } else {
        ++m_otherKeys;
    }
    if (m_otherKeys != 0 && m_otherKeys == m_sparseKeys && int64_t(m_count) >= int64_t(1) << m_densifyAfter)
        [[unlikely]]
        Densify();
}

void CDS_Map::Densify()
{
    m_densifyAfter = uint8_t(std::bit_width(uint32_t(m_count)) + 1);
    uint32_t highest = 0;
    auto forEachSparse = [this](auto visit) {
        for (SChunk* chunk = m_chunks; chunk != nullptr; chunk = chunk->next)
            for (int32_t i = 0; i < chunk->used; ++i)
                if ((chunk->Nodes()[i].flags & (kNodeLive | kNodeSparse)) == (kNodeLive | kNodeSparse))
                    visit(&chunk->Nodes()[i]);
    };
    forEachSparse([&](SNode* node) {
        uint32_t index = 0;
        DenseIndex(node->pair.key, &index);
        highest = std::max(highest, index);
    });
    if (!DenseReserve(highest, uint32_t(m_count))) return;
    forEachSparse([&](SNode* node) {
        uint32_t index = 0;
        DenseIndex(node->pair.key, &index);
        node->flags &= ~kNodeSparse;
        --m_sparseKeys;
        if (m_dense[index] != nullptr) return; // an equal key appended without a test holds it
        m_dense[index] = node;
        node->flags |= kNodeDense;
        --m_otherKeys;
    });
}

void CDS_Map::Unregister(SNode* node)
{
    if (node->flags & kNodeDense) {
        uint32_t index = 0;
        DenseIndex(node->pair.key, &index);
        m_dense[index] = nullptr;
        node->flags &= ~kNodeDense;
    } else {
        --m_otherKeys;
        if (node->flags & kNodeSparse) --m_sparseKeys;
        node->flags &= ~kNodeSparse;
    }
}

// ---------------------------------------------------------------------------------------------
// Buckets, the small list and the pending list

bool CDS_Map::MakeBuckets()
{
    auto* buckets = static_cast<SBucket*>(
        MemoryManager::Alloc(sizeof(SBucket) * (size_t(uint32_t(m_mask)) + 1), __FILE__, __LINE__, true));
    if (buckets == nullptr) return false;
    SNode* node = m_small.first;
    m_buckets = buckets;
    m_small = {nullptr, nullptr};
    while (node != nullptr) {
        SNode* next = node->next;
        SBucket& bucket = ChainFor(node->hash);
        node->prev = bucket.last;
        node->next = nullptr;
        (bucket.last != nullptr ? bucket.last->next : bucket.first) = node;
        bucket.last = node;
        node = next;
    }
    return true;
}

void CDS_Map::SmallInsert(SNode* node)
{
    uint32_t bucket = node->hash & uint32_t(m_mask);
    SNode* after = m_small.last;
    while (after != nullptr && (after->hash & uint32_t(m_mask)) > bucket)
        after = after->prev;
    node->prev = after;
    node->next = after != nullptr ? after->next : m_small.first;
    (node->next != nullptr ? node->next->prev : m_small.last) = node;
    (after != nullptr ? after->next : m_small.first) = node;
}

void CDS_Map::EnsureHash(SNode* node)
{
    if (!(node->flags & kNodeHashed)) {
        node->hash = DsValue_Hash(node->pair.key);
        node->flags |= kNodeHashed;
    }
}

// Appends a node at the end of its bucket (and of its hash in the index); makes the bucket
// array once the map has outgrown its small list.
void CDS_Map::LinkNode(SNode* node)
{
    EnsureHash(node);
    if (m_buckets == nullptr && !(m_count > kIndexFrom && MakeBuckets())) {
        SmallInsert(node);
        return;
    }
    SBucket& bucket = ChainFor(node->hash);
    node->prev = bucket.last;
    node->next = nullptr;
    (bucket.last != nullptr ? bucket.last->next : bucket.first) = node;
    bucket.last = node;
    if (m_index != nullptr) IndexAppend(node);
}

void CDS_Map::LinkPending()
{
    SNode* node = m_pending.first;
    m_pending = {nullptr, nullptr};
    while (node != nullptr) {
        SNode* next = node->next;
        node->flags &= ~kNodePending;
        LinkNode(node);
        node = next;
    }
}

// ---------------------------------------------------------------------------------------------
// The look-up index

CDS_Map::SIndexEntry* CDS_Map::IndexSlot(uint32_t hash) const
{
    for (uint32_t i = IndexStart(hash, m_indexMask);; i = (i + 1) & m_indexMask) {
        SIndexEntry* entry = &m_index[i];
        if (entry->first == nullptr || entry->hash == hash) return entry;
    }
}

bool CDS_Map::GrowIndex()
{
    uint32_t slots = m_index ? (m_indexMask + 1) * 2 : 32;
    while (slots < uint32_t(m_count) * 2)
        slots *= 2;
    auto* grown = static_cast<SIndexEntry*>(
        MemoryManager::Alloc(sizeof(SIndexEntry) * size_t(slots), __FILE__, __LINE__, true));
    if (grown == nullptr) return false;
    SIndexEntry* old = m_index;
    uint32_t oldSlots = old ? m_indexMask + 1 : 0;
    m_index = grown;
    m_indexMask = slots - 1;
    for (uint32_t i = 0; i < oldSlots; ++i)
        if (old[i].first != nullptr) *IndexSlot(old[i].hash) = old[i];
    MemoryManager::Free(old);
    return true;
}

void CDS_Map::IndexAppend(SNode* node)
{
    if ((m_indexUsed + 1) * 4 > (m_indexMask + 1) * 3 && !GrowIndex()) {
        MemoryManager::Free(m_index); // no room: the map walks its chains again
        m_index = nullptr;
        m_indexUsed = 0;
        return;
    }
    SIndexEntry* entry = IndexSlot(node->hash);
    node->sameHashNext = nullptr;
    if (entry->first == nullptr) {
        *entry = {node, node, node->hash};
        ++m_indexUsed;
        return;
    }
    // An appended node is the last of its bucket, so also the last of its hash.
    entry->last->sameHashNext = node;
    entry->last = node;
}

void CDS_Map::IndexRemove(SNode* node)
{
    SIndexEntry* entry = IndexSlot(node->hash);
    // Nodes of one full hash are nearly always alone: the one before is found by a walk.
    SNode* before = nullptr;
    for (SNode* n = entry->first; n != node; n = n->sameHashNext)
        before = n;
    (before != nullptr ? before->sameHashNext : entry->first) = node->sameHashNext;
    if (entry->last == node) entry->last = before;
    if (entry->first != nullptr) return;
    // The hash is gone: close the gap so every probe sequence stays unbroken.
    --m_indexUsed;
    uint32_t hole = uint32_t(entry - m_index);
    for (uint32_t i = (hole + 1) & m_indexMask; m_index[i].first != nullptr; i = (i + 1) & m_indexMask) {
        uint32_t home = IndexStart(m_index[i].hash, m_indexMask);
        if (((i - home) & m_indexMask) >= ((i - hole) & m_indexMask)) {
            m_index[hole] = m_index[i];
            hole = i;
        }
    }
    m_index[hole] = SIndexEntry{};
}

void CDS_Map::BuildIndex()
{
    if (!GrowIndex()) return;
    m_indexUsed = 0;
    for (SNode* node = FirstNode(); node != nullptr; node = NextNode(node)) {
        IndexAppend(node);
        if (m_index == nullptr) return;
    }
}

// ---------------------------------------------------------------------------------------------
// Look-ups

CDS_Map::SNode* CDS_Map::FirstWithHash(uint32_t hash) const
{
    if (m_index != nullptr) return IndexSlot(hash)->first;
    SNode* first = m_buckets ? m_buckets[hash & uint32_t(m_mask)].first : m_small.first;
    for (SNode* node = first; node != nullptr; node = node->next)
        if (node->hash == hash) return node;
    return nullptr;
}

CDS_Map::SNode* CDS_Map::FindNode(const RValue& key, uint32_t hash)
{
    Settle();
    if (m_index == nullptr && m_buckets != nullptr &&
        int64_t(m_count) > int64_t(kChainForIndex) * (int64_t(uint32_t(m_mask)) + 1))
        BuildIndex();
    if (m_index == nullptr) {
        // Nodes of other hashes (in a small map, of other buckets too) are passed over.
        SNode* first = m_buckets ? m_buckets[hash & uint32_t(m_mask)].first : m_small.first;
        for (SNode* node = first; node != nullptr; node = node->next)
            if (node->hash == hash && RValue_Compare(node->pair.key, key, g_DsPrecision, false) == 0) return node;
        return nullptr;
    }
    for (SNode* node = IndexSlot(hash)->first; node != nullptr; node = node->sameHashNext)
        if (RValue_Compare(node->pair.key, key, g_DsPrecision, false) == 0) return node;
    return nullptr;
}

[[gnu::always_inline]] inline CDS_Map::SNode* CDS_Map::Lookup(const RValue& key, uint32_t* hash, bool* hashKnown)
{
    SNode* node;
    bool dense = DenseFind(key, &node);
    uint32_t h = dense ? 0 : DsValue_Hash(key);
    if (hash != nullptr) *hash = h;
    if (hashKnown != nullptr) *hashKnown = !dense;
    return dense ? node : FindNode(key, h);
}

CDS_MapPair* CDS_Map::FindInNodes(const RValue& key)
{
    if (!m_nodes) MakeNodes();
    SNode* node = Lookup(key);
    return node != nullptr ? &node->pair : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Changes

void CDS_Map::Append(const RValue& key, const RValue& value, uint32_t hash, bool hashKnown)
{
    if (!m_nodes) MakeNodes();
    SNode* node = NewNode();
    node->pair.key = RValue_MakeUndefined();
    node->pair.value = RValue_MakeUndefined();
    {
        DsOwnerBracket owner(m_proxy);
        CopyWhole(&node->pair.key, key);
        CopyWhole(&node->pair.value, value);
    }
    node->hash = hash;
    if (hashKnown) node->flags |= kNodeHashed;
    ++m_count;
    m_heldNodes += Holds(node->pair);
    Place(node);
}

void CDS_Map::Place(SNode* node)
{
    Register(node);
    if (m_otherKeys == 0 && m_count > kIndexFrom) {
        // Looked up through the dense array: its bucket (and the bucket array) can wait.
        node->flags |= kNodePending;
        node->prev = m_pending.last;
        node->next = nullptr;
        (m_pending.last != nullptr ? m_pending.last->next : m_pending.first) = node;
        m_pending.last = node;
        return;
    }
    Settle();
    LinkNode(node);
    if (m_index == nullptr && m_buckets != nullptr &&
        int64_t(m_count) > int64_t(kChainForIndex) * (int64_t(uint32_t(m_mask)) + 1))
        BuildIndex();
}

void CDS_Map::AppendPair(uint32_t hash, const RValue& key, const RValue& value)
{
    Append(key, value, hash, true);
}

bool CDS_Map::AddGeneral(const RValue& key, const RValue& value)
{
    if (!m_nodes) {
        uint32_t index;
        if (PairIndex(key, &index)) {
            if (PairAt(index) != nullptr) return false;
            if (PairInsert(index, key, value)) return true;
        }
        MakeNodes();
    }
    uint32_t hash;
    bool hashKnown;
    SNode* found = Lookup(key, &hash, &hashKnown);
    if (found != nullptr) return false;
    DsProxy_EnsureFor(&m_proxy, DS_KIND_MAP, this, key, value);
    Append(key, value, hash, hashKnown);
    return true;
}

bool CDS_Map::AddPair(const char* key, double real, const char* text)
{
    return AddNamed(key, text != nullptr ? DsValue_MakeString(text) : RValue_MakeReal(real));
}

bool CDS_Map::AddNamed(const char* key, RValue value)
{
    RValue k = DsValue_MakeString(key);
    bool added = Add(k, value);
    RValue_Free(&k);
    RValue_Free(&value);
    return added;
}

void CDS_Map::Set(const RValue& key, const RValue& value, RValue* oldValue)
{
    if (IsIllegalKey(key)) {
        KVError("Illegal key type for ds_map");
        return;
    }
    DsProxy_EnsureFor(&m_proxy, DS_KIND_MAP, this, key, value);
    if (!m_nodes) {
        uint32_t index;
        if (PairIndex(key, &index)) {
            if (CDS_MapPair* pair = PairAt(index)) {
                // An equal key has the same number: the place stays.
                if (oldValue != nullptr) CopyWhole(oldValue, pair->value);
                DsOwnerBracket owner(m_proxy);
                m_heldNodes -= Holds(*pair);
                CopyWhole(&pair->key, key);
                CopyWhole(&pair->value, value);
                m_heldNodes += Holds(*pair);
                return;
            }
            if (PairInsert(index, key, value)) {
                if (oldValue != nullptr) CopyWhole(oldValue, value);
                return;
            }
        }
        MakeNodes();
    }
    uint32_t hash;
    bool hashKnown;
    SNode* node = Lookup(key, &hash, &hashKnown);
    if (node == nullptr) {
        if (oldValue != nullptr) CopyWhole(oldValue, value);
        Append(key, value, hash, hashKnown);
        return;
    }
    if (oldValue != nullptr) CopyWhole(oldValue, node->pair.value);
    DsOwnerBracket owner(m_proxy);
    m_heldNodes -= Holds(node->pair);
    // The last key written wins, with its own kind; it hashes as the old one, but its place
    // in the dense array may differ.
    Unregister(node);
    CopyWhole(&node->pair.key, key);
    Register(node);
    CopyWhole(&node->pair.value, value);
    m_heldNodes += Holds(node->pair);
}

bool CDS_Map::Replace(const RValue& key, const RValue& value)
{
    if (!m_nodes) {
        uint32_t index;
        if (PairIndex(key, &index)) {
            if (CDS_MapPair* pair = PairAt(index)) {
                DsProxy_EnsureFor(&m_proxy, DS_KIND_MAP, this, value);
                DsOwnerBracket owner(m_proxy);
                m_heldNodes -= Holds(*pair);
                CopyWhole(&pair->value, value);
                m_heldNodes += Holds(*pair);
                return true;
            }
            if (PairInsert(index, key, value)) return false;
        }
        MakeNodes();
    }
    uint32_t hash;
    bool hashKnown;
    SNode* node = Lookup(key, &hash, &hashKnown);
    if (node == nullptr) {
        DsProxy_EnsureFor(&m_proxy, DS_KIND_MAP, this, key, value);
        Append(key, value, hash, hashKnown);
        return false;
    }
    DsProxy_EnsureFor(&m_proxy, DS_KIND_MAP, this, value);
    DsOwnerBracket owner(m_proxy);
    m_heldNodes -= Holds(node->pair);
    CopyWhole(&node->pair.value, value);
    m_heldNodes += Holds(node->pair);
    return true;
}

void CDS_Map::Unlink(SNode* node)
{
    if (node->flags & kNodePending) {
        (node->prev != nullptr ? node->prev->next : m_pending.first) = node->next;
        (node->next != nullptr ? node->next->prev : m_pending.last) = node->prev;
        return;
    }
    SBucket& bucket = ChainFor(node->hash);
    (node->prev != nullptr ? node->prev->next : bucket.first) = node->next;
    (node->next != nullptr ? node->next->prev : bucket.last) = node->prev;
    if (m_index != nullptr) IndexRemove(node);
}

void CDS_Map::Delete(const RValue& key)
{
    if (!m_nodes) {
        uint32_t index;
        if (PairIndex(key, &index)) {
            CDS_MapPair* pair = PairAt(index);
            if (pair == nullptr) return;
            m_heldNodes -= Holds(*pair);
            RValue_Free(&pair->key);
            RValue_Free(&pair->value);
            *pair = CDS_MapPair{};
            m_pairs->zero &= index != 0;
            --m_count;
            return;
        }
        MakeNodes();
    }
    SNode* node = Lookup(key);
    if (node == nullptr) return;
    Unlink(node);
    Unregister(node);
    m_heldNodes -= Holds(node->pair);
    RValue_Free(&node->pair.key);
    RValue_Free(&node->pair.value);
    FreeNode(node);
    --m_count;
}

// ---------------------------------------------------------------------------------------------
// Iteration

CDS_Map::SNode* CDS_Map::FirstNode() const
{
    Settle();
    if (m_buckets == nullptr) return m_small.first;
    for (int32_t b = 0; b <= m_mask; ++b)
        if (m_buckets[b].first != nullptr) return m_buckets[b].first;
    return nullptr;
}

CDS_Map::SNode* CDS_Map::NextNode(const SNode* node) const
{
    Settle();
    if (node->next != nullptr || m_buckets == nullptr) return node->next;
    for (int32_t b = int32_t(node->hash & uint32_t(m_mask)) + 1; b <= m_mask; ++b)
        if (m_buckets[b].first != nullptr) return m_buckets[b].first;
    return nullptr;
}

CDS_MapPair* CDS_Map::FindFirst() const
{
    CDS_MapPair* found;
    if (!m_nodes && m_pairs != nullptr && WalkFrom(0, &found)) return found;
    SNode* node = FirstNode();
    return node != nullptr ? &node->pair : nullptr;
}

CDS_MapPair* CDS_Map::FindLast() const
{
    if (!m_nodes && m_pairs != nullptr) {
        const std::vector<SPlace>& order = Walk().order;
        size_t passed = 0;
        for (size_t at = order.size(); at-- > 0 && passed <= kWalkDeadRun; ++passed)
            if (PairLive(order[at].index)) return &m_pairs->at[order[at].index];
        if (passed <= kWalkDeadRun) return nullptr;
    }
    Settle();
    if (m_buckets == nullptr) return m_small.last != nullptr ? &m_small.last->pair : nullptr;
    for (int32_t b = m_mask; b >= 0; --b)
        if (m_buckets[b].last != nullptr) return &m_buckets[b].last->pair;
    return nullptr;
}

CDS_MapPair* CDS_Map::FindNext(const RValue& key) const
{
    // The match is the first node in bucket order with an equal hash that compares equal,
    // which is the node a look-up finds (equality is symmetric).
    uint32_t index;
    if (!m_nodes && m_pairs != nullptr && PairIndex(key, &index)) {
        // Only the key at its own place can match, as with the dense array.
        if (index >= m_pairs->end || !PairLive(index)) return nullptr;
        Walk();
        CDS_MapPair* found;
        if (WalkFrom(WalkPosition(index) + 1, &found)) return found;
    }
    Settle();
    SNode* found;
    if (DenseFind(key, &found)) {
        SNode* next = found != nullptr ? NextNode(found) : nullptr;
        return next != nullptr ? &next->pair : nullptr;
    }
    // Only the nodes of that hash are candidates; they are met in the order the walk over all
    // entries would meet them.
    uint32_t hash = DsValue_Hash(key);
    for (SNode* node = FirstWithHash(hash); node != nullptr;
         node = m_index != nullptr ? node->sameHashNext : node->next) {
        if (node->hash != hash) continue;
        if (RValue_Compare(key, node->pair.key, g_DsPrecision, false) == 0) {
            SNode* next = NextNode(node);
            return next != nullptr ? &next->pair : nullptr;
        }
    }
    return nullptr;
}

CDS_MapPair* CDS_Map::FindPrevious(const RValue& key) const
{
    SNode* previous = nullptr;
    for (SNode* node = FirstNode(); node != nullptr; node = NextNode(node)) {
        if (RValue_Compare(key, node->pair.key, g_DsPrecision, false) == 0)
            return previous != nullptr ? &previous->pair : nullptr;
        previous = node;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Clearing and copies

bool CDS_Map::HoldsMarkedValues() const
{
    bool marked = false;
    ForEachPair([&](const CDS_MapPair& pair) { marked |= (pair.value.kind & (DS_MARK_MAP | DS_MARK_LIST)) != 0; });
    return marked;
}

void CDS_Map::FreeNodes(bool destroyNested)
{
    // A map of plain numbers has nothing to release or destroy: no node is visited.
    if (m_heldNodes != 0 && destroyNested && HoldsMarkedValues()) {
        // Nested structures go in iteration order. Every node is reached through
        // FirstNode/NextNode before it is released: a nested destruction may not touch this
        // map (visit stamps), so the walk stays valid.
        for (SNode* node = FirstNode(); node != nullptr; node = NextNode(node)) {
            Ds_DestroyNested(node->pair.value);
            RValue_Free(&node->pair.key);
            RValue_Free(&node->pair.value);
        }
    } else if (m_heldNodes != 0) {
        // Releasing plain keys and values has no order to keep.
        ForEachPair([](CDS_MapPair& pair) {
            RValue_Free(&pair.key);
            RValue_Free(&pair.value);
        });
    }
    FreeChunks();
    FreePairs();
    m_nodes = false;
    MemoryManager::Free(m_buckets);
    m_buckets = nullptr;
    m_small = {nullptr, nullptr};
    m_pending = {nullptr, nullptr};
    m_count = 0;
    m_heldNodes = 0;
    MemoryManager::Free(m_index);
    m_index = nullptr;
    m_indexMask = 0;
    m_indexUsed = 0;
    MemoryManager::Free(m_dense);
    m_dense = nullptr;
    m_denseSize = 0;
    m_otherKeys = 0;
    m_sparseKeys = 0;
    m_densifyAfter = 0;
}

void CDS_Map::Clear()
{
    DsMutexHold hold;
    DsNestedPass pass;
    m_visitStamp = pass.Stamp();
    FreeNodes(true);
    DsProxy_Detach(&m_proxy);
}

void CDS_Map::Copy(const CDS_Map* source)
{
    if (source == this) return;
    FreeNodes(false);
    if (source->m_proxy != nullptr) DsProxy_Ensure(&m_proxy, DS_KIND_MAP, this);
    for (SNode* node = source->FirstNode(); node != nullptr; node = source->NextNode(node))
        AppendPair(DsValue_Hash(node->pair.key), node->pair.key, node->pair.value);
}
