#include "grating/classic/messages.hpp"

namespace kestravel::messages {

std::string not_a_number(std::string_view field_text) {
    std::string text = "'";
    text += field_text;
    text += "' は数値ではありません";
    return text;
}

std::string cannot_create(std::string_view full_path) {
    std::string text = "ファイル ";
    text += full_path;
    text += " を作成できません";
    return text;
}

std::string with_full_stop(std::string_view message) {
    std::string text(message);
    if (text.empty()) return text;
    // Any byte of a multi-byte UTF-8 character is >= 0x80, so the last byte decides for
    // every character: it sorts after '.' exactly when the character does.
    const auto last = static_cast<unsigned char>(text.back());
    if (last > static_cast<unsigned char>('.')) text += '.';
    return text;
}

} // namespace kestravel::messages
