// Loads private copies of shared objects, and puts their data back between uses.
#include "tests/support/hosted/shared_object.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <list>
#include <stdexcept>
#include <vector>

#include "base/memory/bytes.h"

namespace lumvo::tests {

struct SharedObject::Copy {
  struct Segment {
    uint8_t* start;
    std::vector<uint8_t> as_loaded;
  };

  std::filesystem::path path;
  void* library = nullptr;
  std::vector<Segment> data;
  bool in_use = false;
};

namespace {

// The loader gives one instance per file, so a further one needs a file of its own.
std::string CopyInMemory(const std::filesystem::path& path) {
  const int original = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const int copy = memfd_create(path.filename().c_str(), MFD_CLOEXEC);
  while (sendfile(copy, original, nullptr, INT32_MAX) > 0) continue;
  close(original);
  return "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(copy);
}

// The writable segments, less the one that is made read-only after relocation. MemoryCopyCore is not seen by the
// sanitizer, which would object to the gaps that it keeps between globals.
int SaveData(dl_phdr_info* object, size_t /*size*/, void* context) {
  auto& copy = *static_cast<SharedObject::Copy*>(context);
  link_map* wanted = nullptr;
  dlinfo(copy.library, RTLD_DI_LINKMAP, static_cast<void*>(&wanted));
  if (object->dlpi_addr != wanted->l_addr) return 0;
  const std::span headers(object->dlpi_phdr, object->dlpi_phnum);
  uint64_t read_only_start = 0;
  for (const auto& header : headers) {
    if (header.p_type == PT_GNU_RELRO) read_only_start = header.p_vaddr;
  }
  for (const auto& header : headers) {
    if (header.p_type != PT_LOAD || (header.p_flags & PF_W) == 0 || header.p_vaddr == read_only_start) continue;
    auto& segment = copy.data.emplace_back(PointerAt<uint8_t>(object->dlpi_addr + header.p_vaddr),
                                           std::vector<uint8_t>(header.p_memsz));
    MemoryCopyCore(segment.as_loaded.data(), segment.start, header.p_memsz);
  }
  return 1;
}

SharedObject::Copy& IdleCopy(const std::filesystem::path& path) {
  static auto& copies = *new std::list<SharedObject::Copy>;
  bool loaded_before = false;
  for (auto& copy : copies) {
    if (copy.path != path) continue;
    if (!copy.in_use) return copy;
    loaded_before = true;
  }
  void* library = dlopen((loaded_before ? CopyInMemory(path) : path.string()).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) throw std::runtime_error(dlerror());
  auto& copy = copies.emplace_back(path, library);
  dl_iterate_phdr(SaveData, &copy);
  return copy;
}

}  // namespace

SharedObject::SharedObject(const std::filesystem::path& path) : copy_(IdleCopy(path)) { copy_.in_use = true; }

SharedObject::~SharedObject() {
  // An image that links OpenSSL lets go of its global state first, which putting the data back would lose track of.
  if (auto* cleanup = reinterpret_cast<void (*)()>(dlsym(copy_.library, "OPENSSL_cleanup"))) cleanup();
  for (const auto& segment : copy_.data)
    MemoryCopyCore(segment.start, segment.as_loaded.data(), segment.as_loaded.size());
  copy_.in_use = false;
}

void* SharedObject::EntryAddress() const {
  void* entry = dlsym(copy_.library, "ImageEntry");
  if (entry == nullptr) throw std::runtime_error(dlerror());
  return entry;
}

}  // namespace lumvo::tests
