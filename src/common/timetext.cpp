// SPDX-License-Identifier: MIT
#include "common/timetext.h"

#include <chrono>

namespace {

// Writes `value` as `digits` decimal digits, zero-padded, and returns the position after them.
QChar* putDigits(QChar* out, int value, int digits)
{
    // Fills from the right: 7 in two digits puts "7" at out[1], then "0" at out[0]. Higher digits
    // that do not fit are dropped, so callers pass values within the width.
    for (int i = digits - 1; i >= 0; --i, value /= 10)
        out[i] = QChar(char16_t(u'0' + value % 10));
    return out + digits;
}

} // namespace

QString clockText(int secondsOfDay)
{
    // Outside the day, like Qt's invalid time.
    if (secondsOfDay < 0 || secondsOfDay >= 24 * 60 * 60)
        return {};
    // The text starts uninitialized, so all 8 places must be written: three pairs of digits and
    // two colons.
    QString text(8, Qt::Uninitialized);
    QChar* out = text.data();
    out = putDigits(out, secondsOfDay / 3600, 2);
    *out++ = u':';
    // 3725 gives 1 hour, 62 % 60 = 2 minutes and 5 seconds: "01:02:05".
    out = putDigits(out, secondsOfDay / 60 % 60, 2);
    *out++ = u':';
    putDigits(out, secondsOfDay % 60, 2);
    return text;
}

QString isoUtcText(const QDateTime& time)
{
    if (!time.isValid())
        return {};
    using namespace std::chrono;
    const sys_time<milliseconds> moment{milliseconds(time.toMSecsSinceEpoch())};
    // Rounds down rather than toward zero, so times before 1970 keep their day: -1 ms falls on
    // 1969-12-31 and leaves 23:59:59.999 for the clock.
    const sys_days day = floor<days>(moment);
    const year_month_day date{day};
    const int year = int(date.year());
    // Years of other than four digits take Qt's own form.
    if (year < 0 || year > 9999)
        return time.toUTC().toString(Qt::ISODateWithMs);
    const hh_mm_ss clock{moment - day};
    // 10 places for the date, "T", 8 for the time, ".", 3 for milliseconds and "Z" make 24.
    QString text(24, Qt::Uninitialized);
    QChar* out = text.data();
    out = putDigits(out, year, 4);
    *out++ = u'-';
    out = putDigits(out, int(unsigned(date.month())), 2);
    *out++ = u'-';
    out = putDigits(out, int(unsigned(date.day())), 2);
    *out++ = u'T';
    out = putDigits(out, int(clock.hours().count()), 2);
    *out++ = u':';
    out = putDigits(out, int(clock.minutes().count()), 2);
    *out++ = u':';
    out = putDigits(out, int(clock.seconds().count()), 2);
    *out++ = u'.';
    out = putDigits(out, int(clock.subseconds().count()), 3);
    *out = u'Z';
    return text;
}
