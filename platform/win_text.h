// UTF-8 and the UTF-16 of the Windows calls, and a system error in words (Windows only).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velt::platform {

std::string toUtf8(std::wstring_view text);
std::wstring toUtf16(std::string_view text);
std::string systemMessage(std::uint32_t error);

}  // namespace velt::platform
