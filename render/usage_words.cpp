/*
 * Rewords the parser's commonest failures by their exception type and, for some, by phrases in the
 * parser's own message. Whatever is not recognised falls through to that message unchanged.
 */
#include "render/usage_words.hpp"

#include <string_view>
#include <vector>

namespace kestravel::render {
namespace {

// "--size: ..." names the option before the colon.
std::string option_named(const std::string& text) {
    const auto colon = text.find(':');
    return colon == std::string::npos ? std::string() : text.substr(0, colon);
}

} // namespace

std::string usage_words(const CLI::ParseError& error, const CLI::App& app) {
    const std::string text = error.what();
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        const std::vector<std::string> extras = app.remaining();
        // Leftovers that look like options are reported first, because an unknown option leaves
        // its value over too: --siez 256 leaves both words, and the first is the mistake. Anything
        // from "=" on is cut off.
        for (const std::string& extra : extras)
            if (extra.starts_with('-'))
                return extra.substr(0, extra.find('=')) + " is not an option (--help lists them)";
        if (!extras.empty())
            return "'" + extras.front() + "' follows no option that takes it (values follow " +
                   "their option: --size 256)";
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
        const std::string option = option_named(text);
        // These phrases are the parser's wording; if it changed, the plain message would be
        // returned instead.
        if (!option.empty() && text.find("At Most") != std::string::npos)
            return option + " is given more than once";
        if (!option.empty() && text.find("missing") != std::string::npos)
            return option + " needs a value";
    }
    if (dynamic_cast<const CLI::ValidationError*>(&error) != nullptr) {
        // "--draw: q not in {k,phi,p}"
        const std::string option = option_named(text);
        const auto not_in = text.find(" not in {");
        if (!option.empty() && not_in != std::string::npos && text.ends_with('}')) {
            // In the example above the option has 6 characters and " not in {" starts at 9, so the
            // value is 1 character from position 8, "q". The choices start at 18 and run for 26 -
            // 9 - 10 = 7 characters, "k,phi,p".
            const std::string value = text.substr(option.size() + 2, not_in - option.size() - 2);
            std::string choices = text.substr(not_in + 9, text.size() - not_in - 10);
            // The search goes on past the inserted ", ", or it would find the same comma for ever.
            for (std::size_t comma = choices.find(','); comma != std::string::npos;
                 comma = choices.find(',', comma + 2))
                choices.replace(comma, 1, ", ");
            return option + " must be one of " + choices + ", not '" + value + "'";
        }
    }
    return text;
}

} // namespace kestravel::render
