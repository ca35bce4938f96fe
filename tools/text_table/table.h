// A text table as its file gives it:
//
//   # A comment.
//   namespace lumvo::setup::pages
//   table page_texts                      Optional: the name of the TextTable, which is `texts` otherwise.
//   language en-US "English"
//   language fr-FR "Français"
//   2 Count   en-US "%d files\r\n"        An id, a name, and the text in each language. The first language is a
//             fr-FR "%d fichiers\r\n"     must, and stands in for any other that is left out.
//   3 Long    en-US "Quoted texts that follow each other "
//                   "are joined."
//   4 Manual  en-US file "ls.man"         A file beside the table, with CR LF for its line ends. It is no format.
//
// The file is UTF-8; the escapes are \r \n \t \b \" \\ and \uXXXX. Id 1 is the language's name, unless it is given.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace lumvo::tools::text_table {

struct Language {
  std::string tag;
  std::u16string name;
};

struct Entry {
  std::string name;
  std::string signature;
  std::map<std::string, std::u16string> text_by_language;
};

struct Table {
  std::string cpp_namespace;
  std::string variable = "texts";
  std::vector<Language> languages;
  std::map<uint16_t, Entry> entries;
  std::vector<std::filesystem::path> included_files;
};

// Throws a std::runtime_error that names the file and the line.
Table ReadTable(const std::filesystem::path& file);

}  // namespace lumvo::tools::text_table
