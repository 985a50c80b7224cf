// instance.cpp: see instance.h. Ids are found through one hash over every instance that
// exists, live or not.
#include "room/instance.h"

#include <unordered_map>

namespace {

std::unordered_map<int32_t, CInstance*>& IdHash()
{
    static auto* hash = new std::unordered_map<int32_t, CInstance*>();
    return *hash;
}

} // namespace

CInstance::CInstance(int32_t id, int32_t objectIndex)
    : KVObjectBase(0, VALUE_UNSET), m_id(id), m_objectIndex(objectIndex)
{
    JoinCollector();
    m_objectKind = OBJECT_KIND_INSTANCE;
    IdHash()[id] = this;
}

CInstance::~CInstance()
{
    auto found = IdHash().find(m_id);
    if (found != IdHash().end() && found->second == this)
        IdHash().erase(found);
}

void CInstance::Free(bool keepSmallMap)
{
    KVObjectBase::Free(keepSmallMap);
    delete this;
}

CInstance* Instance_Find(int32_t id)
{
    auto found = IdHash().find(id);
    return found == IdHash().end() ? nullptr : found->second;
}
