// The check of persistent managed instances: which references it warns about, naming which
// variable, and that shared and cyclic data are walked once.
#include "rollback_state_fixture.h"

#include "rollback/rollback_reference_walker.h"

namespace {

// Gives the exact console line expected for one reference, final newline included, because the
// tests compare captured lines as whole strings. Only the variable name differs between warnings.
std::string Warning(const char* variable)
{
    return std::string("Warning! Object referenced in variable '") + variable +
           "' does not exist in the current room. Likely caused by creating the object in a different room. "
           "This "
           "reference will be replaced with 'undefined' in Rollback state.\n";
}

class RollbackReferenceWalkerTest : public RollbackStateTest
{
  protected:
    // Captures the debug console while the walk runs and returns what was printed, so an empty
    // list means that no reference was objected to.
    std::vector<std::string> Check()
    {
        CCaptureConsole debug(g_DebugConsole);
        Rollback_WalkPersistentReferences();
        return debug.m_lines;
    }
    RValue RefTo(CInstance* instance) const { return RValue_MakeRef(instance->m_id, kInstanceRefTag); }
};

TEST_F(RollbackReferenceWalkerTest, WarnsOnceForEachReferenceNoStateWouldKeep)
{
    CInstance* keeper = Create("o_keeper");
    CInstance* managed = Of("o_managed")[0];
    CInstance* plain = Of("o_plain")[0];
    CInstance* pending = Create("o_other");
    // A pending destroy is enough to draw the warning, although the instance has not yet been
    // removed.
    DeferDestroy(pending, 1);
    VarId("rb_target");
    VarId("rb_inner");
    struct SCase
    {
        const char* label;
        std::function<void()> setUp;
        std::vector<std::string> lines;
    };
    // The expected lines follow two conditions: the holder must be persistent, and the target must
    // be one that a state would keep. A non-persistent holder stays silent even when it refers to
    // an unmanaged instance.
    const SCase cases[] = {
        {"to an unmanaged instance",
         [&] { SetValue(keeper, "rb_target", RefTo(plain)); },
         {Warning("rb_target")}},
        {"to a managed one", [&] { SetValue(keeper, "rb_target", RefTo(managed)); }, {}},
        {"to one pending destroy",
         [&] { SetValue(keeper, "rb_target", RefTo(pending)); },
         {Warning("rb_target")}},
        {"held by a non-persistent instance", [&] { SetValue(managed, "rb_target", RefTo(plain)); }, {}},
        {"inside a struct",
         [&] {
             KVObjectBase* s = NewStruct();
             SetValue(s, "rb_inner", RefTo(plain));
             // The struct holds itself, so a walk that did not remember visited objects would not
             // end here. The expected warning names rb_inner, the variable directly holding the
             // reference, and not rb_target, which leads to the struct.
             SetObject(s, "me", s);
             SetObject(keeper, "rb_target", s);
         },
         {Warning("rb_inner")}},
        {"in an array two persistent instances hold",
         [&] {
             RValue shared = NewArray({1});
             RValue_SetUndefined(shared.arr->Element(0));
             *shared.arr->Element(0) = RefTo(plain);
             SetValue(keeper, "rb_target", shared);
             // The second holder shares the same array, yet one warning is expected. This keeper
             // stays in the room and the clearing below does not reach it, so a case added after
             // this one would start with its array still set.
             SetValue(Create("o_keeper"), "rb_target", shared);
         },
         {Warning("rb_target")}},
    };
    for (const SCase& c : cases) {
        // Every case uses the same instances, so a reference left from the previous case would add
        // its warning to the next.
        for (CInstance* i : {keeper, managed})
            RValue_SetUnset(Var(i, "rb_target"));
        c.setUp();
        EXPECT_EQ(Check(), c.lines) << c.label;
    }
}

} // namespace
