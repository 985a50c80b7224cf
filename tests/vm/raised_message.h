// raised_message.h: the message of the script error that a piece of test code raises.
#pragma once

#include <string>

#include "vm/vm_error.h"

// Runs run and returns the message of the script error it raised, "" when none.
template <class F> std::string ErrorOf(F run)
{
    try {
        run();
    } catch (const KVVXLException& e) {
        return e.Message();
    }
    return "";
}
