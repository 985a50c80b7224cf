// sequence_lifecycle.cpp: the calls other subsystems make into the sequence manager by id;
// see sequence_lifecycle.h.
#include "sequence/sequence_lifecycle.h"

#include "sequence/sequence.h"
#include "sequence/sequence_instance.h"
#include "sequence/sequence_manager.h"
#include "value/gc.h"

// Lets callers work with sequence instances by id instead of by pointer, turning each id into an
// instance through the manager's table. Creation fills in a new instance and hands back its slot
// number; destruction runs the clean-up script first and removes the instance afterwards.
void SequenceManager_PerformRoomEvent(CRoom* room, int32_t type, int32_t number)
{
    g_SequenceManager.PerformRoomEvent(room, type, number);
}

void SequenceManager_PerformInstanceEvent(int32_t id, int32_t type, int32_t number)
{
    g_SequenceManager.PerformInstanceEvent(g_SequenceManager.GetInstance(id), type, number);
}

int32_t SequenceManager_CreateLayerInstance(int32_t sequenceIndex, float headPosition, float speedScale)
{
    CSequenceInstance* instance = g_SequenceManager.CreateInstance();
    if (instance == nullptr) return -1;
    instance->m_sequence = sequenceIndex;
    instance->m_headPosition = headPosition;
    if (CSequence* sequence = g_SequenceManager.GetSequence(sequenceIndex)) {
        // The instance stores only an index, but its marking reaches the sequence through it, so
        // the collector is told of the link.
        GC_WriteBarrier(instance, sequence);
        instance->m_speedScale = speedScale;
    }
    return instance->m_id;
}

void SequenceManager_DestroyInstance(int32_t id)
{
    CSequenceInstance* instance = g_SequenceManager.GetInstance(id);
    if (instance == nullptr) return;
    // Runs while the id still resolves, so the script can use its own instance.
    g_SequenceManager.PerformInstanceEvent(instance, 12, 0);
    // The clean-up script may have destroyed it already.
    if (g_SequenceManager.GetInstance(id) == instance) g_SequenceManager.DestroyInstance(instance);
}
