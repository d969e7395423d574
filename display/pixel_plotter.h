#pragma once

namespace orv {

// Receives each finished pixel as display bytes.
class Pixel_Plotter {
public:
    virtual ~Pixel_Plotter() = default;
    virtual void plot_pixel(int column, int row, int red, int green, int blue) = 0;
};

} // namespace orv
