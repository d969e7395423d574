/*
 * Turns the selected faces of an OBJ mesh into a scene fragment: a COMPOSITE of flat or smooth
 * triangles, each with a texture. write_mesh picks the faces, finds their placement and converts
 * each vertex and normal to text once, keeping the value the scene reads back, so that the
 * degeneracy test and the reported bounds rest on the numbers that are written. Triangles are
 * collected first and written last, because the textures to declare depend on which triangles are
 * kept. A mesh that is refused throws before either output is touched; write errors throw later.
 */
#include "obj2dat/mesh_writer.h"

#include "core/fatal_error.h"
#include "obj2dat/scene_number.h"
#include "obj2dat/triangulate.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <set>

namespace orv {

namespace {

// The scene's triangle set-up finds a triangle degenerate when its normal,
// the cross product of the edges that meet at the second corner, is shorter
// than this.
constexpr double DEGENERATE_LENGTH = 1e-9;

// How many names a scene may declare.
constexpr std::size_t MAX_DECLARED_TEXTURES = 249;

// The longest name texture_name_for makes, any numeric suffix included.
constexpr std::size_t MAX_NAME = 39;
constexpr std::size_t FLUSH_SIZE = 1 << 20;
// Both marks are negative, so a slot of 0 or more means that the point has a text.
constexpr std::int32_t NOT_WRITTEN = -1;
constexpr std::int32_t NO_DIRECTION = -2;

const char* const PLAIN_TEXTURE = "Mesh_Plain";
const char* const PLAIN_COLOUR = "COLOUR RED 0.8 GREEN 0.8 BLUE 0.8";

// The test of the triangle set-up, on the numbers the scene reads.
bool is_degenerate(Vec3 p1, Vec3 p2, Vec3 p3) {
    return length(cross(p1 - p2, p3 - p2)) < DEGENERATE_LENGTH;
}

[[noreturn]] void fail(const Obj_Mesh& mesh, const std::string& what) {
    throw Fatal_Error("obj2dat: " + mesh.file_name + ": " + what + "\n");
}

std::string plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "\"" : ", \"") + name + "\"";
    return text;
}

// A vector as "<x y z>", with the values the scene reads back from it.
std::optional<std::string> vector_text(Vec3 v, Vec3& read) {
    const std::optional<Scene_Number> x = scene_number(v.x), y = scene_number(v.y),
                                      z = scene_number(v.z);
    // One coordinate without a scene number rejects the whole vector, and read then keeps its old
    // value.
    if (!x || !y || !z) return std::nullopt;
    read = {x->value, y->value, z->value};
    return "<" + x->text + " " + y->text + " " + z->text + ">";
}

// The faces the options select; each name asked for must be in the file.
std::vector<std::uint32_t> selected_faces(const Obj_Mesh& mesh, const Obj2dat_Options& o) {
    std::vector<std::uint32_t> faces;
    // Without any name asked for, the whole mesh is selected.
    if (o.groups.empty() && o.objects.empty()) {
        for (std::uint32_t f = 0; f < mesh.faces.size(); ++f)
            faces.push_back(f);
        return faces;
    }
    // The names that faces have, in the order met.
    std::vector<bool> set_used(mesh.group_sets.size()), object_used(mesh.object_names.size());
    // Names are gathered from the faces, not from the mesh's lists, so a group or object that is
    // named but has no face counts as not found.
    for (const Obj_Face& face : mesh.faces) {
        set_used[face.groups] = true;
        object_used[face.object] = true;
    }
    std::vector<std::string> groups, objects;
    for (std::size_t s = 0; s < mesh.group_sets.size(); ++s)
        if (set_used[s])
            for (const std::string& name : mesh.group_sets[s])
                if (std::find(groups.begin(), groups.end(), name) == groups.end())
                    groups.push_back(name);
    // Entry 0 is skipped here and in the selection below, so faces whose object is 0 cannot be
    // chosen by an object name.
    for (std::size_t i = 1; i < mesh.object_names.size(); ++i)
        if (object_used[i]) objects.push_back(mesh.object_names[i]);
    // Each name is checked on its own: one misspelt name stops the run even when the others match,
    // instead of quietly leaving part of the mesh out.
    for (const std::string& g : o.groups)
        if (std::find(groups.begin(), groups.end(), g) == groups.end())
            fail(mesh, "no faces in a group named \"" + g + "\" (the groups with faces are " +
                           joined(groups) + ")");
    for (const std::string& name : o.objects)
        if (std::find(objects.begin(), objects.end(), name) == objects.end())
            fail(mesh, "no faces in an object named \"" + name + "\" (" +
                           (objects.empty() ? std::string("the file names no objects")
                                            : "the objects with faces are " + joined(objects)) +
                           ")");

    // The names are compared once per group set and once per object, not once per face; the faces
    // then need only two lookups.
    std::vector<bool> set_wanted(mesh.group_sets.size()), object_wanted(mesh.object_names.size());
    for (std::size_t s = 0; s < mesh.group_sets.size(); ++s)
        for (const std::string& name : mesh.group_sets[s])
            if (std::find(o.groups.begin(), o.groups.end(), name) != o.groups.end())
                set_wanted[s] = true;
    for (std::size_t i = 1; i < mesh.object_names.size(); ++i)
        object_wanted[i] =
            std::find(o.objects.begin(), o.objects.end(), mesh.object_names[i]) != o.objects.end();
    // Groups and objects add up: a face is taken when either matches. It is listed once even if
    // both do, and the order of the file is kept.
    for (std::uint32_t f = 0; f < mesh.faces.size(); ++f)
        if (set_wanted[mesh.faces[f].groups] || object_wanted[mesh.faces[f].object])
            faces.push_back(f);
    return faces;
}

// Where --centre and --fit put a vertex of the file.
struct Placement {
    Vec3 offset;
    double scale = 1.0;
    // The offset is taken off before scaling, so it is in the file's units and the middle of a
    // centred mesh lands on the origin.
    Vec3 place(Vec3 v) const { return (v - offset) * scale; }
};

Placement placement(const Obj_Mesh& mesh, const std::vector<std::uint32_t>& faces,
                    const Obj2dat_Options& o) {
    Placement p;
    if (!o.centre && !o.fit) return p;
    const double inf = std::numeric_limits<double>::infinity();
    // Starting from reversed infinities lets the first vertex set both bounds. Only corners of the
    // selected faces count, so unused vertices and unselected parts do not shift or shrink the
    // result.
    Vec3 low{inf, inf, inf}, high{-inf, -inf, -inf};
    for (std::uint32_t f : faces) {
        const Obj_Face& face = mesh.faces[f];
        for (std::uint32_t k = 0; k < face.corner_count; ++k) {
            const Vec3 v = mesh.vertices[mesh.corners[face.first_corner + k].vertex];
            low = {std::min(low.x, v.x), std::min(low.y, v.y), std::min(low.z, v.z)};
            high = {std::max(high.x, v.x), std::max(high.y, v.y), std::max(high.z, v.z)};
        }
    }
    // If x runs from 2 to 6 and is the longest side, the offset in x is 4; with --fit 2 the scale
    // is 2 / 4 = 0.5, and the side ends up from -1 to 1.
    if (o.centre) p.offset = (low + high) * 0.5;
    if (o.fit) {
        const double longest = std::max({high.x - low.x, high.y - low.y, high.z - low.z});
        // Written as a negation so that a NaN size fails too, along with a mesh whose corners all
        // coincide, which would divide by zero.
        if (!(longest > 0.0)) fail(mesh, "the mesh has no size for --fit to scale");
        p.scale = *o.fit / longest;
    }
    return p;
}

// The text of each vertex and normal the triangles use, made once.
class Point_Texts {
  public:
    Point_Texts(const std::vector<Vec3>& points) : slot_(points.size(), NOT_WRITTEN) {}

    std::int32_t slot(std::size_t point) const { return slot_[point]; }
    void set(std::size_t point, const std::string& text, Vec3 read) {
        slot_[point] = static_cast<std::int32_t>(entries_.size());
        // A start and a size are kept instead of a view, because texts_ may move in memory as it
        // grows.
        entries_.push_back({texts_.size(), text.size(), read});
        texts_ += text;
    }
    void set_none(std::size_t point) { slot_[point] = NO_DIRECTION; }
    // This and text need a point that set has been called for; the negative marks are not valid
    // indexes into entries_.
    Vec3 value(std::size_t point) const { return entries_[slot_[point]].read; }
    // The view is good until the next call of set. write_mesh makes all its texts before it takes
    // the first view.
    std::string_view text(std::size_t point) const {
        const Entry& e = entries_[slot_[point]];
        return std::string_view(texts_).substr(e.start, e.size);
    }

  private:
    struct Entry {
        std::size_t start, size;
        Vec3 read;
    };
    std::vector<std::int32_t> slot_;
    std::vector<Entry> entries_;
    std::string texts_;
};

// A triangle that is written: its face and the three corners, in the mesh's
// list of corners.
struct Kept_Triangle {
    std::uint32_t face;
    std::uint32_t corner[3];
    // Decided per triangle: it stays false when smooth output was asked for but a corner has no
    // usable normal.
    bool smooth;
};

// Output in large blocks; a failed write is remembered with its reason.
class Output {
  public:
    // The extra room takes the piece that carries the buffer past FLUSH_SIZE, so that it normally
    // need not be reallocated.
    explicit Output(std::FILE* file) : file_(file) { buffer_.reserve(FLUSH_SIZE + 4096); }
    Output& operator<<(std::string_view s) {
        buffer_.append(s);
        if (buffer_.size() >= FLUSH_SIZE) flush();
        return *this;
    }
    void flush() {
        // After the first failure nothing more is written, but the buffer is still emptied, so it
        // does not grow with the rest of the mesh. EIO stands in when errno is 0, since 0 means
        // success here.
        if (!buffer_.empty() && !error_ &&
            std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
            error_ = errno ? errno : EIO;
        buffer_.clear();
    }
    // 0, or the errno of the first failure.
    int finish() {
        // There is no flush on destruction, so text still in the buffer is lost unless finish is
        // called. The fflush brings out errors that the C library's own buffering has held back.
        flush();
        if (!error_ && std::fflush(file_) != 0) error_ = errno ? errno : EIO;
        return error_;
    }

  private:
    std::FILE* file_;
    std::string buffer_;
    int error_ = 0;
};

struct File_Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// A name made from the material's, with every byte other than an ASCII letter, digit or underscore
// replaced by an underscore. The prefix keeps it apart from PLAIN_TEXTURE, which is not entered in
// taken.
std::string texture_name_for(const std::string& material, std::set<std::string>& taken) {
    std::string base = "Mtl_";
    for (char c : material) {
        const bool word =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        base += word ? c : '_';
    }
    if (base.size() > MAX_NAME) base.resize(MAX_NAME);
    std::string name = base;
    // Different materials can give the same base: "Red Paint" becomes Mtl_Red_Paint, and a later
    // "Red-Paint" becomes Mtl_Red_Paint_2. The base is shortened to make room for the suffix, to
    // 37 characters for "_2", so the number is never cut off.
    for (int k = 2; !taken.insert(name).second; ++k) {
        const std::string suffix = "_" + std::to_string(k);
        name = base.substr(0, std::min(base.size(), MAX_NAME - suffix.size())) + suffix;
    }
    return name;
}

// The file name in a comment, which braces would end or nest.
std::string comment_safe(std::string text) {
    for (char& c : text)
        if (c == '{' || c == '}') c = c == '{' ? '(' : ')';
    return text;
}

} // namespace

// Writes the fragment to out, which stays open for the caller, and returns the counts and bounds
// of what was written. All checks of the mesh come before the declarations file is opened. That
// file is finished before the fragment is begun, so it can exist complete even if writing the
// fragment then fails.
Mesh_Report write_mesh(const Obj_Mesh& mesh, const Obj2dat_Options& options, std::FILE* out) {
    Mesh_Report report;
    if (mesh.faces.empty()) fail(mesh, "the mesh is empty: the file has no faces");
    const std::vector<std::uint32_t> faces = selected_faces(mesh, options);
    if (faces.empty()) fail(mesh, "the mesh is empty: the groups and objects named have no faces");
    const Placement where = placement(mesh, faces, options);

    // Every corner's numbers as the scene reads them, and the triangles the
    // scene takes.
    Point_Texts vertex_texts(mesh.vertices), normal_texts(mesh.normals);
    // Gives the value read back from the text, not the exact placed position. Corners that share a
    // vertex share its text too, so neighbouring triangles meet without gaps. The message counts
    // vertices from 1, as OBJ files do.
    auto vertex = [&](std::int32_t v) {
        if (vertex_texts.slot(v) == NOT_WRITTEN) {
            Vec3 read;
            const std::optional<std::string> text =
                vector_text(where.place(mesh.vertices[v]), read);
            if (!text)
                fail(mesh,
                     "vertex " + std::to_string(v + 1) + " is too far out for the scene language");
            vertex_texts.set(v, *text, read);
        }
        return vertex_texts.value(v);
    };
    // A normal is written as the file gives it, and the scene makes it unit
    // length; one of no length (or of a length past any number) has no
    // direction, and its triangle is written flat.
    auto has_direction = [&](std::int32_t n) {
        // A negative index is a corner without a normal. Normals are not passed through the
        // placement: an offset and one positive scale for all axes leave directions unchanged.
        if (n < 0) return false;
        if (normal_texts.slot(n) == NOT_WRITTEN) {
            Vec3 read;
            const std::optional<std::string> text = vector_text(mesh.normals[n], read);
            const double len = text ? length(read) : 0.0;
            // A zero vector, an infinite or NaN length and a normal without text all end as
            // NO_DIRECTION, which is remembered so that the test is not repeated for the next
            // corner using it.
            if (len > 0.0 && std::isfinite(len))
                normal_texts.set(n, *text, read);
            else
                normal_texts.set_none(n);
        }
        return normal_texts.slot(n) >= 0;
    };

    const double inf = std::numeric_limits<double>::infinity();
    report.low = {inf, inf, inf};
    report.high = {-inf, -inf, -inf};
    std::vector<Kept_Triangle> kept;
    std::vector<Vec3> polygon;
    std::vector<Corner_Triple> triples;
    for (std::uint32_t f : faces) {
        const Obj_Face& face = mesh.faces[f];
        triples.clear();
        // A triangle needs no splitting. Other faces are split on the file's own coordinates,
        // before placement and rounding.
        if (face.corner_count == 3) {
            triples.push_back({0, 1, 2});
        } else {
            polygon.clear();
            for (std::uint32_t k = 0; k < face.corner_count; ++k)
                polygon.push_back(mesh.vertices[mesh.corners[face.first_corner + k].vertex]);
            triangulate(polygon, triples);
        }
        for (const Corner_Triple& t : triples) {
            // The triples number the corners within the face. In a face with first_corner 12, the
            // triple 0, 2, 3 gives the mesh corners 12, 14 and 15.
            Kept_Triangle k{
                f,
                {face.first_corner + t[0], face.first_corner + t[1], face.first_corner + t[2]},
                false};
            Vec3 p[3];
            for (int i = 0; i < 3; ++i)
                p[i] = vertex(mesh.corners[k.corner[i]].vertex);
            // Tested on the rounded values because writing a thin triangle as text can flatten it.
            // A right angle with sides of 1e-5 gives a normal of length 1e-10 and is dropped;
            // sides of 1e-4 give 1e-8 and it is kept.
            if (is_degenerate(p[0], p[1], p[2])) {
                ++report.degenerate;
                continue;
            }
            if (options.smooth) {
                // All three corners need a direction. The loop stops asking at the first one
                // without, so normals after it may have no text, which a flat triangle does not
                // use.
                k.smooth = true;
                for (int i = 0; i < 3; ++i)
                    k.smooth = k.smooth && has_direction(mesh.corners[k.corner[i]].normal);
                if (!k.smooth) ++report.written_flat;
            }
            // Placed after the degeneracy test, so the reported bounds cover only triangles that
            // are written.
            for (const Vec3& v : p) {
                report.low = {std::min(report.low.x, v.x), std::min(report.low.y, v.y),
                              std::min(report.low.z, v.z)};
                report.high = {std::max(report.high.x, v.x), std::max(report.high.y, v.y),
                               std::max(report.high.z, v.z)};
            }
            kept.push_back(k);
        }
    }
    report.written = kept.size();
    if (kept.empty())
        fail(mesh, "the mesh is empty: all " +
                       plural(report.degenerate, "triangle is", "triangles are") + " degenerate");

    // One declared texture per material the triangles use.
    std::vector<std::string> texture_of(mesh.materials.size());
    std::vector<std::string> declarations;
    // With a texture named in the options nothing is declared here, and the materials' colours are
    // not even checked.
    if (options.texture.empty()) {
        std::vector<bool> used(mesh.materials.size());
        bool plain = false;
        for (const Kept_Triangle& k : kept) {
            const std::int32_t m = mesh.faces[k.face].material;
            // An index outside the material list falls back to the plain texture. The same test
            // picks the name when the triangles are written, and the two must agree or a triangle
            // would name a texture that was not declared.
            if (m < 0 || static_cast<std::size_t>(m) >= mesh.materials.size())
                plain = true;
            else
                used[m] = true;
        }
        std::set<std::string> taken;
        if (plain)
            declarations.push_back(std::string("DECLARE ") + PLAIN_TEXTURE + " = TEXTURE " +
                                   PLAIN_COLOUR + " END_TEXTURE\n");
        for (std::size_t m = 0; m < mesh.materials.size(); ++m) {
            // Materials used only by unselected or dropped faces take up no name and do not count
            // towards the limit.
            if (!used[m]) continue;
            const Obj_Material& material = mesh.materials[m];
            texture_of[m] = texture_name_for(material.name, taken);
            const std::optional<Scene_Number> r = scene_number(material.red),
                                              g = scene_number(material.green),
                                              b = scene_number(material.blue);
            if (!r || !g || !b)
                fail(mesh,
                     "the diffuse colour of material \"" + material.name + "\" is out of range");
            declarations.push_back("DECLARE " + texture_of[m] + " = TEXTURE COLOUR RED " + r->text +
                                   " GREEN " + g->text + " BLUE " + b->text + " END_TEXTURE\n");
        }
        // The plain texture counts as well: 249 declarations pass and 250 fail.
        if (declarations.size() > MAX_DECLARED_TEXTURES)
            fail(mesh, "the triangles use " + std::to_string(declarations.size()) +
                           " textures, more than the " + std::to_string(MAX_DECLARED_TEXTURES) +
                           " names a scene may declare; give them one with --texture");
    }

    // The declarations, before the composite or in their own file.
    std::unique_ptr<std::FILE, File_Closer> declaration_file;
    // The file is made whenever it is asked for, replacing one of that name. If the options give a
    // texture, it holds only the heading comment.
    if (!options.declarations.empty()) {
        declaration_file.reset(std::fopen(options.declarations.c_str(), "w"));
        if (!declaration_file)
            throw Fatal_Error("obj2dat: cannot write " + options.declarations + ": " +
                              std::strerror(errno) + "\n");
        Output d(declaration_file.get());
        d << "{ obj2dat: the textures of " << comment_safe(mesh.file_name) << " }\n";
        for (const std::string& line : declarations)
            d << line;
        if (const int error = d.finish())
            throw Fatal_Error("obj2dat: cannot write " + options.declarations + ": " +
                              std::strerror(error) + "\n");
    }

    Output o(out);
    o << "{ obj2dat: " << plural(report.written, "triangle", "triangles") << " from "
      << comment_safe(mesh.file_name) << " }\n";
    // Declarations have to stand before the triangles that use them. When they went to their own
    // file, the scene must read that file before this fragment.
    if (!declaration_file)
        for (const std::string& line : declarations)
            o << line;
    o << "COMPOSITE\n";
    std::string line;
    for (const Kept_Triangle& k : kept) {
        // The opening and closing keywords depend on the same flag and must match. A smooth
        // triangle lists each vertex followed directly by its normal.
        line = k.smooth ? "OBJECT SMOOTH_TRIANGLE" : "OBJECT TRIANGLE";
        for (int i = 0; i < 3; ++i) {
            const Obj_Corner& c = mesh.corners[k.corner[i]];
            line += ' ';
            line += vertex_texts.text(c.vertex);
            if (k.smooth) {
                line += ' ';
                line += normal_texts.text(c.normal);
            }
        }
        line += k.smooth ? " END_SMOOTH_TRIANGLE TEXTURE " : " END_TRIANGLE TEXTURE ";
        const std::int32_t m = mesh.faces[k.face].material;
        if (!options.texture.empty())
            line += options.texture;
        else if (m < 0 || static_cast<std::size_t>(m) >= mesh.materials.size())
            line += PLAIN_TEXTURE;
        else
            line += texture_of[m];
        line += " END_TEXTURE END_OBJECT\n";
        o << line;
    }
    o << "END_COMPOSITE\n";
    // Write errors are only remembered while the triangles go out, so this is where a full disk is
    // reported.
    if (const int error = o.finish())
        throw Fatal_Error(std::string("obj2dat: cannot write the scene fragment: ") +
                          std::strerror(error) + "\n");
    return report;
}

} // namespace orv
