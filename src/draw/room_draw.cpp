// room_draw.cpp: drawing the room for one view and the draw-event passes; see room_draw.h.
#include "draw/room_draw.h"

#include "draw/background.h"
#include "draw/camera.h"
#include "draw/particle_draw.h"
#include "draw/primitives.h"
#include "draw/sprite.h"
#include "draw/tileset.h"
#include "gfx/effect_instance.h"
#include "gfx/effects_manager.h"
#include "gfx/render_target.h"
#include "gfx/shader.h"
#include "gfx/vertex_builder.h"
#include "room/instance.h"
#include "room/layer.h"
#include "room/layer_builtins.h"
#include "room/layer_manager.h"
#include "room/layer_store.h"
#include "room/room.h"
#include "runtime/event_dispatch.h"
#include "runtime/event_lists.h"
#include "runtime/event_state.h"
#include "runtime/game_step.h"
#include "runtime/object_resource.h"
#include "runtime/run_state.h"
#include "runtime/window_services.h"
#include "value/method_call.h"
#include "value/rvalue.h"
#include "vm/argument_readers.h"
#include "vm/profiler.h"
#include "vm/script.h"

#include <algorithm>
#include <exception>

namespace {

// Draws the current room from the greatest depth to the least, for one view rectangle. DrawTheRoom
// runs the draw-begin pass, the room's body and the draw-end pass, and refreshes the active lists
// after each stage that can run events. The body is a walk over the visible layers when the room
// has layers; otherwise backgrounds enclose a merge by depth of instances, tiles and particles.
// The code shares g_Run.currentRoom, the event numbers in g_EventState, the current drawing depth
// and the vertex batch. Events and scripts run in the middle of these walks, which decides when
// links are read and checks repeated.
constexpr int32_t kDrawEventType = 8;
constexpr int32_t kEvDraw = 0, kEvDrawBegin = 72, kEvDrawEnd = 73;
// A top depth at or below kNoParticles selects the walk without particles, while the loops stop
// once the next depth is at or below kParticlesExhausted.
constexpr float kNoParticles = -1e9f, kParticlesExhausted = -1e8f;

// An instance without an object resource counts as having no handler, so callers can pass it
// unchecked.
bool HasHandler(const CInstance* instance, int32_t type, int32_t number)
{
    return instance->m_pObject != nullptr && instance->m_pObject->HasEvent(type, number);
}

// The corners may come in either order, because a negative scale puts the second before the first:
// x 100, width 32 and scale -1 give 68, and the smaller value is what is compared with rect.right.
// Touching an edge counts as meeting.
bool TileMeetsRect(float x1, float y1, float x2, float y2, const SViewBounds& rect)
{
    return std::min(x1, x2) <= rect.right && std::min(y1, y2) <= rect.bottom &&
           std::max(x1, x2) >= rect.left && std::max(y1, y2) >= rect.top;
}

// Called once for each side of the room's contents; slots of the same side keep their order in the
// array, so a later slot covers an earlier one.
void DrawBackgroundSlots(const CRoom* room, const SViewBounds& rect, bool foreground)
{
    for (const SRoomBackgroundRecord& b : room->m_backgrounds) {
        if (!b.visible || b.foreground != foreground) continue;
        Background_DrawTiled(b.index, b.x, b.y, b.xscale, b.yscale, b.tileHorizontally, b.tileVertically,
                             rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                             uint32_t(b.blend), b.alpha);
    }
}

// A filter's "layer_begin" leaves a target and GPU states for its "layer_end" to take
// down; a runtime error in between must not leave them on their stacks.
class CLayerEffectGuard
{
  public:
    // The count is remembered rather than tested against zero, so a guard created while another
    // exception is already unwinding does not mistake that one for its own.
    explicit CLayerEffectGuard(CLayer* layer) : m_layer(layer), m_exceptions(std::uncaught_exceptions()) {}
    ~CLayerEffectGuard()
    {
        // A higher count means the scope is being left by a new exception, so LayerEnd may not
        // have taken the effect down. On a normal exit LayerEnd has run and nothing is abandoned.
        if (std::uncaught_exceptions() > m_exceptions) Effect_AbandonHost(EffectInstance_GetHost(&m_layer->m_effect));
    }
    // A copy would abandon the same host a second time when it is destroyed.
    CLayerEffectGuard(const CLayerEffectGuard&) = delete;
    CLayerEffectGuard& operator=(const CLayerEffectGuard&) = delete;

  private:
    CLayer* m_layer;
    int m_exceptions;
};

// The order is effect, shader, script, so the begin script already runs with the layer's shader
// selected. A shader id of -1 means the layer has none.
void LayerBegin(CLayer* layer, int32_t type, int32_t number)
{
    Layer_CallEffectHost(layer, "layer_begin", type, number);
    if (layer->m_shaderID != -1) Layer_SetShader(layer->m_shaderID);
    Layer_RunScript(layer->m_id, layer->m_beginScript, type, number);
}

// Undoes LayerBegin in reverse: the end script still runs under the layer's shader, and the effect
// closes last, around everything the layer drew.
void LayerEnd(CLayer* layer, int32_t type, int32_t number)
{
    Layer_RunScript(layer->m_id, layer->m_endScript, type, number);
    if (layer->m_shaderID != -1) Layer_ResetShader(layer->m_shaderID);
    Layer_CallEffectHost(layer, "layer_end", type, number);
}

// A forced depth replaces the depth of every layer; the order of the layers is unaffected, since
// that comes from the list.
void SetLayerDepth(const CLayer* layer)
{
    if (g_LayerDepthForced)
        GR_D3D_SetDepth(g_LayerForcedDepth);
    else
        GR_D3D_SetDepth(float(layer->m_depth));
}

// The single instance that handles the event when exactly one object has it and that
// object has at most one instance; `counted` tells whether any instance counted. Any other
// counted instance gives null with `counted` set: the pass walks every layer.
CInstance* SingleHandler(const int32_t* objects, int32_t count, bool* counted)
{
    *counted = false;
    CInstance* single = nullptr;
    for (int32_t i = 0; i < count; i++) {
        CObjectResource* object = Object_Get(objects[i]);
        // Objects in the event list without instances don't count, so a list made up of them lets
        // the pass end early.
        if (object == nullptr || object->m_instances.m_pFirst == nullptr) continue;
        CInstance* first = object->m_instances.m_pFirst->m_pObj;
        if ((first->m_instanceFlags & (INSTF_DELETED | INSTF_PENDING_DESTROY)) != 0) continue;
        // The test on count looks at the whole list: with two listed objects, a single live
        // instance still gives null with `counted` set, and the pass walks every layer.
        if (*counted || count != 1 || object->m_instances.m_pFirst->m_pNext != nullptr) {
            *counted = true;
            return nullptr;
        }
        *counted = true;
        single = first;
    }
    return single;
}

// Runs the event on each drawable instance of the walk that has it; `before` runs first,
// once per instance that is about to run it.
template <typename Before>
void RunOnInstance(CInstance* instance, int32_t type, int32_t number, Before&& before)
{
    // Tested when the walk reaches the instance, not beforehand, so one hidden or destroyed by an
    // earlier event of the same pass is passed over. `before` comes after the test and so never
    // runs for nothing.
    if (!Instance_IsDrawable(instance) || !HasHandler(instance, type, number)) return;
    before();
    Event_Perform(instance, instance, type, number);
}

// The shared walk of both passes. A room without layers runs over its active list; with
// layers each visible layer runs over its leading instance elements. Both lists are kept in
// ascending depth, so both are walked from the end: the greatest depth first.
template <typename Before>
void EventPass(const SViewBounds& rect, int32_t type, int32_t number, bool setDepth, Before&& before)
{
    // Set ahead of the room check, so the view bounds change even when there is no room.
    GR_D3D_SetViewBoundsRect(rect);
    CRoom* room = g_Run.currentRoom;
    if (room == nullptr) return;
    if (room->m_layers.m_count == 0) {
        for (CInstance* i = room->m_active.m_pLast; i != nullptr;) {
            // Read before the event runs, because the handler may take this instance out of the
            // list and its link could then no longer be followed.
            CInstance* previous = i->m_pRoomPrev;
            RunOnInstance(i, type, number, before);
            i = previous;
        }
        return;
    }
    // The short cuts below apply only without a layer script instance. When they leave early or
    // handle a single instance, the other layers get no begin or end calls at all, including those
    // for shaders and effects.
    if (Layer_GetScriptInstance() == nullptr) {
        int32_t count = 0;
        const int32_t* objects = Object_GetEventList(type, number, &count);
        if (count == 0) return;
        bool counted = false;
        CInstance* single = SingleHandler(objects, count, &counted);
        if (!counted) return;
        if (single != nullptr) {
            // m_nLayerID is used only while the on-layer flag is set. An instance with no layer,
            // or on a hidden one, does not get the event.
            CLayer* layer = (single->m_instanceFlags & INSTF_ON_LAYER) != 0
                                ? Layer_FindById(room, single->m_nLayerID)
                                : nullptr;
            if (layer == nullptr || !layer->m_visible) return;
            LayerBegin(layer, type, number);
            // Checked after LayerBegin because the layer's effect or script may just have hidden
            // or destroyed the instance. LayerEnd follows either way, to keep the pair balanced.
            if (Instance_IsDrawable(single) && HasHandler(single, type, number)) {
                if (setDepth) SetLayerDepth(layer);
                before();
                Event_Perform(single, single, type, number);
            }
            LayerEnd(layer, type, number);
            return;
        }
    }
    for (CLayer* layer = room->m_layers.m_pLast; layer != nullptr; layer = layer->m_pPrev) {
        if (!layer->m_visible) continue;
        LayerBegin(layer, type, number);
        if (setDepth) SetLayerDepth(layer);
        for (CLayerElementBase* e = layer->m_elements.m_pFirst;
             e != nullptr && e->m_type == LAYER_ELEMENT_INSTANCE; e = e->m_pNext) {
            CInstance* instance = static_cast<CLayerInstanceElement*>(e)->m_pInstance;
            if (instance == nullptr) continue;
            // A deactivated instance ends this layer's walk instead of being skipped, so active
            // instances must stand ahead of it in the list to be reached. LayerEnd still runs.
            if ((instance->m_instanceFlags & INSTF_DEACTIVATED) != 0) break;
            RunOnInstance(instance, type, number, before);
        }
        LayerEnd(layer, type, number);
    }
}

// The three cursors of the merge by depth: the next instance, the index of the next tile and the
// next particle depth. Each only moves towards lesser depth, which requires the tiles to be stored
// with the greatest depth first.
struct SLegacyMerge
{
    CInstance* instance;
    size_t tile;
    float particles;
};

} // namespace

// The visible flag must be set and all three of the others clear; one of them is enough to keep
// the instance from drawing.
bool Instance_IsDrawable(const CInstance* instance)
{
    return (instance->m_instanceFlags & INSTF_VISIBLE) != 0 &&
           (instance->m_instanceFlags & (INSTF_DELETED | INSTF_DEACTIVATED | INSTF_PENDING_DESTROY)) == 0;
}

namespace {

// The default draw without a draw event: the instance's sprite, if it has one; gives that sprite.
const CSprite* DrawInstanceSprite(CInstance* instance)
{
    CSprite* sprite = Sprite_Get(instance->m_spriteIndex);
    if (sprite == nullptr) return nullptr;
    if ((instance->m_instanceFlags & INSTF_DEFAULT_DRAW) != 0)
        sprite->DrawSimpleForInstance(instance);
    else
        sprite->DrawForInstance(instance);
    return sprite;
}

// One instance element of a layer walk. `plain` is the object last found without a draw
// event; it holds while no code runs that could give it one, which a bitmap sprite's
// drawing never does, so the walk's next instance of it skips the event look-up.
bool DrawInstanceElement(CLayerElementBase* element, const CObjectResource** plain)
{
    // False tells the walk to stop at this element, which only a deactivated instance causes.
    // Elements that draw nothing for another reason give true, and the walk goes on.
    CInstance* instance = static_cast<CLayerInstanceElement*>(element)->m_pInstance;
    if (instance == nullptr) return true;
    if ((instance->m_instanceFlags & INSTF_DEACTIVATED) != 0) return false;
    const uint32_t bySequence = INSTF_IN_SEQUENCE | INSTF_DRAWN_BY_SEQUENCE;
    const CObjectResource* object = instance->m_pObject;
    // Both sequence flags must be set for the instance to be left to its sequence; with only one
    // of them it is drawn here.
    if (!Instance_IsDrawable(instance) || (instance->m_instanceFlags & bySequence) == bySequence || object == nullptr)
        return true;
    // For a run of 100 instances of one object with a bitmap sprite and no draw event, HasHandler
    // is called for the first only; the other 99 match `plain`.
    if (object != *plain && HasHandler(instance, kDrawEventType, kEvDraw)) {
        *plain = nullptr;
        Event_Perform(instance, instance, kDrawEventType, kEvDraw);
        return true;
    }
    // Having no sprite also keeps the object in `plain`, since nothing was drawn and no code ran.
    // Any sprite type other than bitmap clears it, which forces a new event look-up and restarts
    // the look-ahead.
    const CSprite* sprite = DrawInstanceSprite(instance);
    *plain = sprite == nullptr || sprite->m_type == kSpriteBitmap ? object : nullptr;
    return true;
}

} // namespace

// Does not test whether the instance is drawable; the walks in this code do that before calling. A
// draw event replaces the sprite entirely, and an instance without an object draws nothing even if
// it has a sprite.
void Instance_DefaultDraw(CInstance* instance)
{
    if (instance->m_pObject == nullptr) return;
    if (HasHandler(instance, kDrawEventType, kEvDraw)) {
        Event_Perform(instance, instance, kDrawEventType, kEvDraw);
        return;
    }
    DrawInstanceSprite(instance);
}

void DrawTheRoom(const SViewBounds& rect)
{
    CProfilerStage stage(kProfileSectionDrawTheRoom);
    GR_D3D_SetViewBoundsRect(rect);
    CRoom* room = g_Run.currentRoom;
    if (room != nullptr) {
        // Either setting causes a clear, and bits 2 and 4 then go along in any case: clearing the
        // display buffer alone gives 6, showing the colour gives 7. Only bit 1 depends on
        // m_showColour.
        const uint32_t flags = (room->m_clearDisplayBuffer ? 2u : 0u) | (room->m_showColour ? 1u : 0u);
        if (flags != 0) GR_D3D_Clear(room->m_colour | 0xFF000000u, 1.0f, flags | 6u);
    }
    Room_DrawEventPass(rect, kDrawEventType, kEvDrawBegin);
    // The begin events may have changed which instances are active, so the lists are brought up to
    // date before the body walks them.
    UpdateActiveLists();
    if (room != nullptr && room->m_layers.m_count > 0) {
        Room_DrawLayers(rect);
        UpdateActiveLists();
    } else if (room != nullptr) {
        // Lies behind the limit of 11000 that the merge puts on its contents, so background slots
        // stay at the back.
        GR_D3D_SetDepth(12000.0f);
        DrawBackgroundSlots(room, rect, false);
        const float particles = ParticleSystem_TopDepth();
        // The plain instance walks need a room without tiles and with at least one active
        // instance. Everything else goes to the merge, which also covers particles in a room
        // without instances.
        if (room->m_tiles.empty() && room->m_active.m_count > 0) {
            if (particles > kNoParticles)
                Room_DrawInstancesAndParticles();
            else
                Room_DrawInstances();
        } else {
            Room_DrawLegacyByDepth(rect);
        }
        GR_D3D_SetDepth(-12000.0f);
        DrawBackgroundSlots(room, rect, true);
        // Stays in force for the draw-end pass, since a pass over a room without layers sets no
        // depth of its own.
        GR_D3D_SetDepth(-13000.0f);
    }
    Room_DrawEventPass(rect, kDrawEventType, kEvDrawEnd);
    UpdateActiveLists();
}

void Room_DrawEventPass(const SViewBounds& rect, int32_t type, int32_t number)
{
    EventPass(rect, type, number, true, [] {});
}

// Clears lazily: the target is wiped just before the first handler runs, and only once. With no
// handler to run it is left untouched and the result is false, which tells the caller that no
// clear took place. Unlike the other passes, this one leaves the drawing depth alone.
bool Room_PreDrawEventPass(const SViewBounds& rect, int32_t type, int32_t number, bool clear)
{
    bool cleared = false;
    EventPass(rect, type, number, false, [&] {
        if (!clear || cleared) return;
        GR_Draw_Clear(Window_GetColour() | 0xFF000000u);
        cleared = true;
    });
    return cleared;
}

void Room_DrawInstances()
{
    CRoom* room = g_Run.currentRoom;
    if (room == nullptr) return;
    for (CInstance* i = room->m_active.m_pLast; i != nullptr;) {
        // Taken first, because drawing may run an event that unlinks the instance.
        CInstance* previous = i->m_pRoomPrev;
        if (Instance_IsDrawable(i)) Instance_DefaultDraw(i);
        i = previous;
    }
}

void Room_DrawInstancesAndParticles()
{
    CRoom* room = g_Run.currentRoom;
    if (room == nullptr) return;
    float d = ParticleSystem_TopDepth();
    for (CInstance* i = room->m_active.m_pLast; i != nullptr;) {
        CInstance* previous = i->m_pRoomPrev;
        if (Instance_IsDrawable(i)) {
            // Draws the particle depths strictly greater than this instance's, so equal depth puts
            // the instance first. With particles at 100 and 50 and instances at 60 and 50, the
            // order is particles 100, instance 60, instance 50, particles 50.
            while (d > kParticlesExhausted && d > i->m_depth) {
                ParticleSystem_DrawAtDepth(d);
                d = ParticleSystem_NextDepthBelow(d);
            }
            Instance_DefaultDraw(i);
        }
        i = previous;
    }
    // What remains lies at or below the depth of the last drawable instance, or is everything when
    // there was none.
    for (; d > kParticlesExhausted; d = ParticleSystem_NextDepthBelow(d))
        ParticleSystem_DrawAtDepth(d);
}

void Room_DrawLegacyByDepth(const SViewBounds& rect)
{
    CRoom* room = g_Run.currentRoom;
    if (room == nullptr) return;
    SLegacyMerge head{room->m_active.m_pLast, 0, ParticleSystem_TopDepth()};
    for (;;) {
        // Instances that won't draw are dropped before the comparison, so their depth can't win a
        // round. This is repeated every round because an event may have changed the next one.
        while (head.instance != nullptr && !Instance_IsDrawable(head.instance))
            head.instance = head.instance->m_pRoomPrev;
        while (head.tile < room->m_tiles.size() && !room->m_tiles[head.tile].visible)
            head.tile++;
        const bool hasInstance = head.instance != nullptr;
        const bool hasTile = head.tile < room->m_tiles.size();
        const bool hasParticles = head.particles > kParticlesExhausted;
        if (!hasInstance && !hasTile && !hasParticles) break;
        // On equal depth: instance, then particles, then tile.
        float depth = -3.0e38f;
        int which = -1;
        if (hasInstance) {
            depth = head.instance->m_depth;
            which = 0;
        }
        if (hasParticles && (which < 0 || head.particles > depth)) {
            depth = head.particles;
            which = 1;
        }
        // With an instance at 10 and particles and a tile both at 20, the particles win the first
        // round, the tile the second and the instance the third.
        if (hasTile && (which < 0 || room->m_tiles[head.tile].depth > depth)) {
            depth = room->m_tiles[head.tile].depth;
            which = 2;
        }
        // Caps only the drawing depth, not the order: a tile at 15000 still comes first but is
        // drawn at 11000, in front of the backgrounds at 12000.
        GR_D3D_SetDepth(std::min(11000.0f, depth));
        if (which == 0) {
            CInstance* instance = head.instance;
            // The cursor moves on before the draw event runs, since that event may remove this
            // instance from the list.
            head.instance = instance->m_pRoomPrev;
            Instance_DefaultDraw(instance);
        } else if (which == 1) {
            ParticleSystem_DrawAtDepth(head.particles);
            head.particles = ParticleSystem_NextDepthBelow(head.particles);
        } else {
            // Copied, with the index already advanced, so drawing holds no reference into the
            // room's tile array.
            const SRoomTile t = room->m_tiles[head.tile++];
            if (TileMeetsRect(t.x, t.y, t.x + float(t.width) * t.xscale, t.y + float(t.height) * t.yscale,
                              rect))
                Background_DrawPart(t.backgroundIndex, float(t.sourceLeft), float(t.sourceTop),
                                    float(t.width), float(t.height), t.x, t.y, t.xscale, t.yscale, t.blend,
                                    t.alpha);
        }
    }
    VertexBuilder_Flush();
}

namespace {

// How many elements ahead of the one drawn the walk asks for an instance's lines: at large
// counts each instance's memory costs more than drawing it.
constexpr int kInstancesAhead = 6;

// The lines of an instance that its default draw reads, asked for ahead of the reads.
[[gnu::always_inline]] inline void PrefetchInstanceDraw(const CLayerElementBase* e)
{
    // The prefetches are only hints, but the type and instance pointer are really read here, so
    // the element must still be alive.
    if (e->m_type != LAYER_ELEMENT_INSTANCE) return;
    const CInstance* i = static_cast<const CLayerInstanceElement*>(e)->m_pInstance;
    if (i == nullptr) return;
    __builtin_prefetch(&i->m_instanceFlags);
    __builtin_prefetch(&i->m_pObject);
    __builtin_prefetch(&i->m_spriteIndex);
    __builtin_prefetch(&i->m_x);
    __builtin_prefetch(&i->m_pSkeletonAnim);
    __builtin_prefetch(&i->m_imageIndex);
    __builtin_prefetch(&i->m_imageBlend);
}

// A look-ahead along a layer's elements. It holds only while no code runs: code may take
// elements out of the list, so a walk step that could have run some starts it again.
struct SElementLookAhead
{
    // The furthest element reached, or null once the end of the list was met; it then stays null
    // until the next restart.
    const CLayerElementBase* at = nullptr;
    // How many elements `at` is ahead of the one about to be drawn.
    int lead = 0;

    void Restart(const CLayerElementBase* from)
    {
        at = from;
        lead = 0;
    }
    // Called before `e` is drawn: keeps the look-ahead kInstancesAhead elements past it.
    [[gnu::always_inline]] void Advance()
    {
        // After a restart at element 0 this steps six times, to element 6; the decrement below
        // leaves 5, so the call for element 1 takes one step, to element 7. Later calls likewise
        // cost one step each.
        while (at != nullptr && lead < kInstancesAhead) {
            at = at->m_pNext;
            lead++;
            if (at == nullptr) break;
            __builtin_prefetch(at->m_pNext);
            PrefetchInstanceDraw(at);
        }
        // The walk is about to move on by one, which shortens the lead. Past the end the value
        // keeps falling, without effect, because a null `at` stops the loop.
        lead--;
    }
};

} // namespace

void Room_DrawLayers(const SViewBounds& rect)
{
    CRoom* room = g_Run.currentRoom;
    if (room == nullptr) return;
    for (CLayer* layer = room->m_layers.m_pLast; layer != nullptr; layer = layer->m_pPrev) {
        if (!layer->m_visible) continue;
        SetLayerDepth(layer);
        // Created before LayerBegin, so an error raised by "layer_begin" itself or by the begin
        // script is covered too.
        const CLayerEffectGuard guard(layer);
        LayerBegin(layer, kDrawEventType, kEvDraw);
        const CObjectResource* plain = nullptr;
        SElementLookAhead ahead;
        for (CLayerElementBase* e = layer->m_elements.m_pFirst; e != nullptr; e = e->m_pNext) {
            if (e->m_type != LAYER_ELEMENT_INSTANCE) plain = nullptr; // other elements may run code
            // A null `plain` means that the previous step may have run code or that this one will,
            // so the remembered position may point to a removed element and is given up.
            if (plain == nullptr) ahead.Restart(e);
            ahead.Advance();
            switch (e->m_type) {
            case LAYER_ELEMENT_BACKGROUND:
                Layer_DrawBackgroundElement(rect, layer, e);
                break;
            case LAYER_ELEMENT_INSTANCE:
                // A plain break would leave only the switch; the null element ends the loop at the
                // check below, and LayerEnd still runs.
                if (!DrawInstanceElement(e, &plain)) e = nullptr;
                break;
            case LAYER_ELEMENT_OLD_TILEMAP:
                Layer_DrawOldTilemapElement(rect, layer, e);
                break;
            case LAYER_ELEMENT_SPRITE:
                Layer_DrawSpriteElement(rect, layer, e);
                break;
            case LAYER_ELEMENT_TILEMAP:
                Tilemap_Draw(rect, layer, e, 0.0f, 0.0f, 0.0f);
                break;
            case LAYER_ELEMENT_PARTICLE:
                Layer_DrawParticleElement(rect, layer, e);
                break;
            case LAYER_ELEMENT_TILE:
                Layer_DrawTileElement(rect, layer, e);
                break;
            case LAYER_ELEMENT_SEQUENCE:
                Layer_DrawSequenceElement(rect, layer, e);
                break;
            default:
                break;
            }
            if (e == nullptr) break;
        }
        LayerEnd(layer, kDrawEventType, kEvDraw);
    }
    VertexBuilder_Flush();
}

void Layer_DrawBackgroundElement(const SViewBounds& rect, CLayer* layer, CLayerElementBase* element)
{
    const CLayerBackgroundData* b = static_cast<CLayerBackgroundElement*>(element)->m_pBackground.get();
    if (b == nullptr || !b->visible) return;
    CSprite* sprite = Sprite_Get(b->spriteIndex);
    // Without a sprite the element is a solid colour over the whole viewport; offsets, scale and
    // the view rectangle play no part.
    if (sprite == nullptr) {
        GR_Draw_FillViewport(b->blend, b->alpha);
        return;
    }
    float xscale = b->xscale, yscale = b->yscale;
    const CRoom* room = g_Run.currentRoom;
    // Stretching replaces the element's own scale: a sprite 320 wide in a room 640 wide gets
    // xscale 2. The two axes are worked out separately, so proportions may change.
    if (b->stretch && room != nullptr) {
        xscale = float(room->m_width) / float(sprite->m_width);
        yscale = float(room->m_height) / float(sprite->m_height);
    }
    // The origin belongs to the sprite, which others may draw too, so it is zeroed only for this
    // call, to place the image's top-left corner at the layer's offset, and put back afterwards.
    const int32_t xOrigin = sprite->m_xOrigin, yOrigin = sprite->m_yOrigin;
    sprite->m_xOrigin = 0;
    sprite->m_yOrigin = 0;
    sprite->DrawTiled(int32_t(b->imageIndex), layer->m_xoffset, layer->m_yoffset, xscale, yscale, b->htiled,
                      b->vtiled, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                      b->blend, b->alpha);
    sprite->m_xOrigin = xOrigin;
    sprite->m_yOrigin = yOrigin;
}

// For drawing one element outside the layer walk: `plain` starts as null, so the draw event is
// looked up each time. False means that the instance is deactivated.
bool Layer_DrawInstanceElement(const SViewBounds&, CLayer*, CLayerElementBase* element)
{
    const CObjectResource* plain = nullptr;
    return DrawInstanceElement(element, &plain);
}

namespace {

void DrawTileRecord(const SViewBounds& rect, const CLayer* layer, bool visible, int32_t spriteIndex, float x,
                    float y, int32_t width, int32_t height, float xscale, float yscale, int32_t left,
                    int32_t top, uint32_t blend, float alpha)
{
    if (!visible) return;
    CSprite* sprite = Sprite_Get(spriteIndex);
    if (sprite == nullptr) return;
    // The layer's offset goes in before the visibility test, so a tile scrolled into view by its
    // layer is not dropped.
    const float x1 = x + layer->m_xoffset, y1 = y + layer->m_yoffset;
    if (!TileMeetsRect(x1, y1, x1 + float(width) * xscale, y1 + float(height) * yscale, rect)) return;
    sprite->DrawPart(0, float(left), float(top), float(width), float(height), x1, y1, xscale, yscale, blend,
                     alpha);
}

} // namespace

void Layer_DrawOldTilemapElement(const SViewBounds& rect, CLayer* layer, CLayerElementBase* element)
{
    auto* tilemap = static_cast<CLayerOldTilemapElement*>(element);
    for (CLayerTileBlock* block = tilemap->m_blocks.m_pFirst; block != nullptr; block = block->m_pNext) {
        // The fixed limit of 32 holds even if `used` says more, which keeps the index in range.
        for (int32_t i = 0; i < block->used && i < 32; i++) {
            // The record's backgroundIndex is used as a sprite index here, whereas
            // Room_DrawLegacyByDepth passes the same field to Background_DrawPart.
            const SRoomTile& t = block->tiles[i];
            DrawTileRecord(rect, layer, t.visible, t.backgroundIndex, t.x, t.y, t.width, t.height, t.xscale,
                           t.yscale, t.sourceLeft, t.sourceTop, t.blend, t.alpha);
        }
    }
}

// No test against the view rectangle is made here; an existing sprite is drawn wherever it lies.
void Layer_DrawSpriteElement(const SViewBounds&, CLayer* layer, CLayerElementBase* element)
{
    const auto* s = static_cast<CLayerSpriteElement*>(element);
    CSprite* sprite = Sprite_Get(s->m_spriteIndex);
    if (sprite == nullptr) return;
    sprite->Draw(s->m_imageIndex, s->m_x + layer->m_xoffset, s->m_y + layer->m_yoffset, s->m_xscale,
                 s->m_yscale, s->m_angle, s->m_blend, s->m_alpha);
}

void Layer_DrawTileElement(const SViewBounds& rect, CLayer* layer, CLayerElementBase* element)
{
    const auto* t = static_cast<CLayerTileElement*>(element);
    DrawTileRecord(rect, layer, t->m_visible, t->m_spriteIndex, t->m_x, t->m_y, t->m_width, t->m_height,
                   t->m_xscale, t->m_yscale, t->m_sourceLeft, t->m_sourceTop, t->m_blend, t->m_alpha);
}

// The script value is either a method object or a script index, with -1 for none. While it runs,
// the event state names the pass it was called for, so the same script can tell draw-begin from
// draw-end; its result is discarded.
void Layer_RunScript(int32_t layerId, const RValue& script, int32_t type, int32_t number)
{
    const bool method = RValue_Kind(script) == VALUE_OBJECT;
    if (!method && RValue_ToInt32(&script) == -1) return;
    const int32_t savedType = g_EventState.eventType, savedNumber = g_EventState.eventNumber;
    g_EventState.eventType = type;
    g_EventState.eventNumber = number;
    RValue result = RValue_MakeUndefined();
    if (method) {
        Method_Call(g_CameraManager.GetScriptInstance(), &result, script, 0, nullptr);
    } else {
        Layer_EnsureScriptInstance();
        CInstance* self = Layer_GetScriptInstance();
        // All layer scripts called by index share this one instance, so it carries the layer's id
        // only during the call and is taken off the layer afterwards.
        self->m_instanceFlags |= INSTF_ON_LAYER;
        self->m_nLayerID = layerId;
        Script_Call(RValue_ToInt32(&script), self, self, 0, &result, nullptr);
        self->m_instanceFlags &= ~INSTF_ON_LAYER;
        self->m_nLayerID = -1;
    }
    RValue_Free(&result);
    g_EventState.eventType = savedType;
    g_EventState.eventNumber = savedNumber;
}

void Layer_SetShader(int32_t shader)
{
    Shader_Select(shader);
}

void Layer_ResetShader(int32_t)
{
    Shader_Reset();
}

void Layer_CallEffectHost(CLayer* layer, const char* method, int32_t type, int32_t number)
{
    if (!layer->m_effectEnabled) return;
    KVObjectBase* host = EffectInstance_GetHost(&layer->m_effect);
    if (host == nullptr) return;
    // The event goes back also when the method raises.
    struct SEventScope
    {
        // Keeps a copy of the whole state but puts back only type and number, so other changes the
        // method makes to the event state remain.
        SEventState saved = g_EventState;
        ~SEventScope()
        {
            g_EventState.eventType = saved.eventType;
            g_EventState.eventNumber = saved.eventNumber;
        }
    } scope;
    g_EventState.eventType = type;
    g_EventState.eventNumber = number;
    // The layer's id is the only argument the host method receives; the event reaches it through
    // g_EventState.
    RValue layerId = RValue_MakeInt32(layer->m_id);
    Effect_CallHostMethod(host, method, 1, &layerId);
}

// The system is drawn by its id alone: neither the view rectangle nor the layer's offset is
// applied here.
void Layer_DrawParticleElement(const SViewBounds&, CLayer*, CLayerElementBase* element)
{
    ParticleSystem_DrawAutomatic(static_cast<CLayerParticleElement*>(element)->m_systemID);
}
