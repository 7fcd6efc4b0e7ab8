// Property lists as the engine's API takes and gives them: load and store arguments, a
// document's load arguments, a type's description.
#pragma once

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/uno/Sequence.hxx>
#include <rtl/ustring.hxx>

namespace xlconv {

inline com::sun::star::beans::PropertyValue property(const char* name, const com::sun::star::uno::Any& value) {
  com::sun::star::beans::PropertyValue result;
  result.Name = rtl::OUString::createFromAscii(name);
  result.Value = value;
  return result;
}

/// The value named name in the list, or otherwise when it has none of type T.
template <typename T>
T valueOr(const com::sun::star::uno::Sequence<com::sun::star::beans::PropertyValue>& properties, const char* name,
          T otherwise) {
  for (const com::sun::star::beans::PropertyValue& p : properties) {
    T value{};
    if (p.Name.equalsAscii(name) && (p.Value >>= value)) return value;
  }
  return otherwise;
}

/// The text value named name in the list, or "" when it has none.
inline rtl::OUString valueOf(const com::sun::star::uno::Sequence<com::sun::star::beans::PropertyValue>& properties,
                             const char* name) {
  rtl::OUString value;
  for (const com::sun::star::beans::PropertyValue& p : properties) {
    if (p.Name.equalsAscii(name) && (p.Value >>= value)) return value;
  }
  return rtl::OUString();
}

/// The import filter a loaded document was read with, or "" when it does not say.
inline rtl::OUString importFilter(const com::sun::star::uno::Reference<com::sun::star::lang::XComponent>& document) {
  com::sun::star::uno::Reference<com::sun::star::frame::XModel> model(document, com::sun::star::uno::UNO_QUERY);
  return model.is() ? valueOf(model->getArgs(), "FilterName") : rtl::OUString();
}

}  // namespace xlconv
