#pragma once

#include "display/video_platform.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orv::testing {

// A video platform that logs every call and answers reads from a script, so
// that a test can impersonate any chipset. What is not scripted answers as
// absent hardware does: ports and memory read FFh, BIOS calls change nothing.
class Recording_Platform : public Video_Platform {
public:
    // One logged call; text() is how tests compare it, e.g. "out_word 3C4 0604".
    struct Call {
        enum Kind {
            bios,
            out_byte,
            out_word,
            in_byte,
            write_screen,
            read_screen,
            read_rom,
            interrupts_off,
            interrupts_on,
            clock
        };
        Kind kind;
        std::uint32_t where = 0;   // port or address
        std::uint32_t value = 0;   // written or read
        Video_Registers registers; // as the call was made
        std::string text() const;
    };

    // Scripts. Each answer list is used in order; its last answer repeats.
    // Reads of port, any time.
    Recording_Platform& answer_port(std::uint16_t port, std::vector<std::uint8_t> values);
    // Reads of port while the last byte written to port - 1 (its index
    // register) is index; these come before answer_port's.
    Recording_Platform& answer_register(std::uint16_t port, std::uint8_t index,
                                        std::vector<std::uint8_t> values);
    // The video BIOS called with this AX returns these registers (and fills
    // the buffer with these bytes, when given).
    Recording_Platform& answer_bios(std::uint16_t ax, Video_Registers result,
                                    std::vector<std::uint8_t> buffer = {});
    Recording_Platform& answer_rom(std::uint32_t address, std::string bytes);
    Recording_Platform& answer_screen(std::uint32_t address, std::vector<std::uint8_t> values);
    Recording_Platform& clock_from(std::int64_t seconds);

    const std::vector<Call>& calls() const { return calls_; }
    // The logged calls as text, optionally only from call number from on.
    std::vector<std::string> log(std::size_t from = 0) const;
    void clear_log() { calls_.clear(); }

    void bios_video_call(Video_Registers& registers, Bios_Buffer* buffer) override;
    void out_byte(std::uint16_t port, std::uint8_t value) override;
    void out_word(std::uint16_t port, std::uint16_t value) override;
    std::uint8_t in_byte(std::uint16_t port) override;
    void write_screen_byte(std::uint32_t address, std::uint8_t value) override;
    std::uint8_t read_screen_byte(std::uint32_t address) override;
    std::uint8_t read_rom_byte(std::uint32_t address) override;
    void interrupts_off() override;
    void interrupts_on() override;
    std::int64_t clock_seconds() override;

private:
    template <typename T> struct Answers {
        std::vector<T> values;
        std::size_t next = 0;
        T take() { return values[next < values.size() ? next++ : values.size() - 1]; }
    };
    struct Bios_Answer {
        Video_Registers result;
        std::vector<std::uint8_t> buffer;
    };

    void remember_written(std::uint16_t port, std::uint8_t value);

    std::vector<Call> calls_;
    std::map<std::uint16_t, Answers<std::uint8_t>> port_answers_;
    std::map<std::pair<std::uint16_t, std::uint8_t>, Answers<std::uint8_t>> register_answers_;
    std::map<std::uint16_t, Answers<Bios_Answer>> bios_answers_;
    std::map<std::uint32_t, std::uint8_t> rom_;
    std::map<std::uint32_t, Answers<std::uint8_t>> screen_answers_;
    std::map<std::uint16_t, std::uint8_t> last_written_;
    std::int64_t clock_ = 1000;
};

} // namespace orv::testing
