// The font of a package's unstyled cells: see default_font.cpp.
#pragma once

#include <com/sun/star/lang/XComponent.hpp>

#include "engine/libreoffice/component/package_parts.h"

namespace xlconv {

/// Gives the engine's default cell style the font Excel shows the package's unstyled
/// cells in, where the package's styles give its Normal style none.
void giveDefaultStyleThePackageFont(const com::sun::star::uno::Reference<com::sun::star::lang::XComponent>& document,
                                    const PackageParts& package);

/// Whether the default cell style has the engine's own font, which a package's Normal
/// style would have replaced.
bool defaultStyleHasTheEnginesFont(const com::sun::star::uno::Reference<com::sun::star::lang::XComponent>& document);

}  // namespace xlconv
