// What the engine does, inside its own process, so that a converted workbook keeps what
// Excel would keep.
#pragma once

#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/uno/Sequence.hxx>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <rtl/ustring.hxx>

namespace xlconv {

/// Allows the edits of the steps below (the document is the engine's read-only copy of its
/// source) and names the steps that have work in the document for the writer of fileFormat,
/// in the order they run (job_names.h). Each step is a call of its own, so that each has a
/// bound of its own and one past it costs only what it keeps.
com::sun::star::uno::Sequence<rtl::OUString> fidelityStepsWithWork(
    const com::sun::star::uno::Reference<com::sun::star::lang::XComponent>& document, int fileFormat);

/// Runs the step named step, between loading and saving with fileFormat.
void runFidelityStep(const com::sun::star::uno::Reference<com::sun::star::uno::XComponentContext>& context,
                     const com::sun::star::uno::Reference<com::sun::star::lang::XComponent>& document, int fileFormat,
                     const rtl::OUString& step);

}  // namespace xlconv
