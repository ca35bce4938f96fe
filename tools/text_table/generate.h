// The C++ that a text table becomes.
#pragma once

#include "tools/text_table/table.h"

namespace lumvo::tools::text_table {

// The name is the table's path from the project's root.
std::string GenerateHeader(const Table& table, const std::string& name);
std::string GenerateSource(const Table& table, const std::string& name);

}  // namespace lumvo::tools::text_table
