// rollback_state_diff.h: the comparison of two rollback states that the sync test asks for
// when a re-simulated frame's checksum differs from the first run's. Both states are read
// into detached instances and every difference is printed to the debug console, field by
// field and variable by variable, down through arrays, structs and methods. The first state
// is the base ("orig"), the second the re-simulation ("rollback"); every message prints the
// base value first. A debugging aid: it changes no game state.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

#include "value/property_storage.h"
#include "value/rvalue.h"

class KVObjectBase;
class RefDynamicArrayOfRValue;

class RollbackStateDiff
{
  public:
    // `index` is the instance's record index, `name` its base object's name, `label` the
    // place of the difference ("varMap.score[2]").
    void DiffVariables(int32_t index, const char* name, const std::string& label, const CPropertyMap* base,
                       const CPropertyMap* rollback);
    void DiffValues(int32_t index, const char* name, const std::string& label, const RValue* base,
                    const RValue* rollback);
    void DiffObjects(int32_t index, const char* name, const std::string& label, KVObjectBase* base,
                     KVObjectBase* rollback);
    void DiffArrays(int32_t index, const char* name, const std::string& label, RefDynamicArrayOfRValue* base,
                    RefDynamicArrayOfRValue* rollback);

  private:
    // As DiffValues, with the slots the structure check keys on given apart from the values.
    void DiffValuesAt(int32_t index, const char* name, const std::string& label, const RValue* base,
                      const RValue* rollback, const void* baseSlot, const void* rollbackSlot);
    void DiffMethodSelves(int32_t index, const char* name, const std::string& label, KVObjectBase* base,
                          KVObjectBase* rollback);

    std::unordered_set<const void*> m_compared; // value slots already compared, both sides
    int32_t m_nesting = 0;
};

// Prints the differences between the two states (each a whole state buffer with its length).
void Rollback_DiffStates(RollbackStateDiff* context, const uint8_t* base, int32_t baseLength,
                         const uint8_t* rollback, int32_t rollbackLength);
