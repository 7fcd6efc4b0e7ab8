// What the engine layer does so that a converted workbook keeps what Excel would keep.
#pragma once

#include <string>
#include <vector>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/lang/XComponent.hpp>

namespace xlconv {

/// Load arguments beyond the safe ones (hidden, read-only, no macros, no link updates).
void addLoadArguments(const std::string& path, std::vector<com::sun::star::beans::PropertyValue>& args);

/// Runs between loading and saving with the file-format code the save will use.
void prepareForSave(const com::sun::star::uno::Reference<com::sun::star::lang::XComponent>& document,
                    int fileFormat);

}  // namespace xlconv
