// matrix_builtins.h: the matrix built-ins and the scripts' private matrix stack. A script
// matrix is an array of 16 reals, row by row, in the engine's row-vector convention.
#pragma once

// The builders, matrix_get/set, multiply and transform (registered first in "3D..").
void Matrix_RegisterBuiltins();
// The matrix_stack_* built-ins; the stack starts empty over an identity base.
void MatrixStack_RegisterBuiltins();
