// Arbitrary bytes as an .xls's ETCellImageData stream, the ZIP package WPS keeps its pictures
// in cells in: never a crash, a hang or a read out of bounds, whatever its directory says.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "readers/cell_images.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<unsigned char> stream(data, data + size);
  xlconv::cellImagesOfStream(stream, 1 << 16);
  return 0;
}
