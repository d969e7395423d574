/*
 * Turns option text into the fields of Options and prints them back. An option file goes through
 * read_option_file line by line to parse_option_line, which cuts each line at blanks and gives the
 * tokens to parse_option, the one place where options are stored. Tokens are applied at once and
 * in order, so a later setting replaces an earlier one, except that library paths add up. Bad
 * input is met in three ways: an unknown letter is reported and skipped, a number that cannot be
 * read leaves its field as it was, and a stray character or an excessive value throws.
 */
#include "driver/option_parser.h"

#include "core/fatal_error.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace orv {

namespace {

// Reads an integer the way "%d" does: leading blanks, an optional sign, digits.
// Values beyond 32 bits are held at the nearest end of the range.
bool scan_int(const char* text, std::int32_t& value) {
    char* end = nullptr;
    errno = 0;
    // strtoll itself stops at the ends of the 64-bit range, so the two tests below also hold for
    // longer numbers: 5000000000 becomes 2147483647.
    long long v = std::strtoll(text, &end, 10);
    // Without digits value is left alone, so a bare +w keeps the width set before. Text after the
    // digits is ignored: "320x" reads as 320.
    if (end == text) return false;
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    value = static_cast<std::int32_t>(v);
    return true;
}

bool scan_double(const char* text, double& value) { return std::sscanf(text, "%lf", &value) == 1; }

void set_flag(Options& opts, Option_Flag flag, bool on) {
    if (on)
        opts.option_flags |= flag;
    else
        opts.option_flags &= ~static_cast<std::uint32_t>(flag);
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

// The first character must be the sign, which the callers check beforehand; here anything but '-'
// counts as on. The sign matters only to the switches: for letters that just take a value, such as
// w or o, -w320 and +w320 do the same.
void parse_option(Options& opts, const std::string& token) {
    if (token.size() < 2) {
        std::fprintf(stderr, "\nInvalid option: %s\n\n", token.c_str());
        return;
    }
    const bool on = token[0] != '-';
    // A token of two characters leaves arg at the terminating null, an empty argument.
    const char* arg = token.c_str() + 2;
    std::int32_t number = 0;

    switch (std::tolower(static_cast<unsigned char>(token[1]))) {
    case 'a':
        set_flag(opts, ANTIALIAS, on);
        // The threshold is stored even with -a, and a bare +a keeps the earlier one.
        scan_double(arg, opts.antialias_threshold);
        break;
    case 'b': {
        if (scan_int(arg, number)) opts.file_buffer_kilobytes = number;
        // The product is formed in 64 bits so that the range can be tested before narrowing. +b2
        // gives 2048 and is raised to 4096, while +b3000000 gives 3072000000, beyond 32 bits, and
        // throws.
        long long bytes = static_cast<long long>(opts.file_buffer_kilobytes) * 1024;
        if (bytes < 4096) bytes = 4096;
        if (bytes > INT32_MAX)
            throw Fatal_Error(format_text("Output file buffer of %d kilobytes is too large\n",
                                          opts.file_buffer_kilobytes));
        opts.file_buffer_size = static_cast<std::int32_t>(bytes);
        break;
    }
    case 'c':
        set_flag(opts, CONTINUE_TRACE, on);
        break;
    case 'd':
        set_flag(opts, DISPLAY, on);
        opts.display_format =
            arg[0] ? static_cast<char>(std::toupper(static_cast<unsigned char>(arg[0]))) : '0';
        break;
    case 'e':
        scan_int(arg, opts.last_line);
        break;
    case 'f':
        set_flag(opts, WRITE_FILE, on);
        // A bare f means Targa. Other characters are stored unchecked, as the letter is only
        // refused when choose_output_format finds no output file for it.
        if (arg[0] == '\0')
            opts.output_format = 't';
        else if (arg[0] >= 'A' && arg[0] <= 'Z')
            opts.output_format = static_cast<char>(arg[0] - 'A' + 'a');
        else
            opts.output_format = arg[0];
        break;
    case 'h':
        scan_int(arg, opts.screen_height);
        break;
    case 'i':
        opts.input_name = arg;
        break;
    case 'j':
        scan_int(arg, opts.thread_count);
        break;
    case 'l':
        // Tested before the path is added, so the list stops at MAX_LIBRARY_PATHS, counted over
        // all option sources together.
        if (opts.library_paths.size() >= MAX_LIBRARY_PATHS)
            throw Fatal_Error("Too many library directories specified\n");
        opts.library_paths.emplace_back(arg);
        break;
    case 'o':
        opts.output_name = arg;
        break;
    case 'p':
        set_flag(opts, PROMPT_EXIT, on);
        break;
    case 'q':
        scan_int(arg, opts.quality);
        break;
    case 's':
        scan_int(arg, opts.first_line);
        break;
    case 't':
        opts.bounding_hierarchy = on;
        break;
    case 'v':
        set_flag(opts, VERBOSE, on);
        break;
    case 'w':
        scan_int(arg, opts.screen_width);
        break;
    case 'x':
        set_flag(opts, EXIT_ON_KEY, on);
        break;
    case 'z':
        set_flag(opts, DEBUG_TRACE, on);
        break;
    default:
        std::fprintf(stderr, "\nInvalid option: %s\n\n", token.c_str());
        break;
    }
}

void parse_option_line(Options& opts, const std::string& line) {
    std::size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (is_blank(c)) {
            ++i;
            continue;
        }
        // Only a sign may start a token. In "+w 320" the blank ends the token, so +w is applied
        // without a number and the '3' throws. Options ahead of the bad character have already
        // been applied by then.
        if (c != '+' && c != '-')
            throw Bad_Option_Format(
                format_text("\nBad default file format.  Offending char: (%c), val: %d.\n", c,
                            static_cast<unsigned char>(c)));
        // The token runs to the next blank, and signs inside it do not split it: "+v+p" is one v
        // option whose argument goes unused. For the same reason a file name given in an option
        // file cannot contain blanks.
        std::size_t start = i;
        while (i < line.size() && !is_blank(line[i])) ++i;
        parse_option(opts, line.substr(start, i - start));
    }
}

bool read_option_file(Options& opts, const char* name) {
    std::FILE* file = std::fopen(name, "r");
    if (!file) return false;
    // Each read takes at most OPTION_LINE_READ characters, so a longer line is
    // taken as several lines.
    char buffer[OPTION_LINE_READ + 1];
    // The stream has no owner that closes it, so it must be closed here before the exception goes
    // on. read_settings catches Bad_Option_Format from a file named on the command line to add its
    // hint.
    try {
        while (std::fgets(buffer, sizeof buffer, file)) parse_option_line(opts, buffer);
    } catch (...) {
        std::fclose(file);
        throw;
    }
    std::fclose(file);
    return true;
}

void print_options_in_effect(const Options& o, std::FILE* out) {
    std::fprintf(out, "Options in effect: ");
    std::fprintf(out, o.has(CONTINUE_TRACE) ? "+c " : "-c ");
    if (o.has(DISPLAY))
        std::fprintf(out, "+d%c ", o.display_format);
    else
        std::fprintf(out, "-d ");
    std::fprintf(out, o.has(VERBOSE) ? "+v " : "-v ");
    if (o.has(WRITE_FILE))
        std::fprintf(out, "+f%c ", o.output_format);
    else
        std::fprintf(out, "-f ");
    std::fprintf(out, o.has(PROMPT_EXIT) ? "+p " : "-p ");
    std::fprintf(out, o.has(EXIT_ON_KEY) ? "+x " : "-x ");
    if (o.has(ANTIALIAS))
        std::fprintf(out, "+a%f ", o.antialias_threshold);
    else
        std::fprintf(out, "-a ");
    if (o.has(DEBUG_TRACE)) std::fprintf(out, "+z ");
    // Shows the size in use and not the number asked for: after +b2 this prints -b4. A size of 0
    // means that no b option was applied, and nothing is printed.
    if (o.file_buffer_size != 0) std::fprintf(out, "-b%d ", o.file_buffer_size / 1024);
    // These letters are printed with '-' although they are in effect, since parse_option ignores
    // their sign.
    std::fprintf(out, "-q%d -w%d -h%d -s%d -e%d\n-i%s ", o.quality, o.screen_width,
                 o.screen_height, o.first_line, o.last_line, o.input_name.c_str());
    if (o.has(WRITE_FILE)) std::fprintf(out, "-o%s ", o.output_name.c_str());
    for (const std::string& path : o.library_paths) std::fprintf(out, "-l%s ", path.c_str());
    std::fprintf(out, "\n");
}

void print_usage(std::FILE* out, bool with_additions) {
    static const char* const pieces[] = {
        "\nUsage:",
        "\n   trace  [+/-] Option1 [+/-] Option2",
        "\n",
        "\n Options:",
        "\n    dx = display in format x",
        "\n    v  = verbose",
        "\n    p  = prompt exit",
        "\n    x  = enable early exit by key hit",
        "\n    fx = write output file in format x",
        "\n         ft - Uncompressed Targa-24  fd - ORV/QRT Dump  fr - 3 Raw Files",
        "\n         fp - PNG (RGB, 8 bits a colour)",
        "\n    a  = perform antialiasing",
        "\n    c  = continue aborted trace",
        "\n    qx = image quality 0=rough, 9=full",
        "\n    lxxx = library path prefix",
        "\n    wxxx = width of the screen",
        "\n    hxxx = height of the screen",
        "\n    sxxx = start at line number xxx",
        "\n    exxx = end at line number xxx",
        "\n    bxxx = Use xxx kilobytes for output file buffer space",
        "\n    ifilename = input file name",
        "\n    ofilename = output file name",
        "\n\n",
    };
    // The options added since the list above was fixed, shown by --help only,
    // so that the list of a run without arguments stays as it always was.
    static const char* const additions[] = {
        "    jxxx = render on xxx threads (default: every hardware thread)\n",
        "    t  = trace through a bounding hierarchy (faster for many objects)\n",
        "    i-   = read the scene from standard input\n",
        "\n",
    };
    for (const char* piece : pieces) std::fputs(piece, out);
    // The pieces begin with their line feeds and the last one ends the line, so the additions
    // start on a fresh line and carry theirs at the end.
    if (with_additions)
        for (const char* piece : additions) std::fputs(piece, out);
}

} // namespace orv
