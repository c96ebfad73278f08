// SPDX-License-Identifier: MIT
#pragma once

#include "common/outcome.h"

#include <QString>

// One relay per call log. Two relays (two windows, a window and cidrelayd, relays of two users
// whose Documents folders are one) that wrote into one file would mix their rows and fight over
// its locks; the second must not start. The claim is an exclusive flock(2) on the folder that
// the file stands in, held while this object lives: it follows the call log by its place
// whatever becomes of the file itself (deleted, replaced, made again), reaches that place by any
// path (links, another user's home), needs no file of its own, never meets SQLite's own locks on
// the file, and ends with the process however it ends.
class CallLogOwner
{
public:
    CallLogOwner() = default;
    ~CallLogOwner();
    CallLogOwner(const CallLogOwner&) = delete;
    CallLogOwner& operator=(const CallLogOwner&) = delete;

    // Claims the call log at `file`, making its folder when missing. Fails, saying why in a line
    // of text, only when another relay holds the claim; where the claim cannot be made at all
    // (a file system without such locks), one line says so and it succeeds.
    Outcome claim(const QString& file);

private:
    int m_folder = -1;
};
