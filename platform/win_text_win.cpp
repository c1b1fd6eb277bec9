/*
 * Each conversion calls Windows twice, first to measure the result and then to fill a string of
 * that size. An error code becomes the system's own text, or its number when there is none, and
 * leaves as UTF-8.
 */
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/win_text.h"

namespace velt::platform {

std::string toUtf8(std::wstring_view text) {
  if (text.empty()) return {};
  // With an explicit length no terminator is counted, so n is the exact result size: "é" is 1 unit
  // in and 2 bytes out.
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring toUtf16(std::string_view text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string systemMessage(std::uint32_t error) {
  wchar_t* text = nullptr;
  // ALLOCATE_BUFFER makes the call store a buffer of its own in text, hence the cast of &text and
  // the LocalFree once the words are copied.
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring w = n && text ? std::wstring(text, n) : L"error " + std::to_wstring(error);
  if (text) LocalFree(text);
  while (!w.empty() && (w.back() == L'\n' || w.back() == L'\r' || w.back() == L' ')) w.pop_back();
  return toUtf8(w);
}

}  // namespace velt::platform
