// The stack machine of dependency expressions.
#include "base/formats/dependency.h"

#include "base/memory/byte_reader.h"
#include "uefi/pi/dependency.h"

namespace lumvo::inline base {
namespace {

class OperandStack {
 public:
  Result<void> Push(bool value) {
    if (depth_ == kCapacity) return EFI_INVALID_PARAMETER;
    ++depth_;
    bits_ = bits_ << 1 | uint64_t{value};
    return {};
  }

  Result<bool> Pop() {
    if (IsEmpty()) return EFI_INVALID_PARAMETER;
    --depth_;
    return (std::exchange(bits_, bits_ >> 1) & 1) != 0;
  }

  bool IsEmpty() const { return depth_ == 0; }

 private:
  static constexpr size_t kCapacity = 64;

  uint64_t bits_ = 0;
  size_t depth_ = 0;
};

Result<bool> Evaluate(ByteReader reader, FunctionView<bool(const EFI_GUID&)> is_installed) {
  OperandStack stack;
  while (true) {
    switch (const auto opcode = TRY(reader.Read<uint8_t>())) {
      case EFI_DEP_PUSH: TRY(stack.Push(is_installed(TRY(reader.Read<EFI_GUID>())))); break;
      case EFI_DEP_TRUE:
      case EFI_DEP_FALSE: TRY(stack.Push(opcode == EFI_DEP_TRUE)); break;
      case EFI_DEP_NOT: TRY(stack.Push(!TRY(stack.Pop()))); break;
      case EFI_DEP_AND:
      case EFI_DEP_OR: {
        const bool right = TRY(stack.Pop());
        const bool left = TRY(stack.Pop());
        TRY(stack.Push(opcode == EFI_DEP_AND ? left && right : left || right));
        break;
      }
      case EFI_DEP_END: return TRY(stack.Pop()) && stack.IsEmpty();
      default: return false;
    }
  }
}

}  // namespace

bool EvaluateDependency(Bytes expression, FunctionView<bool(const EFI_GUID&)> is_installed) {
  return Evaluate(ByteReader(expression), is_installed).value_or(false);
}

}  // namespace lumvo::inline base
