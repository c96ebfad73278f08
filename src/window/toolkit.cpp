// SPDX-License-Identifier: MIT
#include "window/toolkit.h"

void setRadioPair(Toolkit& toolkit, RadioPair pair, bool firstOn)
{
    // With `firstOn` false, the first goes off before the second goes on.
    toolkit.setOn(pair.first, firstOn);
    toolkit.setOn(pair.second, !firstOn);
}
