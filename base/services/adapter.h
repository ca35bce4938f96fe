// The thin C boundary: turns methods and functions into the members of a protocol table.
//
//   class RamDisk : public Implements<RamDisk, EFI_BLOCK_IO_PROTOCOL> {
//    public:
//     static constexpr uint64_t kSignature = "RDSK"_signature;
//     RamDisk();
//     Result<void> Reset(bool extended_verification);
//   };
//   constexpr EFI_BLOCK_IO_PROTOCOL kBlockIo{.Reset = Method<&RamDisk::Reset>, .FlushBlocks = kUnsupported};
//   RamDisk::RamDisk() : Implements(kBlockIo) {}
//
// The method takes the member's parameters without the first. Where the member has a pointer, the method may take a
// reference, or a Text or TerminatedText; null is then refused before the call, as is a table that is not one of the
// class's own. A refusal returns EFI_INVALID_PARAMETER, or zero where the member returns no status.
#pragma once

#include "base/text/text.h"

namespace lumvo::inline base {
namespace adapter_detail {

template <class Protocol>
struct Slot {
  constexpr Slot(uint64_t owner_signature, const Protocol& members) : signature(owner_signature), table(members) {}
  // A caller that kept the table finds no object behind it.
  constexpr ~Slot() {
    if !consteval {
      static_cast<volatile uint64_t&>(signature) = 0;
    }
  }

  uint64_t signature;
  Protocol table;
};

template <class Parameter, class Raw>
constexpr bool IsAcceptable([[maybe_unused]] Raw raw) {
  if constexpr (std::is_pointer_v<Raw> && (std::is_reference_v<Parameter> || std::is_class_v<Parameter>)) {
    return raw != nullptr;
  }
  return true;
}

template <class Parameter, class Raw>
constexpr Parameter Convert(Raw raw) {
  if constexpr (std::is_reference_v<Parameter>) {
    return *raw;
  } else {
    return raw;
  }
}

template <class Return>
constexpr Return Refusal() {
  if constexpr (std::is_same_v<Return, EFI_STATUS>) return EFI_INVALID_PARAMETER;
  return Return();
}

template <class Return, class Outcome, class... Parameters, class... Raw>
Return Call(std::type_identity<Outcome(Parameters...)>, auto target, Raw... raw) {
  static_assert(sizeof...(Parameters) == sizeof...(Raw), "the parameters are not those of the table's member");
  if (!(IsAcceptable<Parameters>(raw) && ...)) return Refusal<Return>();
  if constexpr (std::is_same_v<Outcome, Result<void>>) {
    return target(Convert<Parameters>(raw)...).Status();
  } else {
    return target(Convert<Parameters>(raw)...);
  }
}

template <class Pointer>
struct Shape;
template <class Outcome, class... Parameters>
struct Shape<Outcome (*)(Parameters...)> {
  using Signature = std::type_identity<Outcome(Parameters...)>;
};
template <class Outcome, class Class, class... Parameters>
struct Shape<Outcome (Class::*)(Parameters...)> : Shape<Outcome (*)(Parameters...)> {
  using Owner = Class;
};
template <class Outcome, class Class, class... Parameters>
struct Shape<Outcome (Class::*)(Parameters...) const> : Shape<Outcome (Class::*)(Parameters...)> {};

template <class Return, class... Raw>
using Member = Return (*)(Raw...);

template <auto kMethod>
struct MethodAdapter {
  template <class Return, class Protocol, class... Raw>
  constexpr operator Member<Return, Protocol*, Raw...>() const {
    return [](Protocol* table, Raw... raw) -> Return {
      using Method = Shape<decltype(kMethod)>;
      auto* object = Method::Owner::From(table);
      if (object == nullptr) return Refusal<Return>();
      const auto target = [object](auto&&... arguments) { return (object->*kMethod)(arguments...); };
      return Call<Return>(typename Method::Signature(), target, raw...);
    };
  }
};

template <auto kFunction>
struct FunctionAdapter {
  template <class Return, class... Raw>
  constexpr operator Member<Return, Raw...>() const {
    return [](Raw... raw) { return Call<Return>(typename Shape<decltype(kFunction)>::Signature(), kFunction, raw...); };
  }
};

template <EFI_STATUS kStatus>
struct StatusAdapter {
  template <class... Raw>
  constexpr operator Member<EFI_STATUS, Raw...>() const {
    return [](Raw...) { return kStatus; };
  }
};

}  // namespace adapter_detail

// The base of an object that carries protocol tables. Others hold their addresses, so it neither copies nor moves.
template <class Self, class First, class... Others>
class Implements : adapter_detail::Slot<First>, adapter_detail::Slot<Others>... {
 public:
  Implements(const Implements&) = delete;
  Implements& operator=(const Implements&) = delete;

  template <class Protocol = First>
  constexpr Protocol* Interface() {
    return &static_cast<adapter_detail::Slot<Protocol>*>(this)->table;
  }

  // The object behind a table; null if the table is not one of this class's.
  template <class Protocol>
  static Self* From(const Protocol* table) {
    if (table == nullptr) return nullptr;
    using TableSlot = adapter_detail::Slot<Protocol>;
    auto* slot = PointerAt<TableSlot>(AddressOf(table) - offsetof(TableSlot, table));
    return slot->signature == Self::kSignature ? static_cast<Self*>(static_cast<Implements*>(slot)) : nullptr;
  }

 protected:
  explicit constexpr Implements(const First& first, const Others&... others)
      : adapter_detail::Slot<First>(Self::kSignature, first),
        adapter_detail::Slot<Others>(Self::kSignature, others)... {}
  ~Implements() = default;
};

// A table member that calls a method of the object behind the table.
template <auto kMethod>
inline constexpr adapter_detail::MethodAdapter<kMethod> Method;

// A table member that calls a function with all of its parameters, converted in the same way.
template <auto kFunction>
inline constexpr adapter_detail::FunctionAdapter<kFunction> Function;

// Table members that only answer.
template <EFI_STATUS kStatus>
inline constexpr adapter_detail::StatusAdapter<kStatus> Answer;
inline constexpr auto kUnsupported = Answer<EFI_UNSUPPORTED>;

}  // namespace lumvo::inline base
