// HTTP boot's console lines, each cut after 320 characters as the image's prints are.
#pragma once

#include "base/print/console.h"
#include "network/http_boot/messages.texts.h"

namespace lumvo::network::http_boot {

template <class... Arguments>
void Say(MessageFor<Arguments...> message, const Arguments&... arguments) {
  if (const auto text = FormatText(message, arguments...)) PrintToConsole(u"%s", text->View());
}

}  // namespace lumvo::network::http_boot
