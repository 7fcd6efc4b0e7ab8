// What the engine does, inside its own process, so that a converted workbook keeps what
// Excel would keep.
#pragma once

#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

namespace xlconv {

/// Runs between loading and saving with the file-format code the save will use.
void prepareForSave(const com::sun::star::uno::Reference<com::sun::star::uno::XComponentContext>& context,
                    const com::sun::star::uno::Reference<com::sun::star::lang::XComponent>& document,
                    int fileFormat);

}  // namespace xlconv
