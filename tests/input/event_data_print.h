// event_data_print.h: event code for gesture tests that prints a tag and one value of the
// event's map ("event_data").
#pragma once

#include <string>

// Prints "<tag> <value of key>".
inline std::string PrintEventData(const std::string& tag, const std::string& key)
{
    return "push.s \"" + tag + " \"\nconv.s.v\npush.s \"" + key +
           "\"\nconv.s.v\npush.v builtin.event_data\ncall.i ds_map_find_value 2\ncall.i string 1\nadd.v.v\n"
           "call.i show_debug_message 1\npopz.v\n";
}
