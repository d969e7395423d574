#pragma once

#include "output/file_stream.h"
#include "output/output_file.h"

#include <memory>
#include <vector>

namespace orv {

struct Png_Writer;
struct Png_Reader;

// PNG, 8 bits a colour, RGB, not interlaced. The file's rows are the lines the
// run writes, first_line to last_line - 1, so its height is their number.
// When that is not the whole picture, a private chunk records the first line
// and the picture's height, which a continued run takes from the file.
//
// Without a buffer each line is compressed and flushed on its own, and a
// regular file is a whole PNG after every line: the lines written, then
// black rows for the lines to come, ended by a chunk that counts the lines
// written. So an aborted picture opens in any viewer. With a buffer the rows
// go through a stream buffer of that size, and only close ends an unfinished
// picture that way.
//
// Continuing reads the lines back with libpng; appending then writes the
// file anew beside the old one: the header, the rows read back, then the new
// rows, which gives the bytes of an uninterrupted run made with the same
// buffer option. It takes the old file's place once it holds all of it.
class Png_File : public Output_File {
  public:
    // last_line -1: the run writes down to the picture's last line.
    explicit Png_File(std::int32_t first_line, std::int32_t last_line = -1);
    ~Png_File() override;

    const char* default_name() const override { return "data.png"; }
    int open(const std::string& name, std::int32_t& width, std::int32_t& height,
             std::int32_t buffer_size, Output_Mode mode) override;
    bool write_line(const Colour* line, int line_number) override;
    // The end is clean (0) after the last line written, or when the file
    // ends between two chunks; it is inside a line (-1) when the file's last
    // chunk is cut short or the data is damaged.
    int read_line(Colour* line, int& line_number) override;
    // Writes the file anew from the header and the whole lines read.
    bool cut_partial_line() override;
    bool close() override;

    // Where the file's rows lie in the picture.
    struct Layout {
        std::int32_t width = 0;
        std::int32_t rows = 0;
        std::int32_t first_line = 0;
        std::int32_t picture_height = 0;
    };

  private:
    Layout run_layout(std::int32_t width, std::int32_t height) const;
    bool start_reading(std::int32_t width, std::int32_t height);
    int read_row();
    bool start_writing();
    int start_appending();
    bool replace_old_file();

    std::int32_t first_line_;
    Layout layout_;
    File_Stream stream_;      // the file under the name
    File_Stream replacement_; // a continued picture written anew, until it takes the name
    std::unique_ptr<Png_Writer> writer_;
    std::unique_ptr<Png_Reader> reader_;
    std::vector<unsigned char> line_bytes_;
    std::vector<unsigned char> rows_read_back_; // the whole rows read, one after another
    bool read_back_ = false;     // this record has read the file
    bool holds_no_line_ = false; // what it read was empty, or cut inside the header
    bool cut_ = false;           // it ended inside a row, which is not kept
    std::int32_t rows_read_ = 0;
};

} // namespace orv
