// ds_stack_, ds_queue_ and ds_priority_ built-ins: what empty structures give, the
// multi-value forms and the legacy flag readers.
#include "builtin_fixture.h"
#include "ds/ds_pool.h"
#include "ds/ds_queue.h"
#include "value/ref_string.h"

namespace {

using DsSequenceBuiltinsTest = DsBuiltinTest;

// Calls the stack, queue and priority built-ins by name, passing the handle that the matching
// create call returned. Results are checked as a script would see them, and the queue test also
// looks into the storage and reference counts behind them. An empty structure does not answer the
// same way everywhere: popping a stack or finding in a priority queue gives undefined, while
// deleting from a priority queue gives real 0.
TEST_F(DsSequenceBuiltinsTest, StackPushesManyAndPopsInReverse)
{
    double s = Real("ds_stack_create", {});
    // The stack exists, but a push with no value reports the same error as a missing structure.
    EXPECT_EQ(ErrorOf("ds_stack_push", {R(s)}), "Data structure with index does not exist.");
    Call("ds_stack_push", {R(s), R(1), R(2), R(3)});
    EXPECT_EQ(Real("ds_stack_pop", {R(s)}), 3);
    EXPECT_EQ(Real("ds_stack_pop", {R(s)}), 2);
    EXPECT_EQ(Real("ds_stack_top", {R(s)}), 1);
    EXPECT_EQ(Real("ds_stack_pop", {R(s)}), 1);
    EXPECT_EQ(Call("ds_stack_pop", {R(s)}).kind, VALUE_UNDEFINED);
}

TEST_F(DsSequenceBuiltinsTest, QueueMovesTheHeadOut)
{
    double q = Real("ds_queue_create", {});
    // Unlike the push, an enqueue with no value is accepted and adds nothing; "first" is still the
    // head after the next call.
    EXPECT_EQ(Call("ds_queue_enqueue", {R(q)}).kind, VALUE_UNDEFINED);
    RValue text = DsValue_MakeString("first");
    Call("ds_queue_enqueue", {R(q), text, R(20)});
    RValue head = Call("ds_queue_head", {R(q)});
    EXPECT_STREQ(DsValue_Text(head), "first");
    // ds_queue_head hands out a counted copy. It must be released here, or the count checked below
    // would be 3.
    RValue_Free(&head);
    EXPECT_EQ(Real("ds_queue_tail", {R(q)}), 20);
    RValue out = Call("ds_queue_dequeue", {R(q)});
    EXPECT_STREQ(DsValue_Text(out), "first");
    // The two references are text itself and out.
    EXPECT_EQ(text.str->m_refCount, 2) << "moved, not copied: the queue keeps no reference";
    // With the head at 1 and the tail at 2 the queue has not compacted, so slot 0 is still the one
    // the string left, now a real.
    EXPECT_EQ(DsQueue_Find(int32_t(q))->m_elements[0].kind, VALUE_REAL);
    EXPECT_EQ(Real("ds_queue_size", {R(q)}), 1);
    RValue_Free(&out);
    RValue_Free(&text);
    Call("ds_queue_destroy", {R(q)});
    EXPECT_EQ(ErrorOf("ds_queue_destroy", {R(q)}), "Data structure with index does not exist.");
}

TEST_F(DsSequenceBuiltinsTest, PriorityEmptyResults)
{
    double p = Real("ds_priority_create", {});
    RValue deleted = Call("ds_priority_delete_min", {R(p)});
    EXPECT_EQ(deleted.kind, VALUE_REAL);
    EXPECT_EQ(deleted.real, 0);
    EXPECT_EQ(Call("ds_priority_find_min", {R(p)}).kind, VALUE_UNDEFINED);
    Call("ds_priority_add", {R(p), R(7), R(2)});
    Call("ds_priority_add", {R(p), R(8), R(9)});
    EXPECT_EQ(Real("ds_priority_find_max", {R(p)}), 8);
    EXPECT_EQ(Real("ds_priority_find_priority", {R(p), R(7)}), 2);
    EXPECT_EQ(Real("ds_priority_delete_max", {R(p)}), 8);
}

TEST_F(DsSequenceBuiltinsTest, LegacyFlagIsABoolOnlyForPriorityQueues)
{
    // One legacy value: kind 0, real 0, text "x".
    RValue stackText = DsValue_MakeString("6700000001000000"
                                          "00000000"
                                          "0000000000000000"
                                          "01000000"
                                          "78");
    // One entry made of two legacy values: the priority, "x", comes first and the value, "y",
    // second.
    RValue prioText = DsValue_MakeString("F701000001000000"
                                         "00000000"
                                         "0000000000000000"
                                         "01000000"
                                         "78"
                                         "00000000"
                                         "0000000000000000"
                                         "01000000"
                                         "79");
    double s = Real("ds_stack_create", {});
    // Cut to an int, 0.7 becomes 0, so the flag is off and the text is not read in the legacy
    // layout.
    Call("ds_stack_read", {R(s), stackText, R(0.7)});
    EXPECT_NE(RValue_Kind(Call("ds_stack_top", {R(s)})), VALUE_STRING) << "0.7 reads as int 0";
    double p = Real("ds_priority_create", {});
    // Here the same 0.7 is taken as a bool and counts as true, so the legacy layout is used and
    // the value comes back as the string "y".
    Call("ds_priority_read", {R(p), prioText, R(0.7)});
    RValue top = Call("ds_priority_find_max", {R(p)});
    EXPECT_STREQ(DsValue_Text(top), "y");
    RValue_Free(&top);
    RValue_Free(&stackText);
    RValue_Free(&prioText);
}

} // namespace
