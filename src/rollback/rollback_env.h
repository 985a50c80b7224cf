// rollback_env.h: the environment switches of the rollback layer ("rollback_log",
// "rollback_log_file", "rollback_network_delay", "rollback_oop_percent").
#pragma once

#include <cstdint>

// On when the variable exists and its value is a nonzero integer (as atoi reads it, so
// "5x" counts) or the word "true" in any case.
bool ReadEnvSwitch(const char* name);

// atoi of the value; 0 when the variable is absent or empty.
int32_t ReadEnvInt(const char* name);
