// An image built as a shared object, with globals of its own that are as the linker left them.
#pragma once

#include <filesystem>

namespace lumvo::tests {

// Copies stay loaded for the life of the process and are handed out again with their data put back, which costs far
// less than loading, and keeps a fuzzer's counters valid.
class SharedObject {
 public:
  explicit SharedObject(const std::filesystem::path& path);
  SharedObject(const SharedObject&) = delete;
  SharedObject& operator=(const SharedObject&) = delete;
  ~SharedObject();

  template <class Function>
  Function Entry() const {
    return reinterpret_cast<Function>(EntryAddress());
  }

  struct Copy;

 private:
  void* EntryAddress() const;

  Copy& copy_;
};

}  // namespace lumvo::tests
