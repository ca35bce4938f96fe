// How a hosted machine enters the shared object that holds the firmware core.
#pragma once

#include "base/containers/function_view.h"
#include "firmware_core/dxe/platform.h"
#include "firmware_core/runtime/services.h"

namespace lumvo::tests {

namespace dxe = firmware_core::dxe;
namespace runtime = firmware_core::runtime;

// What the core offers the processor.
struct CoreHooks {
  void (*handle_timer_interrupt)() = nullptr;
  EFI_TPL (*current_tpl)() = nullptr;
};

struct CoreStart {
  dxe::Platform& platform;
  void* hob_list;
  runtime::Board board;

  // Called once there is a system table, and before anything is allocated through it.
  FunctionView<void(EFI_SYSTEM_TABLE&, const CoreHooks&)> attach;
};

// Gives the core's image handle.
using CoreEntry = EFI_STATUS (*)(const CoreStart& start, EFI_HANDLE& image);

}  // namespace lumvo::tests
