// The "Misc.." group's row order: each family at its place, for new and old games.
#include "runtime/misc_builtins.h"

#include "runtime/gen8.h"
#include "vm/function_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

// The names the table holds, in the order of their ids.
std::vector<std::string> Registered(bool version2, const std::vector<std::string>& names)
{
    Function_FreeTable();
    const bool saved = g_GameHeader.majorVersion2;
    g_GameHeader.majorVersion2 = version2;
    Misc_RegisterBuiltins();
    g_GameHeader.majorVersion2 = saved;
    std::vector<std::pair<int32_t, std::string>> found;
    for (const std::string& name : names) {
        int32_t id = -1;
        if (Function_Find(name.c_str(), &id)) found.emplace_back(id, name);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> ordered;
    for (const auto& [id, name] : found)
        ordered.push_back(name);
    Function_FreeTable();
    return ordered;
}

TEST(MiscBuiltinsTest, FamiliesKeepTheGroupOrder)
{
    const std::vector<std::string> version2 = {
        "event_inherited",        "external_free",      "window_handle",
        "window_device",          "show_debug_message", "debug_get_callstack",
        "gif_add_surface",        "gif_open",           "alarm_set",
        "variable_global_exists", "gc_collect",         "clipboard_has_text",
        "clipboard_set_text",     "clipboard_get_text", "date_current_datetime",
        "date_get_timezone",      "game_set_speed",     "extension_exists"};
    EXPECT_EQ(Registered(true, version2), version2);

    // Older games get no GIF or collector rows; the others keep their order.
    std::vector<std::string> older;
    for (const std::string& name : version2)
        if (name.rfind("gif_", 0) != 0 && name.rfind("gc_", 0) != 0) older.push_back(name);
    EXPECT_EQ(Registered(false, version2), older);
}

} // namespace
