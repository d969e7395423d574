#pragma once

#include <chrono>
#include <cstdint>

namespace orv {

// One self-rewriting line on standard error while a picture renders: lines
// done of the total, percent, time spent, an estimate of the time left and
// rays per second. Shown only when standard error is a terminal; erased when
// the render ends, also when it ends early.
class Progress_Line {
public:
    // Whether the line would show: standard error is a terminal.
    static bool wanted();

    Progress_Line(int first_line, int last_line);
    ~Progress_Line() { erase(); }
    Progress_Line(const Progress_Line&) = delete;
    Progress_Line& operator=(const Progress_Line&) = delete;

    // After the line has been rendered; rays is the count so far.
    void line_done(int line, std::int64_t rays);
    void erase();

private:
    std::int64_t first_;
    std::int64_t total_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point shown_;
    bool visible_ = false;
};

} // namespace orv
