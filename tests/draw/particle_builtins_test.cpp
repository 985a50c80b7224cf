// The particle built-ins as game code calls them: the table's rows in their order and
// argument counts (the layer rows only in layer mode), results as reals, arguments read from
// the last to the first, and calls with fewer arguments than the handler reads.
#include "particle_fixture.h"

namespace {

struct SRow
{
    const char* name;
    int32_t argc;
};

// The order counts: each name found must have the id right after that of the name found before it.
// A new built-in therefore has to be entered here at the place where it is registered.
constexpr SRow kRows[] = {
    {"part_type_create", 0},
    {"part_type_destroy", 1},
    {"part_type_exists", 1},
    {"part_type_clear", 1},
    {"part_type_shape", 2},
    {"part_type_sprite", 5},
    {"part_type_size", 5},
    {"part_type_scale", 3},
    {"part_type_life", 3},
    {"part_type_step", 3},
    {"part_type_death", 3},
    {"part_type_speed", 5},
    {"part_type_direction", 5},
    {"part_type_orientation", 6},
    {"part_type_gravity", 3},
    {"part_type_color_mix", 3},
    {"part_type_color_rgb", 7},
    {"part_type_color_hsv", 7},
    {"part_type_color1", 2},
    {"part_type_color2", 3},
    {"part_type_color3", 4},
    {"part_type_colour_mix", 3},
    {"part_type_colour_rgb", 7},
    {"part_type_colour_hsv", 7},
    {"part_type_colour1", 2},
    {"part_type_colour2", 3},
    {"part_type_colour3", 4},
    {"part_type_alpha1", 2},
    {"part_type_alpha2", 3},
    {"part_type_alpha3", 4},
    {"part_type_blend", 2},
    {"part_system_create", 0},
    {"part_system_destroy", 1},
    {"part_system_exists", 1},
    {"part_system_clear", 1},
    {"part_system_draw_order", 2},
    {"part_system_depth", 2},
    {"part_system_position", 3},
    {"part_system_automatic_update", 2},
    {"part_system_automatic_draw", 2},
    {"part_system_update", 1},
    {"part_system_drawit", 1},
    {"part_system_create_layer", 2},
    {"part_system_get_layer", 1},
    {"part_system_layer", 2},
    {"part_particles_create", 5},
    {"part_particles_create_color", 6},
    {"part_particles_create_colour", 6},
    {"part_particles_clear", 1},
    {"part_particles_count", 1},
    {"part_emitter_create", 1},
    {"part_emitter_destroy", 2},
    {"part_emitter_destroy_all", 1},
    {"part_emitter_exists", 2},
    {"part_emitter_clear", 2},
    {"part_emitter_region", 8},
    {"part_emitter_burst", 4},
    {"part_emitter_stream", 4},
    {"effect_create_below", 5},
    {"effect_create_above", 5},
    {"effect_clear", 0},
};

bool LayerOnly(const char* name)
{
    // Copied to a string so that == compares the text and not the pointers.
    const std::string n = name;
    return n == "part_system_create_layer" || n == "part_system_get_layer" || n == "part_system_layer";
}

class ParticleBuiltinsTest : public ParticleGameTest
{
};

TEST_F(ParticleBuiltinsTest, RowsInTheirOrderWithTheLayerRowsOnlyInLayerMode)
{
    for (bool legacy : {false, true}) {
        Start(ParticleGame(legacy));
        // -1 means that no row has been found yet in this pass. The first row has nothing to
        // follow, so its own id is not checked, only the steps after it.
        int32_t previous = -1;
        for (const SRow& row : kRows) {
            int32_t id = -1;
            const bool found = Function_Find(row.name, &id);
            EXPECT_EQ(found, !legacy || !LayerOnly(row.name)) << row.name << (legacy ? " (legacy)" : "");
            // A row that is absent leaves the previous id as it was, so the table may have no gap
            // there. In legacy mode part_particles_create must come directly after
            // part_system_drawit.
            if (!found) continue;
            if (previous >= 0) {
                EXPECT_EQ(id, previous + 1) << row.name;
            }
            const char* name = nullptr;
            BuiltinHandler handler = nullptr;
            // Starts at a value that no row expects, so a lookup that fills in nothing is noticed.
            int32_t argc = -2;
            Function_GetInfo(id, &name, &handler, &argc);
            EXPECT_EQ(argc, row.argc) << row.name;
            previous = id;
        }
        // Both modes run within one test, so the game is ended by hand before the next pass starts
        // another.
        TearDown();
        // The framework calls TearDown once more after the body, when the second game has already
        // ended, so the flag must say that none is running.
        m_started = false;
    }
}

TEST_F(ParticleBuiltinsTest, ResultsAreRealsAndShortCallsReadUndefined)
{
    Start(ParticleGame());
    // Type and system indices both start at 0.
    EXPECT_EQ(Real("part_type_create", {}), 0);
    EXPECT_EQ(Real("part_type_exists", {N(0)}), 1);
    EXPECT_EQ(Real("part_type_exists", {N(7)}), 0);
    EXPECT_EQ(Real("part_system_create", {}), 0);
    // No system 99 exists, so no emitter is made and the result is -1. The queries below also
    // answer 0 for a missing emitter or system and raise no error.
    EXPECT_EQ(Real("part_emitter_create", {N(99)}), -1);
    EXPECT_EQ(Real("part_emitter_exists", {N(0), N(0)}), 0);
    EXPECT_EQ(Real("part_particles_count", {N(5)}), 0);
    RValue none = Call("part_type_shape", {N(0), N(3)});
    EXPECT_EQ(RValue_Kind(none), VALUE_UNDEFINED);
    // A call with fewer arguments than the handler reads meets undefined past them.
    EXPECT_NE(ErrorOf("part_type_colour1", {N(0)}).find("argument 2"), std::string::npos)
        << ErrorOf("part_type_colour1", {N(0)});
    // Only two of the five arguments are given, and the error names the fifth, the first one the
    // handler reads.
    EXPECT_NE(ErrorOf("part_particles_create", {N(0), N(1)}).find("argument 5"), std::string::npos);
    EXPECT_EQ(ErrorOf("part_type_blend", {N(0)}), ""); // undefined reads as false
    EXPECT_FALSE(ParticleType_Get(0)->m_additive);
}

TEST_F(ParticleBuiltinsTest, ArgumentsAreReadFromTheLast)
{
    Start(ParticleGame());
    // Arguments 2 and 5 are both strings where numbers are needed. Naming 5 shows that reading
    // begins at the end.
    const std::string both = ErrorOf("part_particles_create", {N(0), S("x"), N(0), N(0), S("n")});
    EXPECT_NE(both.find("argument 5"), std::string::npos) << both;
    // Creating a system on a layer reports argument 1 here, although argument 2 is a string.
    const std::string layerFirst = ErrorOf("part_system_create_layer", {RValue_MakeUndefined(), S("p")});
    EXPECT_NE(layerFirst.find("argument 1"), std::string::npos) << layerFirst;
    // The two spellings are one handler.
    Do("part_type_create", {});
    // The system, like the type before it, gets index 0, which the two calls below pass as their
    // first and fourth arguments.
    Do("part_system_create", {});
    Do("part_particles_create_color", {N(0), N(1), N(2), N(0), N(0x123456), N(1)});
    Do("part_particles_create_colour", {N(0), N(1), N(2), N(0), N(0x123456), N(1)});
    const std::vector<CParticle>& p = ParticleSystem_Get(0)->m_particles;
    // Both calls must have added a particle before the elements are read.
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].m_colour, p[1].m_colour);
    EXPECT_EQ(p[1].m_colour, 0x123456u);
    EXPECT_EQ(p[1].m_y, 2.0f);
}

} // namespace
