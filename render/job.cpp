/*
 * Carries a job from its field texts to its line of output. run_job lets the chosen draw command
 * change a copy of the fields, writes the picture only once the draw has returned, and turns
 * whatever was thrown into the result's error text. result_line then prints those fields, with the
 * error if there is one, while line_error_line serves input that never became a job.
 * output_identity stands apart from this path: it reduces an output path to a form in which two
 * spellings of one file compare equal.
 */
#include "render/job.hpp"

#include "grating/classic/messages.hpp"
#include "grating/classic/picture.hpp"
#include "grating/classic/picture_file.hpp"
#include "grating/error.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <exception>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kestravel::render {
namespace {

// The fields are changed in place, and nothing is returned: a draw that fails has to throw, which
// run_job relies on to skip the file.
void draw(DrawKind kind, Fields& fields, Picture& picture) {
    switch (kind) {
    case DrawKind::KBased:
        draw_k_based(fields, picture);
        return;
    case DrawKind::PhiBased:
        draw_phi_based(fields, picture);
        return;
    case DrawKind::PBased:
        draw_p_based(fields, picture);
        return;
    }
}

using Line = nlohmann::ordered_json;

// Indent -1 keeps the object on one line, and line breaks inside a text come out escaped, so a
// result can't spread over two lines. The library's default handler would throw on a byte that is
// not UTF-8.
std::string dump(const Line& line) {
    return line.dump(-1, ' ', /*ensure_ascii=*/false, Line::error_handler_t::replace);
}

} // namespace

std::optional<DrawKind> draw_kind_named(std::string_view name) {
    if (name == "k") return DrawKind::KBased;
    if (name == "phi") return DrawKind::PhiBased;
    if (name == "p") return DrawKind::PBased;
    return std::nullopt;
}

std::optional<SpiralType> spiral_type_named(std::string_view name) {
    if (name == "bernoulli") return SpiralType::Logarithmic;
    if (name == "archimedes") return SpiralType::Archimedes;
    return std::nullopt;
}

JobResult run_job(const Job& job, const std::function<void()>& before_write,
                  const std::atomic<int>* stop) {
    // The draw works on this copy: the job stays as given, and changes made before a throw still
    // reach the result.
    JobResult result{job.fields, std::nullopt};
    try {
        Picture picture;
        draw(job.draw, result.fields, picture);
        if (job.output) {
            if (before_write) before_write();
            // Opened as given, relative to the current directory; named in full in messages.
            write_picture_file(*job.output, full_path(*job.output), picture, stop);
        }
    } catch (const Error& e) {
        result.error = e.message();
    } catch (const std::exception& e) {
        // Anything else, out of memory say: this job's alone.
        result.error = e.what();
    } catch (...) {
        result.error = "unexpected failure";
    }
    return result;
}

std::string output_identity(const std::string& path) {
    std::string followed = path;
    // The limit ends a cycle such as a -> b -> a, which would otherwise loop forever; the name
    // reached by then is used.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        // lstat looks at the link itself where stat would follow it. A name that doesn't exist yet
        // also ends the loop and is kept.
        if (::lstat(followed.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t length = ::readlink(followed.c_str(), target.data(), PATH_MAX);
        if (length <= 0) break;
        // readlink adds no terminating NUL, so the text ends where the returned length says.
        const std::string next(target.data(), static_cast<std::size_t>(length));
        const auto slash = followed.find_last_of('/');
        // A relative target counts from the link's own directory: out/a.bmp pointing to b.bmp
        // becomes out/b.bmp, while a target of /tmp/b.bmp replaces the whole path.
        followed = next.starts_with('/') || slash == std::string::npos
                       ? next
                       : followed.substr(0, slash + 1) + next;
    }
    // realpath fails on a missing file, so only the directory is resolved and the last name is put
    // back after it. "a.bmp" gives the directory ".", and "/a.bmp" gives "/".
    const auto slash = followed.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "."
                                  : slash == 0               ? "/"
                                                             : followed.substr(0, slash);
    const std::string name = slash == std::string::npos ? followed : followed.substr(slash + 1);
    std::vector<char> real(PATH_MAX + 1);
    // A directory that can't be resolved still yields an identity, from the path's text alone.
    if (::realpath(directory.c_str(), real.data()) == nullptr) return full_path(followed);
    return std::string(real.data()) + "/" + name;
}

std::string result_line(const JobResult& result) {
    Line line;
    // ordered_json keeps keys in the order they are first assigned, so these statements set the
    // order of the output.
    line["n"] = result.fields.n;
    line["a"] = result.fields.a;
    line["k"] = result.fields.k;
    line["phi"] = result.fields.phi;
    line["p"] = result.fields.p;
    if (result.error) line["error"] = messages::with_full_stop(*result.error);
    return dump(line);
}

namespace {

// The longest quoted value a batch error line repeats, in characters.
constexpr std::size_t longest_quote = 80;

// The message with every quoted text ('...' or "...") longer than longest_quote characters cut
// there (at a character boundary), marked with "..." and its length.
std::string with_short_quotes(std::string_view message) {
    std::string out;
    std::size_t at = 0;
    while (at < message.size()) {
        const char c = message[at];
        // A quote mark with no partner further on is copied like any other character.
        const std::size_t close =
            c == '\'' || c == '"' ? message.find(c, at + 1) : std::string_view::npos;
        if (close == std::string_view::npos) {
            out += c;
            ++at;
            continue;
        }
        const std::string_view inside = message.substr(at + 1, close - at - 1);
        std::size_t characters = 0;
        std::size_t cut = inside.size();
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so only the others are counted.
        // The first byte of the 81st character sets the cut, and the loop runs on for the total:
        // 100 letters give the first 80, "..." and "(100 characters)", while exactly 80 stay
        // whole.
        for (std::size_t i = 0; i < inside.size(); ++i)
            if ((static_cast<unsigned char>(inside[i]) & 0xC0) != 0x80 &&
                characters++ == longest_quote)
                cut = std::min(cut, i);
        out += c;
        out += inside.substr(0, cut);
        if (cut < inside.size()) out += "...";
        out += c;
        if (cut < inside.size()) out += " (" + std::to_string(characters) + " characters)";
        at = close + 1;
    }
    return out;
}

} // namespace

std::string line_error_line(std::string_view message) {
    Line line;
    // Every line ends with its full stop, even after a quoted value.
    std::string text = with_short_quotes(message);
    // The emptiness test must come first, since back() needs a character; an empty message stays
    // empty.
    if (!text.empty() && text.back() != '.') text += '.';
    line["error"] = text;
    return dump(line);
}

} // namespace kestravel::render
