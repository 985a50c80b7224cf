// Paths: the interpolated points of straight and smooth paths, positions along them, the
// edits, the path table with its holes and names, PATH records of written games (and broken
// ones that must fail the load), and the path built-ins as scripts call them.
#include "room/path.h"

#include "room_fixture.h"
#include "runtime/resource_builtins.h"

#include "vm/argument_readers.h"
#include "vm/vm_error.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The PathTest cases build CPath objects by hand, while PathGameTest loads a written game and goes
// through the path table and the built-ins. A path holds two sequences: the points it was given,
// and the interpolated points rebuilt from them, which carry the running length that positions are
// looked up by. Most checks edit the first and then read the second. In the loaded game slot 1 is
// a hole, which is why index 1 stands for a missing path throughout.
struct SXY
{
    float x, y;
};

// Reads the interpolated points, not the stored ones, and drops their length and speed.
std::vector<SXY> Points(const CPath& path)
{
    std::vector<SXY> out;
    for (const SPathInterpolated& p : path.Interpolated())
        out.push_back({p.x, p.y});
    return out;
}

void ExpectPoints(const CPath& path, const std::vector<SXY>& want, const char* what)
{
    const std::vector<SXY> got = Points(path);
    // The sizes must match before the loop indexes got. A failed ASSERT leaves only this helper,
    // and the calling test goes on.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_FLOAT_EQ(got[i].x, want[i].x) << what << " point " << i;
        EXPECT_FLOAT_EQ(got[i].y, want[i].y) << what << " point " << i;
    }
}

TEST(PathTest, StraightAndSmoothRebuild)
{
    CPath closed; // new paths are closed and straight
    closed.AddPoint(0, 0, 100);
    closed.AddPoint(30, 40, 100);
    // Closing adds the first point again at the end, so the length is 50 out and 50 back.
    ExpectPoints(closed, {{0, 0}, {30, 40}, {0, 0}}, "closed straight");
    EXPECT_FLOAT_EQ(closed.GetLength(), 100.0f);

    // An open straight path grows point by point exactly as a rebuild makes it.
    CPath grown;
    // Opened before any point is added, so each AddPoint below extends an open straight path.
    grown.SetClosed(false);
    grown.AddPoint(0, 0, 100);
    ExpectPoints(grown, {{0, 0}}, "one open straight point");
    EXPECT_EQ(grown.GetLength(), 0.0f);
    for (int i = 1; i <= 50; ++i)
        grown.AddPoint(float(i) * 0.7f, float(i % 3) * 1.3f, 100);
    CPath rebuilt;
    rebuilt.CopyFrom(&grown);
    ASSERT_EQ(grown.Interpolated().size(), 51u);
    // The lengths are compared exactly, not with EXPECT_FLOAT_EQ: sums taken in another order
    // could differ in their last bits and would fail here.
    for (size_t i = 0; i < 51; ++i)
        EXPECT_EQ(grown.Interpolated()[i].length, rebuilt.Interpolated()[i].length) << i;
    EXPECT_EQ(grown.GetLength(), rebuilt.GetLength());
    EXPECT_EQ(grown.GetPosition(0.5f).x, rebuilt.GetPosition(0.5f).x);

    CPath smooth;
    smooth.SetClosed(false);
    smooth.SetKind(1);
    smooth.SetPrecision(1);
    smooth.AddPoint(0, 0, 100);
    smooth.AddPoint(80, 0, 100);
    smooth.AddPoint(80, 80, 100);
    // At precision 1 the corner (80, 0) gives one point, weighted 1, 6 and 1 with its neighbours:
    // x = (0 + 480 + 80) / 8 = 70 and y = 80 / 8 = 10. The curve cuts the corner, but an open path
    // still starts and ends on its own end points.
    ExpectPoints(smooth, {{0, 0}, {(0 + 6 * 80 + 80) / 8.0f, (0 + 0 + 80) / 8.0f}, {80, 80}}, "open smooth");
    smooth.SetPrecision(4);
    EXPECT_GT(smooth.Interpolated().size(), 3u);
    EXPECT_FLOAT_EQ(Points(smooth).front().x, 0.0f);
    EXPECT_FLOAT_EQ(Points(smooth).back().y, 80.0f);

    CPath one;
    one.SetKind(1);
    one.SetClosed(false);
    one.AddPoint(5, 6, 100);
    // Even a single point gives both a start and an end, so the path has one piece of length 0.
    ExpectPoints(one, {{5, 6}, {5, 6}}, "open smooth of one point");
    one.AddPoint(15, 6, 100);
    ExpectPoints(one, {{5, 6}, {15, 6}}, "open smooth of two points");

    CPath none;
    none.SetKind(1);
    // At precision 0 a smooth path has no interpolated points although three are stored, so
    // GetPosition has to answer without any piece to look in.
    none.SetPrecision(0);
    none.AddPoint(0, 0, 100);
    none.AddPoint(50, 0, 100);
    none.AddPoint(50, 50, 100);
    EXPECT_TRUE(none.Interpolated().empty());
    EXPECT_FLOAT_EQ(none.GetLength(), 0.0f);
    const SPathPoint p = none.GetPosition(0.5f);
    EXPECT_FLOAT_EQ(p.x, 0.0f);
    EXPECT_FLOAT_EQ(p.y, 0.0f);
    EXPECT_FLOAT_EQ(p.speed, 100.0f);

    // A closed smooth path returns to its first interpolated point.
    none.SetPrecision(3);
    // front() and back() are undefined on an empty vector, so the test must stop here if the
    // rebuild gave nothing.
    ASSERT_FALSE(none.Interpolated().empty());
    EXPECT_FLOAT_EQ(Points(none).front().x, Points(none).back().x);
    EXPECT_FLOAT_EQ(Points(none).front().y, Points(none).back().y);
}

TEST(PathTest, SettersAndPointEdits)
{
    CPath path;
    struct SCase
    {
        int32_t kind, storedKind, precision, storedPrecision;
    };
    // Any kind other than 1 given here is stored as 0, and precision is clamped to 0 through 8: 12
    // becomes 8 and -1 becomes 0.
    for (const SCase c : {SCase{2, 0, 12, 8}, SCase{1, 1, -1, 0}, SCase{-5, 0, 5, 5}}) {
        path.SetKind(c.kind);
        path.SetPrecision(c.precision);
        EXPECT_EQ(path.GetKind(), c.storedKind) << c.kind;
        EXPECT_EQ(path.GetPrecision(), c.storedPrecision) << c.precision;
    }
    path.SetKind(0);
    path.AddPoint(1, 1, 100);
    path.InsertPoint(1, 2, 2, 100); // at count: appends
    path.InsertPoint(3, 9, 9, 100); // past count: nothing
    // Inserting at 0 moves the others up, so the order is now (0, 0), (1, 1), (2, 2).
    path.InsertPoint(0, 0, 0, 50);
    EXPECT_EQ(path.GetNumber(), 3);
    EXPECT_FLOAT_EQ(path.GetPoint(0).speed, 50.0f);
    EXPECT_FLOAT_EQ(path.GetPoint(2).x, 2.0f);
    // An index out of range answers a default point at the origin with speed 1, not 0.
    for (int32_t index : {-1, 3, 99}) {
        EXPECT_FLOAT_EQ(path.GetPoint(index).x, 0.0f) << index;
        EXPECT_FLOAT_EQ(path.GetPoint(index).speed, 1.0f) << index;
    }
    // With three points, index 1 is valid, while 3 and 5 in the next two calls are out of range
    // and must change nothing.
    path.ChangePoint(1, 7, 8, 9);
    path.ChangePoint(3, 0, 0, 0);
    path.DeletePoint(5);
    EXPECT_FLOAT_EQ(path.GetPoint(1).y, 8.0f);
    // The changed point (7, 8) moves down to index 0.
    path.DeletePoint(0);
    EXPECT_EQ(path.GetNumber(), 2);
    EXPECT_FLOAT_EQ(path.GetPoint(0).x, 7.0f);
    // Free has to drop the interpolated points and the length along with the stored points, or
    // positions would still be found on an empty path.
    path.Free();
    EXPECT_EQ(path.GetNumber(), 0);
    EXPECT_FLOAT_EQ(path.GetLength(), 0.0f);
    EXPECT_TRUE(path.Interpolated().empty());
}

TEST(PathTest, PositionAlongThePath)
{
    CPath path;
    path.SetClosed(false);
    path.AddPoint(0, 0, 100);
    path.AddPoint(10, 0, 50);
    path.AddPoint(10, 30, 0);
    struct SCase
    {
        float fraction, x, y, speed;
    };
    // The pieces are 10 and 30 long, 40 in all. Fraction 0.125 is distance 5, halfway along the
    // first piece, so the speed is halfway from 100 to 50, at 75. Fraction 0.625 is distance 25,
    // 15 into the second piece: y = 15 and speed 25. Fractions below 0 or above 1 answer the ends.
    const SCase cases[] = {
        {-1.0f, 0, 0, 100}, {0.0f, 0, 0, 100}, {0.125f, 5, 0, 75}, {0.25f, 10, 0, 50},
        {0.625f, 10, 15, 25}, {1.0f, 10, 30, 0}, {7.0f, 10, 30, 0},
    };
    for (const SCase& c : cases) {
        const SPathPoint p = path.GetPosition(c.fraction);
        EXPECT_FLOAT_EQ(p.x, c.x) << c.fraction;
        EXPECT_FLOAT_EQ(p.y, c.y) << c.fraction;
        EXPECT_FLOAT_EQ(p.speed, c.speed) << c.fraction;
    }
    // A repeated point makes a piece of length 0: a distance at its end takes the piece
    // after it, and the speeds tell which piece answered.
    CPath repeated;
    repeated.SetClosed(false);
    for (const SPathPoint& p : {SPathPoint{0, 0, 0}, {10, 0, 10}, {10, 0, 20}, {20, 0, 30}, {30, 0, 40}})
        repeated.AddPoint(p.x, p.y, p.speed);
    // The total length is 30. Fraction 1/3 is distance 10, where both points at x = 10 fit; speed
    // 20 rather than 10 shows that the piece after the repeat answered. Fraction 0.9 is distance
    // 27, 7 into the last piece, so the speed is 30 + 7 = 37.
    const SCase pieces[] = {
        {0.2f, 6, 0, 6}, {1.0f / 3, 10, 0, 20}, {0.5f, 15, 0, 25}, {2.0f / 3, 20, 0, 30}, {0.9f, 27, 0, 37},
    };
    for (const SCase& c : pieces) {
        const SPathPoint p = repeated.GetPosition(c.fraction);
        EXPECT_FLOAT_EQ(p.x, c.x) << c.fraction;
        EXPECT_FLOAT_EQ(p.speed, c.speed) << c.fraction;
    }
    // Zero length: the first point everywhere.
    CPath still;
    still.SetClosed(false);
    still.AddPoint(4, 4, 30);
    still.AddPoint(4, 4, 60);
    EXPECT_FLOAT_EQ(still.SpeedAt(0.7f), 30.0f);
}

// The path step's quick look-up answers exactly as GetPosition does, piece included, or
// declines; from the piece GetPosition finds or either neighbour of it it must answer.
TEST(PathTest, PositionNearTheKeptPieceIsThePosition)
{
    CPath repeated; // a piece of length 0, and speeds that tell the pieces apart
    repeated.SetClosed(false);
    for (const SPathPoint& p : {SPathPoint{0, 0, 0}, {10, 0, 10}, {10, 0, 20}, {20, 5, 30}, {30, -5, 40}})
        repeated.AddPoint(p.x, p.y, p.speed);
    CPath smooth;
    smooth.SetKind(1);
    for (const SPathPoint& p : {SPathPoint{0, 0, 50}, {90, 10, 150}, {100, 100, 20}, {-10, 70, 300}})
        smooth.AddPoint(p.x, p.y, p.speed);
    // Comparing bit patterns is stricter than comparing floats: 0 and -0 count as different, and a
    // NaN matches only the same NaN.
    const auto bits = [](const SPathPoint& p) {
        return std::vector<uint32_t>{std::bit_cast<uint32_t>(p.x), std::bit_cast<uint32_t>(p.y),
                                     std::bit_cast<uint32_t>(p.speed)};
    };
    for (const CPath* path : {&repeated, &smooth}) {
        const uint32_t pieces = uint32_t(path->Interpolated().size() - 1);
        // Runs from -0.003 to 1.003, so fractions beyond both ends are covered too.
        for (int k = -3; k <= 1003; ++k) {
            const float fraction = float(k) / 1000.0f;
            uint32_t found = 0;
            const SPathPoint want = path->GetPosition(fraction, &found);
            for (uint32_t hint = 0; hint < pieces; ++hint) {
                // The piece goes in as the hint and comes out as the piece that answered, so each
                // hint needs a fresh copy.
                uint32_t piece = hint;
                SPathPoint got;
                if (path->GetPositionNear(fraction, &piece, &got)) {
                    EXPECT_EQ(bits(got), bits(want)) << "fraction " << fraction << ", hint " << hint;
                    EXPECT_EQ(piece, found) << "fraction " << fraction << ", hint " << hint;
                } else {
                    // A refusal must leave the caller's hint as it was.
                    EXPECT_EQ(piece, hint);
                    // Refusing is allowed only at or beyond the ends of the path, or when the
                    // right piece is more than one away: from hint 5, pieces 4, 5 and 6 must be
                    // answered. Writing found + 1 >= hint avoids subtracting from an unsigned 0.
                    EXPECT_FALSE(fraction > 0.0f && fraction < 1.0f && found + 1 >= hint && found <= hint + 1)
                        << "declined at fraction " << fraction << " from hint " << hint << ", piece "
                        << found;
                }
            }
        }
    }
}

TEST(PathTest, GeometricEditsKeepTheCentre)
{
    // Each case starts from its own copy, so edits do not add up. The points span 20 by 10, which
    // puts the centre at (10, 5).
    const auto fresh = [] {
        CPath p;
        p.SetClosed(false);
        p.AddPoint(0, 0, 100);
        p.AddPoint(20, 0, 100);
        p.AddPoint(20, 10, 100);
        return p;
    };
    struct SCase
    {
        const char* what;
        void (*edit)(CPath&);
        std::vector<SXY> want;
    };
    // Flip maps y to 10 - y and mirror maps x to 20 - x. Rescale stretches away from the centre: x
    // = 0 becomes 10 + 2 * (0 - 10) = -10, and y = 10 becomes 5 + 3 * (10 - 5) = 20. Reverse
    // changes only the order, and shift is the one edit that moves the centre.
    const SCase cases[] = {
        {"shift", [](CPath& p) { p.Shift(5, -5); }, {{5, -5}, {25, -5}, {25, 5}}},
        {"flip", [](CPath& p) { p.Flip(); }, {{0, 10}, {20, 10}, {20, 0}}},
        {"mirror", [](CPath& p) { p.Mirror(); }, {{20, 0}, {0, 0}, {0, 10}}},
        {"rescale", [](CPath& p) { p.Rescale(2, 3); }, {{-10, -10}, {30, -10}, {30, 20}}},
        {"reverse", [](CPath& p) { p.Reverse(); }, {{20, 10}, {20, 0}, {0, 0}}},
        // About the centre (10, 5): x' = cos a x + sin a y, y' = cos a y - sin a x.
        {"rotate", [](CPath& p) { p.Rotate(90); }, {{5, 15}, {5, -5}, {15, -5}}},
    };
    for (const SCase& c : cases) {
        CPath path = fresh();
        c.edit(path);
        for (int32_t i = 0; i < 3; ++i) {
            // A tolerance is needed because the cosine of 90 degrees does not come out as exactly
            // 0 in floating point.
            EXPECT_NEAR(path.GetPoint(i).x, c.want[size_t(i)].x, 1e-4) << c.what << " " << i;
            EXPECT_NEAR(path.GetPoint(i).y, c.want[size_t(i)].y, 1e-4) << c.what << " " << i;
        }
        // The edit changes the stored points; the interpolated ones must follow without a further
        // call.
        EXPECT_NEAR(path.Interpolated()[0].x, path.GetPoint(0).x, 1e-4) << c.what << ": rebuilt";
    }
}

// A record's precision is kept as stored, but the depth of the rebuild stays bounded.
TEST(PathTest, StoredPrecisionBeyondTheRangeIsBounded)
{
    // A zigzag whose neighbours lie 5000 pixels apart, 4000 across and 3000 down.
    std::vector<SPathPoint> points;
    for (int i = 0; i < 8; ++i)
        points.push_back({float(i % 2) * 4000.0f, float(i) * 3000.0f, 100.0f});
    CPath wide, capped;
    // Load keeps the precision it is given, where SetPrecision would clamp it to 8. Equal point
    // counts below show that the rebuild goes no deeper for 1000000 than for 8.
    wide.Load(1, true, 1000000, points);
    capped.Load(1, true, 8, points);
    EXPECT_EQ(wide.GetPrecision(), 1000000);
    EXPECT_EQ(wide.Interpolated().size(), capped.Interpolated().size());
}

class PathGameTest : public RoomGameTest
{
  protected:
    static RValue N(double d) { return RValue_MakeReal(d); }
    static double Real(const char* name, std::vector<RValue> args = {})
    {
        RValue v = TestGame_CallBuiltin(name, nullptr, std::move(args));
        // Undefined becomes -9999, which keeps it apart from the -1 that many built-ins answer for
        // a missing path.
        const double d = RValue_Kind(v) == VALUE_UNDEFINED ? -9999 : RValue_ToReal(&v);
        RValue_Free(&v);
        return d;
    }
    static std::string Text(const char* name, std::vector<RValue> args)
    {
        RValue v = TestGame_CallBuiltin(name, nullptr, std::move(args));
        // Anything that is not a string with text becomes "?", so it cannot pass for an empty
        // name.
        std::string s = RValue_Kind(v) == VALUE_STRING && v.str && v.str->m_text ? v.str->m_text : "?";
        RValue_Free(&v);
        return s;
    }
    static std::string ErrorOf(const char* name, std::vector<RValue> args)
    {
        try {
            RValue v = TestGame_CallBuiltin(name, nullptr, std::move(args));
            // Reached only when nothing was raised; the result still has to be freed, and the
            // empty string is returned.
            RValue_Free(&v);
        } catch (const KVVXLException& e) {
            return e.Message();
        }
        return "";
    }
    // Slots in order: 0 is p_line, open and straight; 1 is a hole; 2 is p_loop, closed and smooth;
    // 3 is p_odd, without points and with a kind and precision that the setters would not store.
    // The tests rely on these indices, so adding a path here moves the first index that Path_Add
    // gives.
    static TestGame Game()
    {
        TestGame game;
        game.Path({.name = "p_line", .kind = 0, .closed = false, .precision = 4,
                   .points = {{0, 0, 100}, {10, 0, 50}, {10, 30, 0}}});
        game.EmptyPathSlot();
        game.Path({.name = "p_loop", .kind = 1, .closed = true, .precision = 3,
                   .points = {{0, 0, 100}, {64, 0, 100}, {64, 64, 100}}});
        game.Path({.name = "p_odd", .kind = 7, .closed = false, .precision = 99, .points = {}});
        game.Room("r0");
        return game;
    }
    // memcpy is used because an offset into the bytes need not be aligned for a 32-bit value. The
    // caller has to keep at + 4 within the vector.
    static void Put(std::vector<uint8_t>& bytes, uint32_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
    static uint32_t Read(const std::vector<uint8_t>& bytes, uint32_t at)
    {
        uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    }
};

TEST_F(PathGameTest, RecordsLoadAsStored)
{
    Load(Game());
    // Four slots but three paths: holes are not counted, so the count is no upper bound for
    // indices.
    EXPECT_EQ(Path_Count(), 3);
    EXPECT_FALSE(Path_Exists(1));
    EXPECT_STREQ(Path_GetName(1), "<undefined>");
    EXPECT_EQ(Path_FindByName("p_loop"), 2);
    // Names are matched with regard to case.
    EXPECT_EQ(Path_FindByName("P_LOOP"), -1);
    const CPath* line = Path_Find(0);
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->GetClosed());
    // 10 across and 30 down, with no closing piece because the path is open.
    EXPECT_FLOAT_EQ(line->GetLength(), 40.0f);
    EXPECT_FLOAT_EQ(line->GetPoint(1).speed, 50.0f);
    EXPECT_TRUE(Path_Find(2)->GetClosed());
    EXPECT_EQ(Path_Find(2)->GetKind(), 1);
    EXPECT_EQ(Path_Find(3)->GetKind(), 7) << "kind and precision are taken as stored";
    EXPECT_EQ(Path_Find(3)->GetPrecision(), 99);
}

TEST_F(PathGameTest, BrokenChunksFailTheLoad)
{
    const std::vector<uint8_t> good = Game().Build();
    const CDataFileReader reader(good);
    // Adding 8 steps over the chunk's tag and size. The payload begins with the slot count, and
    // the offset of the first record follows at + 4.
    const uint32_t payload = reader.FindChunk("PATH")->offset + 8;
    const uint32_t record = Read(good, payload + 4);
    struct SCase
    {
        const char* what;
        uint32_t at, value;
        const char* message;
    };
    // Each case damages one 32-bit field. 0xFFFFFFF0 lies so near the top of the range that adding
    // a size to it can wrap, and 0x40000000 points times any multiple of 4 bytes wraps to 0 in 32
    // bits, so a check done in that width would let them through. Offset 8 lies inside the file
    // but ahead of the chunk.
    const SCase cases[] = {
        {"slot count", payload, 1000000, "the record list runs past the chunk"},
        {"record offset", payload + 4, 0xFFFFFFF0u, "path 0: record at"},
        {"record offset before the chunk", payload + 4, 8, "path 0: record at"},
        {"point count", record + 16, 0x40000000u, "path 0: 1073741824 points run past the chunk"},
        {"name", record, 0xFFFFFFF0u, "path 0: the name lies outside the file"},
    };
    for (const SCase& c : cases) {
        // Patching a fresh copy keeps the damage of one case out of the next.
        std::vector<uint8_t> bytes = good;
        Put(bytes, c.at, c.value);
        EXPECT_FALSE(TestGame_Load(bytes, &m_log)) << c.what;
        // Only the start of the message is given in some cases, since the rest contains offsets
        // that depend on the layout of the file.
        EXPECT_NE(m_log.find(std::string("Malformed PATH chunk: ") + c.message), std::string::npos)
            << c.what << "\n"
            << m_log;
        // Clears up after the failed load before the next case loads again.
        TestGame_Free();
    }
}

TEST_F(PathGameTest, TableKeepsHolesAndNames)
{
    Load(Game());
    // The file filled slots 0 to 3, so the first new path takes 4.
    EXPECT_EQ(Path_Add(), 4);
    EXPECT_EQ(Path_Add(), 5);
    EXPECT_STREQ(Path_GetName(5), "__newpath5");
    EXPECT_TRUE(Path_Find(5)->GetClosed());
    EXPECT_EQ(Path_Find(5)->GetPrecision(), 4);
    EXPECT_TRUE(Path_Delete(4));
    EXPECT_FALSE(Path_Delete(4));
    // Three loaded and two added, less the one deleted.
    EXPECT_EQ(Path_Count(), 4);
    EXPECT_EQ(Path_Add(), 6) << "holes are never reused";

    // A hole and an index past the table are refused alike.
    EXPECT_EQ(Path_Duplicate(1), -1);
    EXPECT_EQ(Path_Duplicate(99), -1);
    // The copy is named after its own new slot, not after its source.
    const int32_t copy = Path_Duplicate(0);
    EXPECT_EQ(copy, 7);
    EXPECT_STREQ(Path_GetName(copy), "__newpath7");
    EXPECT_FLOAT_EQ(Path_Find(copy)->GetLength(), 40.0f);
    EXPECT_EQ(Path_Add(), 8) << "the table grows past a duplicate";

    // Assigning into a hole makes a path without a name; name lookups pass over it.
    EXPECT_TRUE(Path_Assign(1, 2));
    EXPECT_STREQ(Path_GetName(1), "");
    EXPECT_EQ(Path_FindByName(""), -1);
    EXPECT_EQ(Path_Find(1)->GetKind(), 1);
    // The target comes first: 99 lies outside the table. In the next call the target exists, but
    // source 4 was deleted.
    EXPECT_FALSE(Path_Assign(99, 0));
    EXPECT_FALSE(Path_Assign(0, 4));

    // Asset lookups know paths (type 5).
    int32_t type = -1;
    EXPECT_EQ(Asset_FindByName("p_loop", &type), 2);
    EXPECT_EQ(type, kAssetPath);
    EXPECT_STREQ(Asset_GetNameByType(2, kAssetPath), "p_loop");
    // A deleted path has no asset name at all here, while Path_GetName answers "<undefined>" for a
    // hole.
    EXPECT_EQ(Asset_GetNameByType(4, kAssetPath), nullptr);
}

TEST_F(PathGameTest, BuiltinsAnswerAndRaise)
{
    Load(Game());
    struct SCase
    {
        const char* name;
        std::vector<double> args;
        double want;
    };
    // Index 1 is the hole: the getters answer -1 for it, but path_exists and path_get_closed
    // answer 0. A point index out of range on a path that exists gives the default point instead,
    // with x = 0 and speed 1. Position 0.625 on p_line is distance 25 of 40, which is (10, 15).
    const SCase cases[] = {
        {"path_exists", {0}, 1},
        {"path_exists", {1}, 0},
        {"path_get_length", {0}, 40},
        {"path_get_length", {1}, -1},
        {"path_get_kind", {2}, 1},
        {"path_get_kind", {1}, -1},
        {"path_get_closed", {2}, 1},
        {"path_get_closed", {1}, 0},
        {"path_get_precision", {2}, 3},
        {"path_get_precision", {1}, -1},
        {"path_get_number", {0}, 3},
        {"path_get_number", {1}, -1},
        {"path_get_point_x", {0, 1}, 10},
        {"path_get_point_x", {0, 99}, 0},
        {"path_get_point_speed", {0, 99}, 1},
        {"path_get_point_y", {1, 0}, -1},
        {"path_get_x", {0, 0.625}, 10},
        {"path_get_y", {0, 0.625}, 15},
        {"path_get_speed", {0, 0.125}, 75},
        {"path_get_speed", {1, 0.5}, -1},
    };
    for (const SCase& c : cases) {
        std::vector<RValue> args;
        for (double a : c.args)
            args.push_back(N(a));
        EXPECT_DOUBLE_EQ(Real(c.name, std::move(args)), c.want) << c.name << "(" << c.args[0] << ")";
    }
    EXPECT_EQ(Text("path_get_name", {N(2)}), "p_loop");
    EXPECT_EQ(Text("path_get_name", {N(1)}), "<undefined>");

    const double made = Real("path_add");
    EXPECT_EQ(Real("path_add"), made + 1);
    EXPECT_EQ(Text("path_get_name", {N(made)}), "__newpath" + std::to_string(int(made)));
    Real("path_add_point", {N(made), N(0), N(0), N(100)});
    Real("path_add_point", {N(made), N(6), N(8), N(100)});
    Real("path_set_closed", {N(made), N(0)});
    // (0, 0) to (6, 8) is 10; had the path stayed closed, the way back would make it 20.
    EXPECT_EQ(Real("path_get_length", {N(made)}), 10);
    // Adds (3, 4) in the middle. The next two calls turn the last point into (9, 12) and delete
    // the first, which leaves (3, 4) and (9, 12).
    Real("path_insert_point", {N(made), N(1), N(3), N(4), N(100)});
    Real("path_change_point", {N(made), N(2), N(9), N(12), N(100)});
    Real("path_delete_point", {N(made), N(0)});
    EXPECT_EQ(Real("path_get_point_x", {N(made), N(1)}), 9);
    Real("path_shift", {N(made), N(1), N(1)});
    // The shift by (1, 1) moved y from 4 to 5.
    EXPECT_EQ(Real("path_get_point_y", {N(made), N(0)}), 5);
    Real("path_set_kind", {N(made), N(1)});
    Real("path_set_precision", {N(made), N(20)});
    // The built-in clamps as SetPrecision does, so 20 is stored as 8.
    EXPECT_EQ(Real("path_get_precision", {N(made)}), 8);
    Real("path_clear_points", {N(made)});
    EXPECT_EQ(Real("path_get_number", {N(made)}), 0);
    // Setters and edits of a missing path do nothing.
    Real("path_add_point", {N(1), N(0), N(0), N(100)});
    Real("path_set_kind", {N(1), N(1)});
    EXPECT_FALSE(Path_Exists(1));

    struct SError
    {
        const char* name;
        std::vector<double> args;
        const char* message;
    };
    // The path to be changed is the first argument and the source the second, so path_append has a
    // message for each side being the hole.
    const SError errors[] = {
        {"path_append", {1, 0}, "Appending to non-existing path."},
        {"path_append", {0, 1}, "Appending a non-existing path."},
        {"path_assign", {0, 0}, "ERROR: Can not assign a path to itself!"},
        {"path_assign", {0, 1}, "Error assigning a path."},
        {"path_duplicate", {1}, "Trying to duplicate non-existing path."},
        {"path_delete", {1}, "Trying to delete non-existing path."},
    };
    for (const SError& e : errors) {
        std::vector<RValue> args;
        for (double a : e.args)
            args.push_back(N(a));
        // Searches for the text within the message, so anything the error adds around it does not
        // matter.
        EXPECT_NE(ErrorOf(e.name, std::move(args)).find(e.message), std::string::npos) << e.name;
    }
    EXPECT_EQ(Real("path_get_number", {N(0)}), 3) << "a failed append leaves the path as it was";

    // Appending a path to itself must add the three points it had at the start; a loop that
    // followed the growing count would never end.
    Real("path_append", {N(0), N(0)});
    EXPECT_EQ(Real("path_get_number", {N(0)}), 6);
    const double copy = Real("path_duplicate", {N(2)});
    EXPECT_EQ(Real("path_get_kind", {N(copy)}), 1);
    // The copy of p_loop takes over p_line's points, six of them since the append.
    Real("path_assign", {N(copy), N(0)});
    EXPECT_EQ(Real("path_get_number", {N(copy)}), 6);
    EXPECT_EQ(Real("path_delete", {N(copy)}), 1);
    EXPECT_EQ(Real("path_exists", {N(copy)}), 0);
}

} // namespace
