/*
 * Logs each call made through the platform interface and answers reads from what a test has
 * scripted. The answer_ methods fill maps keyed by port, by port and index, by AX or by address,
 * and return the object so that they can be chained. Writes change nothing but the log and, for
 * ports, the last value written. in_byte() depends on that value to tell which indexed register is
 * being read.
 */
#include "display/recording_platform.h"

#include <cstdio>

namespace orv::testing {

namespace {
constexpr std::uint8_t ABSENT = 0xFF;

// digits is a minimum, padded with zeros; a longer value still prints in full.
std::string hex(std::uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}
} // namespace

std::string Recording_Platform::Call::text() const {
    switch (kind) {
    case bios:
        return "bios AX=" + hex(registers.ax, 4) + " BX=" + hex(registers.bx, 4) +
               " CX=" + hex(registers.cx, 4) + " DX=" + hex(registers.dx, 4);
    case out_byte:
        return "out_byte " + hex(where, 3) + " " + hex(value, 2);
    case out_word:
        return "out_word " + hex(where, 3) + " " + hex(value, 4);
    case in_byte:
        // The text of a read leaves out the value answered, which came from the script;
        // Call::value still holds it.
        return "in_byte " + hex(where, 3);
    case write_screen:
        return "write " + hex(where, 5) + " " + hex(value, 2);
    case read_screen:
        return "read " + hex(where, 5);
    case read_rom:
        return "read_rom " + hex(where, 5);
    case interrupts_off:
        return "interrupts_off";
    case interrupts_on:
        return "interrupts_on";
    case clock:
        return "clock";
    }
    return "?";
}

Recording_Platform& Recording_Platform::answer_port(std::uint16_t port,
                                                    std::vector<std::uint8_t> values) {
    // A new list replaces the old one and starts from its first value. It must not be empty, since
    // take() falls back on the last value.
    port_answers_[port] = {std::move(values)};
    return *this;
}

Recording_Platform& Recording_Platform::answer_register(std::uint16_t port, std::uint8_t index,
                                                        std::vector<std::uint8_t> values) {
    register_answers_[{port, index}] = {std::move(values)};
    return *this;
}

Recording_Platform& Recording_Platform::answer_bios(std::uint16_t ax, Video_Registers result,
                                                    std::vector<std::uint8_t> buffer) {
    // This script appends where the port scripts replace: two calls with the same AX queue results
    // for the first and the second BIOS call.
    bios_answers_[ax].values.push_back({result, std::move(buffer)});
    return *this;
}

Recording_Platform& Recording_Platform::answer_rom(std::uint32_t address, std::string bytes) {
    // The bytes go to successive addresses and reading uses none of them up, whereas
    // answer_screen() lists successive reads of one address.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        rom_[address + static_cast<std::uint32_t>(i)] = static_cast<std::uint8_t>(bytes[i]);
    return *this;
}

Recording_Platform& Recording_Platform::answer_screen(std::uint32_t address,
                                                      std::vector<std::uint8_t> values) {
    screen_answers_[address] = {std::move(values)};
    return *this;
}

Recording_Platform& Recording_Platform::clock_from(std::int64_t seconds) {
    clock_ = seconds;
    return *this;
}

std::vector<std::string> Recording_Platform::log(std::size_t from) const {
    std::vector<std::string> lines;
    for (std::size_t i = from; i < calls_.size(); ++i)
        lines.push_back(calls_[i].text());
    return lines;
}

void Recording_Platform::bios_video_call(Video_Registers& registers, Bios_Buffer* buffer) {
    // Logged first, because the answer overwrites registers and the log has to show the request.
    calls_.push_back({Call::bios, 0, 0, registers});
    auto found = bios_answers_.find(registers.ax);
    if (found == bios_answers_.end()) return;
    const Bios_Answer answer = found->second.take();
    registers = answer.result;
    // Stops at the shorter of the two; the rest of the buffer keeps its contents.
    if (buffer)
        for (std::size_t i = 0; i < answer.buffer.size() && i < buffer->size(); ++i)
            (*buffer)[i] = answer.buffer[i];
}

void Recording_Platform::remember_written(std::uint16_t port, std::uint8_t value) {
    // Kept apart from the log, so clear_log() does not lose the selected index.
    last_written_[port] = value;
}

void Recording_Platform::out_byte(std::uint16_t port, std::uint8_t value) {
    calls_.push_back({Call::out_byte, port, value, {}});
    remember_written(port, value);
}

void Recording_Platform::out_word(std::uint16_t port, std::uint16_t value) {
    calls_.push_back({Call::out_word, port, value, {}});
    // A word counts as two byte writes: 0604h to 3C4h leaves 04h at 3C4h and 06h at 3C5h, so a
    // later read of 3C5h looks for the script of register 04h.
    remember_written(port, low_byte(value));
    remember_written(static_cast<std::uint16_t>(port + 1), high_byte(value));
}

std::uint8_t Recording_Platform::in_byte(std::uint16_t port) {
    std::uint8_t value = ABSENT;
    // If the port below was never written, end() stands in for the lookup and no register script
    // applies. A register script wins over a port script, and FFh is left when neither exists.
    // Only the list that answers moves on.
    const auto index = last_written_.find(static_cast<std::uint16_t>(port - 1));
    auto by_register = index == last_written_.end() ? register_answers_.end()
                                                    : register_answers_.find({port, index->second});
    if (by_register != register_answers_.end()) {
        value = by_register->second.take();
    } else if (auto by_port = port_answers_.find(port); by_port != port_answers_.end()) {
        value = by_port->second.take();
    }
    calls_.push_back({Call::in_byte, port, value, {}});
    return value;
}

void Recording_Platform::write_screen_byte(std::uint32_t address, std::uint8_t value) {
    // Nothing is stored: read_screen_byte() keeps to its script even after a write to the same
    // address.
    calls_.push_back({Call::write_screen, address, value, {}});
}

std::uint8_t Recording_Platform::read_screen_byte(std::uint32_t address) {
    auto found = screen_answers_.find(address);
    const std::uint8_t value = found == screen_answers_.end() ? ABSENT : found->second.take();
    calls_.push_back({Call::read_screen, address, value, {}});
    return value;
}

std::uint8_t Recording_Platform::read_rom_byte(std::uint32_t address) {
    auto found = rom_.find(address);
    const std::uint8_t value = found == rom_.end() ? ABSENT : found->second;
    calls_.push_back({Call::read_rom, address, value, {}});
    return value;
}

void Recording_Platform::interrupts_off() {
    calls_.push_back({Call::interrupts_off, 0, 0, {}});
}

void Recording_Platform::interrupts_on() {
    calls_.push_back({Call::interrupts_on, 0, 0, {}});
}

std::int64_t Recording_Platform::clock_seconds() {
    calls_.push_back({Call::clock, 0, static_cast<std::uint32_t>(clock_), {}});
    // Each reading moves the clock on by a second, 1000 and then 1001 by default, so a loop that
    // waits for time to pass ends without a real wait.
    return clock_++;
}

} // namespace orv::testing
