// draw_builtins.h: what the drawing built-in groups share: their registration, the
// registration under both spellings of "colour", and the arguments a handler reads at
// fixed positions. The call passes its own count, which may be smaller than the positions
// the handler reads; a short call gets a copy padded with undefined, so the argument readers
// see undefined (and raise their error, or give false for a flag) instead of reading past
// the call's array.
#pragma once

#include "value/rvalue.h"
#include "vm/function_table.h"

// The groups of the graphics built-ins, in the order Graphics_RegisterBuiltins calls them.
void DrawState_RegisterBuiltins();
void Primitive_RegisterBuiltins();
void Text_RegisterBuiltins();
void SpriteDraw_RegisterBuiltins();

// One handler under the "colour" and the "color" name.
inline void Function_AddBothSpellings(const char* colourName, const char* colorName, BuiltinHandler handler,
                                      int argc)
{
    Function_Add(colourName, handler, argc);
    Function_Add(colorName, handler, argc);
}

template <int N> class CFixedArgs
{
  public:
    CFixedArgs(int argc, RValue* args)
    {
        if (argc >= N) {
            m_args = args;
            return;
        }
        // Plain copies that are never released: the call's array keeps the references.
        for (int i = 0; i < N; i++)
            m_padded[i] = i < argc ? args[i] : RValue_MakeUndefined();
        m_args = m_padded;
    }
    CFixedArgs(const CFixedArgs&) = delete;
    CFixedArgs& operator=(const CFixedArgs&) = delete;

    RValue* Get() const { return m_args; }

  private:
    RValue m_padded[N];
    RValue* m_args;
};
