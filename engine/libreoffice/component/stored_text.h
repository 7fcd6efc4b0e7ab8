// Text as a workbook file stores it, in the engine's strings: UTF-16 in BIFF8 and .xlsx,
// the workbook's code page in BIFF5.
#pragma once

#include <cstdint>
#include <string>

#include <rtl/tencinfo.h>
#include <rtl/textenc.h>
#include <rtl/ustring.hxx>

namespace xlconv {

inline rtl_TextEncoding encodingOfCodePage(std::uint16_t codePage) {
  const rtl_TextEncoding encoding = rtl_getTextEncodingFromWindowsCodePage(codePage);
  return encoding == RTL_TEXTENCODING_DONTKNOW ? RTL_TEXTENCODING_MS_1252 : encoding;
}

/// wide where the file stores UTF-16, else narrow in encoding.
inline rtl::OUString storedText(const std::u16string& wide, const std::string& narrow, bool utf16,
                                rtl_TextEncoding encoding) {
  if (utf16) {
    return rtl::OUString(reinterpret_cast<const sal_Unicode*>(wide.data()), static_cast<sal_Int32>(wide.size()));
  }
  return rtl::OUString(narrow.data(), static_cast<sal_Int32>(narrow.size()), encoding);
}

}  // namespace xlconv
