// SPDX-License-Identifier: MIT
#include "common/timetext.h"

#include <chrono>
#include <cstdio>

QString clockText(int secondsOfDay)
{
    // Outside the day, like Qt's invalid time.
    if (secondsOfDay < 0 || secondsOfDay >= 24 * 60 * 60)
        return {};
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%02d:%02d:%02d", secondsOfDay / 3600,
                                     secondsOfDay / 60 % 60, secondsOfDay % 60);
    return QString::fromLatin1(text, length);
}

QString isoUtcText(const QDateTime& time)
{
    if (!time.isValid())
        return {};
    using namespace std::chrono;
    const sys_time<milliseconds> moment{milliseconds(time.toMSecsSinceEpoch())};
    const sys_days day = floor<days>(moment);
    const year_month_day date{day};
    const int year = int(date.year());
    // Years of other than four digits take Qt's own form.
    if (year < 0 || year > 9999)
        return time.toUTC().toString(Qt::ISODateWithMs);
    const hh_mm_ss clock{moment - day};
    char text[64];
    const int length = std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", year,
                                     unsigned(date.month()), unsigned(date.day()),
                                     int(clock.hours().count()), int(clock.minutes().count()),
                                     int(clock.seconds().count()), int(clock.subseconds().count()));
    return QString::fromLatin1(text, length);
}
