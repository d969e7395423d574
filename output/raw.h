#pragma once

#include "output/file_stream.h"
#include "output/output_file.h"

#include <array>
#include <vector>

namespace orv {

// The raw format: three headerless files, the base name followed by ".r8",
// ".g8" and ".b8", each holding one byte of its colour a pixel, line after
// line. Nothing in the files tells the picture's size or the line numbers:
// the size comes from the options, and lines read back are counted from the
// first line the run was given, which a continued run repeats like the width.
class Raw_File : public Output_File {
  public:
    explicit Raw_File(std::int32_t first_line) : first_line_(first_line) {}

    const char* default_name() const override { return "data"; }
    int open(const std::string& name, std::int32_t& width, std::int32_t& height,
             std::int32_t buffer_size, Output_Mode mode) override;
    bool write_line(const Colour* line, int line_number) override;
    int read_line(Colour* line, int& line_number) override;
    bool cut_partial_line() override;
    bool close() override;

    // The file of one colour (0 red, 1 green, 2 blue) for a base name.
    static std::string plane_name(const std::string& base, int plane);

  private:
    int open_planes(Locked_File::Purpose purpose);

    std::int32_t first_line_;
    std::array<File_Stream, 3> streams_; // red, green, blue
    std::vector<unsigned char> bytes_;
    std::int64_t lines_read_ = 0;
};

} // namespace orv
