#include "display/display.h"

namespace orv {

namespace {

// Until the adapters exist, pixels are shown nowhere.
class No_Display : public Pixel_Plotter {
public:
    void plot_pixel(int, int, int, int, int) override {}
};

No_Display nothing;

} // namespace

Pixel_Plotter* open_display(int, int) { return &nothing; }

void close_display() {}

} // namespace orv
