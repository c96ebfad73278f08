// SPDX-License-Identifier: MIT
#pragma once

// Names the calling thread for the system's tools (ps, top, gdb, perf). Linux keeps the first
// 15 characters.
void nameThisThread(const char* name);
