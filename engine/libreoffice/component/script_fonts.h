// One font per cell, as Excel has it: see script_fonts.cpp.
#pragma once

#include <com/sun/star/lang/XComponent.hpp>

namespace xlconv {

/// Gives every cell style and cell format the Western font for Asian and complex text too.
void giveEachCellOneFont(const com::sun::star::uno::Reference<com::sun::star::lang::XComponent>& document);

}  // namespace xlconv
