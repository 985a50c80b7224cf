// vector_sprite_builtins.cpp: the anti-aliasing built-ins of vector sprites, the last rows of
// the "Graphic.." group.
#include "draw/draw_builtins.h"
#include "draw/vector_sprite.h"
#include "vm/argument_readers.h"

#include <algorithm>

namespace {

void F_DrawEnableSwfAa(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<1> a(argc, args);
    // Only the switch changes here; the level is kept separately, so turning anti-aliasing off and
    // on again keeps the level set before.
    g_SwfAntiAlias = KVGetBool(a.Get(), 0);
}

void F_DrawSetSwfAaLevel(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<1> a(argc, args);
    // Clamped before storing, so 1.5 is kept as 1 and -0.2 as 0.
    g_SwfAntiAliasLevel = std::clamp(KVGetFloat(a.Get(), 0), 0.0f, 1.0f);
}

void F_DrawGetSwfAaLevel(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The level was stored as a float, so a script that sets 0.1 reads back about 0.1000000015;
    // compare with a tolerance.
    RValue_SetReal(&result, double(g_SwfAntiAliasLevel));
}

} // namespace

void VectorSprite_RegisterBuiltins()
{
    Function_Add("draw_enable_swf_aa", F_DrawEnableSwfAa, 1);
    Function_Add("draw_set_swf_aa_level", F_DrawSetSwfAaLevel, 1);
    Function_Add("draw_get_swf_aa_level", F_DrawGetSwfAaLevel, 0);
}
