// variable_builtins.h: the variable_global_*, variable_instance_* and variable_struct_*
// built-ins of the "Misc.." group, which read, write, test, list and remove variables by
// name on the global object, on instances and on structs.
#pragma once

void Variable_RegisterAccessBuiltins();
