// The view settings the .xls writer takes from a visible view only: see view_settings.cpp.
#pragma once

#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

namespace xlconv {

/// Whether the document's view data holds frozen or split panes, which the .xls writer
/// would lose without a view.
bool viewSettingsNeedAView(const com::sun::star::uno::Reference<com::sun::star::lang::XComponent>& document);

/// Gives the document a view in a window of its own and shows it.
void showInAView(const com::sun::star::uno::Reference<com::sun::star::uno::XComponentContext>& context,
                 const com::sun::star::uno::Reference<com::sun::star::lang::XComponent>& document);

/// Closes the window of the document's view, if it has one.
void closeView(const com::sun::star::uno::Reference<com::sun::star::lang::XComponent>& document);

}  // namespace xlconv
