#include "texture/png_reader.h"

#include "core/fatal_error.h"
#include "core/file_errors.h"
#include "core/library_path.h"

#include <png.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace orv {

namespace {

constexpr std::size_t SIGNATURE_SIZE = 8;

struct File_Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// What libpng's callbacks leave for the reader. A long jump passes over the
// frames that write it, so it is plain data: no member has a destructor.
struct Png_Input {
    std::FILE* file = nullptr;
    bool ended = false; // the file ended before libpng had all it needed
    int read_errno = 0; // a read failed, with this reason
    char message[200] = "";
    char warning[200] = ""; // the last warning, which may say why
};

void read_input(png_structp png, png_bytep data, std::size_t size) {
    Png_Input& in = *static_cast<Png_Input*>(png_get_io_ptr(png));
    if (std::fread(data, 1, size, in.file) == size) return;
    if (std::ferror(in.file))
        in.read_errno = errno != 0 ? errno : EIO;
    else
        in.ended = true;
    png_error(png, "the file ends early");
}

// libpng ends every error with a long jump back to the setjmp of the call
// that made it; its words are kept for the message.
[[noreturn]] void stop_on_error(png_structp png, png_const_charp message) {
    Png_Input& in = *static_cast<Png_Input*>(png_get_error_ptr(png));
    std::snprintf(in.message, sizeof in.message, "%s", message ? message : "");
    png_longjmp(png, 1);
}

// Nothing is printed; a warning that comes before an error may explain it.
void keep_warning(png_structp png, png_const_charp message) {
    Png_Input& in = *static_cast<Png_Input*>(png_get_error_ptr(png));
    std::snprintf(in.warning, sizeof in.warning, "%s", message ? message : "");
}

// Every call into libpng that can fail is made from one of these. Their
// frames, and the callbacks above, hold nothing with a destructor, so the
// long jump of an error skips none; the caller turns false into a message.
bool read_header(png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png))) return false;
    // Sizes are judged here by the memory they need, not by libpng's limits.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    // A damaged chunk is refused, whether the picture needs it or not.
    png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    // Only the chunks that make the picture are read (IHDR, PLTE, tRNS,
    // IDAT, IEND); the others are passed over after their CRC is checked.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(png, info);
    return true;
}

// Index bytes for a palette picture, 8-bit samples for a grey one, and the
// one transparent colour of grey and RGB pictures as an alpha channel.
bool start_rows(png_structp png, png_infop info, bool palette, bool grey_below_8, bool transparent_colour) {
    if (setjmp(png_jmpbuf(png))) return false;
    if (palette) png_set_packing(png);
    if (grey_below_8) png_set_expand_gray_1_2_4_to_8(png);
    if (transparent_colour) png_set_tRNS_to_alpha(png);
    png_read_update_info(png, info);
    return true;
}

bool read_row(png_structp png, png_bytep row) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_row(png, row, nullptr);
    return true;
}

// The chunks after the picture data, to the end of the file: the CRC of the
// last image data chunk and the end of the compressed stream are checked here.
bool read_end(png_structp png) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_end(png, nullptr);
    return true;
}

// libpng's read and info structures, freed whatever ends the read.
class Png_Read_Struct {
  public:
    explicit Png_Read_Struct(Png_Input& input)
        : png_(png_create_read_struct(PNG_LIBPNG_VER_STRING, &input, stop_on_error, keep_warning)),
          info_(png_ ? png_create_info_struct(png_) : nullptr) {
        if (png_) png_set_read_fn(png_, &input, read_input);
    }
    ~Png_Read_Struct() { png_destroy_read_struct(&png_, &info_, nullptr); }
    Png_Read_Struct(const Png_Read_Struct&) = delete;
    Png_Read_Struct& operator=(const Png_Read_Struct&) = delete;

    bool ready() const { return png_ && info_; }
    png_structp png() const { return png_; }
    png_infop info() const { return info_; }

  private:
    png_structp png_;
    png_infop info_;
};

[[noreturn]] void premature_end(const std::string& name) {
    throw Fatal_Error("Premature End Of File reading PNG image\n" +
                      file_reason(name, "the file ends before its picture does"));
}

[[noreturn]] void invalid(const std::string& name, const std::string& why) {
    throw Fatal_Error("Invalid PNG file\n" + file_reason(name, why));
}

[[noreturn]] void too_large(const std::string& name) {
    throw Fatal_Error(format_text("Cannot allocate memory for picture: %s\n", name.c_str()));
}

// The message for a call into libpng that failed.
[[noreturn]] void refuse(const Png_Input& in, const std::string& name, bool in_picture_data) {
    if (in.read_errno != 0) throw read_error("PNG", name, in.read_errno);
    if (in.ended) premature_end(name);
    const std::string text = in.message;
    // libpng's own allocations, and zlib's, are bounded by the picture's
    // size; should they still fail, the picture is what cannot be held.
    if (text == "Out of memory" || text.ends_with("insufficient memory")) too_large(name);
    // libpng names the chunk before its complaint: "IDAT: CRC error".
    const std::string crc = ": CRC error";
    if (text.size() == 4 + crc.size() && text.compare(4, crc.size(), crc) == 0)
        invalid(name, "its " + text.substr(0, 4) + " chunk fails its CRC check");
    if (in_picture_data) invalid(name, "its picture data is damaged (" + text + ")");
    // A header libpng refuses is explained by the warning before it.
    const std::string warning = in.warning;
    if (text == "Invalid IHDR data" && !warning.empty()) invalid(name, text + " (" + warning + ")");
    invalid(name, text);
}

// A 16-bit sample, most significant byte first, rounded to 8 bits:
// round(v * 255 / 65535) is (v + 128) / 257, as no v lies halfway.
inline unsigned char eight_bits(const unsigned char* at) {
    const unsigned v = static_cast<unsigned>(at[0]) << 8 | at[1];
    return static_cast<unsigned char>((v + 128) / 257);
}

// Where one row of libpng's output goes: picture row y, columns x0, x0 +
// step, ... (count of them).
struct Row_Place {
    int y;
    int x0;
    int step;
    int count;
};

// Stores count pixels of CHANNELS samples each (grey, grey and alpha, RGB or
// RGBA), each sample BYTES wide, into the planes from column 0 of each on,
// step columns apart. The file's alpha (255 opaque) becomes the picture's
// (255 clear). The planes and the row never overlap, which lets the
// compiler keep the pixels in registers.
template <int CHANNELS, int BYTES, bool UNIT_STEP>
void store_run(const unsigned char* __restrict row, int count, std::size_t step, unsigned char* __restrict red,
               unsigned char* __restrict green, unsigned char* __restrict blue,
               unsigned char* __restrict clear) {
    constexpr bool grey = CHANNELS <= 2;
    constexpr bool alpha = CHANNELS == 2 || CHANNELS == 4;
    if constexpr (UNIT_STEP) step = 1;
    auto sample = [](const unsigned char* p, int channel) -> unsigned char {
        if constexpr (BYTES == 1)
            return p[channel];
        else
            return eight_bits(p + 2 * channel);
    };
    for (int i = 0; i < count; ++i, row += CHANNELS * BYTES) {
        const std::size_t x = i * step;
        if constexpr (grey) {
            red[x] = green[x] = blue[x] = sample(row, 0);
        } else {
            red[x] = sample(row, 0);
            green[x] = sample(row, 1);
            blue[x] = sample(row, 2);
        }
        if constexpr (alpha) clear[x] = static_cast<unsigned char>(255 - sample(row, CHANNELS - 1));
    }
}

template <int CHANNELS, int BYTES>
void store_colours(Picture& picture, const unsigned char* row, Row_Place at) {
    unsigned char* red = &picture.component(at.y, 0, at.x0);
    unsigned char* green = &picture.component(at.y, 1, at.x0);
    unsigned char* blue = &picture.component(at.y, 2, at.x0);
    unsigned char* clear = picture.has_alpha() ? &picture.component(at.y, Picture::ALPHA_PLANE, at.x0) : nullptr;
    if (at.step == 1)
        store_run<CHANNELS, BYTES, true>(row, at.count, 1, red, green, blue, clear);
    else
        store_run<CHANNELS, BYTES, false>(row, at.count, static_cast<std::size_t>(at.step), red, green, blue, clear);
}

using Row_Store = void (*)(Picture&, const unsigned char*, Row_Place);

Row_Store colour_store(int channels, int bytes) {
    static const Row_Store stores[4][2] = {
        {store_colours<1, 1>, store_colours<1, 2>},
        {store_colours<2, 1>, store_colours<2, 2>},
        {store_colours<3, 1>, store_colours<3, 2>},
        {store_colours<4, 1>, store_colours<4, 2>},
    };
    return stores[channels - 1][bytes - 1];
}

void store_indices(Picture& picture, const unsigned char* row, Row_Place at, const std::string& name) {
    unsigned char* indices = &picture.index(at.y, 0);
    for (int i = 0, x = at.x0; i < at.count; ++i, x += at.step) {
        const int index = row[i];
        if (index >= picture.palette_size)
            throw Fatal_Error("Error - PNG Image Map Colour out of range\n" +
                              file_reason(name, format_text("a pixel has colour %d of a palette of %d",
                                                            index, picture.palette_size)));
        indices[x] = static_cast<unsigned char>(index);
    }
}

// The seven passes of an interlaced picture: first row and column, and the
// steps between the rows and between the columns of the pass.
struct Pass {
    int row, column, row_step, column_step;
};
constexpr Pass ADAM7[7] = {{0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
                           {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}};
constexpr Pass WHOLE[1] = {{0, 0, 1, 1}};

int pass_count(int size, int start, int step) { return size > start ? (size - start + step - 1) / step : 0; }

} // namespace

void read_png_image(Picture& picture, const std::string& name) {
    std::unique_ptr<std::FILE, File_Closer> file(open_on_library_path(name, "rb"));
    if (!file) throw Fatal_Error(format_text("Cannot open PNG file %s\n", name.c_str()));

    // The signature; a file that stops inside it may still be a PNG cut short.
    unsigned char signature[SIGNATURE_SIZE];
    const std::size_t got = std::fread(signature, 1, SIGNATURE_SIZE, file.get());
    if (got < SIGNATURE_SIZE && std::ferror(file.get())) throw read_error("PNG", name, errno);
    if (got > 0 && png_sig_cmp(signature, 0, got) != 0)
        invalid(name, "it does not begin with the PNG signature");
    if (got < SIGNATURE_SIZE) premature_end(name);

    Png_Input input;
    input.file = file.get();
    Png_Read_Struct reader(input);
    if (!reader.ready()) too_large(name);
    png_structp png = reader.png();
    png_infop info = reader.info();
    png_set_sig_bytes(png, static_cast<int>(SIGNATURE_SIZE));
    if (!read_header(png, info)) refuse(input, name, false);

    png_uint_32 width = 0, height = 0;
    int depth = 0, colour_type = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colour_type, &interlace, nullptr, nullptr);
    const bool palette = colour_type == PNG_COLOR_TYPE_PALETTE;
    const bool transparent_colour = !palette && png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    const bool alpha = (colour_type & PNG_COLOR_MASK_ALPHA) != 0 || transparent_colour;
    const bool grey = (colour_type & PNG_COLOR_MASK_COLOR) == 0;

    // What libpng hands over per pixel, and the memory it all takes: the
    // picture, and the row buffers of libpng (two) and of this reader.
    const int bytes = depth == 16 ? 2 : 1;
    const int channels = palette ? 1 : (grey ? 1 : 3) + (alpha ? 1 : 0);
    const int planes = palette ? 1 : alpha ? Picture::ALPHA_PLANE + 1 : 3;
    // (Each side is bounded first, so that no product overflows.)
    if (width > MAX_PICTURE_BYTES || height > MAX_PICTURE_BYTES) too_large(name);
    const std::uint64_t row_bytes = std::uint64_t{width} * static_cast<unsigned>(channels * bytes);
    const std::uint64_t needed = std::uint64_t{width} * height * static_cast<unsigned>(planes) + 3 * row_bytes;
    if (needed > MAX_PICTURE_BYTES) too_large(name);

    if (palette) {
        png_colorp colours = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &colours, &count);
        picture.palette.assign(static_cast<std::size_t>(count), Palette_Entry{});
        for (int i = 0; i < count; ++i) {
            Palette_Entry& e = picture.palette[static_cast<std::size_t>(i)];
            e.red = colours[i].red;
            e.green = colours[i].green;
            e.blue = colours[i].blue;
        }
        // The tRNS chunk gives the first entries an alpha (255 opaque); the
        // palette's alpha runs the other way.
        png_bytep alphas = nullptr;
        int alpha_count = 0;
        if (png_get_tRNS(png, info, &alphas, &alpha_count, nullptr) != 0 && alphas)
            for (int i = 0; i < alpha_count && i < count; ++i)
                picture.palette[static_cast<std::size_t>(i)].alpha = static_cast<std::uint16_t>(255 - alphas[i]);
        picture.palette_size = static_cast<std::int16_t>(count);
    } else {
        picture.palette_size = 0;
        picture.palette.clear();
    }
    if (!picture.allocate(static_cast<int>(width), static_cast<int>(height), !palette, alpha)) too_large(name);

    if (!start_rows(png, info, palette, grey && depth < 8, transparent_colour)) refuse(input, name, false);
    if (png_get_channels(png, info) != channels || png_get_bit_depth(png, info) != (palette ? 8 : 8 * bytes) ||
        png_get_rowbytes(png, info) != row_bytes)
        invalid(name, "its pixels come out in a form this reader does not know");
    std::vector<unsigned char> row(static_cast<std::size_t>(row_bytes));
    const Row_Store store = palette ? nullptr : colour_store(channels, bytes);

    // An interlaced picture comes as seven smaller pictures, each spread over
    // the whole; libpng passes over the passes that hold no pixel.
    const bool adam7 = interlace == PNG_INTERLACE_ADAM7;
    const int w = picture.width, h = picture.height;
    const Pass* const passes = adam7 ? ADAM7 : WHOLE;
    const int pass_total = adam7 ? 7 : 1;
    for (const Pass* pass = passes; pass < passes + pass_total; ++pass) {
        const int rows = pass_count(h, pass->row, pass->row_step);
        const int columns = pass_count(w, pass->column, pass->column_step);
        if (rows == 0 || columns == 0) continue;
        for (int r = 0; r < rows; ++r) {
            if (!read_row(png, row.data())) refuse(input, name, true);
            const Row_Place at{pass->row + r * pass->row_step, pass->column, pass->column_step, columns};
            if (palette)
                store_indices(picture, row.data(), at, name);
            else
                store(picture, row.data(), at);
        }
    }
    if (!read_end(png)) refuse(input, name, true);
}

} // namespace orv
