// bytecode_assembler.h: turns the text form of the instruction set into bytecode.
//
// One instruction per line: the mnemonic with its type suffixes ("add.i.v", "push.s",
// "call.i"), then its operands. "; comment" runs to the end of the line; "name:" binds a
// label. Operands:
//   push.d 1.5 / push.i -3 / push.l 5000000000 / push.b true / push.s "text" / push.e 7
//   push.v self.x        variable reference: target "." name, then "[]" (index popped),
//                        "[]&" (reference mode), "[+]" (index popped, array grows) or nothing
//                        (whole variable). Targets: self other all noone global builtin
//                        local stacktop member argscope argument static, "stack" (popped),
//                        an object index, or an instance id (100000 and up).
//   pop.v.v global.score / pop.e.v 5 1 (swap form: depth, adjustment in words)
//   dup.v 0 / dup.v swap 1 2       conv.v.b truth / conv.v.d number
//   add.v.v mode 1 / shr.i.i clearsign      set.d.d lt (lt le eq ne ge gt olt ogt ole oge
//                                            in oeq one seq sne, or a number)
//   b label / bt @-2 (relative words) / pushenv object label / popenv label / popenv exit
//   call.i show_debug_message 1 (name through FUNC) / call.v 2 (method value on the stack)
//   ret.v / exit.i / popz.v / break / chkindex ... restorearef / break -10
//   "#n" in place of a name or string writes the raw id or string index, unlinked.
// Directives: ".args n" and ".flags n" (code entry fields), ".word 0x..." (a raw word).
//
// Variable and function operands are left holding only their flag bits; the references
// list where they are so the game writer can chain them for the loader.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "gamewriter/string_table.h"

// Which VARI entry a variable reference belongs to.
enum class EVariableScope : uint8_t
{
    Instance,
    Global,
    Local,
    Builtin
};

struct SCodeReference
{
    uint32_t offset; // byte offset of the instruction word; the operand word follows it
    std::string name;
    EVariableScope scope; // variables only
    int32_t target;       // instance target of a variable reference (field value)
};

struct SAssembledCode
{
    std::vector<uint8_t> bytes;
    std::vector<SCodeReference> variables;
    std::vector<SCodeReference> functions;
    std::map<std::string, uint32_t> labels; // label -> byte offset
    std::vector<std::string> locals;        // local variable names, in order of first use
    uint16_t argCount = 0;
    uint8_t flags = 0; // the three code flags of the CODE entry
};

class CAsmError : public std::runtime_error
{
  public:
    CAsmError(int line, const std::string& message);
    int Line() const { return m_line; }

  private:
    int m_line;
};

// Throws CAsmError naming the line of the first fault.
SAssembledCode Asm_Assemble(std::string_view text, CStringTable& strings);
