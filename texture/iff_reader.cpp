#include "texture/iff_reader.h"

#include "core/fatal_error.h"
#include "core/file_errors.h"
#include "core/library_path.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace orv {

namespace {

constexpr const char* INVALID_FILE = "Invalid IFF file\n";

constexpr std::uint32_t BMHD_SIZE = 20;
constexpr std::uint32_t CAMG_SIZE = 4;
constexpr std::uint32_t CAMG_HAM = 0x800;
constexpr int MASK_PLANE = 1;                // masking code of a mask plane after the colour planes
constexpr int HAM_PLANES = 6;                // 4 bits of colour under 2 bits of mode
constexpr std::size_t HAM_BASE_COLOURS = 16; // the colours a HAM pixel of mode 0 names
constexpr int TRUE_COLOUR_PLANES = 24;
constexpr std::size_t MAX_COLOURS = 256; // an index byte names no more

struct File_Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The first line of a refusal, then the file's name and why.
[[noreturn]] void invalid(const std::string& name, const std::string& why) {
    throw Fatal_Error(INVALID_FILE + file_reason(name, why));
}

// The bytes of the file in order; meeting the end of the file anywhere ends
// the run.
class Iff_Input {
  public:
    Iff_Input(std::FILE* file, const std::string& name) : file_(file), name_(name) {}

    unsigned byte() {
        const int c = std::getc(file_);
        if (c == EOF) ended();
        return static_cast<unsigned>(c);
    }
    std::uint32_t u16() {
        const std::uint32_t high = byte();
        return high << 8 | byte();
    }
    std::uint32_t u32() {
        const std::uint32_t high = u16();
        return high << 16 | u16();
    }
    void read(unsigned char* to, std::size_t count) {
        if (std::fread(to, 1, count, file_) != count) ended();
    }
    void skip(std::uint64_t count) {
        unsigned char scratch[4096];
        while (count > 0) {
            const std::size_t part =
                static_cast<std::size_t>(std::min<std::uint64_t>(count, sizeof scratch));
            read(scratch, part);
            count -= part;
        }
    }
    // Passes over the rest of a chunk of which used bytes were read; a chunk
    // of odd size is followed by a pad byte.
    void skip_rest(std::uint32_t size, std::uint32_t used) {
        skip(std::uint64_t{size} - used + (size & 1));
    }
    // A chunk identifier or form type: four characters.
    void id(char (&to)[5]) {
        read(reinterpret_cast<unsigned char*>(to), 4);
        to[4] = '\0';
    }

  private:
    [[noreturn]] void ended() {
        if (std::ferror(file_)) throw read_error("IFF", name_, errno);
        invalid(name_, "the file ends before its picture does");
    }

    std::FILE* file_;
    const std::string& name_;
};

struct Header {
    bool seen = false;
    int width = 0;
    int height = 0;
    int planes = 0;
    int masking = 0;
    int compression = 0;
};

[[noreturn]] void refuse(const std::string& why, const std::string& name) {
    throw Fatal_Error("IFF file " + name + " " + why + "\n");
}

// Fills one plane row of buf.size() bytes, plainly or by ByteRun1.
void read_plane_row(Iff_Input& in, bool compressed, std::vector<unsigned char>& buf,
                    const std::string& name) {
    const std::size_t length = buf.size();
    if (!compressed) {
        in.read(buf.data(), length);
        return;
    }
    std::size_t filled = 0;
    while (filled < length) {
        const unsigned n = in.byte();
        if (n == 128) continue; // no operation
        // 0..127 copies n + 1 bytes, 129..255 repeats one byte 257 - n times
        const std::size_t count = n < 128 ? n + 1 : 257 - n;
        if (count > length - filled) refuse("has a compressed run crossing the end of a row", name);
        if (n < 128)
            in.read(buf.data() + filled, count);
        else
            std::memset(buf.data() + filled, static_cast<int>(in.byte()), count);
        filled += count;
    }
}

} // namespace

void read_iff_image(Picture& picture, const std::string& name) {
    std::unique_ptr<std::FILE, File_Closer> file(open_on_library_path(name, "rb"));
    if (!file) throw Fatal_Error(format_text("Cannot open IFF file %s\n", name.c_str()));
    Iff_Input in(file.get(), name);

    Header header;
    std::vector<Palette_Entry> colours;
    bool ham = false;

    // Chunks up to the BODY, whose data follows directly.
    char id[5];
    for (;;) {
        in.id(id);
        const std::uint32_t size = in.u32();
        if (std::strcmp(id, "FORM") == 0) {
            char type[5];
            in.id(type);
            // The FORM's size is not needed: its chunks are read in turn.
            if (std::strcmp(type, "ILBM") != 0) invalid(name, "its FORM is not of type ILBM");
        } else if (std::strcmp(id, "BMHD") == 0) {
            if (size < BMHD_SIZE) refuse("has a BMHD chunk shorter than 20 bytes", name);
            header.seen = true;
            header.width = static_cast<int>(in.u16());
            header.height = static_cast<int>(in.u16());
            in.u32(); // x, y
            header.planes = static_cast<int>(in.byte());
            header.masking = static_cast<int>(in.byte());
            header.compression = static_cast<int>(in.byte());
            in.skip(9); // pad, transparent colour, aspect, page size
            in.skip_rest(size, BMHD_SIZE);
        } else if (std::strcmp(id, "CMAP") == 0) {
            // The colours of a palette picture, whichever chunk came first;
            // colours beyond 256 no index byte can name.
            const std::size_t count = std::min<std::size_t>(size / 3, MAX_COLOURS);
            colours.assign(count, Palette_Entry{});
            for (Palette_Entry& e : colours) {
                e.red = static_cast<std::uint16_t>(in.byte());
                e.green = static_cast<std::uint16_t>(in.byte());
                e.blue = static_cast<std::uint16_t>(in.byte());
            }
            in.skip_rest(size, static_cast<std::uint32_t>(3 * count));
        } else if (std::strcmp(id, "CAMG") == 0) {
            if (size < CAMG_SIZE) refuse("has a CAMG chunk shorter than 4 bytes", name);
            if (in.u32() & CAMG_HAM) ham = true;
            in.skip_rest(size, CAMG_SIZE);
        } else if (std::strcmp(id, "BODY") == 0) {
            break;
        } else {
            in.skip_rest(size, 0);
        }
    }

    // Bodies this reader cannot decode correctly are refused, not guessed at.
    if (!header.seen) refuse("has its BODY before a BMHD chunk", name);
    const int planes = header.planes;
    if (planes < 1 || planes > TRUE_COLOUR_PLANES)
        refuse(format_text("has %d bitplanes; 1 to 24 can be read", planes), name);
    if (ham && planes != HAM_PLANES)
        refuse(format_text("is a HAM picture of %d bitplanes; only 6 can be read", planes), name);
    if (ham && colours.size() < HAM_BASE_COLOURS)
        refuse("is a HAM picture whose CMAP has fewer than 16 colours", name);

    // A HAM or 24-bitplane picture, or one without colours, is true colour;
    // the colours of a 24-bitplane picture play no part.
    const bool deep = !ham && planes == TRUE_COLOUR_PLANES;
    const bool true_colour = ham || deep || colours.empty();
    const int width = header.width, height = header.height;

    // Each plane row is padded to a whole number of 16-bit words.
    const std::size_t row_bytes = 2 * ((static_cast<std::size_t>(width) + 15) / 16);
    std::vector<std::vector<unsigned char>> plane_rows;
    std::vector<unsigned char> mask_row;
    try {
        plane_rows.assign(static_cast<std::size_t>(planes), std::vector<unsigned char>(row_bytes));
        if (header.masking == MASK_PLANE) mask_row.resize(row_bytes);
    } catch (const std::bad_alloc&) {
        throw Fatal_Error("Cannot allocate memory for row bytes\n");
    }
    if (!picture.allocate(width, height, true_colour))
        throw Fatal_Error("Cannot allocate memory for picture\n");
    if (true_colour) {
        picture.palette_size = 0;
        picture.palette.clear();
    } else {
        picture.palette_size = static_cast<std::int16_t>(colours.size());
        picture.palette = colours;
    }

    // The previous colour of a HAM picture runs on from row to row.
    unsigned char previous[3] = {0, 0, 0};
    if (!colours.empty()) {
        previous[0] = static_cast<unsigned char>(colours[0].red);
        previous[1] = static_cast<unsigned char>(colours[0].green);
        previous[2] = static_cast<unsigned char>(colours[0].blue);
    }

    const bool compressed = header.compression != 0;
    for (int row = 0; row < height; ++row) {
        for (std::vector<unsigned char>& plane_row : plane_rows)
            read_plane_row(in, compressed, plane_row, name);
        // The mask plane only says which pixels are transparent.
        if (!mask_row.empty()) read_plane_row(in, compressed, mask_row, name);

        for (int x = 0; x < width; ++x) {
            // Gather the pixel's bits, plane 0 the least significant.
            const std::size_t at = static_cast<std::size_t>(x) / 8;
            const unsigned bit = 0x80u >> (x & 7);
            std::uint32_t value = 0;
            for (int p = planes - 1; p >= 0; --p)
                value = 2 * value + ((plane_rows[static_cast<std::size_t>(p)][at] & bit) ? 1 : 0);

            if (ham) {
                // The top two bits say which component the low four replace.
                const std::uint32_t mode = value >> 4, d = value & 15;
                switch (mode) {
                case 0: // a colour of the map
                    previous[0] = static_cast<unsigned char>(colours[value].red);
                    previous[1] = static_cast<unsigned char>(colours[value].green);
                    previous[2] = static_cast<unsigned char>(colours[value].blue);
                    break;
                case 1: // blue
                    previous[2] = static_cast<unsigned char>(17 * d);
                    break;
                case 2: // red
                    previous[0] = static_cast<unsigned char>(17 * d);
                    break;
                default: // green
                    previous[1] = static_cast<unsigned char>(17 * d);
                    break;
                }
                for (int c = 0; c < 3; ++c)
                    picture.component(row, c, x) = previous[c];
            } else if (deep) {
                // 24-bitplane files hold red in planes 0 to 7, green in 8 to
                // 15 and blue in 16 to 23, each lowest bit first.
                picture.component(row, 0, x) = static_cast<unsigned char>(value);
                picture.component(row, 1, x) = static_cast<unsigned char>(value >> 8);
                picture.component(row, 2, x) = static_cast<unsigned char>(value >> 16);
            } else {
                if (value >= static_cast<std::uint32_t>(picture.palette_size))
                    throw Fatal_Error("Error - IFF Image Map Colour out of range\n");
                picture.index(row, x) = static_cast<unsigned char>(value);
            }
        }
    }
}

} // namespace orv
