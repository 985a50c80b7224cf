// The dialogs behind the interaction built-ins, answered by a provider in place of their
// windows: what the modal ones return, and the async requests' events as the async pass
// delivers them. Also the layout rule that fits a dialog to its text.
#include "input/dialogs.h"

#include "../platform/builtin_call_fixture.h"
#include "../platform/capture_console.h"
#include "../vm/collect_at_exit.h"
#include "ds/ds_async_map.h"
#include "ds/ds_map.h"
#include "input/input_lifecycle.h"
#include "input/interaction_builtins.h"
#include "net/request_context.h"
#include "runtime/gen8.h"
#include "runtime/run_settings.h"
#include "vm/function_table.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace {

// Runs the dialog built-ins against scripted answers. A test queues an answer with Reply, calls a
// built-in that opens the dialog, and Answer logs the prompt and hands back the oldest queued
// answer. For async requests, Pass then runs the async pass with Record, which turns each event's
// map into plain text for comparison. Answers and prompts share one global, because the provider
// receives nothing but the prompt. An answer must be queued before the dialog that takes it opens,
// or that dialog counts as cancelled.
struct SProviderScript
{
    std::deque<SDialogReply> replies;
    std::vector<SDialogPrompt> prompts;
};
SProviderScript g_Script;

SDialogReply Answer(const SDialogPrompt& prompt)
{
    // Logged before the queue is looked at, so a dialog without a scripted answer still counts as
    // shown.
    g_Script.prompts.push_back(prompt);
    // With nothing queued the dialog is refused with empty texts; front() on an empty deque would
    // be undefined behaviour.
    if (g_Script.replies.empty()) return {false, {}, {}};
    SDialogReply reply = g_Script.replies.front();
    g_Script.replies.pop_front();
    return reply;
}

// One delivered event: its number, its map's values as text, and how many dialogs had been
// shown by the time it was delivered.
struct SDelivered
{
    int32_t event;
    std::map<std::string, std::string> values;
    size_t shownBefore;
};

// The callback for the async pass; `user` must point to the vector that Pass owns. Values are
// copied out as text, so a test can compare them after the pass without going back to the map.
void Record(int32_t event, int32_t map, void* user)
{
    // The prompt count is taken during delivery, which lets a test tell whether the next dialog
    // opened before or after this event.
    SDelivered d{event, {}, g_Script.prompts.size()};
    if (CDS_Map* m = DsMap_Get(map)) {
        for (CDS_Map::SNode* n = m->FirstNode(); n != nullptr; n = m->NextNode(n)) {
            const RValue& v = n->pair.value;
            // Keys are read as strings without a check of their kind. Numbers lose their fraction
            // through int64_t, so -1000.0 becomes "-1000".
            d.values[n->pair.key.str->Text()] =
                RValue_Kind(v) == VALUE_STRING ? v.str->Text() : std::to_string(int64_t(v.real));
        }
    }
    static_cast<std::vector<SDelivered>*>(user)->push_back(d);
}

class DialogsTest : public BuiltinCallTest
{
  protected:
    void SetUp() override
    {
        BuiltinCallTest::SetUp();
        Function_FreeTable();
        g_GameHeader.majorVersion2 = true;
        Interaction_RegisterBuiltins();
        IO_Init();
        // The script is emptied before the provider goes in, so no answer or prompt carries over
        // from an earlier test.
        g_Script = SProviderScript{};
        Dialog_SetProvider(Answer);
    }
    void TearDown() override
    {
        // The provider goes first, then the dialog queue, and the pass after that clears the
        // requests still pending, so none is delivered in the next test.
        Dialog_SetProvider(nullptr);
        Dialog_FreeAll();
        Pass();
        g_Headless = false;
        Function_FreeTable();
        g_GameHeader = SHeaderChunk{};
        BuiltinCallTest::TearDown();
    }

    // Answers are used up one per dialog shown, in the order queued. A test that opens the same
    // dialog twice therefore has to call this twice.
    static void Reply(bool accepted, std::string text = {}, std::string password = {})
    {
        g_Script.replies.push_back({accepted, std::move(text), std::move(password)});
    }

    // One async pass: the events it delivered.
    static std::vector<SDelivered> Pass()
    {
        std::vector<SDelivered> delivered;
        HttpReq_ProcessPending(Record, &delivered);
        return delivered;
    }
};

TEST_F(DialogsTest, AnInputQueryAnswersWithItsTextTheTextsNumberAndItsStatus)
{
    struct SCase
    {
        const char* builtin;
        bool ok;
        const char* typed;
        const char *result, *value, *status;
    };
    // The value is the number the text starts with: "42abc" gives 42, and " -1e3" gives -1000
    // while the result keeps its leading space. A refused dialog drops the typed text and reports
    // 0 for value and status.
    const SCase cases[] = {{"get_string_async", true, "42abc", "42abc", "42", "1"},
                           {"get_string_async", false, "42abc", "", "0", "0"},
                           {"get_integer_async", true, " -1e3", " -1e3", "-1000", "1"}};
    for (const SCase& c : cases) {
        Reply(c.ok, c.typed);
        const double id = Real(c.builtin, {Str("How many?"), N(7)});
        ASSERT_EQ(g_Script.prompts.size(), 1u);
        EXPECT_EQ(g_Script.prompts[0].text, "How many?");
        // The default was passed as the number 7 and reaches the prompt as text, for the string
        // query too.
        EXPECT_EQ(g_Script.prompts[0].defaultText, "7");
        EXPECT_EQ(g_Script.prompts[0].kind, kDialogInputQuery);
        const std::vector<SDelivered> delivered = Pass();
        ASSERT_EQ(delivered.size(), 1u) << c.builtin;
        EXPECT_EQ(delivered[0].event, 63);
        // The whole map is compared, so an additional key would fail as well as a wrong value.
        const std::map<std::string, std::string> expected = {
            {"id", std::to_string(int64_t(id))}, {"result", c.result}, {"value", c.value}, {"status", c.status}};
        EXPECT_EQ(delivered[0].values, expected) << c.builtin << " " << c.ok;
        // Each round expects exactly one prompt at index 0, which holds only if the log is emptied
        // here.
        g_Script.prompts.clear();
    }
}

TEST_F(DialogsTest, QueuedDialogsOpenOneAtATimeEachAsThePreviousAnswerIsDelivered)
{
    // Both answers are queued now, although the second is taken only during the first pass, when
    // the second dialog opens.
    Reply(true);
    Reply(true);
    const double first = Real("show_message_async", {Str("one")});
    const double second = Real("show_message_async", {N(2)});
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(g_Script.prompts.size(), 1u) << "the second waits";
    std::vector<SDelivered> delivered = Pass();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].values.at("id"), std::to_string(int64_t(first)));
    EXPECT_EQ(delivered[0].values.at("status"), "1");
    EXPECT_EQ(delivered[0].shownBefore, 2u) << "the second opened before the first's event ran";
    EXPECT_EQ(g_Script.prompts[1].text, "2");
    delivered = Pass();
    // The second dialog was answered during the previous pass, but its event arrives only in this
    // one.
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].values.at("id"), std::to_string(int64_t(second)));
    EXPECT_TRUE(Pass().empty());
}

TEST_F(DialogsTest, AQuestionAnswersOneForYesAndNothingForNo)
{
    struct SCase
    {
        bool yes;
        const char *result, *value, *status, *logged;
    };
    // A "no" leaves the result empty, not "0", while value and status are 0.
    const SCase cases[] = {{true, "1", "1", "1", "Finished dialog - IDOK\n"},
                           {false, "", "0", "0", "Finished dialog - IDCANCEL\n"}};
    for (const SCase& c : cases) {
        // A new capture for each row keeps the log comparison below to this row's single line.
        CCaptureConsole console(g_DebugConsole);
        Reply(c.yes);
        Real("show_question_async", {Str("Sure?")});
        const std::vector<SDelivered> delivered = Pass();
        ASSERT_EQ(delivered.size(), 1u);
        EXPECT_EQ(delivered[0].values.at("result"), c.result);
        EXPECT_EQ(delivered[0].values.at("value"), c.value);
        EXPECT_EQ(delivered[0].values.at("status"), c.status);
        EXPECT_EQ(console.m_text, c.logged);
        // The async question used up the first answer, so the modal one needs its own. It logs the
        // same line, checked as the last one captured.
        Reply(c.yes);
        EXPECT_EQ(Real("show_question", {Str("Sure?")}), c.yes ? 1 : 0);
        EXPECT_EQ(console.m_lines.back(), c.logged);
    }
}

TEST_F(DialogsTest, ALoginsStatusIsTheNamesLengthAndOneAndThePasswordAlwaysArrives)
{
    struct SCase
    {
        bool ok;
        const char *user, *password;
        const char *status, *userOut, *passwordOut;
    };
    // A name of two letters gives 2 + 1 = 3. An accepted login with an empty name gives 0, not 1,
    // yet still delivers the password; a cancelled one delivers neither text.
    const SCase cases[] = {{true, "ab", "pw", "3", "ab", "pw"},
                           {true, "", "secret", "0", "", "secret"},
                           {false, "ab", "pw", "0", "", ""}};
    for (const SCase& c : cases) {
        Reply(c.ok, c.user, c.password);
        Real("get_login_async", {Str("ada"), Str("hidden")});
        // Prompts pile up over the rows, so the checks read the last one, which needs a log that
        // is not empty.
        ASSERT_FALSE(g_Script.prompts.empty());
        EXPECT_EQ(g_Script.prompts.back().caption, "Login");
        EXPECT_EQ(g_Script.prompts.back().defaultText, "ada");
        EXPECT_EQ(g_Script.prompts.back().defaultPassword, "hidden");
        const std::vector<SDelivered> delivered = Pass();
        ASSERT_EQ(delivered.size(), 1u);
        EXPECT_EQ(delivered[0].values.at("status"), c.status) << c.user;
        EXPECT_EQ(delivered[0].values.at("username"), c.userOut);
        EXPECT_EQ(delivered[0].values.at("password"), c.passwordOut);
    }
}

TEST_F(DialogsTest, ModalInputQueriesReturnTheNumberOrTextTypedAndNothingAfterCancel)
{
    struct SCase
    {
        bool ok;
        const char* typed;
        double number;
    };
    // Text after the number is ignored and text without a number counts as 0, so "12abc" gives 12
    // and "abc" gives 0.
    for (const SCase& c : {SCase{true, "1e3", 1000}, SCase{true, "12abc", 12}, SCase{true, "abc", 0}}) {
        Reply(c.ok, c.typed);
        EXPECT_EQ(Real("get_integer", {Str("How many?"), N(1)}), c.number) << c.typed;
    }
    // Cancelling discards the typed 99 and returns undefined, which a caller can tell apart from a
    // typed 0.
    Reply(false, "99");
    RValue cancelled = Call("get_integer", {Str("How many?"), N(1)});
    EXPECT_EQ(RValue_Kind(cancelled), VALUE_UNDEFINED);
    Reply(false);
    // A cancelled string query does not fall back to its default "Ada".
    EXPECT_EQ(Text("get_string", {Str("Name?"), Str("Ada")}), "<no text>");
    EXPECT_EQ(g_Script.prompts.back().id, -1) << "modal";
}

TEST_F(DialogsTest, LongAnswersAreKeptWholeUpToTheirUnits)
{
    std::string euros;
    for (int i = 0; i < 4096; ++i)
        euros += "\xE2\x82\xAC"; // three bytes, one UTF-16 unit each: 12288 bytes
    std::string faces;
    for (int i = 0; i < 2100; ++i)
        faces += "\xF0\x9F\x98\x80"; // two units each
    struct SCase
    {
        std::string typed;
        size_t kept;
    };
    // The limit is 4096 UTF-16 units. The euros fill it exactly, so the added "x" is dropped; the
    // 2100 faces need 4200 units, so 2048 remain, at four bytes each.
    const SCase cases[] = {{euros, euros.size()}, {euros + "x", euros.size()}, {faces, 2048 * 4}};
    for (const SCase& c : cases) {
        Reply(true, c.typed);
        EXPECT_EQ(Text("get_string", {Str("?"), Str("")}).size(), c.kept);
        Reply(true, c.typed);
        Real("get_string_async", {Str("?"), Str("")});
        const std::vector<SDelivered> delivered = Pass();
        ASSERT_EQ(delivered.size(), 1u);
        EXPECT_EQ(delivered[0].values.at("result").size(), c.kept);
    }
}

TEST_F(DialogsTest, WithoutAWindowEachDialogTakesItsDefaultButton)
{
    // With no provider and no window, the answers come from the defaults passed to each call.
    Dialog_SetProvider(nullptr);
    g_Headless = true;
    Real("get_login_async", {Str("ada"), Str("pw")});
    Real("get_string_async", {Str("Name?"), Str("Bob")});
    Real("show_message_async", {Str("hi")});
    std::vector<std::map<std::string, std::string>> seen;
    // Four passes for three requests: the spare one would bring a surplus event into the count
    // below.
    for (int pass = 0; pass < 4; ++pass)
        for (const SDelivered& d : Pass())
            seen.push_back(d.values);
    ASSERT_EQ(seen.size(), 3u);
    // The default name "ada" counts as typed: 3 + 1 = 4.
    EXPECT_EQ(seen[0].at("status"), "4");
    EXPECT_EQ(seen[0].at("password"), "pw");
    EXPECT_EQ(seen[1].at("result"), "Bob");
    EXPECT_EQ(seen[2].at("status"), "1");
    EXPECT_EQ(Real("show_question", {Str("Sure?")}), 1);
}

TEST_F(DialogsTest, AtTheGamesEndWaitingAndShownRequestsGoWithoutEvents)
{
    // One answer is enough: "one" is shown and answered, while "two" still waits when the queue is
    // freed.
    Reply(true);
    Real("show_message_async", {Str("one")});
    Real("show_message_async", {Str("two")});
    Dialog_FreeAll();
    EXPECT_TRUE(Pass().empty());
    EXPECT_EQ(g_HttpPendingList, nullptr);
    Reply(true);
    Real("show_message_async", {Str("three")});
    EXPECT_EQ(g_Script.prompts.back().text, "three") << "a new queue opens its first at once";
    EXPECT_EQ(Pass().size(), 1u);
}

TEST(DialogLayout, APromptOfThreeLinesGrowsTheInputQueryByTwoLines)
{
    int average = 0, line = 0;
    // The layout is measured in the font's line height, so without a font there is nothing to
    // compare.
    if (!OsDialogFont_Metrics(&average, &line)) GTEST_SKIP() << "no sans-serif font is installed";
    const SOsDialogLayout one = Dialog_Layout(kDialogInputQuery, "Game", "One line", "", "");
    const SOsDialogLayout three = Dialog_Layout(kDialogInputQuery, "Game", "One\nTwo\nThree", "", "");
    EXPECT_EQ(three.height - one.height, 2 * line);
    EXPECT_EQ(three.width, one.width);
    // Gives -1 for a control the layout lacks. One missing from both layouts would give a
    // difference of 0 and fail against 2 * line.
    auto y = [](const SOsDialogLayout& d, int32_t id) {
        for (const SOsDialogControl& c : d.controls)
            if (c.id == id) return c.y;
        return -1;
    };
    for (int32_t id : {kDialogOk, kDialogCancel, kDialogQueryEdit})
        EXPECT_EQ(y(three, id) - y(one, id), 2 * line) << id;
    // The prompt keeps its place; the edit field and buttons below it move down.
    EXPECT_EQ(y(three, kDialogQueryPrompt), y(one, kDialogQueryPrompt));
    // One line fits the prompt's two-line box as it stands; the caption is the game's.
    EXPECT_EQ(one.height, (74 * line + 4) / 8);
    EXPECT_EQ(one.title, "Game");
    EXPECT_EQ(Dialog_Layout(kDialogLogin, "Game", "", "ada", "pw").title, "Login");
}

} // namespace
