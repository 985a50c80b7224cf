// particle_builtins.cpp: the particle, emitter and effect built-ins. Each handler reads its
// arguments from the last to the first (at fixed positions, undefined past a short call),
// calls one engine function and stores its result, if any, as a real. Bad indices go on to
// the engine functions, which ignore them; no handler reports one as an error.
#include "draw/draw_builtins.h"
#include "draw/draw_lifecycle.h"
#include "draw/particle_draw.h"
#include "draw/particle_effects.h"
#include "draw/particle_system.h"
#include "room/layer.h"
#include "room/layer_builtins.h"
#include "room/layer_store.h"
#include "runtime/gen8.h"
#include "vm/argument_readers.h"

namespace {

using ArgsPtr = RValue*;

// The shared way out for handlers with a result: indices, counts and yes/no answers alike leave as
// reals. Any int32 fits a double exactly, so an index survives the trip to the script and back.
void Real(RValue& result, double value)
{
    result = RValue_MakeReal(value);
}

// Types

void F_PartTypeCreate(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The script keeps this number and passes it back as argument 0 of the other part_type
    // built-ins.
    Real(result, ParticleType_Create());
}

void F_PartTypeDestroy(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<1> a(argc, args);
    ParticleType_Destroy(KVGetInt32(a.Get(), 0));
}

// The answer is the real 1.0 or 0.0, as for the other exists built-ins here.
void F_PartTypeExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<1> a(argc, args);
    Real(result, ParticleType_Exists(KVGetInt32(a.Get(), 0)) ? 1.0 : 0.0);
}

// The script's "clear" is the engine's reset of the type; destroying it is a separate call.
void F_PartTypeClear(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<1> a(argc, args);
    ParticleType_Reset(KVGetInt32(a.Get(), 0));
}

void F_PartTypeShape(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<2> a(argc, args);
    ArgsPtr v = a.Get();
    // Read into a local before the call because C++ does not fix the order in which call arguments
    // are evaluated. With one read left inside the call, index 0 is sure to come last. The
    // handlers below use the same pattern.
    const int32_t shape = KVGetInt32(v, 1);
    ParticleType_SetShape(KVGetInt32(v, 0), shape);
}

void F_PartTypeSprite(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<5> a(argc, args);
    ArgsPtr v = a.Get();
    // Declarators in one declaration are initialised from left to right, so this reads positions
    // 4, 3 and 2 in that order. Reordering the names would change the order of the reads.
    const bool random = KVGetBool(v, 4), stretch = KVGetBool(v, 3), animate = KVGetBool(v, 2);
    const int32_t sprite = KVGetInt32(v, 1);
    ParticleType_SetSprite(KVGetInt32(v, 0), sprite, animate, stretch, random);
}

// The four reals of a ranged setting (min, max, increment, wiggle) at positions 1-4.
template <void (*Set)(int32_t, float, float, float, float)>
void F_PartTypeRange(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<5> a(argc, args);
    ArgsPtr v = a.Get();
    // The names run backwards to keep the reads going from 4 down to 1, while Set gets the values
    // in script order: (t, 0.5, 1, 0.01, 0) arrives as min 0.5, max 1, increment 0.01, wiggle 0.
    // No check is made here that min is at most max.
    const float wiggle = KVGetFloat(v, 4), increment = KVGetFloat(v, 3), max = KVGetFloat(v, 2),
                min = KVGetFloat(v, 1);
    Set(KVGetInt32(v, 0), min, max, increment, wiggle);
}

// Takes floats, so it cannot share the two-integer template below.
void F_PartTypeScale(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<3> a(argc, args);
    ArgsPtr v = a.Get();
    const float y = KVGetFloat(v, 2), x = KVGetFloat(v, 1);
    ParticleType_SetScale(KVGetInt32(v, 0), x, y);
}

// A setting of two int32 values at positions 1 and 2.
template <void (*Set)(int32_t, int32_t, int32_t)>
void F_PartTypeTwoInts(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<3> a(argc, args);
    ArgsPtr v = a.Get();
    // This template only carries the pair; its meaning belongs to Set. Life, step, death, colour
    // mix and the two-colour setting all use it, so a change here reaches each of them under both
    // colour spellings.
    const int32_t second = KVGetInt32(v, 2), first = KVGetInt32(v, 1);
    Set(KVGetInt32(v, 0), first, second);
}

// The extra flag at position 5 keeps this from using F_PartTypeRange, although positions 1 to 4
// are laid out the same way.
void F_PartTypeOrientation(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<6> a(argc, args);
    ArgsPtr v = a.Get();
    const bool relative = KVGetBool(v, 5);
    const float wiggle = KVGetFloat(v, 4), increment = KVGetFloat(v, 3), max = KVGetFloat(v, 2),
                min = KVGetFloat(v, 1);
    ParticleType_SetOrientation(KVGetInt32(v, 0), min, max, increment, wiggle, relative);
}

void F_PartTypeGravity(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<3> a(argc, args);
    ArgsPtr v = a.Get();
    // The script gives the amount first and the direction second, and the engine function takes
    // them in the same order.
    const float direction = KVGetFloat(v, 2), amount = KVGetFloat(v, 1);
    ParticleType_SetGravity(KVGetInt32(v, 0), amount, direction);
}

// Six channel bounds at positions 1-6.
template <void (*Set)(int32_t, const int32_t*)>
void F_PartTypeColourRanges(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<7> a(argc, args);
    ArgsPtr v = a.Get();
    int32_t ranges[6];
    // Position k + 1 goes to ranges[k], from the top down. For (t, 10, 20, 30, 40, 50, 60) the
    // first pass reads 60 from position 6 into ranges[5] and the last reads 10 from position 1
    // into ranges[0].
    for (int k = 5; k >= 0; --k)
        ranges[k] = KVGetInt32(v, k + 1);
    // The array lives on this handler's stack, so Set must copy whatever it wants to keep. RGB and
    // HSV differ only in the Set function chosen at registration.
    Set(KVGetInt32(v, 0), ranges);
}

// The one-colour and three-colour forms have handlers of their own; the two-colour form fits
// F_PartTypeTwoInts.
void F_PartTypeColour1(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<2> a(argc, args);
    ArgsPtr v = a.Get();
    const int32_t colour = KVGetInt32(v, 1);
    ParticleType_SetColour1(KVGetInt32(v, 0), colour);
}

void F_PartTypeColour3(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<4> a(argc, args);
    ArgsPtr v = a.Get();
    const int32_t c3 = KVGetInt32(v, 3), c2 = KVGetInt32(v, 2), c1 = KVGetInt32(v, 1);
    ParticleType_SetColour3(KVGetInt32(v, 0), c1, c2, c3);
}

// The three alpha handlers differ in how many values they read. Each calls its own engine
// function, so a script picks the number of alpha steps by the built-in's name and not by the
// argument count.
void F_PartTypeAlpha1(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<2> a(argc, args);
    ArgsPtr v = a.Get();
    const float alpha = KVGetFloat(v, 1);
    ParticleType_SetAlpha1(KVGetInt32(v, 0), alpha);
}

void F_PartTypeAlpha2(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<3> a(argc, args);
    ArgsPtr v = a.Get();
    const float a2 = KVGetFloat(v, 2), a1 = KVGetFloat(v, 1);
    ParticleType_SetAlpha2(KVGetInt32(v, 0), a1, a2);
}

void F_PartTypeAlpha3(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<4> a(argc, args);
    ArgsPtr v = a.Get();
    const float a3 = KVGetFloat(v, 3), a2 = KVGetFloat(v, 2), a1 = KVGetFloat(v, 1);
    ParticleType_SetAlpha3(KVGetInt32(v, 0), a1, a2, a3);
}

// The flag goes through KVGetBool, and true asks for additive blending.
void F_PartTypeBlend(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<2> a(argc, args);
    ArgsPtr v = a.Get();
    const bool additive = KVGetBool(v, 1);
    ParticleType_SetBlend(KVGetInt32(v, 0), additive);
}

// Systems

void F_PartSystemCreate(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The same engine call as in F_PartSystemCreateLayer, with -1 where that one passes a layer id
    // and true where it passes the script's persistent flag.
    Real(result, ParticleSystem_Create(-1, true));
}

// A built-in of one system argument and nothing to return.
template <void (*Run)(int32_t)> void F_PartSystemOne(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // Also serves part_particles_clear and part_emitter_destroy_all, which need nothing but the
    // system either. Run must have exactly this signature, hence the ClearSystem wrapper below.
    CFixedArgs<1> a(argc, args);
    Run(KVGetInt32(a.Get(), 0));
}

void F_PartSystemExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<1> a(argc, args);
    Real(result, ParticleSystem_Exists(KVGetInt32(a.Get(), 0)) ? 1.0 : 0.0);
}

// ParticleSystem_Reset takes a second argument, which F_PartSystemOne cannot supply; this wrapper
// fixes it to true.
void ClearSystem(int32_t index)
{
    ParticleSystem_Reset(index, true);
}

// A system and one flag.
template <void (*Set)(int32_t, bool)>
void F_PartSystemFlag(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<2> a(argc, args);
    ArgsPtr v = a.Get();
    // Shared by the draw order, automatic update and automatic draw settings, so all three convert
    // their flag in the same way.
    const bool on = KVGetBool(v, 1);
    Set(KVGetInt32(v, 0), on);
}

// Depth is passed on as a float, so fractions are kept, but whole numbers beyond 2 to the power 24
// may be rounded.
void F_PartSystemDepth(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<2> a(argc, args);
    ArgsPtr v = a.Get();
    const float depth = KVGetFloat(v, 1);
    ParticleSystem_SetDepth(KVGetInt32(v, 0), depth);
}

void F_PartSystemPosition(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<3> a(argc, args);
    ArgsPtr v = a.Get();
    const float y = KVGetFloat(v, 2), x = KVGetFloat(v, 1);
    ParticleSystem_SetPosition(KVGetInt32(v, 0), x, y);
}

void F_PartSystemCreateLayer(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<2> a(argc, args);
    ArgsPtr v = a.Get();
    // The layer is looked up in the target room, not in a room given by the script, so the same
    // argument can give another result once the target room changes.
    const CLayer* layer = Layer_FromArgument(Layer_GetTargetRoom(), v, 0);
    const bool persistent = KVGetBool(v, 1);
    // Without a layer no system is created and the script gets -1. The engine receives the layer's
    // id, not the pointer found here.
    Real(result, layer != nullptr ? ParticleSystem_Create(layer->m_id, persistent) : -1);
}

void F_PartSystemGetLayer(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<1> a(argc, args);
    Real(result, ParticleSystem_GetLayer(KVGetInt32(a.Get(), 0)));
}

void F_PartSystemLayer(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<2> a(argc, args);
    ArgsPtr v = a.Get();
    const CLayer* layer = Layer_FromArgument(Layer_GetTargetRoom(), v, 1);
    const int32_t system = KVGetInt32(v, 0);
    // When the layer is not found the system stays where it is. The system argument has been read
    // by then in either case.
    if (layer != nullptr) ParticleSystem_SetLayer(system, layer->m_id);
    // The result is -1 whether or not the system was moved, so a script cannot tell the two apart
    // from it; part_system_get_layer can.
    Real(result, -1);
}

// Particles and emitters

void F_PartParticlesCreate(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<5> a(argc, args);
    ArgsPtr v = a.Get();
    // The script order is system, x, y, type, number. The type and the number are neighbouring
    // integers, so swapping them would still compile.
    const int32_t number = KVGetInt32(v, 4), type = KVGetInt32(v, 3);
    const float y = KVGetFloat(v, 2), x = KVGetFloat(v, 1);
    ParticleSystem_CreateParticles(KVGetInt32(v, 0), x, y, type, number);
}

void F_PartParticlesCreateColour(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<6> a(argc, args);
    ArgsPtr v = a.Get();
    const int32_t number = KVGetInt32(v, 5), colour = KVGetInt32(v, 4), type = KVGetInt32(v, 3);
    const float y = KVGetFloat(v, 2), x = KVGetFloat(v, 1);
    // The colour is read as a signed integer and its bits go on unchanged: -1 becomes 0xFFFFFFFF.
    // Type, colour and number are in the same order here as in the script call.
    ParticleSystem_CreateParticlesColour(KVGetInt32(v, 0), x, y, type, uint32_t(colour), number);
}

void F_PartParticlesCount(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<1> a(argc, args);
    Real(result, ParticleSystem_CountParticles(KVGetInt32(a.Get(), 0)));
}

// The result names an emitter within this system, which is why the later emitter built-ins take
// both numbers.
void F_PartEmitterCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<1> a(argc, args);
    Real(result, ParticleEmitter_Create(KVGetInt32(a.Get(), 0)));
}

// A system and an emitter, nothing to return.
template <void (*Run)(int32_t, int32_t)>
void F_PartEmitterTwo(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<2> a(argc, args);
    ArgsPtr v = a.Get();
    // Used for destroying and clearing one emitter. Destroying all of them needs only the system
    // and goes through F_PartSystemOne.
    const int32_t emitter = KVGetInt32(v, 1);
    Run(KVGetInt32(v, 0), emitter);
}

void F_PartEmitterExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<2> a(argc, args);
    ArgsPtr v = a.Get();
    const int32_t emitter = KVGetInt32(v, 1);
    Real(result, ParticleEmitter_Exists(KVGetInt32(v, 0), emitter) ? 1.0 : 0.0);
}

void F_PartEmitterRegion(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<8> a(argc, args);
    ArgsPtr v = a.Get();
    const int32_t distribution = KVGetInt32(v, 7), shape = KVGetInt32(v, 6);
    // The bounds come as pairs per axis, not as two corners: (s, e, 0, 640, -16, 0, ...) gives x
    // from 0 to 640 and y from -16 to 0. They are passed on without sorting.
    const float yMax = KVGetFloat(v, 5), yMin = KVGetFloat(v, 4), xMax = KVGetFloat(v, 3),
                xMin = KVGetFloat(v, 2);
    const int32_t emitter = KVGetInt32(v, 1);
    ParticleEmitter_SetRegion(KVGetInt32(v, 0), emitter, xMin, xMax, yMin, yMax, shape, distribution);
}

// A system, an emitter, a type and a number.
template <void (*Run)(int32_t, int32_t, int32_t, int32_t)>
void F_PartEmitterEmit(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<4> a(argc, args);
    ArgsPtr v = a.Get();
    // Burst and stream share this reading, and the template argument alone decides which engine
    // function gets the values. The number is passed on as it is, whatever its sign.
    const int32_t number = KVGetInt32(v, 3), type = KVGetInt32(v, 2), emitter = KVGetInt32(v, 1);
    Run(KVGetInt32(v, 0), emitter, type, number);
}

// Effects

template <bool Above> void F_EffectCreate(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // Above is fixed when the built-in is registered and is not a script argument, so both effect
    // built-ins take the same five values.
    CFixedArgs<5> a(argc, args);
    ArgsPtr v = a.Get();
    const int32_t colour = KVGetInt32(v, 4), size = KVGetInt32(v, 3);
    const float y = KVGetFloat(v, 2), x = KVGetFloat(v, 1);
    Effect_Create(Above, KVGetInt32(v, 0), x, y, size, colour);
}

void F_EffectClear(RValue&, CInstance*, CInstance*, int, RValue*)
{
    Effect_Clear();
}

} // namespace

// Binds each script name to its handler. The last number is the argument count and equals the
// CFixedArgs size in that handler, so the two must be changed together. For the templates, the
// engine function named here decides what the built-in does.
void Particle_RegisterBuiltins()
{
    Function_Add("part_type_create", F_PartTypeCreate, 0);
    Function_Add("part_type_destroy", F_PartTypeDestroy, 1);
    Function_Add("part_type_exists", F_PartTypeExists, 1);
    Function_Add("part_type_clear", F_PartTypeClear, 1);
    Function_Add("part_type_shape", F_PartTypeShape, 2);
    Function_Add("part_type_sprite", F_PartTypeSprite, 5);
    Function_Add("part_type_size", F_PartTypeRange<ParticleType_SetSize>, 5);
    Function_Add("part_type_scale", F_PartTypeScale, 3);
    Function_Add("part_type_life", F_PartTypeTwoInts<ParticleType_SetLife>, 3);
    Function_Add("part_type_step", F_PartTypeTwoInts<ParticleType_SetStep>, 3);
    Function_Add("part_type_death", F_PartTypeTwoInts<ParticleType_SetDeath>, 3);
    Function_Add("part_type_speed", F_PartTypeRange<ParticleType_SetSpeed>, 5);
    Function_Add("part_type_direction", F_PartTypeRange<ParticleType_SetDirection>, 5);
    Function_Add("part_type_orientation", F_PartTypeOrientation, 6);
    Function_Add("part_type_gravity", F_PartTypeGravity, 3);
    // Every "color" spelling comes before the "colour" ones.
    Function_Add("part_type_color_mix", F_PartTypeTwoInts<ParticleType_SetColourMix>, 3);
    Function_Add("part_type_color_rgb", F_PartTypeColourRanges<ParticleType_SetColourRGB>, 7);
    Function_Add("part_type_color_hsv", F_PartTypeColourRanges<ParticleType_SetColourHSV>, 7);
    Function_Add("part_type_color1", F_PartTypeColour1, 2);
    Function_Add("part_type_color2", F_PartTypeTwoInts<ParticleType_SetColour2>, 3);
    Function_Add("part_type_color3", F_PartTypeColour3, 4);
    // These bind the same handlers as the "color" names above, so a change to one spelling's line
    // has to be made to the other as well.
    Function_Add("part_type_colour_mix", F_PartTypeTwoInts<ParticleType_SetColourMix>, 3);
    Function_Add("part_type_colour_rgb", F_PartTypeColourRanges<ParticleType_SetColourRGB>, 7);
    Function_Add("part_type_colour_hsv", F_PartTypeColourRanges<ParticleType_SetColourHSV>, 7);
    Function_Add("part_type_colour1", F_PartTypeColour1, 2);
    Function_Add("part_type_colour2", F_PartTypeTwoInts<ParticleType_SetColour2>, 3);
    Function_Add("part_type_colour3", F_PartTypeColour3, 4);
    Function_Add("part_type_alpha1", F_PartTypeAlpha1, 2);
    Function_Add("part_type_alpha2", F_PartTypeAlpha2, 3);
    Function_Add("part_type_alpha3", F_PartTypeAlpha3, 4);
    Function_Add("part_type_blend", F_PartTypeBlend, 2);

    Function_Add("part_system_create", F_PartSystemCreate, 0);
    Function_Add("part_system_destroy", F_PartSystemOne<ParticleSystem_Destroy>, 1);
    Function_Add("part_system_exists", F_PartSystemExists, 1);
    Function_Add("part_system_clear", F_PartSystemOne<ClearSystem>, 1);
    Function_Add("part_system_draw_order", F_PartSystemFlag<ParticleSystem_SetDrawOrder>, 2);
    Function_Add("part_system_depth", F_PartSystemDepth, 2);
    Function_Add("part_system_position", F_PartSystemPosition, 3);
    Function_Add("part_system_automatic_update", F_PartSystemFlag<ParticleSystem_SetAutomaticUpdate>, 2);
    Function_Add("part_system_automatic_draw", F_PartSystemFlag<ParticleSystem_SetAutomaticDraw>, 2);
    Function_Add("part_system_update", F_PartSystemOne<ParticleSystem_Update>, 1);
    Function_Add("part_system_drawit", F_PartSystemOne<ParticleSystem_DrawIt>, 1);
    // The flag is read once, during registration, so the game header must be loaded before this
    // function runs. When it is false, these three names are not added here.
    if (g_GameHeader.majorVersion2) {
        Function_Add("part_system_create_layer", F_PartSystemCreateLayer, 2);
        Function_Add("part_system_get_layer", F_PartSystemGetLayer, 1);
        Function_Add("part_system_layer", F_PartSystemLayer, 2);
    }

    Function_Add("part_particles_create", F_PartParticlesCreate, 5);
    // Both spellings share one handler, as with the type colours.
    Function_Add("part_particles_create_color", F_PartParticlesCreateColour, 6);
    Function_Add("part_particles_create_colour", F_PartParticlesCreateColour, 6);
    Function_Add("part_particles_clear", F_PartSystemOne<ParticleSystem_ClearParticles>, 1);
    Function_Add("part_particles_count", F_PartParticlesCount, 1);
    Function_Add("part_emitter_create", F_PartEmitterCreate, 1);
    Function_Add("part_emitter_destroy", F_PartEmitterTwo<ParticleEmitter_Destroy>, 2);
    Function_Add("part_emitter_destroy_all", F_PartSystemOne<ParticleEmitter_DestroyAll>, 1);
    Function_Add("part_emitter_exists", F_PartEmitterExists, 2);
    Function_Add("part_emitter_clear", F_PartEmitterTwo<ParticleEmitter_Clear>, 2);
    Function_Add("part_emitter_region", F_PartEmitterRegion, 8);
    Function_Add("part_emitter_burst", F_PartEmitterEmit<ParticleEmitter_Burst>, 4);
    Function_Add("part_emitter_stream", F_PartEmitterEmit<ParticleEmitter_SetStream>, 4);

    Function_Add("effect_create_below", F_EffectCreate<false>, 5);
    Function_Add("effect_create_above", F_EffectCreate<true>, 5);
    Function_Add("effect_clear", F_EffectClear, 0);
}
