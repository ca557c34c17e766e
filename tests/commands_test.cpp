// The three draw commands: the fields each writes, in which order it stops on a failure, and the
// parameters its picture is drawn with (compared with the plain reference raster).

#include "grating/classic/commands.hpp"
#include "grating/classic/relations.hpp"
#include "grating/error.hpp"
#include "reference_raster.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>

namespace kestravel {
namespace {

using Command = void (*)(Fields&, Picture&);

// Two similar names for two different things: Archimedes is the spiral type held in Fields,
// Archimedean the phase law handed to the raster. They do not map one to one, since the
// logarithmic type at phi = 0 draws with Radial, while the Archimedes type keeps Archimedean
// there.
constexpr auto Archimedes = SpiralType::Archimedes;
constexpr auto Logarithmic = PhaseLaw::Logarithmic;
constexpr auto Archimedean = PhaseLaw::Archimedean;
constexpr auto Radial = PhaseLaw::Radial;

// Compared with the whole error text, so the commands must pass these messages on without adding
// anything to them.
const std::string zero_divide = "0 による浮動小数点数除算";
const std::string invalid = "不正な浮動小数点数演算命令";
const std::string overflow = "浮動小数点数のオーバーフロー";

// The message quotes the field exactly as typed: spaces stay, and an empty field gives a bare pair
// of quotes in front of the text.
std::string not_a_number(const std::string& text) {
    return "'" + text + "' は数値ではありません";
}

// One run of a command. Fields that an initialiser does not name keep their defaults, in before
// and after alike, so a field missing from after is expected to hold its default. A case that
// fails partway lists in after just what was written before the stop, which is how the table fixes
// the order of the steps.
struct Case {
    const char* name;
    Command command;
    Fields before;
    Fields after;
    std::string error;                 // empty: the command completes
    std::optional<RasterParams> drawn; // empty: the picture keeps the previous draw
};

// Lets GoogleTest print the case by name in its output; the suites below give no name generator,
// so the test names themselves carry only an index.
std::ostream& operator<<(std::ostream& os, const Case& c) {
    return os << c.name;
}

// A picture unlike any drawn below, standing for "the last completed draw".
const Picture& previous_picture() {
    // Built on first use and then shared, so each case starts from the same pixels without drawing
    // them again. The fields give 7 arms and a = 3, with k left at its default; this draw has to
    // succeed, because nothing here catches an error.
    static const Picture picture = [] {
        Fields fields{.n = "7", .a = "3000"};
        Picture p;
        draw_k_based(fields, p);
        return p;
    }();
    return picture;
}

class DrawCommand : public ::testing::TestWithParam<Case> {};

// Runs the command on copies, then checks the message, the fields and the picture. The field
// checks also run after a failure, because a failed command keeps what it had already written to
// the fields, whereas the picture must be replaced completely or not at all.
TEST_P(DrawCommand, WritesFieldsStopsAndDrawsAsDefined) {
    const Case& c = GetParam();
    Fields fields = c.before;
    // A copy, so that the command cannot alter the shared picture that failing cases are compared
    // with afterwards.
    Picture picture = previous_picture();
    std::string error;
    try {
        c.command(fields, picture);
    } catch (const Error& e) {
        error = e.what();
    }
    // Checked for completing cases too: error stays empty when nothing was thrown, which is what
    // an empty c.error asks for. The fields are compared one by one so that a failure shows which
    // of them is wrong.
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(fields.n, c.after.n);
    EXPECT_EQ(fields.a, c.after.a);
    EXPECT_EQ(fields.k, c.after.k);
    EXPECT_EQ(fields.phi, c.after.phi);
    EXPECT_EQ(fields.p, c.after.p);
    EXPECT_EQ(fields.type, c.after.type);
    if (c.drawn) {
        const reference::Result expected = reference::render(*c.drawn);
        // The reference can report a fault instead of a picture, and the next line dereferences
        // the result, so the test has to stop here in that case.
        ASSERT_TRUE(expected.picture) << expected.fault;
        EXPECT_TRUE(picture == *expected.picture) << "picture differs from its definition";
    } else {
        EXPECT_TRUE(picture == previous_picture()) << "a failed draw changed the picture";
    }
}

// n = 3, a = 10, k = 0.1 unless a case says otherwise.
RasterParams params(std::int32_t n, double a, double k, PhaseLaw law = Logarithmic) {
    // These are the real values, while the a and k fields hold thousandths: a field of "10000" is
    // a = 10 here, and "100" is k = 0.1.
    return {n, a, k, law};
}

// The numbers fit tan phi = 1 / (n k) and p = 100 exp(-2 pi k), both rounded. For n = 3 and k =
// 0.1, the tangent 3.33 gives 73 degrees and 100 exp(-0.628) gives 53. The inputs are read before
// anything is written, then phi is written before p: k = -10 leaves phi at -2, but p is about
// 2e29, too large for 64 bits, and keeps its old text. Faults of the drawing itself, such as a =
// 0, come after both fields are written.
INSTANTIATE_TEST_SUITE_P(
    KBased, DrawCommand,
    ::testing::Values(
        Case{"defaults", draw_k_based, {}, {.phi = "73", .p = "53"}, "", params(3, 10, 0.1)},
        Case{"defaults_archimedean",
             draw_k_based,
             {.type = Archimedes},
             {.phi = "73", .p = "53", .type = Archimedes},
             "",
             params(3, 10, 0.1, Archimedean)},
        Case{"hexadecimal_fields_keep_their_text",
             draw_k_based,
             {.n = " $3", .k = "0x64"},
             {.n = " $3", .k = "0x64", .phi = "73", .p = "53"},
             "",
             params(3, 10, 0.1)},
        Case{"no_arms_gives_90",
             draw_k_based,
             {.n = "0"},
             {.n = "0", .phi = "90", .p = "53"},
             "",
             params(0, 10, 0.1)},
        Case{"negative_k_turns_the_other_way",
             draw_k_based,
             {.k = "-100"},
             {.k = "-100", .phi = "-73", .p = "187"},
             "",
             params(3, 10, -0.1)},
        Case{"k_of_one_gives_p_0",
             draw_k_based,
             {.k = "1000"},
             {.k = "1000", .phi = "18", .p = "0"},
             "",
             params(3, 10, 1.0)},
        Case{"n_not_a_number",
             draw_k_based,
             {.n = "3.5", .k = "y"},
             {.n = "3.5", .k = "y"},
             not_a_number("3.5"),
             std::nullopt},
        Case{"a_not_a_number",
             draw_k_based,
             {.a = " 1 "},
             {.a = " 1 "},
             not_a_number(" 1 "),
             std::nullopt},
        Case{"k_not_a_number", draw_k_based, {.k = ""}, {.k = ""}, not_a_number(""), std::nullopt},
        Case{"k_zero_logarithmic",
             draw_k_based,
             {.k = "0"},
             {.k = "0", .phi = "90", .p = "100"},
             zero_divide,
             std::nullopt},
        Case{"k_zero_archimedean_draws",
             draw_k_based,
             {.k = "0", .type = Archimedes},
             {.k = "0", .phi = "90", .p = "100", .type = Archimedes},
             "",
             params(3, 10, 0.0, Archimedean)},
        Case{"a_zero",
             draw_k_based,
             {.a = "0", .type = Archimedes},
             {.a = "0", .phi = "73", .p = "53", .type = Archimedes},
             zero_divide,
             std::nullopt},
        Case{"a_negative_logarithmic",
             draw_k_based,
             {.a = "-1000"},
             {.a = "-1000", .phi = "73", .p = "53"},
             invalid,
             std::nullopt},
        Case{"a_negative_archimedean_draws",
             draw_k_based,
             {.a = "-1000", .type = Archimedes},
             {.a = "-1000", .phi = "73", .p = "53", .type = Archimedes},
             "",
             params(3, -1.0, 0.1, Archimedean)},
        Case{"p_too_large_to_round",
             draw_k_based,
             {.k = "-10000"},
             {.k = "-10000", .phi = "-2"},
             invalid,
             std::nullopt},
        Case{"p_beyond_extended_range",
             draw_k_based,
             {.k = "-2147483648"},
             {.k = "-2147483648", .phi = "0"},
             overflow,
             std::nullopt}));

// In general k is found from phi, written, and then p follows: phi = 45 with n = 3 gives k = 1/3,
// shown as 333, and p = 12. The picture uses the unrounded k. At 90 or -90 degrees n becomes 0
// before k is read, so a bad k still leaves that 0 behind. At 0 degrees k is replaced by 100, yet
// its old text must still be a number; with no arms the logarithmic type draws 12 bars while the n
// field stays 0. At 177 degrees p is about 2e19, just past the 64-bit limit, so only k is written.
INSTANTIATE_TEST_SUITE_P(
    PhiBased, DrawCommand,
    ::testing::Values(Case{"phi_45",
                           draw_phi_based,
                           {.phi = "45"},
                           {.k = "333", .phi = "45", .p = "12"},
                           "",
                           params(3, 10, k_of_phi(3, 45))},
                      Case{"phi_30",
                           draw_phi_based,
                           {.phi = "30"},
                           {.k = "577", .phi = "30", .p = "3"},
                           "",
                           params(3, 10, k_of_phi(3, 30))},
                      Case{"phi_60_typed_text_kept",
                           draw_phi_based,
                           {.phi = " +60"},
                           {.k = "192", .phi = " +60", .p = "30"},
                           "",
                           params(3, 10, k_of_phi(3, 60))},
                      Case{"phi_minus_45",
                           draw_phi_based,
                           {.phi = "-45"},
                           {.k = "-333", .phi = "-45", .p = "812"},
                           "",
                           params(3, 10, k_of_phi(3, -45))},
                      Case{"phi_90_rings",
                           draw_phi_based,
                           {.phi = "90"},
                           {.n = "0", .k = "100", .phi = "90", .p = "53"},
                           "",
                           params(0, 10, 0.1)},
                      Case{"phi_minus_90_same_rings",
                           draw_phi_based,
                           {.k = "250", .phi = "-90"},
                           {.n = "0", .k = "250", .phi = "-90", .p = "21"},
                           "",
                           params(0, 10, 0.25)},
                      Case{"phi_0_radial_bars_k_replaced",
                           draw_phi_based,
                           {.k = "250", .phi = "0"},
                           {.k = "100", .phi = "0", .p = "53"},
                           "",
                           params(3, 10, 0.1, Radial)},
                      Case{"phi_0_without_arms_draws_twelve",
                           draw_phi_based,
                           {.n = "0", .k = "7", .phi = "0"},
                           {.n = "0", .k = "100", .phi = "0", .p = "53"},
                           "",
                           params(12, 10, 0.1, Radial)},
                      Case{"phi_0_archimedean",
                           draw_phi_based,
                           {.phi = "0", .type = Archimedes},
                           {.k = "100", .phi = "0", .p = "53", .type = Archimedes},
                           "",
                           params(3, 10, 0.1, Archimedean)},
                      Case{"other_angle_without_arms_keeps_k_and_draws_rings",
                           draw_phi_based,
                           {.n = "0", .k = "200", .phi = "45"},
                           {.n = "0", .k = "200", .phi = "45", .p = "28"},
                           "",
                           params(0, 10, 0.2)},
                      Case{"phi_not_a_number",
                           draw_phi_based,
                           {.phi = "45deg"},
                           {.phi = "45deg"},
                           not_a_number("45deg"),
                           std::nullopt},
                      Case{"k_read_even_when_replaced",
                           draw_phi_based,
                           {.k = "0.1", .phi = "0"},
                           {.k = "0.1", .phi = "0"},
                           not_a_number("0.1"),
                           std::nullopt},
                      Case{"bad_k_after_phi_90_leaves_n_0",
                           draw_phi_based,
                           {.k = "abc", .phi = "90"},
                           {.n = "0", .k = "abc", .phi = "90"},
                           not_a_number("abc"),
                           std::nullopt},
                      Case{"tangent_near_0_cannot_round_k",
                           draw_phi_based,
                           {.phi = "180"},
                           {.phi = "180"},
                           invalid,
                           std::nullopt},
                      Case{"p_too_large_to_round",
                           draw_phi_based,
                           {.phi = "-1"},
                           {.k = "-19097", .phi = "-1"},
                           invalid,
                           std::nullopt},
                      Case{"p_too_large_to_round_obtuse",
                           draw_phi_based,
                           {.phi = "177"},
                           {.k = "-6360", .phi = "177"},
                           invalid,
                           std::nullopt},
                      Case{"p_beyond_extended_range",
                           draw_phi_based,
                           {.n = "2147483647", .phi = "-180"},
                           {.n = "2147483647", .k = "-9282486586990", .phi = "-180"},
                           overflow,
                           std::nullopt},
                      Case{"rings_with_k_0_logarithmic",
                           draw_phi_based,
                           {.k = "0", .phi = "90"},
                           {.n = "0", .k = "0", .phi = "90", .p = "100"},
                           zero_divide,
                           std::nullopt},
                      Case{"a_zero",
                           draw_phi_based,
                           {.a = "0", .phi = "30"},
                           {.a = "0", .k = "577", .phi = "30", .p = "3"},
                           zero_divide,
                           std::nullopt}));

// Here k = -ln(p / 100) / (2 pi) comes first, then phi, and the p field keeps its typed text. Both
// phi and the picture use the unrounded k: with n = 100 and p = 99, k is about 0.0016 and phi is
// 81, whereas the displayed 2 thousandths would give 79. At p = 0 or below the logarithm fails
// before any field is written. At p = 100, k is 0 and phi is 90; both are written before the
// logarithmic drawing fails, while the Archimedean one completes.
INSTANTIATE_TEST_SUITE_P(
    PBased, DrawCommand,
    ::testing::Values(
        Case{"p_80",
             draw_p_based,
             {.p = "80"},
             {.k = "36", .phi = "84", .p = "80"},
             "",
             params(3, 10, k_of_p(80))},
        Case{"p_50",
             draw_p_based,
             {.p = "50"},
             {.k = "110", .phi = "72", .p = "50"},
             "",
             params(3, 10, k_of_p(50))},
        Case{"p_1",
             draw_p_based,
             {.p = "1"},
             {.k = "733", .phi = "24", .p = "1"},
             "",
             params(3, 10, k_of_p(1))},
        Case{"p_99_rounds_to_90",
             draw_p_based,
             {.p = "99"},
             {.k = "2", .phi = "90", .p = "99"},
             "",
             params(3, 10, k_of_p(99))},
        Case{"p_120_turns_the_other_way",
             draw_p_based,
             {.p = "120"},
             {.k = "-29", .phi = "-85", .p = "120"},
             "",
             params(3, 10, k_of_p(120))},
        Case{"phi_from_the_unrounded_k",
             draw_p_based,
             {.n = "100", .p = "99"},
             {.n = "100", .k = "2", .phi = "81", .p = "99"},
             "",
             params(100, 10, k_of_p(99))},
        Case{"p_100_logarithmic",
             draw_p_based,
             {.p = "100"},
             {.k = "0", .phi = "90", .p = "100"},
             zero_divide,
             std::nullopt},
        Case{"p_100_archimedean_draws",
             draw_p_based,
             {.p = "100", .type = Archimedes},
             {.k = "0", .phi = "90", .p = "100", .type = Archimedes},
             "",
             params(3, 10, 0.0, Archimedean)},
        Case{"p_0", draw_p_based, {.p = "0"}, {.p = "0"}, zero_divide, std::nullopt},
        Case{"p_negative", draw_p_based, {.p = "-5"}, {.p = "-5"}, invalid, std::nullopt},
        Case{"p_not_a_number",
             draw_p_based,
             {.p = "80%"},
             {.p = "80%"},
             not_a_number("80%"),
             std::nullopt},
        Case{"a_zero",
             draw_p_based,
             {.a = "0"},
             {.a = "0", .k = "36", .phi = "84"},
             zero_divide,
             std::nullopt}));

// Guards against drift: rounded values that a command writes back must not change its own next
// result. The phi-based command, for example, turns 30 degrees into a k of 577, and the second run
// has to work from the angle again rather than from that rounded k. For the other two commands the
// 30 is simply overwritten by the first run.
TEST(DrawCommand, RepeatedDrawGivesTheSameFieldsAndPicture) {
    for (Command command : {draw_k_based, draw_phi_based, draw_p_based}) {
        Fields first{.phi = "30"};
        Picture a;
        command(first, a);
        // The second run starts from the fields as the first one left them, including the derived
        // texts, as happens when the same draw is asked for twice in a row.
        Fields second = first;
        Picture b = a;
        command(second, b);
        EXPECT_EQ(first, second);
        EXPECT_TRUE(a == b);
    }
}

} // namespace
} // namespace kestravel
