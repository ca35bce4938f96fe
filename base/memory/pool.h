// Pool memory, and its owners. The bare routines are for buffers that cross an image's edge.
#pragma once

#include <new>

#include "base/memory/bytes.h"

namespace lumvo::inline base {

// Each gives boot-services data, or null.
[[nodiscard]] void* PoolAlloc(size_t size);
[[nodiscard]] void* PoolAllocZeroed(size_t size);
[[nodiscard]] void* PoolAllocCopy(Bytes source);

// A zeroed buffer that begins with what fits of the old one, which is freed. After a failure the old one is still the
// caller's.
[[nodiscard]] void* PoolRealloc(size_t old_size, size_t new_size, void* old_buffer);

// Null is allowed.
void PoolRelease(const void* buffer);

// From now on this image's pool is the heap, or the boot services again for null. Buffers of the boot services that
// are released meanwhile are left alone: an image switches when they are no longer the firmware's.
class PoolHeap;
void UsePoolHeap(PoolHeap* heap);

// Owns one object in pool memory. A Box of a derived class converts to a Box of its first base class, if that has a
// virtual destructor.
template <class T>
class Box {
 public:
  constexpr Box() = default;
  constexpr Box(std::nullptr_t) {}
  constexpr Box(Box&& other) noexcept : object_(other.Release()) {}

  template <class Derived>
    requires(!std::is_same_v<Derived, T> && std::derived_from<Derived, T> && std::has_virtual_destructor_v<T>)
  Box(Box<Derived>&& other) : object_(other.Get()) {
    if (static_cast<void*>(other.Release()) != object_) __builtin_trap();
  }

  Box& operator=(Box&& other) noexcept {
    Reset(other.Release());
    return *this;
  }
  constexpr ~Box() {
    if (object_ != nullptr) Reset();
  }

  // Takes over what Release gave, or what a protocol allocated for its caller.
  static Box Adopt(T* object) {
    Box box;
    box.object_ = object;
    return box;
  }

  [[nodiscard]] constexpr T* Release() { return std::exchange(object_, nullptr); }

  void Reset(T* object = nullptr) {
    T* old = std::exchange(object_, object);
    if (old == nullptr) return;
    old->~T();
    PoolRelease(old);
  }

  constexpr T* Get() const { return object_; }
  constexpr T* operator->() const { return object_; }
  constexpr T& operator*() const { return *object_; }
  constexpr explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

template <class T, class... Arguments>
Result<Box<T>> MakeBox(Arguments&&... arguments) {
  static_assert(alignof(T) <= alignof(uint64_t), "pool memory is aligned to eight bytes");
  void* memory = PoolAlloc(sizeof(T));
  if (memory == nullptr) return EFI_OUT_OF_RESOURCES;
  return Box<T>::Adopt(new (memory) T(std::forward<Arguments>(arguments)...));
}

}  // namespace lumvo::inline base
