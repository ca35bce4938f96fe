// The frame of a build-time program's main.
#pragma once

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

namespace lumvo::tools {

using Arguments = std::vector<std::string>;

// Calls the body with at least as many arguments as the usage names, and turns an exception into a message.
int RunTool(int count, char** words, const Arguments& usage, auto body) try {
  const Arguments arguments(words + 1, words + count);
  if (arguments.size() < usage.size()) {
    std::cerr << "usage: " << words[0];
    for (const std::string& name : usage) std::cerr << ' ' << name;
    std::cerr << '\n';
    return EXIT_FAILURE;
  }
  body(arguments);
  return EXIT_SUCCESS;
} catch (const std::exception& failure) {
  std::cerr << failure.what() << '\n';
  return EXIT_FAILURE;
}

}  // namespace lumvo::tools
