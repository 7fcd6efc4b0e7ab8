// The names the program and its component inside the engine agree on: the service the
// component registers and the arguments of its one method, XJob::execute.
#pragma once

namespace xlconv {
namespace engine_job {

const char* const kService = "org.xlconv.EngineJob";

const char* const kAction = "Action";  // one of the three below
const char* const kOpen = "open";      // URL, Filter (may be empty), Hidden -> its number (> 0)
const char* const kSave = "save";      // Document (the number), URL, Filter, FileFormat
const char* const kClose = "close";    // Document

const char* const kUrl = "URL";
const char* const kFilter = "Filter";
const char* const kHidden = "Hidden";
const char* const kDocument = "Document";
const char* const kFileFormat = "FileFormat";

}  // namespace engine_job
}  // namespace xlconv
