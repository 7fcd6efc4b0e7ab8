// An interaction handler for loading encrypted workbooks: the engine may decrypt one with a
// built-in default key by itself; when it asks for a password instead, nobody is there to
// type one, so the request is refused and remembered.
#pragma once

#include <com/sun/star/task/XInteractionHandler.hpp>
#include <cppuhelper/implbase1.hxx>

namespace xlconv {

class PasswordGuard : public cppu::WeakImplHelper1<com::sun::star::task::XInteractionHandler> {
 public:
  void SAL_CALL handle(const com::sun::star::uno::Reference<com::sun::star::task::XInteractionRequest>& request) override;

  /// Whether the engine asked for a password since the guard was made.
  bool asked() const { return asked_; }

 private:
  bool asked_ = false;
};

}  // namespace xlconv
