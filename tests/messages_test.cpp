/*
 * Compares the user-visible messages byte for byte, including the text quoted inside them, and
 * checks the rule that decides whether a full stop is appended.
 */
#include "grating/classic/messages.hpp"

#include <gtest/gtest.h>
#include <string>
#include <utility>

namespace kestravel {
namespace {

TEST(Messages, ExactTexts) {
    EXPECT_EQ(messages::division_by_zero, "0 による浮動小数点数除算");
    EXPECT_EQ(messages::invalid_operation, "不正な浮動小数点数演算命令");
    EXPECT_EQ(messages::overflow, "浮動小数点数のオーバーフロー");
    EXPECT_EQ(messages::write_failed, "ストリームへの書き込みエラー");
    EXPECT_EQ(messages::not_a_number("1.5"), "'1.5' は数値ではありません");
    EXPECT_EQ(messages::not_a_number(""), "'' は数値ではありません");
    EXPECT_EQ(messages::cannot_create("/tmp/no such/x.bmp"),
              "ファイル /tmp/no such/x.bmp を作成できません");
}

// The dot is 0x2E: a slash (0x2F) sorts just after it and gains a stop, while a dash (0x2D) and a
// comma (0x2C) sort before and don't. The Japanese texts end in a byte above 0x7F, so it must not
// compare as negative.
TEST(Messages, FullStopWhenLastCharacterSortsAfterDot) {
    const std::pair<std::string, std::string> cases[] = {
        {"0 による浮動小数点数除算", "0 による浮動小数点数除算."},
        {"'x' は数値ではありません", "'x' は数値ではありません."},
        {"abc", "abc."},
        {"ends with slash/", "ends with slash/."},
        {"ends with digit 0", "ends with digit 0."},
        {"already.", "already."},
        {"dash-", "dash-"},
        {"comma,", "comma,"},
        {"", ""},
    };
    for (const auto& [message, shown] : cases)
        EXPECT_EQ(messages::with_full_stop(message), shown);
}

} // namespace
} // namespace kestravel
