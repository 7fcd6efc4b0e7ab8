// The program's component inside the engine: one XJob whose execute runs a whole step of a
// conversion (open, prepare, each fidelity step, save, close) where the document lives, so
// that each step is one call over the bridge instead of dozens. Built as a library the engine loads from the private
// profile (see engine-profile-posix.cpp); it never runs in the program's own process.
#include <string.h>

#include <exception>
#include <map>
#include <mutex>

#include <com/sun/star/beans/NamedValue.hpp>
#include <com/sun/star/lang/IllegalArgumentException.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/lang/XSingleComponentFactory.hpp>
#include <com/sun/star/task/XJob.hpp>
#include <cppuhelper/factory.hxx>
#include <cppuhelper/implbase2.hxx>
#include <cppuhelper/supportsservice.hxx>
#include <uno/lbnames.h>

#include "engine/libreoffice/component/documents.h"
#include "engine/libreoffice/component/job_names.h"
#include "engine/libreoffice/component/view_settings.h"
#include "engine/libreoffice/component/workbook_fidelity.h"

namespace xlconv {

namespace {

namespace css = com::sun::star;
using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using rtl::OUString;
namespace names = engine_job;

class Arguments {
 public:
  explicit Arguments(const Sequence<css::beans::NamedValue>& values) : values_(values) {}

  template <typename T>
  T get(const char* name) const {
    T value{};
    for (const css::beans::NamedValue& v : values_) {
      if (v.Name.equalsAscii(name) && (v.Value >>= value)) return value;
    }
    throw css::lang::IllegalArgumentException("xlconv engine job: argument " + OUString::createFromAscii(name) +
                                                  " is missing",
                                              Reference<css::uno::XInterface>(), 0);
  }

 private:
  const Sequence<css::beans::NamedValue>& values_;
};

// The open documents are kept here, the program holds only their numbers: a reference
// handed over the bridge would cost the program a proxy and a message to release it.
class EngineJob : public cppu::WeakImplHelper2<css::task::XJob, css::lang::XServiceInfo> {
 public:
  explicit EngineJob(Reference<css::uno::XComponentContext> context) : context_(std::move(context)) {}

  Any SAL_CALL execute(const Sequence<css::beans::NamedValue>& values) override {
    const Arguments args(values);
    const OUString action = args.get<OUString>(names::kAction);
    try {
      if (action.equalsAscii(names::kOpen)) {
        const Reference<css::lang::XComponent> opened = openDocument(
            context_, args.get<OUString>(names::kUrl), args.get<OUString>(names::kFilter),
            args.get<OUString>(names::kFilterOptions), args.get<sal_Bool>(names::kHidden),
            args.get<sal_Bool>(names::kContainer), args.get<sal_Bool>(names::kEncrypted));
        return opened.is() ? Any(keep(opened)) : Any();
      }
      if (action.equalsAscii(names::kPrepare)) {
        return Any(prepareDocument(find(args, false), args.get<sal_Int32>(names::kFileFormat)));
      }
      if (action.equalsAscii(names::kStep)) {
        runFidelityStep(context_, find(args, false), args.get<sal_Int32>(names::kFileFormat),
                        args.get<OUString>(names::kStepName));
        return Any();
      }
      if (action.equalsAscii(names::kShowView)) return Any(sal_Bool(showInAView(context_, find(args, false))));
      if (action.equalsAscii(names::kStore)) {
        storeDocument(find(args, false), args.get<OUString>(names::kUrl), args.get<OUString>(names::kFilter));
        return Any();
      }
      if (action.equalsAscii(names::kClose)) {
        closeDocument(find(args, true));
        return Any();
      }
    } catch (const css::uno::Exception&) {
      throw;
    } catch (const std::exception& error) {
      // Only UNO exceptions cross the bridge; anything else would end the engine.
      throw css::uno::RuntimeException(OUString::createFromAscii(error.what()));
    }
    throw css::lang::IllegalArgumentException("xlconv engine job: unknown action " + action,
                                              Reference<css::uno::XInterface>(), 0);
  }

  OUString SAL_CALL getImplementationName() override { return OUString::createFromAscii(names::kService); }
  sal_Bool SAL_CALL supportsService(const OUString& name) override { return cppu::supportsService(this, name); }
  Sequence<OUString> SAL_CALL getSupportedServiceNames() override { return serviceNames(); }

  static Sequence<OUString> serviceNames() {
    const OUString name = OUString::createFromAscii(names::kService);
    return Sequence<OUString>(&name, 1);
  }

 private:
  sal_Int32 keep(const Reference<css::lang::XComponent>& document) {
    std::lock_guard<std::mutex> lock(mutex_);
    documents_[++last_] = document;
    return last_;
  }

  // The document the program names; taken out of the list when it is being closed.
  Reference<css::lang::XComponent> find(const Arguments& args, bool take) {
    const sal_Int32 number = args.get<sal_Int32>(names::kDocument);
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = documents_.find(number);
    if (found == documents_.end()) {
      throw css::lang::IllegalArgumentException("xlconv engine job: no open document " + OUString::number(number),
                                                Reference<css::uno::XInterface>(), 0);
    }
    Reference<css::lang::XComponent> document = found->second;
    if (take) documents_.erase(found);
    return document;
  }

  Reference<css::uno::XComponentContext> context_;
  std::mutex mutex_;
  std::map<sal_Int32, Reference<css::lang::XComponent>> documents_;
  sal_Int32 last_ = 0;
};

Reference<css::uno::XInterface> SAL_CALL createJob(const Reference<css::uno::XComponentContext>& context) {
  return static_cast<cppu::OWeakObject*>(new EngineJob(context));
}

}  // namespace

}  // namespace xlconv

// The entry points the engine's shared-library loader looks up.
extern "C" SAL_DLLPUBLIC_EXPORT void* component_getFactory(const char* implementation, void*, void*) {
  if (strcmp(implementation, xlconv::engine_job::kService) != 0) return nullptr;
  com::sun::star::uno::Reference<com::sun::star::lang::XSingleComponentFactory> factory =
      cppu::createSingleComponentFactory(xlconv::createJob, rtl::OUString::createFromAscii(implementation),
                                         xlconv::EngineJob::serviceNames());
  factory->acquire();  // the loader takes over this reference
  return factory.get();
}

extern "C" SAL_DLLPUBLIC_EXPORT void component_getImplementationEnvironment(const char** environment,
                                                                           uno_Environment**) {
  *environment = CPPU_CURRENT_LANGUAGE_BINDING_NAME;
}
