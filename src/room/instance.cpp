// instance.cpp: see instance.h. Ids are found through one hash over every instance that
// exists, live or not.
#include "room/instance.h"

#include <algorithm>
#include <unordered_map>

#include "runtime/game_step.h"

namespace {

std::unordered_map<int32_t, CInstance*>& IdHash()
{
    static auto* hash = new std::unordered_map<int32_t, CInstance*>();
    return *hash;
}

} // namespace

CInstance::CInstance(int32_t id, int32_t objectIndex)
    : KVObjectBase(0, VALUE_UNSET), m_id(id), m_objectIndex(objectIndex), m_passStamp(g_EventPassCounter)
{
    std::fill(std::begin(m_alarms), std::end(m_alarms), -1);
    JoinCollector();
    m_objectKind = OBJECT_KIND_INSTANCE;
    IdHash()[id] = this;
}

CInstance::~CInstance()
{
    auto found = IdHash().find(m_id);
    if (found != IdHash().end() && found->second == this) IdHash().erase(found);
}

void CInstance::Free(bool keepSmallMap)
{
    KVObjectBase::Free(keepSmallMap);
    delete this;
}

int32_t CInstance::GetAlarm(int32_t index) const
{
    return uint32_t(index) < uint32_t(kAlarmCount) ? m_alarms[index] : -1;
}

void CInstance::SetAlarm(int32_t index, int32_t value)
{
    if (uint32_t(index) < uint32_t(kAlarmCount)) m_alarms[index] = value;
}

CInstance* Instance_Find(int32_t id)
{
    auto found = IdHash().find(id);
    return found == IdHash().end() ? nullptr : found->second;
}
