/*
 * Keeps one status line on standard error up to date as finished lines are reported. line_done()
 * limits how often it draws and marks the line visible, and erase() clears it only if something
 * was drawn.
 */
#include "render/progress.h"

#include <cstdio>
#include <unistd.h>

namespace orv {

namespace {

// Hours are shown only when needed: "3:07" or "1:02:03".
void format_time(char* out, std::size_t size, double seconds) {
    const long s = static_cast<long>(seconds + 0.5);
    if (s >= 3600)
        std::snprintf(out, size, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(out, size, "%ld:%02ld", s / 60, s % 60);
}

} // namespace

bool Progress_Line::wanted() { return isatty(STDERR_FILENO) == 1; }

Progress_Line::Progress_Line(int first_line, int last_line)
    : first_(first_line),
      total_(last_line > first_line ? std::int64_t{last_line} - first_line : 0),
      start_(std::chrono::steady_clock::now()), shown_(start_) {}

void Progress_Line::line_done(int line, std::int64_t rays) {
    const auto now = std::chrono::steady_clock::now();
    const std::int64_t done = line + 1 - first_;
    // A few updates a second are enough to read, and cost nothing.
    if (done < total_ && now - shown_ < std::chrono::milliseconds(200)) return;
    shown_ = now;
    // Nothing is drawn for an empty range or a line before the first, so the divisors below are
    // above zero.
    if (done <= 0 || total_ <= 0) return;

    const double elapsed = std::chrono::duration<double>(now - start_).count();
    // The lines left are taken to cost the mean of those done: 5 of 20 lines in 10 s leave 15 x 2
    // = 30 s.
    const double left = elapsed / done * (total_ - done);
    char spent[32], remaining[32];
    format_time(spent, sizeof spent, elapsed);
    format_time(remaining, sizeof remaining, left);
    const double rate = elapsed > 0 ? rays / elapsed : 0;
    std::fprintf(stderr, "\rLine %lld/%lld  %3lld%%  %s spent  %s left  %.2f M rays/s\x1b[K",
                 static_cast<long long>(done), static_cast<long long>(total_),
                 static_cast<long long>(done * 100 / total_), spent, remaining, rate / 1e6);
    std::fflush(stderr);
    visible_ = true;
}

void Progress_Line::erase() {
    if (!visible_) return;
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
    visible_ = false;
}

} // namespace orv
