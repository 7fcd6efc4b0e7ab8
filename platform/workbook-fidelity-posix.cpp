#include "platform/workbook-fidelity-posix.h"

namespace xlconv {

void addLoadArguments(const std::string& /*path*/, std::vector<com::sun::star::beans::PropertyValue>& /*args*/) {}

void prepareForSave(const com::sun::star::uno::Reference<com::sun::star::lang::XComponent>& /*document*/,
                    int /*fileFormat*/) {}

}  // namespace xlconv
