// The parts of an .xlsx package, read through the engine's own ZIP reader.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <rtl/ustring.hxx>

#include "readers/xlsx_results.h"

namespace xlconv {

class PackageParts {
 public:
  /// The package at url; empty when it cannot be opened as one (an encrypted workbook).
  PackageParts(const com::sun::star::uno::Reference<com::sun::star::uno::XComponentContext>& context,
               const rtl::OUString& url);
  /// No package: every part reads as "".
  PackageParts() = default;

  bool isOpen() const { return parts_.is(); }

  /// The bytes of the part at path ("xl/workbook.xml"), or "" when it has none, or more
  /// than a part can sensibly hold.
  std::string read(const std::string& path) const;

  /// The workbook's worksheets with their parts, read once.
  const std::vector<XlsxSheetPart>& sheets() const;

 private:
  com::sun::star::uno::Reference<com::sun::star::container::XNameAccess> parts_;
  mutable std::optional<std::vector<XlsxSheetPart>> sheets_;
};

}  // namespace xlconv
