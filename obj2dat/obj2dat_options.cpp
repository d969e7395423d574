/*
 * Turns the command line into one Obj2dat_Options and prints the help and version texts. A single
 * pass over the arguments separates input names from options, and two local helpers settle whether
 * an option takes a value or refuses one. Rules that concern several arguments together wait until
 * the pass ends, so options and the input file may come in any order. Mistakes go through
 * usage_error, which throws, so the caller never receives options that failed a check; a help or
 * version request returns early with the rest unread.
 */
#include "obj2dat/obj2dat_options.h"

#include "core/fatal_error.h"
#include "core/version.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace orv {

namespace {

constexpr const char* TRY_HELP = "obj2dat --help lists the options\n";

// The message ends in a line break through TRY_HELP, since obj2dat_main prints it unchanged.
[[noreturn]] void usage_error(const std::string& what) {
    throw Fatal_Error("obj2dat: " + what + "\n" + TRY_HELP);
}

// A name the scene language reads as one identifier.
bool is_scene_name(const std::string& name) {
    // The limit is also spelled out in the --texture message and must change with it.
    constexpr std::size_t MAX_NAME = 39;
    if (name.empty() || name.size() > MAX_NAME) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        // A digit passes from the second character on: "Mtl_2" is accepted, "2nd" fails at i = 0.
        if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
    }
    return true;
}

} // namespace

Obj2dat_Options parse_obj2dat_arguments(int argc, char** argv) {
    Obj2dat_Options o;
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Arguments count in order: "--help --bogus" gives the help, while "--bogus --help" fails
        // at --bogus.
        if (arg == "--help") {
            o.request = Obj2dat_Options::Request::help;
            return o;
        }
        if (arg == "--version") {
            o.request = Obj2dat_Options::Request::version;
            return o;
        }
        // A lone "-" and an empty argument count as input names; "-x" goes on and is refused as
        // unknown.
        if (arg.size() < 2 || arg[0] != '-') {
            inputs.push_back(arg);
            continue;
        }
        // --name VALUE or --name=VALUE
        std::string name = arg, value;
        bool has_value = false;
        // Only the first = divides, so "--group=a=b" gives the value "a=b". With a single dash,
        // "-fit=2" stays whole and ends as an unknown option.
        if (const std::size_t eq = arg.find('=');
            arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            has_value = true;
        }
        // Call this at most once per option: without an = it advances the loop's own i past the
        // value. The next argument is taken whatever it looks like, so "--group -x" selects the
        // group "-x". The flag has_value, not the text, tells the two forms apart, so "--group="
        // passes an empty name.
        auto take_value = [&]() -> std::string {
            if (has_value) return value;
            if (i + 1 >= argc) usage_error(name + " needs a value");
            return argv[++i];
        };
        // Even "--smooth=" is refused, as the = alone sets has_value.
        auto no_value = [&]() {
            if (has_value) usage_error(name + " takes no value");
        };
        if (name == "--smooth") {
            no_value();
            o.smooth = true;
        } else if (name == "--centre" || name == "--center") {
            no_value();
            o.centre = true;
        } else if (name == "--texture") {
            // A repeated --texture replaces the earlier name, whereas --group and --object add to
            // their lists.
            o.texture = take_value();
            if (!is_scene_name(o.texture))
                usage_error("--texture needs a name of the scene language (a letter or _, then "
                            "letters, digits and _, at most 39), not \"" +
                            o.texture + "\"");
        } else if (name == "--declarations") {
            o.declarations = take_value();
            // An empty string in this field means that the option was not given, so it cannot be
            // accepted as a value.
            if (o.declarations.empty()) usage_error("--declarations needs a file name");
        } else if (name == "--group") {
            o.groups.push_back(take_value());
        } else if (name == "--object") {
            o.objects.push_back(take_value());
        } else if (name == "--fit") {
            const std::string text = take_value();
            char* end = nullptr;
            // strtod stops at the first character it cannot use: "2.5cm" leaves end at the "c" and
            // is refused. Empty text leaves end on the terminator, so it needs its own test.
            // isfinite turns away "inf", "nan" and an overflow such as "1e999"; the last test
            // turns away 0 and negative sizes.
            const double size = std::strtod(text.c_str(), &end);
            if (text.empty() || *end != '\0' || !std::isfinite(size) || !(size > 0.0))
                usage_error("--fit needs a size above 0, not \"" + text + "\"");
            o.fit = size;
        } else {
            usage_error("unknown option " + arg);
        }
    }
    if (inputs.empty()) usage_error("no OBJ file named");
    if (inputs.size() > 1)
        usage_error("one OBJ file at a time, not " + inputs[0] + " and " + inputs[1]);
    o.input = inputs[0];
    // is_scene_name refuses an empty name, so a texture that is not empty means --texture was
    // given. After the loop the pair is caught in either order.
    if (!o.texture.empty() && !o.declarations.empty())
        usage_error("--declarations has nothing to write with --texture");
    return o;
}

// This list and the parser's comparisons are separate, so a new option needs an entry in both.
void print_obj2dat_help(std::FILE* out) {
    std::fputs("Usage: obj2dat [options] mesh.obj > mesh.inc\n"
               "\n"
               "Converts a Wavefront OBJ mesh into a scene fragment for trace: one COMPOSITE\n"
               "of objects, one TRIANGLE each, for a scene to INCLUDE. Polygons are cut into\n"
               "triangles, and triangles without area, which trace would refuse, are left\n"
               "out. How many triangles were written and left out, and the bounding box of\n"
               "the mesh, are reported on standard error.\n"
               "\n"
               "Options:\n"
               "  --texture NAME       every triangle gets the texture NAME, which the scene\n"
               "                       declares before the INCLUDE. Without it each material\n"
               "                       of the MTL files becomes a declared texture of its\n"
               "                       diffuse colour (Kd), named Mtl_ and the material's\n"
               "                       name, and faces without a material get Mesh_Plain, a\n"
               "                       light grey\n"
               "  --declarations FILE  write those DECLAREs to FILE, for the scene to INCLUDE\n"
               "                       first, instead of before the COMPOSITE; then the\n"
               "                       scene may put the mesh inside a COMPOSITE of its own\n"
               "  --smooth             SMOOTH_TRIANGLE with the vertex normals of the file,\n"
               "                       where a face has one at each corner\n"
               "  --group NAME         only the faces of the group NAME (\"g\"); may be given\n"
               "                       more than once\n"
               "  --object NAME        only the faces of the object NAME (\"o\"); may be given\n"
               "                       more than once, and with --group\n"
               "  --centre             move the mesh so that its bounding box is centred on\n"
               "                       the origin (--center does the same)\n"
               "  --fit SIZE           scale the mesh uniformly so that the longest side of its\n"
               "                       bounding box is SIZE\n"
               "  --help               print this list and end\n"
               "  --version            print the version and end\n"
               "\n"
               "A scene uses the fragment with INCLUDE \"mesh.inc\" where a COMPOSITE may\n"
               "stand; render it with +t, which gives the triangles a bounding hierarchy.\n",
               out);
}

void print_obj2dat_version(std::FILE* out) {
    // The values printed here and below each fill a %s, so each must be a C string.
    std::fprintf(out, "obj2dat (ORV Ray Trace) %s\n", ORV_VERSION);
    std::fprintf(out, "Built with tinyobjloader %s and the C++ library of %s\n",
                 TINYOBJLOADER_VERSION_TEXT,
                 ORV_COMPILER
    );
}

} // namespace orv
