// Text across the UNO boundary: UTF-8 inside the program, UTF-16 in UNO.
#pragma once

#include <string>

#include <osl/file.hxx>
#include <rtl/ustring.hxx>

namespace xlconv {

inline rtl::OUString toUno(const std::string& text) {
  return rtl::OStringToOUString(rtl::OString(text.c_str(), static_cast<sal_Int32>(text.size())),
                                RTL_TEXTENCODING_UTF8);
}

inline std::string fromUno(const rtl::OUString& text) {
  return rtl::OUStringToOString(text, RTL_TEXTENCODING_UTF8).getStr();
}

/// Whether text passes into UNO and back unchanged: false for bytes that are not UTF-8, such
/// as a file name in another encoding (GBK from a ZIP archive made on Windows).
inline bool survivesUno(const std::string& text) { return fromUno(toUno(text)) == text; }

/// The file URL of a path, with spaces, '#', '%' and Chinese escaped; empty when it has none.
inline rtl::OUString fileUrlOf(const std::string& path) {
  rtl::OUString url;
  if (osl::FileBase::getFileURLFromSystemPath(toUno(path), url) != osl::FileBase::E_None) return rtl::OUString();
  return url;
}

}  // namespace xlconv
