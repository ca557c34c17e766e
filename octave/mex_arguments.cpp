/*
 * Converts values passed from Octave or MATLAB into the texts that the parameter table takes, and
 * collects name-value pairs into a stimulus job. read_pairs matches each name against the call's
 * own options and then the table, has value_text write the value as text, and passes that text to
 * set_parameter. Beneath value_text, numbers_of checks the class, finite_numbers the count and
 * finiteness, and whole the absence of a fraction. Errors are thrown with the calling function's
 * name, and the arrays are only read and pointed to, never owned.
 */
#include "mex_arguments.hpp"

#include "mex_error.hpp"
#include "mex_wording.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>

namespace kestravel::mex {
namespace {

std::string quoted(std::string_view name) {
    return "'" + std::string(name) + "'";
}

// Changes only A to Z, so matching names does not depend on the locale.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return out;
}

// The double's shortest text that reads back as the same double.
std::string number_text(double value) {
    std::array<char, 64> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return error == std::errc() ? std::string(buffer.data(), end) : std::string("nan");
}

// A whole number's digits, however large (the core says whether it is in range).
std::string whole_text(double value) {
    // The largest double has 309 digits before the point, so a whole number and its sign fit.
    // Fixed form keeps 1e22 as digits instead of an exponent.
    std::array<char, 400> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                            std::chars_format::fixed);
    return error == std::errc() ? std::string(buffer.data(), end) : number_text(value);
}

// T must be the element type of the array's class, because the data pointer is cast without a
// check; numbers_of pairs them up. 64-bit integers beyond 2^53 are rounded to the nearest double.
template <typename T> std::vector<double> doubles(const mxArray* value) {
    const T* data = static_cast<const T*>(mxGetData(value));
    const std::size_t count = mxGetNumberOfElements(value);
    std::vector<double> out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<double>(data[i]);
    return out;
}

std::string class_text(const mxArray* value) {
    // Complex is tested first, so an array both complex and sparse is described as complex.
    if (mxIsComplex(value)) return "a complex " + std::string(mxGetClassName(value));
    if (mxIsSparse(value)) return "a sparse " + std::string(mxGetClassName(value));
    return "a " + std::string(mxGetClassName(value));
}

// A real numeric array's elements, in memory order; throws kestravel:badType (`form` says what
// was wanted).
std::vector<double> numbers_of(std::string_view function, const std::string& what,
                               const std::string& form, const mxArray* value) {
    // Logical and char arrays are not numeric to mxIsNumeric and are refused here too. Sparse ones
    // must be, since their data holds only the stored elements.
    if (!mxIsNumeric(value) || mxIsComplex(value) || mxIsSparse(value))
        throw bad_type(function, quoted(what) + " must be " + form + ", not " + class_text(value));
    switch (mxGetClassID(value)) {
    case mxDOUBLE_CLASS:
        return doubles<double>(value);
    case mxSINGLE_CLASS:
        return doubles<float>(value);
    case mxINT8_CLASS:
        return doubles<std::int8_t>(value);
    case mxUINT8_CLASS:
        return doubles<std::uint8_t>(value);
    case mxINT16_CLASS:
        return doubles<std::int16_t>(value);
    case mxUINT16_CLASS:
        return doubles<std::uint16_t>(value);
    case mxINT32_CLASS:
        return doubles<std::int32_t>(value);
    case mxUINT32_CLASS:
        return doubles<std::uint32_t>(value);
    case mxINT64_CLASS:
        return doubles<std::int64_t>(value);
    case mxUINT64_CLASS:
        return doubles<std::uint64_t>(value);
    default:
        throw bad_type(function, quoted(what) + " must be " + form + ", not " + class_text(value));
    }
}

// `count` numbers (one of `counts`), each finite.
std::vector<double> finite_numbers(std::string_view function, const std::string& what,
                                   const std::string& form, const mxArray* value,
                                   std::initializer_list<std::size_t> counts) {
    std::vector<double> numbers = numbers_of(function, what, form, value);
    // Only the number of elements counts, not the shape, so a column [W; H] passes like a row. An
    // empty array is refused as having 0 numbers.
    if (std::find(counts.begin(), counts.end(), numbers.size()) == counts.end())
        throw bad_value(function, quoted(what) + " must be " + form + ", not " +
                                      std::to_string(numbers.size()) +
                                      (numbers.size() == 1 ? " number" : " numbers"));
    for (const double v : numbers)
        if (!std::isfinite(v))
            throw bad_value(function, quoted(what) + " must be finite, not " +
                                          (std::isnan(v) ? std::string("NaN")
                                                         : std::string(v > 0 ? "Inf" : "-Inf")));
    return numbers;
}

// Expects a finite value, as finite_numbers delivers. 8 gives the text 8, while 8.5 is refused;
// range is not looked at.
std::string whole(std::string_view function, const std::string& what, double value) {
    if (value != std::trunc(value))
        throw bad_value(function,
                        quoted(what) + " must be a whole number, not " + number_text(value));
    return whole_text(value);
}

bool numeric_choices(const Parameter& parameter) {
    // all_of is true for an empty list, so a parameter with no choices needs the first test to
    // give false.
    return !parameter.choices.empty() &&
           std::all_of(parameter.choices.begin(), parameter.choices.end(), [](std::string_view c) {
               return !c.empty() && c.find_first_not_of("0123456789") == std::string_view::npos;
           });
}

} // namespace

bool switch_of(std::string_view function, const std::string& what, const mxArray* value) {
    const std::string form = "true or false";
    // A logical array of another size falls through to finite_numbers, which refuses it by class
    // because logical is not numeric.
    if (mxIsLogical(value) && mxGetNumberOfElements(value) == 1)
        return mxIsLogicalScalarTrue(value);
    const std::vector<double> numbers = finite_numbers(function, what, form, value, {1});
    if (numbers[0] != 0 && numbers[0] != 1)
        throw bad_value(function, quoted(what) + " must be true or false (1 or 0), not " +
                                      number_text(numbers[0]));
    return numbers[0] == 1;
}

std::string text_of(std::string_view function, const std::string& what, const mxArray* value) {
    // The row test is skipped for empty text, since '' is 0 by 0 and has no single row.
    if (!mxIsChar(value) || (mxGetNumberOfElements(value) > 0 && mxGetM(value) != 1) ||
        mxGetNumberOfDimensions(value) > 2)
        throw bad_type(function,
                       quoted(what) + " must be a char row vector, not " + class_text(value));
    // mxArrayToString allocates the copy, and the pointer frees it with mxFree even if building
    // the string throws.
    const std::unique_ptr<char, void (*)(void*)> text(mxArrayToString(value), mxFree);
    if (!text) throw bad_type(function, quoted(what) + " must be a char row vector");
    return text.get();
}

double real_of(std::string_view function, const std::string& what, const mxArray* value) {
    return finite_numbers(function, what, "a number", value, {1})[0];
}

std::int64_t integer_of(std::string_view function, const std::string& what, const mxArray* value) {
    const double number = finite_numbers(function, what, "a whole number", value, {1})[0];
    // Called only for its check; the returned text is dropped.
    whole(function, what, number);
    // Converting a double outside the int64 range is undefined, so values from 2^62 up in size are
    // refused before the cast.
    if (std::fabs(number) >= 0x1p62)
        throw bad_value(function, quoted(what) + " is out of range: " + whole_text(number));
    return static_cast<std::int64_t>(number);
}

std::string value_text(std::string_view function, const Parameter& parameter,
                       const mxArray* value) {
    const std::string name = pair_name(parameter);
    // Lengths and frequencies also take the command line's texts with a unit ('8deg', '2cpd').
    if (mxIsChar(value)) {
        const std::unique_ptr<char, void (*)(void*)> text(mxArrayToString(value), mxFree);
        // text_of reads the value again because it also checks the shape. Other char values go on
        // to the switch, where the kinds that need numbers refuse them.
        if (text && takes_text_as_given(parameter, text.get()))
            return text_of(function, name, value);
    }
    switch (parameter.kind) {
    case ValueKind::Integer:
        return whole(function, name, finite_numbers(function, name, "a number", value, {1})[0]);
    case ValueKind::Real:
        return number_text(real_of(function, name, value));
    case ValueKind::Size: {
        // A single number is passed on alone: 640 gives 640, and [640 480] gives 640x480. Each
        // part must be whole.
        const auto v = finite_numbers(function, name, "W or [W H]", value, {1, 2});
        return whole(function, name, v[0]) +
               (v.size() == 2 ? "x" + whole(function, name, v[1]) : "");
    }
    case ValueKind::Point: {
        // Exactly two numbers, fractions allowed: [10 20.5] gives 10,20.5.
        const auto v = finite_numbers(function, name, "[X Y]", value, {2});
        return number_text(v[0]) + "," + number_text(v[1]);
    }
    case ValueKind::Ring: {
        const auto v = finite_numbers(function, name, "R or [R EDGE]", value, {1, 2});
        return number_text(v[0]) + (v.size() == 2 ? "," + number_text(v[1]) : "");
    }
    case ValueKind::Switch:
    case ValueKind::Flag:
        return switch_of(function, name, value) ? "true" : "false";
    case ValueKind::Choice:
        // Choices that are numbers (bits: 8 or 16) are given as numbers.
        if (numeric_choices(parameter) && !mxIsChar(value))
            return whole(function, name, finite_numbers(function, name, "a number", value, {1})[0]);
        return text_of(function, name, value);
    case ValueKind::File:
        return text_of(function, name, value);
    case ValueKind::Numbers: {
        if (mxIsChar(value)) return text_of(function, name, value);
        std::string text;
        // One to three numbers joined by commas: [0.5 1] gives 0.5,1.
        for (const double v : finite_numbers(function, name, "a row of numbers", value, {1, 2, 3}))
            text += (text.empty() ? "" : ",") + number_text(v);
        return text;
    }
    case ValueKind::Text: {
        // A frequency and where it holds: [F E] or 'F@E' with units.
        if (mxIsChar(value)) return text_of(function, name, value);
        // [2 8] gives 2@8; numbers carry no unit, so one can only be written in the char form.
        const auto v = finite_numbers(function, name, "[F E] or 'F@E'", value, {2});
        return number_text(v[0]) + "@" + number_text(v[1]);
    }
    default:
        // A kind this front end does not know yet: its text as the command line takes it.
        if (mxIsChar(value)) return text_of(function, name, value);
        return number_text(real_of(function, name, value));
    }
}

bool stimulus_parameter(const Parameter& parameter) {
    return parameter.group == ParameterGroup::Stimulus;
}

// The loop runs to the end on purpose, so a later pair wins. Stored names are lower case and name
// must be too; the returned array still belongs to the caller.
const mxArray* Pairs::option(std::string_view name) const {
    const mxArray* found = nullptr;
    for (const auto& [option, value] : options)
        if (option == name) found = value;
    return found;
}

bool Pairs::has(std::string_view key) const {
    return std::find(given.begin(), given.end(), key) != given.end();
}

Pairs read_pairs(std::string_view function, std::span<const mxArray* const> args, Takes takes,
                 std::span<const std::string_view> options) {
    if (args.size() % 2 != 0)
        throw bad_call(function, "name-value pairs come in twos: the last name has no value");
    // Later pairs act on the same job, so the order of the arguments matters.
    Pairs pairs;
    for (std::size_t i = 0; i < args.size(); i += 2) {
        // Positions in this message count from the first pair, starting at 1.
        if (!mxIsChar(args[i]))
            throw bad_type(function, "argument " + std::to_string(i + 1) +
                                         " must be a parameter name (char), not " +
                                         class_text(args[i]));
        const std::string given = text_of(function, "name", args[i]);
        const std::string name = lower(given);
        const mxArray* value = args[i + 1];
        // The call's own options come before the table, so one would hide a parameter of the same
        // name. The value is stored unchecked for the caller to read, and options must be spelled
        // in lower case to match.
        if (std::find(options.begin(), options.end(), name) != options.end()) {
            pairs.options.emplace_back(name, value);
            continue;
        }
        const auto& table = stimulus_parameters();
        // A table entry that takes refuses is treated as unknown, and is missing from the list in
        // the message as well.
        const auto entry = std::find_if(table.begin(), table.end(), [&](const Parameter& p) {
            return takes(p) &&
                   (lower(p.key) == name || (!p.python.empty() && lower(p.python) == name));
        });
        if (entry == table.end()) {
            std::string known;
            for (const Parameter& p : table)
                if (takes(p)) known += (known.empty() ? "" : ", ") + quoted(pair_name(p));
            for (const std::string_view option : options)
                known += ", " + quoted(option);
            throw MexError("kestravel:unknownParameter",
                           std::string(function) + ": " + quoted(given) + " is no parameter of " +
                               std::string(function) + "; it takes " + known);
        }
        try {
            // [] undoes earlier pairs for the same key: 'k', 2, 'k', [] ends at the default with
            // the key no longer in given. An empty char is a real value and goes on as text.
            if (mxIsEmpty(value) && !mxIsChar(value)) {
                entry->clear(pairs.stimulus);
                std::erase(pairs.given, std::string(entry->key));
                continue;
            }
            set_parameter(pairs.stimulus, entry->key, value_text(function, *entry, value));
        } catch (const Refused& e) {
            throw refused(function, e.refusal());
        }
        // Reached only after the value was accepted. A key given twice is listed twice, which has
        // allows for and the erase above removes in full.
        pairs.given.emplace_back(entry->key);
    }
    return pairs;
}

SampleFormat class_of(std::string_view function, const mxArray* value) {
    // No value at all means double.
    if (!value) return SampleFormat::F64;
    // Text is compared as written, so 'UINT8' is refused even though parameter names match in any
    // case. A value that is not char leaves the name empty, matches nothing, and gets the type
    // error below.
    const std::string name = mxIsChar(value) ? text_of(function, "class", value) : "";
    if (name == "uint8") return SampleFormat::U8;
    if (name == "uint16") return SampleFormat::U16;
    if (name == "single") return SampleFormat::F32;
    if (name == "double") return SampleFormat::F64;
    const std::string choices = "'uint8', 'uint16', 'single' or 'double'";
    if (!mxIsChar(value))
        throw bad_type(function, "'class' must be " + choices + ", not " + class_text(value));
    throw bad_value(function, "'class' must be " + choices + ", not '" + name + "'");
}

// The reverse of class_of for the four formats: F32 gives single, which class_of reads back as
// F32.
std::string_view class_name(SampleFormat sample) {
    switch (sample) {
    case SampleFormat::U8:
        return "uint8";
    case SampleFormat::U16:
        return "uint16";
    case SampleFormat::F32:
        return "single";
    case SampleFormat::F64:
        return "double";
    }
    return "double";
}

} // namespace kestravel::mex
