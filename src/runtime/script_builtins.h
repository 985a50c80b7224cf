// script_builtins.h: the built-ins that call a script or a built-in chosen at run time by
// its id (script_execute, script_execute_ext) and answer whether a script exists and what a
// callable is named. Ids below 100000 are rows of the built-in table, ids from 100000 on
// scripts.
#pragma once

void Script_RegisterExecutionBuiltins();
