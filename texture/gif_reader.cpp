#include "texture/gif_reader.h"

#include "core/fatal_error.h"
#include "core/file_errors.h"
#include "core/library_path.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

namespace orv {

namespace {

struct File_Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

constexpr int EXTENSION_INTRODUCER = 0x21;
constexpr int IMAGE_SEPARATOR = 0x2C;
constexpr int TABLE_PRESENT = 0x80;
constexpr int INTERLACED = 0x40;

// Codes are at most 12 bits wide, so the string table has 4096 entries and
// no string is longer than the table.
constexpr int MAX_CODE_SIZE = 12;
constexpr int TABLE_SIZE = 1 << MAX_CODE_SIZE;

// Status of decode_lzw for a minimum code size outside 2..9.
constexpr int BAD_CODE_SIZE = -20;
// Status of decode_lzw for a string whose prefixes run in a circle.
constexpr int ENDLESS_STRING = -21;
// What next_code gives when the data's terminating sub-block arrives first.
constexpr int DATA_END = -1;

class Gif_Reader {
  public:
    Gif_Reader(std::FILE* file, const std::string& name, Picture& picture)
        : file_(file), name_(name), picture_(picture) {}

    void read();

  private:
    int read_byte();
    std::vector<Palette_Entry> read_colour_table(int flags);
    void read_image();
    int decode_lzw();
    int next_code();
    void refill_block();
    void put_pixel(std::uint8_t pixel);
    void store_gif_line(int count);

    std::FILE* file_;
    const std::string& name_;
    Picture& picture_;
    std::vector<Palette_Entry> global_table_;

    // Bit reader over the data sub-blocks.
    std::uint8_t block_[255] = {};
    int block_position_ = 0;
    int bytes_left_ = 0;
    int bits_left_ = 0;
    unsigned current_byte_ = 0;
    int code_size_ = 0;
    bool data_ended_ = false;

    // One picture row as it is decoded, and where each decoded row goes.
    std::vector<std::uint8_t> line_;
    int line_count_ = 0;
    int row_counter_ = 0;
    std::vector<int> row_order_;
    // Codes met beyond the next free entry; they are decoded all the same.
    int bad_code_count_ = 0;
};

int Gif_Reader::read_byte() {
    const int byte = std::getc(file_);
    if (byte != EOF) return byte;
    if (std::ferror(file_)) throw read_error("GIF", name_, errno);
    throw Fatal_Error("Premature End Of File reading GIF image\n" +
                      file_reason(name_, "the file ends before its picture does"));
}

// A table of 2^((flags AND 7) + 1) red, green, blue triples.
std::vector<Palette_Entry> Gif_Reader::read_colour_table(int flags) {
    std::vector<Palette_Entry> table(std::size_t{1} << ((flags & 7) + 1));
    for (Palette_Entry& entry : table) {
        entry.red = static_cast<std::uint16_t>(read_byte());
        entry.green = static_cast<std::uint16_t>(read_byte());
        entry.blue = static_cast<std::uint16_t>(read_byte());
        entry.alpha = 0;
    }
    return table;
}

void Gif_Reader::read() {
    const std::string& name = name_;
    // Signature "GIF", two version digits and a letter, then the screen.
    std::uint8_t header[13];
    for (std::uint8_t& byte : header) byte = static_cast<std::uint8_t>(read_byte());
    const bool digits = header[3] >= '0' && header[3] <= '9' && header[4] >= '0' && header[4] <= '9';
    if (header[0] != 'G' || header[1] != 'I' || header[2] != 'F' || !digits || header[5] < 'A' ||
        header[5] > 'z')
        throw Fatal_Error(format_text("Invalid GIF file format: %s\n", name.c_str()));

    // The global colour table; a file without one is refused even when its
    // image brings its own.
    const int screen_flags = header[10];
    if (!(screen_flags & TABLE_PRESENT))
        throw Fatal_Error(format_text("Invalid GIF file format: %s\n", name.c_str()));
    global_table_ = read_colour_table(screen_flags);

    // Blocks up to the first image; only that image is read.
    for (;;) {
        const int introducer = read_byte();
        if (introducer == EXTENSION_INTRODUCER) {
            read_byte(); // label
            for (int count = read_byte(); count != 0; count = read_byte())
                for (int i = 0; i < count; ++i) read_byte();
        } else if (introducer == IMAGE_SEPARATOR) {
            read_image();
            return;
        } else {
            return; // the trailer (0x3B), or anything that is not a block
        }
    }
}

void Gif_Reader::read_image() {
    // Descriptor: left and top (unused), width, height, flags.
    std::uint8_t descriptor[9];
    for (std::uint8_t& byte : descriptor) byte = static_cast<std::uint8_t>(read_byte());
    const int width = descriptor[4] | (descriptor[5] << 8);
    const int height = descriptor[6] | (descriptor[7] << 8);
    const int flags = descriptor[8];

    // The image's own colour table, which follows the descriptor, replaces
    // the global one for this image.
    std::vector<Palette_Entry> table =
        flags & TABLE_PRESENT ? read_colour_table(flags) : std::move(global_table_);

    picture_.palette_size = static_cast<std::int16_t>(table.size());
    picture_.palette = std::move(table);
    if (!picture_.allocate(width, height, false))
        throw Fatal_Error("Cannot allocate memory for picture\n");

    try {
        line_.assign(static_cast<std::size_t>(width), 0);
    } catch (const std::bad_alloc&) {
        throw Fatal_Error("Cannot allocate space for GIF decoder line\n");
    }

    // The picture row of each decoded row: in order, or in the four passes of
    // an interlaced image (every 8th row from 0, every 8th from 4, every 4th
    // from 2, every 2nd from 1).
    row_order_.clear();
    row_order_.reserve(static_cast<std::size_t>(height));
    if (flags & INTERLACED) {
        static const int starts[4] = {0, 4, 2, 1};
        static const int steps[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int row = starts[pass]; row < height; row += steps[pass]) row_order_.push_back(row);
    } else {
        for (int row = 0; row < height; ++row) row_order_.push_back(row);
    }

    row_counter_ = 0;
    decode_lzw(); // a damaged stream leaves its unfilled rows at colour 0
}

void Gif_Reader::store_gif_line(int count) {
    const int counter = row_counter_++;
    for (int column = 0; column < count; ++column)
        if (line_[column] >= picture_.palette_size)
            throw Fatal_Error("Error - GIF Image Map Colour out of range\n");
    // Rows beyond the picture's height are checked but not kept.
    if (counter >= static_cast<int>(row_order_.size())) return;
    const int row = row_order_[counter];
    for (int column = 0; column < count; ++column) picture_.index(row, column) = line_[column];
}

void Gif_Reader::put_pixel(std::uint8_t pixel) {
    // A picture of no columns has no rows to fill.
    if (line_.empty()) return;
    line_[line_.size() - line_count_] = pixel;
    if (--line_count_ == 0) {
        store_gif_line(static_cast<int>(line_.size()));
        line_count_ = static_cast<int>(line_.size());
    }
}

// Starts the next data sub-block. A zero count is the terminator: the data
// ends there, with or without an end code.
void Gif_Reader::refill_block() {
    bytes_left_ = read_byte();
    if (bytes_left_ == 0) {
        data_ended_ = true;
        return;
    }
    for (int i = 0; i < bytes_left_; ++i) block_[i] = static_cast<std::uint8_t>(read_byte());
    block_position_ = 0;
}

// The next code, packed least significant bit first across bytes and
// sub-blocks; DATA_END once the terminating sub-block has been read.
int Gif_Reader::next_code() {
    if (data_ended_) return DATA_END;
    if (bits_left_ == 0) {
        if (bytes_left_ <= 0) {
            refill_block();
            if (data_ended_) return DATA_END;
        }
        current_byte_ = block_[block_position_++];
        bits_left_ = 8;
        --bytes_left_;
    }
    unsigned value = current_byte_ >> (8 - bits_left_);
    while (code_size_ > bits_left_) {
        if (bytes_left_ <= 0) {
            refill_block();
            if (data_ended_) return DATA_END;
        }
        current_byte_ = block_[block_position_++];
        value |= current_byte_ << bits_left_;
        bits_left_ += 8;
        --bytes_left_;
    }
    bits_left_ -= code_size_;
    return static_cast<int>(value & ((1u << code_size_) - 1));
}

int Gif_Reader::decode_lzw() {
    const int size = read_byte();
    if (size < 2 || size > 9) return BAD_CODE_SIZE;

    const int clear_code = 1 << size;
    const int end_code = clear_code + 1;
    const int first_free = clear_code + 2;
    code_size_ = size + 1;
    int top_slot = 1 << code_size_;
    int next_slot = first_free;
    bits_left_ = 0;
    bytes_left_ = 0;
    data_ended_ = false;

    // The string table, and the characters of one code gathered last first.
    std::vector<std::uint8_t> stack(TABLE_SIZE), suffix(TABLE_SIZE);
    std::vector<std::int16_t> prefix(TABLE_SIZE);
    int depth = 0;

    line_count_ = static_cast<int>(line_.size());
    int old_code = 0, first_character = 0;
    bad_code_count_ = 0;

    for (;;) {
        int c = next_code();
        if (c == end_code || c == DATA_END) break;

        if (c == clear_code) {
            // Back to the first code width and an empty table; the first code
            // after it is a character of its own.
            code_size_ = size + 1;
            next_slot = first_free;
            top_slot = 1 << code_size_;
            do c = next_code();
            while (c == clear_code);
            if (c == end_code || c == DATA_END) break;
            if (c >= next_slot) c = 0;
            old_code = first_character = c;
            put_pixel(static_cast<std::uint8_t>(c));
            continue;
        }

        // A code not yet in the table stands for the previous string and its
        // own first character; above the next slot it is counted as bad.
        int code = c;
        if (code >= next_slot) {
            if (code > next_slot) ++bad_code_count_;
            code = old_code;
            stack[depth++] = static_cast<std::uint8_t>(first_character);
        }
        // Walk the string back to its first character; a walk longer than the
        // table goes in a circle, and the data is given up.
        while (code >= first_free) {
            if (depth == TABLE_SIZE) return ENDLESS_STRING;
            stack[depth++] = suffix[code];
            code = prefix[code];
        }
        if (depth == TABLE_SIZE) return ENDLESS_STRING;
        stack[depth++] = static_cast<std::uint8_t>(code);

        // A new entry: the previous string and this string's first character.
        if (next_slot < top_slot) {
            first_character = code;
            suffix[next_slot] = static_cast<std::uint8_t>(code);
            prefix[next_slot] = static_cast<std::int16_t>(old_code);
            ++next_slot;
            old_code = c;
        }
        // Codes widen when the table outgrows them, up to 12 bits.
        if (next_slot >= top_slot && code_size_ < MAX_CODE_SIZE) {
            top_slot <<= 1;
            ++code_size_;
        }

        while (depth > 0) put_pixel(stack[--depth]);
    }

    // A last row the data did not complete keeps colour 0 in its remaining
    // columns.
    if (line_count_ < static_cast<int>(line_.size()))
        store_gif_line(static_cast<int>(line_.size()) - line_count_);
    return 0;
}

} // namespace

void read_gif_image(Picture& picture, const std::string& name) {
    std::unique_ptr<std::FILE, File_Closer> file(open_on_library_path(name, "rb"));
    if (!file) throw Fatal_Error(format_text("Cannot open GIF file %s\n", name.c_str()));
    Gif_Reader(file.get(), name, picture).read();
}

} // namespace orv
