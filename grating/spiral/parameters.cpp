/*
 * Turns the text of a stimulus option into members of a StimulusJob, and those members back into
 * the JSON text that a record holds. One table drives both directions: an entry pairs a key and
 * its help with a setter, a clearer and a recorder, either written out in place or built by held()
 * from a path of members. set_parameter finds an entry by key and runs its setter; job_from_json
 * copies a job of defaults, drops those that the line replaces, then runs a setter or clearer per
 * key. Setters judge little beyond their own text, so rules that join several spiral parameters
 * wait for resolve(), which takes the finished job's params.
 */
#include "grating/spiral/parameters.hpp"

#include "grating/json_text.hpp"
#include "grating/spiral/profile.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>
#include <tuple>
#include <vector>

namespace kestravel {
namespace {

// The shared exit of the readers below for text of the wrong form. Being noreturn, it lets them
// carry on without a return after the call, and lets set_colours dereference an optional it has
// just tested. Key and text are copied, so the refusal does not depend on the caller's views.
[[noreturn]] void malformed(std::string_view key, std::string sentence, std::string_view text) {
    refuse(std::string(key), RefusalKind::Malformed, std::move(sentence), {std::string(text)});
}

// A double from its decimal text: the whole text, finite, within range. A unit word where the
// parameter takes none is refused with the reason.
double real_value(std::string_view key, std::string_view text, bool unit_allowed = false) {
    // std::from_chars takes no leading '+', so one is cut here; "+2.5" then reads as 2.5, while
    // "++2.5" still starts with a '+' and fails.
    std::string_view digits = text;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    double value = 0;
    // from_chars ignores the locale, so the decimal mark is a point wherever the program runs. It
    // stops at the first character it cannot use and reports success for what came before, hence
    // the later test of where it ended.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    const std::string name = "{" + std::string(key) + "}";
    if (error == std::errc::result_out_of_range)
        refuse(std::string(key), RefusalKind::OutOfRange,
               name + " " + quoted(text) + " is beyond the range of a double", {std::string(text)});
    // Four faults that from_chars lets through or reports by other means: text left over ("10x"
    // ends at the x), nothing to read, "+-5", whose sign check fails because the cut text starts
    // with '-' and the given one does not, and "inf" or "nan", which parse but are not finite.
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty() ||
        digits.starts_with('-') != text.starts_with('-') || !std::isfinite(value)) {
        // A caller that has already split off a unit passes true and goes straight to the general
        // message. For the others the unit refusal comes first, since it gives the more useful
        // reason; the general one follows if that call returns.
        if (!unit_allowed) refuse_unit_word(key, text);
        malformed(key, name + " must be a number, not " + quoted(text), text);
    }
    return value;
}

// A 32-bit integer from the whole text, by the steps of real_value. "3000000000" is refused as out
// of range, and "4.0" as malformed because reading stops at the point.
std::int32_t integer_value(std::string_view key, std::string_view text) {
    std::string_view digits = text;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    const std::string name = "{" + std::string(key) + "}";
    if (error == std::errc::result_out_of_range)
        refuse(std::string(key), RefusalKind::OutOfRange,
               name + " " + quoted(text) + " is out of range", {std::string(text)});
    // As for reals, the sign comparison catches "+-5", which would otherwise read as -5 once its
    // '+' is cut.
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty() ||
        digits.starts_with('-') != text.starts_with('-')) {
        refuse_unit_word(key, text);
        malformed(key, name + " must be an integer, not " + quoted(text), text);
    }
    return value;
}

// "X<sep>Y", or X alone.
std::pair<std::string_view, std::optional<std::string_view>> split(std::string_view text,
                                                                   char sep) {
    // Cuts at the first separator alone, so "1,2,3" gives "1" and "2,3" and a caller can split the
    // rest again. "5," gives an empty second part that is present, not absent, which lets the
    // readers refuse a dangling separator. The parts are views into the given text and must not
    // outlive it.
    const auto at = text.find(sep);
    if (at == std::string_view::npos) return {text, std::nullopt};
    return {text.substr(0, at), text.substr(at + 1)};
}

// A length with its unit word: the number, and whether it is in degrees.
std::pair<double, bool> length_value(std::string_view key, std::string_view text) {
    // The unit is judged against the whole text, so that a refusal can quote what the user wrote,
    // while the number is read from the part without the unit. No conversion happens here: the
    // flag travels with the number until pixels per degree are known.
    const UnitText split = split_unit(text);
    const bool degrees = length_in_degrees(key, text, split);
    return {real_value(key, split.numbers, true), degrees};
}

// A value of the output's range, or with its unit word a luminance in cd/m2: the number, and
// whether it is in cd/m2.
std::pair<double, bool> luminance_value(std::string_view key, std::string_view text) {
    // The same scheme as length_value, with cd/m2 in place of degrees: "50cdm2" gives 50 and true,
    // "0.5" gives 0.5 and false.
    const UnitText split = split_unit(text);
    const bool cdm2 = luminance_in_cdm2(key, text, split);
    return {real_value(key, split.numbers, true), cdm2};
}

// "R[,EDGE][unit]": the unit applies to both numbers; a default edge stays in pixels.
Ring ring_value(std::string_view key, std::string_view text, bool& radius_degrees,
                bool& edge_degrees) {
    // Held in a named string because the views made from it below are read until the last number
    // has been parsed; a temporary would be gone by then.
    const std::string once = unit_once(key, text, ',');
    const UnitText unit = split_unit(once);
    const bool degrees = length_in_degrees(key, text, unit);
    const auto [radius, edge] = split(unit.numbers, ',');
    Ring ring;
    ring.radius = real_value(key, radius, true);
    // Without an edge in the text, ring.edge keeps the default that Ring gives it.
    if (edge) ring.edge = real_value(key, *edge, true);
    // The caller's flags are written after both numbers have been read, so a refused text leaves
    // them matching the ring the job still holds.
    radius_degrees = degrees;
    // "2deg" marks the radius alone, as its edge is the default in pixels; "2,0.5deg" marks both.
    edge_degrees = degrees && edge;
    return ring;
}

// A number as the record writes it, with its unit word when it was given in degrees.
std::string length_record(double value, bool degrees, std::string_view word = "deg") {
    // A number with a unit word is no JSON number, so it becomes a string: 2 degrees is written
    // "2deg" in quotes, 2 pixels as a bare number. job_from_json accepts both forms.
    return degrees ? json_string(json_number(value) + std::string(word)) : json_number(value);
}

// The wide argument takes the job's 32-bit members without loss.
std::string text_of(std::int64_t value) {
    return std::to_string(value);
}

// The text null is JSON's own null, which job_from_json turns into a call of the clearer: a
// parameter not given stays not given when read back.
std::string optional_number(const std::optional<double>& value) {
    return value ? json_number(*value) : "null";
}

// Writes the ring in the form that ring_value reads, or null for no ring.
std::string ring_record(const std::optional<Ring>& ring, bool radius_degrees, bool edge_degrees) {
    if (!ring) return "null";
    // One unit word covers both numbers, so a default edge in pixels cannot stand beside a radius
    // in degrees: "2,3deg" would read back as an edge of 3 degrees. The edge is left out instead,
    // and reading "2deg" restores the default.
    if (radius_degrees && !edge_degrees) return json_string(json_number(ring->radius) + "deg");
    // Here both numbers share a unit, either pixels, with no word, or degrees.
    return json_string(json_number(ring->radius) + "," + json_number(ring->edge) +
                       (radius_degrees ? "deg" : ""));
}

// Numbers separated by commas, at least `least` and at most `most` of them.
std::vector<double> numbers_value(std::string_view key, std::string_view text, std::size_t least,
                                  std::size_t most, std::string_view form) {
    // Both faults of count end here with the expected form in the message. It throws, so the loop
    // below does not go on to store a number too many.
    const auto refused = [&] {
        malformed(key, placeholder(key) + " must be " + std::string(form) + ", not " + quoted(text),
                  text);
    };
    std::vector<double> numbers;
    std::string_view rest = text;
    // One pass per number. The count is tested before the number is read, so with a limit of 3 the
    // text "1,2,3,4" is refused on its fourth pass and the vector holds no more than 3, however
    // long the text is.
    while (true) {
        const auto [first, others] = split(rest, ',');
        if (numbers.size() == most) refused();
        // An empty part, as in "1,,2", reaches real_value and is refused there as not a number.
        numbers.push_back(real_value(key, first));
        if (!others) break;
        rest = *others;
    }
    // Too few numbers show only once the text is used up, so this test has to follow the loop.
    if (numbers.size() < least) refused();
    return numbers;
}

// These lists are the choices shown for a parameter, and the table refers to them by span, so they
// need static storage. The setter of type compares with its own literals: a word added here must
// be added there and in its recorder too.
constexpr std::string_view types[] = {"log", "archimedes"};
// The words offered for a switch; switch_value also takes true, false, 1, 0, yes and no.
constexpr std::string_view switch_words[] = {"on", "off"};
constexpr std::string_view bit_counts[] = {"8", "16"};
// The order must be that of the Profile enumerators, since the setter of profile casts the index
// of the matching word to Profile. A word moved or inserted out of step would select a different
// waveform without an error.
constexpr std::string_view profiles[] = {"sine", "square", "triangle", "sawtooth"};
constexpr std::string_view antialiasing[] = {"box", "none"};

using K = ValueKind;
using G = ParameterGroup;

// Most parameters are one member of the job read as one number or switch: their setter, clearer
// and recorder follow from the key (which refusals name) and the member. Cleared, a member takes
// the value a new job holds.
template <std::size_t N> struct Key {
    // N counts the terminating zero of the literal, so "mean" makes a Key<5> whose view has 4
    // characters. The constructor has to be implicit for a plain literal to serve as a template
    // argument, and chars has to be public, as C++20 demands of a class type used that way.
    constexpr Key(const char (&text)[N]) { std::copy_n(text, N, chars); }
    constexpr std::string_view view() const { return {chars, N - 1}; }
    char chars[N];
};

// The member that a path of member pointers leads to from the job: &StimulusJob::params, then
// &SpiralParams::mean.
template <auto first, auto... rest, class Object> auto& member(Object& object) {
    // Follows one pointer and recurses on what it reaches: for params, units, ppd it yields
    // object.params.units.ppd. Constness carries through, so the setters get a reference they can
    // write and the recorders, given a const job, one they can only read.
    if constexpr (sizeof...(rest) == 0)
        return object.*first;
    else
        return member<rest...>(object.*first);
}

// The default is taken from a freshly built job, so the member initialiser is its one source in
// code. The fallback text in the table is a separate literal for the help: a changed default must
// be changed there as well.
template <auto... path> void clear_member(StimulusJob& s) {
    const StimulusJob fresh;
    member<path...>(s) = member<path...>(fresh);
}

// A number with a default.
template <Key name, auto... path> struct Number {
    // Static storage keeps the characters alive for the whole run, which the view that held() puts
    // in the table relies on.
    static constexpr Key key = name;
    // real_value throws before the assignment takes place, so a refused text leaves the job's
    // earlier value.
    static void set(StimulusJob& s, std::string_view text) {
        member<path...>(s) = real_value(key.view(), text);
    }
    static void clear(StimulusJob& s) { clear_member<path...>(s); }
    // A recorder returns JSON text, or nothing to leave the key out of the record. A member with a
    // default is written even when it holds that default.
    static std::optional<std::string> record(const StimulusJob& s) {
        return json_number(member<path...>(s));
    }
};

// A whole number with a default.
template <Key name, auto... path> struct Whole {
    // Differs from Number in its reader: integer_value refuses "4.5", where real_value would take
    // it.
    static constexpr Key key = name;
    static void set(StimulusJob& s, std::string_view text) {
        member<path...>(s) = integer_value(key.view(), text);
    }
    static void clear(StimulusJob& s) { clear_member<path...>(s); }
    static std::optional<std::string> record(const StimulusJob& s) {
        return text_of(member<path...>(s));
    }
};

// A number that may be not given: recorded as null then, or left out of the record (the
// parameters newer than the record's first form, so that older stimuli's records stay as they
// were).
enum class NotGiven { Null, LeftOut };
// The member is an optional, and being absent has a meaning of its own: with k, phi and p absent,
// for instance, resolve uses 0.1.
template <Key name, NotGiven not_given, auto... path> struct MaybeNumber {
    static constexpr Key key = name;
    static void set(StimulusJob& s, std::string_view text) {
        member<path...>(s) = real_value(key.view(), text);
    }
    static void clear(StimulusJob& s) { clear_member<path...>(s); }
    static std::optional<std::string> record(const StimulusJob& s) {
        const std::optional<double>& value = member<path...>(s);
        // nullopt leaves the key out, while the text null writes the key with a null value. Which
        // of the two applies is fixed per parameter in the table.
        if (!value && not_given == NotGiven::LeftOut) return std::nullopt;
        return optional_number(value);
    }
};

// On or off, with a default.
template <Key name, auto... path> struct Switch {
    // Recorded as a JSON boolean even for a parameter whose help says on or off. job_from_json
    // passes it on as the word "true" or "false", which switch_value takes for both kinds.
    static constexpr Key key = name;
    static void set(StimulusJob& s, std::string_view text) {
        member<path...>(s) = switch_value(key.view(), text);
    }
    static void clear(StimulusJob& s) { clear_member<path...>(s); }
    static std::optional<std::string> record(const StimulusJob& s) {
        return member<path...>(s) ? "true" : "false";
    }
};

// The entry of such a parameter.
template <class Held>
Parameter held(std::string_view python, ValueKind kind, ParameterGroup group,
               std::string_view value_name, std::string_view fallback, std::string_view unit,
               std::string_view help, std::span<const std::string_view> choices = {}) {
    // The values stand in the same order as in the entries written out in the table, with setter,
    // clearer and recorder last. Their signatures must match those of the lambdas there.
    return {Held::key.view(), python,    kind,        group,       value_name, fallback, unit, help,
            choices,          Held::set, Held::clear, Held::record};
}

// --gamma G or G,LMIN,LMAX: G > 0 and LMAX > LMIN.
void set_gamma(StimulusJob& s, std::string_view text) {
    // One or three numbers are wanted, but numbers_value knows just a least and a most, so two get
    // through it and are refused next.
    const std::vector<double> parts = numbers_value("gamma", text, 1, 3, "G or G,LMIN,LMAX");
    if (parts.size() == 2)
        malformed("gamma", "{gamma} must be G or G,LMIN,LMAX, not " + quoted(text), text);
    // With G alone, lmin and lmax keep the defaults of GammaLaw.
    GammaLaw law{parts[0]};
    if (parts.size() == 3) std::tie(law.lmin, law.lmax) = std::pair(parts[1], parts[2]);
    if (!(law.gamma > 0))
        refuse("gamma", RefusalKind::OutOfRange,
               "{gamma:G} must be above 0, not " + shortest_text(law.gamma), {std::string(text)});
    // The finite difference is a condition of its own: LMIN -1e308 and LMAX 1e308 are both finite
    // and in order, yet their difference of 2e308 overflows a double, and the law scales by that
    // difference.
    if (!(law.lmax > law.lmin) || !std::isfinite(law.lmax - law.lmin))
        refuse("gamma", RefusalKind::OutOfRange,
               "{gamma:LMAX} must be above {gamma:LMIN} (" + quoted(text) + ")",
               {std::string(text)});
    // Stored as the last step, so a refusal above leaves the job's earlier gamma in place.
    s.calibration.gamma = law;
}

// --dither ordered, noise or noise,SEED (a decimal 64-bit seed, 0 unless given).
void set_dither(StimulusJob& s, std::string_view text) {
    // The seed is read before the kind is settled, but for noise alone: "ordered,5" skips the seed
    // and then fails the test for ordered, which wants no second part. "noise" by itself keeps the
    // default seed.
    const auto [kind, seed] = split(text, ',');
    Dither dither;
    if (kind == "noise" && seed) {
        const auto [end, error] =
            std::from_chars(seed->data(), seed->data() + seed->size(), dither.seed);
        // The seed goes through from_chars directly, without the '+' handling of integer_value, so
        // "+5" is refused. So are "-1", because an unsigned target takes no minus sign, "7x",
        // which leaves text over, and 18446744073709551616, which is 2^64 and overflows.
        if (seed->empty() || error != std::errc() || end != seed->data() + seed->size())
            malformed("dither",
                      "{dither:SEED} must be a whole number from 0 to 2^64 - 1, not " +
                          quoted(*seed),
                      text);
    }
    if (kind == "ordered" && !seed)
        dither.kind = DitherKind::Ordered;
    else if (kind == "noise")
        dither.kind = DitherKind::Noise;
    else
        malformed("dither", "{dither} must be ordered, noise or noise,SEED, not " + quoted(text),
                  text);
    // Reached with one of the two kinds set, since the last branch above throws.
    s.calibration.dither = dither;
}

// --colours R0,G0,B0:R1,G1,B1: two colours of three channels, each in [0, 1].
void set_colours(StimulusJob& s, std::string_view text) {
    // The colon separates the colours and the comma the channels, so this split comes first. A
    // second colon stays in the second part and fails there as a number.
    const auto [from, to] = split(text, ':');
    if (!to) malformed("colours", "{colours} must be R0,G0,B0:R1,G1,B1, not " + quoted(text), text);
    Colours colours{};
    // End 0 is the colour for v = 0 and end 1 the one for v = 1. Dereferencing the second part is
    // valid because its absence was refused above.
    for (const auto& [end, part] : {std::pair{0, from}, std::pair{1, *to}}) {
        const std::vector<double> channels =
            numbers_value("colours", part, 3, 3, "R0,G0,B0:R1,G1,B1");
        for (std::size_t c = 0; c < 3; ++c) {
            // Written as a negated range, so a value that compares false with both bounds would be
            // refused as well. The bounds themselves are allowed.
            if (!(channels[c] >= 0 && channels[c] <= 1))
                refuse("colours", RefusalKind::OutOfRange,
                       "{colours}: each channel must be between 0 and 1, not " +
                           shortest_text(channels[c]),
                       {std::string(text)});
            colours[static_cast<std::size_t>(end)][c] = channels[c];
        }
    }
    // The job changes once both colours have passed, so it cannot end up with one new and one old.
    s.calibration.colours = colours;
}

// The first steps of the member paths used in the table: a spiral parameter starts at the first,
// and ppd goes on through the second.
constexpr auto job_params = &StimulusJob::params;
constexpr auto param_units = &SpiralParams::units;

// The order of the help, the record and Python's keyword arguments (whose positional order
// callers may rely on: new entries go at the end of their group).
const std::array<Parameter, 49> table = {{
    {"size",
     "size",
     K::Size,
     G::Stimulus,
     "W[xH][deg]",
     "1024",
     "pixels",
     "image size; W alone is W x W, 1 to 65535 each; in deg, rounded to whole pixels",
     {},
     [](StimulusJob& s, std::string_view text) {
         // The named string has to outlive w and h, which are views made from it.
         const std::string once = unit_once("size", text, 'x');
         const UnitText unit = split_unit(once);
         const auto [w, h] = split(unit.numbers, 'x');
         if (length_in_degrees("size", text, unit)) {
             // Sides in degrees may be fractions and are kept as given, apart from width and
             // height, because pixels per degree may not be known yet. One number serves for both
             // sides: "10deg" gives 10 by 10.
             const double width = real_value("size", w, true);
             s.params.units.size = {width, h ? real_value("size", *h, true) : width};
             return;
         }
         // Sides in pixels are digits alone. This is stricter than integer_value: "+512" is
         // refused here, though the integer reader would take its sign.
         const auto side = [&](std::string_view part) {
             // A negative side is a number out of range, as 0 is, not a malformed size.
             if (part.size() > 1 && part[0] == '-' &&
                 part.find_first_not_of("0123456789", 1) == std::string_view::npos)
                 refuse("size", RefusalKind::OutOfRange, "{size} must be between 1 and 65535",
                        {std::string(text)});
             // A lone "-" is too short for the test above and is refused here as malformed, as is
             // "5.5".
             if (part.empty() || part.find_first_not_of("0123456789") != std::string_view::npos)
                 malformed("size", "{size} must be W or WxH, not " + quoted(text), text);
             // "99999999999" is all digits but overflows 32 bits, and is refused in this call. 0
             // and 70000 pass: the range of 1 to 65535 is tested by check_inputs in the model.
             return integer_value("size", part);
         };
         s.params.width = side(w);
         s.params.height = h ? side(*h) : s.params.width;
         // A size in degrees takes precedence wherever it is present, as in the recorder below, so
         // one from an earlier call or from the defaults must be dropped for the pixel size to
         // count.
         s.params.units.size.reset();
     },
     [](StimulusJob& s) {
         // Matches the fallback text of this entry; both have to change together.
         s.params.width = s.params.height = 1024;
         s.params.units.size.reset();
     },
     [](const StimulusJob& s) -> std::optional<std::string> {
         // The degrees are written as the user gave them, not the pixels they come to, so the
         // record holds the input rather than a value that depends on the display.
         if (const auto& degrees = s.params.units.size)
             return json_string(json_number(degrees->first) + "x" + json_number(degrees->second) +
                                "deg");
         return json_string(text_of(s.params.width) + "x" + text_of(s.params.height));
     }},
    {"type", "type", K::Choice, G::Stimulus, "log|archimedes", "log", "",
     "spiral type: logarithmic or Archimedean", types,
     [](StimulusJob& s, std::string_view text) {
         // Just the two exact words are taken; case matters.
         if (text == "log")
             s.params.type = SpiralType::Logarithmic;
         else if (text == "archimedes")
             s.params.type = SpiralType::Archimedes;
         else
             malformed("type", "{type} must be log or archimedes, not " + quoted(text), text);
     },
     [](StimulusJob& s) { s.params.type = SpiralType::Logarithmic; },
     [](const StimulusJob& s) -> std::optional<std::string> {
         return json_string(s.params.type == SpiralType::Archimedes ? "archimedes" : "log");
     }},
    held<Whole<"n", job_params, &SpiralParams::n>>(
        "n", K::Integer, G::Stimulus, "N", "3", "",
        "number of arms; negative turns the other way, 0 gives rings"),
    {"a",
     "a",
     K::Real,
     G::Stimulus,
     "A[deg]",
     "10",
     "pixels",
     "radial scale",
     {},
     [](StimulusJob& s, std::string_view text) {
         // The number and its unit flag come from one call and are assigned together, so they
         // cannot disagree.
         std::tie(s.params.a, s.params.units.a) = length_value("a", text);
         // Set even when the text equals the default of 10: the model refuses an a given beside sf
         // for the Archimedean type, and the value alone could not tell a given 10 from an
         // untouched one.
         s.params.a_given.value = true;
     },
     [](StimulusJob& s) {
         // The two flags are cleared with the number. A degrees flag left behind would turn the
         // default of 10 pixels into 10 degrees.
         s.params.a = 10.0;
         s.params.units.a = s.params.a_given.value = false;
     },
     [](const StimulusJob& s) -> std::optional<std::string> {
         // The Archimedean type's a that --sf derives is no input.
         if (s.params.sf && s.params.type == SpiralType::Archimedes && !s.params.a_given.value)
             return "null";
         // For the logarithmic type a is written even when it was not given.
         return length_record(s.params.a, s.params.units.a);
     }},
    held<MaybeNumber<"k", NotGiven::Null, job_params, &SpiralParams::k>>(
        "k", K::Real, G::Stimulus, "K", "", "",
        "growth constant of the logarithmic type (none of k, phi, p: 0.1)"),
    held<MaybeNumber<"phi", NotGiven::Null, job_params, &SpiralParams::phi>>(
        "phi", K::Real, G::Stimulus, "DEG", "", "degrees",
        "pitch angle, instead of k (0: radial bars, 90: rings)"),
    held<MaybeNumber<"p", NotGiven::Null, job_params, &SpiralParams::p>>(
        "p", K::Real, G::Stimulus, "PERCENT", "", "percent", "ring ratio, instead of k"),
    held<Number<"phase", job_params, &SpiralParams::phase>>("phase", K::Real, G::Stimulus, "DEG",
                                                            "0", "degrees", "phase"),
    {"mean",
     "mean",
     K::Real,
     G::Stimulus,
     "M[cdm2]",
     "0.5",
     "",
     "mean luminance m, or a luminance in cdm2 on the display of lut or gamma",
     {},
     [](StimulusJob& s, std::string_view text) {
         // A mean in cd/m2 needs the display's luminance table or gamma law to become an output
         // value, so the flag waits with it in the job.
         std::tie(s.params.mean, s.params.units.mean) = luminance_value("mean", text);
     },
     [](StimulusJob& s) {
         s.params.mean = 0.5;
         s.params.units.mean = false;
     },
     [](const StimulusJob& s) -> std::optional<std::string> {
         // "cdm2" replaces the default word "deg" of length_record; a mean given as an output
         // value is a bare number.
         return length_record(s.params.mean, s.params.units.mean, "cdm2");
     }},
    held<Number<"contrast", job_params, &SpiralParams::contrast>>(
        "contrast", K::Real, G::Stimulus, "C", "1", "", "Michelson contrast c"),
    {"background",
     "background",
     K::Real,
     G::Stimulus,
     "B[cdm2]",
     "",
     "",
     "value outside the windows (default: the mean), or a luminance in cdm2",
     {},
     [](StimulusJob& s, std::string_view text) {
         bool cdm2 = false;
         // emplace() makes the optional hold a number that tie can refer to. The right side of an
         // assignment is evaluated first, so when luminance_value refuses the text, emplace() has
         // not run and the earlier background stands.
         std::tie(s.params.background.emplace(), cdm2) = luminance_value("background", text);
         s.params.units.background = cdm2;
     },
     [](StimulusJob& s) {
         s.params.background.reset();
         s.params.units.background = false;
     },
     [](const StimulusJob& s) -> std::optional<std::string> {
         // null means that the background follows the mean; resolve_values fills it in when the
         // model is made, so a changed mean takes the background along.
         if (!s.params.background) return "null";
         return length_record(*s.params.background, s.params.units.background, "cdm2");
     }},
    held<Switch<"clip", job_params, &SpiralParams::clip>>(
        "clip", K::Flag, G::Stimulus, "", "false", "",
        "clip values to [0, 1] instead of refusing m and c outside"),
    {"aperture",
     "aperture",
     K::Ring,
     G::Stimulus,
     "R[,E][deg]",
     "",
     "pixels",
     "outer radius where the aperture reaches 0, and its edge width E (3 unless given)",
     {},
     [](StimulusJob& s, std::string_view text) {
         // ring_value writes the two unit flags through its references and returns the ring, which
         // is stored afterwards.
         s.params.aperture =
             ring_value("aperture", text, s.params.units.aperture, s.params.units.aperture_edge);
     },
     [](StimulusJob& s) {
         // Without the ring the flags have no number to describe, so they are cleared with it.
         s.params.aperture.reset();
         s.params.units.aperture = s.params.units.aperture_edge = false;
     },
     [](const StimulusJob& s) -> std::optional<std::string> {
         // The edge's flag is passed on separately because a default edge stays in pixels under a
         // radius in degrees.
         return ring_record(s.params.aperture, s.params.units.aperture,
                            s.params.units.aperture_edge);
     }},
    {"inner",
     "inner",
     K::Ring,
     G::Stimulus,
     "R[,E][deg]",
     "",
     "pixels",
     "inner radius of an annulus, and its edge width E (3 unless given)",
     {},
     [](StimulusJob& s, std::string_view text) {
         // The inner ring has its own pair of flags, so the aperture may be given in degrees and
         // the annulus in pixels, or the reverse.
         s.params.inner =
             ring_value("inner", text, s.params.units.inner, s.params.units.inner_edge);
     },
     [](StimulusJob& s) {
         s.params.inner.reset();
         s.params.units.inner = s.params.units.inner_edge = false;
     },
     [](const StimulusJob& s) -> std::optional<std::string> {
         return ring_record(s.params.inner, s.params.units.inner, s.params.units.inner_edge);
     }},
    held<Switch<"fade-centre", job_params, &SpiralParams::fade_centre>>(
        "fade_centre", K::Switch, G::Stimulus, "on|off", "on", "",
        "fade out where the arms alias near the centre", switch_words),
    {"fade-edge",
     "fade_edge",
     K::Real,
     G::Stimulus,
     "E[deg]",
     "3",
     "pixels",
     "width of the centre fade's edge",
     {},
     [](StimulusJob& s, std::string_view text) {
         // A negative width parses here and is refused by check_inputs.
         std::tie(s.params.fade_edge, s.params.units.fade_edge) = length_value("fade-edge", text);
     },
     [](StimulusJob& s) {
         // The flag is dropped along with the number, so that the default of 3 means pixels.
         s.params.fade_edge = 3.0;
         s.params.units.fade_edge = false;
     },
     [](const StimulusJob& s) -> std::optional<std::string> {
         return length_record(s.params.fade_edge, s.params.units.fade_edge);
     }},
    {"max-frequency",
     "max_frequency",
     K::Real,
     G::Stimulus,
     "F[cpd]",
     "0.475",
     "cycles per pixel",
     "highest local frequency drawn",
     {},
     [](StimulusJob& s, std::string_view text) {
         // The unit is taken off first, because it decides whether the limit below applies: 0.6 is
         // refused, while "6cpd" passes, its value in cycles per pixel being unknown until pixels
         // per degree are.
         const UnitText unit = split_unit(text);
         s.params.units.max_frequency = frequency_per_degree("max-frequency", text, unit);
         const double value = real_value("max-frequency", unit.numbers, true);
         // Above half a cycle per pixel the samples alias: the fade would keep what cannot be
         // drawn. (In cpd the check waits for ppd, in the model. A record of an older version is
         // replayed as it was drawn: see replay.cpp.)
         if (!s.params.units.max_frequency && value > 0.5)
             refuse("max-frequency", RefusalKind::OutOfRange,
                    "{max-frequency} must be at most 0.5 cycles per pixel: higher frequencies "
                    "alias",
                    {std::string(text)});
         // Zero and negative values get this far and are refused by check_inputs in the model.
         s.params.max_frequency = value;
     },
     [](StimulusJob& s) {
         s.params.max_frequency = 0.475;
         s.params.units.max_frequency = false;
     },
     [](const StimulusJob& s) -> std::optional<std::string> {
         return length_record(s.params.max_frequency, s.params.units.max_frequency, "cpd");
     }},
    held<Whole<"supersample", job_params, &SpiralParams::supersample>>(
        "supersample", K::Integer, G::Stimulus, "S", "4", "", "S x S samples per pixel, 1 to 16"),
    {"center",
     "center",
     K::Point,
     G::Stimulus,
     "X,Y[deg]",
     "",
     "pixels",
     "centre, from the top left (default floor(W/2),floor(H/2))",
     {},
     [](StimulusJob& s, std::string_view text) {
         // One unit after the second coordinate covers both, hence the single flag for the point.
         const std::string once = unit_once("center", text, ',');
         const UnitText unit = split_unit(once);
         const bool degrees = length_in_degrees("center", text, unit);
         const auto [x, y] = split(unit.numbers, ',');
         // A size may have one number, a centre may not: there is no sensible second coordinate to
         // assume.
         if (!y) malformed("center", "{center} must be X,Y, not " + quoted(text), text);
         s.params.centre_x = real_value("center", x, true);
         s.params.centre_y = real_value("center", *y, true);
         s.params.units.center = degrees;
     },
     [](StimulusJob& s) {
         s.params.centre_x.reset();
         s.params.centre_y.reset();
         s.params.units.center = false;
     },
     [](const StimulusJob& s) -> std::optional<std::string> {
         // The setter fills both coordinates and the clearer empties both. With either absent the
         // point is not given, and resolve places the centre at half the width and half the
         // height, rounded down: 512 for 1024, 2 for 5.
         if (!s.params.centre_x || !s.params.centre_y) return "null";
         return json_string(json_number(*s.params.centre_x) + "," +
                            json_number(*s.params.centre_y) + (s.params.units.center ? "deg" : ""));
     }},
    // Units, tightness by local frequency and the angular windows: left out of the record when
    // not given, so that the records of stimuli without them stay as they were.
    held<MaybeNumber<"ppd", NotGiven::LeftOut, job_params, param_units, &Units::ppd>>(
        "ppd", K::Real, G::Stimulus, "P", "", "",
        "pixels per degree of visual angle, for values in deg and cpd"),
    {"display",
     "display",
     K::Numbers,
     G::Stimulus,
     "CM,PX,DIST",
     "",
     "",
     "screen width in cm and in pixels, viewing distance in cm: ppd, instead of --ppd",
     {},
     [](StimulusJob& s, std::string_view text) {
         // Least and most are both 3, so a partial description of the screen is refused. The three
         // numbers are stored as they are, not as a ratio, and the record can therefore show what
         // was given.
         const std::vector<double> parts =
             numbers_value("display", text, 3, 3, "WIDTH_CM,WIDTH_PX,DISTANCE_CM");
         s.params.units.display = Display{parts[0], parts[1], parts[2]};
     },
     [](StimulusJob& s) { s.params.units.display.reset(); },
     [](const StimulusJob& s) -> std::optional<std::string> {
         const auto& d = s.params.units.display;
         // nullopt rather than null: the key is absent from the record.
         if (!d) return std::nullopt;
         return json_string(json_number(d->width_cm) + "," + json_number(d->width_px) + "," +
                            json_number(d->distance_cm));
     }},
    {"sf",
     "sf",
     K::Text,
     G::Stimulus,
     "F[cpd]@E[deg]",
     "",
     "",
     "local frequency F at eccentricity E, instead of k, phi, p (log) or a (archimedes)",
     {},
     [](StimulusJob& s, std::string_view text) {
         // The split at the @ precedes the search for units because the two sides carry their own:
         // "2cpd@5deg", "2cpd@100" and "0.05@5deg" are three different combinations.
         const auto [f, e] = split(text, '@');
         if (!e) malformed("sf", "{sf} must be F@E, not " + quoted(text), text);
         const UnitText frequency = split_unit(f);
         const UnitText eccentricity = split_unit(*e);
         s.params.units.sf_frequency = frequency_per_degree("sf", text, frequency);
         // Kept apart from the flag of the frequency. The model also uses it after conversion, to
         // hint that an eccentricity without a unit was read in pixels.
         s.params.units.sf_eccentricity = length_in_degrees("sf", text, eccentricity);
         // Signs and zeros are judged in tightness_from_frequency, as the rule depends on the
         // type: a negative frequency gives a negative k for the logarithmic spiral and is refused
         // for the Archimedean one.
         s.params.sf = FrequencyAt{real_value("sf", frequency.numbers, true),
                                   real_value("sf", eccentricity.numbers, true)};
     },
     [](StimulusJob& s) {
         s.params.sf.reset();
         s.params.units.sf_frequency = s.params.units.sf_eccentricity = false;
     },
     [](const StimulusJob& s) -> std::optional<std::string> {
         if (!s.params.sf) return std::nullopt;
         // The unit words go back to the side they came from, giving the same F@E form that the
         // setter splits.
         return json_string(json_number(s.params.sf->frequency) +
                            (s.params.units.sf_frequency ? "cpd" : "") + "@" +
                            json_number(s.params.sf->eccentricity) +
                            (s.params.units.sf_eccentricity ? "deg" : ""));
     }},
    {"gauss",
     "gauss",
     K::Real,
     G::Stimulus,
     "SIGMA[deg]",
     "",
     "pixels",
     "Gaussian envelope exp(-r^2 / (2 SIGMA^2)) on the window",
     {},
     [](StimulusJob& s, std::string_view text) {
         bool degrees = false;
         // As with the background, the right side runs first, so a refused text does not leave an
         // empty envelope behind. A sigma of 0 or less is refused later by check_windows.
         std::tie(s.params.gauss.emplace(), degrees) = length_value("gauss", text);
         s.params.units.gauss = degrees;
     },
     [](StimulusJob& s) {
         s.params.gauss.reset();
         s.params.units.gauss = false;
     },
     [](const StimulusJob& s) -> std::optional<std::string> {
         if (!s.params.gauss) return std::nullopt;
         return length_record(*s.params.gauss, s.params.units.gauss);
     }},
    {"wedge",
     "wedge",
     K::Numbers,
     G::Stimulus,
     "ANGLE,W[,E]",
     "",
     "degrees",
     "angular window: centre counter-clockwise from rightward, width, soft edge inside (0)",
     {},
     [](StimulusJob& s, std::string_view text) {
         // A missing third number means a hard edge of 0. The limits, a width above 0 and up to
         // 360 and an edge of at most half the width, are tested by check_windows.
         const std::vector<double> parts =
             numbers_value("wedge", text, 2, 3, "ANGLE,WIDTH or ANGLE,WIDTH,EDGE");
         s.params.wedge = Wedge{parts[0], parts[1], parts.size() > 2 ? parts[2] : 0.0};
     },
     [](StimulusJob& s) { s.params.wedge.reset(); },
     [](const StimulusJob& s) -> std::optional<std::string> {
         const auto& w = s.params.wedge;
         if (!w) return std::nullopt;
         // The edge is written even where it was left to default, so the recorded window has its
         // three numbers spelled out.
         return json_string(json_number(w->angle) + "," + json_number(w->width) + "," +
                            json_number(w->edge));
     }},
    // The profile of a period and its anti-aliasing.
    {"profile", "profile", K::Choice, G::Stimulus, "NAME", "sine", "",
     "luminance across a period: sine, square, triangle or sawtooth", profiles,
     [](StimulusJob& s, std::string_view text) {
         // The bound of 4 is the length of profiles and must grow with it.
         for (int which = 0; which < 4; ++which)
             if (text == profiles[which]) {
                 // The cast relies on the words and the enumerators being in the same order.
                 s.params.profile = static_cast<Profile>(which);
                 return;
             }
         malformed("profile",
                   "{profile} must be sine, square, triangle or sawtooth, not " + quoted(text),
                   text);
     },
     [](StimulusJob& s) { s.params.profile = Profile::Sine; },
     // Left out for the sine (as are the two below), so that its records stay as they were.
     [](const StimulusJob& s) -> std::optional<std::string> {
         // duty and antialias have no effect that a sine needs recorded, but the rule differs:
         // duty is left out when not given, antialias when the profile is the sine.
         if (s.params.profile == Profile::Sine) return std::nullopt;
         return json_string(std::string(profile_name(s.params.profile)));
     }},
    held<MaybeNumber<"duty", NotGiven::LeftOut, job_params, &SpiralParams::duty>>(
        "duty", K::Real, G::Stimulus, "D", "", "",
        "share of each period at +1 of the square profile, 0 < D < 1 (none: 0.5)"),
    {"antialias", "antialias", K::Choice, G::Stimulus, "box|none", "box", "",
     "box: a sample of a profile but the sine is its mean over the sample's width in phase",
     antialiasing,
     [](StimulusJob& s, std::string_view text) {
         // The choice is stored whatever the profile is, so it may be set before or after the
         // profile with the same result.
         if (text == "box")
             s.params.antialias = Antialias::Box;
         else if (text == "none")
             s.params.antialias = Antialias::None;
         else
             malformed("antialias", "{antialias} must be box or none, not " + quoted(text), text);
     },
     [](StimulusJob& s) { s.params.antialias = Antialias::Box; },
     [](const StimulusJob& s) -> std::optional<std::string> {
         // Tested on the profile, not on the choice: "none" given with a sine is not recorded,
         // while a square wave records its "box" even by default.
         if (s.params.profile == Profile::Sine) return std::nullopt;
         return json_string(s.params.antialias == Antialias::None ? "none" : "box");
     }},
    // A fade radius shared by a set of stimuli; left out of records without it.
    {"fade-radius",
     "fade_radius",
     K::Real,
     G::Stimulus,
     "R[deg]",
     "",
     "pixels",
     "the centre fade's inner radius, at least the alias radius (default: the alias radius)",
     {},
     [](StimulusJob& s, std::string_view text) {
         bool degrees = false;
         // Evaluated from the right, so a refused radius does not replace the one held. The
         // comparison with the alias radius has to wait for the model, which computes that radius
         // from the tightness.
         std::tie(s.params.fade_radius.emplace(), degrees) = length_value("fade-radius", text);
         s.params.units.fade_radius = degrees;
     },
     [](StimulusJob& s) {
         s.params.fade_radius.reset();
         s.params.units.fade_radius = false;
     },
     [](const StimulusJob& s) -> std::optional<std::string> {
         // Absent means that the fade starts at the alias radius itself.
         if (!s.params.fade_radius) return std::nullopt;
         return length_record(*s.params.fade_radius, s.params.units.fade_radius);
     }},
    {"allow-alias",
     "allow_alias",
     K::Flag,
     G::Stimulus,
     "",
     "false",
     "",
     "accept a --fade-radius below the alias radius, which draws aliased arms",
     {},
     [](StimulusJob& s, std::string_view text) {
         s.params.allow_alias = switch_value("allow-alias", text);
     },
     [](StimulusJob& s) { s.params.allow_alias = false; },
     [](const StimulusJob& s) -> std::optional<std::string> {
         // The key is present in a record when the flag is on and missing otherwise; an explicit
         // false is therefore not kept.
         if (!s.params.allow_alias) return std::nullopt;
         return "true";
     }},
    {"frames",
     "count",
     K::Integer,
     G::Sequence,
     "N",
     "1",
     "",
     "number of frames",
     {},
     [](StimulusJob& s, std::string_view text) {
         // The count and the mark that it was given go together: "1" sets the mark though it
         // equals the default, so the two cases stay distinguishable.
         s.frames = integer_value("frames", text);
         s.frames_given = true;
     },
     [](StimulusJob& s) {
         // Clearing removes the mark too, which puts the job back to a frame count nobody asked
         // for.
         s.frames = 1;
         s.frames_given = false;
     },
     [](const StimulusJob& s) -> std::optional<std::string> { return text_of(s.frames); }},
    held<MaybeNumber<"phase-step", NotGiven::Null, &StimulusJob::phase_step>>(
        "phase_step", K::Real, G::Sequence, "DEG", "", "degrees",
        "phase added from one frame to the next"),
    held<MaybeNumber<"wedge-step", NotGiven::LeftOut, &StimulusJob::wedge_step>>(
        "wedge_step", K::Real, G::Sequence, "DEG", "", "degrees",
        "angle the wedge turns from one frame to the next"),
    // The sequence's clock (timing.hpp); left out of records without it.
    {"fps",
     "fps",
     K::Real,
     G::Sequence,
     "F",
     "",
     "frames per second",
     "frame rate: frame f is shown at t = f / F seconds",
     {},
     [](StimulusJob& s, std::string_view text) {
         const double fps = real_value("fps", text);
         // 0 must go, because frame f is shown at t = f / F, which divides by the rate.
         if (!(fps > 0))
             refuse("fps", RefusalKind::OutOfRange,
                    "{fps} must be above 0, not " + shortest_text(fps), {std::string(text)});
         s.fps = fps;
     },
     [](StimulusJob& s) { s.fps.reset(); },
     [](const StimulusJob& s) -> std::optional<std::string> {
         if (!s.fps) return std::nullopt;
         return json_number(*s.fps);
     }},
    {"duration",
     "duration",
     K::Real,
     G::Sequence,
     "SECONDS",
     "",
     "seconds",
     "length of the sequence, instead of --frames: a whole number of frames at --fps",
     {},
     [](StimulusJob& s, std::string_view text) {
         const double duration = real_value("duration", text);
         // Just the sign is tested here. That the duration holds a whole number of frames depends
         // on fps, which may not be set yet: job_from_json applies keys in sorted order, so
         // "duration" comes before "fps".
         if (!(duration > 0))
             refuse("duration", RefusalKind::OutOfRange,
                    "{duration} must be above 0, not " + shortest_text(duration),
                    {std::string(text)});
         s.duration = duration;
     },
     [](StimulusJob& s) { s.duration.reset(); },
     [](const StimulusJob& s) -> std::optional<std::string> {
         if (!s.duration) return std::nullopt;
         return json_number(*s.duration);
     }},
    held<MaybeNumber<"drift", NotGiven::LeftOut, &StimulusJob::drift>>(
        "drift", K::Real, G::Sequence, "HZ", "", "cycles per second",
        "temporal frequency: the phase advances 360 HZ / F degrees a frame"),
    held<MaybeNumber<"rotate", NotGiven::LeftOut, &StimulusJob::rotate>>(
        "rotate", K::Real, G::Sequence, "DEG_PER_S", "", "degrees per second",
        "the pattern turns about its centre, counter-clockwise on the screen when positive"),
    {"counterphase",
     "counterphase",
     K::Text,
     G::Sequence,
     "HZ[,W]",
     "",
     "cycles per second",
     "contrast c cos(2 pi HZ t); W sine (the default) or square: that cosine's sign",
     {},
     [](StimulusJob& s, std::string_view text) {
         // The frequency is read as a plain number from the part before the comma; the word after
         // it is optional.
         const auto [hz, wave] = split(text, ',');
         Counterphase counterphase{real_value("counterphase", hz), false};
         // No word and "sine" both leave square false. "4," has a second part that is present but
         // empty, and is refused as neither word.
         if (wave && *wave == "square")
             counterphase.square = true;
         else if (wave && *wave != "sine")
             malformed("counterphase",
                       "{counterphase} must be HZ, HZ,sine or HZ,square, not " + quoted(text),
                       text);
         if (!(counterphase.frequency > 0))
             refuse("counterphase", RefusalKind::OutOfRange,
                    "{counterphase:HZ} must be above 0, not " +
                        shortest_text(counterphase.frequency),
                    {std::string(text)});
         s.counterphase = counterphase;
     },
     [](StimulusJob& s) { s.counterphase.reset(); },
     [](const StimulusJob& s) -> std::optional<std::string> {
         const auto& c = s.counterphase;
         if (!c) return std::nullopt;
         // The wave is named even when it was the default, so "4" is recorded with ",sine" after
         // its number.
         return json_string(json_number(c->frequency) + (c->square ? ",square" : ",sine"));
     }},
    {"ramp",
     "ramp",
     K::Real,
     G::Sequence,
     "SECONDS",
     "",
     "seconds",
     "raised-cosine contrast envelope over the first and last SECONDS (0 on the end frames)",
     {},
     [](StimulusJob& s, std::string_view text) {
         const double ramp = real_value("ramp", text);
         // Unlike fps and duration, 0 is accepted here: it is a ramp of no length.
         if (!(ramp >= 0))
             refuse("ramp", RefusalKind::OutOfRange,
                    "{ramp} must be at least 0, not " + shortest_text(ramp), {std::string(text)});
         s.ramp = ramp;
     },
     [](StimulusJob& s) { s.ramp.reset(); },
     [](const StimulusJob& s) -> std::optional<std::string> {
         if (!s.ramp) return std::nullopt;
         return json_number(*s.ramp);
     }},
    {"bits", "bits", K::Choice, G::File, "8|16", "", "",
     "bits per value for .png and .pgm (default 8)", bit_counts,
     [](StimulusJob& s, std::string_view text) {
         // Read as a number, not matched as a word, so "+8" is taken too. From JSON the number 8
         // arrives as "8", while 8.0 arrives as "8.0" and is refused as no integer.
         const std::int32_t bits = integer_value("bits", text);
         if (bits != 8 && bits != 16)
             refuse("bits", RefusalKind::OutOfRange, "{bits} must be 8 or 16, not " + quoted(text),
                    {std::string(text)});
         s.bits = bits;
     },
     [](StimulusJob& s) { s.bits.reset(); },
     [](const StimulusJob& s) -> std::optional<std::string> {
         // A bare JSON number, or null so that the choice stays open when the record is read back.
         return s.bits ? text_of(*s.bits) : "null";
     }},
    {"output",
     "path",
     K::File,
     G::File,
     "FILE",
     "",
     "",
     "the file; its extension gives the format",
     {},
     [](StimulusJob& s, std::string_view text) {
         // An empty name is refused at once, with the option named, rather than left to show up
         // when a file is opened. The path is then copied, as the text may be a temporary of the
         // caller.
         if (text.empty())
             refuse("output", RefusalKind::Malformed, "{output}: the file name is empty", {""});
         s.output = std::string(text);
     },
     [](StimulusJob& s) { s.output.reset(); },
     [](const StimulusJob& s) -> std::optional<std::string> {
         return s.output ? json_string(*s.output) : "null";
     }},
    {"no-sidecar",
     "",
     K::Flag,
     G::File,
     "",
     "false",
     "",
     "write no record FILE.json beside the output",
     {},
     [](StimulusJob& s, std::string_view text) { s.sidecar = !switch_value("no-sidecar", text); },
     [](StimulusJob& s) { s.sidecar = true; },
     [](const StimulusJob&) -> std::optional<std::string> { return std::nullopt; }},
    {"sf-map",
     "sf_map",
     K::File,
     G::File,
     "FILE.npy",
     "",
     "",
     "also write the local frequency and its direction, float32 (2, H, W)",
     {},
     [](StimulusJob& s, std::string_view text) {
         if (text.empty())
             refuse("sf-map", RefusalKind::Malformed, "{sf-map}: the file name is empty", {""});
         s.sf_map = std::string(text);
     },
     [](StimulusJob& s) { s.sf_map.reset(); },
     [](const StimulusJob& s) -> std::optional<std::string> {
         // Left out rather than null, unlike output, which appears in the record even without a
         // name.
         if (!s.sf_map) return std::nullopt;
         return json_string(*s.sf_map);
     }},
    // The display's luminance and dithering (calibration.hpp); left out of records without them.
    {"gamma",
     "gamma",
     K::Numbers,
     G::File,
     "G[,LMIN,LMAX]",
     "",
     "",
     "display gamma: level d shows LMIN + (LMAX - LMIN) (d / (2^B - 1))^G (LMIN 0, LMAX 1)",
     {},
     set_gamma,
     [](StimulusJob& s) { s.calibration.gamma.reset(); },
     [](const StimulusJob& s) -> std::optional<std::string> {
         // Three numbers are written even for a law given by G alone. The setter takes that form
         // as well and gets the same law from it.
         const auto& g = s.calibration.gamma;
         if (!g) return std::nullopt;
         return json_string(json_number(g->gamma) + "," + json_number(g->lmin) + "," +
                            json_number(g->lmax));
     }},
    {"lut",
     "lut",
     K::File,
     G::File,
     "FILE",
     "",
     "",
     "the display's luminance per level: one number a line, level,luminance or R,G,B; 2^B rows",
     {},
     [](StimulusJob& s, std::string_view text) {
         // The setter stores the path and opens nothing, so a missing or faulty table shows up
         // later, when the file is read.
         if (text.empty())
             refuse("lut", RefusalKind::Malformed, "{lut}: the file name is empty", {""});
         s.calibration.lut = std::string(text);
     },
     [](StimulusJob& s) { s.calibration.lut.reset(); },
     [](const StimulusJob& s) -> std::optional<std::string> {
         if (!s.calibration.lut) return std::nullopt;
         return json_string(*s.calibration.lut);
     }},
    {"dither",
     "dither",
     K::Text,
     G::File,
     "KIND[,SEED]",
     "",
     "",
     "ordered (Bayer 16 x 16) or noise[,SEED] (hashed) between the levels bracketing the luminance",
     {},
     set_dither,
     [](StimulusJob& s) { s.calibration.dither.reset(); },
     [](const StimulusJob& s) -> std::optional<std::string> {
         // The seed is written even if it was left to its default, which makes the recorded noise
         // reproducible from the record alone. Ordered dithering has no seed to write.
         const auto& d = s.calibration.dither;
         if (!d) return std::nullopt;
         if (d->kind == DitherKind::Ordered) return json_string("ordered");
         return json_string("noise," + std::to_string(d->seed));
     }},
    {"pseudogray",
     "pseudogray",
     K::Flag,
     G::File,
     "",
     "false",
     "",
     "8-bit RGB .png whose channels differ by at most 1: about 7 luminance steps per grey level",
     {},
     [](StimulusJob& s, std::string_view text) {
         s.calibration.pseudogray = switch_value("pseudogray", text);
     },
     [](StimulusJob& s) { s.calibration.pseudogray = false; },
     [](const StimulusJob& s) -> std::optional<std::string> {
         // Recorded when on and left out when off, like allow-alias.
         if (!s.calibration.pseudogray) return std::nullopt;
         return "true";
     }},
    {"colours",
     "colours",
     K::Text,
     G::File,
     "R,G,B:R,G,B",
     "",
     "",
     "two linear-light colours for v = 0 and 1 instead of grey: an RGB .png or .npy (H, W, 3)",
     {},
     set_colours,
     [](StimulusJob& s) { s.calibration.colours.reset(); },
     [](const StimulusJob& s) -> std::optional<std::string> {
         const auto& colours = s.calibration.colours;
         if (!colours) return std::nullopt;
         std::string text;
         // Writes the form that set_colours reads. The separator goes before a number: none before
         // the first, a comma before the second and third channel, a colon before the first
         // channel of the second colour. Black to white thus has its colon after three numbers.
         for (std::size_t end = 0; end < 2; ++end)
             for (std::size_t c = 0; c < 3; ++c)
                 text += (c > 0 ? "," : end > 0 ? ":" : "") + json_number((*colours)[end][c]);
         return json_string(text);
     }},
    {"set",
     "set",
     K::Text,
     G::File,
     "NAME",
     "",
     "",
     "batch lines of one set share one centre fade, from the set's largest alias radius",
     {},
     [](StimulusJob& s, std::string_view text) {
         // An empty name is refused, so that a line cannot join a nameless set by accident.
         if (text.empty()) refuse("set", RefusalKind::Malformed, "{set}: the name is empty", {""});
         s.set = std::string(text);
     },
     [](StimulusJob& s) { s.set.reset(); },
     [](const StimulusJob& s) -> std::optional<std::string> {
         if (!s.set) return std::nullopt;
         return json_string(*s.set);
     }},
    {"mask",
     "mask_file",
     K::File,
     G::File,
     "FILE.npy",
     "",
     "",
     "also write each pixel's window weight (aperture, inner, fade, Gaussian, wedge), float32",
     {},
     [](StimulusJob& s, std::string_view text) {
         // Checked and copied like the other file names; the file itself is not touched here.
         if (text.empty())
             refuse("mask", RefusalKind::Malformed, "{mask}: the file name is empty", {""});
         s.mask = std::string(text);
     },
     [](StimulusJob& s) { s.mask.reset(); },
     [](const StimulusJob& s) -> std::optional<std::string> {
         if (!s.mask) return std::nullopt;
         return json_string(*s.mask);
     }},
}};

} // namespace

// The span views the table itself, not a copy. The table is constant and lasts for the whole run,
// so the span and pointers taken from it stay valid.
std::span<const Parameter> stimulus_parameters() {
    return table;
}

// The name is found by the enumerator's number, so the list must follow the order of ValueKind.
std::string_view value_kind_name(ValueKind kind) {
    static constexpr std::string_view names[] = {"choice", "integer", "real",   "size",
                                                 "point",  "ring",    "switch", "flag",
                                                 "file",   "numbers", "text"};
    // Ties the length of the list to the last enumerator. It catches a kind added before Text
    // without a name, but not two names in the wrong order; a kind added after Text would have to
    // be named here instead.
    static_assert(std::size(names) == static_cast<std::size_t>(ValueKind::Text) + 1);
    return names[static_cast<std::size_t>(kind)];
}

// Works like value_kind_name and carries the same duty: names in enumerator order, with File the
// last.
std::string_view parameter_group_name(ParameterGroup group) {
    static constexpr std::string_view names[] = {"stimulus", "sequence", "file"};
    static_assert(std::size(names) == static_cast<std::size_t>(ParameterGroup::File) + 1);
    return names[static_cast<std::size_t>(group)];
}

// A linear search by the exact key, spelled with hyphens: "fade-edge" is found, the Python
// spelling "fade_edge" is not. The result points into the table and is null for an unknown key,
// which the caller has to test.
const Parameter* find_parameter(std::string_view key) {
    const auto it = std::find_if(table.begin(), table.end(),
                                 [key](const Parameter& p) { return p.key == key; });
    return it == table.end() ? nullptr : &*it;
}

// Sets one parameter and leaves its rivals alone: k set after phi leaves both in the job, and
// resolve then refuses the pair. job_from_json differs, as it first drops the defaults' rivals of
// what a line gives.
void set_parameter(StimulusJob& stimulus, std::string_view key, std::string_view text) {
    const Parameter* parameter = find_parameter(key);
    if (parameter == nullptr)
        refuse(std::string(key), RefusalKind::Unknown,
               "{" + std::string(key) + "} is not a spiral option", {std::string(key)});
    parameter->set(stimulus, text);
}

// Whether a text should reach the setter unchanged, unit word included, instead of first being
// read as a plain value. For lengths and the frequency limit this depends on the parameter, for
// other numbers on the text itself.
bool takes_text_as_given(const Parameter& parameter, std::string_view text) {
    // The parameters in these two units have setters that split off a unit word themselves.
    const bool measured = parameter.unit == "pixels" || parameter.unit == "cycles per pixel";
    switch (parameter.kind) {
    case ValueKind::Size:
    case ValueKind::Point:
    case ValueKind::Ring:
        return measured;
    case ValueKind::Real:
        if (measured) return true;
        // A real in another unit joins the integers and is judged by its ending: for mean,
        // "50cdm2" gives true and "0.5" false.
        [[fallthrough]];
    case ValueKind::Integer:
        // Words that the parameter does not accept count too: "3deg" for n gives true, and its
        // setter then refuses the unit with the reason. A unit added to the enumeration has to be
        // added to this list.
        for (const Unit unit : {Unit::Pixels, Unit::Degrees, Unit::CyclesPerPixel,
                                Unit::CyclesPerDegree, Unit::CandelasPerSquareMetre})
            if (text.ends_with(unit_word(unit))) return true;
        return false;
    // Choices, switches, flags, files, number lists and free text give false, among them sf,
    // although its text may contain units.
    default:
        return false;
    }
}

std::string help_line(const Parameter& parameter) {
    std::string line(parameter.help);
    // A flag is off unless named, so its "false" would tell the reader nothing; an empty fallback
    // means that there is no fixed default to show.
    if (parameter.kind == ValueKind::Flag || parameter.fallback.empty()) return line;
    line += " (default ";
    line += parameter.fallback;
    // Two units are repeated after the default: size ends in "(default 1024 pixels)" and phase in
    // "(default 0 degrees)", but max-frequency in "(default 0.475)".
    if (parameter.unit == "pixels" || parameter.unit == "degrees") {
        line += " ";
        line += parameter.unit;
    }
    return line + ")";
}

// Accepts four exact lower-case words for each state. Switches and flags share it, and
// job_from_json depends on "true" and "false" being among them, as it passes JSON booleans on in
// that form.
bool switch_value(std::string_view key, std::string_view text) {
    for (const std::string_view yes : {"true", "on", "1", "yes"})
        if (text == yes) return true;
    for (const std::string_view no : {"false", "off", "0", "no"})
        if (text == no) return false;
    // Looked up just to word the refusal: fade-centre is a switch and is told "on or off", clip is
    // a flag and is told "true or false". A key that is not in the table gets the second wording,
    // hence the null test.
    const Parameter* parameter = find_parameter(key);
    const bool on_off = parameter && parameter->kind == ValueKind::Switch;
    malformed(key,
              "{" + std::string(key) + "} must be " + (on_off ? "on or off" : "true or false") +
                  ", not " + quoted(text),
              text);
}

// Builds a job from one JSON object on top of the defaults. Work is done on a local copy, so a
// refusal at some key leaves the caller with the defaults untouched and no half-filled job.
StimulusJob job_from_json(std::string_view text, const StimulusJob& defaults) {
    using nlohmann::json;
    // The parsed object holds one value per key, so a repeated key would vanish without a trace.
    // The parser callback notes the names while they are still seen one by one.
    std::set<std::string> keys;
    std::optional<std::string> repeated;
    const json::parser_callback_t note_keys = [&](int depth, json::parse_event_t event,
                                                  json& parsed) {
        // Depth 1 is the outer object, so names inside nested values are not counted. The order of
        // the conditions matters: the name is inserted before repeated is tested, so names
        // continue to be noted while the first repetition is the one kept.
        if (event == json::parse_event_t::key && depth == 1 && parsed.is_string() &&
            !keys.insert(parsed.get<std::string>()).second && !repeated)
            repeated = parsed.get<std::string>();
        // False would make the parser drop the element; the callback observes and keeps what it
        // sees.
        return true;
    };
    json object;
    try {
        // The handlers go from the specific to the general, since both JSON exceptions derive from
        // std::exception and a general handler placed first would swallow them.
        object = json::parse(text, note_keys);
    } catch (const json::parse_error& e) {
        // The position is counted in bytes from 1, which is the column when the text is a single
        // line of plain ASCII.
        refuse("", RefusalKind::Malformed, "not valid JSON at column " + std::to_string(e.byte));
    } catch (const json::out_of_range&) {
        // Raised for a number too large for a double, such as 1e999.
        refuse("", RefusalKind::Malformed, "a number is out of range");
    } catch (const std::exception& e) {
        refuse("", RefusalKind::Malformed, e.what());
    }
    // "[1, 2]" and "3" are valid JSON and get this far. The test must precede the loop, which
    // takes the names it iterates over as parameter keys.
    if (!object.is_object()) refuse("", RefusalKind::Malformed, "not a JSON object");
    if (repeated)
        refuse(*repeated, RefusalKind::Conflict, "{" + *repeated + "} is given twice", {*repeated});

    // The resets below act on this copy and must come before the loop: made later, they would wipe
    // values that the line itself has just set.
    StimulusJob stimulus = defaults;
    // A line's own tightness replaces the defaults'.
    if (object.contains("k") || object.contains("phi") || object.contains("p") ||
        object.contains("sf")) {
        // The four go together because the model refuses two of them at once: with phi 45 in the
        // defaults, a line giving k 0.2 would be a conflict. A key with the value null counts as
        // present, so "k": null also drops a default phi.
        stimulus.params.k.reset();
        stimulus.params.phi.reset();
        stimulus.params.p.reset();
        stimulus.params.sf.reset();
    }
    // Likewise its pixels per degree.
    if (object.contains("ppd") || object.contains("display")) {
        // Either key replaces both, so a line's display is not left standing beside a ppd from the
        // defaults.
        stimulus.params.units.ppd.reset();
        stimulus.params.units.display.reset();
    }
    // So does its own profile the defaults' duty (which belongs to the square alone).
    if (object.contains("profile") && !object.contains("duty")) stimulus.params.duty.reset();
    // The library's default object type is a sorted map, so keys arrive in alphabetical order, not
    // in that of the text. A setter therefore cannot count on another key having been applied, and
    // with two faulty values the alphabetically first is the one reported.
    for (const auto& [key, value] : object.items()) {
        const Parameter* parameter = find_parameter(key);
        if (parameter == nullptr)
            refuse(key, RefusalKind::Unknown, "{" + key + "} is not a known key", {key});
        if (value.is_null()) {
            // null gives the program's own default, not the one in defaults: with a mean of 0.3
            // there, "mean": null yields 0.5.
            parameter->clear(stimulus);
        } else if (value.is_string()) {
            // The string is a temporary that ends with this statement, so a setter that keeps text
            // has to copy it, as those for file names do.
            parameter->set(stimulus, value.get<std::string>());
        } else if (value.is_boolean()) {
            // A boolean for a numeric parameter is passed on too, and its setter refuses the word
            // "true" as no number.
            parameter->set(stimulus, value.get<bool>() ? "true" : "false");
        } else if (value.is_number()) {
            // Numbers go through text so that JSON and option text share one set of readers and
            // refusals. An integer parameter takes 3 but refuses 3.0, which is written out as
            // "3.0".
            parameter->set(stimulus,
                           value.dump()); // integers as they are, reals as the shortest text
        } else {
            // What remains is an array or a nested object. A parameter with several numbers, such
            // as wedge, is given as one string with commas.
            refuse(key, RefusalKind::Malformed,
                   "{" + key + "} must be a number, a string, a boolean or null");
        }
    }
    // Each value has been read on its own by now; conflicts between parameters of the spiral
    // appear when resolve() is given the job's params.
    return stimulus;
}

} // namespace kestravel
