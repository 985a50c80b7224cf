// input_fixture.h: a fresh input state for each test, driven as the window and the frame
// drive it: messages through the handlers, then one update per step.
#pragma once

#include "input/input_lifecycle.h"
#include "input/input_state.h"
#include "input/window_input.h"
#include "os/os_keys.h"

#include <gtest/gtest.h>

class InputTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        IO_Init();
        IO_Update(); // the first update drops whatever came before it
    }

    static void Step() { IO_Update(); }
    static void Type(const char* ascii)
    {
        for (const char* p = ascii; *p != '\0'; ++p)
            IO_OnChar(uint16_t(*p));
    }
};
