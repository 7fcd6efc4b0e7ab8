// An Automation object driven late bound, by member name: GetIDsOfNames, then Invoke.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/excel/com.h"

namespace xlconv {

class AutomationObject {
 public:
  /// name is how failure texts call the object, e.g. "Excel.Application".
  AutomationObject(ComPtr<IDispatch> object, std::string name)
      : object_(std::move(object)), name_(std::move(name)) {}

  /// Sets a property. Throws SpreadsheetError.
  void put(const std::string& property, ScopedVariant value);
  /// Reads a property that holds an object. Throws SpreadsheetError.
  AutomationObject getObject(const std::string& property);
  /// Reads a property that holds a whole number. Throws SpreadsheetError.
  long getNumber(const std::string& property);
  /// Reads a property that holds text. Throws SpreadsheetError.
  std::string getText(const std::string& property);
  /// Reads a property as the server gives it (an array of values, say). Throws SpreadsheetError.
  ScopedVariant getValue(const std::string& property);
  /// Calls a method with its arguments in their written order. Throws SpreadsheetError.
  ScopedVariant call(const std::string& method, const std::vector<ScopedVariant>& arguments = {});
  /// Calls a method that answers an object, which failure texts then call resultName.
  /// Throws SpreadsheetError.
  AutomationObject callForObject(const std::string& method, const std::vector<ScopedVariant>& arguments,
                                 const std::string& resultName);

  using NamedArguments = std::vector<std::pair<std::string, ScopedVariant>>;
  /// Calls a method with named arguments (Open(Filename:=..., ReadOnly:=True)), so that
  /// each means what its name says whatever the member's order. Throws SpreadsheetError.
  ScopedVariant callNamed(const std::string& method, const NamedArguments& arguments);
  AutomationObject callNamedForObject(const std::string& method, const NamedArguments& arguments,
                                      const std::string& resultName);

  const ComPtr<IDispatch>& object() const { return object_; }

 private:
  DISPID memberId(const std::string& member, const std::string& operation);
  ScopedVariant invoke(const std::string& member, WORD flags, const std::vector<ScopedVariant>& arguments,
                       bool isPut, const std::string& operation);
  ScopedVariant invokeNamed(const std::string& method, const NamedArguments& arguments, const std::string& operation);
  ScopedVariant send(DISPID id, WORD flags, DISPPARAMS& params, bool answers, const std::string& operation);
  static AutomationObject objectFrom(const ScopedVariant& value, const std::string& resultName,
                                     const std::string& operation);

  ComPtr<IDispatch> object_;
  std::string name_;
};

}  // namespace xlconv
