#include <windows.h>

#include <fmt/core.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include "platform/charsets.h"
#include "platform/dynlib.h"
#include "platform/wide_win32.h"

namespace quorvel {
namespace {

// UTF-16 has no code page that MultiByteToWideChar converts from: its units are read here.
std::wstring utf16_units(std::string_view bytes, bool big_endian) {
  std::wstring wide;
  wide.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    wide.push_back(static_cast<wchar_t>(big_endian ? first << 8 | second : second << 8 | first));
  }
  return wide;
}

Result<std::wstring> code_page_units(std::string_view bytes, const Charset& charset) {
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX / 2)) {
    return fail(ErrorKind::limit, "the text is too large to convert");
  }
  // The ISO-2022 code pages take no flags; the others stop at bytes that mean nothing.
  const DWORD flags = charset.code_page == 50220 ? 0 : MB_ERR_INVALID_CHARS;
  const int length = static_cast<int>(bytes.size());
  UINT code_page = charset.code_page;
  int needed = MultiByteToWideChar(code_page, flags, bytes.data(), length, nullptr, 0);
  // Some systems (Wine among them) lack GB18030's code page. Its two-byte part is GBK, which
  // they all have: such text still reads, and its four-byte characters are refused as invalid.
  if (needed == 0 && code_page == 54936 && GetLastError() == ERROR_INVALID_PARAMETER) {
    code_page = 936;
    needed = MultiByteToWideChar(code_page, flags, bytes.data(), length, nullptr, 0);
  }
  if (needed == 0 && !bytes.empty()) {
    if (GetLastError() == ERROR_NO_UNICODE_TRANSLATION) {
      return fail(ErrorKind::format,
                  fmt::format("the text is not valid {}: some bytes mean nothing in it",
                              charset.name));
    }
    return fail(ErrorKind::format, fmt::format("this system cannot read {}", charset.name),
                system_message(GetLastError()));
  }
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  MultiByteToWideChar(code_page, flags, bytes.data(), length, wide.data(), needed);
  return wide;
}

// The detector of the ICU that Windows ships (icu.dll, unversioned names), when there is one.
using Open = void* (*)(int*);
using SetText = void (*)(void*, const char*, std::int32_t, int*);
using DetectAll = const void** (*)(void*, std::int32_t*, int*);
using GetName = const char* (*)(const void*, int*);
using GetConfidence = std::int32_t (*)(const void*, int*);
using Close = void (*)(void*);
using EnableFilter = bool (*)(void*, bool);  // UBool is one byte, as bool is

template <class F>
F symbol(LibraryHandle library, const char* name) {
  auto found = find_symbol(library, name);
  return found ? reinterpret_cast<F>(*found) : nullptr;
}

}  // namespace

Result<std::string> decode_charset(std::string_view bytes, const Charset& charset) {
  if (charset.code_page == 1200 || charset.code_page == 1201) {
    return from_wide(utf16_units(bytes, charset.code_page == 1201));
  }
  if (charset.code_page == 0) {
    return fail(ErrorKind::format, fmt::format("this system cannot read {}", charset.name));
  }
  auto wide = code_page_units(bytes, charset);
  if (!wide) return std::unexpected(wide.error());
  return from_wide(*wide);
}

std::vector<CharsetGuess> guess_charsets(std::string_view bytes) {
  std::vector<CharsetGuess> guesses;
  wchar_t system[MAX_PATH];
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return guesses;
  auto handle = load_library(std::filesystem::path(system) / L"icu.dll");
  if (!handle) return guesses;
  LoadedLibrary icu(*handle);
  const auto open = symbol<Open>(icu.get(), "ucsdet_open");
  const auto set_text = symbol<SetText>(icu.get(), "ucsdet_setText");
  const auto detect_all = symbol<DetectAll>(icu.get(), "ucsdet_detectAll");
  const auto get_name = symbol<GetName>(icu.get(), "ucsdet_getName");
  const auto get_confidence = symbol<GetConfidence>(icu.get(), "ucsdet_getConfidence");
  const auto close = symbol<Close>(icu.get(), "ucsdet_close");
  const auto enable_filter = symbol<EnableFilter>(icu.get(), "ucsdet_enableInputFilter");
  if (!open || !set_text || !detect_all || !get_name || !get_confidence || !close) return guesses;
  int status = 0;  // U_ZERO_ERROR; failures are above zero
  void* detector = open(&status);
  if (status > 0 || detector == nullptr) return guesses;
  if (enable_filter) enable_filter(detector, true);  // markup says nothing of the language
  set_text(detector, bytes.data(),
           static_cast<std::int32_t>(std::min<std::size_t>(bytes.size(), 1 << 22)), &status);
  std::int32_t count = 0;
  const void** matches = detect_all(detector, &count, &status);
  for (std::int32_t i = 0; status <= 0 && i < count; ++i) {
    const char* name = get_name(matches[i], &status);
    const std::int32_t confidence = get_confidence(matches[i], &status);
    if (status <= 0 && name != nullptr) guesses.push_back({name, confidence});
  }
  close(detector);
  return guesses;
}

}  // namespace quorvel
