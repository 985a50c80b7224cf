// Physics particles as game code makes and reads them: particles falling and pooling on a
// body, the group table and group values, region deletion, flags by category, the typed data
// copied into buffers, and the settings; all through the built-ins in a physics room (scale
// 0.1 m per pixel, gravity (0, 10)).
#include "physics_game.h"

#include "platform/buffer.h"
#include "platform/buffer_table.h"
#include "platform/timing.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace {

class PhysicsParticlesTest : public ::testing::Test
{
  protected:
    // A static ground box 640 pixels wide with its top at y = 200.
    void SetUp() override
    {
        TestGame game = PhysicsGame();
        game.Object("o_ground", {}, PhysicsObject(BoxPhysics(0.0f)));
        game.Room("r0", {Placed("o_ground", 0, 200, 0.0f, 40.0f)}, PhysicsRoom());
        m_running = std::make_unique<CPhysicsRun>(game);
        g_GameTimer.SetFPS(60);
    }
    void TearDown() override { m_running.reset(); }

    static double Call(const char* name, std::initializer_list<double> args = {})
    {
        return PhysicsCall(name, nullptr, args);
    }
    static double Particle(double x, double y, double category = 0, double colour = 0xFFFFFF, double alpha = 1)
    {
        return Call("physics_particle_create", {0, x, y, 0, 0, colour, alpha, category});
    }
    static double Group(double x, double y, double halfWidth, double halfHeight, double angularVelocity = 0)
    {
        Call("physics_particle_group_begin", {0, 0, x, y, 0, 0, 0, angularVelocity, 0xFFFFFF, 1, 1, 0});
        Call("physics_particle_group_box", {halfWidth, halfHeight});
        return Call("physics_particle_group_end");
    }
    static const CPhysicsParticleSystem& System() { return RoomWorld()->m_particles; }
    // A particle's place in room pixels.
    static b2Vec2 At(size_t i) { return (1.0f / kTestScale) * System().m_position[i]; }
    // Positions rounded to whole pixels, for comparing sets of particles.
    static std::set<std::pair<int, int>> Places()
    {
        std::set<std::pair<int, int>> places;
        for (size_t i = 0; i < System().m_position.size(); ++i)
            places.insert({int(std::lround(At(i).x)), int(std::lround(At(i).y))});
        return places;
    }

    std::unique_ptr<CPhysicsRun> m_running;
};

// Free fall at scale 0.1 with gravity 10: 60 steps of 1/60 s take a particle 50.8 pixels
// down; a group poured above the ground comes to rest on it.
TEST_F(PhysicsParticlesTest, ParticlesFallAndPoolOnABody)
{
    EXPECT_EQ(Particle(400, 100), 0);
    m_running->Frames(60);
    EXPECT_GE(At(0).y, 145.0f);
    EXPECT_LE(At(0).y, 155.0f);
    EXPECT_NEAR(At(0).x, 400.0f, 1e-3);

    Call("physics_particle_delete", {0});
    Call("physics_particle_set_radius", {2});
    const double group = Group(320, 150, 30, 10);
    m_running->Frame();
    const double count = Call("physics_particle_group_count", {group});
    ASSERT_GT(count, 50);
    m_running->Frames(240);
    ASSERT_EQ(Call("physics_particle_count"), count) << "none lost";
    for (size_t i = 0; i < System().m_position.size(); ++i) {
        EXPECT_LT(At(i).y, 200.0f) << i << ": above the ground";
        EXPECT_GT(At(i).y, 170.0f) << i << ": in a pool a few particles deep";
        EXPECT_GT(At(i).x, 0.0f) << i << ": on the box";
        EXPECT_LT(At(i).x, 640.0f) << i << ": on the box";
        EXPECT_LT(System().m_velocity[i].Length(), 0.05f) << i << ": at rest";
    }
}

// The group table: the lowest free id; full, it grows from n to (3n + 3) / 2. Ending twice
// without a new shape makes two groups of that shape.
TEST_F(PhysicsParticlesTest, GroupIds)
{
    Call("physics_world_gravity", {0, 0});
    EXPECT_EQ(Group(100, 50, 10, 10), 0);
    EXPECT_EQ(Call("physics_particle_group_end"), 1);
    EXPECT_EQ(Call("physics_particle_group_count", {1}), Call("physics_particle_group_count", {0}));
    EXPECT_EQ(Group(200, 50, 10, 10), 2);
    EXPECT_EQ(System().GroupTableLength(), 3);
    Call("physics_particle_group_delete", {0});
    EXPECT_EQ(Call("physics_particle_group_count", {0}), 0);
    EXPECT_EQ(Call("physics_particle_group_end"), 0);
    EXPECT_EQ(Call("physics_particle_group_end"), 3);
    EXPECT_EQ(System().GroupTableLength(), 6);
    for (double id : {-1.0, 4.0, 99.0}) {
        EXPECT_EQ(Call("physics_particle_group_count", {id}), 0) << id;
        EXPECT_EQ(Call("physics_particle_group_get_mass", {id}), 0) << id;
        Call("physics_particle_group_delete", {id});
        Call("physics_particle_group_join", {0, id});
    }
}

// A group's values: mass density x diameter^2 per particle, centre and position at its
// place, its linear velocity; turning, its angular velocity and an angle that follows it.
// A joined group holds both groups' particles in one run, and the other id is free.
TEST_F(PhysicsParticlesTest, GroupValuesAndJoins)
{
    Call("physics_world_gravity", {0, 0});
    Call("physics_particle_set_radius", {1});
    Call("physics_particle_set_density", {3});
    const double turning = Group(100, 100, 10, 10, 90);
    const double count = Call("physics_particle_group_count", {turning});
    ASSERT_GT(count, 50);
    EXPECT_NEAR(Call("physics_particle_group_get_mass", {turning}), count * 3 * 0.2 * 0.2, 1e-3);
    EXPECT_NEAR(Call("physics_particle_group_get_centre_x", {turning}), 100, 0.01);
    EXPECT_NEAR(Call("physics_particle_group_get_centre_y", {turning}), 100, 0.01);
    EXPECT_NEAR(Call("physics_particle_group_get_ang_vel", {turning}), 90, 0.01);
    EXPECT_GT(Call("physics_particle_group_get_inertia", {turning}), 0);
    // Free particles fly off along their tangents: the group spreads, its angular momentum
    // stays, its angular velocity drops and its angle follows.
    const double momentum = Call("physics_particle_group_get_inertia", {turning}) * 90;
    m_running->Frames(30);
    const double spin = Call("physics_particle_group_get_ang_vel", {turning});
    EXPECT_LT(spin, 80);
    EXPECT_NEAR(Call("physics_particle_group_get_inertia", {turning}) * spin, momentum, 0.01 * momentum);
    const double angle = Call("physics_particle_group_get_angle", {turning});
    EXPECT_GT(angle, spin / 2);
    EXPECT_LT(angle, 45);
    EXPECT_NEAR(Call("physics_particle_group_get_x", {turning}), 100, 0.5);

    Call("physics_particle_group_begin", {0, 7, 300, 100, 0, 60, -30, 0, 0xFFFFFF, 1, 1, 0});
    Call("physics_particle_group_circle", {10});
    const double moving = Call("physics_particle_group_end");
    EXPECT_EQ(Call("physics_particle_get_group_flags", {moving}), 7);
    Call("physics_particle_set_group_flags", {moving, 12});
    EXPECT_EQ(Call("physics_particle_get_group_flags", {moving}), 12);
    EXPECT_NEAR(Call("physics_particle_group_get_vel_x", {moving}), 60, 1e-3);
    EXPECT_NEAR(Call("physics_particle_group_get_vel_y", {moving}), -30, 1e-3);
    const double moved = Call("physics_particle_group_count", {moving});
    Particle(500, 500); // a particle between the groups
    Call("physics_particle_group_join", {moving, turning});
    EXPECT_EQ(Call("physics_particle_group_count", {moving}), count + moved);
    EXPECT_EQ(Call("physics_particle_group_count", {turning}), 0);
    const SParticleGroup& joined = *System().Group(int32_t(moving));
    for (int32_t i = joined.first; i < joined.last; ++i)
        EXPECT_EQ(System().m_group[size_t(i)], moving);
    EXPECT_EQ(Group(0, 0, 1, 1), turning) << "the joined id is free";
}

// An emptied group (its particles deleted and gone, its id kept) joins and is joined like any
// other, whichever of the two was made first: the joined group holds the other's particles.
TEST_F(PhysicsParticlesTest, JoinsWithAnEmptiedGroup)
{
    Call("physics_world_gravity", {0, 0});
    Call("physics_particle_set_radius", {2});
    struct SCase
    {
        bool emptyMadeFirst;
        bool joinIntoEmpty;
    };
    for (const SCase& c : {SCase{true, true}, SCase{true, false}, SCase{false, true}, SCase{false, false}}) {
        SCOPED_TRACE(c.emptyMadeFirst * 2 + c.joinIntoEmpty);
        const double first = Group(100, 100, 10, 10), second = Group(300, 100, 10, 10);
        const double empty = c.emptyMadeFirst ? first : second, full = c.emptyMadeFirst ? second : first;
        const double particles = Call("physics_particle_group_count", {full});
        Call("physics_particle_delete_region_box", {c.emptyMadeFirst ? 100.0 : 300.0, 100, 20, 20});
        m_running->Frame();
        ASSERT_EQ(Call("physics_particle_group_count", {empty}), 0);
        const double into = c.joinIntoEmpty ? empty : full, other = c.joinIntoEmpty ? full : empty;
        Call("physics_particle_group_join", {into, other});
        EXPECT_EQ(Call("physics_particle_group_count", {into}), particles);
        EXPECT_EQ(System().Group(int32_t(other)), nullptr);
        ASSERT_EQ(Call("physics_particle_count"), particles);
        for (int32_t i = 0; i < int32_t(particles); ++i)
            EXPECT_EQ(System().m_group[size_t(i)], into) << i;
        Call("physics_particle_group_delete", {into});
        m_running->Frame();
    }
}

// Half sizes of exactly 0 are 1 pixel: a group box 2 pixels wide holds one column.
TEST_F(PhysicsParticlesTest, AGroupBoxOfHalfWidthZeroIsTwoPixelsWide)
{
    Call("physics_world_gravity", {0, 0});
    const double group = Group(100, 100, 0, 50);
    EXPECT_EQ(Call("physics_particle_group_count", {group}), 5) << "rows 2 m apart within 5 m of the centre";
    for (size_t i = 0; i < System().m_position.size(); ++i)
        EXPECT_EQ(At(i).x, 100.0f) << i;
}

// Region deletion takes exactly the particles inside; they keep their indexes (and count)
// until the next step.
TEST_F(PhysicsParticlesTest, RegionDeletionTakesExactlyTheParticlesInside)
{
    Call("physics_world_gravity", {0, 0});
    Call("physics_particle_set_radius", {1});
    for (int j = 0; j < 10; ++j)
        for (int i = 0; i < 10; ++i)
            Particle(100 + 10 * i, 100 + 10 * j);
    const std::set<std::pair<int, int>> before = Places();
    ASSERT_EQ(before.size(), 100u);
    Call("physics_particle_delete_region_circle", {150, 160, 25});
    Call("physics_particle_delete_region_box", {170, 120, 15, 15});
    const double list = Call("ds_list_create");
    for (double v : {95, 95, 148, 95, 95, 148})
        Call("ds_list_add", {list, v});
    Call("physics_particle_delete_region_poly", {list});
    EXPECT_EQ(Call("physics_particle_count"), 100);
    m_running->Frame();

    std::set<std::pair<int, int>> expected;
    for (int j = 0; j < 10; ++j) {
        for (int i = 0; i < 10; ++i) {
            const bool circle = (i - 5) * (i - 5) + (j - 6) * (j - 6) <= 6; // radius 2.5 cells
            const bool box = i >= 6 && i <= 8 && j >= 1 && j <= 3;
            const bool triangle = i + j <= 4;
            if (!circle && !box && !triangle) expected.insert({100 + 10 * i, 100 + 10 * j});
        }
    }
    EXPECT_EQ(expected.size(), 100u - 21 - 9 - 15);
    EXPECT_EQ(Places(), expected);

    const double empty = Call("ds_list_create");
    Call("physics_particle_delete_region_poly", {empty});
    const double five = Call("ds_list_create");
    for (double v : {0, 0, 400, 0, 400})
        Call("ds_list_add", {five, v});
    EXPECT_EQ(PhysicsCallError("physics_particle_delete_region_poly", nullptr, {five}),
              "3 <= count && count <= b2_maxPolygonVertices ");
    EXPECT_EQ(PhysicsCallError("physics_particle_delete_region_poly", nullptr, {list + 100}),
              "Data structure with index does not exist.");
    EXPECT_EQ(PhysicsCallError("physics_particle_delete_region_circle", nullptr, {NAN, 0, 5}), "b2IsValid(position) ");
    m_running->Frame();
    EXPECT_EQ(Places(), expected);
}

// Single deletions: an index outside 0 .. count - 1 does nothing.
TEST_F(PhysicsParticlesTest, DeletingByIndex)
{
    Call("physics_world_gravity", {0, 0});
    Call("physics_particle_set_radius", {1});
    for (int i = 0; i < 4; ++i)
        Particle(100 + 20 * i, 100);
    for (double index : {-1.0, 4.0, 1e9, -1e9})
        Call("physics_particle_delete", {index});
    m_running->Frame();
    EXPECT_EQ(Call("physics_particle_count"), 4);
    Call("physics_particle_delete", {1});
    Call("physics_particle_delete", {1});
    m_running->Frame();
    EXPECT_EQ(Call("physics_particle_count"), 3);
    EXPECT_EQ(At(1).x, 140.0f) << "the rest close up";
}

TEST_F(PhysicsParticlesTest, FlagsByIndexAndByCategory)
{
    for (int i = 0; i < 6; ++i)
        Particle(100 + 30 * i, 100, i % 2 == 0 ? 1 : 2);
    Call("physics_particle_set_category_flags", {2, 5});
    Call("physics_particle_set_flags", {0, 3});
    Call("physics_particle_set_flags", {6, 3}); // past the end: nothing
    EXPECT_EQ(System().m_flags, (std::vector<uint32_t>{3, 5, 0, 5, 0, 5}));
    Call("physics_particle_set_category_flags", {0, 9});
    EXPECT_EQ(System().m_flags, (std::vector<uint32_t>(6, 9)));
}

// physics_particle_get_data writes at the buffer's position and leaves it there: with field
// 0x2, 10 particles are 80 bytes in a buffer of alignment 1. A colour is alpha, red, green,
// blue from the top byte down.
TEST_F(PhysicsParticlesTest, DataIntoBuffers)
{
    Call("physics_world_gravity", {0, 0});
    Call("physics_particle_set_radius", {1});
    for (int i = 0; i < 10; ++i)
        Particle(100 + 10 * i, 50 + i, i);
    const double buffer = Call("buffer_create", {100, 0, 1});
    Call("buffer_seek", {buffer, 0, 4});
    EXPECT_EQ(Call("physics_particle_get_data", {buffer, 0x2}), -1);
    EXPECT_EQ(Call("buffer_tell", {buffer}), 4);
    const IBuffer* b = Buffer_Get(int32_t(buffer));
    EXPECT_EQ(b->m_usedSize, 84);
    for (int i = 0; i < 10; ++i) {
        float xy[2];
        std::memcpy(xy, b->m_pData + 4 + 8 * i, sizeof xy);
        EXPECT_NEAR(xy[0], 100 + 10 * i, 1e-4) << i;
        EXPECT_NEAR(xy[1], 50 + i, 1e-4) << i;
    }

    const double red = Call("physics_particle_create", {6, 10, 10, 3, 0, 0x0000FF, 0.5, 42});
    const double one = Call("buffer_create", {20, 0, 1});
    Call("physics_particle_get_data_particle", {red, one, 0x1 | 0x4 | 0x8 | 0x10});
    uint32_t words[5];
    std::memcpy(words, Buffer_Get(int32_t(one))->m_pData, sizeof words);
    float vx;
    std::memcpy(&vx, &words[1], sizeof vx);
    EXPECT_EQ(words[0], 6u) << "flags";
    EXPECT_NEAR(vx, 3.0f, 1e-5) << "velocity in pixels";
    EXPECT_EQ(words[3], 0x7FFF0000u) << "c_red at alpha 0.5";
    EXPECT_EQ(words[4], 42u) << "category";

    const double group = Group(300, 300, 5, 5);
    const double groupData = Call("buffer_create", {1, 1, 1}); // grows
    Call("physics_particle_group_get_data", {group, groupData, 0x10});
    EXPECT_EQ(Buffer_Get(int32_t(groupData))->m_usedSize, 4 * Call("physics_particle_group_count", {group}));
    for (double index : {-1.0, Call("physics_particle_count"), 9999.0}) {
        const double untouched = Call("buffer_create", {8, 0, 1});
        Call("physics_particle_get_data_particle", {index, untouched, 0x2});
        EXPECT_EQ(Buffer_Get(int32_t(untouched))->m_usedSize, 0) << index;
    }
    EXPECT_EQ(PhysicsCallError("physics_particle_get_data", nullptr, {buffer + 100, 2}), "Illegal Buffer Index");
    EXPECT_EQ(PhysicsCallError("physics_particle_group_get_data", nullptr, {group, -5, 2}), "Illegal Buffer Index");
}

// The settings, and a maximum: past it a create gives -1 and a group takes what fits.
TEST_F(PhysicsParticlesTest, Settings)
{
    struct SCase
    {
        const char* set;
        const char* get;
        double value, read;
    };
    const SCase kCases[] = {
        {"physics_particle_set_radius", "physics_particle_get_radius", 4, 4},
        {"physics_particle_set_density", "physics_particle_get_density", 2.5, 2.5},
        {"physics_particle_set_damping", "physics_particle_get_damping", 0.25, 0.25},
        {"physics_particle_set_gravity_scale", "physics_particle_get_gravity_scale", -1, -1},
        {"physics_particle_set_max_count", "physics_particle_get_max_count", 5, 5},
    };
    EXPECT_NEAR(Call("physics_particle_get_radius"), 10, 1e-5) << "1 m at scale 0.1";
    for (const char* get : {"physics_particle_get_density", "physics_particle_get_damping",
                            "physics_particle_get_gravity_scale"})
        EXPECT_EQ(Call(get), 1) << get;
    EXPECT_EQ(Call("physics_particle_get_max_count"), 0);
    for (const SCase& c : kCases) {
        Call(c.set, {c.value});
        EXPECT_NEAR(Call(c.get), c.read, 1e-5) << c.set;
    }
    EXPECT_EQ(PhysicsCallError("physics_particle_set_radius", nullptr, {0}), "b2IsValid(radius) && radius > 0.0f ");
    EXPECT_EQ(PhysicsCallError("physics_particle_set_damping", nullptr, {INFINITY}), "b2IsValid(value) ");
    EXPECT_NEAR(Call("physics_particle_get_radius"), 4, 1e-5);

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Particle(100 + 20 * i, 100), i);
    const double group = Group(300, 100, 50, 50);
    EXPECT_EQ(Call("physics_particle_group_count", {group}), 1) << "what fits";
    EXPECT_EQ(Particle(500, 100), -1);
    Call("physics_particle_set_max_count", {0});
    EXPECT_EQ(Particle(500, 100), 5);
}

// A box 240 pixels wide inside, its floor's top at y = 900 and its walls 900 pixels high.
class PhysicsParticlePoolTest : public PhysicsParticlesTest
{
  protected:
    void SetUp() override
    {
        TestGame game = PhysicsGame();
        game.Object("o_wall", {}, PhysicsObject(BoxPhysics(0.0f)));
        game.Room("r0",
                  {Placed("o_wall", 84, 900, 0.0f, 17.0f), Placed("o_wall", 84, 0, 0.0f, 1.0f, 56.25f),
                   Placed("o_wall", 340, 0, 0.0f, 1.0f, 56.25f)},
                  PhysicsRoom());
        m_running = std::make_unique<CPhysicsRun>(game);
        g_GameTimer.SetFPS(60);
    }
};

// 1,500 particles of radius 4 poured into the box stay in it and sink to a pool about 450
// pixels deep: a particle whose place alone its neighbours pushed would keep the speed
// gravity gives it step by step, until the pool burst upwards. At update speed 61 the second
// sub-step of each frame is a sixtieth of the first: what a step undoes of an old overlap
// turns into speed over its length, and must not grow as the step shrinks.
TEST_F(PhysicsParticlePoolTest, APoolPouredIntoABoxStaysInIt)
{
    struct SCase
    {
        double updateSpeed;
        int frames;
    };
    for (const SCase& c : {SCase{60, 600}, SCase{61, 150}}) {
        SCOPED_TRACE(c.updateSpeed);
        Call("physics_particle_delete_region_box", {0, 0, 10000, 10000});
        m_running->Frame(); // the deleted leave
        Call("physics_world_update_speed", {c.updateSpeed});
        Call("physics_particle_set_radius", {4});
        Call("physics_particle_set_max_count", {1500});
        const double group = Group(220, 600, 110, 260);
        ASSERT_EQ(Call("physics_particle_group_count", {group}), 1500);
        m_running->Frames(c.frames);
        ASSERT_EQ(Call("physics_particle_count"), 1500);
        float top = 900.0f;
        int outside = 0;
        for (size_t i = 0; i < System().m_position.size(); ++i) {
            top = std::min(top, At(i).y);
            outside += !(At(i).y < 900.0f && At(i).x > 100.0f && At(i).x < 340.0f);
        }
        EXPECT_EQ(outside, 0);
        EXPECT_GT(top, 400.0f) << "the pool rose";
    }
}

} // namespace
