// The registration check: every built-in is registered as start-up registers it, for games of
// header major version 1 and 2, and compared with the list of builtin_names.h. A game that
// names a built-in the table lacks does not load, so a listed name that is missing fails, and
// so does a row without a handler, a name added twice, a row in another group or with another
// count than listed, a version-2 row in a version-1 game and a name the list does not know.
#include "builtin_names.h"

#include "draw/camera.h"
#include "platform/console.h"
#include "runtime/gen8.h"
#include "runtime/startup.h"
#include "vm/function_table.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct SListedRow
{
    std::string group;
    int32_t argc;
    bool version2;
};

struct SRegisteredRow
{
    std::string group;
    std::string name;
    int32_t argc;
    bool hasHandler;
};

// Start-up logs each group's label before it registers the group: the label marks where the
// group's rows begin.
class CGroupMarks : public tagIConsole
{
  public:
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_start(args, format);
        char label[128];
        std::vsnprintf(label, sizeof label, format, args);
        va_end(args);
        m_marks.push_back({Function_Count(), label});
    }
    std::vector<std::pair<int32_t, std::string>> m_marks;
};

// The table as start-up fills it: the camera rows of module initialisation, then the groups.
std::vector<SRegisteredRow> RegisterAll(bool version2)
{
    const SHeaderChunk savedHeader = g_GameHeader;
    tagIConsole* savedConsole = g_StartupConsole;
    Function_FreeTable();
    g_GameHeader.majorVersion2 = version2;
    Camera_RegisterBuiltins();
    CGroupMarks marks;
    g_StartupConsole = &marks;
    Lumeno_RegisterBuiltins();
    g_StartupConsole = savedConsole;
    std::vector<SRegisteredRow> rows;
    std::string group = "(module init)";
    size_t mark = 0;
    for (int32_t id = 0; id < Function_Count(); ++id) {
        while (mark < marks.m_marks.size() && marks.m_marks[mark].first == id)
            group = marks.m_marks[mark++].second;
        const BuiltinFunction* row = Function_GetRow(id);
        rows.push_back({group, row->name, row->argc, row->handler != nullptr});
    }
    Function_FreeTable();
    g_GameHeader = savedHeader;
    return rows;
}

std::map<std::string, SListedRow> ListedRows()
{
    std::map<std::string, SListedRow> listed;
    for (const SBuiltinNameGroup& g : kRegisteredBuiltins) {
        std::string rows = g.rows;
        for (char& c : rows)
            if (c == ',') c = '\n';
        std::istringstream lines(rows);
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            std::string name, flag;
            int32_t argc = 0;
            if (!(words >> name >> argc)) continue;
            words >> flag;
            EXPECT_TRUE(listed.emplace(name, SListedRow{g.group, argc, flag == "v2"}).second)
                << name << " is listed twice";
        }
    }
    return listed;
}

TEST(BuiltinRegistration, TheTableHoldsExactlyTheListedNames)
{
    const std::map<std::string, SListedRow> listed = ListedRows();
    for (const bool version2 : {false, true}) {
        const char* game = version2 ? "version-2 game" : "version-1 game";
        std::set<std::string> seen;
        for (const SRegisteredRow& row : RegisterAll(version2)) {
            EXPECT_TRUE(row.hasHandler) << row.name << " has no handler (" << game << ")";
            EXPECT_TRUE(seen.insert(row.name).second) << row.name << " is added twice (" << game << ")";
            const auto it = listed.find(row.name);
            if (it == listed.end()) {
                ADD_FAILURE() << row.name << " is registered but not listed";
                continue;
            }
            EXPECT_EQ(row.group, it->second.group) << row.name;
            EXPECT_EQ(row.argc, it->second.argc) << row.name;
            EXPECT_TRUE(version2 || !it->second.version2) << row.name << " is a version-2 row in a " << game;
        }
        for (const auto& [name, row] : listed) {
            if (version2 || !row.version2) {
                EXPECT_EQ(seen.count(name), 1u) << name << " is missing in a " << game;
            }
        }
    }
}

} // namespace
