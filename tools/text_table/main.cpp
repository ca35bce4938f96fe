// text_table ROOT TABLE STEM: turns the text table ROOT/TABLE into STEM.h, STEM.cpp and the dependency file STEM.d.
#include "tools/common/files.h"
#include "tools/common/run_tool.h"
#include "tools/text_table/generate.h"

int main(int count, char** words) {
  using namespace lumvo::tools;
  return RunTool(count, words, {"ROOT", "TABLE", "STEM"}, [](const Arguments& arguments) {
    const std::string &root = arguments[0], &name = arguments[1], &stem = arguments[2];
    const text_table::Table table = text_table::ReadTable(std::filesystem::path(root) / name);

    std::string dependencies = stem + ".cpp: " + root + "/" + name;
    for (const auto& file : table.included_files) dependencies += " " + file.string();

    WriteFileIfChanged(stem + ".h", lumvo::BytesOf(GenerateHeader(table, name)));
    WriteFileIfChanged(stem + ".cpp", lumvo::BytesOf(GenerateSource(table, name)));
    WriteFileIfChanged(stem + ".d", lumvo::BytesOf(dependencies + "\n"));
  });
}
