// Whether a workbook fits the grid of the format it is saved in: the engine's writers cut
// what lies beyond in silence (.xls holds 65,536 rows x 256 columns), so such a workbook is
// not saved at all.
#pragma once

#include <com/sun/star/lang/XComponent.hpp>

#include "engine/target_formats.h"

namespace xlconv {

/// Throws a RuntimeException naming the first sheet with content (a value, text or a
/// formula; formatting alone does not count) beyond format's grid, with its size.
void checkFitsGrid(const com::sun::star::uno::Reference<com::sun::star::lang::XComponent>& document,
                   const TargetFormat& format);

}  // namespace xlconv
