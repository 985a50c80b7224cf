// rollback_reference_walker.cpp: see rollback_reference_walker.h.
#include "rollback/rollback_reference_walker.h"

#include "platform/console.h"
#include "rollback/rollback_serialize.h"
#include "room/instance.h"
#include "value/object.h"
#include "value/ref_array.h"
#include "vm/variable_ids.h"

// Finds references that a state would lose by walking the variables of persistent saved instances
// depth first, with a console warning for a reference whose id is not among the saved ones. The
// constructor turns the saved instances into a set of ids; WalkInstance, WalkVariables and
// WalkValue then recurse through property maps, arrays and structs. m_visited lasts for the
// walker's whole life, so an array shared by two instances is reported under the first variable
// that reaches it.
RollbackReferenceWalker::RollbackReferenceWalker(const std::vector<CInstance*>& instances)
{
    for (CInstance* instance : instances)
        m_savedIds.insert(instance->m_id);
}

void RollbackReferenceWalker::WalkInstance(CInstance* instance)
{
    WalkVariables(instance, instance->m_properties);
}

void RollbackReferenceWalker::WalkVariables(CInstance* current, const CPropertyMap* map)
{
    if (map == nullptr) return;
    auto* entries = const_cast<CPropertyMap*>(map);
    for (int slot = 0; slot < entries->Capacity(); ++slot) {
        if (!entries->IsUsed(slot)) continue;
        const auto& element = entries->Slot(slot);
        if (!RValue_IsUnset(*element.value)) WalkValue(current, element.key, *element.value);
    }
}

void RollbackReferenceWalker::WalkValue(CInstance* current, int32_t variableId, const RValue& value)
{
    switch (RValue_Kind(value)) {
    case VALUE_ARRAY: {
        RefDynamicArrayOfRValue* array = value.arr;
        // A value turned back by the depth limit is not marked as visited, so a shorter path to it
        // can still walk it.
        if (array == nullptr || IsVisited(current, array) || m_nesting >= kMaxValueNesting) return;
        m_visited.insert(array);
        ++m_nesting;
        // Elements are reported under the variable that holds the array; the members of a struct
        // go by their own names.
        for (int32_t i = 0; i < array->m_length; ++i)
            WalkValue(current, variableId, array->m_items[i]);
        --m_nesting;
        return;
    }
    case VALUE_OBJECT: {
        KVObjectBase* object = value.obj;
        // Instances are not entered: the writer stores them by id, without their variables.
        if (object == nullptr || object->m_objectKind == OBJECT_KIND_INSTANCE || IsVisited(current, object) ||
            m_nesting >= kMaxValueNesting)
            return;
        m_visited.insert(object);
        ++m_nesting;
        WalkVariables(current, object->m_properties);
        --m_nesting;
        return;
    }
    case VALUE_REF:
        // The id is the low 32 bits, cut out just as RollbackSerializer::WriteValue does it, so
        // both look up the same number.
        if (m_savedIds.count(int32_t(uint32_t(uint64_t(value.v64)))) != 0) return;
        g_DebugConsole->Output(
            "Warning! Object referenced in variable '%s' does not exist in the current room. "
            "Likely caused by creating the object in a different room. This reference will be "
            "replaced with 'undefined' in Rollback state.\n",
            Variable_GetName(variableId));
        return;
    default:
        return;
    }
}

bool RollbackReferenceWalker::IsVisited(CInstance* current, KVObjectBase* object) const
{
    return object == current || m_visited.count(object) != 0;
}

void Rollback_WalkPersistentReferences()
{
    const std::vector<CInstance*> saved = Rollback_CollectSavedInstances();
    RollbackReferenceWalker walker(saved);
    for (CInstance* instance : saved)
        if ((instance->m_instanceFlags & INSTF_PERSISTENT) != 0) walker.WalkInstance(instance);
}
