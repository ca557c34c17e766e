/*
 * Builds a refusal's sentence: designer_words gives word() a callback that phrases a parameter
 * from its key, part and value, then finishes both ends of the result.
 */
#include "app/designer/refusal_words.hpp"

#include <cctype>

namespace kestravel::designer {

std::string field_label(std::string_view key) {
    std::string label(key);
    for (char& c : label)
        if (c == '-') c = ' ';
    return label;
}

std::string designer_words(const Refusal& refusal) {
    std::string sentence =
        word(refusal, [](std::string_view key, std::string_view part, std::string_view value) {
            // Key "fade-centre", part "Edge" and value "3" give "fade centre's edge 3".
            std::string name = field_label(key);
            if (!part.empty()) {
                std::string lower(part);
                for (char& c : lower)
                    c = static_cast<char>(std::tolower(c));
                name += "'s " + lower;
            }
            if (!value.empty()) name += " " + std::string(value);
            return name;
        });
    if (!sentence.empty()) sentence[0] = static_cast<char>(std::toupper(sentence[0]));
    // back() is undefined on an empty string, so an empty sentence stays empty.
    if (!sentence.empty() && sentence.back() != '.') sentence += '.';
    return sentence;
}

} // namespace kestravel::designer
