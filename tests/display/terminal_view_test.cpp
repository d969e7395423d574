/*
 * Checks the terminal drawing by playing its output back. Half_Block_Canvas::draw() turns a frame
 * and a terminal size into bytes, Model_Terminal::feed() carries them out, and the tests look at
 * the resulting cells, cursor and scroll region. The canvas remembers what it last drew, so the
 * order of draw() calls matters, and a model has to be fed each result to stay in step. A sequence
 * the model does not know fails the test.
 */
#include "display/terminal_view.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace orv::testing {
namespace {

// What a terminal shows after the canvas's bytes: the cells written with the
// half block, and the state the text lines depend on.
class Model_Terminal {
public:
    struct Cell {
        Rgb upper, lower;
        // Set by put() alone, so it tells a cell painted black from one never painted or since
        // cleared.
        bool drawn = false;
    };

    Model_Terminal(int columns, int rows)
        : columns_(columns), rows_(rows), cells_(static_cast<std::size_t>(columns) * rows),
          scroll_bottom_(rows) {}

    void feed(const std::string& bytes) {
        // Counted anew for each feed, so written() tells how much a single draw() repainted.
        written_ = 0;
        for (std::size_t i = 0; i < bytes.size();) {
            // This is U+2580 in UTF-8. The foreground colours the upper half of the cell and the
            // background the lower, which gives two pixels a cell.
            if (bytes.compare(i, 3, "\xE2\x96\x80") == 0) {
                put();
                i += 3;
            } else if (bytes.compare(i, 2,
                                     "\x1b"
                                     "7") == 0) {
                // ESC 7 saves the cursor and ESC 8 restores it. The literals are split because
                // \x1b7 would be read as one hex escape.
                saved_row_ = row_, saved_column_ = column_;
                i += 2;
            } else if (bytes.compare(i, 2,
                                     "\x1b"
                                     "8") == 0) {
                row_ = saved_row_, column_ = saved_column_;
                i += 2;
            } else if (bytes.compare(i, 2, "\x1b[") == 0) {
                // Digits and semicolons are parameters, and the first other byte names the
                // function: ESC[4;5r gives "4;5" and 'r'. A sequence has to be complete within one
                // feed.
                std::size_t end = i + 2;
                while (end < bytes.size() &&
                       (std::isdigit(static_cast<unsigned char>(bytes[end])) || bytes[end] == ';'))
                    ++end;
                ASSERT_LT(end, bytes.size());
                control(bytes.substr(i + 2, end - i - 2), bytes[end]);
                i = end + 1;
            } else {
                ADD_FAILURE() << "unexpected byte " << int(static_cast<unsigned char>(bytes[i]))
                              << " at " << i;
                return;
            }
        }
    }

    // Rows and columns count from 1, as in the terminal's own addressing, so (1, 1) is cells_[0].
    const Cell& at(int row, int column) const {
        return cells_[static_cast<std::size_t>(row - 1) * columns_ + (column - 1)];
    }
    int written() const { return written_; } // cells by the last feed
    int clears() const { return clears_; }
    int cursor_row() const { return row_; }
    int cursor_column() const { return column_; }
    int scroll_top() const { return scroll_top_; }
    int scroll_bottom() const { return scroll_bottom_; }

private:
    static std::vector<int> numbers(const std::string& text) {
        std::vector<int> values;
        std::stringstream in(text);
        std::string part;
        // An empty part counts as 0, but an empty text gives no values at all, and control() then
        // uses its defaults.
        while (std::getline(in, part, ';'))
            values.push_back(part.empty() ? 0 : std::atoi(part.c_str()));
        return values;
    }

    void control(const std::string& parameters, char final) {
        const std::vector<int> p = numbers(parameters);
        switch (final) {
        case 'H':
            row_ = p.size() > 0 ? p[0] : 1;
            column_ = p.size() > 1 ? p[1] : 1;
            break;
        case 'J':
            ASSERT_EQ(p, std::vector<int>{2});
            for (Cell& c : cells_)
                c = Cell{};
            ++clears_;
            break;
        case 'r':
            scroll_top_ = p.size() > 0 ? p[0] : 1;
            scroll_bottom_ = p.size() > 1 ? p[1] : rows_;
            // Setting the scroll region also sends the cursor home, so the canvas has to place or
            // restore it afterwards.
            row_ = column_ = 1;
            break;
        case 'm':
            for (std::size_t k = 0; k < p.size(); ++k) {
                if (p[k] == 0) {
                    upper_ = lower_ = Rgb{};
                } else if ((p[k] == 38 || p[k] == 48) && k + 4 < p.size() && p[k + 1] == 2) {
                    // k skips four numbers and the loop a fifth: in 38;2;1;2;3;48;2;4;5;6 it goes
                    // from 0 to 5, leaving 1, 2, 3 above and 4, 5, 6 below.
                    const Rgb c{static_cast<std::uint8_t>(p[k + 2]),
                                static_cast<std::uint8_t>(p[k + 3]),
                                static_cast<std::uint8_t>(p[k + 4])};
                    (p[k] == 38 ? upper_ : lower_) = c;
                    k += 4;
                } else {
                    ADD_FAILURE() << "unexpected attribute " << p[k];
                }
            }
            break;
        default:
            ADD_FAILURE() << "unexpected control " << final;
        }
    }

    void put() {
        // A block outside the screen fails before it can touch cells_. The assertion returns from
        // put() only, and feed() goes on with the next sequence.
        ASSERT_GE(row_, 1);
        ASSERT_LE(row_, rows_);
        ASSERT_GE(column_, 1);
        ASSERT_LE(column_, columns_);
        Cell& c = cells_[static_cast<std::size_t>(row_ - 1) * columns_ + (column_ - 1)];
        c = {upper_, lower_, true};
        ++written_;
        // Further blocks at the margin overwrite the last column, so a canvas that relied on
        // wrapping would leave the next row unpainted.
        if (column_ < columns_) ++column_; // at the margin a real terminal waits to wrap
    }

    int columns_, rows_;
    std::vector<Cell> cells_;
    int row_ = 1, column_ = 1, saved_row_ = 1, saved_column_ = 1;
    int scroll_top_ = 1, scroll_bottom_;
    Rgb upper_, lower_;
    int written_ = 0, clears_ = 0;
};

Rgb_Frame frame_of(int width, int height, Rgb (*colour)(int x, int y)) {
    // Pixels go in row by row, so (x, y) is found at y * width + x.
    Rgb_Frame frame{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            frame.pixels.push_back(colour(x, y));
    return frame;
}

// With 640 pixels in 80 columns the edge falls between two cells: column 40 covers x from 312 to
// 319 and column 41 from 320 to 327.
Rgb red_then_blue(int x, int) { return x < 320 ? Rgb{255, 0, 0} : Rgb{0, 0, 255}; }

Rgb checkerboard(int x, int y) { return (x + y) % 2 ? Rgb{255, 255, 255} : Rgb{0, 0, 0}; }

Rgb gradient(int x, int y) {
    // The casts wrap in larger frames: x = 9 gives 270 - 256 = 14. Within 8 x 6 no two pixels are
    // alike.
    return {static_cast<std::uint8_t>(x * 30), static_cast<std::uint8_t>(y * 40), 7};
}

TEST(TerminalView, EachCellShowsTwoPixelsOneAboveTheOther) {
    Half_Block_Canvas canvas;
    // Two of the five rows go to text; the other three show 6 pixel lines, so each frame pixel
    // gets a half cell of its own.
    Model_Terminal terminal(8, 5);
    terminal.feed(canvas.draw(frame_of(8, 6, gradient), 8, 5));
    for (int row = 1; row <= 3; ++row)
        for (int column = 1; column <= 8; ++column) {
            const auto& cell = terminal.at(row, column);
            EXPECT_TRUE(cell.drawn);
            EXPECT_EQ(cell.upper, gradient(column - 1, 2 * row - 2)) << row << "," << column;
            EXPECT_EQ(cell.lower, gradient(column - 1, 2 * row - 1)) << row << "," << column;
        }
    // The last two lines are the program's: they scroll apart and keep the cursor.
    for (int column = 1; column <= 8; ++column) {
        EXPECT_FALSE(terminal.at(4, column).drawn);
        EXPECT_FALSE(terminal.at(5, column).drawn);
    }
    EXPECT_EQ(terminal.scroll_top(), 4);
    EXPECT_EQ(terminal.scroll_bottom(), 5);
    EXPECT_EQ(terminal.cursor_row(), 4);
    EXPECT_EQ(terminal.cursor_column(), 1);
}

TEST(TerminalView, TheMonitorKeepsItsShapeCentredInTheTerminal) {
    struct Case {
        int frame_width, frame_height, columns, rows;
        int left, top, width, height; // of the cells drawn
    };
    // The picture is 4:3 whatever the frame size, counting two pixel lines a row. In the second
    // case 26 rows leave 24, or 48 lines, which makes 48 * 4 / 3 = 64 columns from (200 - 64) / 2
    // + 1 = 69. In the third the 40 columns set the limit: 30 lines, or 15 rows, centred in 98.
    const Case cases[] = {
        {640, 480, 80, 32, 1, 1, 80, 30},
        {320, 200, 200, 26, 69, 1, 64, 24},
        {360, 480, 40, 100, 1, 42, 40, 15},
        {640, 480, 81, 4, 36, 1, 10, 4}, // too low for text lines of its own
    };
    for (const Case& c : cases) {
        Half_Block_Canvas canvas;
        Model_Terminal terminal(c.columns, c.rows);
        terminal.feed(
            canvas.draw(frame_of(c.frame_width, c.frame_height, gradient), c.columns, c.rows));
        int outside = 0, inside = 0;
        for (int row = 1; row <= c.rows; ++row)
            for (int column = 1; column <= c.columns; ++column) {
                const bool in = row >= c.top && row < c.top + c.height && column >= c.left &&
                                column < c.left + c.width;
                const bool drawn = terminal.at(row, column).drawn;
                inside += in && drawn;
                outside += !in && drawn;
            }
        EXPECT_EQ(inside, c.width * c.height) << c.columns << "x" << c.rows;
        EXPECT_EQ(outside, 0) << c.columns << "x" << c.rows;
    }
}

TEST(TerminalView, ShrinkingShowsTheMeanOfThePixelsACellCovers) {
    Half_Block_Canvas halves;
    Model_Terminal split(80, 32);
    split.feed(halves.draw(frame_of(640, 480, red_then_blue), 80, 32));
    EXPECT_EQ(split.at(15, 40).upper, (Rgb{255, 0, 0}));
    EXPECT_EQ(split.at(15, 41).lower, (Rgb{0, 0, 255}));

    Half_Block_Canvas checker;
    Model_Terminal grey(4, 5);
    // Four columns allow 3 pixel lines, so one whole row, and its 2 lines make 2.67 columns, cut
    // to 2. Each half cell covers as many black pixels as white, and the mean of 127.5 comes out
    // as 128.
    grey.feed(checker.draw(frame_of(16, 12, checkerboard), 4, 5));
    // Two cells of 8 x 6 pixels each, in the middle of the picture lines.
    for (int column = 2; column <= 3; ++column) {
        EXPECT_EQ(grey.at(2, column).upper, (Rgb{128, 128, 128}));
        EXPECT_EQ(grey.at(2, column).lower, (Rgb{128, 128, 128}));
    }
}

TEST(TerminalView, RedrawsOnlyTheCellsThatChanged) {
    Half_Block_Canvas canvas;
    Model_Terminal terminal(80, 32);
    Rgb_Frame frame = frame_of(640, 480, gradient);
    terminal.feed(canvas.draw(frame, 80, 32));
    EXPECT_EQ(terminal.written(), 80 * 30);
    EXPECT_EQ(terminal.clears(), 1);

    // An unchanged frame yields no bytes at all, not even a cursor move.
    EXPECT_EQ(canvas.draw(frame, 80, 32), "");

    // One cell covers 8 x 8 frame pixels; a change in the upper half of the
    // cell at row 2, column 3 redraws only that cell.
    for (int y = 16; y < 24; ++y)
        for (int x = 16; x < 24; ++x)
            frame.pixels[static_cast<std::size_t>(y) * 640 + x] = Rgb{1, 2, 3};
    terminal.feed(canvas.draw(frame, 80, 32));
    EXPECT_EQ(terminal.written(), 1);
    EXPECT_EQ(terminal.at(2, 3).upper, (Rgb{1, 2, 3}));
    // After the redraw the cursor is back on the first text line, row 31 of 32.
    EXPECT_EQ(terminal.cursor_row(), 31);

    // Another terminal size paints everything again.
    Model_Terminal larger(100, 40);
    larger.feed(canvas.draw(frame, 100, 40));
    EXPECT_EQ(larger.clears(), 1);
    // 100 columns allow 75 pixel lines, so 37 whole rows, and 74 * 4 / 3 = 98.67 is cut to 98
    // columns.
    EXPECT_EQ(larger.written(), 98 * 37);

    // Neither frame nor size has changed, so without this call the next draw() would return
    // nothing.
    canvas.forget();
    larger.feed(canvas.draw(frame, 100, 40));
    EXPECT_EQ(larger.written(), 98 * 37);
}

TEST(TerminalView, TextModeDrawsNothing) {
    Half_Block_Canvas canvas;
    // A frame without pixels stands for the text screen, and drawing it must neither clear the
    // terminal nor move its cursor.
    EXPECT_EQ(canvas.draw(Rgb_Frame{}, 80, 24), "");
}

} // namespace
} // namespace orv::testing
