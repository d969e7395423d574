#include "obj2dat/obj_reader.h"

#include "core/fatal_error.h"

#include <tiny_obj_loader.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <streambuf>
#include <string_view>
#include <sys/stat.h>
#include <utility>

namespace orv {

namespace {

constexpr std::size_t NO_POSITION = std::numeric_limits<std::size_t>::max();

// Every statement of the OBJ format; a file whose first statement is none of
// them is not an OBJ file.
const std::set<std::string_view> OBJ_STATEMENTS = {
    "v",      "vt",     "vn",         "vp",        "f",      "fo",       "l",        "p",
    "g",      "o",      "s",          "mg",        "usemtl", "mtllib",   "cstype",   "deg",
    "bmat",   "step",   "curv",       "curv2",     "surf",   "parm",     "trim",     "hole",
    "scrv",   "sp",     "end",        "con",       "bevel",  "c_interp", "d_interp", "lod",
    "maplib", "usemap", "shadow_obj", "trace_obj", "ctech",  "stech",    "call",     "csh",
};

// Statements that give geometry a scene of triangles cannot hold, or files
// that are not read.
const std::set<std::string_view> NOT_CONVERTED = {"fo", "l", "p", "curv", "curv2", "surf", "call"};

// The file's text, read whole, as the library's stream; where the library is
// tells which line a callback comes from.
class Text_Buffer : public std::streambuf {
  public:
    explicit Text_Buffer(std::string& text) {
        setg(text.data(), text.data(), text.data() + text.size());
    }
    std::size_t position() const { return static_cast<std::size_t>(gptr() - eback()); }
};

bool is_line_break(char c) {
    return c == '\n' || c == '\r';
}
bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// Where the line that starts at `at` ends, past its line break; "\n", "\r\n"
// and "\r" each end a line, as the library reads them.
std::size_t line_end(const std::string& text, std::size_t at) {
    while (at < text.size() && !is_line_break(text[at]))
        ++at;
    if (at == text.size()) return at;
    if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') return at + 2;
    return at + 1;
}

// The number, from 1, of the line that ends at `end`.
std::size_t line_number(const std::string& text, std::size_t end) {
    std::size_t number = 1;
    for (std::size_t at = 0; (at = line_end(text, at)) < end;)
        ++number;
    return number;
}

// The text of the line that ends at `end`, without its line break; it
// starts at `from` or after.
std::string_view line_ending_at(const std::string& text, std::size_t end, std::size_t from = 0) {
    std::size_t stop = end;
    if (stop > from && text[stop - 1] == '\n') --stop;
    if (stop > from && text[stop - 1] == '\r') --stop;
    const char* base = text.data();
    std::size_t start = from;
    if (const void* lf = memrchr(base + start, '\n', stop - start))
        start = static_cast<std::size_t>(static_cast<const char*>(lf) - base) + 1;
    if (const void* cr = memrchr(base + start, '\r', stop - start))
        start = static_cast<std::size_t>(static_cast<const char*>(cr) - base) + 1;
    return std::string_view(text).substr(start, stop - start);
}

// A piece of the input for a message: quoted, shortened, bytes that do not
// print shown as \xNN.
std::string quoted(std::string_view s) {
    constexpr std::size_t MAX_SHOWN = 60;
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size() && i < MAX_SHOWN; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 32 && c < 127) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    if (s.size() > MAX_SHOWN) out += "...";
    return out + "\"";
}

// The words of a line after its first one, up to a "#" that starts a comment.
// Returns whether there was a comment.
bool words_after_statement(std::string_view line, std::vector<std::string_view>& words) {
    words.clear();
    bool comment = false;
    if (std::size_t hash = line.find('#'); hash != std::string_view::npos) {
        line = line.substr(0, hash);
        comment = true;
    }
    std::size_t at = 0;
    bool first = true;
    while (at < line.size()) {
        while (at < line.size() && is_blank(line[at]))
            ++at;
        if (at == line.size()) break;
        std::size_t stop = at;
        while (stop < line.size() && !is_blank(line[stop]))
            ++stop;
        if (!first) words.push_back(line.substr(at, stop - at));
        first = false;
        at = stop;
    }
    return comment;
}

enum class Number_Text { number, not_a_number, out_of_range };

// Whether the word is a number the library reads as written: a sign, digits
// with a point among or before them, and an exponent of digits with a sign;
// nothing the library would stop at. Its value is the library's to give. An
// exponent of more digits than any double needs is out of range (the library
// would read the number as 0).
Number_Text number_text(std::string_view word) {
    constexpr std::size_t MAX_EXPONENT_DIGITS = 4;
    std::size_t at = 0;
    auto digits = [&] {
        const std::size_t from = at;
        while (at < word.size() && word[at] >= '0' && word[at] <= '9') ++at;
        return at - from;
    };
    if (at < word.size() && (word[at] == '+' || word[at] == '-')) ++at;
    bool mantissa = digits() > 0;
    if (at < word.size() && word[at] == '.') {
        ++at;
        mantissa = digits() > 0 || mantissa;
    }
    if (!mantissa) return Number_Text::not_a_number;
    if (at < word.size() && (word[at] == 'e' || word[at] == 'E')) {
        ++at;
        if (at < word.size() && (word[at] == '+' || word[at] == '-')) ++at;
        while (at + 1 < word.size() && word[at] == '0') ++at;
        const std::size_t exponent = digits();
        if (exponent == 0) return Number_Text::not_a_number;
        if (at == word.size() && exponent > MAX_EXPONENT_DIGITS) return Number_Text::out_of_range;
    }
    return at == word.size() ? Number_Text::number : Number_Text::not_a_number;
}

// A face corner: v, v/vt, v//vn or v/vt/vn, each a whole number with an
// optional sign. Gives the texts of the vertex and normal numbers.
bool split_corner(std::string_view word, std::string_view& vertex, std::string_view& normal) {
    auto number_end = [&](std::size_t at, bool may_be_empty) -> std::size_t {
        std::size_t stop = at;
        if (stop < word.size() && (word[stop] == '+' || word[stop] == '-')) ++stop;
        const std::size_t digits = stop;
        while (stop < word.size() && word[stop] >= '0' && word[stop] <= '9')
            ++stop;
        if (stop == digits && !(may_be_empty && stop == at)) return std::string_view::npos;
        return stop;
    };
    normal = {};
    std::size_t at = number_end(0, false);
    if (at == std::string_view::npos) return false;
    vertex = word.substr(0, at);
    if (at == word.size()) return true;
    if (word[at] != '/') return false;
    // The texture coordinate, which is not used, may be left out only before
    // a normal.
    const std::size_t coordinate = number_end(at + 1, true);
    if (coordinate == std::string_view::npos) return false;
    if (coordinate == word.size()) return coordinate > at + 1;
    if (word[coordinate] != '/') return false;
    const std::size_t normal_end = number_end(coordinate + 1, false);
    if (normal_end != word.size()) return false;
    normal = word.substr(coordinate + 1);
    return true;
}

std::string trimmed(std::string_view s) {
    while (!s.empty() && (is_blank(s.back()) || is_line_break(s.back())))
        s.remove_suffix(1);
    while (!s.empty() && is_blank(s.front()))
        s.remove_prefix(1);
    return std::string(s);
}

// Reads the whole file; returns 0 or the errno of the failure.
int read_whole_file(const std::string& path, std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return errno;
    struct stat status;
    if (fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
        std::fclose(file);
        return EISDIR;
    }
    text.clear();
    char block[1 << 16];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0)
        text.append(block, got);
    const int failed = std::ferror(file) ? (errno ? errno : EIO) : 0;
    std::fclose(file);
    return failed;
}

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

struct Warning {
    std::size_t line;
    std::string text;
};

// The state of one reading, handed to the library's callbacks.
struct Reader {
    Reader(std::string& text, Text_Buffer& buffer, Obj_Mesh& mesh, std::string folder)
        : text(text), buffer(buffer), mesh(mesh), folder(std::move(folder)) {}

    std::string& text;
    Text_Buffer& buffer;
    Obj_Mesh& mesh;
    std::string folder;
    std::map<std::vector<std::string>, std::uint32_t> group_set_ids;
    std::map<std::string, std::uint32_t> object_ids;
    std::uint32_t groups = 0;
    std::uint32_t object = 0;
    std::int32_t material = -1;
    bool material_file_failed = false;
    std::set<std::string> unknown_materials;
    std::set<std::string> loaded_material_files;
    std::size_t mtllib_end = NO_POSITION; // the mtllib line last read, and what it gave
    bool mtllib_loaded = false;
    std::vector<Warning> warnings;
    std::vector<std::string_view> words;
    // How many of each the file has, to make room for them at once.
    struct {
        std::size_t vertices = 0, normals = 0, faces = 0;
    } counts;

private:
    std::size_t line_end_ = 0;
    std::string_view line_;

public:

    std::string where(std::size_t end) const {
        return "obj2dat: " + mesh.file_name + " line " + std::to_string(line_number(text, end)) +
               ": ";
    }
    [[noreturn]] void fail_at(std::size_t end, const std::string& what) const {
        throw Fatal_Error(where(end) + what + "\n");
    }
    [[noreturn]] void fail(const std::string& what) const { fail_at(buffer.position(), what); }
    void warn(const std::string& what) {
        const std::size_t end = buffer.position();
        warnings.push_back({line_number(text, end), where(end) + "warning: " + what + "\n"});
    }
    // The line the library has just read. Lines are read in order, so the
    // search for its start need not go back past the line before.
    std::string_view line() {
        const std::size_t end = buffer.position();
        if (end != line_end_) {
            line_ = line_ending_at(text, end, line_end_);
            line_end_ = end;
        }
        return line_;
    }

    // The numbers of a v or vn line, as the library has read them.
    void check_numbers(const char* count_rule, std::initializer_list<std::size_t> counts,
                       std::initializer_list<double> values) {
        const std::string_view l = line();
        words_after_statement(l, words);
        if (std::find(counts.begin(), counts.end(), words.size()) == counts.end())
            fail(std::string(count_rule) + ": " + quoted(l));
        for (std::string_view word : words) {
            const Number_Text n = number_text(word);
            if (n == Number_Text::not_a_number) fail(quoted(word) + " is not a number");
            if (n == Number_Text::out_of_range) fail(quoted(word) + " is out of range");
        }
        std::size_t k = 0;
        for (double v : values) {
            if (!std::isfinite(v)) fail(quoted(words[k]) + " is out of range");
            ++k;
        }
    }
};

// One face index as written: 1 is the first of the file, -1 the last read so
// far. A positive one may point past the ones read so far and is checked
// when the file has been read.
std::int32_t resolve_index(Reader& r, std::string_view written, int library_value,
                           std::size_t count_so_far, const char* what) {
    std::string_view digits = written;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
    while (digits.size() > 1 && digits[0] == '0')
        digits.remove_prefix(1);
    if (digits.size() > 9)
        r.fail(std::string(what) + " " + std::string(written) + " does not exist");
    if (library_value == 0)
        r.fail(std::string(what) + " " + std::string(written) +
               " does not exist: they count from 1");
    if (library_value > 0) return library_value - 1;
    const long long back = static_cast<long long>(count_so_far) + library_value;
    if (back < 0)
        r.fail(std::string(what) + " " + std::string(written) +
               " does not exist: " + std::to_string(count_so_far) + " come before the face");
    return static_cast<std::int32_t>(back);
}

void on_vertex(void* data, double x, double y, double z, double) {
    Reader& r = *static_cast<Reader*>(data);
    r.check_numbers("a vertex is 3 numbers (4 with a weight, 6 or 7 with a colour)", {3, 4, 6, 7},
                    {x, y, z});
    r.mesh.vertices.push_back({x, y, z});
}

void on_normal(void* data, double x, double y, double z) {
    Reader& r = *static_cast<Reader*>(data);
    r.check_numbers("a vertex normal is 3 numbers", {3}, {x, y, z});
    r.mesh.normals.push_back({x, y, z});
}

void on_face(void* data, tinyobj::index_t* indices, int count) {
    Reader& r = *static_cast<Reader*>(data);
    Obj_Mesh& mesh = r.mesh;
    const std::string_view l = r.line();
    // The library reads the words of a comment as corners too: the corners
    // are the words before it.
    const bool comment = words_after_statement(l, r.words);
    const std::size_t corners = r.words.size();
    if (corners > static_cast<std::size_t>(count) ||
        (!comment && corners != static_cast<std::size_t>(count)))
        r.fail("the face cannot be read: " + quoted(l));
    const std::size_t first = mesh.corners.size();
    for (std::size_t k = 0; k < corners; ++k) {
        std::string_view vertex, normal;
        if (!split_corner(r.words[k], vertex, normal))
            r.fail(quoted(r.words[k]) + " is not a face corner (v, v/vt, v//vn or v/vt/vn)");
        Obj_Corner c;
        c.vertex =
            resolve_index(r, vertex, indices[k].vertex_index, mesh.vertices.size(), "vertex");
        if (!normal.empty())
            c.normal = resolve_index(r, normal, indices[k].normal_index, mesh.normals.size(),
                                     "vertex normal");
        mesh.corners.push_back(c);
    }
    if (corners < 3) {
        // A point or a line: nothing to fill.
        mesh.corners.resize(first);
        ++mesh.short_faces;
        return;
    }
    if (mesh.corners.size() > std::numeric_limits<std::uint32_t>::max())
        r.fail("the file holds more face corners than obj2dat can convert");
    Obj_Face face;
    face.first_corner = static_cast<std::uint32_t>(first);
    face.corner_count = static_cast<std::uint32_t>(corners);
    face.material = r.material;
    face.groups = r.groups;
    face.object = r.object;
    face.source_end = r.buffer.position();
    mesh.faces.push_back(face);
}

void on_group(void* data, const char** names, int count) {
    Reader& r = *static_cast<Reader*>(data);
    std::vector<std::string> set;
    for (int i = 0; i < count; ++i)
        set.emplace_back(names[i]);
    if (set.empty()) set.emplace_back("default");
    auto [it, added] =
        r.group_set_ids.try_emplace(set, static_cast<std::uint32_t>(r.mesh.group_sets.size()));
    if (added) r.mesh.group_sets.push_back(set);
    r.groups = it->second;
}

void on_object(void* data, const char* name) {
    Reader& r = *static_cast<Reader*>(data);
    const std::string n = trimmed(name);
    auto [it, added] =
        r.object_ids.try_emplace(n, static_cast<std::uint32_t>(r.mesh.object_names.size()));
    if (added) r.mesh.object_names.push_back(n);
    r.object = it->second;
}

void on_material_use(void* data, const char* name, int material) {
    Reader& r = *static_cast<Reader*>(data);
    r.material = material;
    if (material >= 0) return;
    // The library looks the name up with the blanks that end its line.
    const std::string n = trimmed(name);
    for (std::size_t m = 0; m < r.mesh.materials.size(); ++m) {
        if (trimmed(r.mesh.materials[m].name) == n) {
            r.material = static_cast<std::int32_t>(m);
            return;
        }
    }
    if (r.material_file_failed) return;
    if (r.unknown_materials.insert(n).second)
        r.warn("material " + quoted(n) +
               " is in no material file read; its faces get the plain colour");
}

void on_materials(void* data, const tinyobj::material_t* materials, int count) {
    Reader& r = *static_cast<Reader*>(data);
    r.mesh.materials.clear();
    for (int i = 0; i < count; ++i) {
        const tinyobj::material_t& m = materials[i];
        r.mesh.materials.push_back({m.name, m.diffuse[0], m.diffuse[1], m.diffuse[2]});
    }
}

// The file names of an mtllib line: words, a backslash making the next
// character part of the name.
std::vector<std::string> material_file_names(std::string_view line) {
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at < line.size() && is_blank(line[at]))
        ++at;
    while (at < line.size() && !is_blank(line[at]))
        ++at; // "mtllib"
    std::string name;
    for (; at <= line.size(); ++at) {
        if (at == line.size() || is_blank(line[at])) {
            if (!name.empty()) names.push_back(name);
            name.clear();
        } else if (line[at] == '\\' && at + 1 < line.size()) {
            name += line[++at];
        } else {
            name += line[at];
        }
    }
    return names;
}

// Loads every file an mtllib line names, on the library's first call for the
// line (the library itself stops at the first file that loads), from the
// folder of the OBJ file.
class Material_Files : public tinyobj::MaterialReader {
  public:
    explicit Material_Files(Reader& reader) : r_(reader) {}

    bool operator()(const std::string&, std::vector<tinyobj::material_t>* materials,
                    std::map<std::string, int>* names, std::string*, std::string*) override {
        const std::size_t end = r_.buffer.position();
        if (end == r_.mtllib_end) return r_.mtllib_loaded;
        r_.mtllib_end = end;
        r_.mtllib_loaded = false;
        for (const std::string& name : material_file_names(r_.line())) {
            const std::string path = !name.empty() && name[0] == '/' ? name : r_.folder + name;
            if (r_.loaded_material_files.count(path)) continue;
            std::string text;
            if (const int error = read_whole_file(path, text)) {
                r_.material_file_failed = true;
                r_.warn("cannot read material file " + path + ": " + std::strerror(error) +
                        "; faces get the plain colour");
                continue;
            }
            std::istringstream in(text);
            std::string warnings, errors; // about what obj2dat does not use
            tinyobj::LoadMtl(names, materials, &in, &warnings, &errors);
            r_.loaded_material_files.insert(path);
        }
        // The library hands the materials on only when there are some.
        r_.mtllib_loaded = !materials->empty();
        return r_.mtllib_loaded;
    }

  private:
    Reader& r_;
};

// Before the library reads the file: a file that is binary, or whose first
// statement is no OBJ statement, is not an OBJ file. Later words that are no
// statement, and statements that are not converted, are reported once each.
void check_statements(const std::string& text, Reader& r) {
    bool statement_seen = false;
    std::set<std::string, std::less<>> reported;
    std::size_t number = 1;
    for (std::size_t at = 0; at < text.size(); ++number) {
        const std::size_t end = line_end(text, at);
        const std::string_view line = line_ending_at(text, end, at);
        at = end;
        const std::string where =
            "obj2dat: " + r.mesh.file_name + " line " + std::to_string(number) + ": ";
        if (line.find('\0') != std::string_view::npos)
            throw Fatal_Error(where + "not a Wavefront OBJ file: the line holds a NUL byte\n");
        std::size_t start = 0;
        while (start < line.size() && is_blank(line[start]))
            ++start;
        if (start == line.size() || line[start] == '#') continue;
        std::size_t stop = start;
        while (stop < line.size() && !is_blank(line[stop]))
            ++stop;
        const std::string_view word = line.substr(start, stop - start);
        // Most lines are vertices and faces.
        if (word == "v" || word == "f" || word == "vn" || word == "vt") {
            statement_seen = true;
            if (word == "v") ++r.counts.vertices;
            if (word == "vn") ++r.counts.normals;
            if (word == "f") ++r.counts.faces;
            continue;
        }
        if (!OBJ_STATEMENTS.count(word)) {
            if (!statement_seen)
                throw Fatal_Error(where + "not a Wavefront OBJ file: " + quoted(word) +
                                  " is no OBJ statement\n");
            if (reported.emplace(word).second)
                r.warnings.push_back(
                    {number, where + "warning: " + quoted(word) +
                                 " is no OBJ statement; such lines are passed over\n"});
            continue;
        }
        statement_seen = true;
        if (NOT_CONVERTED.count(word) && reported.emplace(word).second)
            r.warnings.push_back(
                {number, where + "warning: " + quoted(word) + " statements are not converted\n"});
    }
}

// Positive indices may point past the vertices read before their face.
void check_forward_indices(const Reader& r) {
    const Obj_Mesh& mesh = r.mesh;
    for (const Obj_Face& face : mesh.faces) {
        for (std::uint32_t k = 0; k < face.corner_count; ++k) {
            const Obj_Corner& c = mesh.corners[face.first_corner + k];
            if (static_cast<std::size_t>(c.vertex) >= mesh.vertices.size())
                r.fail_at(face.source_end, "vertex " + std::to_string(c.vertex + 1) +
                                               " does not exist: the file has " +
                                               std::to_string(mesh.vertices.size()));
            if (c.normal >= 0 && static_cast<std::size_t>(c.normal) >= mesh.normals.size())
                r.fail_at(face.source_end, "vertex normal " + std::to_string(c.normal + 1) +
                                               " does not exist: the file has " +
                                               std::to_string(mesh.normals.size()));
        }
    }
}

} // namespace

Obj_Mesh read_obj(const std::string& path) {
    Obj_Mesh mesh;
    mesh.file_name = path;
    std::string text;
    if (const int error = read_whole_file(path, text))
        throw Fatal_Error("obj2dat: cannot read " + path + ": " + std::strerror(error) + "\n");
    mesh.group_sets.push_back({"default"});
    mesh.object_names.emplace_back();

    Text_Buffer buffer(text);
    Reader r(text, buffer, mesh, folder_of(path));
    r.group_set_ids[{"default"}] = 0;
    r.object_ids[""] = 0;
    check_statements(text, r);
    // Room for the lists at once, the corners for quads.
    mesh.vertices.reserve(r.counts.vertices);
    mesh.normals.reserve(r.counts.normals);
    mesh.faces.reserve(r.counts.faces);
    mesh.corners.reserve(4 * r.counts.faces);

    tinyobj::callback_t callbacks;
    callbacks.vertex_cb = on_vertex;
    callbacks.normal_cb = on_normal;
    callbacks.index_cb = on_face;
    callbacks.group_cb = on_group;
    callbacks.object_cb = on_object;
    callbacks.usemtl_cb = on_material_use;
    callbacks.mtllib_cb = on_materials;
    Material_Files material_files(r);
    std::istream in(&buffer);
    std::string warnings, errors; // the library's own; every fault is found above
    tinyobj::LoadObjWithCallback(in, callbacks, &r, &material_files, &warnings, &errors);
    check_forward_indices(r);

    std::stable_sort(r.warnings.begin(), r.warnings.end(),
                     [](const Warning& a, const Warning& b) { return a.line < b.line; });
    for (Warning& w : r.warnings)
        mesh.warnings.push_back(std::move(w.text));
    return mesh;
}

} // namespace orv
