// The view settings the .xls writer takes from a visible view only: see view_settings.cpp.
#pragma once

#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/uno/Sequence.hxx>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <rtl/ustring.hxx>

namespace xlconv {

/// The sheets whose view data holds frozen or split panes, which the .xls writer would lose
/// without a view; none where this installation cannot show a view.
com::sun::star::uno::Sequence<rtl::OUString> sheetsWithPanes(
    const com::sun::star::uno::Reference<com::sun::star::lang::XComponent>& document);

/// Gives the document a view in a window of its own and shows it; false where the engine
/// made none.
bool showInAView(const com::sun::star::uno::Reference<com::sun::star::uno::XComponentContext>& context,
                 const com::sun::star::uno::Reference<com::sun::star::lang::XComponent>& document);

/// Closes the window of the document's view, if it has one.
void closeView(const com::sun::star::uno::Reference<com::sun::star::lang::XComponent>& document);

}  // namespace xlconv
