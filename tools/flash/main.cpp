// The flash packer: makes the two flash files. Each path is a flash list, or a folder with images and raw files.
#include "firmware_core/runtime/store_format.h"
#include "tools/common/run_tool.h"
#include "tools/flash/packer.h"

namespace lumvo::tools::flash {
namespace {

Blob CodeFlash(std::span<const std::string> paths) {
  FlashList list;
  std::vector<std::filesystem::path> folders;
  for (const std::string& path : paths) {
    if (std::filesystem::is_directory(path)) {
      folders.emplace_back(path);
    } else {
      list.Read(path);
    }
  }
  return Packer(list, folders).CodeFlash();
}

Blob VariableFlash() {
  Blob flash(kVariableFlashArea.size);
  firmware_core::runtime::FormatEmptyStore(flash);
  return flash;
}

void Pack(const Arguments& arguments) {
  WriteFileIfChanged(arguments[0], CodeFlash(std::span(arguments).subspan(2)));
  WriteFileIfChanged(arguments[1], VariableFlash());
}

}  // namespace
}  // namespace lumvo::tools::flash

int main(int count, char** words) {
  return lumvo::tools::RunTool(count, words, {"CODE_FILE", "VARIABLE_FILE", "PATH..."}, lumvo::tools::flash::Pack);
}
