// variable_probe.h: built-in variables written and read by compiled code in a running game.
// Each case is a script of the game, run in order with self = the first instance of the
// room; the lines it prints are its answer. Variables are written as the assembler names
// them ("self.x", "builtin.room"), with "[n]" for an element ("self.alarm[12]").
#pragma once

#include "room/room.h"
#include "running_game.h"
#include "vm/vm_error.h"

#include <string>
#include <vector>

struct SVariableCase
{
    const char* label;
    std::string code;
    std::vector<std::string> lines; // printed by the case
};

namespace variable_probe {

// The reference without its element, and the code that pushes the element (if any).
inline std::string Reference(const std::string& variable, std::string* pushIndex)
{
    const size_t open = variable.find('[');
    if (open == std::string::npos) return variable;
    *pushIndex = "push.i " + variable.substr(open + 1, variable.size() - open - 2) + "\n";
    return variable.substr(0, open) + "[]";
}

} // namespace variable_probe

// variable = number
inline std::string AsmWrite(const std::string& variable, double value)
{
    std::string index;
    const std::string reference = variable_probe::Reference(variable, &index);
    char number[64];
    std::snprintf(number, sizeof number, "%.17g", value);
    return std::string("push.d ") + number + "\n" + index + "pop.v.d " + reference + "\n";
}

// variable = "text"
inline std::string AsmWriteText(const std::string& variable, const std::string& text)
{
    std::string index;
    const std::string reference = variable_probe::Reference(variable, &index);
    return "push.s \"" + text + "\"\n" + index + "pop.v.s " + reference + "\n";
}

// variable = other variable
inline std::string AsmCopy(const std::string& variable, const std::string& from)
{
    return "push.v " + from + "\npop.v.v " + variable + "\n";
}

// show_debug_message(variable)
inline std::string AsmPrint(const std::string& variable)
{
    std::string index;
    const std::string reference = variable_probe::Reference(variable, &index);
    return index + "push.v " + reference + "\ncall.i show_debug_message 1\npopz.v\n";
}

// The same for the running instance's variables and for the global built-ins.
inline std::string SetSelf(const std::string& variable, double value)
{
    return AsmWrite("self." + variable, value);
}

inline std::string PrintSelf(const std::string& variable)
{
    return AsmPrint("self." + variable);
}

inline std::string SetBuiltin(const std::string& variable, double value)
{
    return AsmWrite("builtin." + variable, value);
}

inline std::string PrintBuiltin(const std::string& variable)
{
    return AsmPrint("builtin." + variable);
}

// The scripts' names in the game: "case_0", "case_1", ...
inline void AddVariableCases(TestGame& game, const std::vector<SVariableCase>& cases)
{
    for (size_t i = 0; i < cases.size(); ++i)
        game.Script("case_" + std::to_string(i), cases[i].code);
}

// Runs the cases of AddVariableCases in order; a case that raises fails with the message.
inline void RunVariableCases(CRunningGame& running, const std::vector<SVariableCase>& cases)
{
    CInstance* self = g_Run.currentRoom != nullptr ? g_Run.currentRoom->m_active.m_pFirst : nullptr;
    for (size_t i = 0; i < cases.size(); ++i) {
        running.ClearOutput();
        const std::string name = "case_" + std::to_string(i);
        const std::string raised = ErrorOf([&] { TestGame_RunScript(name.c_str(), self); });
        EXPECT_EQ(raised, "") << cases[i].label;
        EXPECT_EQ(running.Lines(), cases[i].lines) << cases[i].label;
    }
}

// The message the case raises ("" when none).
inline std::string RaisedBy(CRunningGame& running, const std::string& script)
{
    running.ClearOutput();
    CInstance* self = g_Run.currentRoom != nullptr ? g_Run.currentRoom->m_active.m_pFirst : nullptr;
    return ErrorOf([&] { TestGame_RunScript(script.c_str(), self); });
}
