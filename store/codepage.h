// Code page 1251 (Windows Cyrillic), the encoding of text in the table files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velt::store {

// Every byte has a character, so decoding never fails.
std::string cp1251ToUtf8(std::string_view bytes);

// std::nullopt when the text is not valid UTF-8 or holds a character that code page 1251 lacks.
std::optional<std::string> utf8ToCp1251(std::string_view text);

// Letter case folded for Latin letters only: table, file and field names are ASCII.
std::string asciiLower(std::string_view s);

// The text without the blanks and tabs at either end, as typed values and settings are read.
std::string_view trimBlanks(std::string_view s);

}  // namespace velt::store
