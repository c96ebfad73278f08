// SPDX-License-Identifier: MIT
#pragma once

// Makes screen readers meet the window's controls as what they are. Qt announces a radio
// button that is not auto-exclusive (the relay keeps its pairs exclusive itself) as a check
// box, and on Linux names a combo box by its current text instead of by its label. From the
// first call on, every radio button is announced as a radio button and every combo box by its
// accessible name or, without one, by the label it is the buddy of, with its text as its value.
void announceControlsByTheirRoles();
