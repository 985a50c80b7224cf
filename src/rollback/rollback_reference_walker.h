// rollback_reference_walker.h: warns about instance references that a state would write as
// undefined. Persistent managed instances carry their variables from room to room, so they
// hold the references to instances of an earlier room; the walker follows their variables
// through arrays and structs and names each variable whose reference no state would keep.
// It changes nothing. Each array and struct is walked once, so shared and cyclic data end.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "value/property_storage.h"
#include "value/rvalue.h"

class CInstance;
class KVObjectBase;

class RollbackReferenceWalker
{
  public:
    // Over the instances a state would save now.
    explicit RollbackReferenceWalker(const std::vector<CInstance*>& instances);

    void WalkInstance(CInstance* instance);
    void WalkVariables(CInstance* current, const CPropertyMap* map);
    void WalkValue(CInstance* current, int32_t variableId, const RValue& value);
    bool IsVisited(CInstance* current, KVObjectBase* object) const;

  private:
    std::unordered_set<const KVObjectBase*> m_visited;
    std::unordered_set<int32_t> m_savedIds;
    int32_t m_nesting = 0;
};

// The check of the room's persistent managed instances, run when a session's game starts
// and after every synchronised room change.
void Rollback_WalkPersistentReferences();
