// The parameter table: every entry's text, record and "not given" agree with each other, batch
// lines read as the table says, and refusals are values that each front end words.

#include "grating/spiral/parameters.hpp"
#include "grating/spiral/refusal.hpp"

#include <gtest/gtest.h>
#include <set>
#include <string>

namespace kestravel {
namespace {

// A value of every parameter that is not its default, as the command line writes it.
const std::pair<const char*, const char*> non_defaults[] = {
    {"size", "640x480"},
    {"type", "archimedes"},
    {"n", "-7"},
    {"a", "2.5"},
    {"k", "0.25"},
    {"phi", "30"},
    {"p", "80"},
    {"phase", "-12.5"},
    {"mean", "0.4"},
    {"contrast", "0.3"},
    {"background", "0.2"},
    {"clip", "true"},
    {"aperture", "200,4"},
    {"inner", "10"},
    {"fade-centre", "off"},
    {"fade-edge", "1.5"},
    {"max-frequency", "0.25"},
    {"supersample", "3"},
    {"center", "320.25,-1"},
    {"profile", "square"},
    {"duty", "0.25"},
    {"antialias", "none"},
    {"frames", "4"},
    {"phase-step", "0.1"},
    {"bits", "16"},
    {"output", "f_#.png"},
    {"no-sidecar", "true"},
    {"ppd", "40"},
    {"display", "52,1920,57"},
    {"sf", "4cpd@5deg"},
    {"gauss", "2deg"},
    {"wedge", "90,45,5"},
    {"wedge-step", "15"},
    {"sf-map", "map.npy"},
    {"gamma", "2.2,0.5,120"},
    {"lut", "display.txt"},
    {"dither", "noise,18446744073709551615"},
    {"pseudogray", "true"},
    {"colours", "0,0.25,1:1,0.5,0"},
    {"fade-radius", "0.2deg"},
    {"allow-alias", "true"},
    {"fps", "60"},
    {"duration", "0.5"},
    {"drift", "2"},
    {"rotate", "-30"},
    {"counterphase", "4,square"},
    {"ramp", "0.1"},
    {"set", "rings"},
    {"mask", "mask.npy"},
};

TEST(Parameters, KeysAndPythonNamesAreUniqueAndEveryOneHasAValueHere) {
    std::set<std::string_view> keys;
    std::set<std::string_view> python;
    for (const Parameter& p : stimulus_parameters()) {
        EXPECT_TRUE(keys.insert(p.key).second) << p.key;
        if (!p.python.empty()) {
            EXPECT_TRUE(python.insert(p.python).second) << p.python;
        }
        EXPECT_FALSE(p.help.empty()) << p.key;
        EXPECT_EQ(find_parameter(p.key), &p);
    }
    EXPECT_EQ(keys.size(), std::size(non_defaults));
    EXPECT_EQ(find_parameter("colour"), nullptr);
}

TEST(Parameters, TheRecordOfEveryParameterIsABatchLineOfTheSameJob) {
    StimulusJob stimulus;
    for (const auto& [key, text] : non_defaults)
        set_parameter(stimulus, key, text);
    std::string line = "{";
    for (const Parameter& p : stimulus_parameters())
        if (const auto value = p.record(stimulus))
            line += (line.size() > 1 ? "," : "") + ("\"" + std::string(p.key) + "\":") + *value;
    line += "}";
    StimulusJob read = job_from_json(line, StimulusJob{});
    read.sidecar = stimulus.sidecar; // a record's own presence says it was asked for
    EXPECT_EQ(read, stimulus) << line;
}

TEST(Parameters, NullAndClearGiveEachParameterItsDefault) {
    for (const auto& [key, text] : non_defaults) {
        StimulusJob stimulus;
        set_parameter(stimulus, key, text);
        EXPECT_NE(stimulus, StimulusJob{}) << key;
        find_parameter(key)->clear(stimulus);
        EXPECT_EQ(stimulus, StimulusJob{}) << key;
        const StimulusJob from_null =
            job_from_json("{\"" + std::string(key) + "\":null}", StimulusJob{});
        EXPECT_EQ(from_null, StimulusJob{}) << key;
    }
}

// The default a help line states is the value a new job holds (and a cleared parameter takes):
// given as a value, it is recorded as the new job records it.
TEST(Parameters, TheStatedDefaultIsTheNewJobsValue) {
    const StimulusJob fresh;
    for (const Parameter& p : stimulus_parameters()) {
        if (p.fallback.empty()) continue;
        StimulusJob stimulus;
        set_parameter(stimulus, p.key, p.fallback);
        EXPECT_EQ(p.record(stimulus), p.record(fresh)) << p.key << " " << p.fallback;
    }
}

TEST(Parameters, FlagsAndSwitchesTakeEveryBooleanWord) {
    for (const char* yes : {"true", "on", "1", "yes"})
        EXPECT_TRUE(switch_value("clip", yes)) << yes;
    for (const char* no : {"false", "off", "0", "no"})
        EXPECT_FALSE(switch_value("fade-centre", no)) << no;
    StimulusJob stimulus;
    set_parameter(stimulus, "no-sidecar", "false");
    EXPECT_TRUE(stimulus.sidecar);
}

TEST(Parameters, BatchLinesReplaceTheTightnessAndDutyAndRefuseRepeatedKeys) {
    StimulusJob defaults;
    set_parameter(defaults, "k", "0.3");
    EXPECT_EQ(job_from_json(R"({"p":80})", defaults).params.k, std::nullopt);
    EXPECT_EQ(job_from_json(R"({"n":4})", defaults).params.k, 0.3);
    set_parameter(defaults, "profile", "square");
    set_parameter(defaults, "duty", "0.3");
    EXPECT_EQ(job_from_json(R"({"profile":"triangle"})", defaults).params.duty, std::nullopt);
    EXPECT_EQ(job_from_json(R"({"profile":"square"})", defaults).params.duty, std::nullopt);
    EXPECT_EQ(job_from_json(R"({"n":4})", defaults).params.duty, 0.3);
    EXPECT_EQ(job_from_json(R"({"profile":"square","duty":0.7})", defaults).params.duty, 0.7);
    try {
        (void)job_from_json(R"({"n":4,"a":1,"n":5})", defaults);
        ADD_FAILURE() << "a repeated key was accepted";
    } catch (const Refused& e) {
        EXPECT_EQ(e.refusal(), (Refusal{"n", RefusalKind::Conflict, "{n} is given twice", {"n"}}));
    }
}

TEST(Refusals, AreValuesThatEachFrontEndWords) {
    struct Row {
        const char* key;
        const char* text;
        Refusal refusal;
        const char* command_line;
    };
    const Row rows[] = {
        {"n",
         "3.5",
         {"n", RefusalKind::Malformed, "{n} must be an integer, not '3.5'", {"3.5"}},
         "--n must be an integer, not '3.5'"},
        {"size",
         "9x",
         {"size", RefusalKind::Malformed, "{size} must be W or WxH, not '9x'", {"9x"}},
         "--size must be W or WxH, not '9x'"},
        {"clip",
         "maybe",
         {"clip", RefusalKind::Malformed, "{clip} must be true or false, not 'maybe'", {"maybe"}},
         "--clip must be true or false, not 'maybe'"},
        {"bits",
         "12",
         {"bits", RefusalKind::OutOfRange, "{bits} must be 8 or 16, not '12'", {"12"}},
         "--bits must be 8 or 16, not '12'"},
        {"profile",
         "round",
         {"profile",
          RefusalKind::Malformed,
          "{profile} must be sine, square, triangle or sawtooth, not 'round'",
          {"round"}},
         "--profile must be sine, square, triangle or sawtooth, not 'round'"},
        {"antialias",
         "gauss",
         {"antialias",
          RefusalKind::Malformed,
          "{antialias} must be box or none, not 'gauss'",
          {"gauss"}},
         "--antialias must be box or none, not 'gauss'"},
        {"colour",
         "red",
         {"colour", RefusalKind::Unknown, "{colour} is not a spiral option", {"colour"}},
         "--colour is not a spiral option"},
    };
    for (const Row& row : rows) {
        StimulusJob stimulus;
        try {
            set_parameter(stimulus, row.key, row.text);
            ADD_FAILURE() << "accepted: " << row.key << " " << row.text;
        } catch (const Refused& e) {
            EXPECT_EQ(e.refusal(), row.refusal);
            EXPECT_EQ(e.message(), row.command_line);
        }
    }
    // The part and the value of a placeholder reach the naming as they are.
    const Refusal parts{"aperture",
                        RefusalKind::OutOfRange,
                        "{aperture:EDGE} and {type=archimedes} and {clip=true}",
                        {}};
    EXPECT_EQ(word(parts, command_line_name), "--aperture EDGE and --type archimedes and --clip");
    EXPECT_EQ(word(parts,
                   [](std::string_view key, std::string_view part, std::string_view value) {
                       return "<" + std::string(key) + "|" + std::string(part) + "|" +
                              std::string(value) + ">";
                   }),
              "<aperture|EDGE|> and <type||archimedes> and <clip||true>");
    EXPECT_EQ(
        word(Refusal{"", RefusalKind::Malformed, "unbalanced { brace", {}}, command_line_name),
        "unbalanced { brace");
}

} // namespace
} // namespace kestravel
