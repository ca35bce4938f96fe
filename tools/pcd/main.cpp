// pcd_images PEI DXE: writes the two images of the configuration database.
#include "tools/common/files.h"
#include "tools/common/run_tool.h"
#include "tools/pcd/image_builder.h"

int main(int count, char** words) {
  using namespace lumvo::tools;
  return RunTool(count, words, {"PEI", "DXE"}, [](const Arguments& arguments) {
    WriteFileIfChanged(arguments[0], pcd::BuildPeiImage());
    WriteFileIfChanged(arguments[1], pcd::BuildDxeImage());
  });
}
