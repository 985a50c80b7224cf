// draw_fixture.h: a started game (window, device, data file) for the drawing tests, with
// built-in calls made as the interpreter makes them (the built-in's row running, so the
// argument readers name it), the frame cleared to opaque black, and pixel reads; and the
// pieces of game code with which a scene prints the pixels it drew.
#pragma once

#include "../gfx/game_fixture.h"
#include "../runtime/game_fixture.h"
#include "gfx/render_target.h"
#include "gfx/vertex_builder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

// Code that calls `name` with the given real arguments (pushed last first) and drops the
// result.
inline std::string CallCode(const std::string& name, const std::vector<double>& args)
{
    std::ostringstream code;
    code << std::setprecision(17);
    for (auto a = args.rbegin(); a != args.rend(); ++a)
        code << "push.d " << *a << "\nconv.d.v\n";
    code << "call.i " << name << " " << args.size() << "\npopz.v\n";
    return code.str();
}

// Code that prints draw_getpixel(x, y).
inline std::string PrintPixel(int x, int y)
{
    std::ostringstream code;
    code << "push.d " << y << "\nconv.d.v\npush.d " << x << "\nconv.d.v\ncall.i draw_getpixel 2\n"
         << "call.i show_debug_message 1\npopz.v\n";
    return code.str();
}

// The numbers a game printed with show_debug_message, one per line, in order.
inline std::vector<uint32_t> PrintedNumbers(const std::vector<std::string>& lines)
{
    std::vector<uint32_t> numbers;
    for (const std::string& line : lines) {
        char* end = nullptr;
        const double value = std::strtod(line.c_str(), &end);
        if (end != line.c_str() && *end == '\n') numbers.push_back(uint32_t(value));
    }
    return numbers;
}

class DrawTest : public GameTest
{
  protected:
    void StartAndClear(const TestGame& game)
    {
        Start(game);
        VertexBuilder_Flush();
        GR_D3D_Clear(0xFF000000u, 1.0f, 3);
    }

    static RValue Call(const char* name, std::vector<RValue> args, CInstance* self = nullptr)
    {
        return TestGame_CallBuiltin(name, self, std::move(args));
    }

    // A call whose result does not matter.
    static void Do(const char* name, std::vector<RValue> args, CInstance* self = nullptr)
    {
        RValue r = Call(name, std::move(args), self);
        RValue_Free(&r);
    }

    static double Real(const char* name, std::vector<RValue> args, CInstance* self = nullptr)
    {
        RValue r = Call(name, std::move(args), self);
        const double d = RValue_Kind(r) == VALUE_REAL ? r.real : -1000.0;
        RValue_Free(&r);
        return d;
    }

    // The message of the script error the call raises, "" when none.
    static std::string ErrorOf(const char* name, std::vector<RValue> args, CInstance* self = nullptr)
    {
        try {
            RValue r = Call(name, std::move(args), self);
            RValue_Free(&r);
        } catch (const KVVXLException& e) {
            return e.Message();
        }
        return "";
    }

    static RValue N(double d) { return RValue_MakeReal(d); }

    // A pixel of the frame as 0xAABBGGRR.
    static uint32_t Pixel(int x, int y)
    {
        VertexBuilder_Flush();
        return GR_D3D_GetPixel(x, y);
    }

    // Each channel within `tolerance` of the wanted one.
    static bool Near(uint32_t got, uint32_t want, int tolerance)
    {
        for (int shift = 0; shift < 32; shift += 8) {
            const int g = int((got >> shift) & 0xFF), w = int((want >> shift) & 0xFF);
            if (g - w > tolerance || w - g > tolerance) return false;
        }
        return true;
    }
};
