#pragma once
// The program's own failure texts, exactly as the user reads them.

#include <string>
#include <string_view>

namespace kestravel::messages {

inline constexpr std::string_view division_by_zero = "0 による浮動小数点数除算";
inline constexpr std::string_view invalid_operation = "不正な浮動小数点数演算命令";
inline constexpr std::string_view overflow = "浮動小数点数のオーバーフロー";
inline constexpr std::string_view write_failed = "ストリームへの書き込みエラー";

// "'<text>' は数値ではありません": a field whose whole text is not an integer.
std::string not_a_number(std::string_view field_text);

// "ファイル <path> を作成できません": the picture file could not be created.
std::string cannot_create(std::string_view full_path);

// The text of the error box: a full stop is appended when the last character sorts after ".".
std::string with_full_stop(std::string_view message);

} // namespace kestravel::messages
