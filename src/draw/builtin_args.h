// builtin_args.h: arguments the text and font built-ins read at fixed positions.
#pragma once

#include "value/rvalue.h"
#include "vm/argument_readers.h"

// Arguments at fixed positions: a call with fewer than N gets undefined for the rest, which
// the readers refuse, instead of reading past the call's array.
template <int N> class CArgs
{
  public:
    CArgs(int argc, RValue* args)
    {
        if (argc >= N) {
            m_args = args;
            return;
        }
        for (int i = 0; i < N; i++)
            m_padded[i] = i < argc ? args[i] : RValue_MakeUndefined(); // plain copies, never released
        m_args = m_padded;
    }
    CArgs(const CArgs&) = delete;
    CArgs& operator=(const CArgs&) = delete;

    const char* Text(int i) const { return KVGetString(m_args, i); }
    float Float(int i) const { return KVGetFloat(m_args, i); }
    int32_t Int(int i) const { return KVGetInt32(m_args, i); }
    uint32_t Colour(int i) const { return uint32_t(KVGetInt32(m_args, i)); }
    bool Bool(int i) const { return KVGetBool(m_args, i); }

  private:
    RValue m_padded[N];
    RValue* m_args;
};
