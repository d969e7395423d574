/*
 * Draws the adapter's picture on a terminal as coloured half blocks, sending only the cells that
 * differ from the last drawing. A mode change leads to show or hide: show takes the alternate
 * screen, paints once in the calling thread and then starts a thread that repeats refresh until
 * hide stops and joins it. The canvas and the drawn_ fields have no lock, because the calling
 * thread uses them only while no refresher runs. The atomics shown and writing settle between
 * hide, a refresh and the restore handler who writes the leave sequence, and when.
 */
#include "display/terminal_view.h"

#include "core/console.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace orv {

namespace {

constexpr auto REFRESH_INTERVAL = std::chrono::milliseconds(250);

// Alternate screen, cursor hidden; and back, after cancelling any sequence a
// refresh may have left half-written.
constexpr char ENTER[] = "\x1b[?1049h\x1b[?25l";
constexpr char LEAVE[] = "\x18\x1b[r\x1b[0m\x1b[?25h\x1b[?1049l";
constexpr char SAVE_CURSOR[] = "\x1b" "7", RESTORE_CURSOR[] = "\x1b" "8";

// Process-wide, so that a signal handler can give the terminal back.
std::atomic<bool> shown{false};
std::atomic<bool> writing{false};
std::atomic<int> shown_fd{-1};

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Async-signal-safe; runs with the console's terminal restore.
void give_terminal_back() {
    // The exchange lets one caller through, so the leave sequence is not sent twice when hide runs
    // at the same time.
    if (!shown.exchange(false)) return;
    // Let a refresh that is writing finish, so that its bytes land on the
    // alternate screen and not on the user's.
    for (int i = 0; i < 100 && writing.load(); ++i) {
        // The wait is limited to 100 steps of 1 ms: a signal may have interrupted the very thread
        // that is writing, and then the flag cannot clear until this handler returns.
        timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
    write_all(shown_fd.load(), LEAVE, sizeof LEAVE - 1);
}

// After what the program has buffered for the terminal, and never inside
// another thread's message.
void write_to_terminal(int fd, const std::string& bytes) {
    flockfile(stdout);
    flockfile(stderr);
    std::fflush(stdout);
    writing = true;
    // writing is set before shown is read, while give_terminal_back clears shown before it reads
    // writing. So either this write is skipped or the other side sees it under way and waits, up
    // to its limit. With the two steps swapped, picture bytes could follow the leave sequence.
    if (shown) write_all(fd, bytes.data(), bytes.size());
    writing = false;
    funlockfile(stderr);
    funlockfile(stdout);
}

void terminal_size(int fd, int& columns, int& rows) {
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        columns = size.ws_col;
        rows = size.ws_row;
    } else {
        columns = 80;
        rows = 24;
    }
}

void append_number(std::string& out, int value) {
    out += std::to_string(value);
}

void move_to(std::string& out, int row, int column) {
    out += "\x1b[";
    append_number(out, row);
    out += ';';
    append_number(out, column);
    out += 'H';
}

void append_rgb(std::string& out, const Rgb& c) {
    append_number(out, c.red);
    out += ';';
    append_number(out, c.green);
    out += ';';
    append_number(out, c.blue);
}

// Source ranges of a box filter from size source pixels onto target pixels;
// every target pixel gets at least one source pixel.
std::vector<int> box_edges(int source, int target) {
    // For 5 source pixels on 3 the edges are 0, 1, 3, 5. Enlarging 2 to 4 gives 0, 0, 1, 1, 2,
    // with empty ranges that draw widens to one pixel.
    std::vector<int> edges(static_cast<std::size_t>(target) + 1);
    for (int i = 0; i <= target; ++i)
        edges[i] = static_cast<int>(static_cast<long long>(i) * source / target);
    return edges;
}

} // namespace

std::string Half_Block_Canvas::draw(const Rgb_Frame& frame, int columns, int rows) {
    std::string out;
    if (frame.width <= 0 || frame.height <= 0 || columns <= 0 || rows <= 0) return out;

    const int text_rows = rows >= TEXT_ROWS + 3 ? TEXT_ROWS : 0;
    const int picture_rows = rows - text_rows;

    // The largest 4:3 area, in pixels of half a cell (about square), whole cells high.
    const int height = std::min(2 * picture_rows, columns * 3 / 4) & ~1;
    // On 80 by 24 cells the picture has 22 rows: height is min(44, 60) = 44, width 58, left 11 and
    // top 0.
    const int width = std::min(columns, height * 4 / 3);
    if (width < 1 || height < 2) return out;
    const int left = (columns - width) / 2;
    const int top = (picture_rows - height / 2) / 2;

    // Each pixel is the mean of the frame pixels it covers.
    const std::vector<int> xs = box_edges(frame.width, width), ys = box_edges(frame.height, height);
    std::vector<Rgb> pixels(static_cast<std::size_t>(width) * height);
    for (int ty = 0; ty < height; ++ty) {
        const int y0 = ys[ty], y1 = std::max(ys[ty + 1], y0 + 1);
        for (int tx = 0; tx < width; ++tx) {
            const int x0 = xs[tx], x1 = std::max(xs[tx + 1], x0 + 1);
            long red = 0, green = 0, blue = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    const Rgb& c = frame.pixels[static_cast<std::size_t>(y) * frame.width + x];
                    red += c.red;
                    green += c.green;
                    blue += c.blue;
                }
            const long n = static_cast<long>(y1 - y0) * (x1 - x0);
            pixels[static_cast<std::size_t>(ty) * width + tx] = {
                static_cast<std::uint8_t>((red + n / 2) / n),
                static_cast<std::uint8_t>((green + n / 2) / n),
                static_cast<std::uint8_t>((blue + n / 2) / n)};
        }
    }
    const int cell_rows = height / 2;
    std::vector<Cell> cells(static_cast<std::size_t>(width) * cell_rows);
    for (int cy = 0; cy < cell_rows; ++cy)
        for (int cx = 0; cx < width; ++cx)
            cells[static_cast<std::size_t>(cy) * width + cx] = {
                pixels[static_cast<std::size_t>(2 * cy) * width + cx],
                pixels[static_cast<std::size_t>(2 * cy + 1) * width + cx]};

    // After forget the old list is empty while the new one has at least one cell, so the sizes
    // differ and everything is painted.
    const bool full = cells_.size() != cells.size() || columns != columns_ || rows != rows_ ||
                      frame.width != frame_width_ || frame.height != frame_height_;
    if (full) {
        // Clear, keep the last lines scrolling apart, and leave the cursor there.
        out += "\x1b[0m\x1b[2J";
        if (text_rows > 0) {
            out += "\x1b[";
            append_number(out, picture_rows + 1);
            out += ';';
            append_number(out, rows);
            out += 'r';
        } else {
            out += "\x1b[r";
        }
        // Setting the scroll region sends the cursor home, so it is moved afterwards. Without text
        // lines picture_rows + 1 would lie below the screen, hence the limit.
        move_to(out, std::min(picture_rows + 1, rows), 1);
    }

    // The cursor and attributes of the text lines are saved around the cells.
    const std::size_t start = out.size();
    out += SAVE_CURSOR;
    int cursor_row = -1, cursor_column = -1;
    bool coloured = false;
    Rgb foreground, background;
    bool any = false;
    for (int cy = 0; cy < cell_rows; ++cy)
        for (int cx = 0; cx < width; ++cx) {
            const std::size_t i = static_cast<std::size_t>(cy) * width + cx;
            const Cell& cell = cells[i];
            if (!full && cell == cells_[i]) continue;
            any = true;
            const int row = top + cy + 1, column = left + cx + 1;
            // A run of changed neighbours needs one move, since printing a block already advances
            // the cursor.
            if (row != cursor_row || column != cursor_column) move_to(out, row, column);
            const bool new_fore = !coloured || cell.upper != foreground;
            const bool new_back = !coloured || cell.lower != background;
            if (new_fore || new_back) {
                out += "\x1b[";
                if (new_fore) {
                    out += "38;2;";
                    append_rgb(out, cell.upper);
                }
                if (new_back) {
                    if (new_fore) out += ';';
                    out += "48;2;";
                    append_rgb(out, cell.lower);
                }
                out += 'm';
                foreground = cell.upper;
                background = cell.lower;
                coloured = true;
            }
            out += "\xE2\x96\x80"; // upper half block
            cursor_row = row;
            // At the last column the cursor waits to wrap: move it explicitly.
            cursor_column = column < columns ? column + 1 : -1;
        }
    // With no cell changed the save sequence is dropped too, so an unchanged picture costs no
    // output.
    if (any)
        out += RESTORE_CURSOR;
    else
        out.resize(start);

    columns_ = columns;
    rows_ = rows;
    frame_width_ = frame.width;
    frame_height_ = frame.height;
    cells_ = std::move(cells);
    return out;
}

std::unique_ptr<Terminal_View> Terminal_View::for_standard_output(Emulated_Adapter& adapter) {
    if (isatty(STDOUT_FILENO) != 1) return nullptr;
    const char* term = std::getenv("TERM");
    if (term && std::strcmp(term, "dumb") == 0) return nullptr;
    static bool registered = false;
    if (!registered) {
        register_terminal_restore(&give_terminal_back);
        registered = true;
    }
    return std::make_unique<Terminal_View>(adapter, STDOUT_FILENO);
}

Terminal_View::Terminal_View(Emulated_Adapter& adapter, int fd) : adapter_(adapter), fd_(fd) {
    adapter_.set_watcher(this);
}

Terminal_View::~Terminal_View() {
    // The refresher uses the members and the adapter, so it is joined before anything is taken
    // apart.
    hide();
    adapter_.set_watcher(nullptr);
}

void Terminal_View::graphics_mode(bool on) {
    if (on)
        show();
    else
        hide();
}

void Terminal_View::show() {
    // A running refresher means the picture is already up, so a change from one graphics mode to
    // another does nothing here.
    if (refresher_.joinable()) return;
    // Set before shown, so that a handler that finds shown true also finds the right descriptor.
    shown_fd = fd_;
    shown = true;
    // Buffered text belongs to the normal screen, so it is sent before the switch.
    std::fflush(stdout);
    write_all(fd_, ENTER, sizeof ENTER - 1);
    canvas_.forget();
    refresh(true);

    // The refresher takes no signals: they stay with the thread that renders.
    stop_ = false;
    sigset_t all, previous;
    // A new thread inherits the signal mask, so signals are blocked before it starts, and this
    // thread's own mask is put back after.
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    refresher_ = std::thread(&Terminal_View::refresh_loop, this);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void Terminal_View::hide() {
    if (!refresher_.joinable()) return;
    {
        // Under the lock, stop_ cannot change between the refresher's test of it and its sleep, so
        // the wake-up is not lost. The lock is released before the join, since the refresher needs
        // it to finish.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    refresher_.join();
    if (shown.exchange(false)) {
        std::fflush(stdout);
        write_all(fd_, LEAVE, sizeof LEAVE - 1);
    }
}

void Terminal_View::refresh_loop() {
    std::unique_lock lock(mutex_);
    // A timeout with stop_ still false leads to a drawing; a set stop_ ends the loop without
    // waiting out the interval. The lock is open during the drawing so that hide can set stop_
    // meanwhile.
    while (!wake_.wait_for(lock, REFRESH_INTERVAL, [this] { return stop_; })) {
        lock.unlock();
        refresh(false);
        lock.lock();
    }
}

void Terminal_View::refresh(bool always) {
    int columns, rows;
    terminal_size(fd_, columns, rows);
    // The counter is read before the picture: a change counted between the two may be drawn twice
    // but is not missed. Read afterwards, the counter could mark as drawn a change that the
    // picture lacks.
    const std::uint64_t changes = adapter_.changes();
    if (!always && changes == drawn_changes_ && columns == drawn_columns_ && rows == drawn_rows_)
        return;
    drawn_changes_ = changes;
    drawn_columns_ = columns;
    drawn_rows_ = rows;
    const std::string bytes = canvas_.draw(adapter_.colours(), columns, rows);
    if (!bytes.empty()) write_to_terminal(fd_, bytes);
}

} // namespace orv
