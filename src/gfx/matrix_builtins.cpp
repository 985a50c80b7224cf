// matrix_builtins.cpp: building, combining, reading and setting matrices from scripts, and
// the matrix stack (51 entries; depth 0 means empty, entry 0 is the base). Nothing in the
// engine reads the stack: it is a store for scripts.
#include "gfx/matrix_builtins.h"

#include "gfx/texture_builtins.h"
#include "gfx/transforms.h"
#include "platform/matrix.h"
#include "value/ref_array.h"
#include "value/rvalue.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"

#include <cmath>

namespace {

// Turns script arrays of 16 reals into Matrix values, does the arithmetic in float and returns new
// arrays. Handlers that take a matrix go through ArrayOf, IsMatrix and ReadMatrix in that order,
// and the handlers that produce one end in ReturnMatrix. matrix_get and matrix_set work on the
// back-end's view, projection and world matrices, and setting one also refreshes or invalidates
// what is derived from them. The stack handlers share the single SMatrixStack behind Stack(),
// whose depth is also the index of the top entry.
constexpr float kDegToRad = 0.017453292f;
// The highest valid index, not the number of entries: depth runs from 0 to 50, and a push at 50 is
// refused.
constexpr int kStackTop = 50;
const Matrix kIdentity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

struct SMatrixStack
{
    Matrix entries[kStackTop + 1] = {};
    int depth = 0;
};

// A function-local static, constructed on the first call. Its entries start as zero matrices; the
// base becomes the identity when MatrixStack_RegisterBuiltins runs.
SMatrixStack& Stack()
{
    static SMatrixStack stack;
    return stack;
}

RefDynamicArrayOfRValue* ArrayOf(const RValue& v)
{
    return RValue_Kind(v) == VALUE_ARRAY ? v.arr : nullptr;
}

// Demands exactly 16 elements, so a longer array is refused too. It accepts null, which lets it
// directly test what ArrayOf returns.
bool IsMatrix(const RefDynamicArrayOfRValue* a)
{
    return a != nullptr && a->m_items != nullptr && a->m_length == 16;
}

// Reads 16 elements without checking, so the caller must have passed the array through IsMatrix
// first. Elements that are not reals are converted by RValue_ToReal, and each value is narrowed to
// float.
void ReadMatrix(RefDynamicArrayOfRValue* a, Matrix* out)
{
    for (int i = 0; i < 16; i++) {
        const RValue* e = a->Element(i);
        out->m[i] = float(RValue_Kind(*e) == VALUE_REAL ? e->real : RValue_ToReal(e));
    }
}

void ReturnMatrix(RValue& result, const Matrix& m)
{
    double values[16];
    for (int i = 0; i < 16; i++)
        values[i] = m.m[i];
    Array_CreateReals(&result, 16, values);
}

void F_MatrixGet(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int type = KVGetInt32(args, 0);
    if (type < kMatrixView || type > kMatrixWorld) {
        KVError("Illegal matrix type");
        return;
    }
    Matrix m;
    GR_D3D_GetMatrix(type, &m);
    ReturnMatrix(result, m);
}

void F_MatrixSet(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    const int type = KVGetInt32(args, 0);
    if (type < kMatrixView || type > kMatrixWorld) {
        KVError("Illegal matrix type");
        return;
    }
    RefDynamicArrayOfRValue* a = argc >= 2 ? ArrayOf(args[1]) : nullptr;
    if (a == nullptr) {
        KVError("Illegal argument type, expecting matrix");
        return;
    }
    if (!IsMatrix(a)) {
        KVError("Illegal matrix");
        return;
    }
    Matrix m;
    ReadMatrix(a, &m);
    if (type == kMatrixView) {
        Matrix projection, flipped;
        GR_D3D_GetMatrix(kMatrixProjection, &projection);
        // Unless ySign is -1, the second column of the local projection copy (m[1], m[5], m[9],
        // m[13]) is negated before the view area is worked out. The projection held by the
        // back-end is not set again here. The product goes to a separate matrix, so it does not
        // overwrite an operand while being computed.
        if (GR_D3D_GetProjectionRecord().ySign != -1) {
            const Matrix flip = {{1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
            Matrix_Multiply(&flipped, projection, flip);
            projection = flipped;
        }
        GR_D3D_SetMatrix(kMatrixView, m);
        GR_D3D_SetViewAreaFromMatrices(m, projection, nullptr, nullptr);
    } else if (type == kMatrixProjection) {
        // The view area depends on both matrices, so the current view is fetched to go with the
        // new projection; here the script's matrix is used exactly as given.
        Matrix view;
        GR_D3D_GetMatrix(kMatrixView, &view);
        GR_D3D_SetMatrix(kMatrixProjection, m);
        GR_D3D_SetViewAreaFromMatrices(view, m, nullptr, nullptr);
    } else {
        GR_D3D_InvalidateVisibleBounds();
        GR_D3D_SetMatrix(kMatrixWorld, m);
    }
}

void F_MatrixBuildIdentity(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    ReturnMatrix(result, kIdentity);
}

void F_MatrixBuild(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc != 9) {
        KVError("Illegal argument count or type");
        return;
    }
    float v[9];
    for (int i = 0; i < 9; i++)
        v[i] = KVGetFloat(args, i);
    // Arguments 3 to 5 are angles in degrees about x, y and z, negated before use.
    const float a = -v[3] * kDegToRad, b = -v[4] * kDegToRad, c = -v[5] * kDegToRad;
    const float sx = std::sin(a), cx = std::cos(a), sy = std::sin(b), cy = std::cos(b);
    const float sz = std::sin(c), cz = std::cos(c);
    const float X = v[6], Y = v[7], Z = v[8];
    // With row vectors this rotates about y, then x, then z, then scales, then translates. X, Y
    // and Z each multiply a whole column, so scaling follows the rotated axes' result, not the
    // original axes: with a z angle of 90 and scales 2, 3, 1, the point (1, 0, 0) turns to about
    // (0, -1, 0) and ends near (0, -3, 0), plus the unscaled translation v[0] to v[2].
    const Matrix m = {{(cz * cy - sx * sz * sy) * X, (sz * cy + sx * cz * sy) * Y, -sy * cx * Z, 0,
                       -sz * cx * X, cz * cx * Y, sx * Z, 0, (sx * sz * cy + cz * sy) * X,
                       (sz * sy - sx * cz * cy) * Y, cy * cx * Z, 0, v[0], v[1], v[2], 1}};
    ReturnMatrix(result, m);
}

void F_MatrixBuildLookat(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    float v[9];
    for (int i = 0; i < 9; i++)
        v[i] = KVGetFloat(args, i);
    Matrix m;
    // The nine arguments are taken as three consecutive x, y, z triples.
    Matrix_LookAt(&m, {v[0], v[1], v[2]}, {v[3], v[4], v[5]}, {v[6], v[7], v[8]});
    ReturnMatrix(result, m);
}

void F_MatrixBuildProjectionOrtho(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Matrix m;
    Matrix_Ortho(&m, KVGetFloat(args, 0), KVGetFloat(args, 1), KVGetFloat(args, 2), KVGetFloat(args, 3));
    ReturnMatrix(result, m);
}

void F_MatrixBuildProjectionPerspective(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const float w = KVGetFloat(args, 0), h = KVGetFloat(args, 1);
    // Zero sizes are refused before a matrix is built, leaving result untouched; the last two
    // arguments are passed on unchecked.
    if (w == 0.0f || h == 0.0f) {
        KVError("matrix_build_projection_perspective() - can't have width or height of zero");
        return;
    }
    Matrix m;
    Matrix_Perspective(&m, w, h, KVGetFloat(args, 2), KVGetFloat(args, 3));
    ReturnMatrix(result, m);
}

void F_MatrixBuildProjectionPerspectiveFov(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const float fov = KVGetFloat(args, 0), aspect = KVGetFloat(args, 1);
    if (fov == 0.0f || aspect == 0.0f) {
        KVError("matrix_build_projection_perspective_fov() - can't have fov or aspect of zero");
        return;
    }
    Matrix m;
    // The angle arrives in degrees and is passed in radians: 60 becomes about 1.047.
    Matrix_PerspectiveFOV(&m, fov * kDegToRad, aspect, KVGetFloat(args, 2), KVGetFloat(args, 3));
    ReturnMatrix(result, m);
}

void F_MatrixMultiply(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc != 2) {
        KVError("Illegal argument count expected 2 got %d", argc);
        return;
    }
    RefDynamicArrayOfRValue *a = ArrayOf(args[0]), *b = ArrayOf(args[1]);
    if (a == nullptr || b == nullptr) {
        KVError("Illegal argument type expected array");
        return;
    }
    if (!IsMatrix(a) || !IsMatrix(b)) {
        KVError("Illegal matrix expected array with 16 elements");
        return;
    }
    Matrix ma, mb, out;
    ReadMatrix(a, &ma);
    ReadMatrix(b, &mb);
    // The order matters: with row vectors the product applies the first argument's transform, then
    // the second's.
    Matrix_Multiply(&out, ma, mb);
    ReturnMatrix(result, out);
}

void F_MatrixTransformVertex(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RefDynamicArrayOfRValue* a = ArrayOf(args[0]);
    if (a == nullptr) {
        KVError("Illegal argument type");
        return;
    }
    if (!IsMatrix(a)) { // a short array is never read past its end
        KVError("Illegal matrix expected array with 16 elements");
        return;
    }
    Matrix m;
    ReadMatrix(a, &m);
    const double x = KVGetFloat(args, 1), y = KVGetFloat(args, 2), z = KVGetFloat(args, 3);
    double out[3];
    // Treats the point as the row vector (x, y, z, 1), so m[12] to m[14] add the translation: with
    // an identity matrix whose m[12] is 10, (1, 2, 3) becomes (11, 2, 3). The fourth component is
    // not computed and there is no perspective divide. Sums are formed in double and rounded to
    // float.
    for (int c = 0; c < 3; c++)
        out[c] = float(x * m.m[c] + y * m.m[4 + c] + z * m.m[8 + c] + m.m[12 + c]);
    Array_CreateReals(&result, 3, out);
}

// ---- the matrix stack

void F_MatrixStackPush(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    SMatrixStack& s = Stack();
    if (s.depth >= kStackTop) {
        KVError("matrix_stack_push() - stack is full");
        return;
    }
    Matrix given = kIdentity;
    if (argc >= 1) { // the argument is checked before the stack changes
        RefDynamicArrayOfRValue* a = ArrayOf(args[0]);
        if (a == nullptr) {
            KVError("matrix_stack_push() - argument must be matrix");
            return;
        }
        if (!IsMatrix(a)) {
            KVError("matrix_stack_push() - matrix not valid");
            return;
        }
        ReadMatrix(a, &given);
    }
    s.depth++;
    // The given matrix is multiplied on the left, so it applies before everything already on the
    // stack. Without an argument the top is duplicated. Either way the result goes to the new slot
    // and the entry below stays intact for the matching pop.
    if (argc >= 1)
        Matrix_Multiply(&s.entries[s.depth], given, s.entries[s.depth - 1]);
    else
        s.entries[s.depth] = s.entries[s.depth - 1];
}

void F_MatrixStackPop(RValue&, CInstance*, CInstance*, int, RValue*)
{
    SMatrixStack& s = Stack();
    if (s.depth > 0) {
        s.depth--;
        return;
    }
    // Popping an empty stack is no error; it resets the base. After one push, the first pop
    // returns to the base as it was, and a second pop makes it the identity.
    s.entries[0] = kIdentity;
}

void F_MatrixStackSet(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    RefDynamicArrayOfRValue* a = argc == 1 ? ArrayOf(args[0]) : nullptr;
    if (a == nullptr) {
        KVError("matrix_stack_set() - expects matrix");
        return;
    }
    if (!IsMatrix(a)) {
        KVError("matrix_stack_set() - Illegal matrix");
        return;
    }
    // Replaces the top entry outright, without combining it with the one below. At depth 0 this
    // changes the base.
    ReadMatrix(a, &Stack().entries[Stack().depth]);
}

void F_MatrixStackClear(RValue&, CInstance*, CInstance*, int, RValue*)
{
    Stack().depth = 0;
    Stack().entries[0] = kIdentity;
}

void F_MatrixStackTop(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    ReturnMatrix(result, Stack().entries[Stack().depth]);
}

void F_MatrixStackIsEmpty(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Looks at depth alone, so a stack whose base was replaced by matrix_stack_set still counts as
    // empty.
    RValue_SetReal(&result, Stack().depth == 0 ? 1.0 : 0.0);
}

} // namespace

void Matrix_RegisterBuiltins()
{
    Function_Add("matrix_get", F_MatrixGet, 1);
    Function_Add("matrix_set", F_MatrixSet, 2);
    Function_Add("matrix_build_identity", F_MatrixBuildIdentity, 0);
    Function_Add("matrix_build", F_MatrixBuild, 9);
    Function_Add("matrix_build_lookat", F_MatrixBuildLookat, 9);
    Function_Add("matrix_build_projection_ortho", F_MatrixBuildProjectionOrtho, 4);
    Function_Add("matrix_build_projection_perspective", F_MatrixBuildProjectionPerspective, 4);
    Function_Add("matrix_build_projection_perspective_fov", F_MatrixBuildProjectionPerspectiveFov, 4);
    Function_Add("matrix_multiply", F_MatrixMultiply, 2);
    Function_Add("matrix_transform_vertex", F_MatrixTransformVertex, 4);
}

void MatrixStack_RegisterBuiltins()
{
    // Registering also resets the stack, dropping what earlier scripts left there.
    Stack().depth = 0;
    Stack().entries[0] = kIdentity;
    Function_Add("matrix_stack_push", F_MatrixStackPush, 0);
    Function_Add("matrix_stack_pop", F_MatrixStackPop, 0);
    Function_Add("matrix_stack_set", F_MatrixStackSet, 1);
    Function_Add("matrix_stack_clear", F_MatrixStackClear, 0);
    Function_Add("matrix_stack_top", F_MatrixStackTop, 0);
    Function_Add("matrix_stack_is_empty", F_MatrixStackIsEmpty, 0);
}
