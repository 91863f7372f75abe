#include "ColourTableFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "CommandFailure.h"
#include "TableSelection.h"
#include "platform/RegularFile.h"

namespace ktrvccm {

using ktrv::colourdata::TableImage;

const char* DefaultTableImagePath() { return KTRV_COLOUR_TABLE_IMAGE; }

bool ColourTableFile::Load(const std::string& path, std::string& error) {
  m_image = nullptr;
  // Opened without waiting: a FIFO or a folder named as the image is refused.
  const int fd = platform::OpenRegularFile(path.c_str(), O_RDONLY);
  if (fd < 0) {
    error = "cannot open the colour table image " + path + ": " + ktrvtools::OpenFailure(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size != static_cast<off_t>(sizeof(TableImage))) {
    ::close(fd);
    error = path + " is not a colour table image (" + std::to_string(sizeof(TableImage)) + " bytes)";
    return false;
  }
  m_storage.assign(sizeof(TableImage) / sizeof(double) + 1, 0.0);
  auto* bytes = reinterpret_cast<char*>(m_storage.data());
  std::size_t got = 0;
  while (got < sizeof(TableImage)) {
    const ssize_t n = ::read(fd, bytes + got, sizeof(TableImage) - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got != sizeof(TableImage)) {
    error = "cannot read " + path;
    return false;
  }
  m_image = reinterpret_cast<const TableImage*>(m_storage.data());
  return true;
}

ktrv::colourengine::CcmModelTables SelectTables(const TableImage& image, const TableRequest& request) {
  using namespace ktrv::colourdata;
  ktrv::colourengine::CcmModelTables tables;
  tables.params = &image.ccmParam[request.parameterSet == 1 || request.parameterSet == 2 ? 1 : 0];
  tables.other = &image.other;
  const int n = CombinationNumber(request.lutMode, request.resolutionCode, request.lutKind, request.lutType);
  if (n >= 0) {
    const int pair = ShippedLutPair(DecodeCombination(n));
    const int set = request.inkSet == 3 ? kLutSetThreeInks : kLutSetFourInks;
    tables.lut = &image.ccmLut[set][2 * pair + (request.variantFlag != 0 ? 1 : 0)];
  }
  return tables;
}

}  // namespace ktrvccm
