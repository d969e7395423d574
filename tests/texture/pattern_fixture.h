#pragma once

#include "core/messages.h"
#include "core/options.h"
#include "core/statistics.h"
#include "texture/noise.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <string>

namespace orv {

// Patterns as a run computes them: noise tables built, rounding toward zero;
// the lines written to standard output (debug lines, warnings) are captured.
class Pattern_Test : public ::testing::Test {
protected:
    static void SetUpTestSuite() { initialize_noise(); }

    void SetUp() override {
        std::fesetround(FE_TOWARDZERO);
        options() = Options{};
        previous_sink_ = set_message_sink(&capture_);
        statistics() = Statistics{};
    }

    void TearDown() override {
        set_message_sink(previous_sink_);
        options() = Options{};
        std::fesetround(FE_TONEAREST);
    }

    static void debug_on() { options().option_flags |= DEBUG_TRACE; }

    struct Capture : Message_Sink {
        std::string out;
        void write(Stream s, const std::string& t) override {
            if (s == Stream::out) out += t;
        }
    };

    Capture capture_;
    Message_Sink* previous_sink_ = nullptr;
};

} // namespace orv
