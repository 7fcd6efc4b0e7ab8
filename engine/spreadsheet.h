// The engine port: the spreadsheet application a run drives, with exactly the operations a
// run needs. Every failure arrives as a SpreadsheetError whose what() is the failure's text.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "readers/losses.h"

namespace xlconv {

class SpreadsheetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// One opened workbook.
class Workbook {
 public:
  virtual ~Workbook() = default;
  /// Writes the workbook at path in the file format of the application's code (51, 56).
  virtual void SaveAs(const std::string& path, int fileFormat) = 0;
  /// Closes the workbook in the application.
  virtual void Close() = 0;
  /// What the application changed on opening that its copy will show, each a WARNING text
  /// told before the conversion's outcome; none where it changed nothing.
  virtual std::vector<std::string> openingNotes() const { return {}; }
  /// What the saved copy lacks that the source scan took as kept, as the application found
  /// when saving (a view it could not make in time, for instance); none where it lacks
  /// nothing more.
  virtual std::vector<Loss> lostOnSave() const { return {}; }
};

/// One private instance of the application.
class Application {
 public:
  virtual ~Application() = default;
  /// Sets the Visible property.
  virtual void setVisible(bool visible) = 0;
  /// Workbooks.Open(path): the opened workbook.
  virtual std::unique_ptr<Workbook> openWorkbook(const std::string& path) = 0;
  /// Ends the instance.
  virtual void Quit() = 0;
  /// What Quit found and left as it was instead of ending it, each a WARNING text; none
  /// where it ended the instance as asked.
  virtual std::vector<std::string> quitNotes() const { return {}; }
};

class ApplicationFactory {
 public:
  virtual ~ApplicationFactory() = default;
  /// A new instance of its own of the class registered under progId.
  virtual std::unique_ptr<Application> create(const std::string& progId) = 0;
};

/// The machine's engine: Excel through COM on Windows, a private LibreOffice elsewhere.
std::unique_ptr<ApplicationFactory> makeNativeApplicationFactory();

}  // namespace xlconv
