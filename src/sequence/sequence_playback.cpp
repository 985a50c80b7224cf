// sequence_playback.cpp: the per-step update of every sequence instance of the room: the head
// moves by the sequence's speed and wraps by its playback mode, the tracks are evaluated
// from the element's transform, the crossed message and moment keyframes are queued, and at
// the end the messages are delivered and the moments run.
#include <cmath>

#include "audio/audio_core.h"
#include "platform/matrix.h"
#include "platform/timing.h"
#include "room/layer.h"
#include "room/layer_store.h"
#include "room/room.h"
#include "runtime/run_state.h"
#include "sequence/sequence.h"
#include "sequence/sequence_events.h"
#include "sequence/sequence_instance.h"
#include "sequence/sequence_lifecycle.h"
#include "sequence/sequence_manager.h"
#include "sequence/track_eval.h"
#include "sequence/track_path.h"

namespace {

void SetIdentity(Matrix& m)
{
    for (int i = 0; i < 16; ++i)
        m.m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// The transform of the element on its layer, with the sequence's origin.
Matrix RootMatrix(const CSequence* sequence, const CLayerSequenceElement* element)
{
    Matrix root;
    SetIdentity(root);
    const CLayer* layer = element->m_pLayer;
    const float xoffset = layer != nullptr ? layer->m_xoffset : 0.0f;
    const float yoffset = layer != nullptr ? layer->m_yoffset : 0.0f;
    if (sequence->m_xorigin != 0.0f || sequence->m_yorigin != 0.0f || element->m_x != 0.0f ||
        element->m_y != 0.0f || element->m_angle != 0.0f || xoffset != 0.0f || yoffset != 0.0f ||
        element->m_scaleX != 1.0f || element->m_scaleY != 1.0f)
        Sequence_BuildLocalMatrix(root, xoffset + element->m_x, yoffset + element->m_y, element->m_scaleX,
                                  element->m_scaleY, element->m_angle, sequence->m_xorigin,
                                  sequence->m_yorigin);
    return root;
}

// The instance stays alive while it is updated, also when a script error leaves the update.
class CUpdatingScope
{
  public:
    explicit CUpdatingScope(CSequenceInstance* instance) { Sequence_SetUpdating(instance); }
    ~CUpdatingScope() { Sequence_SetUpdating(nullptr); }
    CUpdatingScope(const CUpdatingScope&) = delete;
    CUpdatingScope& operator=(const CUpdatingScope&) = delete;
};

void UpdateInstance(CRoom* room, CSequenceInstance* instance, CLayerSequenceElement* element, double fps)
{
    instance->m_wrapped = false;
    if (!instance->m_setUp) {
        if (CSequence* sequence = g_SequenceManager.GetSequence(instance->m_sequence)) {
            CTrackPathScope onPath(sequence);
            const int32_t elementId = element->m_id;
            const int32_t layerId = element->m_pLayer != nullptr ? element->m_pLayer->m_id : -1;
            instance->SyncInstances(sequence->m_firstTrack, -1, -1, layerId);
            instance->SyncAudio(sequence->m_firstTrack);
            // The create events of the driven instances may have destroyed the element.
            element = static_cast<CLayerSequenceElement*>(Layer_FindElement(room, elementId, nullptr));
            if (element == nullptr || element->m_type != LAYER_ELEMENT_SEQUENCE ||
                element->m_instanceIndex != instance->m_id)
                return;
        }
        instance->m_setUp = true;
    }
    CSequence* sequence = g_SequenceManager.GetSequence(instance->m_sequence);
    if (sequence == nullptr) return;
    CTrackPathScope onPath(sequence);
    instance->m_previousHeadPosition = instance->m_headPosition;
    if (!instance->m_paused && !instance->m_finished) {
        double step = sequence->m_playbackSpeed;
        if (sequence->m_playbackSpeedType == 0) step /= fps;
        instance->m_headPosition =
            instance->m_speedScale * instance->m_headDirection * float(step) + instance->m_headPosition;
    }
    bool finished = false, wrapped = false;
    CSequence::WrapHeadPosition(sequence, instance->m_headPosition, instance->m_headDirection, finished,
                                wrapped);
    instance->m_wrapped = wrapped;
    Matrix world = RootMatrix(sequence, element);
    instance->EvaluateTracks(element, sequence, &instance->m_activeTracks, instance, world, nullptr,
                             sequence->m_firstTrack, instance->m_headPosition,
                             instance->m_previousHeadPosition, instance->m_headDirection, false);
    if (!instance->m_paused && !instance->m_finished) {
        instance->QueueMessageEvents(sequence, element->m_id, fps);
        instance->QueueMoments(sequence, fps);
    }
    if (finished) {
        instance->SetInstancesDriven(false);
        for (int i = 0; i < instance->m_audioStates.Capacity(); ++i) {
            if (!instance->m_audioStates.IsUsed(i)) continue;
            SSequenceAudioState& state = instance->m_audioStates.ValueAt(i);
            if (state.voice != -1) Audio_StopSound(state.voice);
            state.voice = -1;
        }
    }
    instance->m_finished = finished;
    element->m_overrides = 0;
}

} // namespace

void Sequence_UpdateAll()
{
    CRoom* room = g_Run.currentRoom;
    if (room == nullptr) return;
    Sequence_ClearPending();
    const double fps = g_GameTimer.GetFPS();
    // By position with the current count: scripts run inside (create events of driven
    // instances) may add or remove sequence elements.
    for (size_t i = 0; i < room->m_sequenceElementIds.size(); ++i) {
        auto* element = static_cast<CLayerSequenceElement*>(
            Layer_FindElement(room, room->m_sequenceElementIds[i], nullptr));
        if (element == nullptr || element->m_type != LAYER_ELEMENT_SEQUENCE) continue;
        CSequenceInstance* instance = g_SequenceManager.GetInstance(element->m_instanceIndex);
        if (instance == nullptr) continue;
        if (element->m_overrides == 0 && (instance->m_finished || (instance->m_paused && instance->m_setUp)))
            continue;
        CUpdatingScope updating(instance);
        UpdateInstance(room, instance, element, fps);
    }
    Sequence_DispatchMessageEvents();
    Sequence_RunMoments();
}
