// A package whose styles part has no cell style formats (cellStyleXfs: programs that write
// workbooks often leave them out) gives its Normal style no font. Excel shows the cells
// whose format applies no font of its own in the package's first font; the engine's import
// leaves its own default style font (Liberation Sans 10, written to an .xls as Arial 10).
// The engine's default cell style is given the package's first font.
#include "engine/libreoffice/component/default_font.h"

#include <com/sun/star/awt/FontSlant.hpp>
#include <com/sun/star/awt/FontWeight.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XNameAccess.hpp>

#include "engine/libreoffice/component/cell_styles.h"
#include "readers/xlsx_styles.h"

namespace xlconv {

namespace {

namespace css = com::sun::star;
using css::uno::Any;
using css::uno::Reference;
using css::uno::UNO_QUERY;
using rtl::OUString;

Reference<css::beans::XPropertySet> defaultCellStyle(const Reference<css::lang::XComponent>& document) {
  const Reference<css::container::XNameAccess> styles = cellStyles(document);
  if (!styles.is() || !styles->hasByName("Default")) return nullptr;
  return Reference<css::beans::XPropertySet>(styles->getByName("Default"), UNO_QUERY);
}

}  // namespace

bool defaultStyleHasTheEnginesFont(const Reference<css::lang::XComponent>& document) {
  const Reference<css::beans::XPropertySet> style = defaultCellStyle(document);
  OUString name;
  return style.is() && (style->getPropertyValue("CharFontName") >>= name) && name == "Liberation Sans";
}

void giveDefaultStyleThePackageFont(const Reference<css::lang::XComponent>& document, const PackageParts& package) {
  const std::optional<XlsxFont> font = unstyledCellFont(package.read("xl/styles.xml"));
  const Reference<css::beans::XPropertySet> style = font ? defaultCellStyle(document) : nullptr;
  if (!style.is()) return;
  try {
    style->setPropertyValue("CharFontName",
                            Any(rtl::OStringToOUString(font->name.c_str(), RTL_TEXTENCODING_UTF8)));
    style->setPropertyValue("CharHeight", Any(static_cast<float>(font->size)));
    style->setPropertyValue("CharWeight",
                            Any(font->bold ? css::awt::FontWeight::BOLD : css::awt::FontWeight::NORMAL));
    style->setPropertyValue("CharPosture", Any(font->italic ? css::awt::FontSlant_ITALIC : css::awt::FontSlant_NONE));
  } catch (const css::uno::RuntimeException&) {
    throw;
  } catch (const css::uno::Exception&) {
    // the style keeps the engine's font
  }
}

}  // namespace xlconv
