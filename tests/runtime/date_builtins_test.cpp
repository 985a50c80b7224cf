// The date_* built-ins under TZ=UTC and under a zone with daylight saving.
#include "runtime/date_builtins.h"

#include "game_fixture.h"

#include <gtest/gtest.h>

#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <atomic>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

// Allocations made while it lives are left out of the leak check (a no-op without it).
struct SLeakCheckPause
{
#if defined(__SANITIZE_ADDRESS__)
    // The two calls must stay paired. Disabling counts for the calling thread alone, so what other
    // threads allocate meanwhile is still checked.
    SLeakCheckPause() { __lsan_disable(); }
    ~SLeakCheckPause() { __lsan_enable(); }
#endif
};

// A POSIX rule written out in full, so no zone database has to be installed. The sign is inverted:
// CET-1 lies one hour ahead of UTC. M3.5.0 is the last Sunday of March, at the default 02:00, and
// M10.5.0/3 the last Sunday of October at 03:00.
constexpr const char* kDaylightZone = "CET-1CEST,M3.5.0,M10.5.0/3"; // UTC+1, summer UTC+2

// An environment variable set for the test's life, restored afterwards.
class CScopedEnv
{
  public:
    CScopedEnv(const char* name, const char* value) : m_name(name)
    {
        // The old value is copied into m_old before setenv, because the pointer from getenv may
        // not outlive a change of the variable.
        const char* old = std::getenv(name);
        m_had = old != nullptr;
        if (m_had) m_old = old;
        setenv(name, value, 1);
        // The C library keeps its own parsed copy of TZ; tzset makes it read the new value. For
        // the other variables this call changes nothing.
        tzset();
    }
    ~CScopedEnv()
    {
        // m_had tells a variable that was unset from one that was set but empty, so the first is
        // removed again instead of being left as an empty string.
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
        tzset();
    }
    // A copy would put the old value back a second time, possibly over a later setting.
    CScopedEnv(const CScopedEnv&) = delete;
    CScopedEnv& operator=(const CScopedEnv&) = delete;

  private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

class DateBuiltinsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The table is emptied first, so that the date functions are registered into a fresh one
        // whatever ran earlier.
        Function_FreeTable();
        Date_RegisterBuiltins();
    }
    void TearDown() override
    {
        // The time zone setting outlives a test, so it goes back to local time (0) here. This has
        // to come before the table is freed, since the call finds the built-in by its name. The
        // test's CScopedEnv objects are already gone by now, and TZ with them.
        Real("date_set_timezone", {0});
        Function_FreeTable();
        GC_FreeAll(); // the error structs that raised errors left behind
    }

    // Passes each argument as a real, counts and flags included, with no calling instance.
    static double Real(const char* builtin, std::vector<double> args)
    {
        std::vector<RValue> values;
        for (double a : args)
            values.push_back(RValue_MakeReal(a));
        return TestGame_CallReal(builtin, nullptr, std::move(values));
    }

    static std::string Text(const char* builtin, double date)
    {
        // The characters are copied into a std::string before the result is freed. A result of
        // another kind gives a marker text that no expectation matches, instead of reading a
        // string pointer that is not there.
        RValue r = TestGame_CallBuiltin(builtin, nullptr, {RValue_MakeReal(date)});
        std::string text = RValue_Kind(r) == VALUE_STRING ? r.str->Text() : "<not a string>";
        RValue_Free(&r);
        return text;
    }

    // Reads the six fields by the current time zone setting, so the same arguments give different
    // dates after date_set_timezone.
    static double Make(int year, int month, int day, int hour, int minute, int second)
    {
        return Real("date_create_datetime", {double(year), double(month), double(day), double(hour),
                                             double(minute), double(second)});
    }

    static std::string CreateError(int year, int month, int day, int hour, int minute, int second)
    {
        // The date itself is dropped; only the text of the raised error is compared.
        return ErrorOf([&] { Make(year, month, day, hour, minute, second); });
    }

    // "YYYY-MM-DD hh:mm:ss" of a date by the current setting.
    static std::string Fields(double date)
    {
        // Each field is a separate built-in call, and all of them follow the current setting. One
        // date can therefore print differently before and after a switch between local time and
        // UTC.
        char text[64];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", int(Real("date_get_year", {date})),
                      int(Real("date_get_month", {date})), int(Real("date_get_day", {date})),
                      int(Real("date_get_hour", {date})), int(Real("date_get_minute", {date})),
                      int(Real("date_get_second", {date})));
        return text;
    }
};

constexpr const char* kCreateError = "invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect";

TEST_F(DateBuiltinsTest, PartsOfACreatedDate)
{
    CScopedEnv tz("TZ", "UTC");
    Real("date_set_timezone", {1});
    const double date = Make(2024, 3, 15, 12, 0, 0);
    // Days are the whole part: 45366 is 19797 days after 25569, the number of 1970-01-01. The
    // fraction is noon plus half a second, 0.5 / 86400 = 0.000005787, so created dates sit in the
    // middle of their second and rounding cannot push them into the one before.
    EXPECT_DOUBLE_EQ(date, 45366.500005787035);
    struct SCase
    {
        const char* builtin;
        double want;
    };
    // 15 March 2024 is day 31 + 29 + 15 = 75. Hours of the year count the 74 full days before it:
    // 74 * 24 + 12 = 1788, then 1788 * 60 = 107280 minutes and 6436800 seconds. Weekdays count
    // from Sunday as 0, so Friday is 5.
    const SCase cases[] = {
        {"date_get_year", 2024},          {"date_get_month", 3},          {"date_get_day", 15},
        {"date_get_hour", 12},            {"date_get_minute", 0},         {"date_get_second", 0},
        {"date_get_weekday", 5},          {"date_get_day_of_year", 75},   {"date_get_week", 10},
        {"date_get_hour_of_year", 1788},  {"date_get_minute_of_year", 107280},
        {"date_get_second_of_year", 6436800},
        {"date_days_in_month", 31},       {"date_days_in_year", 366},     {"date_leap_year", 1},
        {"date_date_of", 45366},          {"date_time_of", 0.500005787035},
    };
    for (const SCase& c : cases)
        EXPECT_NEAR(Real(c.builtin, {date}), c.want, 1e-9) << c.builtin;

    // Week and day of the year at the start of a year.
    EXPECT_EQ(Real("date_get_week", {Make(2023, 1, 6, 23, 0, 0)}), 0.0);
    // Weeks fit the one-based day of the year divided by 7 with the fraction dropped: 6 / 7 is 0,
    // 7 / 7 is 1, and day 75 above gives 10. The weekday plays no part.
    EXPECT_EQ(Real("date_get_week", {Make(2023, 1, 7, 0, 0, 0)}), 1.0);
    EXPECT_EQ(Real("date_get_day_of_year", {Make(2023, 1, 1, 0, 0, 0)}), 1.0);
    // Hours of the year start at 0, while days of the year start at 1.
    EXPECT_EQ(Real("date_get_hour_of_year", {Make(2023, 1, 1, 0, 59, 0)}), 0.0);
    EXPECT_EQ(Real("date_days_in_month", {Make(2023, 2, 10, 0, 0, 0)}), 28.0);
    // The time part keeps the sign of the date: cutting toward zero leaves -0.25, where rounding
    // down would leave 0.75.
    EXPECT_EQ(Real("date_time_of", {-1.25}), -0.25);
}

TEST_F(DateBuiltinsTest, ValidDates)
{
    struct SCase
    {
        std::vector<double> fields;
        double want;
    };
    // Each field is tried just past its limit: month 13, day 0, hour 24, minute 60, second 60.
    // 2100 is no leap year, as it divides by 100 but not by 400; 2000 divides by both. A day in
    // 1969 is not valid here, even though date_create_datetime accepts its last hours under UTC.
    const SCase cases[] = {
        {{2023, 2, 29, 0, 0, 0}, 0}, {{2024, 2, 29, 0, 0, 0}, 1},   {{1969, 12, 31, 0, 0, 0}, 0},
        {{2100, 2, 29, 0, 0, 0}, 0}, {{2000, 2, 29, 23, 59, 59}, 1}, {{2024, 13, 1, 0, 0, 0}, 0},
        {{2024, 4, 31, 0, 0, 0}, 0}, {{2024, 1, 1, 24, 0, 0}, 0},   {{2024, 1, 1, 0, 60, 0}, 0},
        {{2024, 1, 1, 0, 0, 60}, 0}, {{2024, 1, 0, 0, 0, 0}, 0},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(Real("date_valid_datetime", c.fields), c.want)
            << c.fields[0] << "-" << c.fields[1] << "-" << c.fields[2] << " " << c.fields[3] << ":" << c.fields[4]
            << ":" << c.fields[5];
}

TEST_F(DateBuiltinsTest, ArithmeticWorksInUtcAndFailsOutsideTheRange)
{
    CScopedEnv tz("TZ", "UTC");
    Real("date_set_timezone", {1});
    struct SCase
    {
        const char* builtin;
        double date;
        int count;
        const char* want;
    };
    // The Make calls run while this array is built, so UTC has to be set before it. A day that the
    // target month lacks spills into the next one: 31 January 2023 plus a month is 31 February,
    // three days past the 28th, hence 3 March. In leap year 2024 it is 2 March.
    const SCase cases[] = {
        {"date_inc_month", Make(2023, 1, 31, 10, 20, 30), 1, "2023-03-03 10:20:30"},
        {"date_inc_month", Make(2024, 1, 31, 10, 20, 30), 1, "2024-03-02 10:20:30"},
        {"date_inc_year", Make(2024, 2, 29, 0, 0, 0), 1, "2025-03-01 00:00:00"},
        {"date_inc_week", Make(2024, 12, 30, 0, 0, 0), 1, "2025-01-06 00:00:00"},
        {"date_inc_day", Make(2024, 3, 1, 0, 0, 0), -1, "2024-02-29 00:00:00"},
        {"date_inc_hour", Make(2024, 3, 1, 0, 0, 0), 25, "2024-03-02 01:00:00"},
        {"date_inc_minute", Make(2024, 3, 1, 0, 0, 0), -1, "2024-02-29 23:59:00"},
        {"date_inc_second", Make(1970, 1, 1, 0, 0, 0), -1, "1969-12-31 23:59:59"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(Fields(Real(c.builtin, {c.date, double(c.count)})), c.want) << c.builtin << " " << c.count;

    // Results the range cannot hold, and dates that do not break down, answer -1.
    EXPECT_EQ(Real("date_inc_year", {Make(2024, 1, 1, 0, 0, 0), 2000}), -1.0);
    // One day before 1970 is midnight of 31 December 1969, below the lower limit, whereas the
    // single second taken off in the table above still lands inside the range.
    EXPECT_EQ(Real("date_inc_day", {Make(1970, 1, 1, 0, 0, 0), -1}), -1.0);
    // The largest int as a count must not wrap round into a year that looks valid.
    EXPECT_EQ(Real("date_inc_year", {Make(2024, 1, 1, 0, 0, 0), 2147483647}), -1.0);
    // The same count in weeks is 2147483647 * 7 = 15032385529 days, more than 32 bits hold.
    EXPECT_EQ(Real("date_inc_week", {Make(2024, 1, 1, 0, 0, 0), 2147483647}), -1.0);
    EXPECT_EQ(Real("date_inc_day", {NAN, 1}), -1.0);
    // Too large a number for any integer count of seconds, so it has to be refused before it is
    // converted.
    EXPECT_EQ(Real("date_inc_day", {-1.0e300, 1}), -1.0);
}

TEST_F(DateBuiltinsTest, TheRangeOfEachSetting)
{
    CScopedEnv tz("TZ", "UTC");
    Real("date_set_timezone", {1});
    EXPECT_EQ(Fields(Make(1969, 12, 31, 13, 0, 0)), "1969-12-31 13:00:00"); // seconds before 1970 land on s
    EXPECT_EQ(Fields(Make(3001, 1, 19, 21, 59, 59)), "3001-01-19 21:59:59");
    // The upper limit falls between 21:59:59, which the line before still accepts, and this
    // second.
    EXPECT_EQ(CreateError(3001, 1, 19, 22, 0, 0), kCreateError);
    // Under UTC the lower limit lies before 1970: 13:00:00 on this day is accepted above, 11:59:59
    // is not.
    EXPECT_EQ(CreateError(1969, 12, 31, 11, 59, 59), kCreateError);
    EXPECT_EQ(CreateError(1950, 6, 1, 0, 0, 0), kCreateError);
    // The smallest int as a month, where subtracting one to get a zero-based month would overflow.
    EXPECT_EQ(CreateError(2024, -2147483647 - 1, 1, 0, 0, 0), kCreateError);

    // Local time starts at 1970-01-01 00:00:00 UTC.
    Real("date_set_timezone", {0});
    EXPECT_EQ(CreateError(1969, 12, 31, 23, 59, 59), kCreateError);
    EXPECT_EQ(Fields(Make(1970, 1, 1, 0, 0, 0)), "1970-01-01 00:00:00");
    // Half a second before 25569, the first day of 1970; its second is found by rounding down, not
    // toward zero.
    const double early = 25569 - 0.5 / 86400; // 1969-12-31 23:59:59 UTC
    // A date that local time cannot break down raises no error; each function has its own answer:
    // year -1, day of the year 0, 365 days and the text "invalid time".
    EXPECT_EQ(Real("date_get_year", {early}), -1.0);
    EXPECT_EQ(Real("date_get_day_of_year", {early}), 0.0);
    EXPECT_EQ(Real("date_days_in_year", {early}), 365.0);
    EXPECT_EQ(Text("date_date_string", early), "invalid time");
    Real("date_set_timezone", {1});
    // The same number is readable under UTC, so the limit belongs to the setting and not to the
    // date.
    EXPECT_EQ(Real("date_get_year", {early}), 1969.0);
}

TEST_F(DateBuiltinsTest, LocalTimeFollowsTheZone)
{
    CScopedEnv tz("TZ", kDaylightZone);
    EXPECT_EQ(Real("date_get_timezone", {}), 0.0);
    const double summer = Make(2024, 7, 1, 12, 0, 0); // local, summer time
    EXPECT_EQ(Fields(summer), "2024-07-01 12:00:00");
    EXPECT_EQ(CreateError(1970, 1, 1, 0, 30, 0), kCreateError); // 23:30 UTC the day before

    // Arithmetic is in UTC: a day after 11:00 UTC on the day summer time starts.
    const double before = Make(2024, 3, 30, 12, 0, 0);
    // 11:00 UTC reads as 12:00 on the 30th, at UTC+1, and as 13:00 on the 31st, at UTC+2. Adding a
    // day to the local fields would have kept 12:00.
    EXPECT_EQ(Fields(Real("date_inc_day", {before, 1})), "2024-03-31 13:00:00");

    // Any nonzero value, such as this 5, is expected to read back as 1. The stored date does not
    // change, only its reading: noon in summer time is 10:00 UTC.
    EXPECT_EQ(Real("date_set_timezone", {5}), 0.0);
    EXPECT_EQ(Real("date_get_timezone", {}), 1.0);
    EXPECT_EQ(Fields(summer), "2024-07-01 10:00:00");
}

TEST_F(DateBuiltinsTest, SpansAndComparisons)
{
    const double a = 45366.0;
    // An average month is 365.25 / 12 = 30.4375 days, so month and year spans depend only on the
    // distance and not on the calendar.
    EXPECT_EQ(Real("date_month_span", {a, a + 30.4375}), 1.0);
    // With the later date first the span is still positive.
    EXPECT_DOUBLE_EQ(Real("date_year_span", {a + 365.25 * 2, a}), 2.0);
    EXPECT_DOUBLE_EQ(Real("date_week_span", {a, a + 3.5}), 0.5);
    EXPECT_EQ(Real("date_day_span", {a, a - 1.5}), 1.5);
    EXPECT_EQ(Real("date_hour_span", {a, a + 0.25}), 6.0);
    EXPECT_EQ(Real("date_minute_span", {a, a + 0.5}), 720.0);
    EXPECT_EQ(Real("date_second_span", {a, a + 1.0}), 86400.0);

    struct SCase
    {
        const char* builtin;
        double first;
        double second;
        double want;
    };
    // The date comparison looks at whole days only: 45366.9 equals 45366.1, yet 45365.9 comes
    // before 45366.1. The time comparison looks at fractions only, so 0.1 comes before 0.2 on any
    // day. A NaN first date counts as the earlier one.
    const SCase cases[] = {
        {"date_compare_date", 45366.9, 45366.1, 0},    {"date_compare_time", 45366.9, 45366.1, 1},
        {"date_compare_datetime", 45366.9, 45366.1, 1}, {"date_compare_datetime", 1, 1, 0},
        {"date_compare_datetime", NAN, 1, -1},          {"date_compare_date", 45365.9, 45366.1, -1},
        {"date_compare_time", 45365.1, 45366.2, -1},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(Real(c.builtin, {c.first, c.second}), c.want) << c.builtin << "(" << c.first << ", " << c.second << ")";
}

TEST_F(DateBuiltinsTest, TodayAndNow)
{
    const double now = Real("date_current_datetime", {});
    EXPECT_EQ(Real("date_is_today", {now}), 1.0);
    // Two full days back is another calendar day at any hour and in any zone.
    EXPECT_EQ(Real("date_is_today", {now - 2}), 0.0);
    EXPECT_EQ(Real("date_is_today", {NAN}), 0.0);
    std::tm fields;
    ASSERT_TRUE(Date_Now(&fields));
    EXPECT_EQ(Real("date_get_year", {now}), fields.tm_year + 1900.0);
}

// The user's locale formats the text; the process locale stays "C" meanwhile, so a number
// that another thread formats keeps its point.
TEST_F(DateBuiltinsTest, TextsUseTheUserLocaleWithoutSwitchingTheProcess)
{
    // The process id keeps test runs that go on at the same time out of each other's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("lumeno_locale_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string make = "localedef -i de_DE -f UTF-8 '" + (folder / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) {
        std::filesystem::remove_all(folder);
        GTEST_SKIP() << "cannot build a de_DE locale here (the locales package is missing)";
    }
    // LOCPATH points the C library at the locale just built, and LC_ALL outranks LANG and the
    // other LC_ variables.
    CScopedEnv path("LOCPATH", folder.c_str());
    CScopedEnv lang("LC_ALL", "de_DE.UTF-8");
    CScopedEnv tz("TZ", "UTC");
    Real("date_set_timezone", {1});
    const double date = Make(2024, 3, 15, 12, 0, 0);

    // Shared with the worker while it runs, hence atomic. If the process locale switched to German
    // even briefly, the worker would print "1,5" and count it.
    std::atomic<bool> stop{false};
    std::atomic<int> commas{0};
    std::thread worker([&] {
        char text[32];
        while (!stop) {
            std::snprintf(text, sizeof text, "%.1f", 1.5);
            if (std::string(text) != "1.5") ++commas;
        }
    });
    std::string datetime;
    std::string dateText;
    std::string timeText;
    {
        // The C library keeps the locale path list of each locale it makes under LOCPATH.
        [[maybe_unused]] SLeakCheckPause pause;
        // Many calls, so that the worker's formatting overlaps with them often.
        for (int i = 0; i < 200; ++i)
            datetime = Text("date_datetime_string", date);
        dateText = Text("date_date_string", date);
        timeText = Text("date_time_string", date);
    }
    // The worker is joined before the checks, because destroying a running std::thread ends the
    // process.
    stop = true;
    worker.join();
    std::filesystem::remove_all(folder);

    // "Mär" is the German short name of March, which shows that the user's locale was really used
    // and not the "C" one.
    EXPECT_NE(datetime.find("Mär"), std::string::npos) << datetime;
    EXPECT_NE(datetime.find("12:00:00"), std::string::npos) << datetime;
    EXPECT_EQ(dateText, "15.03.2024");
    EXPECT_EQ(timeText, "12:00:00");
    EXPECT_EQ(commas, 0);
    // A null locale only asks for the current one and changes nothing.
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
}

} // namespace
