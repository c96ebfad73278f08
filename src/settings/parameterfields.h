#pragma once

#include "window/viewcontroller.h"

#include <array>
#include <utility>

// The parameter-name fields of the URL builder with their settings keys, in the order in which
// they are loaded and saved.
inline std::array<std::pair<const QString*, ControlRef*>, 11>
parameterFieldSettings(ViewController& c)
{
    return {{{&c.sDataParamUnitNumber, &c.tbUnitNumber},
             {&c.sDataParamLine, &c.tbLine},
             {&c.sDataParamTime, &c.tbDateTime},
             {&c.sDataParamPhone, &c.tbNumber},
             {&c.sDataParamName, &c.tbName},
             {&c.sDataParamIO, &c.tbIO},
             {&c.sDataParamSE, &c.tbSE},
             {&c.sDataParamStatus, &c.tbStatus},
             {&c.sDataParamDuration, &c.tbDuration},
             {&c.sDataParamRingNumber, &c.tbRings},
             {&c.sDataParamRingType, &c.tbRingType}}};
}
