/*
 * Carries one run from the command line to an exit status: arguments become options, the OBJ file
 * becomes a mesh, and the mesh goes to standard output as a scene fragment. Each step feeds the
 * next and signals failure by throwing, so one try block and its handlers settle the exit status.
 * Warnings, errors and the closing report go to standard error, which keeps them out of the
 * redirected fragment.
 */
#include "obj2dat/obj2dat.h"

#include "core/fatal_error.h"
#include "obj2dat/mesh_writer.h"
#include "obj2dat/obj2dat_options.h"
#include "obj2dat/obj_reader.h"
#include "obj2dat/scene_number.h"

#include <cstdio>
#include <exception>
#include <new>
#include <string>

namespace orv {

namespace {

// Only 1 takes the singular: 0 gives "0 triangles", 1 gives "1 triangle".
std::string count_of(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Needs components that scene_number has a result for, as each result is dereferenced directly.
std::string vector_text(Vec3 v) {
    return "<" + scene_number(v.x)->text + " " + scene_number(v.y)->text + " " +
           scene_number(v.z)->text + ">";
}

// What was written and left out, on standard error.
void print_report(const Obj_Mesh& mesh, const Mesh_Report& report) {
    const std::string where = "obj2dat: " + mesh.file_name + ": ";
    std::fprintf(
        stderr, "%s%s written, %s left out\n", where.c_str(),
        count_of(report.written, "triangle", "triangles").c_str(),
        count_of(report.degenerate, "degenerate triangle", "degenerate triangles").c_str());
    if (mesh.short_faces > 0)
        std::fprintf(stderr, "%s%s of fewer than three corners passed over\n", where.c_str(),
                     count_of(mesh.short_faces, "face", "faces").c_str());
    if (report.written_flat > 0)
        std::fprintf(stderr,
                     "%s%s written flat: a corner has no vertex normal, or one of no length\n",
                     where.c_str(), count_of(report.written_flat, "triangle", "triangles").c_str());
    std::fprintf(stderr, "%sbounding box %s to %s\n", where.c_str(),
                 vector_text(report.low).c_str(), vector_text(report.high).c_str());
}

} // namespace

int obj2dat_main(int argc, char** argv) {
    try {
        const Obj2dat_Options options = parse_obj2dat_arguments(argc, argv);
        // options.input is still empty here, as the parser returns at the request, so this must
        // come before read_obj.
        if (options.request == Obj2dat_Options::Request::help) {
            print_obj2dat_help(stdout);
            return 0;
        }
        if (options.request == Obj2dat_Options::Request::version) {
            print_obj2dat_version(stdout);
            return 0;
        }
        const Obj_Mesh mesh = read_obj(options.input);
        // Each warning already ends its own line. They go out before write_mesh, so they are seen
        // even when it throws.
        for (const std::string& warning : mesh.warnings)
            std::fputs(warning.c_str(), stderr);
        const Mesh_Report report = write_mesh(mesh, options, stdout);
        print_report(mesh, report);
        return 0;
    } catch (const Fatal_Error& e) {
        std::fputs(e.message().c_str(), stderr);
        return e.status();
    } catch (const std::bad_alloc&) {
        // This handler must stand before the one for std::exception, the base of std::bad_alloc,
        // which would otherwise take it.
        std::fputs("obj2dat: out of memory\n", stderr);
        return 1;
    } catch (const std::exception& e) {
        // From the library, which reports its own faults so.
        std::fprintf(stderr, "obj2dat: %s\n", e.what());
        return 1;
    }
}

} // namespace orv
