// os_machine.h: the identity of the machine the player runs on.
#pragma once

#include <string>

// A stable text that differs between machines; empty when the system offers none.
std::string OsMachine_GetId();
