#pragma once

#include "display/emulated_adapter.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orv {

// The emulated monitor drawn in a terminal with 24-bit colour half blocks:
// each character cell shows two pixels, the upper one as the foreground of
// "▀", the lower one as its background. The monitor keeps its 4:3 shape and
// is scaled to fit the terminal above its last two lines, which stay free for
// the program's own text and scroll on their own.
class Half_Block_Canvas {
public:
    static constexpr int TEXT_ROWS = 2;

    // The bytes that change the terminal from what the canvas drew last to
    // frame; everything after a change of the terminal's or the frame's size.
    // Cursor position and attributes are kept for the text lines.
    std::string draw(const Rgb_Frame& frame, int columns, int rows);

    // The next draw paints everything (the terminal was cleared).
    void forget() { cells_.clear(); }

private:
    struct Cell {
        Rgb upper, lower;
        bool operator==(const Cell&) const = default;
    };

    int columns_ = 0, rows_ = 0, frame_width_ = 0, frame_height_ = 0;
    std::vector<Cell> cells_; // what the terminal shows of the picture area
};

// Shows an emulated adapter's graphics live on a terminal: in the alternate
// screen from the first graphics mode until text mode, redrawn at most a few
// times a second from a thread of its own. The terminal is also given back
// at exit and on fatal signals.
class Terminal_View : public Screen_Watcher {
public:
    // A view on standard output when it is a terminal that can show one.
    static std::unique_ptr<Terminal_View> for_standard_output(Emulated_Adapter& adapter);

    Terminal_View(Emulated_Adapter& adapter, int fd);
    ~Terminal_View() override;
    Terminal_View(const Terminal_View&) = delete;
    Terminal_View& operator=(const Terminal_View&) = delete;

    void graphics_mode(bool on) override;

private:
    void show();
    void hide();
    void refresh_loop();
    void refresh(bool always);

    Emulated_Adapter& adapter_;
    int fd_;
    Half_Block_Canvas canvas_;
    std::uint64_t drawn_changes_ = 0;
    int drawn_columns_ = 0, drawn_rows_ = 0;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread refresher_;
};

} // namespace orv
