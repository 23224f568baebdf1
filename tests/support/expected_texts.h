#pragma once

#include <string_view>

namespace orvel2::test_support {

// The first line of every CSV file: the channel names as the window shows them.
inline constexpr std::string_view kCsvHeader =
    "Solar 0 Volt     ;Solar 1 Volt     ;Solar 2 Volt     ;Solar 3 Volt     ;"
    "Solar 4 Volt     ;Curr Solar Panel ;3.3V CDH Volt    ;3.3V Ant deploy  ;"
    "3.3V Ch 1 Curr   ;3.3V Ch 2 Curr   ;5V IPU Volt      ;5V Gyro 2 Volt   ;"
    "5V Ch 1 Curr     ;5V Ch 2 Curr     ;12V BattPack Volt;12V Batt 1 Volt  ;"
    "12V Batt 2 Volt  ;12V Batt 3 Volt  ;Batt Pack Curr   ;Status 1         ;"
    "Status 2         ;QTH Sat_Az       ;QTH Sat_El       ;QTH Sat_Illum    ;"
    "Radio Temp       ;\r\n";

}  // namespace orvel2::test_support
