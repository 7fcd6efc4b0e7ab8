#include "engine/libreoffice/component/documents.h"

#include <vector>

#include <rtl/ref.hxx>
#include <rtl/character.hxx>

#include <string>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/document/XTypeDetection.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XLoadable.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/util/XCloseable.hpp>

#include "engine/libreoffice/component/grid_check.h"
#include "engine/libreoffice/component/import_filters.h"
#include "engine/libreoffice/component/job_names.h"
#include "engine/libreoffice/component/password_guard.h"
#include "engine/libreoffice/component/uno_properties.h"
#include "engine/libreoffice/component/view_settings.h"
#include "engine/libreoffice/component/workbook_fidelity.h"
#include "engine/target_formats.h"

namespace xlconv {

namespace {

namespace css = com::sun::star;
using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;
using rtl::OUString;

Sequence<css::beans::PropertyValue> sequence(const std::vector<css::beans::PropertyValue>& list) {
  return Sequence<css::beans::PropertyValue>(list.data(), static_cast<sal_Int32>(list.size()));
}

Reference<css::uno::XInterface> create(const Reference<css::uno::XComponentContext>& context, const char* service) {
  return context->getServiceManager()->createInstanceWithContext(OUString::createFromAscii(service), context);
}

// The import filter the engine's own detection picks, or "" when it cannot tell; a file it
// fails on then gets the desktop's load and its usual failure text.
OUString detectedFilter(const Reference<css::uno::XComponentContext>& context, const OUString& url) {
  try {
    Reference<css::document::XTypeDetection> detection(create(context, "com.sun.star.document.TypeDetection"),
                                                       UNO_QUERY_THROW);
    Sequence<css::beans::PropertyValue> descriptor(1);
    descriptor[0] = property("URL", Any(url));
    const OUString type = detection->queryTypeByDescriptor(descriptor, true);
    if (type.isEmpty()) return OUString();
    const OUString chosen = valueOf(descriptor, "FilterName");
    if (!chosen.isEmpty()) return chosen;
    Sequence<css::beans::PropertyValue> about;
    Reference<css::container::XNameAccess>(detection, UNO_QUERY_THROW)->getByName(type) >>= about;
    return valueOf(about, "PreferredFilter");
  } catch (const css::uno::Exception&) {
    return OUString();
  }
}

// The filters of the formats this program converts between, and of the older .xls
// formats, which the same import reads. Their documents are loaded without a window: the
// frame and view a desktop load builds cost about a seventh of the engine's time per
// workbook (half of a small Excel 95 workbook's) and nothing in the saved file depends on
// them.
bool isWorkbookFilter(const OUString& filter) {
  for (const TargetFormat& format : targetFormats()) {
    if (filter.equalsAscii(format.libreOfficeFilter)) return true;
  }
  return isBiffFilter(filter);
}

Reference<css::lang::XComponent> loadWithoutWindow(const Reference<css::uno::XComponentContext>& context,
                                                   std::vector<css::beans::PropertyValue> args) {
  Reference<css::frame::XLoadable> loadable(create(context, "com.sun.star.sheet.SpreadsheetDocument"),
                                            UNO_QUERY_THROW);
  try {
    loadable->load(sequence(args));
  } catch (...) {
    closeDocument(Reference<css::lang::XComponent>(loadable, UNO_QUERY));
    throw;
  }
  return Reference<css::lang::XComponent>(loadable, UNO_QUERY_THROW);
}

Reference<css::lang::XComponent> load(const Reference<css::uno::XComponentContext>& context, const OUString& url,
                                      const OUString& filter, const OUString& textOptions, bool hidden,
                                      std::vector<css::beans::PropertyValue> args) {
  const OUString workbookFilter = filter.isEmpty() ? detectedFilter(context, url) : filter;
  // A file the engine takes for text is read with the character set, separator and text
  // columns the program found in its bytes, not with the machine's character set and a
  // comma. Only where the engine takes it for text: SYLK, DIF and the rest keep their own
  // filters.
  const bool readAsText = !textOptions.isEmpty() && isTextFilter(workbookFilter);
  if (readAsText) args.push_back(property("FilterOptions", Any(textOptions)));
  if (hidden && (isWorkbookFilter(workbookFilter) || readAsText)) {
    args.push_back(property("FilterName", Any(workbookFilter)));
    args.push_back(property("URL", Any(url)));
    return loadWithoutWindow(context, args);
  }
  // Anything else takes the desktop's way, which detects the type again and knows every case.
  const OUString named = readAsText ? workbookFilter : filter;
  if (!named.isEmpty()) args.push_back(property("FilterName", Any(named)));
  return css::frame::Desktop::create(context)->loadComponentFromURL(url, "_blank", 0, sequence(args));
}

// The engine's imports that take any bytes for text or a web page: a compound file or ZIP
// package that only they will read is a damaged workbook, never a sheet of its bytes.
bool isTextImport(const OUString& filter) {
  return filter.isEmpty() || isTextFilter(filter) || filter.indexOf("HTML") >= 0;
}

// The text with its %XX escapes decoded, as UTF-8 bytes.
OUString percentDecoded(const OUString& text) {
  const std::string bytes = rtl::OUStringToOString(text, RTL_TEXTENCODING_UTF8).getStr();
  const auto hex = [&](std::size_t at) {
    return at < bytes.size() && rtl::isAsciiHexDigit(static_cast<unsigned char>(bytes[at]));
  };
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '%' && hex(i + 1) && hex(i + 2)) {
      out += static_cast<char>(std::stoi(bytes.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += bytes[i];
    }
  }
  return OUString(out.data(), static_cast<sal_Int32>(out.size()), RTL_TEXTENCODING_UTF8);
}

// A file that stores no sheet name (an Excel 2-4 worksheet, a text file) gets its one sheet
// named by the engine after the file's name, partly as its URL spells it ("销售%202019");
// Excel shows the name itself ("销售 2019").
void nameSheetAsItsFile(const Reference<css::lang::XComponent>& document) {
  Reference<css::sheet::XSpreadsheetDocument> spreadsheets(document, UNO_QUERY);
  Reference<css::frame::XModel> model(document, UNO_QUERY);
  if (!spreadsheets.is() || !model.is()) return;
  const OUString url = model->getURL();
  Reference<css::container::XIndexAccess> sheets(spreadsheets->getSheets(), UNO_QUERY);
  if (!sheets.is() || sheets->getCount() != 1) return;
  OUString name = percentDecoded(url.copy(url.lastIndexOf('/') + 1));
  if (name.lastIndexOf('.') > 0) name = name.copy(0, name.lastIndexOf('.'));
  Reference<css::container::XNamed> sheet(sheets->getByIndex(0), UNO_QUERY);
  if (name.isEmpty() || !sheet.is() || sheet->getName() == name || percentDecoded(sheet->getName()) != name) return;
  try {
    sheet->setName(name);
  } catch (const css::uno::RuntimeException&) {
    throw;
  } catch (const css::uno::Exception&) {
    // a name the engine refuses for a sheet keeps the spelling
  }
}

}  // namespace

Reference<css::lang::XComponent> openDocument(const Reference<css::uno::XComponentContext>& context,
                                              const OUString& url, const OUString& filter,
                                              const OUString& textOptions, bool hidden, bool container,
                                              bool encrypted) {
  std::vector<css::beans::PropertyValue> args = {
      property("Hidden", Any(hidden)),
      property("ReadOnly", Any(true)),
      property("MacroExecutionMode", Any(sal_Int16(0))),  // NEVER_EXECUTE
      property("UpdateDocMode", Any(sal_Int16(0))),       // NO_UPDATE
  };
  rtl::Reference<PasswordGuard> guard;
  if (encrypted) {
    guard = new PasswordGuard;
    args.push_back(property("InteractionHandler", Any(Reference<css::task::XInteractionHandler>(guard.get()))));
  }
  Reference<css::lang::XComponent> document;
  try {
    document = load(context, url, filter, textOptions, hidden, args);
  } catch (const css::uno::Exception&) {
    if (guard.is() && guard->asked()) {
      throw css::uno::RuntimeException(OUString::createFromAscii(engine_job::kPasswordAsked));
    }
    throw;
  }
  if (guard.is() && guard->asked()) {  // whatever the engine made of it without the password
    closeDocument(document);
    throw css::uno::RuntimeException(OUString::createFromAscii(engine_job::kPasswordAsked));
  }
  const OUString taken = document.is() ? importFilter(document) : OUString();
  if (document.is() && container && isTextImport(taken)) {
    closeDocument(document);
    OUString text = OUString::createFromAscii(engine_job::kOnlyTextImport);
    if (!taken.isEmpty()) text += ": " + taken;
    throw css::uno::RuntimeException(text);
  }
  return document;
}

Sequence<Sequence<OUString>> prepareDocument(const Reference<css::lang::XComponent>& document, int fileFormat) {
  const TargetFormat* format = targetFormatByCode(fileFormat);
  if (format && gridCanBeExceeded(*format)) checkFitsGrid(document, *format);
  const Sequence<OUString> steps = fidelityStepsWithWork(document, fileFormat);  // which allows the edits
  nameSheetAsItsFile(document);
  Sequence<OUString> panes;
  if (format && format->viewSettingsFromAView && !isBiffFilter(importFilter(document))) panes = sheetsWithPanes(document);
  const Sequence<OUString> both[] = {panes, steps};
  return Sequence<Sequence<OUString>>(both, 2);
}

void storeDocument(const Reference<css::lang::XComponent>& document, const OUString& url, const OUString& filter) {
  const std::vector<css::beans::PropertyValue> args = {
      property("FilterName", Any(filter)),
      property("Overwrite", Any(false)),  // always a fresh folder of the program's own
  };
  Reference<css::frame::XStorable>(document, UNO_QUERY_THROW)->storeToURL(url, sequence(args));
}

void closeDocument(const Reference<css::lang::XComponent>& document) {
  if (!document.is()) return;
  closeView(document);
  Reference<css::util::XCloseable> closeable(document, UNO_QUERY);
  if (closeable.is()) {
    closeable->close(true);
  } else {
    document->dispose();
  }
}

}  // namespace xlconv
