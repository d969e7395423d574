/*
 * Runs the checked math calls with trace output on and compares the text that reaches the message
 * sink, character for character, with the message for that kind of error. Options and sink are
 * shared by the whole program, so the fixture sets DEBUG_TRACE and installs its own sink before a
 * test and puts both back after it.
 */
#include "core/math_checked.h"
#include "core/messages.h"
#include "core/options.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orv {
namespace {

struct Capture : Message_Sink {
    std::string text;
    void write(Stream stream, const std::string& t) override {
        if (stream == Stream::out) text += t;
    }
};

class MathErrors : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = options();
        options().option_flags |= DEBUG_TRACE;
        previous_ = set_message_sink(&capture_);
    }
    void TearDown() override {
        set_message_sink(previous_);
        options() = saved_;
    }
    Capture capture_;
    Message_Sink* previous_ = nullptr;
    Options saved_;
};

TEST_F(MathErrors, ReportedWithTheirKindAndTheDefaultResultKept) {
    struct Case {
        double (*call)();
        const char* message;
    };
    // Captureless lambdas turn into plain function pointers, so calls to different functions fit
    // one table. The last three calls succeed and must print nothing.
    const Case cases[] = {
        {[] { return math_pow(-8.0, 0.5); }, "DOMAIN error in 'pow'\n"},
        {[] { return math_pow(0.0, -1.0); }, "SING   error in 'pow'\n"},
        {[] { return math_pow(10.0, 400.0); }, "OVERFLOW error in 'pow'\n"},
        {[] { return math_pow(10.0, -400.0); }, "UNDERFLOW error in 'pow'\n"},
        {[] { return math_fmod(1.0, 0.0); }, "DOMAIN error in 'fmod'\n"},
        {[] { return math_pow(2.0, 10.0); }, ""},
        {[] { return math_fmod(7.5, 2.0); }, ""},
        {[] { return math_floor(-2.5); }, ""},
    };
    for (const Case& c : cases) {
        // The sink appends, so text left from the case before would spoil the comparison.
        capture_.text.clear();
        c.call();
        EXPECT_EQ(capture_.text, c.message);
    }
    EXPECT_TRUE(std::isnan(math_pow(-8.0, 0.5)));
    EXPECT_EQ(math_pow(2.0, 10.0), 1024.0);
    EXPECT_EQ(math_fmod(7.5, 2.0), 1.5);
    double whole = 0;
    // Both parts keep the sign: -2.25 splits into -2.0 and -0.25. These values are exact in
    // binary, so plain equality holds.
    EXPECT_EQ(math_modf(-2.25, &whole), -0.25);
    EXPECT_EQ(whole, -2.0);
}

TEST_F(MathErrors, SilentWithoutDebugOption) {
    options().option_flags &= ~static_cast<std::uint32_t>(DEBUG_TRACE);
    math_pow(-8.0, 0.5);
    EXPECT_EQ(capture_.text, "");
}

TEST_F(MathErrors, HookMessagesByKind) {
    const std::pair<int, const char*> kinds[] = {
        {5, "TLOSS error in 'f'\n"},  {6, "PLOSS error in 'f'\n"},
        {33, "EDOM error in 'f'\n"},  {34, "ERANGE error in 'f'\n"},
        {7, "Unknown math error in 'f'\n"},
    };
    for (const auto& [kind, message] : kinds) {
        capture_.text.clear();
        // The hook must return 1 even for kind 7, which it does not know.
        EXPECT_EQ(math_error_hook({kind, "f"}), 1);
        EXPECT_EQ(capture_.text, message);
    }
}

} // namespace
} // namespace orv
