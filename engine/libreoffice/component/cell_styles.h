// The document's cell styles, by name (the family also lists them by index).
#pragma once

#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/style/XStyleFamiliesSupplier.hpp>

namespace xlconv {

/// The "CellStyles" family of a spreadsheet document; none for any other document.
inline com::sun::star::uno::Reference<com::sun::star::container::XNameAccess> cellStyles(
    const com::sun::star::uno::Reference<com::sun::star::lang::XComponent>& document) {
  namespace css = com::sun::star;
  css::uno::Reference<css::style::XStyleFamiliesSupplier> supplier(document, css::uno::UNO_QUERY);
  if (!supplier.is()) return nullptr;
  const css::uno::Reference<css::container::XNameAccess> families = supplier->getStyleFamilies();
  if (!families.is() || !families->hasByName("CellStyles")) return nullptr;
  return css::uno::Reference<css::container::XNameAccess>(families->getByName("CellStyles"), css::uno::UNO_QUERY);
}

}  // namespace xlconv
