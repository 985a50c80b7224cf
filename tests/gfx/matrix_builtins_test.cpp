// The matrix built-ins: builders, products, the engine's three matrices and the scripts'
// matrix stack.
#include "gfx/matrix_builtins.h"

#include "game_fixture.h"
#include "gfx/transforms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Runs the matrix built-ins by name through CallBuiltin in a freshly started small game and
// compares what comes back: number arrays element by element within a small tolerance, error texts
// exactly. Matrices are flat lists of sixteen numbers, row after row, with the translation in
// elements 12 to 14. The engine matrices and the stack are state that lasts between calls, so the
// order of calls inside a test matters. The world matrix is put back to identity by the test that
// sets it, and the stack is emptied after each test.
class MatrixBuiltinsTest : public GameTest
{
  protected:
    void SetUp() override { Start(SmallGame()); }

    // The stack is cleared before the base class takes the game down, because a test may end with
    // a matrix still pushed.
    void TearDown() override
    {
        Drop(CallBuiltin("matrix_stack_clear", {}));
        GameTest::TearDown();
    }

    // Moves the arguments into the call and unpacks the returned array: sixteen numbers for a
    // matrix, three for a transformed vertex.
    static std::vector<double> Call(const char* name, std::vector<RValue> args)
    {
        return Reals(CallBuiltin(name, std::move(args)));
    }

    // The sizes are asserted first because the loop indexes both vectors by the expected size. A
    // failed assert leaves this helper, not the test that called it.
    static void ExpectNear(const std::vector<double>& got, const std::vector<double>& want)
    {
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); i++)
            EXPECT_NEAR(got[i], want[i], 1e-5) << "element " << i;
    }

    static const std::vector<double> kIdentity;
};

const std::vector<double> MatrixBuiltinsTest::kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST_F(MatrixBuiltinsTest, BuildRotatesScalesAndTranslates)
{
    // The angle is negated: a point on the x axis turns towards -y.
    ExpectNear(Call("matrix_build", {N(0), N(0), N(0), N(0), N(0), N(90), N(1), N(1), N(1)}),
               {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    // Scale lands on the diagonal and the position in the last row. The 5 stays 5 and does not
    // become 10, so scaling comes before the move.
    ExpectNear(Call("matrix_build", {N(5), N(6), N(7), N(0), N(0), N(0), N(2), N(3), N(4)}),
               {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1});
    ExpectNear(Call("matrix_build_identity", {}), kIdentity);
    EXPECT_EQ(ErrorOf("matrix_build", {N(0), N(0), N(0)}), "Illegal argument count or type");
}

TEST_F(MatrixBuiltinsTest, ProductsApplyTheLeftMatrixFirst)
{
    const std::vector<double> translate = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};
    const std::vector<double> rotate =
        Call("matrix_build", {N(0), N(0), N(0), N(0), N(0), N(90), N(1), N(1), N(1)});
    // The origin moves to (10, 0, 0) and the turn takes that to (0, -10, 0). With the factors
    // swapped, the turn would leave the origin in place and the result would be (10, 0, 0).
    const std::vector<double> both = Call("matrix_multiply", {Array(translate), Array(rotate)});
    ExpectNear(Call("matrix_transform_vertex", {Array(both), N(0), N(0), N(0)}),
               {0, -10, 0}); // moved, then turned
    ExpectNear(Call("matrix_transform_vertex", {Array(translate), N(1), N(2), N(3)}), {11, 2, 3});
    struct SCase
    {
        const char* builtin;
        std::vector<RValue> args;
        const char* error;
    };
    std::vector<SCase> cases;
    cases.push_back({"matrix_multiply", {Array(translate)}, "Illegal argument count expected 2 got 1"});
    cases.push_back({"matrix_multiply", {Array(translate), N(1)}, "Illegal argument type expected array"});
    cases.push_back({"matrix_multiply",
                     {Array(translate), Array({1, 2})},
                     "Illegal matrix expected array with 16 elements"});
    cases.push_back({"matrix_transform_vertex", {N(3), N(0), N(0), N(0)}, "Illegal argument type"});
    cases.push_back({"matrix_transform_vertex",
                     {Array({1, 2, 3}), N(0), N(0), N(0)},
                     "Illegal matrix expected array with 16 elements"});
    // Both perspective builders divide by these sizes, so a zero is refused with an error before
    // it can give infinite elements.
    cases.push_back({"matrix_build_projection_perspective",
                     {N(0), N(10), N(1), N(10)},
                     "matrix_build_projection_perspective() - can't have width or height of zero"});
    cases.push_back({"matrix_build_projection_perspective_fov",
                     {N(60), N(0), N(1), N(10)},
                     "matrix_build_projection_perspective_fov() - can't have fov or aspect of zero"});
    cases.push_back({"matrix_get", {N(3)}, "Illegal matrix type"});
    cases.push_back({"matrix_set", {N(-1), Array(kIdentity)}, "Illegal matrix type"});
    // Type 2 passes the type check that 3 and -1 fail, so these two calls reach the checks on the
    // value: first not an array, then an array of the wrong length.
    cases.push_back({"matrix_set", {N(2), N(5)}, "Illegal argument type, expecting matrix"});
    cases.push_back({"matrix_set", {N(2), Array({1})}, "Illegal matrix"});
    // The cases are taken by non-const reference because their arguments are moved into the call;
    // a case can be run once.
    for (SCase& c : cases)
        EXPECT_EQ(ErrorOf(c.builtin, std::move(c.args)), c.error) << c.builtin;
}

TEST_F(MatrixBuiltinsTest, ProjectionBuilders)
{
    // The scales are 2/200 and 2/100. Depth is scaled by 1/(11-1) and shifted by -1/(11-1), so z 1
    // maps to 0 and z 11 to 1.
    ExpectNear(Call("matrix_build_projection_ortho", {N(200), N(100), N(1), N(11)}),
               {0.01, 0, 0, 0, 0, 0.02, 0, 0, 0, 0, 0.1, 0, 0, 0, -0.1, 1});
    // The scales are 2*1/2 and 2*1/4, and depth uses 3/(3-1) = 1.5. The 1 in element 11 copies z
    // into w for the perspective divide.
    ExpectNear(Call("matrix_build_projection_perspective", {N(2), N(4), N(1), N(3)}),
               {1, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 1.5, 1, 0, 0, -1.5, 0});
    const std::vector<double> fov =
        Call("matrix_build_projection_perspective_fov", {N(90), N(2), N(1), N(3)});
    EXPECT_NEAR(fov[5], 1.0, 1e-5); // 1 / tan(45 degrees)
    // The horizontal scale is the vertical one divided by the aspect: 1 / 2.
    EXPECT_NEAR(fov[0], 0.5, 1e-5);
    // The eye sits at z -10 and looks along +z, so the axes stay as they are and the world's
    // origin ends up 10 in front of it.
    const std::vector<double> look =
        Call("matrix_build_lookat", {N(0), N(0), N(-10), N(0), N(0), N(0), N(0), N(1), N(0)});
    ExpectNear(look, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1});
}

TEST_F(MatrixBuiltinsTest, TheEngineMatricesReadAndSet)
{
    const std::vector<double> world = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 3, 4, 0, 1};
    Drop(CallBuiltin("matrix_set", {N(kMatrixWorld), Array(world)}));
    ExpectNear(Call("matrix_get", {N(kMatrixWorld)}), world);
    // Setting a matrix also marks the cached visible bounds as out of date.
    EXPECT_TRUE(GR_D3D_VisibleBoundsInvalid());
    // A view looking at the centre of (10, 20)-(74, 68) gives that view area back.
    const std::vector<double> view =
        Call("matrix_build_lookat", {N(42), N(44), N(-16000), N(42), N(44), N(0), N(0), N(1), N(0)});
    Drop(CallBuiltin("matrix_set", {N(kMatrixView), Array(view)}));
    // The corner is the centre less half the size: 42 - 32 = 10 and 44 - 24 = 20.
    const SViewArea area = GR_D3D_GetViewArea();
    EXPECT_NEAR(area.x, 10.0f, 1e-3);
    EXPECT_NEAR(area.y, 20.0f, 1e-3);
    EXPECT_NEAR(area.width, float(kWidth), 1e-3);
    Drop(CallBuiltin("matrix_set", {N(kMatrixWorld), Array(kIdentity)}));
}

TEST_F(MatrixBuiltinsTest, TheStackHoldsFiftyMatrices)
{
    EXPECT_EQ(Real(CallBuiltin("matrix_stack_is_empty", {})), 1.0);
    const std::vector<double> shift = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1};
    for (int i = 0; i < 50; i++)
        ASSERT_EQ(ErrorOf("matrix_stack_push", {Array(shift)}), "") << i;
    EXPECT_EQ(Call("matrix_stack_top", {})[12], 50.0); // each push multiplies by the one below
    // A push without an argument is refused by a full stack too.
    EXPECT_EQ(ErrorOf("matrix_stack_push", {}), "matrix_stack_push() - stack is full");
    for (int i = 0; i < 50; i++)
        Drop(CallBuiltin("matrix_stack_pop", {}));
    EXPECT_EQ(Real(CallBuiltin("matrix_stack_is_empty", {})), 1.0);
    // Refused arguments leave the stack as it was.
    EXPECT_EQ(ErrorOf("matrix_stack_push", {N(1)}), "matrix_stack_push() - argument must be matrix");
    EXPECT_EQ(ErrorOf("matrix_stack_push", {Array({1, 2, 3})}), "matrix_stack_push() - matrix not valid");
    EXPECT_EQ(Real(CallBuiltin("matrix_stack_is_empty", {})), 1.0);
    EXPECT_EQ(ErrorOf("matrix_stack_set", {N(1)}), "matrix_stack_set() - expects matrix");
    EXPECT_EQ(ErrorOf("matrix_stack_set", {Array({1})}), "matrix_stack_set() - Illegal matrix");
    // Popping an empty stack puts back the identity base, even over one that was set.
    Drop(CallBuiltin("matrix_stack_set", {Array(shift)}));
    ExpectNear(Call("matrix_stack_top", {}), shift);
    Drop(CallBuiltin("matrix_stack_pop", {}));
    ExpectNear(Call("matrix_stack_top", {}), kIdentity);
    // Pushing without an argument still adds an entry, so the stack no longer counts as empty.
    Drop(CallBuiltin("matrix_stack_push", {}));
    EXPECT_EQ(Real(CallBuiltin("matrix_stack_is_empty", {})), 0.0);
}

} // namespace
