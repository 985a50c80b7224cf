// collect_at_exit.h: the collector's part of shutdown in test programs. Objects still alive
// when a test program ends (exception structs, arrays, locals, pinned prototypes) are freed
// the way the player's exit frees them.
#pragma once

#include <gtest/gtest.h>

#include "value/gc.h"

class CCollectObjectsAtExit : public ::testing::Environment {
public:
    void TearDown() override { GC_FreeAll(); }
};

inline const bool g_CollectObjectsAtExit = (::testing::AddGlobalTestEnvironment(new CCollectObjectsAtExit), true);
