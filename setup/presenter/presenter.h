// The driver that puts the form browser's forms, and other drivers' pop-ups, on the text console.
#pragma once

#include "base/result/result.h"

namespace lumvo::setup::presenter {

Result<void> FormPresenterEntry();

}  // namespace lumvo::setup::presenter
