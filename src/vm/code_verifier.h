// code_verifier.h: the check every block of bytecode passes before any of it runs. It follows
// every path from the block's entry points (and from the catch and finally offsets of its try
// blocks) with the operand stack as a list of typed items, and refuses what would let an
// instruction touch memory the interpreter does not own: an instruction cut off by the end of
// the block, a branch into the middle of an instruction or out of the block, a pop below the
// frame, a value read as another kind, two paths that meet with different stacks, a call of
// no function or with more arguments than the stack holds, a stack that sinks below a try
// block that can still resume.
// What it proves is kept for the preparation: facts about single instructions (a target
// taken from the stack is a known constant, a container is a slot reference), the deepest
// stack a path reaches and the try blocks' offsets, so the interpreter checks none of them
// while it runs and refuses at run time only what the check could not know.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Facts about one instruction, as bits.
enum : uint8_t {
    // The instance target popped from the stack is a constant the check followed: a stack-top
    // or member target consumes its naming values, a delete through a local, argument-scope or
    // member target pushes its answer, a with-block over the stack-top target takes the value
    // below. Without the fact such a target is refused when it turns up at run time.
    kFactNamedTarget = 1,
    // pushaf/pushac: the container is a slot reference (from a reference-mode read or pushac)
    // and may be followed; a pointer found anywhere else is no array.
    kFactSlotReference = 2,
};

struct SVerifierFact {
    uint32_t offset;  // byte offset of the instruction
    uint8_t bits;
};

// A try_hook call whose catch and finally offsets are constants, checked as entry points.
struct SVerifierTrySite {
    uint32_t hookOffset;  // byte offset of the call instruction
    int32_t catchOffset;  // -1: none
    int32_t finallyOffset;
};

// What the check proved about one block.
struct SVerifiedCode {
    uint32_t maxStack = 0;        // bytes the operand stack of a frame can reach
    bool endsWithValue = false;   // every path that runs off the end leaves a value on top
    std::vector<uint32_t> entries;  // the start offsets checked, ascending
    std::vector<SVerifierFact> facts;  // ascending offsets
    std::vector<SVerifierTrySite> trySites;  // ascending hook offsets
};

struct SVerifierError {
    uint32_t entry = 0;   // index into the start offsets whose path found the fault
    uint32_t offset = 0;  // byte offset of the instruction (or branch target) at fault
    std::string what;
};

// What the check needs of the function tables: calls must name something that exists.
struct SVerifierNames {
    int32_t builtinCount = 0;
    int32_t scriptCount = 0;
    int32_t tryHook = -1;    // built-in ids of "@@try_hook@@" and "@@try_unhook@@"; -1 none
    int32_t tryUnhook = -1;
};
// The tables as they are now.
SVerifierNames Verifier_CurrentNames();

// Checks the block of `size` bytes (a multiple of 4) from every start offset; a start at or
// past the end runs nothing. False with `error` filled at the first fault.
bool Verifier_Check(const uint8_t* code, uint32_t size, const uint32_t* starts, size_t startCount,
                    const SVerifierNames& names, SVerifiedCode* out, SVerifierError* error);

// The operand stack as the check follows it into one instruction: the items bottom first,
// and how many of them lie below what the instruction takes. (The layout is the same on
// every path to an instruction.)
enum class EVerifierItem : uint8_t { Scalar4, Scalar8, String, Value, SlotRef, With };
struct SVerifierStack {
    std::vector<EVerifierItem> items;
    size_t kept = 0;
};
// That stack at the instruction at byte `offset` of a block that passes the check from
// `start`; false when it does not, or no path from there reaches the instruction.
bool Verifier_StackAt(const uint8_t* code, uint32_t size, uint32_t start, uint32_t offset,
                      const SVerifierNames& names, SVerifierStack* out);

// What the load's check proved about one block, as the load keeps it.
struct SVerifiedView {
    uint32_t maxStack = 0;
    bool endsWithValue = false;
    std::span<const uint32_t> entries;
    std::span<const SVerifierFact> facts;
    std::span<const SVerifierTrySite> trySites;
};
SVerifiedView Verifier_View(const SVerifiedCode& verified);

// The load's check: as Verifier_Check, and what it proved is kept for the preparation until
// the code chunk changes (Verifier_Forget).
bool Verifier_CheckAndKeep(const uint8_t* code, uint32_t size, const uint32_t* starts, size_t startCount,
                           const SVerifierNames& names, SVerifierError* error);
bool Verifier_Find(const uint8_t* code, uint32_t size, SVerifiedView* view);
void Verifier_Forget();
