// Tokens whose value lives in a part of a UEFI variable. Their place in the image holds the default.
#pragma once

#include "pcd/database.h"

namespace lumvo::pcd::service {

// Overwrites `value` with what the variable has of it: all of a number, or as much as there is of a buffer.
Result<void> ReadBackingVariable(const Token& token, MutableBytes value);

// A variable that does not exist yet starts with the defaults of all its tokens. A failure changes nothing.
Result<void> WriteBackingVariable(const Database& database, const Token& token, Bytes value);

// Has the variables of read-only tokens locked, if the protocol for that is there.
void LockVariableBackedPcds(const Database& database);

}  // namespace lumvo::pcd::service
