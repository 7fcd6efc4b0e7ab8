// The .xls writer takes the view settings of each sheet (frozen and split panes, the sheet
// shown, zoom, page break preview) only from a visible view of the document
// (ScDocShell::ConvertTo); the .xlsx import leaves them with the model as its view data,
// which a document loaded without a window, or hidden, never shows. Where a sheet has
// frozen or split panes, the document gets a view in a window of its own, shown (the
// engine runs headless, so nothing reaches a screen), and the copy keeps every setting.
// A view costs about 60 ms, half again what such a workbook costs without: the other
// settings alone are not worth it. The .xls import keeps them where the writers look
// without a view, so .xls sources need none.
#include "engine/libreoffice/component/view_settings.h"

#include <com/sun/star/awt/XWindow.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/document/XViewDataSupplier.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XLayoutManager.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/util/XCloseable.hpp>

#include <vector>

#include <osl/file.hxx>
#include <rtl/bootstrap.hxx>

#include "engine/libreoffice/component/job_names.h"
#include "engine/libreoffice/component/uno_properties.h"

namespace xlconv {

namespace {

namespace css = com::sun::star;
using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using rtl::OUString;

// Whether one sheet's view has frozen or split panes.
bool hasPanes(const Sequence<css::beans::PropertyValue>& sheet) {
  return valueOr<sal_Int16>(sheet, "HorizontalSplitMode", 0) != 0 ||
         valueOr<sal_Int16>(sheet, "VerticalSplitMode", 0) != 0;
}

// Whether this installation has the parts of the window a view is shown in.
bool canShowViews() {
  static const bool can = [] {
    OUString url = "$BRAND_BASE_DIR/" + OUString::createFromAscii(engine_job::kCalcWindowPart);
    rtl::Bootstrap::expandMacros(url);
    osl::DirectoryItem item;
    return osl::DirectoryItem::get(url, item) == osl::FileBase::E_None;
  }();
  return can;
}

}  // namespace

Sequence<OUString> sheetsWithPanes(const Reference<css::lang::XComponent>& document) {
  std::vector<OUString> found;
  Reference<css::document::XViewDataSupplier> supplier(document, UNO_QUERY);
  if (!supplier.is() || !canShowViews()) return {};
  Reference<css::container::XIndexAccess> views = supplier->getViewData();
  if (!views.is() || views->getCount() == 0) return {};
  Sequence<css::beans::PropertyValue> view;
  if (!(views->getByIndex(0) >>= view)) return {};
  Reference<css::container::XNameAccess> sheets(valueOr<Reference<css::uno::XInterface>>(view, "Tables", {}),
                                                UNO_QUERY);
  if (!sheets.is()) return {};
  for (const OUString& name : sheets->getElementNames()) {
    Sequence<css::beans::PropertyValue> sheet;
    if ((sheets->getByName(name) >>= sheet) && hasPanes(sheet)) found.push_back(name);
  }
  return Sequence<OUString>(found.data(), static_cast<sal_Int32>(found.size()));
}

bool showInAView(const Reference<css::uno::XComponentContext>& context,
                 const Reference<css::lang::XComponent>& document) {
  Reference<css::frame::XModel> model(document, UNO_QUERY);
  if (!model.is()) return false;
  if (!model->getCurrentController().is()) {
    Sequence<css::beans::PropertyValue> args(2);
    args[0] = property("Model", Any(model));
    args[1] = property("Hidden", Any(true));
    try {
      // The document already loaded, given to a new frame of its own.
      css::frame::Desktop::create(context)->loadComponentFromURL("private:object", "_blank", 0, args);
    } catch (const css::uno::RuntimeException&) {
      throw;
    } catch (const css::uno::Exception&) {
      return false;  // saved as without a view
    }
  }
  Reference<css::frame::XController> controller = model->getCurrentController();
  Reference<css::frame::XFrame> frame = controller.is() ? controller->getFrame() : nullptr;
  if (!frame.is()) return false;
  // Nobody sees the window: its bars are not built.
  Reference<css::beans::XPropertySet> properties(frame, UNO_QUERY);
  Reference<css::frame::XLayoutManager> layout;
  if (properties.is()) properties->getPropertyValue("LayoutManager") >>= layout;
  if (layout.is()) {
    layout->setVisible(false);
    layout->lock();
  }
  frame->getContainerWindow()->setVisible(true);
  return true;
}

void closeView(const Reference<css::lang::XComponent>& document) {
  Reference<css::frame::XModel> model(document, UNO_QUERY);
  Reference<css::frame::XController> controller = model.is() ? model->getCurrentController() : nullptr;
  Reference<css::util::XCloseable> frame(controller.is() ? controller->getFrame() : nullptr, UNO_QUERY);
  if (frame.is()) frame->close(true);
}

}  // namespace xlconv
