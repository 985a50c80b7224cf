// sequence_element_builtins.cpp: see sequence_element_builtins.h. Every handler sets its
// initial result, checks its count and acts on the target room. An element that is missing
// or of another kind, or one without a sequence instance, leaves the initial result; only the
// transform setters say so on the console.
#include "room/sequence_element_builtins.h"

#include "platform/console.h"
#include "room/layer.h"
#include "room/layer_builtins.h"
#include "room/layer_element_lookup.h"
#include "room/layer_manager.h"
#include "room/layer_store.h"
#include "room/room.h"
#include "runtime/run_state.h"
#include "sequence/sequence.h"
#include "sequence/sequence_instance.h"
#include "sequence/sequence_manager.h"
#include "sequence/sequence_value.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"


namespace {

using E = CLayerSequenceElement;

// Passed to PerformInstanceEvent as the event number when layer_sequence_destroy takes an element
// down.
constexpr int32_t kEventDestroy = 1;
// Bits that the transform setters put into the element's m_overrides. The x and y setters share
// one bit, and so do the two scale setters, so writing one axis marks the pair as overridden, with
// the other axis at whatever value the element holds.
constexpr uint32_t kOverridePosition = 0x4000, kOverrideRotation = 0x100, kOverrideScale = 0x8000;

// The lookup is told which kind to accept, and a miss comes back as null, which the cast keeps as
// null. Callers must test the result before use.
CLayerSequenceElement* ElementArgument(RValue* args)
{
    return static_cast<CLayerSequenceElement*>(LayerElement_FromArgument(args, 0, LAYER_ELEMENT_SEQUENCE));
}

// The sequence instance that plays the element named by argument 1; null when none.
CSequenceInstance* InstanceArgument(RValue* args)
{
    const CLayerSequenceElement* e = ElementArgument(args);
    // There are two ways to get null here: no such element, or an element whose m_instanceIndex
    // names no live instance. A caller that gets null cannot tell which, and the handlers below
    // treat both alike.
    return e != nullptr ? g_SequenceManager.GetInstance(e->m_instanceIndex) : nullptr;
}

// Arguments are layer, x, y and sequence. The script gets back what Layer_AddElement returns, or
// -1 when the count, the layer or the sequence is wrong.
void F_LayerSequenceCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 4)) return;
    CRoom* room = Layer_GetTargetRoom();
    CLayer* layer = Layer_FromArgument(room, args, 0);
    if (layer == nullptr) {
        KVError("layer_sequence_create() - could not find specified layer in current room");
        return;
    }
    // Both lookups come before the element is made, so a bad layer or sequence returns with no
    // half-filled element to give back.
    const CSequence* sequence = Sequence_FromValue(args, 3);
    if (sequence == nullptr) {
        KVError("layer_sequence_create() - couldn't find specified sequence\n");
        return;
    }
    CLayerSequenceElement* element = Layer_NewSequenceElement();
    element->m_x = float(KVGetReal(args, 1));
    element->m_y = float(KVGetReal(args, 2));
    // The element keeps the sequence's id, not a pointer to it. This is the number
    // sequence_instance_exists later compares with its argument.
    element->m_sequenceIndex = sequence->m_id;
    // The target room need not be the one being played, so the last argument tells
    // Layer_AddElement whether it is.
    result = RValue_MakeReal(Layer_AddElement(room, layer, element, room == g_Run.currentRoom));
}

// The destroy script runs while the element still stands; the removal runs the clean-up
// script and destroys the instance. Whatever the destroy script did, the element is looked
// up again by id.
void F_LayerSequenceDestroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The result stays -1 on every path, a successful removal included, so scripts cannot read
    // success from it.
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 1)) return;
    // Kept as a number because the destroy script may itself remove the element; after the event
    // neither the element pointer nor the instance pointer may be used again.
    const int32_t id = KVGetInt32(args, 0);
    CRoom* room = Layer_GetTargetRoom();
    if (room == nullptr) return;
    const CLayerElementBase* e = Layer_FindElement(room, id, nullptr);
    // The kind test guards the cast and the destroy event only. The removal below stands outside
    // it, so an id of another kind of element skips the event but still goes to
    // Layer_DestroyElement.
    if (e != nullptr && e->m_type == LAYER_ELEMENT_SEQUENCE) {
        const int32_t instanceId = static_cast<const CLayerSequenceElement*>(e)->m_instanceIndex;
        if (CSequenceInstance* instance = g_SequenceManager.GetInstance(instanceId))
            g_SequenceManager.PerformInstanceEvent(instance, kEventDestroy, 0);
    }
    Layer_DestroyElement(room, id, true, false);
}

// Takes a layer and an element id. A miss reads as 0 here, not the -1 that most handlers use, so
// the answer can be tested as a truth value.
void F_LayerSequenceExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(0);
    if (!KVCheckArgCount(argc, 2)) return;
    const CLayer* layer = Layer_FromArgument(Layer_GetTargetRoom(), args, 0);
    if (layer == nullptr) return;
    // The search is given the layer, not the room, so an element with this id on another layer
    // does not count.
    result = RValue_MakeReal(LayerElement_FirstWithIdIs(layer, KVGetInt32(args, 1), LAYER_ELEMENT_SEQUENCE));
}

// One body for the five transform setters: Field picks the member and Override its bit at compile
// time. The name is needed only for the console message. The result is -1 on success as well as on
// a miss.
template <float E::*Field, uint32_t Override>
void F_SetTransform(const char* name, RValue& result, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 2)) return;
    CLayerSequenceElement* e = ElementArgument(args);
    if (e == nullptr) {
        g_DebugConsole->Output("%s() - invalid sequence element specified", name);
        return;
    }
    e->*Field = KVGetFloat(args, 1);
    // Or-ed in, so overrides set earlier stay: a call of layer_sequence_x followed by
    // layer_sequence_angle adds 0x4000 | 0x100 = 0x4100. Nothing in these handlers clears a bit
    // again.
    e->m_overrides |= Override;
}

// F_SetTransform takes a name and so lacks the signature that Function_Add is given. Each use of
// the macro makes a plain handler that supplies the literal name, the member and the bit.
#define SEQUENCE_SETTER(fn, name, field, bit)                                                            \
    void fn(RValue& result, CInstance*, CInstance*, int argc, RValue* args)                             \
    {                                                                                                    \
        F_SetTransform<&E::field, bit>(name, result, argc, args);                                        \
    }
SEQUENCE_SETTER(F_LayerSequenceX, "layer_sequence_x", m_x, kOverridePosition)
SEQUENCE_SETTER(F_LayerSequenceY, "layer_sequence_y", m_y, kOverridePosition)
SEQUENCE_SETTER(F_LayerSequenceAngle, "layer_sequence_angle", m_angle, kOverrideRotation)
SEQUENCE_SETTER(F_LayerSequenceXScale, "layer_sequence_xscale", m_scaleX, kOverrideScale)
SEQUENCE_SETTER(F_LayerSequenceYScale, "layer_sequence_yscale", m_scaleY, kOverrideScale)
#undef SEQUENCE_SETTER

template <float E::*Field> void F_GetTransform(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 1)) return;
    // Reads the element, not the instance, so the transform can be read even while nothing plays
    // the element. A miss gives -1, which looks the same as a member that really holds -1.
    if (const CLayerSequenceElement* e = ElementArgument(args)) result = RValue_MakeReal(e->*Field);
}

// Head and previous head move together, so that the jump crosses no moment or message.
void F_LayerSequenceHeadpos(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 2)) return;
    CSequenceInstance* instance = InstanceArgument(args);
    if (instance == nullptr) return;
    float position = KVGetFloat(args, 1);
    // Written as a negated test so that NaN, for which every comparison is false, also ends up at
    // 0 and never reaches the instance.
    if (!(position > 0.0f)) position = 0.0f;
    // With a length of 60, an argument of 75 is stored as 60, -5 as 0 and 12.5 as it is. If the
    // sequence is no longer found there is no upper bound to apply, and only the lower one holds.
    if (const CSequence* sequence = g_SequenceManager.GetSequence(instance->m_sequence))
        if (!(position < sequence->m_length)) position = sequence->m_length;
    instance->m_headPosition = position;
    instance->m_previousHeadPosition = position;
}

void F_LayerSequenceHeaddir(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 2)) return;
    CSequenceInstance* instance = InstanceArgument(args);
    if (instance == nullptr) return;
    const float direction = KVGetFloat(args, 1);
    // Only the sign counts: 2.5 stores 1 and -0.1 stores -1. Zero and NaN match neither branch and
    // leave the direction as it was. The rate is set apart from this, in m_speedScale.
    if (direction > 0.0f)
        instance->m_headDirection = 1.0f;
    else if (direction < 0.0f)
        instance->m_headDirection = -1.0f;
}

void F_LayerSequencePause(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 1)) return;
    // The result is -1 whether or not there was an instance to pause.
    if (CSequenceInstance* instance = InstanceArgument(args)) instance->Pause();
}

// A finished instance starts again from the end it plays away from.
void F_LayerSequencePlay(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 1)) return;
    CSequenceInstance* instance = InstanceArgument(args);
    if (instance == nullptr) return;
    instance->Play();
    // For an instance that has not finished, this handler does nothing beyond Play(), so a paused
    // one is not sent back to its start.
    if (!instance->m_finished) return;
    // Playing backwards starts one frame before the end: a length of 60 puts the head at 59. If
    // the sequence is not found the head stays where it is, but the finished flag is still cleared
    // below.
    if (instance->m_headDirection < 0.0f) {
        if (const CSequence* sequence = g_SequenceManager.GetSequence(instance->m_sequence)) {
            instance->m_headPosition = sequence->m_length - 1.0f;
            instance->m_previousHeadPosition = instance->m_headPosition;
        }
    } else {
        instance->m_headPosition = 0.0f;
        instance->m_previousHeadPosition = 0.0f;
    }
    instance->m_finished = false;
}

void F_LayerSequenceSpeedscale(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 2)) return;
    // Stored as given, with no clamp: zero and negative scales reach the instance unchanged.
    if (CSequenceInstance* instance = InstanceArgument(args)) instance->m_speedScale = KVGetFloat(args, 1);
}

// Initial is the answer when there is no element or no instance. It is a parameter because the
// getters differ: the head direction falls back to 1, the head position and speed scale to -1.
template <float CSequenceInstance::*Field, int Initial>
void F_GetInstanceFloat(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(Initial);
    if (!KVCheckArgCount(argc, 1)) return;
    if (const CSequenceInstance* instance = InstanceArgument(args)) result = RValue_MakeReal(instance->*Field);
}

template <bool CSequenceInstance::*Field>
void F_GetInstanceFlag(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 1)) return;
    // Three answers are possible: 1 or 0 for the flag, and -1 when no instance plays the element.
    if (const CSequenceInstance* instance = InstanceArgument(args))
        result = RValue_MakeReal(instance->*Field ? 1 : 0);
}

void F_LayerSequenceGetLength(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 1)) return;
    // The length belongs to the sequence, not to the instance, so a second lookup must succeed
    // too; if either misses, the answer stays -1.
    if (const CSequenceInstance* instance = InstanceArgument(args))
        if (const CSequence* sequence = g_SequenceManager.GetSequence(instance->m_sequence))
            result = RValue_MakeReal(sequence->m_length);
}

void F_LayerSequenceGetSequence(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 1)) return;
    // Gives the sequence object itself, not its id, so a script gets either an object or the real
    // -1.
    if (const CSequenceInstance* instance = InstanceArgument(args))
        if (CSequence* sequence = g_SequenceManager.GetSequence(instance->m_sequence))
            result = RValue_MakeObject(sequence);
}

void F_LayerSequenceGetInstance(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 1)) return;
    // As with the sequence getter, the answer is an object on success and the real -1 on a miss.
    if (CSequenceInstance* instance = InstanceArgument(args)) result = RValue_MakeObject(instance);
}

// Only elements with an instance are listed, so a room that never ran has none.
void F_SequenceInstanceExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeBool(false);
    if (!KVCheckArgCount(argc, 1)) return;
    // The argument is read as a plain sequence index and compared with the elements'
    // m_sequenceIndex; it is not a sequence instance, in spite of the built-in's name.
    const int32_t sequence = KVGetInt32(args, 0);
    CRoom* room = Layer_GetTargetRoom();
    if (room == nullptr) return;
    for (const int32_t id : room->m_sequenceElementIds) {
        // The list holds ids, so each one is looked up again, and one that no longer finds a
        // sequence element is passed over. The first match ends the walk.
        const CLayerElementBase* e = Layer_FindElement(room, id, nullptr);
        if (e != nullptr && e->m_type == LAYER_ELEMENT_SEQUENCE &&
            static_cast<const CLayerSequenceElement*>(e)->m_sequenceIndex == sequence) {
            result = RValue_MakeBool(true);
            return;
        }
    }
}

} // namespace

// The last number in each row equals the count the handler itself checks; change both together.
// The templated getters need no wrapper, since each instantiation already has the handler
// signature.
void SequenceElement_RegisterBuiltins()
{
    using I = CSequenceInstance;
    Function_Add("layer_sequence_create", F_LayerSequenceCreate, 4);
    Function_Add("layer_sequence_destroy", F_LayerSequenceDestroy, 1);
    Function_Add("layer_sequence_exists", F_LayerSequenceExists, 2);
    Function_Add("layer_sequence_x", F_LayerSequenceX, 2);
    Function_Add("layer_sequence_y", F_LayerSequenceY, 2);
    Function_Add("layer_sequence_angle", F_LayerSequenceAngle, 2);
    Function_Add("layer_sequence_xscale", F_LayerSequenceXScale, 2);
    Function_Add("layer_sequence_yscale", F_LayerSequenceYScale, 2);
    Function_Add("layer_sequence_headpos", F_LayerSequenceHeadpos, 2);
    Function_Add("layer_sequence_headdir", F_LayerSequenceHeaddir, 2);
    Function_Add("layer_sequence_pause", F_LayerSequencePause, 1);
    Function_Add("layer_sequence_play", F_LayerSequencePlay, 1);
    Function_Add("layer_sequence_speedscale", F_LayerSequenceSpeedscale, 2);
    Function_Add("layer_sequence_get_x", F_GetTransform<&E::m_x>, 1);
    Function_Add("layer_sequence_get_y", F_GetTransform<&E::m_y>, 1);
    Function_Add("layer_sequence_get_angle", F_GetTransform<&E::m_angle>, 1);
    Function_Add("layer_sequence_get_xscale", F_GetTransform<&E::m_scaleX>, 1);
    Function_Add("layer_sequence_get_yscale", F_GetTransform<&E::m_scaleY>, 1);
    Function_Add("layer_sequence_get_headpos", F_GetInstanceFloat<&I::m_headPosition, -1>, 1);
    Function_Add("layer_sequence_get_headdir", F_GetInstanceFloat<&I::m_headDirection, 1>, 1);
    Function_Add("layer_sequence_get_sequence", F_LayerSequenceGetSequence, 1);
    Function_Add("layer_sequence_get_instance", F_LayerSequenceGetInstance, 1);
    Function_Add("layer_sequence_is_paused", F_GetInstanceFlag<&I::m_paused>, 1);
    Function_Add("layer_sequence_is_finished", F_GetInstanceFlag<&I::m_finished>, 1);
    Function_Add("layer_sequence_get_speedscale", F_GetInstanceFloat<&I::m_speedScale, -1>, 1);
    Function_Add("layer_sequence_get_length", F_LayerSequenceGetLength, 1);
    Function_Add("sequence_instance_exists", F_SequenceInstanceExists, 1);
}
