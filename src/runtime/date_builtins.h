// date_builtins.h: the date_* built-ins of the "Misc.." group and the calendar services
// behind them.
// A date is a real number of days since 1899-12-30 00:00 (25569 days before 1970-01-01);
// the fraction is the time of day. A date the system makes from whole seconds s since 1970
// is (s + 0.5) / 86400 + 25569, so that the way back lands on s on both sides of 1970.
// Calendar fields come from the platform in local time or UTC by one process-wide setting
// (local at start); the date_inc_* built-ins always work in UTC.
#pragma once

#include <ctime>

void Date_RegisterBuiltins();

// The current time broken down by the time-zone setting (the current_* variables read it);
// false when the platform cannot break it down.
bool Date_Now(std::tm* fields);
