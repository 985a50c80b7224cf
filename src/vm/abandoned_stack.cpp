// abandoned_stack.cpp: see abandoned_stack.h.
#include "vm/abandoned_stack.h"

#include <vector>

#include "value/ref_string.h"
#include "vm/code.h"
#include "vm/code_verifier.h"
#include "vm/fast_loop.h"
#include "vm/stack_slots.h"

namespace {

// The first word of a with-block record: a list of instances takes 40 bytes, any other 24.
constexpr int64_t kWithListMarker = -1;

// The stack of the running code at the instruction at `offset`, found once for each
// instruction an unwinding meets (a recursion's frames share their call).
class CLayouts
{
  public:
    const SVerifierStack* At(const VMExecContext& ctx, int32_t offset)
    {
        const VMBuffer* buffer = ctx.buffer;
        if (!buffer || !buffer->m_code || offset < 0) return nullptr;
        if (m_valid && buffer == m_buffer && offset == m_offset) return m_found ? &m_stack : nullptr;
        if (!m_valid) m_names = Verifier_CurrentNames();
        m_valid = true;
        m_buffer = buffer;
        m_offset = offset;
        m_found = Verifier_StackAt(buffer->m_code, buffer->m_size, buffer->m_start, uint32_t(offset), m_names,
                                   &m_stack);
        return m_found ? &m_stack : nullptr;
    }

  private:
    bool m_valid = false;
    bool m_found = false;
    const VMBuffer* m_buffer = nullptr;
    int32_t m_offset = 0;
    SVerifierNames m_names;
    SVerifierStack m_stack;
};

// Releases the first `releasable` of the items [0, count) of `stack`, laid out from `top` (the
// topmost item) up to the frame's bottom `base`, that lie below `keep` (null: all); a
// released slot is left holding nothing. A layout that does not end exactly at `base` is not
// this frame's: nothing is released.
void Release(const SVerifierStack& stack, size_t count, size_t releasable, uint8_t* top, const uint8_t* base,
             const uint8_t* keep)
{
    std::vector<uint8_t*> at(count);
    uint8_t* p = top;
    for (size_t k = count; k-- > 0;) {
        at[k] = p;
        switch (stack.items[k]) {
        case EVerifierItem::Scalar4:
            p += 4;
            break;
        case EVerifierItem::Scalar8:
        case EVerifierItem::String:
            p += 8;
            break;
        case EVerifierItem::Value:
        case EVerifierItem::SlotRef:
            p += 16;
            break;
        case EVerifierItem::With:
            if (p + 8 > base) return;
            p += VMStack_Load<int64_t>(p) == kWithListMarker ? 40 : 24;
            break;
        }
        if (p > base) return;
    }
    if (p != base) return;
    for (size_t k = 0; k < releasable; ++k) {
        if (keep && at[k] >= keep) continue;
        if (stack.items[k] == EVerifierItem::String) {
            if (RefString* s = VMStack_Load<RefString*>(at[k])) s->DecRef();
            VMStack_Store<RefString*>(at[k], nullptr);
        } else if (stack.items[k] == EVerifierItem::Value) {
            RValue v = VMStack_Load<RValue>(at[k]);
            VMStack_Store(at[k], RValue_MakeUndefined());
            RValue_Free(&v);
        }
    }
}

} // namespace

void VM_UnwindStacks(VMExecContext& ctx, const uint8_t* target, const uint8_t* keep)
{
    CLayouts layouts;
    uint8_t* end = ctx.stackBlock + ctx.stackBlockSize;
    // The running frame: from the start of the instruction that raised, its own operands
    // left to it.
    if (ctx.notedFrame != 0 && end - ctx.notedFrame == ctx.frame && ctx.notedPc == ctx.currentPc) {
        if (const SVerifierStack* stack = layouts.At(ctx, ctx.currentPc))
            Release(*stack, stack->items.size(), stack->kept, end - ctx.notedStack, ctx.frame,
                    ctx.frame == target ? keep : nullptr);
    }
    ctx.notedFrame = 0;
    // Each caller: from below the operands of its call.
    while (target ? ctx.frame != target : ctx.callDepth > 0) {
        uint8_t* below = VM_PopFrame(nullptr, ctx);
        int32_t call = ctx.nextIndex - 1;
        if (!ctx.frame || !ctx.ops || call < 0) continue;
        if (const SVerifierStack* stack = layouts.At(ctx, ctx.ops[call].pc))
            Release(*stack, stack->kept, stack->kept, below, ctx.frame, ctx.frame == target ? keep : nullptr);
    }
}
