#include "core/console.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace orv {

namespace {

constexpr int MAX_RESTORES = 8;
std::array<std::atomic<void (*)()>, MAX_RESTORES> restores{};
std::atomic<int> restore_count{0};
std::atomic<bool> handlers_installed{false};

void on_fatal_signal(int sig) {
    restore_terminal();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void install_signal_handlers() {
    if (handlers_installed.exchange(true)) return;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        std::signal(sig, on_fatal_signal);
    std::atexit(restore_terminal);
}

// Standard input as a keyboard. Raw mode (no line editing, no echo) is taken
// only when a key is first asked for, and given back by restore.
class Terminal_Console : public Console {
public:
    Terminal_Console() : is_terminal_(isatty(STDIN_FILENO) == 1) {}

    bool key_hit() override {
        if (!is_terminal_) return false;
        if (pending_ >= 0) return true;
        enter_raw();
        return input_ready(0);
    }

    int read_key() override {
        if (pending_ >= 0) {
            int key = pending_;
            pending_ = -1;
            return key;
        }
        if (!is_terminal_) {
            unsigned char c = 0;
            // The end of the input counts as a key press, so a prompt never hangs.
            return read(STDIN_FILENO, &c, 1) == 1 ? c : '\r';
        }
        enter_raw();
        unsigned char c = 0;
        if (read(STDIN_FILENO, &c, 1) != 1) return '\r';
        if (c == 0x1b && input_ready(30)) return read_escape_sequence();
        return c;
    }

    void restore() override { leave_raw(); }

    static void leave_raw() {
        if (raw_active_.exchange(false)) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    }

private:
    static bool input_ready(int timeout_ms) {
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        return poll(&fd, 1, timeout_ms) > 0 && (fd.revents & POLLIN);
    }

    void enter_raw() {
        if (raw_active_) return;
        if (!saved_valid_) {
            if (tcgetattr(STDIN_FILENO, &saved_) != 0) {
                is_terminal_ = false;
                return;
            }
            saved_valid_ = true;
            register_terminal_restore(&Terminal_Console::leave_raw);
            install_signal_handlers();
        }
        termios raw = saved_;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        raw_active_ = true;
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }

    // A terminal sends an extended key as ESC [ ... or ESC O ...; it reads as 0
    // followed by the PC scan code of the key, or 0 twice when it is unknown.
    int read_escape_sequence() {
        char seq[8] = {};
        int n = 0;
        while (n < 7 && input_ready(5)) {
            unsigned char c = 0;
            if (read(STDIN_FILENO, &c, 1) != 1) break;
            seq[n++] = static_cast<char>(c);
            if (n >= 2 && ((c >= 'A' && c <= 'Z') || c == '~')) break;
        }
        pending_ = scan_code(seq, n);
        return 0;
    }

    static int scan_code(const char* seq, int n) {
        if (n < 2) return 0;
        switch (seq[n - 1]) {
        case 'A': return 72; // up
        case 'B': return 80; // down
        case 'C': return 77; // right
        case 'D': return 75; // left
        case 'H': return 71; // home
        case 'F': return 79; // end
        case 'P': return 59; // F1
        case 'Q': return 60;
        case 'R': return 61;
        case 'S': return 62;
        case '~':
            switch (std::atoi(seq + 1)) {
            case 1: return 71;
            case 2: return 82; // insert
            case 3: return 83; // delete
            case 4: return 79;
            case 5: return 73; // page up
            case 6: return 81; // page down
            default: return 0;
            }
        default: return 0;
        }
    }

    bool is_terminal_;
    int pending_ = -1;
    static inline termios saved_{};
    static inline bool saved_valid_ = false;
    static inline std::atomic<bool> raw_active_{false};
};

Console* current_console = nullptr;

} // namespace

Console& console() {
    static Terminal_Console terminal;
    return current_console ? *current_console : terminal;
}

Console* set_console(Console* replacement) {
    Console* previous = current_console;
    current_console = replacement;
    return previous;
}

void register_terminal_restore(void (*restore)()) {
    int slot = restore_count.fetch_add(1);
    if (slot < MAX_RESTORES) restores[slot] = restore;
    install_signal_handlers();
}

void restore_terminal() {
    int count = restore_count.load();
    for (int i = count < MAX_RESTORES ? count : MAX_RESTORES; i-- > 0;)
        if (auto fn = restores[i].load()) fn();
}

} // namespace orv
