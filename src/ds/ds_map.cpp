// ds_map.cpp: map lookup, insertion, replacement, deletion, iteration and copies.
#include "ds/ds_map.h"

#include "ds/ds_pool.h"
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

} // namespace

CDS_Map::CDS_Map(int32_t bucketCount)
{
    if (bucketCount <= 0) bucketCount = 256;
    m_buckets = static_cast<SBucket*>(
        MemoryManager::Alloc(sizeof(SBucket) * size_t(bucketCount), __FILE__, __LINE__, true));
    if (m_buckets == nullptr) {
        bucketCount = 256;
        m_buckets =
            static_cast<SBucket*>(MemoryManager::Alloc(sizeof(SBucket) * 256, __FILE__, __LINE__, true));
    }
    // A count that is not a power of two leaves the buckets outside the mask unused; the
    // mask never indexes past the array.
    m_mask = bucketCount - 1;
}

CDS_Map::~CDS_Map()
{
    Clear();
    MemoryManager::Free(m_buckets);
}

CDS_Map::SNode* CDS_Map::FindNode(const RValue& key, uint32_t hash) const
{
    for (SNode* node = m_buckets[hash & uint32_t(m_mask)].first; node != nullptr; node = node->next)
        if (node->hash == hash && RValue_Compare(node->pair.key, key, g_DsPrecision, false) == 0) return node;
    return nullptr;
}

CDS_MapPair* CDS_Map::Find(const RValue& key)
{
    SNode* node = FindNode(key, DsValue_Hash(key));
    return node != nullptr ? &node->pair : nullptr;
}

void CDS_Map::AppendPair(uint32_t hash, const RValue& key, const RValue& value)
{
    auto* node = static_cast<SNode*>(MemoryManager::Alloc(sizeof(SNode), __FILE__, __LINE__, true));
    if (node == nullptr) Ds_OutOfMemory(sizeof(SNode));
    node->pair.key = RValue_MakeUndefined();
    node->pair.value = RValue_MakeUndefined();
    {
        DsOwnerBracket owner(m_proxy);
        CopyWhole(&node->pair.key, key);
        CopyWhole(&node->pair.value, value);
    }
    node->hash = hash;
    SBucket& bucket = m_buckets[hash & uint32_t(m_mask)];
    node->prev = bucket.last;
    node->next = nullptr;
    (bucket.last != nullptr ? bucket.last->next : bucket.first) = node;
    bucket.last = node;
    ++m_count;
}

bool CDS_Map::Add(const RValue& key, const RValue& value)
{
    uint32_t hash = DsValue_Hash(key);
    if (FindNode(key, hash) != nullptr) return false;
    DsProxy_EnsureFor(&m_proxy, DS_KIND_MAP, this, key, value);
    AppendPair(hash, key, value);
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
    uint32_t hash = DsValue_Hash(key);
    SNode* node = FindNode(key, hash);
    if (node == nullptr) {
        if (oldValue != nullptr) CopyWhole(oldValue, value);
        AppendPair(hash, key, value);
        return;
    }
    if (oldValue != nullptr) CopyWhole(oldValue, node->pair.value);
    DsOwnerBracket owner(m_proxy);
    CopyWhole(&node->pair.key, key); // the last key written wins, with its own kind
    CopyWhole(&node->pair.value, value);
}

bool CDS_Map::Replace(const RValue& key, const RValue& value)
{
    uint32_t hash = DsValue_Hash(key);
    SNode* node = FindNode(key, hash);
    if (node == nullptr) {
        DsProxy_EnsureFor(&m_proxy, DS_KIND_MAP, this, key, value);
        AppendPair(hash, key, value);
        return false;
    }
    DsProxy_EnsureFor(&m_proxy, DS_KIND_MAP, this, value);
    DsOwnerBracket owner(m_proxy);
    CopyWhole(&node->pair.value, value);
    return true;
}

void CDS_Map::Delete(const RValue& key)
{
    uint32_t hash = DsValue_Hash(key);
    SNode* node = FindNode(key, hash);
    if (node == nullptr) return;
    SBucket& bucket = m_buckets[hash & uint32_t(m_mask)];
    (node->prev != nullptr ? node->prev->next : bucket.first) = node->next;
    (node->next != nullptr ? node->next->prev : bucket.last) = node->prev;
    RValue_Free(&node->pair.key);
    RValue_Free(&node->pair.value);
    MemoryManager::Free(node);
    --m_count;
}

CDS_Map::SNode* CDS_Map::FirstNode() const
{
    for (int32_t b = 0; b <= m_mask; ++b)
        if (m_buckets[b].first != nullptr) return m_buckets[b].first;
    return nullptr;
}

CDS_Map::SNode* CDS_Map::NextNode(const SNode* node) const
{
    if (node->next != nullptr) return node->next;
    for (int32_t b = int32_t(node->hash & uint32_t(m_mask)) + 1; b <= m_mask; ++b)
        if (m_buckets[b].first != nullptr) return m_buckets[b].first;
    return nullptr;
}

CDS_MapPair* CDS_Map::FindFirst() const
{
    SNode* node = FirstNode();
    return node != nullptr ? &node->pair : nullptr;
}

CDS_MapPair* CDS_Map::FindLast() const
{
    for (int32_t b = m_mask; b >= 0; --b)
        if (m_buckets[b].last != nullptr) return &m_buckets[b].last->pair;
    return nullptr;
}

CDS_MapPair* CDS_Map::FindNext(const RValue& key) const
{
    uint32_t hash = DsValue_Hash(key);
    for (SNode* node = FirstNode(); node != nullptr; node = NextNode(node)) {
        if (RValue_Compare(key, node->pair.key, g_DsPrecision, false) == 0 &&
            DsValue_Hash(node->pair.key) == hash) {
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

void CDS_Map::FreeNodes(bool destroyNested)
{
    for (int32_t b = 0; b <= m_mask; ++b) {
        SNode* node = m_buckets[b].first;
        m_buckets[b].first = m_buckets[b].last = nullptr;
        while (node != nullptr) {
            SNode* next = node->next;
            if (destroyNested) Ds_DestroyNested(node->pair.value);
            RValue_Free(&node->pair.key);
            RValue_Free(&node->pair.value);
            MemoryManager::Free(node);
            node = next;
        }
    }
    m_count = 0;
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
