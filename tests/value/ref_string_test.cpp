/*
 * Checks that a created RefString owns a copy of its text, while a borrowed one only points at it.
 */
#include "value/ref_string.h"

#include <gtest/gtest.h>

TEST(RefString, CreationCopiesTheText)
{
    char text[] = "abc";
    RefString* s = RefString_Create(text);
    text[0] = 'x';
    EXPECT_STREQ(s->m_text, "abc");
    EXPECT_EQ(s->m_size, 3);
    EXPECT_EQ(s->m_refCount, 1);
    s->DecRef();
}

TEST(RefString, NullTextGivesAnEmptyRecord)
{
    RefString* s = RefString_Create(nullptr);
    EXPECT_EQ(s->m_text, nullptr);
    EXPECT_EQ(s->m_size, 0);
    s->DecRef();
}

TEST(RefString, LastReleaseOfABorrowedTextKeepsTheText)
{
    static char text[] = "engine owned";
    RefString* s = RefString_CreateBorrowed(text);
    // A negative size is how a borrowed record differs from a created one, whose m_size is the
    // byte length.
    EXPECT_LT(s->m_size, 0);
    s->IncRef();
    s->DecRef();
    s->DecRef(); // record gone (ASan checks), text untouched
    EXPECT_STREQ(text, "engine owned");
}
