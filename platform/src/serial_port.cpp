#include "internal/io_object.h"

namespace plat::detail {

std::shared_ptr<IoObject> OpenSerialPort(int, DWORD, DWORD& error) {
  error = ERROR_FILE_NOT_FOUND;
  return nullptr;
}

}  // namespace plat::detail
