// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// Makes the folder that the call-log file `file` stands in when it is missing, with a line that
// says so; false, with a line that says why, when it cannot be made.
bool makeCallLogFolder(const QString& file);
