// ds_map.h: CDS_Map, the key-to-value map behind the ds_map built-ins and async events.
// A chained table whose bucket count is fixed at creation: a key goes to bucket
// (hash & mask) and joins the end of its chain, so iteration (bucket 0 up, each chain in
// insertion order) is also the order of the text form.
// Invariant: every node's hash is DsValue_Hash of its key when it was stored.
// A map of a few entries keeps no bucket array: its nodes form one list in bucket order
// (bucket index, then insertion), which is the order the buckets would give.
// Beside the buckets, a map whose chains grow long (more than two entries a bucket on
// average) keeps a look-up index from each full hash to its nodes in bucket order (first,
// last, and links between nodes of equal hash), so a look-up compares only keys of equal
// hash, in the order the bucket walk would, without walking the chain.
// Keys that are whole numbers from 0 up (of any number kind) also have a place in a dense
// array, as a Lua table keeps its array part. While every key of the map has its own place
// there (m_otherKeys is 0) and the tolerance is below 1, no two keys compare equal, so the
// dense array answers a look-up of a whole-number key exactly as the bucket walk would, and
// nodes added then wait on a pending list, unhashed, until something needs the bucket
// order: they are linked at the ends of their buckets in the order they came, which is the
// order appending them at once would have given.
// A map whose keys are all such whole numbers, added in rising order, keeps no nodes at all:
// its pairs stand in an array by key number (a pair of zero bytes is an empty place; key 0
// as a real 0 is told apart by SPairs::zero). Rising order means each bucket's entries came in
// the order of their numbers, so the nodes made once something needs the buckets (a walk,
// the text form, a key of another kind or one out of order) are linked in number order.
// None of these ever changes what is found or the iteration order.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "ds/ds_value.h"

struct CDS_MapPair
{
    RValue key;
    RValue value;
};

class CDS_Map
{
  public:
    // One cache line: a look-up reads one line, and a big map's nodes take no more pages
    // than they must.
    struct alignas(64) SNode
    {
        SNode* prev; // bucket chain, or the small map's list, or the pending list
        SNode* next;
        uint32_t hash; // valid unless the node is pending and unhashed
        uint32_t flags; // kNode* bits
        CDS_MapPair pair;
        SNode* sameHashNext; // nodes of equal hash in bucket order; kept while m_index exists
    };
    static_assert(sizeof(SNode) == 64);
    struct SBucket
    {
        SNode* first;
        SNode* last;
    };

    // A bucket count of 0 or less gets the default 256.
    explicit CDS_Map(int32_t bucketCount = 256);
    ~CDS_Map();
    CDS_Map(const CDS_Map&) = delete;
    CDS_Map& operator=(const CDS_Map&) = delete;

    CDS_MapPair* Find(const RValue& key)
    {
        uint32_t index;
        if (PairIndex(key, &index)) return PairAt(index);
        return FindInNodes(key);
    }
    bool Exists(const RValue& key) { return Find(key) != nullptr; }
    // False (nothing changes) when an equal key exists.
    bool Add(const RValue& key, const RValue& value)
    {
        // The next whole number up goes straight into the pairs array.
        uint32_t index;
        if (PairIndex(key, &index) && index >= PairsEnd() && PairInsert(index, key, value)) return true;
        return AddGeneral(key, value);
    }
    // Find and Add where they answer without hashing, allocating anything that can fail
    // loudly or touching the collector: a whole-number key in the pairs array (or, for the
    // look-up, in the dense array), and for the addition plain key and value. False when the
    // general way must run; nothing has changed then.
    [[gnu::always_inline]] bool QuickFind(const RValue& key, const CDS_MapPair** pair) const
    {
        uint32_t index;
        if (PairIndex(key, &index)) {
            *pair = index < PairsEnd() && PairLive(index) ? &m_pairs->at[index] : nullptr;
            return true;
        }
        SNode* node;
        if (!m_nodes || !DenseFind(key, &node)) return false;
        *pair = node != nullptr ? &node->pair : nullptr;
        return true;
    }
    [[gnu::always_inline]] bool QuickAdd(const RValue& key, const RValue& value, bool* added)
    {
        uint32_t index;
        if (!PlainPair(key, value) || !PairIndex(key, &index) || m_pairs == nullptr) return false;
        SPairs& pairs = *m_pairs;
        if (index < pairs.end) {
            // An equal key has the same number; a deleted place takes the general way.
            *added = false;
            return PairLive(index);
        }
        // Growth and a pairs array that serves walks take the general way.
        if (index >= pairs.size || pairs.walk != nullptr) return false;
        // Places past the end are empty (zero): the plain values go in as they are.
        CDS_MapPair& pair = pairs.at[index];
        pair.key.v64 = key.v64;
        pair.key.flags = key.flags & ~RVF_OWNED_PTR;
        pair.key.kind = key.kind;
        pair.value.v64 = value.v64;
        pair.value.flags = value.flags & ~RVF_OWNED_PTR;
        pair.value.kind = value.kind;
        pairs.zero |= index == 0;
        pairs.end = index + 1;
        ++m_count;
        *added = true;
        return true;
    }
    // FindNext of a whole-number key while the pairs array serves walks (its walk made by an
    // earlier call): false when the general way must run.
    bool QuickFindNext(const RValue& key, const CDS_MapPair** next) const
    {
        uint32_t index;
        if (!PairIndex(key, &index) || m_pairs == nullptr || m_pairs->walk == nullptr) return false;
        if (index >= m_pairs->end || !PairLive(index)) {
            *next = nullptr;
            return true;
        }
        CDS_MapPair* found;
        if (!WalkFrom(WalkPosition(index) + 1, &found)) return false;
        *next = found;
        return true;
    }
    // A stored value that a plain copy reads whole (its nesting marks aside).
    static bool PlainValue(const RValue& value) { return PlainKind(value.kind & KIND_MASK); }
    bool AddPair(const char* key, double real, const char* text);
    // Add under a string key; value is released either way.
    bool AddNamed(const char* key, RValue value);
    // Raises "Illegal key type for ds_map" for keys maps refuse.
    void Set(const RValue& key, const RValue& value, RValue* oldValue = nullptr);
    // True when an existing value was replaced; false when the pair was added.
    bool Replace(const RValue& key, const RValue& value);
    void Delete(const RValue& key);
    int32_t Size() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    CDS_MapPair* FindFirst() const;
    CDS_MapPair* FindLast() const;
    CDS_MapPair* FindNext(const RValue& key) const;
    CDS_MapPair* FindPrevious(const RValue& key) const;
    // Destroys the structures that marked values name (under "DsMutex").
    void Clear();
    void Copy(const CDS_Map* source);
    char* Write() const;
    bool Read(const char* text);

    // Iteration in bucket order.
    SNode* FirstNode() const;
    SNode* NextNode(const SNode* node) const;
    // Every pair in no particular order, without making nodes or settling pending ones
    // (collector marking).
    template <class F> void ForEachPair(F visit) const
    {
        for (SChunk* chunk = m_chunks; chunk != nullptr; chunk = chunk->next)
            for (int32_t i = 0; i < chunk->used; ++i)
                if (chunk->Nodes()[i].flags & kNodeLive) visit(chunk->Nodes()[i].pair);
        for (uint32_t i = 0; i < PairsEnd(); ++i)
            if (PairLive(i)) visit(m_pairs->at[i]);
    }
    // Appends a pair to its bucket without a duplicate test (readers and copies).
    void AppendPair(uint32_t hash, const RValue& key, const RValue& value);

    SBucket* m_buckets = nullptr; // null while the map is small: m_small holds every node
    SBucket m_small = {nullptr, nullptr};
    DS_GCProxy* m_proxy = nullptr;
    int32_t m_mask = 0; // bucket count - 1
    int32_t m_count = 0;
    uint32_t m_visitStamp = 0; // nested destruction: equals the running pass when visited

  private:
    // Node flags.
    static constexpr uint32_t kNodeLive = 1;    // in use (not on the free list)
    static constexpr uint32_t kNodeHashed = 2;  // hash holds the key's hash
    static constexpr uint32_t kNodePending = 4; // on the pending list, in no bucket or index
    static constexpr uint32_t kNodeDense = 8;   // m_dense names it at its key's number
    static constexpr uint32_t kNodeSparse = 16; // a whole number refused a place only for room

    // Nodes come from chunks the map owns; freed ones go to a free list.
    struct alignas(SNode) SChunk
    {
        SChunk* next;
        int32_t capacity;
        int32_t used;
        SNode* Nodes() { return reinterpret_cast<SNode*>(this + 1); }
    };
    static_assert(sizeof(SChunk) % alignof(SNode) == 0);

    // One hash of the look-up index: its first and last node in bucket order.
    struct SIndexEntry
    {
        SNode* first; // null: the entry is free
        SNode* last;
        uint32_t hash;
    };

    SNode* NewNode();
    void FreeNode(SNode* node);
    // Whether a node's key or value owns something or carries a nesting mark: only then
    // must the node be visited when the map is cleared (counted in m_heldNodes).
    static bool Holds(const CDS_MapPair& pair)
    {
        auto holds = [](const RValue& v) {
            return ((kReleaseCheckKinds >> (v.kind & 31)) & 1) != 0 || (v.kind & (DS_MARK_MAP | DS_MARK_LIST)) != 0;
        };
        return holds(pair.key) || holds(pair.value);
    }
    void FreeChunks();

    // The dense array: a key's place, whether the map may answer through it now, and the
    // registration of a node (in the array, or counted in m_otherKeys).
    // Keys from 0 below this have a place in the dense array. Below 2^24 every whole number
    // is exact as a float too, so the comparisons of every pair of number kinds see it exactly.
    static constexpr uint32_t kDenseLimit = 1u << 24;
    // The most bytes an array of pairs may take.
    static constexpr size_t kPairsLimit = sizeof(CDS_MapPair) * kDenseLimit;
    static bool DenseIndex(const RValue& key, uint32_t* index)
    {
        switch (key.kind & KIND_MASK) {
        case VALUE_REAL:
        case VALUE_BOOL: {
            double d = key.real;
            if (!(d >= 0.0 && d < double(kDenseLimit))) return false;
            uint32_t i = uint32_t(d);
            // -0 hashes apart from 0: it has no place.
            if (double(i) != d || (i == 0 && std::signbit(d))) return false;
            *index = i;
            return true;
        }
        case VALUE_INT32:
            if (uint32_t(key.v32) >= kDenseLimit) return false;
            *index = uint32_t(key.v32);
            return true;
        case VALUE_INT64:
            if (uint64_t(key.v64) >= kDenseLimit) return false;
            *index = uint32_t(key.v64);
            return true;
        default:
            return false;
        }
    }
    bool DenseFind(const RValue& key, SNode** node) const
    {
        // With every key in the dense array, the only key a whole number k can find is the one
        // at place k: no two numbers of the dense range hash alike (checked over the whole
        // range), and a look-up needs an equal hash. That key compares equal to k under any
        // tolerance but NaN, under which no real equals even itself.
        uint32_t index;
        if (m_otherKeys != 0 || !(g_DsPrecision >= 0.0) || !DenseIndex(key, &index)) return false;
        *node = index < m_denseSize ? m_dense[index] : nullptr;
        return true;
    }
    // Room for a key number in a map of that many entries (false: too sparse, or no memory).
    bool DenseReserve(uint32_t index, uint32_t entries);
    void Register(SNode* node);
    void Unregister(SNode* node);
    // Gives every kNodeSparse node its place once the dense array may take the highest of
    // them, as a Lua table moves integer keys to its array part when it rehashes. Tried each
    // time the map has doubled since the last try, so its scans cost O(1) an entry.
    void Densify();

    // The pairs array: whether a key is answered there (else the map must make its nodes
    // first), a live place, an insertion in rising order (false: out of order or too sparse),
    // and the move of every pair into nodes.
    bool PairIndex(const RValue& key, uint32_t* index) const
    {
        return !m_nodes && g_DsPrecision >= 0.0 && DenseIndex(key, index);
    }
    bool PairLive(uint32_t index) const
    {
        const RValue& key = m_pairs->at[index].key;
        return (uint64_t(key.v64) | key.kind) != 0 || (index == 0 && m_pairs->zero);
    }
    uint32_t PairsEnd() const { return m_pairs != nullptr ? m_pairs->end : 0; }
    CDS_MapPair* PairAt(uint32_t index) { return index < PairsEnd() && PairLive(index) ? &m_pairs->at[index] : nullptr; }
    bool PairInsert(uint32_t index, const RValue& key, const RValue& value)
    {
        if (index < PairsEnd() || (m_pairs != nullptr && m_pairs->walk != nullptr)) return false;
        if ((m_pairs == nullptr || index >= m_pairs->size) && !PairReserve(index)) return false;
        if (PlainPair(key, value)) [[likely]] {
            // Nothing to count, mark or follow: the values go in as they are.
            CDS_MapPair& pair = m_pairs->at[index];
            PlainStore(pair.key, key);
            PlainStore(pair.value, value);
            m_pairs->zero |= index == 0;
            m_pairs->end = index + 1;
            ++m_count;
            return true;
        }
        DsProxy_EnsureFor(&m_proxy, DS_KIND_MAP, this, key, value);
        CDS_MapPair& pair = m_pairs->at[index];
        {
            DsOwnerBracket owner(m_proxy);
            RValue_Copy(&pair.key, &key);
            pair.key.kind = key.kind;
            RValue_Copy(&pair.value, &value);
            pair.value.kind = value.kind;
        }
        m_pairs->zero |= index == 0;
        m_pairs->end = index + 1;
        ++m_count;
        m_heldNodes += Holds(pair);
        return true;
    }
    // Two values that own, count, mark and hold nothing a collector follows: Holds is false
    // and no proxy is due.
    static bool PlainPair(const RValue& key, const RValue& value)
    {
        return (key.kind | value.kind) < 32 && PlainKind(key.kind) && PlainKind(value.kind);
    }
    static bool PlainKind(uint32_t kind)
    {
        constexpr uint32_t kNotPlain = kReleaseCheckKinds | (1u << VALUE_ACCESSOR);
        return kind < 32 && !((kNotPlain >> kind) & 1);
    }
    // RValue_Copy of a plain value (the owned-pointer flag stays with the original), the kind
    // kept whole.
    static void PlainStore(RValue& target, const RValue& source)
    {
        RValue_Free(&target);
        target.v64 = source.v64;
        target.flags = source.flags & ~RVF_OWNED_PTR;
        target.kind = source.kind;
    }
    // Find and Add for every key and every state of the map.
    CDS_MapPair* FindInNodes(const RValue& key);
    bool AddGeneral(const RValue& key, const RValue& value);
    bool PairReserve(uint32_t index);
    void FreePairs();
    // A place of the pairs array with its key's hash.
    struct SPlace
    {
        uint32_t hash;
        uint32_t index;
    };
    // The live places in bucket order: by bucket, rising numbers (their insertion order) in each.
    std::vector<SPlace> BucketOrder() const;
    // The walk of a pairs array for find_first/next/last: its places in bucket order and each
    // place's position there. Made by the first such call; deletions leave it (dead places are
    // passed over), an added key drops it and makes the nodes.
    struct SWalk
    {
        std::vector<SPlace> order;
        std::vector<uint32_t> position; // by key number
        size_t last = 0;                // position of the pair found last: the next call's key
    };
    const SWalk& Walk() const;
    // The position in the walk of a live place: the pair found last (the key a walk passes
    // next), else by the position table.
    size_t WalkPosition(uint32_t index) const
    {
        const SWalk& walk = *m_pairs->walk;
        return walk.last < walk.order.size() && walk.order[walk.last].index == index ? walk.last
                                                                                     : walk.position[index];
    }
    // The first live pair at or after a position of the walk (null past the end); false when
    // more than kWalkDeadRun deleted places lie before it: the caller makes the nodes then,
    // which drop deleted entries for good, so repeated walks over them cost nothing.
    static constexpr size_t kWalkDeadRun = 32;
    bool WalkFrom(size_t position, CDS_MapPair** found) const;
    void MakeNodes();

    // Makes the nodes of a pairs array and links the pending nodes into their buckets (a
    // no-op when neither is needed).
    void Settle() const
    {
        if (m_pending.first != nullptr || m_pairs != nullptr) [[unlikely]]
            const_cast<CDS_Map*>(this)->SettleSlow();
    }
    void SettleSlow();
    void LinkPending();
    void LinkNode(SNode* node);
    void EnsureHash(SNode* node);
    // A new node holding copies of key and value; hash is used when known.
    void Append(const RValue& key, const RValue& value, uint32_t hash, bool hashKnown);
    // Registers a new node and links it into its bucket, or onto the pending list.
    void Place(SNode* node);
    // The node a key finds: through the dense array when it may answer, else as the bucket
    // walk does (hash computed here). With `hash`: the hash and whether it was computed, as
    // Append takes them.
    SNode* Lookup(const RValue& key, uint32_t* hash = nullptr, bool* hashKnown = nullptr);
    SNode* FindNode(const RValue& key, uint32_t hash);
    // The first node of equal hash in bucket order, null when none.
    SNode* FirstWithHash(uint32_t hash) const;
    bool HoldsMarkedValues() const;
    void FreeNodes(bool destroyNested);
    void Unlink(SNode* node);
    // The list a node of that hash joins: its bucket, or the small map's single list.
    SBucket& ChainFor(uint32_t hash) { return m_buckets ? m_buckets[hash & uint32_t(m_mask)] : m_small; }
    // Small map: links a node after the last node of a bucket not above its own.
    void SmallInsert(SNode* node);
    // Moves a small map's nodes into a new bucket array; false (still small) without memory.
    bool MakeBuckets();
    // Index upkeep: build it once the map passes a few entries, add an appended node (the last
    // of its hash), drop a removed one, grow the table.
    void BuildIndex();
    void IndexAppend(SNode* node);
    void IndexRemove(SNode* node);
    bool GrowIndex();
    SIndexEntry* IndexSlot(uint32_t hash) const;

    int32_t m_sparseKeys = 0; // live kNodeSparse nodes (all counted in m_otherKeys too)
    SIndexEntry* m_index = nullptr; // null while the map is small (or the index failed to grow)
    uint32_t m_indexMask = 0;       // index slots - 1
    uint32_t m_indexUsed = 0;       // distinct hashes in the index
    SBucket m_pending = {nullptr, nullptr};
    SNode** m_dense = nullptr; // by key number; null entries: no key there
    uint32_t m_denseSize = 0;
    int32_t m_otherKeys = 0; // live nodes that have no place of their own in m_dense
    int32_t m_heldNodes = 0; // live nodes for which Holds is true
    bool m_nodes = false;    // entries live in nodes (m_pairs is null)
    uint8_t m_densifyAfter = 0; // Densify tries again at 2^this entries
    // The pairs array and what goes with it, while m_nodes is false (null: none yet). Apart
    // from the map, which stays within its memory pool's 128-byte blocks.
    struct SPairs
    {
        CDS_MapPair* at = nullptr; // by key number
        uint32_t size = 0;         // places
        uint32_t end = 0;          // one past the highest key number added
        bool zero = false;         // place 0 holds a key
        bool reserved = false;     // `at` is reserved address space (OsMemory_Reserve)
        SWalk* walk = nullptr;     // made on demand while the pairs array serves walks
    };
    SPairs* m_pairs = nullptr;
    SChunk* m_chunks = nullptr; // newest first
    SNode* m_freeNodes = nullptr; // linked through next
};
// Games make maps by the hundred thousand (json_decode of a big document): each takes one
// 128-byte block of the memory manager's pools.
static_assert(sizeof(CDS_Map) <= 128);
