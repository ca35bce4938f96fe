// A growing array in pool memory whose allocations can fail.
#pragma once

#include <algorithm>

#include "base/memory/pool.h"

namespace lumvo::inline base {

// Reads like a standard container and converts to a span. A call that fails changes nothing.
template <class T>
class Vector {
 public:
  using value_type = T;

  constexpr Vector() = default;
  constexpr Vector(Vector&& other) noexcept { Swap(other); }
  Vector& operator=(Vector&& other) noexcept {
    Vector(std::move(other)).Swap(*this);
    return *this;
  }
  constexpr ~Vector() {
    if (elements_ == nullptr) return;
    Clear();
    PoolRelease(elements_);
  }

  // Zeroed, or default-constructed, elements.
  static Result<Vector> OfSize(size_t size) {
    Vector vector;
    TRY(vector.Resize(size));
    return vector;
  }

  // Elements that the caller is about to overwrite.
  static Result<Vector> ForOverwrite(size_t size)
    requires PlainData<T>
  {
    Vector vector;
    TRY(vector.Reserve(size));
    vector.size_ = size;
    return vector;
  }

  static Result<Vector> CopyOf(std::span<const T> elements) {
    Vector vector;
    TRY(vector.AppendAll(elements));
    return vector;
  }

  // Takes over a pool array that a protocol allocated for its caller.
  static Vector Adopt(T* elements, size_t size) {
    Vector vector;
    vector.elements_ = elements;
    vector.size_ = vector.capacity_ = elements == nullptr ? 0 : size;
    return vector;
  }

  // Hands the pool array to a caller beyond the image's edge; null if nothing was ever stored.
  [[nodiscard]] T* Release() {
    size_ = capacity_ = 0;
    return std::exchange(elements_, nullptr);
  }

  constexpr size_t size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }
  constexpr T* data() { return elements_; }
  constexpr const T* data() const { return elements_; }
  constexpr auto* begin(this auto&& self) { return self.data(); }
  constexpr auto* end(this auto&& self) { return self.data() + self.size_; }
  constexpr auto View(this auto&& self) { return std::span(self.data(), self.size_); }
  constexpr auto& operator[](this auto&& self, size_t index) { return self.View()[index]; }
  constexpr auto& front(this auto&& self) { return self.View().front(); }
  constexpr auto& back(this auto&& self) { return self.View().back(); }

  bool Contains(const auto& value) const { return std::find(begin(), end(), value) != end(); }

  // The first element that the test accepts, or null.
  auto* FindIf(this auto&& self, auto test) {
    auto* found = std::find_if(self.begin(), self.end(), test);
    return found == self.end() ? nullptr : found;
  }

  Result<void> Reserve(size_t capacity) {
    if (capacity <= capacity_) return {};
    if (capacity > kMaximumSize) return EFI_OUT_OF_RESOURCES;
    T* larger = static_cast<T*>(PoolAlloc(capacity * sizeof(T)));
    if (larger == nullptr) return EFI_OUT_OF_RESOURCES;
    MoveElementsTo(larger);
    PoolRelease(std::exchange(elements_, larger));
    capacity_ = capacity;
    return {};
  }

  Result<void> Resize(size_t size) {
    Truncate(size);
    TRY(MakeRoomFor(size - size_));
    for (T* element = end(); element != elements_ + size; ++element) new (element) T();
    size_ = size;
    return {};
  }

  Result<void> Append(T value) {
    TRY(MakeRoomFor(1));
    new (elements_ + size_++) T(std::move(value));
    return {};
  }

  // The elements may be this vector's own.
  Result<void> AppendAll(std::span<const T> elements) {
    const size_t own_index = (AddressOf(elements.data()) - AddressOf(elements_)) / sizeof(T);
    TRY(MakeRoomFor(elements.size()));
    if (own_index < size_) elements = View().subspan(own_index, elements.size());
    if constexpr (std::is_trivially_copyable_v<T>) {
      MemoryMove(MutableBytesAt(end(), elements.size_bytes()), BytesOf(elements));
      size_ += elements.size();
    } else {
      for (const T& element : elements) new (elements_ + size_++) T(element);
    }
    return {};
  }

  Result<void> Insert(size_t index, T value) {
    TRY(MakeRoomFor(1));
    if (index == size_) return Append(std::move(value));
    T& place = (*this)[index];
    new (end()) T(std::move(back()));
    std::move_backward(&place, end() - 1, end());
    place = std::move(value);
    ++size_;
    return {};
  }

  Result<void> InsertAll(size_t index, std::span<const T> elements) {
    const size_t followers = View().subspan(index).size();
    TRY(AppendAll(elements));
    std::rotate(begin() + index, begin() + index + followers, end());
    return {};
  }

  void Erase(size_t index, size_t count = 1) {
    if (count == 0) return;
    T* first = View().subspan(index, count).data();
    std::move(first + count, end(), first);
    Truncate(size_ - count);
  }

  // Gives the number of elements that went.
  size_t EraseIf(auto test) {
    const size_t old_size = size_;
    Truncate(static_cast<size_t>(std::remove_if(begin(), end(), test) - begin()));
    return old_size - size_;
  }

  T PopBack() {
    T last = std::move(back());
    Truncate(size_ - 1);
    return last;
  }

  // Keeps at most the first size elements.
  constexpr void Truncate(size_t size) {
    while (size_ > size) elements_[--size_].~T();
  }

  constexpr void Clear() { Truncate(0); }

 private:
  static constexpr size_t kMaximumSize = SIZE_MAX >> 17;  // More than memory holds, and safe to multiply.

  constexpr void Swap(Vector& other) {
    std::swap(elements_, other.elements_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

  // Doubling keeps a run of appends linear.
  Result<void> MakeRoomFor(size_t count) {
    if (count <= capacity_ - size_) return {};
    if (count > kMaximumSize) return EFI_OUT_OF_RESOURCES;
    return Reserve(std::max(size_ + count, 2 * capacity_));
  }

  void MoveElementsTo(T* place) {
    static_assert(alignof(T) <= alignof(uint64_t) && sizeof(T) <= SIZE_MAX / kMaximumSize);
    if constexpr (std::is_trivially_copyable_v<T>) {
      MemoryMove(MutableBytesAt(place, size_ * sizeof(T)), BytesOf(View()));
    } else {
      for (T& element : *this) {
        new (place++) T(std::move(element));
        element.~T();  // NOLINT(bugprone-use-after-move)
      }
    }
  }

  T* elements_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

using Buffer = Vector<uint8_t>;

}  // namespace lumvo::inline base
