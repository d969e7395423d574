#pragma once

#include "output/file_stream.h"
#include "output/output_file.h"

#include <vector>

namespace orv {

// The dump format: a header of width and height, then one record a line: the
// line number, then the red, the green and the blue plane of the line. The
// numbers come from the file, so a read-back knows where the aborted run was
// even when it did not start at the top.
class Dump_File : public Output_File {
  public:
    const char* default_name() const override { return "data.dis"; }
    // The header holds the size, and each line its number, in 16 bits.
    std::string unfit_picture(std::int32_t width, std::int32_t height, std::int32_t first_line,
                              std::int32_t last_line) const override;
    int open(const std::string& name, std::int32_t& width, std::int32_t& height,
             std::int32_t buffer_size, Output_Mode mode) override;
    bool write_line(const Colour* line, int line_number) override;
    int read_line(Colour* line, int& line_number) override;
    bool cut_partial_line() override;
    bool close() override;

  private:
    bool records_are_ours(bool header_matches);
    int start_appending();

    File_Stream stream_;
    std::vector<unsigned char> bytes_;
    long whole_lines_end_ = 0; // file length up to the last whole record read
    std::int64_t lines_read_ = 0;
};

} // namespace orv
