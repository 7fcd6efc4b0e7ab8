#include "engine/libreoffice/component/package_parts.h"

#include <com/sun/star/io/XInputStream.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>

namespace xlconv {

namespace {

namespace css = com::sun::star;
using css::uno::Reference;
using rtl::OUString;

// A worksheet's part holds its cells as text: far beyond this, reading it costs more than
// any result it could give back.
const std::size_t kMaxPartBytes = std::size_t{1} << 30;

}  // namespace

PackageParts::PackageParts(const Reference<css::uno::XComponentContext>& context, const OUString& url) {
  try {
    const css::uno::Any argument(url);
    parts_.set(context->getServiceManager()->createInstanceWithArgumentsAndContext(
                   "com.sun.star.packages.zip.ZipFileAccess", css::uno::Sequence<css::uno::Any>(&argument, 1),
                   context),
               css::uno::UNO_QUERY);
  } catch (const css::lang::DisposedException&) {
    throw;
  } catch (const css::uno::Exception&) {
    parts_.clear();  // not a ZIP package
  }
}

std::string PackageParts::read(const std::string& path) const {
  std::string bytes;
  if (!parts_.is()) return bytes;
  try {
    const OUString name(path.data(), static_cast<sal_Int32>(path.size()), RTL_TEXTENCODING_UTF8);
    if (!parts_->hasByName(name)) return bytes;
    Reference<css::io::XInputStream> stream(parts_->getByName(name), css::uno::UNO_QUERY);
    if (!stream.is()) return bytes;
    // A part's stream knows how much it holds: room for it up front spares the copies of
    // growing a text of tens of megabytes.
    const sal_Int32 announced = stream->available();
    if (announced > 0 && static_cast<std::size_t>(announced) <= kMaxPartBytes) {
      bytes.reserve(static_cast<std::size_t>(announced));
    }
    css::uno::Sequence<sal_Int8> chunk;
    for (;;) {
      const sal_Int32 got = stream->readBytes(chunk, 1 << 20);
      if (got <= 0) break;
      if (bytes.size() + static_cast<std::size_t>(got) > kMaxPartBytes) return std::string();
      bytes.append(reinterpret_cast<const char*>(chunk.getConstArray()), static_cast<std::size_t>(got));
    }
    stream->closeInput();
  } catch (const css::lang::DisposedException&) {
    throw;
  } catch (const css::uno::Exception&) {
    return std::string();  // a damaged part gives nothing back
  }
  return bytes;
}

const std::vector<XlsxSheetPart>& PackageParts::sheets() const {
  if (!sheets_) sheets_ = xlsxSheetParts(read("xl/workbook.xml"), read("xl/_rels/workbook.xml.rels"));
  return *sheets_;
}

}  // namespace xlconv
