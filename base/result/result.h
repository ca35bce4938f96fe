// Errors as values: Result<T> holds a T or the status that says why there is none, and TRY passes a failure on.
#pragma once

#include <expected>
#include <type_traits>
#include <utility>

#include "uefi/types.h"

namespace lumvo::inline base {

// A std::expected that cannot be dropped unread, and that a status converts to: `return EFI_NOT_FOUND;`.
template <class T>
class [[nodiscard]] Result : public std::expected<T, EFI_STATUS> {
 public:
  using std::expected<T, EFI_STATUS>::expected;
  constexpr Result(T&& value) : std::expected<T, EFI_STATUS>(std::in_place, std::move(value)) {}
  constexpr Result(EFI_STATUS failure) : std::expected<T, EFI_STATUS>(std::unexpect, failure) {}

  constexpr EFI_STATUS Status() const { return this->has_value() ? EFI_SUCCESS : this->error(); }
};

// Takes the status of a firmware call as it comes. A warning counts as success; where one must reach the caller, return
// the EFI_STATUS itself.
template <>
class [[nodiscard]] Result<void> : public std::expected<void, EFI_STATUS> {
 public:
  constexpr Result() = default;
  constexpr Result(EFI_STATUS status) : expected(EFI_ERROR(status) ? expected(std::unexpect, status) : expected()) {}

  constexpr EFI_STATUS Status() const { return has_value() ? EFI_SUCCESS : error(); }
};

// Says that a failure here changes nothing for the caller.
constexpr void Ignore(const auto& /*outcome*/) {}

// The number of a status without its error bit, and the error with a number.
constexpr uint64_t StatusNumber(EFI_STATUS status) { return std::to_underlying(status) & ~EFI_ERROR_BIT; }
constexpr EFI_STATUS ErrorWithNumber(uint64_t number) { return EFI_STATUS{number | EFI_ERROR_BIT}; }

namespace result_detail {

constexpr bool Failed(EFI_STATUS status) { return EFI_ERROR(status); }
constexpr EFI_STATUS FailureOf(EFI_STATUS status) { return status; }
constexpr void ValueOf(EFI_STATUS) {}

template <class T>
constexpr bool Failed(const Result<T>& result) {
  return !result.has_value();
}
template <class T>
constexpr EFI_STATUS FailureOf(const Result<T>& result) {
  return result.error();
}
template <class T>
constexpr T ValueOf(Result<T>&& result) {
  return *std::move(result);
}

}  // namespace result_detail
}  // namespace lumvo::inline base

// Evaluates a Result or an EFI_STATUS. A failure returns from the enclosing function; otherwise this is the value.
#define TRY(...)                                                                                        \
  ({                                                                                                    \
    auto try_outcome = (__VA_ARGS__);                                                                   \
    if (lumvo::result_detail::Failed(try_outcome)) return lumvo::result_detail::FailureOf(try_outcome); \
    lumvo::result_detail::ValueOf(std::move(try_outcome));                                              \
  })
