#pragma once

namespace orv {

// The keyboard: a test that never waits and a read that waits for one key. An
// extended key (an arrow, a function key) reads as 0 followed by its code.
class Console {
public:
    virtual ~Console() = default;
    virtual bool key_hit() = 0;
    virtual int read_key() = 0;
    // Gives the terminal back as it was; the console may take it again later.
    virtual void restore() {}
};

// The console of this run: standard input when it is a terminal. Without a
// terminal no key is ever hit and a read returns at the end of the input.
Console& console();

// Replaces the console (tests); returns the one it replaces.
Console* set_console(Console* replacement);

// A function that puts the terminal back (leave raw mode, leave the alternate
// screen). Registered functions run on restore, at exit and on a fatal signal,
// so they must be async-signal-safe.
void register_terminal_restore(void (*restore)());

// Runs every registered restore function.
void restore_terminal();

} // namespace orv
