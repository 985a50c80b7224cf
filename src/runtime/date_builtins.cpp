// date_builtins.cpp: see date_builtins.h.
// The break-down and its inverse keep one range per setting, the one games met on the
// platform the system was made for: in local time 1970-01-01 00:00:00 UTC to 3001-01-19
// 07:59:59 UTC, in UTC 1969-12-31 12:00:00 UTC to 3001-01-19 21:59:59 UTC. Outside it both
// directions fail, so games see the same failure values (and date_create_datetime the same
// error) everywhere. Texts are formatted under the user's locale through a locale object of
// their own: the process locale is never switched, so other threads keep formatting in "C".
#include "runtime/date_builtins.h"

#include "value/real_to_integer.h"
#include "value/rvalue.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <locale.h>
#include <optional>

namespace {

// Implements the date functions that games call, on dates held as a real number of days whose
// fraction is the time of day. Reading a date goes from days to whole seconds since 1970, through
// a range check, to the platform's calendar fields; building one runs the same path backwards.
// g_DateUtc chooses local time or UTC for the getters, the texts and date_create_datetime, while
// the date_inc functions pass UTC themselves. Spans, comparisons, date_date_of and date_time_of
// work on the bare number and so ignore both the setting and the range. Date_RegisterBuiltins ties
// the handlers to their names.
constexpr double kUnixEpochDays = 25569.0;
constexpr double kSecondsPerDay = 86400.0;
constexpr double kFailure = -1.0;

// Bounds in seconds since 1970, both inclusive.
struct SRange
{
    int64_t first;
    int64_t last;
};
constexpr SRange kLocalRange{0, 32536799999};
constexpr SRange kUtcRange{-43200, 32536850399};

// False means local time. Changing it alters no stored date, only how the same number is read or
// built afterwards.
bool g_DateUtc = false;

bool InRange(int64_t seconds, bool utc)
{
    const SRange& range = utc ? kUtcRange : kLocalRange;
    return seconds >= range.first && seconds <= range.last;
}

// Whole seconds since 1970 of a date, rounded down: a value the system made, (s + 0.5)
// seconds, comes back as s before 1970 as well as after.
std::optional<int64_t> Date_ToSeconds(double date)
{
    // The half second added by Date_FromSeconds also absorbs rounding: near day 45000 neighbouring
    // doubles lie about 0.6 microseconds apart, far too little to push the value across a whole
    // second. For s = -1 the product is about -0.5, and the floor gives -1 again; truncation would
    // give 0.
    const double seconds = std::floor((date - kUnixEpochDays) * kSecondsPerDay);
    // The limit lies below 2^63 (about 9.22e18), so the cast that follows is defined. The test is
    // negated because a comparison with NaN is false.
    if (!(std::fabs(seconds) < 9.0e18)) return std::nullopt; // NaN and the infinities too
    return int64_t(seconds);
}

// Second 0 becomes 25569 plus 0.5 / 86400, the middle of the second rather than its edge.
double Date_FromSeconds(int64_t seconds)
{
    return (double(seconds) + 0.5) / kSecondsPerDay + kUnixEpochDays;
}

// On false the fields may be unset, so callers must test the result before reading them.
bool Date_BreakDown(int64_t seconds, bool utc, std::tm* fields)
{
    if (!InRange(seconds, utc)) return false;
    const time_t t = time_t(seconds);
    return (utc ? gmtime_r(&t, fields) : localtime_r(&t, fields)) != nullptr;
}

// A date broken down by the setting (or in UTC); false when it cannot be.
bool BreakDownDate(double date, bool utc, std::tm* fields)
{
    const std::optional<int64_t> seconds = Date_ToSeconds(date);
    return seconds && Date_BreakDown(*seconds, utc, fields);
}

// Calendar fields to seconds, normalising fields out of their range (daylight saving left
// to the platform); nothing when the instant lies outside the setting's range.
std::optional<int64_t> Date_FromFields(std::tm fields, bool utc)
{
    // -1 asks mktime to work out whether daylight saving applies. Both conversions normalise the
    // struct they are given, which here is the by-value copy, so the caller's fields stay as they
    // were.
    fields.tm_isdst = -1;
    // -1 is the error return but also the valid instant 1969-12-31 23:59:59 UTC, which lies within
    // the UTC range. errno tells the two apart, so an old EOVERFLOW must be cleared first.
    errno = 0;
    const time_t t = utc ? timegm(&fields) : mktime(&fields);
    if (t == time_t(-1) && errno == EOVERFLOW) return std::nullopt;
    if (!InRange(int64_t(t), utc)) return std::nullopt;
    return int64_t(t);
}

// A field plus a count, or nothing when the sum leaves the field's type.
bool AddToField(int* field, int64_t count)
{
    // The sum is made in 64 bits, so it can be tested before narrowing. On false the field is
    // unchanged.
    const int64_t sum = int64_t(*field) + count;
    if (sum < INT_MIN || sum > INT_MAX) return false;
    *field = int(sum);
    return true;
}

bool IsLeapYear(int64_t year)
{
    // 2024 and 2000 are leap years; 1900 is not, being divisible by 100 but not by 400.
    return year % 4 == 0 && (year % 400 == 0 || year % 100 != 0);
}

// The month indexes the table directly, so callers must ensure 1 to 12 beforehand.
int32_t DaysInMonth(int64_t year, int32_t month) // month 1-12
{
    static constexpr int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Adds the lengths of the full months before `month` to the days already past in it. 1 March 2024
// at midnight gives 31 + 29 = 60 days, or 5184000 seconds. The day is not checked against the
// month, which lets a caller shift the count by passing a larger one. A negative year gives 0.
int64_t Date_SecondsIntoYear(int64_t year, int32_t month, int64_t day, int32_t hour, int32_t minute,
                             int32_t second)
{
    if (year < 0) return 0;
    int64_t days = day - 1;
    for (int32_t m = 1; m < month; ++m)
        days += DaysInMonth(year, m);
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

int64_t FullYear(const std::tm& fields)
{
    return int64_t(fields.tm_year) + 1900;
}

// Converts the platform's zero-based month to 1-12. With `extraDays` 1 the day count starts at 1
// on 1 January; with 0 it starts at 0.
int64_t SecondsIntoYear(const std::tm& fields, int32_t extraDays)
{
    return Date_SecondsIntoYear(FullYear(fields), fields.tm_mon + 1, int64_t(fields.tm_mday) + extraDays,
                                fields.tm_hour, fields.tm_min, fields.tm_sec);
}

// ---------------------------------------------------------------------------------------------
// Construction and parts

void F_DateCurrentDatetime(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    // An instant is the same number in either setting, so the setting is not consulted.
    result = RValue_MakeReal(Date_FromSeconds(int64_t(std::time(nullptr))));
}

void F_DateCreateDatetime(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    // When the count check fails the handler returns with `result` untouched; the other handlers
    // that check do the same.
    if (!KVCheckArgCountAtLeast(argc, 6)) return;
    const int32_t year = KVGetInt32(args, 0);
    const int32_t month = KVGetInt32(args, 1);
    std::tm fields{};
    // Years before 1900 count as 1900; months are zero-based in the platform's fields.
    fields.tm_year = std::max(year, 1900) - 1900;
    // The day and time fields go in unchecked, and the conversion carries any excess over: 31
    // February 2023 becomes 3 March 2023. date_valid_datetime is the function that refuses such
    // input.
    fields.tm_mday = KVGetInt32(args, 2);
    fields.tm_hour = KVGetInt32(args, 3);
    fields.tm_min = KVGetInt32(args, 4);
    fields.tm_sec = KVGetInt32(args, 5);
    std::optional<int64_t> seconds;
    // The month is widened before 1 is subtracted, so the smallest int32 does not overflow;
    // AddToField then rejects it, and it ends in the same error as a date out of range.
    if (AddToField(&fields.tm_mon, int64_t(month) - 1)) seconds = Date_FromFields(fields, g_DateUtc);
    if (!seconds) {
        KVError("invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect");
        return;
    }
    result = RValue_MakeReal(Date_FromSeconds(*seconds));
}

void F_DateValidDatetime(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 6)) return;
    const int32_t year = KVGetInt32(args, 0);
    const int32_t month = KVGetInt32(args, 1);
    const int32_t day = KVGetInt32(args, 2);
    const int32_t hour = KVGetInt32(args, 3);
    const int32_t minute = KVGetInt32(args, 4);
    const int32_t second = KVGetInt32(args, 5);
    // The order matters: the month is tested before DaysInMonth uses it as an index. Nothing is
    // carried over here, so 29 February passes in 2024 and fails in 2023.
    const bool valid = year >= 1970 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month) &&
                       hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
    result = RValue_MakeReal(valid ? 1 : 0);
}

void F_DateDateOf(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 1)) return;
    // The same conversion as in F_DateCompareDate, so two dates compare equal there exactly when
    // this returns the same number for both.
    result = RValue_MakeReal(Real_ToInt32Saturated(KVGetReal(args, 0)));
}

void F_DateTimeOf(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 1)) return;
    // 25569.75 gives 0.75, that is 18:00. fmod keeps the sign of its first operand, so -1.25 gives
    // -0.25.
    result = RValue_MakeReal(std::fmod(KVGetReal(args, 0), 1.0));
}

// ---------------------------------------------------------------------------------------------
// Getters: the date broken down by the setting, one answer from its fields.

using FieldReader = int64_t (*)(const std::tm& fields);

// Each getter is an instance with its own reader and its own answer for a date that cannot be
// broken down. Both are template arguments, so every instance is a plain function that fits
// BuiltinHandler.
template <FieldReader read, int64_t failure>
void F_DateGet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 1)) return;
    std::tm fields;
    const bool broken = BreakDownDate(KVGetReal(args, 0), g_DateUtc, &fields);
    // The fields are uninitialised after a failed break-down, so `read` may run only when `broken`
    // is true.
    result = RValue_MakeReal(double(broken ? read(fields) : failure));
}

constexpr BuiltinHandler F_DateGetYear = F_DateGet<FullYear, -1>;
constexpr BuiltinHandler F_DateGetMonth = F_DateGet<[](const std::tm& f) { return int64_t(f.tm_mon) + 1; }, -1>;
// Days are counted from 1 and divided by 7, so 1 to 6 January are week 0, 7 January starts week 1,
// and 31 December is in week 52. The weekday plays no part.
constexpr BuiltinHandler F_DateGetWeek =
    F_DateGet<[](const std::tm& f) { return SecondsIntoYear(f, 1) / 86400 / 7; }, -1>;
constexpr BuiltinHandler F_DateGetDay = F_DateGet<[](const std::tm& f) { return int64_t(f.tm_mday); }, -1>;
constexpr BuiltinHandler F_DateGetHour = F_DateGet<[](const std::tm& f) { return int64_t(f.tm_hour); }, -1>;
constexpr BuiltinHandler F_DateGetMinute = F_DateGet<[](const std::tm& f) { return int64_t(f.tm_min); }, -1>;
constexpr BuiltinHandler F_DateGetSecond = F_DateGet<[](const std::tm& f) { return int64_t(f.tm_sec); }, -1>;
// 0 is Sunday and 6 is Saturday, as the platform's field has it.
constexpr BuiltinHandler F_DateGetWeekday = F_DateGet<[](const std::tm& f) { return int64_t(f.tm_wday); }, -1>;
// Counts from 1, so 1 January gives 1 and the failure value 0 cannot be mistaken for a day.
constexpr BuiltinHandler F_DateGetDayOfYear =
    F_DateGet<[](const std::tm& f) { return SecondsIntoYear(f, 1) / 86400; }, 0>;
// Counts from 0, unlike the day of the year: 1 February 05:00 gives 31 * 24 + 5 = 749. The first
// hour of the year gives 0, the same as the failure value; this holds for the minute and second
// versions too.
constexpr BuiltinHandler F_DateGetHourOfYear =
    F_DateGet<[](const std::tm& f) { return SecondsIntoYear(f, 0) / 3600; }, 0>;
constexpr BuiltinHandler F_DateGetMinuteOfYear =
    F_DateGet<[](const std::tm& f) { return SecondsIntoYear(f, 0) / 60; }, 0>;
constexpr BuiltinHandler F_DateGetSecondOfYear = F_DateGet<[](const std::tm& f) { return SecondsIntoYear(f, 0); }, 0>;

// Calendar facts of the date's year and month.
constexpr BuiltinHandler F_DateDaysInMonth =
    F_DateGet<[](const std::tm& f) { return int64_t(DaysInMonth(FullYear(f), f.tm_mon + 1)); }, 0>;
// A date that cannot be broken down is answered as an ordinary year, in line with the 0 of
// date_leap_year.
constexpr BuiltinHandler F_DateDaysInYear =
    F_DateGet<[](const std::tm& f) { return int64_t(IsLeapYear(FullYear(f)) ? 366 : 365); }, 365>;
constexpr BuiltinHandler F_DateLeapYear =
    F_DateGet<[](const std::tm& f) { return int64_t(IsLeapYear(FullYear(f)) ? 1 : 0); }, 0>;

void F_DateIsToday(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 1)) return;
    std::tm date;
    std::tm now;
    // The chain stops at the first failure, so neither struct is compared before it is filled.
    // Both use the same setting, so "today" runs from midnight to midnight in that zone.
    const bool same = BreakDownDate(KVGetReal(args, 0), g_DateUtc, &date) && Date_Now(&now) &&
                      date.tm_year == now.tm_year && date.tm_mon == now.tm_mon && date.tm_yday == now.tm_yday;
    result = RValue_MakeReal(same ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------
// Arithmetic, always in UTC: one field plus the count, normalised by the inverse conversion.
// A result that the range cannot hold is the failure value, like a date that does not break
// down, and never the date one second before 1970.

template <int std::tm::*field, int64_t scale>
void F_DateInc(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 2)) return;
    const double date = KVGetReal(args, 0);
    // Held in 64 bits because the week version multiplies by 7, which could overflow an int32
    // count.
    const int64_t count = KVGetInt32(args, 1);
    std::tm fields;
    std::optional<int64_t> seconds;
    // Only the chosen field changes, and the conversion then carries any excess: 31 January 2023
    // plus one month is 31 February, hence 3 March. 29 February 2024 plus one year becomes 1 March
    // 2025.
    if (BreakDownDate(date, true, &fields) && AddToField(&(fields.*field), count * scale))
        seconds = Date_FromFields(fields, true);
    // The result is rebuilt from whole seconds, so any finer fraction in the input date is
    // replaced by the half second.
    result = RValue_MakeReal(seconds ? Date_FromSeconds(*seconds) : kFailure);
}

constexpr BuiltinHandler F_DateIncYear = F_DateInc<&std::tm::tm_year, 1>;
constexpr BuiltinHandler F_DateIncMonth = F_DateInc<&std::tm::tm_mon, 1>;
// A week is seven days added to the day of the month.
constexpr BuiltinHandler F_DateIncWeek = F_DateInc<&std::tm::tm_mday, 7>;
constexpr BuiltinHandler F_DateIncDay = F_DateInc<&std::tm::tm_mday, 1>;
constexpr BuiltinHandler F_DateIncHour = F_DateInc<&std::tm::tm_hour, 1>;
constexpr BuiltinHandler F_DateIncMinute = F_DateInc<&std::tm::tm_min, 1>;
constexpr BuiltinHandler F_DateIncSecond = F_DateInc<&std::tm::tm_sec, 1>;

// ---------------------------------------------------------------------------------------------
// Spans: the distance in days, scaled.

// The scales are named constants, not template values of type double: not every compiler
// this project builds with takes a floating-point template parameter.
constexpr double kYearsPerDay = 0.0027378507871321013; // 1 / 365.25
// Uses an average month, so 30 days come out as about 0.986 months rather than 1.
constexpr double kMonthsPerDay = 0.03285420944558522;  // 12 / 365.25
constexpr double kWeeksPerDay = 0.14285714285714285;   // 1 / 7
constexpr double kDaysPerDay = 1.0;
constexpr double kHoursPerDay = 24.0;
constexpr double kMinutesPerDay = 1440.0;

// The scale arrives as the address of one of the constants above and is read through it in the
// handler.
template <const double* scale>
void F_DateSpan(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 2)) return;
    // The order of the two dates does not matter, and the result keeps its fraction: 1.5 days
    // apart gives 36 hours.
    result = RValue_MakeReal(std::fabs(KVGetReal(args, 0) - KVGetReal(args, 1)) * *scale);
}

constexpr BuiltinHandler F_DateYearSpan = F_DateSpan<&kYearsPerDay>;
constexpr BuiltinHandler F_DateMonthSpan = F_DateSpan<&kMonthsPerDay>;
constexpr BuiltinHandler F_DateWeekSpan = F_DateSpan<&kWeeksPerDay>;
constexpr BuiltinHandler F_DateDaySpan = F_DateSpan<&kDaysPerDay>;
constexpr BuiltinHandler F_DateHourSpan = F_DateSpan<&kHoursPerDay>;
constexpr BuiltinHandler F_DateMinuteSpan = F_DateSpan<&kMinutesPerDay>;
constexpr BuiltinHandler F_DateSecondSpan = F_DateSpan<&kSecondsPerDay>;

// ---------------------------------------------------------------------------------------------
// Comparisons: 1 greater, 0 equal, -1 smaller (and unordered).

using DatePart = double (*)(double date);

// `part` reduces both dates to what is to be compared before the test, so the three functions
// differ only in that step.
template <DatePart part>
void F_DateCompare(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 2)) return;
    const double a = part(KVGetReal(args, 0));
    const double b = part(KVGetReal(args, 1));
    result = RValue_MakeReal(a > b ? 1 : a == b ? 0 : -1);
}

constexpr BuiltinHandler F_DateCompareDatetime = F_DateCompare<[](double d) { return d; }>;
constexpr BuiltinHandler F_DateCompareDate = F_DateCompare<[](double d) { return double(Real_ToInt32Saturated(d)); }>;
// The day is dropped, so 10.25 against 9.75 gives -1 although the first date is the later one.
constexpr BuiltinHandler F_DateCompareTime = F_DateCompare<[](double d) { return std::fmod(d, 1.0); }>;

// ---------------------------------------------------------------------------------------------
// Text under the user's locale.

// The user's default locale (from the environment) as an object of its own; "C" when the
// environment names a locale that is not installed.
class CUserLocale
{
  public:
    // newlocale returns a zero handle on failure, which is what the body tests.
    CUserLocale() : m_locale(newlocale(LC_ALL_MASK, "", locale_t(0)))
    {
        if (m_locale == locale_t(0)) m_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    }
    ~CUserLocale()
    {
        // The handle is still zero if the "C" locale could not be made either, and there is then
        // nothing to free.
        if (m_locale != locale_t(0)) freelocale(m_locale);
    }
    // The object owns its handle; a copy would free the same locale twice.
    CUserLocale(const CUserLocale&) = delete;
    CUserLocale& operator=(const CUserLocale&) = delete;
    // The handle stays owned by this object and may be zero, so test it before use.
    locale_t Get() const { return m_locale; }

  private:
    locale_t m_locale;
};

template <const char* format>
void F_DateText(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 1)) return;
    std::tm fields;
    if (!BreakDownDate(KVGetReal(args, 0), g_DateUtc, &fields)) {
        // Failure is reported as text, so the function gives a string either way.
        RValue_SetString(&result, "invalid time");
        return;
    }
    char text[1024] = "";
    // Made afresh for each call and freed on return, after the early exit so that a bad date costs
    // no locale.
    const CUserLocale locale;
    // strftime_l returns 0 when the text does not fit and leaves the buffer's contents undefined,
    // so the buffer is emptied to give an empty string.
    if (locale.Get() == locale_t(0) || strftime_l(text, sizeof text, format, &fields, locale.Get()) == 0)
        text[0] = '\0';
    RValue_SetString(&result, text);
}

// Named arrays because a string literal cannot be a template argument. %x is the locale's date, %X
// its time and %c both.
constexpr char kDateFormat[] = "%x";
constexpr char kDatetimeFormat[] = "%c";
constexpr char kTimeFormat[] = "%X";
constexpr BuiltinHandler F_DateDateString = F_DateText<kDateFormat>;
constexpr BuiltinHandler F_DateDatetimeString = F_DateText<kDatetimeFormat>;
constexpr BuiltinHandler F_DateTimeString = F_DateText<kTimeFormat>;

// ---------------------------------------------------------------------------------------------
// The setting.

void F_DateSetTimezone(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 1)) return;
    // Any non-zero value selects UTC.
    g_DateUtc = KVGetInt32(args, 0) != 0;
    result = RValue_MakeReal(0);
}

void F_DateGetTimezone(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    result = RValue_MakeReal(g_DateUtc ? 1 : 0);
}

} // namespace

// Follows the setting, so the same moment can yield different calendar days in local time and in
// UTC.
bool Date_Now(std::tm* fields)
{
    return Date_BreakDown(int64_t(std::time(nullptr)), g_DateUtc, fields);
}

// The last argument equals the count the handler itself checks for, and is 0 for the two handlers
// that check nothing; keep both in step when changing a signature.
void Date_RegisterBuiltins()
{
    Function_Add("date_current_datetime", F_DateCurrentDatetime, 0);
    Function_Add("date_create_datetime", F_DateCreateDatetime, 6);
    Function_Add("date_valid_datetime", F_DateValidDatetime, 6);
    Function_Add("date_date_of", F_DateDateOf, 1);
    Function_Add("date_time_of", F_DateTimeOf, 1);
    Function_Add("date_get_year", F_DateGetYear, 1);
    Function_Add("date_get_month", F_DateGetMonth, 1);
    Function_Add("date_get_week", F_DateGetWeek, 1);
    Function_Add("date_get_day", F_DateGetDay, 1);
    Function_Add("date_get_hour", F_DateGetHour, 1);
    Function_Add("date_get_minute", F_DateGetMinute, 1);
    Function_Add("date_get_second", F_DateGetSecond, 1);
    Function_Add("date_get_weekday", F_DateGetWeekday, 1);
    Function_Add("date_get_day_of_year", F_DateGetDayOfYear, 1);
    Function_Add("date_get_hour_of_year", F_DateGetHourOfYear, 1);
    Function_Add("date_get_minute_of_year", F_DateGetMinuteOfYear, 1);
    Function_Add("date_get_second_of_year", F_DateGetSecondOfYear, 1);
    Function_Add("date_inc_year", F_DateIncYear, 2);
    Function_Add("date_inc_month", F_DateIncMonth, 2);
    Function_Add("date_inc_week", F_DateIncWeek, 2);
    Function_Add("date_inc_day", F_DateIncDay, 2);
    Function_Add("date_inc_hour", F_DateIncHour, 2);
    Function_Add("date_inc_minute", F_DateIncMinute, 2);
    Function_Add("date_inc_second", F_DateIncSecond, 2);
    Function_Add("date_year_span", F_DateYearSpan, 2);
    Function_Add("date_month_span", F_DateMonthSpan, 2);
    Function_Add("date_week_span", F_DateWeekSpan, 2);
    Function_Add("date_day_span", F_DateDaySpan, 2);
    Function_Add("date_hour_span", F_DateHourSpan, 2);
    Function_Add("date_minute_span", F_DateMinuteSpan, 2);
    Function_Add("date_second_span", F_DateSecondSpan, 2);
    Function_Add("date_compare_datetime", F_DateCompareDatetime, 2);
    Function_Add("date_compare_date", F_DateCompareDate, 2);
    Function_Add("date_compare_time", F_DateCompareTime, 2);
    Function_Add("date_date_string", F_DateDateString, 1);
    Function_Add("date_datetime_string", F_DateDatetimeString, 1);
    Function_Add("date_time_string", F_DateTimeString, 1);
    Function_Add("date_days_in_month", F_DateDaysInMonth, 1);
    Function_Add("date_days_in_year", F_DateDaysInYear, 1);
    Function_Add("date_leap_year", F_DateLeapYear, 1);
    Function_Add("date_is_today", F_DateIsToday, 1);
    Function_Add("date_set_timezone", F_DateSetTimezone, 1);
    Function_Add("date_get_timezone", F_DateGetTimezone, 0);
}
