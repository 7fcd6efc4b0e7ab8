#include "engine/libreoffice/component/password_guard.h"

#include <com/sun/star/task/PasswordRequest.hpp>
#include <com/sun/star/task/XInteractionAbort.hpp>

namespace xlconv {

namespace css = com::sun::star;

void PasswordGuard::handle(const css::uno::Reference<css::task::XInteractionRequest>& request) {
  // Every other request is left unanswered, as the engine treats it without a handler.
  css::task::PasswordRequest password;
  if (!(request->getRequest() >>= password)) return;
  asked_ = true;
  for (const auto& continuation : request->getContinuations()) {
    css::uno::Reference<css::task::XInteractionAbort> abort(continuation, css::uno::UNO_QUERY);
    if (abort.is()) {
      abort->select();
      return;
    }
  }
}

}  // namespace xlconv
