#include "engine/libreoffice/component/reentry.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/table/XCell.hpp>

namespace xlconv {

namespace css = com::sun::star;

void reenter(const css::uno::Reference<css::table::XCellRange>& sheet, sal_Int32 col, sal_Int32 row) {
  try {
    css::uno::Reference<css::table::XCell> cell = sheet->getCellByPosition(col, row);
    const rtl::OUString formula = cell->getFormula();
    if (formula.startsWith("{")) return;
    css::uno::Reference<css::beans::XPropertySet> properties(cell, css::uno::UNO_QUERY_THROW);
    const css::uno::Any format = properties->getPropertyValue("NumberFormat");
    cell->setFormula(formula);
    if (properties->getPropertyValue("NumberFormat") != format) properties->setPropertyValue("NumberFormat", format);
  } catch (const css::uno::RuntimeException&) {
    throw;
  } catch (const css::uno::Exception&) {
    // a protected cell keeps its formula as loaded
  }
}

}  // namespace xlconv
