#include "output/png.h"

#include <png.h>
#include <zlib.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orv {

namespace {
// Pictures up to this size are kept whole on disk after every line.
constexpr std::uint64_t MAX_TAILED_PICTURE_BYTES = std::uint64_t{64} << 20;
} // namespace

namespace {

constexpr std::size_t BYTES_PER_PIXEL = 3;
constexpr std::size_t SIGNATURE_SIZE = 8;
constexpr std::size_t CHUNK_FRAME = 12; // length, type and CRC around the data
constexpr std::size_t IHDR_SIZE = 13;
// Image data goes out in chunks of at most this many bytes; a flush writes
// the rest as a shorter chunk.
constexpr std::size_t IDAT_SIZE = 8192;
constexpr std::size_t READ_BLOCK = 65536;
constexpr std::uint32_t ADLER_BASE = 65521;

// Private chunks; the letter cases say: ancillary, private, unsafe to copy
// into an edited picture. The place of a part picture's rows: the first line
// (signed) and the picture's height. Lines done: how many rows of an
// unfinished picture hold lines; the rows after them are black.
const png_byte PLACE_CHUNK[5] = "orPL";
const png_byte DONE_CHUNK[5] = "orDN";
const png_byte IDAT_CHUNK[5] = "IDAT";
const png_byte IEND_CHUNK[5] = "IEND";

void put32(unsigned char* at, std::uint32_t value) {
    at[0] = static_cast<unsigned char>(value >> 24);
    at[1] = static_cast<unsigned char>(value >> 16);
    at[2] = static_cast<unsigned char>(value >> 8);
    at[3] = static_cast<unsigned char>(value);
}

std::uint32_t get32(const unsigned char* at) {
    return static_cast<std::uint32_t>(at[0]) << 24 | static_cast<std::uint32_t>(at[1]) << 16 |
           static_cast<std::uint32_t>(at[2]) << 8 | at[3];
}

// libpng errors end in a long jump back to the setjmp of the call that made
// them. Messages are not printed: the caller reports the failure.
[[noreturn]] void stop_on_error(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void ignore_warning(png_structp, png_const_charp) {}

// Every call into libpng that can fail goes through one of these functions.
// Their frames, and the callbacks libpng makes, hold nothing with a
// destructor, so a long jump skips no destructor.
bool write_header_chunks(png_structp png, png_infop info, const Png_File::Layout& layout,
                         const unsigned char* place, std::size_t place_size) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_IHDR(png, info, static_cast<png_uint_32>(layout.width),
                 static_cast<png_uint_32>(layout.rows), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (place) png_write_chunk(png, PLACE_CHUNK, place, place_size);
    return true;
}

bool write_chunk(png_structp png, const png_byte* type, const unsigned char* data,
                 std::size_t size) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_chunk(png, type, data, size);
    return true;
}

bool read_header(png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_read_info(png, info);
    return true;
}

bool read_one_row(png_structp png, unsigned char* row) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_row(png, row, nullptr);
    return true;
}

// libpng formats the chunks into memory; the writer puts them in the file.
void collect_bytes(png_structp png, png_bytep data, std::size_t size) {
    auto& out = *static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
    out.insert(out.end(), data, data + size);
}

void flush_nothing(png_structp) {}

int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// Filters one row for compression: of the five PNG filters the one whose
// bytes, taken as signed, have the least sum of magnitudes is kept, the
// earlier filter on a tie. It depends only on this row and the one above, so
// a file written anew gets the same bytes.
void filter_row(const unsigned char* row, const unsigned char* above, std::size_t size,
                std::vector<unsigned char>& out, std::vector<unsigned char>& trial) {
    out.resize(size + 1);
    trial.resize(size + 1);
    long best = -1;
    for (int type = 0; type < 5; ++type) {
        trial[0] = static_cast<unsigned char>(type);
        long sum = 0;
        for (std::size_t i = 0; i < size; ++i) {
            const int a = i >= BYTES_PER_PIXEL ? row[i - BYTES_PER_PIXEL] : 0;
            const int b = above[i];
            const int c = i >= BYTES_PER_PIXEL ? above[i - BYTES_PER_PIXEL] : 0;
            int predicted = 0;
            switch (type) {
            case 1:
                predicted = a;
                break;
            case 2:
                predicted = b;
                break;
            case 3:
                predicted = (a + b) / 2;
                break;
            case 4:
                predicted = paeth(a, b, c);
                break;
            default:
                break;
            }
            const unsigned char byte = static_cast<unsigned char>(row[i] - predicted);
            trial[i + 1] = byte;
            sum += byte < 128 ? byte : 256 - byte;
        }
        if (best < 0 || sum < best) {
            best = sum;
            out.swap(trial);
        }
    }
}

// Bits of a deflate stream, least significant bit first.
class Bit_Writer {
  public:
    explicit Bit_Writer(std::vector<unsigned char>& out) : out_(out) {}

    void put(std::uint32_t value, int count) {
        bits_ |= value << count_;
        count_ += count;
        while (count_ >= 8) {
            out_.push_back(static_cast<unsigned char>(bits_));
            bits_ >>= 8;
            count_ -= 8;
        }
    }
    // A Huffman code goes most significant bit first.
    void put_code(std::uint32_t code, int length) {
        for (int bit = length - 1; bit >= 0; --bit)
            put((code >> bit) & 1, 1);
    }
    void put_zero_bits(std::uint64_t count) {
        const std::uint64_t total = count_ + count;
        if (total < 8) {
            count_ = static_cast<int>(total);
            return;
        }
        out_.push_back(static_cast<unsigned char>(bits_));
        out_.insert(out_.end(), static_cast<std::size_t>(total / 8 - 1), 0);
        bits_ = 0;
        count_ = static_cast<int>(total % 8);
    }
    void end() {
        if (count_ > 0) out_.push_back(static_cast<unsigned char>(bits_));
        bits_ = 0;
        count_ = 0;
    }

  private:
    std::vector<unsigned char>& out_;
    std::uint32_t bits_ = 0;
    int count_ = 0;
};

// Appends the end of a zlib stream whose data so far is flushed to a byte
// boundary: one last deflate block holding count zero bytes, then the
// Adler-32 of all the stream's data, given the one of the data so far.
//
// The block has its own Huffman codes: length 258 gets a 1-bit code and
// distance 1 the only distance code, so each run of 258 zeros copied from the
// byte before costs two bits, both zero. The literal 0 and the end of the
// block get 2-bit codes.
void append_zero_block(std::vector<unsigned char>& out, std::uint64_t count, std::uint32_t adler) {
    Bit_Writer bits(out);
    bits.put(1, 1);         // the last block
    bits.put(2, 2);         // with codes of its own
    bits.put(286 - 257, 5); // literal and length codes 0 to 285
    bits.put(1 - 1, 5);     // one distance code
    bits.put(18 - 4, 4);    // code length codes in the first 18 places of their order
    // Lengths of the code length codes, in their order 16, 17, 18, 0, 8, 7,
    // 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1: symbol 18 (a run of zeros)
    // gets 1 bit, the lengths 2 and 1 get 2 bits each.
    static const int code_length_lengths[18] = {0, 0, 1, 0, 0, 0, 0, 0, 0,
                                                0, 0, 0, 0, 0, 0, 2, 0, 2};
    for (int length : code_length_lengths)
        bits.put(static_cast<std::uint32_t>(length), 3);
    // Their codes: 18 is 0, 1 is 10, 2 is 11.
    auto zeros = [&](int run) { // a run of 11 to 138 zero lengths
        bits.put_code(0, 1);
        bits.put(static_cast<std::uint32_t>(run - 11), 7);
    };
    bits.put_code(3, 2); // literal 0: length 2
    zeros(138);          // literals 1 to 255: unused
    zeros(117);
    bits.put_code(3, 2); // end of block: length 2
    zeros(28);           // lengths 3 to 257 (codes 257 to 284): unused
    bits.put_code(2, 2); // length 258 (code 285): length 1
    bits.put_code(2, 2); // distance 1: length 1
    // So the codes are: length 258 is 0, literal 0 is 10, end of block 11;
    // distance 1 is 0.

    // One literal zero, then copies of 258 zeros, then single zeros.
    constexpr std::uint32_t LITERAL_ZERO = 2, END_OF_BLOCK = 3;
    bits.put_code(LITERAL_ZERO, 2);
    const std::uint64_t rest = count - 1;
    bits.put_zero_bits(2 * (rest / 258));
    for (std::uint64_t i = 0; i < rest % 258; ++i)
        bits.put_code(LITERAL_ZERO, 2);
    bits.put_code(END_OF_BLOCK, 2);
    bits.end();

    // Zeros leave the first sum as it is and add it to the second per byte.
    const std::uint64_t a = adler & 0xFFFF, b = adler >> 16;
    const std::uint64_t sum = (b + (count % ADLER_BASE) * a) % ADLER_BASE;
    unsigned char check[4];
    put32(check, static_cast<std::uint32_t>(sum << 16 | a));
    out.insert(out.end(), check, check + 4);
}

// Reads the whole file from its descriptor, from the start.
bool load_file(File_Stream& stream, std::vector<unsigned char>& bytes) {
    if (!stream.seek(0)) return false;
    bytes.clear();
    for (bool more = true; more;) {
        const std::size_t old = bytes.size();
        bytes.resize(old + READ_BLOCK);
        const std::size_t got = stream.read(bytes.data() + old, READ_BLOCK);
        bytes.resize(old + got);
        more = got == READ_BLOCK;
    }
    return true;
}

} // namespace

// The state of a file being written. libpng writes the signature and the
// chunks; the image data is compressed here, because libpng keeps flushed
// data back until a whole chunk is full, and an aborted picture must hold
// every line written.
struct Png_Writer {
    png_structp png = nullptr;
    png_infop info = nullptr;
    z_stream zip{};
    bool zip_open = false;
    Png_File::Layout layout;
    bool flush_rows = false; // without a buffer: every row's data flushed
    std::int32_t rows_written = 0;
    std::vector<unsigned char> above;    // the row written last, unfiltered
    std::vector<unsigned char> filtered; // filter type and bytes of a row
    std::vector<unsigned char> trial;
    std::vector<unsigned char> pending; // compressed data not yet in a chunk
    std::vector<unsigned char> out;     // chunks not yet in the file
    std::vector<unsigned char> tail_data;

    File_Stream* file = nullptr; // the file written, owned by the Png_File
    bool small = false;        // the black rows of the rest are cheap to write
    bool keeps_tail = false;   // the file is made whole after every line
    bool tail_on_disk = false; // it ends in black rows after data_end
    bool failed = false;
    off_t data_end = 0; // the end of the lines written
    off_t file_end = 0;

    explicit Png_Writer(const Png_File::Layout& picture, bool unbuffered)
        : png(png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, stop_on_error,
                                      ignore_warning)),
          info(png ? png_create_info_struct(png) : nullptr), layout(picture),
          flush_rows(unbuffered),
          above(static_cast<std::size_t>(picture.width) * BYTES_PER_PIXEL, 0) {
        // The black rows that end an unfinished picture cost about a byte per
        // kilobyte of picture; a huge picture is ended only when it is done.
        small = static_cast<std::uint64_t>(picture.rows < 0 ? 0 : picture.rows) * (above.size() + 1) <=
                MAX_TAILED_PICTURE_BYTES;
        zip_open = deflateInit(&zip, Z_DEFAULT_COMPRESSION) == Z_OK;
        if (png) png_set_write_fn(png, &out, collect_bytes, flush_nothing);
    }
    ~Png_Writer() {
        if (zip_open) deflateEnd(&zip);
        png_destroy_write_struct(&png, &info);
    }
    Png_Writer(const Png_Writer&) = delete;
    Png_Writer& operator=(const Png_Writer&) = delete;

    bool ready() const { return png && info && zip_open; }
    bool finished() const { return rows_written == layout.rows; }

    bool write_header() {
        const bool whole_picture = layout.first_line == 0 && layout.rows == layout.picture_height;
        unsigned char place[8];
        put32(place, static_cast<std::uint32_t>(layout.first_line));
        put32(place + 4, static_cast<std::uint32_t>(layout.picture_height));
        return write_header_chunks(png, info, layout, whole_picture ? nullptr : place,
                                   sizeof place);
    }

    // Compresses bytes into pending; flush is Z_NO_FLUSH, Z_SYNC_FLUSH or Z_FINISH.
    bool compress(const unsigned char* bytes, std::size_t size, int flush) {
        constexpr std::size_t STEP = 16384;
        zip.next_in = const_cast<Bytef*>(bytes);
        zip.avail_in = static_cast<uInt>(size);
        int result;
        do {
            const std::size_t old = pending.size();
            pending.resize(old + STEP);
            zip.next_out = pending.data() + old;
            zip.avail_out = STEP;
            result = deflate(&zip, flush);
            pending.resize(old + STEP - zip.avail_out);
            // Z_BUF_ERROR: a flush with nothing new to flush, which is no fault.
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) return false;
        } while (zip.avail_out == 0);
        return flush != Z_FINISH || result == Z_STREAM_END;
    }

    // Puts the compressed data into image data chunks: every full chunk, and
    // with all also the rest.
    bool chunk_pending(bool all) {
        std::size_t done = 0;
        while (pending.size() - done >= IDAT_SIZE || (all && done < pending.size())) {
            const std::size_t size = std::min(IDAT_SIZE, pending.size() - done);
            if (!write_chunk(png, IDAT_CHUNK, pending.data() + done, size)) return false;
            done += size;
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(done));
        return true;
    }

    // Filters and compresses one row. Without a buffer the compressed data
    // is flushed at the end of every row; after the last row it is finished.
    bool add_row(const unsigned char* row) {
        if (rows_written >= layout.rows) return false;
        const std::size_t size = above.size();
        filter_row(row, above.data(), size, filtered, trial);
        std::memcpy(above.data(), row, size);
        ++rows_written;
        const int flush = finished() ? Z_FINISH : flush_rows ? Z_SYNC_FLUSH : Z_NO_FLUSH;
        if (!compress(filtered.data(), filtered.size(), flush) ||
            !chunk_pending(flush != Z_NO_FLUSH))
            return false;
        return !finished() || write_chunk(png, IEND_CHUNK, nullptr, 0);
    }

    // Ends the picture after the rows written, which are flushed: black rows
    // for the rest, the count of rows written, the end chunk.
    bool add_tail() {
        tail_data.clear();
        // Before the first row the stream has not begun: it gets a header of
        // its own (32K window, no preset dictionary).
        if (rows_written == 0) tail_data.insert(tail_data.end(), {0x78, 0x01});
        const std::uint64_t row_size = above.size() + 1;
        append_zero_block(tail_data,
                          static_cast<std::uint64_t>(layout.rows - rows_written) * row_size,
                          static_cast<std::uint32_t>(zip.adler));
        unsigned char done[4];
        put32(done, static_cast<std::uint32_t>(rows_written));
        return write_chunk(png, IDAT_CHUNK, tail_data.data(), tail_data.size()) &&
               write_chunk(png, DONE_CHUNK, done, sizeof done) &&
               write_chunk(png, IEND_CHUNK, nullptr, 0);
    }

    // The file the chunks go to, from its start, with the buffer option b gives.
    void attach(File_Stream& stream, int buffer_size) {
        file = &stream;
        // Only a regular file can have its end written over. It takes each
        // line and the rows after it in a single write of its own, so that a
        // run killed at any moment leaves a whole picture.
        keeps_tail = small && flush_rows && stream.is_regular();
        stream.set_buffer(keeps_tail ? 0 : buffer_size);
    }

    // Writes the chunks made since the last time after the lines already in
    // the file, in place of the black rows that ended it. Without a buffer
    // they are flushed, and a regular file is made whole with black rows
    // again.
    bool write_out(bool end_unfinished = false) {
        const std::size_t data_size = out.size();
        if (!finished() && (keeps_tail || (end_unfinished && small)) && !add_tail()) failed = true;
        if (tail_on_disk && !file->seek(data_end)) failed = true;
        if (!out.empty() && !file->write(out.data(), out.size())) failed = true;
        if (flush_rows && !file->flush()) failed = true;
        if (failed && keeps_tail) {
            // Part of the new line and its black rows may have reached the
            // file (a full disk, a limit on its size). Black rows cut short
            // would read back as lines: the file ends after the lines
            // written before, where a continued run goes on.
            file->file().truncate(data_end);
            out.clear();
            return false;
        }
        const off_t end = data_end + static_cast<off_t>(out.size());
        if (tail_on_disk && end < file_end && !file->truncate(end)) failed = true;
        tail_on_disk = out.size() > data_size;
        data_end += static_cast<off_t>(data_size);
        file_end = end;
        out.clear();
        return !failed;
    }

    // Ends an unfinished picture with black rows after every row written,
    // if that is not done yet, and puts everything in the file.
    bool finish() {
        if (!file) return !failed;
        if (!finished() && !tail_on_disk) {
            const bool flushed =
                rows_written == 0 || (compress(nullptr, 0, Z_SYNC_FLUSH) && chunk_pending(true));
            if (!flushed || !write_out(true)) failed = true;
        }
        if (!file->flush()) failed = true;
        file = nullptr;
        return !failed;
    }
};

// Whether a chunk of the type may follow one of the type previous in a
// file this format writes.
namespace {

bool follows_as_written(const unsigned char* previous, const unsigned char* type,
                        bool previous_long) {
    auto is = [](const unsigned char* t, const char* name) {
        return t && std::memcmp(t, name, 4) == 0;
    };
    if (previous_long && !is(type, "orDN")) return false;
    if (is(type, "orPL")) return is(previous, "IHDR");
    if (is(type, "IDAT")) return is(previous, "IHDR") || is(previous, "orPL") || is(previous, "IDAT");
    if (is(type, "orDN")) return is(previous, "IDAT");
    if (is(type, "IEND")) return is(previous, "IDAT") || is(previous, "orDN");
    return false;
}

} // namespace

// The libpng state of a file being read, and the file itself, read whole.
struct Png_Reader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<unsigned char> bytes;
    std::size_t at = 0;
    std::int32_t rows_done = 0; // rows that hold lines
    bool cut_inside_chunk = false;
    bool ran_out = false; // libpng asked for bytes past the end
    bool stopped = false; // libpng failed: no more rows

    Png_Reader()
        : png(png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, stop_on_error,
                                     ignore_warning)),
          info(png ? png_create_info_struct(png) : nullptr) {}
    ~Png_Reader() { png_destroy_read_struct(&png, &info, nullptr); }
    Png_Reader(const Png_Reader&) = delete;
    Png_Reader& operator=(const Png_Reader&) = delete;

    // Where reading stopped: between chunks is a clean end, anything else
    // is inside a line.
    int end_result() const { return ran_out && !cut_inside_chunk ? 0 : -1; }

    static void read_bytes(png_structp png, png_bytep data, std::size_t size) {
        Png_Reader& reader = *static_cast<Png_Reader*>(png_get_io_ptr(png));
        if (reader.bytes.size() - reader.at < size) {
            reader.ran_out = true;
            png_error(png, "end of file");
        }
        std::memcpy(data, reader.bytes.data() + reader.at, size);
        reader.at += size;
    }

    // Walks the chunks: takes the layout from the header chunk and the place
    // chunk and the rows done from the lines-done chunk, and, when the file
    // ends inside a chunk, keeps the image data present in it as a whole
    // chunk (its CRC computed anew) so that libpng decodes every row that
    // reached the disk. False for a file whose header chunk is missing, cut
    // or not one this format writes: the chunks must come as this format
    // writes them (header, place, image data, lines done, end) and nothing
    // else, each image data chunk at most IDAT_SIZE long but the one of the
    // black rows that ends an unfinished picture.
    bool scan_chunks(Png_File::Layout& layout) {
        if (bytes.size() < SIGNATURE_SIZE || png_sig_cmp(bytes.data(), 0, SIGNATURE_SIZE) != 0)
            return false;
        bool have_header = false;
        layout.first_line = 0;
        std::int64_t picture_height = -1, done = -1;
        const unsigned char* previous = nullptr; // the type of the chunk before
        bool long_data = false; // the chunk before is image data longer than IDAT_SIZE
        std::size_t pos = SIGNATURE_SIZE;
        while (pos < bytes.size()) {
            const std::size_t left = bytes.size() - pos;
            if (left < 8) {
                bytes.resize(pos);
                cut_inside_chunk = true;
                break;
            }
            const std::uint32_t length = get32(&bytes[pos]);
            if (length > PNG_UINT_31_MAX) break; // damaged: libpng says where
            const unsigned char* type = &bytes[pos + 4];
            const unsigned char* data = type + 4;
            if (!have_header) {
                // The header chunk comes first and must be whole.
                if (std::memcmp(type, "IHDR", 4) != 0 || length != IHDR_SIZE ||
                    left < CHUNK_FRAME + IHDR_SIZE)
                    return false;
                const std::uint32_t width = get32(data), rows = get32(data + 4);
                if (width < 1 || width > PNG_UINT_31_MAX || rows < 1 || rows > PNG_UINT_31_MAX ||
                    data[8] != 8 || data[9] != PNG_COLOR_TYPE_RGB || data[10] != 0 ||
                    data[11] != 0 || data[12] != PNG_INTERLACE_NONE)
                    return false;
                layout.width = static_cast<std::int32_t>(width);
                layout.rows = static_cast<std::int32_t>(rows);
                have_header = true;
            } else if (!follows_as_written(previous, type, long_data)) {
                return false;
            }
            long_data = std::memcmp(type, IDAT_CHUNK, 4) == 0 && length > IDAT_SIZE;
            previous = type;
            if (left < CHUNK_FRAME + length) {
                // The file ends inside this chunk.
                cut_inside_chunk = true;
                const std::size_t present = std::min<std::size_t>(length, left - 8);
                if (std::memcmp(type, IDAT_CHUNK, 4) != 0 || present == 0) {
                    bytes.resize(pos);
                    break;
                }
                put32(&bytes[pos], static_cast<std::uint32_t>(present));
                uLong crc = crc32(0L, Z_NULL, 0);
                crc = crc32(crc, &bytes[pos + 4], static_cast<uInt>(4 + present));
                bytes.resize(pos + CHUNK_FRAME + present);
                put32(&bytes[pos + 8 + present], static_cast<std::uint32_t>(crc));
                break;
            }
            if (length == 8 && std::memcmp(type, PLACE_CHUNK, 4) == 0) {
                layout.first_line = static_cast<std::int32_t>(get32(data));
                picture_height = get32(data + 4);
            }
            if (length == 4 && std::memcmp(type, DONE_CHUNK, 4) == 0) done = get32(data);
            pos += CHUNK_FRAME + length;
            if (std::memcmp(type, IEND_CHUNK, 4) == 0) break;
        }
        if (!have_header) return false;
        if (picture_height < 0) picture_height = layout.rows;
        // The lines of a part picture lie inside the picture.
        if (picture_height > PNG_UINT_31_MAX || layout.first_line < 0 ||
            static_cast<std::int64_t>(layout.first_line) + layout.rows > picture_height)
            return false;
        layout.picture_height = static_cast<std::int32_t>(picture_height);
        rows_done = done < 0 ? layout.rows
                             : static_cast<std::int32_t>(std::min<std::int64_t>(done, layout.rows));
        return true;
    }
};

namespace {

const char* const NOT_OURS = "not a picture trace writes in the PNG format (8 bits a colour, RGB, "
                             "not interlaced, in the chunks trace writes)";
const char* const NO_LINES = "a PNG picture holds at least one line, and this run writes none";

// Whether bytes are the beginning of the file the writer would make for the
// picture, up to the end of its header chunks: all a file holds before its
// first line is finished.
bool is_header_prefix(const std::vector<unsigned char>& bytes, const Png_File::Layout& layout) {
    if (bytes.empty()) return true;
    if (layout.width < 1 || layout.rows < 1) return false;
    Png_Writer writer(layout, true);
    return writer.ready() && writer.write_header() && bytes.size() <= writer.out.size() &&
           std::equal(bytes.begin(), bytes.end(), writer.out.begin());
}

} // namespace

Png_File::Png_File(std::int32_t first_line, std::int32_t last_line) : first_line_(first_line) {
    last_line_ = last_line;
}

Png_File::~Png_File() = default;

// The rows of the picture this run writes: first_line up to last_line, or
// to the end of the picture. None when that is not a size a PNG can have.
Png_File::Layout Png_File::run_layout(std::int32_t width, std::int32_t height) const {
    const std::int64_t end = last_line_ == -1 ? height : last_line_;
    const std::int64_t rows = end - first_line_;
    return {width, rows >= 1 && rows <= PNG_UINT_31_MAX ? static_cast<std::int32_t>(rows) : 0,
            first_line_, height};
}

int Png_File::open(const std::string& name, std::int32_t& width, std::int32_t& height,
                   std::int32_t buffer_size, Output_Mode mode) {
    if (!begin_open(name, mode, buffer_size)) return 1;

    switch (mode) {
    case Output_Mode::read:
        replacement_.close();
        if (!stream_.open(name, Locked_File::Purpose::continue_run, buffer_size)) return failed(stream_);
        if (!start_reading(width, height)) {
            stream_.close();
            return failure_.empty() ? refuse(NOT_OURS) : 0;
        }
        width = width_ = layout_.width;
        height = height_ = layout_.picture_height;
        return 1;
    case Output_Mode::write:
        width_ = width;
        height_ = height;
        layout_ = run_layout(width, height);
        read_back_ = false;
        holds_no_line_ = false;
        cut_ = false;
        rows_read_back_.clear();
        rows_read_ = 0;
        // Refused before the file is touched.
        if (layout_.width < 1 || layout_.rows < 1) return refuse(NO_LINES);
        replacement_.close();
        if (!stream_.open(name, Locked_File::Purpose::write, buffer_size)) return failed(stream_);
        // The lock is held: now the file may be emptied.
        if (!stream_.truncate(0)) return failed(stream_);
        if (!start_writing()) return refuse("the PNG header cannot be made");
        writer_->attach(stream_, buffer_size_);
        // A write failure stays recorded and is reported with the first line.
        writer_->write_out();
        return 1;
    case Output_Mode::append:
        return start_appending();
    }
    return 1;
}

// Reads the file open in stream_ whole and takes its layout; a file that
// holds no line yet takes the layout of this run's picture of the size given.
// False for a file this format does not write (failure() empty) or one that
// cannot be read (failure() says why).
bool Png_File::start_reading(std::int32_t width, std::int32_t height) {
    writer_.reset();
    reader_ = std::make_unique<Png_Reader>();
    read_back_ = true;
    holds_no_line_ = false;
    cut_ = false;
    rows_read_back_.clear();
    rows_read_ = 0;
    Png_Reader& reader = *reader_;
    if (!reader.png || !reader.info) throw std::bad_alloc();
    if (!load_file(stream_, reader.bytes)) {
        failure_ = stream_.failure();
        return false;
    }
    const Layout run = run_layout(width, height);
    if (is_header_prefix(reader.bytes, run)) {
        layout_ = run;
        holds_no_line_ = true;
        reader.rows_done = 0;
        reader.stopped = true;
        return true;
    }
    if (!reader.scan_chunks(layout_)) return false;
    png_set_read_fn(reader.png, &reader, Png_Reader::read_bytes);
    // A file that ends before its image data holds no line yet.
    if (!read_header(reader.png, reader.info)) reader.stopped = true;
    return true;
}

// Decodes the next row to the end of rows_read_back_: 1, or the end result.
int Png_File::read_row() {
    if (!reader_ || rows_read_ >= reader_->rows_done) return 0;
    Png_Reader& reader = *reader_;
    if (reader.stopped) return reader.end_result();
    const std::size_t size = static_cast<std::size_t>(layout_.width) * BYTES_PER_PIXEL;
    const std::size_t start = static_cast<std::size_t>(rows_read_) * size;
    rows_read_back_.resize(start + size);
    if (!read_one_row(reader.png, rows_read_back_.data() + start)) {
        rows_read_back_.resize(start);
        reader.stopped = true;
        return reader.end_result();
    }
    ++rows_read_;
    return 1;
}

int Png_File::read_line(Colour* line, int& line_number) {
    const int result = read_row();
    if (result != 1) return result;
    const std::size_t size = static_cast<std::size_t>(layout_.width) * BYTES_PER_PIXEL;
    const unsigned char* row =
        rows_read_back_.data() + static_cast<std::size_t>(rows_read_ - 1) * size;
    for (std::int32_t x = 0; x < layout_.width; ++x) {
        line[x].red = row[3 * x] / 255.0;
        line[x].green = row[3 * x + 1] / 255.0;
        line[x].blue = row[3 * x + 2] / 255.0;
    }
    line_number = layout_.first_line + rows_read_ - 1;
    return 1;
}

// Makes the writer of the picture in layout_ and its header chunks.
bool Png_File::start_writing() {
    reader_.reset();
    writer_.reset();
    if (layout_.width < 1 || layout_.rows < 1) return false; // PNG has no empty picture
    writer_ = std::make_unique<Png_Writer>(layout_, buffer_size_ == 0);
    return writer_->ready() && writer_->write_header();
}

// Goes on after the rows read back. A PNG cannot be appended to: the file is
// written anew, from the header and the rows read back, which gives the bytes
// of an uninterrupted run made with the same buffer option. It is written
// beside the old file and takes its place only once it holds every row the
// old one held, on disk: at once without a buffer, where it is a whole
// picture after every line, at the end with one. So a continuation that
// fails (a full disk, a limit on file size) leaves the old file as it was.
int Png_File::start_appending() {
    if (!stream_.is_open()) {
        // Without the read on this record's descriptor: the file is opened
        // again, and read again unless this record read it.
        if (!stream_.open(name_, Locked_File::Purpose::continue_run, buffer_size_))
            return failed(stream_);
        if (!read_back_) {
            if (!start_reading(width_, height_)) {
                stream_.close();
                return failure_.empty() ? refuse(NOT_OURS) : 0;
            }
            width_ = layout_.width;
            height_ = layout_.picture_height;
            int result;
            while ((result = read_row()) == 1) {
            }
            cut_ = result == -1;
        }
    }
    // A continued run may go on beyond the lines the earlier run meant to
    // write; the picture then holds them too.
    const std::int64_t wanted =
        static_cast<std::int64_t>(std::min(last_line_, layout_.picture_height)) - layout_.first_line;
    if (last_line_ >= 0 && wanted > layout_.rows) layout_.rows = static_cast<std::int32_t>(wanted);

    if (holds_no_line_) {
        // Nothing to keep: the picture is written in place, from its start.
        if (layout_.width < 1 || layout_.rows < 1) return refuse(NO_LINES);
        if (!stream_.truncate(0) || !stream_.seek(0)) return failed(stream_);
        if (!start_writing()) return refuse("the PNG header cannot be made");
        writer_->attach(stream_, buffer_size_);
        writer_->write_out();
        return 1;
    }
    // A whole picture with nothing to add stays as it is.
    if (!cut_ && rows_read_ >= layout_.rows) return 1;

    if (!replacement_.file().open_beside(stream_.file())) return failed(replacement_);
    if (!start_writing()) {
        replacement_.close();
        return refuse("the PNG header cannot be made");
    }
    const std::size_t size = static_cast<std::size_t>(layout_.width) * BYTES_PER_PIXEL;
    for (std::int32_t row = 0; row < rows_read_; ++row)
        writer_->add_row(rows_read_back_.data() + static_cast<std::size_t>(row) * size);
    writer_->attach(replacement_, buffer_size_);
    if (!writer_->write_out() || (buffer_size_ == 0 && !replace_old_file())) {
        const int result = failed(replacement_);
        writer_.reset();
        replacement_.close();
        return result;
    }
    return 1;
}

// The file written anew takes the place of the old one, with its data on disk.
bool Png_File::replace_old_file() {
    return replacement_.flush() && replacement_.file().replace(stream_.file());
}

bool Png_File::write_line(const Colour* line, int /*line_number*/) {
    if (!writer_) {
        refuse("the picture holds no more lines");
        return false;
    }
    const std::size_t w = static_cast<std::size_t>(layout_.width);
    line_bytes_.resize(w * BYTES_PER_PIXEL);
    for (std::size_t x = 0; x < w; ++x) {
        line_bytes_[3 * x] = colour_byte(line[x].red);
        line_bytes_[3 * x + 1] = colour_byte(line[x].green);
        line_bytes_[3 * x + 2] = colour_byte(line[x].blue);
    }
    if (!writer_->add_row(line_bytes_.data())) {
        writer_->failed = true;
        refuse("the picture holds no more lines");
        return false;
    }
    if (writer_->write_out()) return true;
    failed(replacement_.is_open() ? replacement_ : stream_);
    return false;
}

// The partly written row is not among the rows read back; the file written
// anew leaves it out.
bool Png_File::cut_partial_line() {
    cut_ = true;
    return true;
}

bool Png_File::close() {
    bool closed = true;
    File_Stream& written = replacement_.is_open() ? replacement_ : stream_;
    if (writer_) {
        closed = writer_->finish();
        writer_.reset();
        // A picture written anew with a buffer takes the old one's place now
        // that it is complete; one that failed is removed.
        if (closed && replacement_.file().awaits_replace()) closed = replace_old_file();
    }
    reader_.reset();
    if (!closed) failed(written);
    if (!replacement_.close() && closed) closed = failed(replacement_) != 0;
    if (!stream_.close() && closed) closed = failed(stream_) != 0;
    return closed;
}

} // namespace orv
