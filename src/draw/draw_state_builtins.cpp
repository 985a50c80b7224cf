// draw_state_builtins.cpp: the built-ins of the draw colour, alpha and circle precision and
// the colour maths (make, merge, split into channels and hue/saturation/value). Both the
// colour and the color spelling name one handler.
#include "draw/draw_builtins.h"
#include "draw/draw_state.h"
#include "platform/colour.h"
#include "vm/argument_readers.h"

namespace {

// CFixedArgs gives the reader a slot even when the call passed no argument. GR_Draw_SetColour
// keeps the low 24 bits, so a top byte in the script's number is dropped and the draw alpha
// survives.
void F_DrawSetColour(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<1> a(argc, args);
    GR_Draw_SetColour(uint32_t(KVGetInt32(a.Get(), 0)));
}

void F_DrawGetColour(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The draw alpha shares this word, so it is masked off and the script gets plain 0xBBGGRR.
    RValue_SetReal(&result, double(g_DrawColour & 0xFFFFFF));
}

void F_DrawSetAlpha(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<1> a(argc, args);
    GR_Draw_SetAlpha(KVGetFloat(a.Get(), 0));
}

// The answer comes from the stored byte, not from the number that was set: after setting 0.5 the
// byte is 127 and this returns about 0.498.
void F_DrawGetAlpha(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetReal(&result, double(GR_Draw_GetAlpha()));
}

void F_DrawSetCirclePrecision(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<1> a(argc, args);
    GR_Draw_SetCirclePrecision(KVGetInt32(a.Get(), 0));
}

void F_DrawGetCirclePrecision(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // This is the adjusted precision, so a script that set 30 reads 28.
    RValue_SetReal(&result, double(GR_Draw_GetCirclePrecision()));
}

// Channels spill into their neighbours: no masking, 32-bit wrapping arithmetic.
void F_MakeColourRGB(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<3> a(argc, args);
    // The channels are read from last to first, so when several arguments are bad, the error for
    // blue comes up before those for green and red.
    const uint32_t blue = uint32_t(KVGetInt32(a.Get(), 2));
    const uint32_t green = uint32_t(KVGetInt32(a.Get(), 1));
    const uint32_t red = uint32_t(KVGetInt32(a.Get(), 0));
    // Unsigned arithmetic keeps the wrapping well defined, and the cast makes a result with bit 31
    // set negative. Red 300 with green and blue 0 gives 0x12C, which reads back as red 44 and
    // green 1; red -1 alone gives -1.
    RValue_SetReal(&result, double(int32_t((((blue << 8) + green) << 8) + red)));
}

void F_MakeColourHSV(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<3> a(argc, args);
    const float hue = KVGetFloat(a.Get(), 0), saturation = KVGetFloat(a.Get(), 1), value = KVGetFloat(a.Get(), 2);
    // The three numbers pass through the clamp before conversion, so the conversion never sees the
    // script's raw values.
    RValue_SetReal(&result, double(Colour_HSVToRGB(Colour_ClampHSV(hue, saturation, value))));
}

void F_MergeColour(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<3> a(argc, args);
    // Both colours are read before the amount, which goes to Colour_Merge as given, with no
    // limiting here.
    const uint32_t first = uint32_t(KVGetInt32(a.Get(), 0)), second = uint32_t(KVGetInt32(a.Get(), 1));
    RValue_SetReal(&result, double(Colour_Merge(first, second, KVGetFloat(a.Get(), 2))));
}

// Shared by the six channel getters. The padded copy ends with this function, which is fine
// because a plain number is returned and no pointer into it.
uint32_t ColourArgument(int argc, RValue* args)
{
    CFixedArgs<1> a(argc, args);
    return uint32_t(KVGetInt32(a.Get(), 0));
}

void F_ColourGetRed(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Red is the lowest byte: 0x336699 has red 0x99 (153), green 0x66 (102) and blue 0x33 (51).
    RValue_SetReal(&result, double(ColourArgument(argc, args) & 0xFF));
}

void F_ColourGetGreen(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetReal(&result, double((ColourArgument(argc, args) >> 8) & 0xFF));
}

void F_ColourGetBlue(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetReal(&result, double((ColourArgument(argc, args) >> 16) & 0xFF));
}

void F_ColourGetHue(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Hue, saturation and value each run the whole conversion and keep one part, so reading all
    // three converts the colour three times.
    RValue_SetReal(&result, double(Colour_RGBToHSV(ColourArgument(argc, args)).hue));
}

void F_ColourGetSaturation(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetReal(&result, double(Colour_RGBToHSV(ColourArgument(argc, args)).saturation));
}

void F_ColourGetValue(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetReal(&result, double(Colour_RGBToHSV(ColourArgument(argc, args)).value));
}

} // namespace

// The last number is the argument count given to the function table. For handlers that read
// arguments it equals the size of their CFixedArgs, so change the two together; the handlers
// registered with 0 never touch their arguments.
void DrawState_RegisterBuiltins()
{
    Function_AddBothSpellings("draw_set_colour", "draw_set_color", F_DrawSetColour, 1);
    Function_AddBothSpellings("draw_get_colour", "draw_get_color", F_DrawGetColour, 0);
    Function_Add("draw_set_alpha", F_DrawSetAlpha, 1);
    Function_Add("draw_get_alpha", F_DrawGetAlpha, 0);
    Function_AddBothSpellings("make_colour_rgb", "make_color_rgb", F_MakeColourRGB, 3);
    Function_AddBothSpellings("make_colour_hsv", "make_color_hsv", F_MakeColourHSV, 3);
    Function_AddBothSpellings("merge_colour", "merge_color", F_MergeColour, 3);
    Function_AddBothSpellings("colour_get_red", "color_get_red", F_ColourGetRed, 1);
    Function_AddBothSpellings("colour_get_green", "color_get_green", F_ColourGetGreen, 1);
    Function_AddBothSpellings("colour_get_blue", "color_get_blue", F_ColourGetBlue, 1);
    Function_AddBothSpellings("colour_get_hue", "color_get_hue", F_ColourGetHue, 1);
    Function_AddBothSpellings("colour_get_saturation", "color_get_saturation", F_ColourGetSaturation, 1);
    Function_AddBothSpellings("colour_get_value", "color_get_value", F_ColourGetValue, 1);
    Function_Add("draw_set_circle_precision", F_DrawSetCirclePrecision, 1);
    Function_Add("draw_get_circle_precision", F_DrawGetCirclePrecision, 0);
}
