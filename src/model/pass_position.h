#pragma once

namespace orvel2 {

// Where the satellite stands as seen from the station, from the latest timestamp frame of a log.
struct PassPosition {
    double azimuth = 0.0;       // degrees
    double elevation = 0.0;     // degrees
    double illumination = 0.0;  // percent
};

}  // namespace orvel2
