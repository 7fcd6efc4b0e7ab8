// What the engine does with one workbook, run inside the engine's own process: a call over
// the UNO bridge costs two process switches, a call here a few nanoseconds.
#pragma once

#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/uno/Sequence.hxx>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <rtl/ustring.hxx>

namespace xlconv {

/// Loads url read-only with macros and link updates off; filter may be empty (detected).
/// textOptions, where not empty, are the text import's FilterOptions for a file that the
/// engine's detection takes for text. An empty reference when the engine gave no document.
/// A container (a compound file or ZIP package) that only a text import would read fails
/// with kOnlyTextImport; an encrypted workbook the engine cannot decrypt by itself fails
/// with kPasswordAsked.
com::sun::star::uno::Reference<com::sun::star::lang::XComponent> openDocument(
    const com::sun::star::uno::Reference<com::sun::star::uno::XComponentContext>& context, const rtl::OUString& url,
    const rtl::OUString& filter, const rtl::OUString& textOptions, bool hidden, bool container, bool encrypted);

/// Prepares the document for the writer of fileFormat: the sheets whose panes that writer
/// takes from a shown view only (showInAView; none where it needs no view), then the
/// fidelity steps that have work in it (fidelityStepsWithWork), each for a call of its own.
com::sun::star::uno::Sequence<com::sun::star::uno::Sequence<rtl::OUString>> prepareDocument(
    const com::sun::star::uno::Reference<com::sun::star::lang::XComponent>& document, int fileFormat);

/// Stores a copy of the prepared document at url with the writer filter.
void storeDocument(const com::sun::star::uno::Reference<com::sun::star::lang::XComponent>& document,
                   const rtl::OUString& url, const rtl::OUString& filter);

void closeDocument(const com::sun::star::uno::Reference<com::sun::star::lang::XComponent>& document);

}  // namespace xlconv
